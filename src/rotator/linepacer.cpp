/*
 * Tracks one moment, when the line falls free: Wrote() pushes it later, Wait() measures what is
 * left.
 */
#include "rotator/linepacer.h"

#include <algorithm>

namespace vurn {

namespace {

constexpr long long kMicrosecondsPerSecond = 1'000'000;

} // namespace

std::chrono::microseconds LinePacer::LineTime(std::size_t bytes, int baudRate)
{
    // Multiplied before dividing, so only the end result is rounded down; a rate below 1 counts as
    // 1.
    return std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerByte
                                     * kMicrosecondsPerSecond / std::max(baudRate, 1));
}

void LinePacer::Wrote(std::size_t bytes, int baudRate, Clock::time_point now)
{
    // An idle line counts from now, a busy one from its old end.
    m_freeAt = std::max(now, m_freeAt) + LineTime(bytes, baudRate);
}

std::chrono::microseconds LinePacer::Wait(Clock::time_point now) const
{
    // Rounded up, so the wait never ends early.
    return std::max(std::chrono::ceil<std::chrono::microseconds>(m_freeAt - now),
                    std::chrono::microseconds::zero());
}

} // namespace vurn
