#include "sky/skyposition.h"

#include "geometry/locator.h"
#include "geometry/azimuth.h"

#include <libnova/earth.h>
#include <libnova/lunar.h>
#include <libnova/nutation.h>
#include <libnova/parallax.h>
#include <libnova/precession.h>
#include <libnova/refraction.h>
#include <libnova/rise_set.h>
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
// The Julian day of the epoch J2000.0, to which libnova refers both
// bodies' ecliptic positions.
constexpr double kJ2000JulianDay = 2451545.0;
// Terrestrial Time less UTC, in days.
constexpr double kTerrestrialMinusUtcDays =
    std::chrono::duration<double>(kTerrestrialMinusUtc).count() / kSecondsPerDay;
// The astronomical unit in km, for the Moon's distance (libnova gives km,
// its parallax takes AU).
constexpr double kAstronomicalUnitKm = 149597870.7;
// The Sun's annual aberration in longitude at 1 AU, arcseconds (Meeus,
// Astronomical Algorithms, equation 25.10): the Sun is seen where it was
// while its light travelled to the earth.
constexpr double kSolarAberrationArcsecAu = 20.4898;
constexpr double kArcsecondsPerDegree = 3600.0;
// The standard atmosphere the elevation is refracted for.
constexpr double kStandardPressureHpa = 1010.0;
constexpr double kStandardTemperatureC = 10.0;
// Passes that solve for the refracted elevation: each shrinks the error
// at least sevenfold near the horizon, so four leave well under 0.001°.
constexpr int kRefractionPasses = 4;
// The observer's height above sea level, metres (a station's height moves
// the Moon by far less than the ephemeris' own error).
constexpr double kObserverHeightM = 0.0;
// The Sun's centre when the top of its disc meets the horizon: 34' of
// refraction at the horizon and 16' of semidiameter below it.
constexpr double kSunriseAltitudeDeg = LN_SOLAR_STANDART_HORIZON;
// The latitudes the poles bound.
// Half a day, in the Julian days that begin at noon.
constexpr double kHalfDay = 0.5;
// Halvings of the half day between the Sun's lowest and highest points
// that pin a rising or setting: 18 leave a third of a second.
constexpr int kCrossingPasses = 18;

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
// `terrestrialDay` (TT): equator and equinox of the date, and its distance in
// AU. The caller holds libnovaMutex.
ln_equ_posn GeocentricOf(SkyBody body, double terrestrialDay, double &distanceAu)
{
    // Geocentric, ecliptic and equinox of J2000, apparent in longitude.
    ln_lnlat_posn ecliptic{};
    if (body == SkyBody::Sun) {
        ln_get_solar_ecl_coords(terrestrialDay, &ecliptic);
        distanceAu = ln_get_earth_solar_dist(terrestrialDay);
        ecliptic.lng -= kSolarAberrationArcsecAu / distanceAu / kArcsecondsPerDegree;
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

// Where `body` stands in the sky of `observer` at the Julian day
// `julianDay` (UTC), unrefracted: seen from the observer at sea level, not
// from the earth's centre. The caller holds libnovaMutex.
ln_hrz_posn HorizontalOf(SkyBody body, double julianDay, ln_lnlat_posn &observer)
{
    double distanceAu = 0.0;
    ln_equ_posn geocentric = GeocentricOf(body, julianDay + kTerrestrialMinusUtcDays, distanceAu);
    ln_equ_posn parallax{};
    ln_get_parallax(&geocentric, distanceAu, &observer, kObserverHeightM, julianDay, &parallax);
    ln_equ_posn topocentric = geocentric;
    topocentric.ra += parallax.ra;
    topocentric.dec += parallax.dec;
    ln_hrz_posn horizontal{};
    ln_get_hrz_from_equ_sidereal_time(&topocentric, &observer,
                                      ln_get_apparent_sidereal_time(julianDay), &horizontal);
    return horizontal;
}

// The Sun's place for libnova's rise and set search, which asks for it at
// Julian days of Terrestrial Time (Meeus, Astronomical Algorithms, chapter
// 15). Called with libnovaMutex held.
void ApparentSunAt(double terrestrialDay, ln_equ_posn *place)
{
    double distanceAu = 0.0;
    *place = GeocentricOf(SkyBody::Sun, terrestrialDay, distanceAu);
}

// How far the top of the Sun's disc stands above the horizon, degrees.
// Called with libnovaMutex held.
double SunAboveRising(double julianDay, ln_lnlat_posn &observer)
{
    return HorizontalOf(SkyBody::Sun, julianDay, observer).alt - kSunriseAltitudeDeg;
}

// The moment between the Julian days `down` and `up` (UTC, either order) at
// which the Sun, below its rising altitude at `down` and above it at `up`,
// crosses it. Between a culmination and the next the Sun only climbs or only
// sinks, so halving the interval finds the one crossing. Called with
// libnovaMutex held.
double SunCrossing(double down, double up, ln_lnlat_posn &observer)
{
    for (int pass = 0; pass < kCrossingPasses; ++pass) {
        const double middle = (down + up) / 2.0;
        (SunAboveRising(middle, observer) < 0.0 ? down : up) = middle;
    }
    return (down + up) / 2.0;
}

std::chrono::system_clock::time_point MomentOf(double julianDay)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>((julianDay - kUnixEpochJulianDay) * kSecondsPerDay)));
}

} // namespace

