#pragma once

// Where the sun stands, for the map's night and its sunrise and sunset
// times. The night is bounded where the sky part (sky/skyposition.h) puts
// the Sun, as the station's tracking does: SubsolarPoint() asks it. The
// sunrise and sunset times come from the formulas of NOAA's solar
// calculator (Global Monitoring Laboratory, "Solar Calculation Details"),
// which are those of Jean Meeus, Astronomical Algorithms (2nd ed., 1998),
// chapter 25's low-accuracy solar coordinates and chapter 28's equation of
// time: good to about 0.01 degree, within a few seconds of the sky's Sun,
// and to about a minute at middle latitudes between the years 1800 and
// 2100.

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
// -180 <= lon < 180), from the sky part's Sun.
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
