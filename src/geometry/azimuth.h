#pragma once

// Compass azimuths: degrees clockwise from north.

namespace vurn {

// A full turn, degrees.
constexpr double kFullTurnDeg = 360.0;

// `azimuthDeg` brought into 0 <= degrees < 360 by whole turns: 360 -> 0,
// -90 -> 270, 725 -> 5. NaN and the infinities stay NaN.
double WrapAzimuth(double azimuthDeg);

// The smaller angle between two azimuths, degrees, 0 to 180: 350 and 10
// are 20 apart.
double AngleBetween(double oneDeg, double otherDeg);

// The angle on the sky between two directions given as azimuth and
// elevation, degrees, 0 to 180.
double SkyAngleBetween(double oneAzimuthDeg, double oneElevationDeg, double otherAzimuthDeg,
                       double otherElevationDeg);

} // namespace vurn
