#pragma once

// How long a serial line is busy with what was written to it, so that the
// next command waits until the last has had its time on the wire instead of
// piling up in the system's buffers behind it. Pure: the caller gives the
// time.

#include <chrono>
#include <cstddef>

namespace vurn {

class LinePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // Each byte on the line: a start bit, 8 data bits and a stop bit.
    static constexpr long long kBitsPerByte = 10;

    // The time `bytes` take on a line of `baudRate` baud, rounded down to
    // the microsecond: 41 666 µs for a five-byte M command at 1200 baud.
    static std::chrono::microseconds LineTime(std::size_t bytes, int baudRate);

    // `bytes` were written at `now` to a line of `baudRate` baud: they go
    // out after whatever the line still carries.
    void Wrote(std::size_t bytes, int baudRate, Clock::time_point now);
    // How long from `now` until the line is free; zero when it is.
    std::chrono::microseconds Wait(Clock::time_point now) const;
    // The line is free at `now`: what it carried was discarded.
    void FreeAt(Clock::time_point now) { m_freeAt = now; }
    // The line is closed: nothing on it.
    void Clear() { m_freeAt = {}; }

private:
    // When the last byte written will have had its time on the line.
    Clock::time_point m_freeAt;
};

} // namespace vurn
