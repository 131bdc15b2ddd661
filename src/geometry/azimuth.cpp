#include "geometry/azimuth.h"

#include <algorithm>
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

double SkyAngleBetween(double oneAzimuthDeg, double oneElevationDeg, double otherAzimuthDeg,
                       double otherElevationDeg)
{
    const double el1 = oneElevationDeg * kRadiansPerDegree;
    const double el2 = otherElevationDeg * kRadiansPerDegree;
    const double dAz = (oneAzimuthDeg - otherAzimuthDeg) * kRadiansPerDegree;
    // The spherical law of cosines in the haversine form, well-conditioned
    // for the small angles a tolerance compares.
    const double h = std::pow(std::sin((el2 - el1) / 2), 2)
                     + std::cos(el1) * std::cos(el2) * std::pow(std::sin(dAz / 2), 2);
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / kRadiansPerDegree;
}

} // namespace vurn