SkyPosition SkyPositionOf(SkyBody body, double latitudeDeg, double longitudeDeg,
                          std::chrono::system_clock::time_point time)
{
    ln_lnlat_posn observer{};
    observer.lng = longitudeDeg;
    observer.lat = latitudeDeg;
    const std::lock_guard lock(libnovaMutex);
    const ln_hrz_posn horizontal = HorizontalOf(body, JulianDayOf(time), observer);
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
    ln_equ_posn geocentric = GeocentricOf(body, julianDay + kTerrestrialMinusUtcDays, distanceAu);
    // The sidereal time is in hours: 15 degrees each.
    const double greenwichDeg = ln_get_apparent_sidereal_time(julianDay) * kDegreesPerHour;
    const double longitudeDeg = std::remainder(geocentric.ra - greenwichDeg, kFullTurnDeg);
    // remainder() gives -180 to 180: the half turn itself is taken as west.
    return {geocentric.dec, longitudeDeg < kHalfTurnDeg ? longitudeDeg : -kHalfTurnDeg};
}

EquatorialPlace ApparentPlaceOf(SkyBody body, std::chrono::system_clock::time_point time)
{
    const double julianDay = JulianDayOf(time);
    const std::lock_guard lock(libnovaMutex);
    double distanceAu = 0.0;
    const ln_equ_posn geocentric =
        GeocentricOf(body, julianDay + kTerrestrialMinusUtcDays, distanceAu);
    return {geocentric.ra, geocentric.dec};
}

SunDay SunDayOf(double latitudeDeg, double longitudeDeg, std::chrono::system_clock::time_point time)
{
    ln_lnlat_posn observer{};
    observer.lat = std::clamp(latitudeDeg, -kPoleLatitudeDeg, kPoleLatitudeDeg);
    observer.lng = std::remainder(longitudeDeg, kFullTurnDeg);
    // Local mean midnight, as a Julian day (UTC), that begins the day.
    const double localShiftDays = observer.lng / kFullTurnDeg;
    const double midnight =
        std::floor(JulianDayOf(time) + localShiftDays - kHalfDay) + kHalfDay - localShiftDays;

    const std::lock_guard lock(libnovaMutex);
    // libnova's search gives the day's culmination and whether the Sun
    // rises at all; its one corrective step can put a rising minutes off
    // near the polar circles (even after the setting, where the Sun only
    // grazes the horizon), so the crossings are found on this Sun itself.
    // libnova 0.16 starts its day at `midnight` itself, whatever the offset.
    ln_rst_time events{};
    const int stays = ln_get_body_rst_horizon_offset(midnight, &observer, ApparentSunAt,
                                                     kSunriseAltitudeDeg, &events, std::nan(""));
    SunDay day;
    if (stays < 0 || (stays == 0 && SunAboveRising(events.transit, observer) < 0.0)) {
        day.kind = SunDay::Kind::PolarNight;
        return day;
    }
    // The lowest points half a day either side of the highest.
    const double lowBefore = events.transit - kHalfDay;
    const double lowAfter = events.transit + kHalfDay;
    if (stays > 0 || SunAboveRising(lowBefore, observer) >= 0.0
        || SunAboveRising(lowAfter, observer) >= 0.0) {
        day.kind = SunDay::Kind::PolarDay;
        return day;
    }
    day.sunrise = MomentOf(SunCrossing(lowBefore, events.transit, observer));
    day.sunset = MomentOf(SunCrossing(lowAfter, events.transit, observer));
    return day;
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
