#pragma once

// Where the sun stands, for the map's night and its sunrise and sunset
// times: the formulas of NOAA's solar calculator (Global Monitoring
// Laboratory, "Solar Calculation Details"), which are those of Jean Meeus,
// Astronomical Algorithms (2nd ed., 1998), chapter 25's low-accuracy solar
// coordinates and chapter 28's equation of time. Positions are good to about
// 0.01 degree and sunrise and sunset to about a minute at middle latitudes
// between the years 1800 and 2100.
//
// Debian's libnova 0.16 was the alternative, but it puts the sun a third of
// a degree off in the 2020s (its June 2024 solstice comes eight hours late);
// these formulas do better.

#include "geometry/locator.h"

#include <QDateTime>

namespace vurn {

// The sun's apparent declination and the equation of time at a moment.
struct SolarCoordinates {
    double declinationDeg = 0.0;
    double rightAscensionDeg = 0.0; // 0 <= ra < 360
    double equationOfTimeMin = 0.0; // apparent minus mean solar time, minutes
};

// At a Julian day (UT; the formulas take no account of the minute or so
// between UT and dynamical time).
SolarCoordinates SolarCoordinatesAt(double julianDay);

// The Julian day of a moment.
double JulianDay(const QDateTime &moment);

// The point where the sun is in the zenith at `moment`, degrees (longitude
// -180 <= lon < 180).
GeoPoint SubsolarPoint(const QDateTime &moment);

// The sun's rising and setting at a place, for the local day around a
// moment.
struct SunDay {
    enum class Kind {
        RisesAndSets,
        PolarDay,   // the sun stays up all day
        PolarNight, // the sun stays down all day
    };
    Kind kind = Kind::RisesAndSets;
    QDateTime sunrise; // UTC; only for RisesAndSets
    QDateTime sunset;
};

// The sunrise and sunset at `place` (degrees) on the local solar day that
// holds `moment`: the day from local mean solar midnight to midnight, so the
// sunset may fall on the next UTC date. Rising and setting are when the
// top of the sun's disc meets the horizon, refraction included: its centre
// 0.833 degree below it.
SunDay SunDayAt(const GeoPoint &place, const QDateTime &moment);

} // namespace vurn
