#include "geometry/azimuth.h"

#include <cmath>

namespace vurn {

double WrapAzimuth(double azimuthDeg)
{
    // fmod keeps the sign of its first operand: bring negatives round once
    // more; a tiny negative can round up to a whole turn, which is north.
    double wrapped = std::fmod(azimuthDeg, kFullTurnDeg);
    if (wrapped < 0.0)
        wrapped += kFullTurnDeg;
    return wrapped >= kFullTurnDeg ? 0.0 : wrapped;
}

double AngleBetween(double oneDeg, double otherDeg)
{
    const double apart = WrapAzimuth(oneDeg - otherDeg);
    return apart > kFullTurnDeg / 2 ? kFullTurnDeg - apart : apart;
}

} // namespace vurn
