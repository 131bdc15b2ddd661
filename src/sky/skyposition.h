#pragma once

// Where the Sun and the Moon stand: for a station, for aiming an antenna at
// them (EME, sun noise), azimuth and elevation; for the map, the point of
// the earth each stands over (the Sun's bounds the night). One model of the
// sky, from libnova's ephemerides, for the station and the map alike.
//
// What is done, for both bodies, all of it with libnova's own functions:
// - the geocentric ecliptic position at the moment in Terrestrial Time
//   (the Sun from VSOP87 with nutation in longitude, the Moon from ELP
//   2000-82B with the same nutation added), and the distance; libnova 0.16
//   leaves the annual aberration out of the Sun's longitude, which puts it
//   20" ahead, so it is taken off here;
// - libnova 0.16 gives both positions referred to the ecliptic and
//   equinox of J2000 though its equatorial conversion treats them as of
//   the date, which in the 2020s puts both a third of a degree off along
//   the ecliptic; they are therefore turned into J2000 equatorial
//   coordinates and precessed to the date;
// - the parallax for an observer at sea level (about a degree for the
//   Moon, so this is the topocentric position, not the geocentric one);
// - the horizontal position from the apparent sidereal time at the moment
//   in UTC;
// - refraction for the standard atmosphere of 1010 hPa and 10 °C, while the
//   refracted body stands above the horizon. Below it nobody at sea level
//   sees the body and the formula has no meaning, so the elevation stays
//   geometric there: crossing the horizon the elevation steps by the
//   horizon's refraction, about 0.57°.
// Compared with PyEphem over years of hourly samples the two place either
// body less than 0.01° apart on the sky, refraction near the horizon
// included; see the README. The Sun's rising and setting are found on this
// same Sun (libnova's rise and set search gives the day's culmination), so
// that a sunrise shown is when a rotor following the Sun sees it on the
// horizon.

#include <chrono>
#include <optional>
#include <string_view>

namespace vurn {

// Terrestrial Time minus UTC: 37 leap seconds since 2017 plus TT's 32.184 s
// over TAI. The ephemerides run on TT; libnova's own estimate of the
// difference grows by a minute too many after 2010, which would move the
// Moon 0.01°. A leap second more or less moves it 0.0002°.
inline constexpr std::chrono::milliseconds kTerrestrialMinusUtc{69'184};

enum class SkyBody { Sun, Moon };

// The body a name means, "sun" or "moon" in any case; nothing for another.
std::optional<SkyBody> SkyBodyNamed(std::string_view name);
// Its name, "sun" or "moon", as SkyBodyNamed() reads it.
const char *SkyBodyName(SkyBody body);

// A body's place in the observer's sky.
struct SkyPosition {
    double azimuthDeg = 0.0;   // clockwise from true north, 0 to below 360
    double elevationDeg = 0.0; // above the horizon, refracted; negative below it
};

// Where `body` stands at `time` (UTC) for an observer at sea level at
// `latitudeDeg` (north positive) and `longitudeDeg` (east positive). Safe
// to call from any thread: the calls into libnova, which keeps results of
// its own in statics, take turns. The Moon takes a millisecond or so.
SkyPosition SkyPositionOf(SkyBody body, double latitudeDeg, double longitudeDeg,
                          std::chrono::system_clock::time_point time);

// The point of the earth over which a body stands in the zenith, seen from
// the earth's centre: its latitude is the body's declination, its longitude
// the body's right ascension less the apparent sidereal time at Greenwich.
struct SubPoint {
    double latitudeDeg = 0.0;  // north positive
    double longitudeDeg = 0.0; // east positive, -180 to below 180
};

// Where `body` stands in the zenith at `time` (UTC); for the Sun, the
// subsolar point, the middle of the day side. Safe from any thread, as
// SkyPositionOf() is.
SubPoint SubPointOf(SkyBody body, std::chrono::system_clock::time_point time);

// A body's apparent place seen from the earth's centre, referred to the
// true equator and equinox of the date, as almanacs list it.
struct EquatorialPlace {
    double rightAscensionDeg = 0.0; // 0 to below 360
    double declinationDeg = 0.0;    // north positive
};

// Where `body` stands on the sky at `time` (UTC). Safe from any thread.
EquatorialPlace ApparentPlaceOf(SkyBody body, std::chrono::system_clock::time_point time);

// The Sun's rising and setting at a place on one local day.
struct SunDay {
    enum class Kind {
        RisesAndSets,
        PolarDay,   // the Sun stays up all day, or all the night before or after it
        PolarNight, // the Sun stays down all day
    };
    Kind kind = Kind::RisesAndSets;
    std::chrono::system_clock::time_point sunrise; // only for RisesAndSets
    std::chrono::system_clock::time_point sunset;  // after the sunrise
};

// The sunrise and sunset at `latitudeDeg`, `longitudeDeg` (as for
// SkyPositionOf()) on the local mean solar day that holds `time`: the day
// from local mean midnight to midnight, so the sunset may fall on the next
// UTC date. Rising and setting are when the top of the Sun's disc meets the
// horizon, refraction included: its centre 0.833° below it, where
// SkyPositionOf() puts it at these moments, to a third of a second. Safe
// from any thread; it takes about a millisecond.
SunDay SunDayOf(double latitudeDeg, double longitudeDeg,
                std::chrono::system_clock::time_point time);

} // namespace vurn
