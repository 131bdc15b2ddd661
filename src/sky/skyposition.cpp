#include "sky/skyposition.h"

#include "geometry/azimuth.h"

#include <libnova/earth.h>
#include <libnova/lunar.h>
#include <libnova/nutation.h>
#include <libnova/parallax.h>
#include <libnova/precession.h>
#include <libnova/refraction.h>
#include <libnova/sidereal_time.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace vurn {

namespace {

// The Julian day of the Unix epoch, 1970-01-01 00:00 UTC.
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kSecondsPerDay = 86400.0;
// The earth turns 15 degrees of right ascension in an hour of sidereal time.
constexpr double kDegreesPerHour = 15.0;
constexpr double kHalfTurnDeg = 180.0;
// The Julian day of the epoch J2000.0, to which libnova refers both
// bodies' ecliptic positions.
constexpr double kJ2000JulianDay = 2451545.0;
// Terrestrial Time minus UTC, seconds: 37 leap seconds since 2017 plus TT's
// 32.184 s over TAI. The ephemerides run on TT; libnova's own estimate of
// the difference grows by a minute too many after 2010, which would move
// the Moon 0.01°. A leap second more or less moves it 0.0002°.
constexpr double kTerrestrialMinusUtcS = 69.184;
// The astronomical unit in km, for the Moon's distance (libnova gives km,
// its parallax takes AU).
constexpr double kAstronomicalUnitKm = 149597870.7;
// The standard atmosphere the elevation is refracted for.
constexpr double kStandardPressureHpa = 1010.0;
constexpr double kStandardTemperatureC = 10.0;
// Passes that solve for the refracted elevation: each shrinks the error
// at least sevenfold near the horizon, so four leave well under 0.001°.
constexpr int kRefractionPasses = 4;
// The observer's height above sea level, metres (a station's height moves
// the Moon by far less than the ephemeris' own error).
constexpr double kObserverHeightM = 0.0;

double Refraction(double apparentElevationDeg)
{
    return ln_get_refraction_adj(apparentElevationDeg, kStandardPressureHpa, kStandardTemperatureC);
}

// The refracted elevation of a body whose geometric elevation is
// `trueElevationDeg`. libnova's refraction (Bennett's formula) is a
// function of the apparent elevation, so this solves apparent = true +
// refraction(apparent). Below the horizon the elevation stays geometric.
double RefractedElevation(double trueElevationDeg)
{
    if (trueElevationDeg + Refraction(0.0) < 0.0)
        return trueElevationDeg;
    double apparentDeg = trueElevationDeg;
    for (int pass = 0; pass < kRefractionPasses; ++pass)
        apparentDeg = trueElevationDeg + Refraction(apparentDeg);
    return apparentDeg;
}

// libnova keeps its last results in statics of its own (the Moon's ELP
// 2000 position and the nutation among them): one caller at a time,
// whichever thread it is on, from the first call into it to the last.
std::mutex libnovaMutex;

// The Julian day (UTC) of a moment.
double JulianDayOf(std::chrono::system_clock::time_point time)
{
    const double utcSeconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    return kUnixEpochJulianDay + utcSeconds / kSecondsPerDay;
}

// Where `body` stands seen from the earth's centre at the Julian day
// `julianDay` (UTC): equator and equinox of the date, and its distance in AU.
// The caller holds libnovaMutex.
ln_equ_posn GeocentricOf(SkyBody body, double julianDay, double &distanceAu)
{
    const double terrestrialDay = julianDay + kTerrestrialMinusUtcS / kSecondsPerDay;

    // Geocentric, ecliptic and equinox of J2000, apparent in longitude.
    ln_lnlat_posn ecliptic{};
    if (body == SkyBody::Sun) {
        ln_get_solar_ecl_coords(terrestrialDay, &ecliptic);
        distanceAu = ln_get_earth_solar_dist(terrestrialDay);
    } else {
        ln_get_lunar_ecl_coords(terrestrialDay, &ecliptic, 0.0);
        ln_nutation nutation{};
        ln_get_nutation(terrestrialDay, &nutation);
        ecliptic.lng += nutation.longitude;
        distanceAu = ln_get_lunar_earth_dist(terrestrialDay) / kAstronomicalUnitKm;
    }
    ln_equ_posn ofJ2000{};
    ln_get_equ_from_ecl(&ecliptic, kJ2000JulianDay, &ofJ2000);
    ln_equ_posn geocentric{};
    ln_get_equ_prec(&ofJ2000, terrestrialDay, &geocentric);
    return geocentric;
}

} // namespace

SkyPosition SkyPositionOf(SkyBody body, double latitudeDeg, double longitudeDeg,
                          std::chrono::system_clock::time_point time)
{
    const double julianDay = JulianDayOf(time);
    const std::lock_guard lock(libnovaMutex);
    double distanceAu = 0.0;
    ln_equ_posn geocentric = GeocentricOf(body, julianDay, distanceAu);

    ln_lnlat_posn observer{};
    observer.lng = longitudeDeg;
    observer.lat = latitudeDeg;
    ln_equ_posn parallax{};
    ln_get_parallax(&geocentric, distanceAu, &observer, kObserverHeightM, julianDay, &parallax);
    ln_equ_posn topocentric = geocentric;
    topocentric.ra += parallax.ra;
    topocentric.dec += parallax.dec;

    ln_hrz_posn horizontal{};
    ln_get_hrz_from_equ_sidereal_time(&topocentric, &observer,
                                      ln_get_apparent_sidereal_time(julianDay), &horizontal);
    // libnova counts the azimuth from the south, through the west; the
    // station counts it from the north, through the east.
    SkyPosition position;
    position.azimuthDeg = WrapAzimuth(horizontal.az + kHalfTurnDeg);
    position.elevationDeg = RefractedElevation(horizontal.alt);
    return position;
}

SubPoint SubPointOf(SkyBody body, std::chrono::system_clock::time_point time)
{
    const double julianDay = JulianDayOf(time);
    const std::lock_guard lock(libnovaMutex);
    double distanceAu = 0.0;
    ln_equ_posn geocentric = GeocentricOf(body, julianDay, distanceAu);
    // The sidereal time is in hours: 15 degrees each.
    const double greenwichDeg = ln_get_apparent_sidereal_time(julianDay) * kDegreesPerHour;
    const double longitudeDeg = std::remainder(geocentric.ra - greenwichDeg, kFullTurnDeg);
    // remainder() gives -180 to 180: the half turn itself is taken as west.
    return {geocentric.dec, longitudeDeg < kHalfTurnDeg ? longitudeDeg : -kHalfTurnDeg};
}

std::optional<SkyBody> SkyBodyNamed(std::string_view name)
{
    for (const SkyBody body : {SkyBody::Sun, SkyBody::Moon}) {
        const std::string_view known = SkyBodyName(body);
        if (name.size() == known.size()
            && std::equal(name.begin(), name.end(), known.begin(), [](char typed, char lower) {
                   return std::tolower(static_cast<unsigned char>(typed)) == lower;
               }))
            return body;
    }
    return std::nullopt;
}

const char *SkyBodyName(SkyBody body)
{
    return body == SkyBody::Sun ? "sun" : "moon";
}

} // namespace vurn
