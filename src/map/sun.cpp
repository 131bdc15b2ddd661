#include "map/sun.h"

#include "geometry/azimuth.h"
#include "sky/skyposition.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vurn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kJulianDayOfUnixEpoch = 2440587.5;
constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerJulianCentury = 36525.0;
constexpr double kMsecsPerDay = 86'400'000.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kNoonMinutes = 720.0;
// The earth turns a degree in four minutes.
constexpr double kMinutesPerDegree = 4.0;
constexpr double kHalfTurnDeg = 180.0;
// The sun's centre at sunrise and sunset: 90 degrees from the zenith, plus
// 34' of refraction at the horizon and 16' of the sun's semidiameter.
constexpr double kSunriseZenithDeg = 90.833;
// Passes that each work out the sun's place at the last estimate of the
// event; by the third the estimate moves by less than a second.
constexpr int kRefinements = 3;

double radians(double degrees)
{
    return degrees * kPi / kHalfTurnDeg;
}

double degrees(double radians)
{
    return radians * kHalfTurnDeg / kPi;
}

double wrapped(double degrees, double from)
{
    return degrees - kFullTurnDeg * std::floor((degrees - from) / kFullTurnDeg);
}

QDateTime momentOf(double julianDay)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((julianDay - kJulianDayOfUnixEpoch)
                                                       * kMsecsPerDay),
                                          Qt::UTC);
}

// Cosine of the sun's hour angle at sunrise at latitude `latitudeDeg`, for
// a declination; beyond -1..1 when the sun does not rise or set.
double cosSunriseHourAngle(double latitudeDeg, double declinationDeg)
{
    const double latitude = radians(latitudeDeg);
    const double declination = radians(declinationDeg);
    return (std::cos(radians(kSunriseZenithDeg)) - std::sin(latitude) * std::sin(declination))
           / (std::cos(latitude) * std::cos(declination));
}

} // namespace

double JulianDay(const QDateTime &moment)
{
    return double(moment.toMSecsSinceEpoch()) / kMsecsPerDay + kJulianDayOfUnixEpoch;
}

SolarCoordinates SolarCoordinatesAt(double julianDay)
{
    // Meeus chapter 25, low accuracy: the mean longitude and anomaly, the
    // equation of the centre, the apparent longitude and the obliquity
    // corrected for the moon's node; chapter 28: the equation of time.
    const double t = (julianDay - kJ2000) / kDaysPerJulianCentury;
    const double meanLongitude = wrapped(280.46646 + t * (36000.76983 + t * 0.0003032), 0.0);
    const double meanAnomaly = radians(357.52911 + t * (35999.05029 - 0.0001537 * t));
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double centre = std::sin(meanAnomaly) * (1.914602 - t * (0.004817 + 0.000014 * t))
                          + std::sin(2 * meanAnomaly) * (0.019993 - 0.000101 * t)
                          + std::sin(3 * meanAnomaly) * 0.000289;
    const double node = radians(125.04 - 1934.136 * t);
    const double apparentLongitude =
        radians(meanLongitude + centre - 0.00569 - 0.00478 * std::sin(node));
    const double meanObliquity =
        23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = radians(meanObliquity + 0.00256 * std::cos(node));

    SolarCoordinates sun;
    sun.declinationDeg = degrees(std::asin(std::sin(obliquity) * std::sin(apparentLongitude)));
    sun.rightAscensionDeg =
        wrapped(degrees(std::atan2(std::cos(obliquity) * std::sin(apparentLongitude),
                                   std::cos(apparentLongitude))),
                0.0);
    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double l0 = radians(meanLongitude);
    sun.equationOfTimeMin =
        kMinutesPerDegree
        * degrees(y * std::sin(2 * l0) - 2 * eccentricity * std::sin(meanAnomaly)
                  + 4 * eccentricity * y * std::sin(meanAnomaly) * std::cos(2 * l0)
                  - 0.5 * y * y * std::sin(4 * l0)
                  - 1.25 * eccentricity * eccentricity * std::sin(2 * meanAnomaly));
    return sun;
}

GeoPoint SubsolarPoint(const QDateTime &moment)
{
    const SubPoint sun =
        SubPointOf(SkyBody::Sun, std::chrono::system_clock::time_point(
                                     std::chrono::milliseconds(moment.toMSecsSinceEpoch())));
    return {sun.latitudeDeg, sun.longitudeDeg};
}

SunDay SunDayAt(const GeoPoint &place, const QDateTime &moment)
{
    const double latitude = std::clamp(place.latitude, -90.0, 90.0);
    const double longitude = wrapped(place.longitude, -kHalfTurnDeg);
    // 0h UT of the local mean solar date at the moment.
    const double localJulianDay = JulianDay(moment) + longitude / kFullTurnDeg;
    const double dayStart = std::floor(localJulianDay - 0.5) + 0.5;
    const double meanNoonMinutes = kNoonMinutes - kMinutesPerDegree * longitude;

    // Apparent noon, and whether the sun rises at all on this day.
    double noon = dayStart + meanNoonMinutes / kMinutesPerDay;
    SolarCoordinates sun;
    for (int pass = 0; pass < kRefinements; ++pass) {
        sun = SolarCoordinatesAt(noon);
        noon = dayStart + (meanNoonMinutes - sun.equationOfTimeMin) / kMinutesPerDay;
    }
    const double cosNoon = cosSunriseHourAngle(latitude, sun.declinationDeg);
    SunDay day;
    if (!(cosNoon <= 1.0)) {
        day.kind = SunDay::Kind::PolarNight;
        return day;
    }
    if (cosNoon < -1.0) {
        day.kind = SunDay::Kind::PolarDay;
        return day;
    }

    // Each event from the sun's place at the last estimate of it.
    const auto event = [&](double side) {
        double when = noon;
        for (int pass = 0; pass < kRefinements; ++pass) {
            const SolarCoordinates at = SolarCoordinatesAt(when);
            const double hourAngleDeg = degrees(
                std::acos(std::clamp(cosSunriseHourAngle(latitude, at.declinationDeg), -1.0, 1.0)));
            when =
                dayStart
                + (meanNoonMinutes - at.equationOfTimeMin + side * kMinutesPerDegree * hourAngleDeg)
                      / kMinutesPerDay;
        }
        return momentOf(when);
    };
    day.sunrise = event(-1.0);
    day.sunset = event(1.0);
    return day;
}

} // namespace vurn
