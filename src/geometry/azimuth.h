#pragma once

// Compass azimuths: degrees clockwise from north.

namespace vurn {

// A full turn, degrees.
constexpr double kFullTurnDeg = 360.0;
// Half a turn, degrees: the long path's bearing from the short one's, and
// the antimeridian's longitude.
constexpr double kHalfTurnDeg = 180.0;
// A quarter turn, degrees.
constexpr double kQuarterTurnDeg = 90.0;
// The zenith's elevation, degrees above the horizon: beyond it an antenna
// that turns over the top faces the other way.
constexpr double kZenithDeg = kQuarterTurnDeg;
// What a degree is in radians, for the trigonometry of the sphere.
constexpr double kRadiansPerDegree = 3.14159265358979323846 / kHalfTurnDeg;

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
