#pragma once

// Where the Sun and the Moon stand: for a station, for aiming an antenna at
// them (EME, sun noise), azimuth and elevation; for the map, the point of
// the earth each stands over (the Sun's bounds the night). One model of the
// sky, from libnova's ephemerides, for the station and the map alike.
//
// What is done, for both bodies, all of it with libnova's own functions:
// - the geocentric ecliptic position at the moment in Terrestrial Time
//   (the Sun from VSOP87 with aberration and nutation in longitude, the
//   Moon from ELP 2000-82B with the same nutation added), and the
//   distance;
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
// included; see the README.

#include <chrono>
#include <optional>
#include <string_view>

namespace vurn {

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

} // namespace vurn
