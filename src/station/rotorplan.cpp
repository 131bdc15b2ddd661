#include "station/rotorplan.h"

#include "geometry/azimuth.h"

#include <cmath>

namespace vurn {

namespace {

constexpr double kHalfTurnDeg = 180.0;
constexpr double kPlainMinDeg = 0.0;
constexpr double kPlainMaxDeg = 360.0;

} // namespace

bool RotorGeometry::isPlain() const
{
    return offsetDeg == 0.0 && !bidirectional && minDeg == kPlainMinDeg && maxDeg == kPlainMaxDeg;
}

std::optional<double> PlanTurn(double azimuthDeg, const RotorGeometry &rotor,
                               std::optional<double> fromDeg)
{
    if (rotor.isPlain())
        return azimuthDeg;
    if (!std::isfinite(azimuthDeg))
        return std::nullopt;
    const double base = WrapAzimuth(azimuthDeg - rotor.offsetDeg);
    const double directions[] = {base, WrapAzimuth(base + kHalfTurnDeg)};
    std::optional<double> best;
    for (int i = 0; i < (rotor.bidirectional ? 2 : 1); ++i) {
        // Every position of this direction within the range, lowest first.
        double position = directions[i]
                          + kFullTurnDeg * std::ceil((rotor.minDeg - directions[i]) / kFullTurnDeg);
        for (; position <= rotor.maxDeg; position += kFullTurnDeg) {
            const bool nearer = !best
                                || (fromDeg ? std::abs(position - *fromDeg) < std::abs(*best - *fromDeg)
                                            : position < *best);
            if (nearer)
                best = position;
        }
    }
    return best;
}

} // namespace vurn
