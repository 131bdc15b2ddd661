// Where the map puts the Sun, against published figures (the instants of the
// 2024 equinox and solstice, sunrise and sunset tables) and against the
// Sun a rotor tracking it follows.

#include "map/sun.h"

#include "sky/skyposition.h"

#include <QtTest>

#include <chrono>
#include <cmath>

Q_DECLARE_METATYPE(vurn::SunDay::Kind)

namespace {

// Published times are rounded to the minute, and the formulas are good to
// about one.
constexpr qint64 kSunTimeToleranceSecs = 120;

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

class TestSun : public QObject
{
    Q_OBJECT

private slots:
    void declinationAtEquinoxAndSolstice_data();
    void declinationAtEquinoxAndSolstice();
    void subsolarLongitudeFollowsTheClock();
    void nightIsWhereTrackingPutsTheSun_data();
    void nightIsWhereTrackingPutsTheSun();
    void sunriseAndSunset_data();
    void sunriseAndSunset();
    void trackingSeesTheSunOnTheHorizon_data();
    void trackingSeesTheSunOnTheHorizon();
};

void TestSun::declinationAtEquinoxAndSolstice_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<double>("declination");

    // The US Naval Observatory's earth seasons for 2024; the solstice's
    // declination is that year's obliquity of the ecliptic.
    QTest::newRow("March equinox") << utc("2024-03-20T03:06:00Z") << 0.0;
    QTest::newRow("June solstice") << utc("2024-06-20T20:51:00Z") << 23.4362;
    QTest::newRow("September equinox") << utc("2024-09-22T12:44:00Z") << 0.0;
    QTest::newRow("December solstice") << utc("2024-12-21T09:20:00Z") << -23.4362;
}

void TestSun::declinationAtEquinoxAndSolstice()
{
    QFETCH(QDateTime, moment);
    QFETCH(double, declination);
    // The sun's declination changes by at most 0.4 degree a day: 0.01 is
    // well within the minute of the published instants.
    QCOMPARE_LT(std::abs(vurn::SubsolarPoint(moment).latitude - declination), 0.01);
}

// The sun crosses London's meridian halfway between the published sunrise
// and sunset (03:43 and 20:21 UTC on 21 June 2024), within the minute of
// their rounding, a quarter of a degree; six hours later it is 90 degrees
// further west.
void TestSun::subsolarLongitudeFollowsTheClock()
{
    constexpr double kLondonLon = -0.1257;
    const vurn::GeoPoint noon = vurn::SubsolarPoint(utc("2024-06-21T12:02:00Z"));
    QCOMPARE_LT(std::abs(noon.longitude - kLondonLon), 0.25);
    const vurn::GeoPoint evening = vurn::SubsolarPoint(utc("2024-06-21T18:02:00Z"));
    QCOMPARE_LT(std::abs(evening.longitude - (noon.longitude - 90.0)), 0.05);
    const vurn::GeoPoint midnight = vurn::SubsolarPoint(utc("2024-06-22T00:02:00Z"));
    QCOMPARE_LT(std::abs(std::remainder(midnight.longitude - noon.longitude - 180.0, 360.0)), 0.05);
}

void TestSun::nightIsWhereTrackingPutsTheSun_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::newRow("March equinox 2024") << utc("2024-03-20T03:06:00Z");
    QTest::newRow("June 2024, noon in London") << utc("2024-06-21T12:00:00Z");
    QTest::newRow("September 2025") << utc("2025-09-22T18:00:00Z");
    QTest::newRow("November 2026") << utc("2026-11-03T00:00:00Z");
}

// The map's night and a rotor following the Sun come from one sky: seen
// from the subsolar point the map takes, the tracking's Sun stands in the
// zenith, to the Sun's own parallax (0.0024 degree at most, none overhead).
// Two models of the Sun put it up to 0.02 degree apart.
void TestSun::nightIsWhereTrackingPutsTheSun()
{
    QFETCH(QDateTime, moment);
    const vurn::GeoPoint subsolar = vurn::SubsolarPoint(moment);
    const vurn::SkyPosition sun =
        vurn::SkyPositionOf(vurn::SkyBody::Sun, subsolar.latitude, subsolar.longitude,
                            std::chrono::system_clock::time_point(
                                std::chrono::milliseconds(moment.toMSecsSinceEpoch())));
    QCOMPARE_GT(sun.elevationDeg, 89.999);
}

void TestSun::sunriseAndSunset_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<vurn::SunDay::Kind>("kind");
    QTest::addColumn<QDateTime>("sunrise");
    QTest::addColumn<QDateTime>("sunset");

    const auto risesAndSets = vurn::SunDay::Kind::RisesAndSets;
    // timeanddate.com's tables: London 04:43 and 21:21 BST, New York 05:25
    // and 20:31 EDT on 21 June 2024.
    QTest::newRow("London, midsummer")
        << 51.5085 << -0.1257 << utc("2024-06-21T12:00:00Z") << risesAndSets
        << utc("2024-06-21T03:43:00Z") << utc("2024-06-21T20:21:00Z");
    QTest::newRow("New York, midsummer: sunset on the next UTC date")
        << 40.7143 << -74.0060 << utc("2024-06-21T12:00:00Z") << risesAndSets
        << utc("2024-06-21T09:25:00Z") << utc("2024-06-22T00:31:00Z");
    // Tromsø has the midnight sun from 20 May to 22 July, and the polar
    // night from 27 November to 15 January.
    QTest::newRow("Tromsø, midsummer")
        << 69.6489 << 18.9551 << utc("2024-06-21T12:00:00Z") << vurn::SunDay::Kind::PolarDay
        << QDateTime() << QDateTime();
    QTest::newRow("Tromsø, midwinter")
        << 69.6489 << 18.9551 << utc("2024-12-21T12:00:00Z") << vurn::SunDay::Kind::PolarNight
        << QDateTime() << QDateTime();
}

void TestSun::sunriseAndSunset()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QDateTime, moment);
    QFETCH(vurn::SunDay::Kind, kind);
    QFETCH(QDateTime, sunrise);
    QFETCH(QDateTime, sunset);

    const vurn::SunDay day = vurn::SunDayAt({lat, lon}, moment);
    QCOMPARE(day.kind, kind);
    if (kind != vurn::SunDay::Kind::RisesAndSets)
        return;
    QCOMPARE_LE(std::abs(vurn::MapMoment(day.sunrise).secsTo(sunrise)), kSunTimeToleranceSecs);
    QCOMPARE_LE(std::abs(vurn::MapMoment(day.sunset).secsTo(sunset)), kSunTimeToleranceSecs);
}

void TestSun::trackingSeesTheSunOnTheHorizon_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QDateTime>("moment");

    QTest::newRow("London, midsummer") << 51.5085 << -0.1257 << utc("2024-06-21T12:00:00Z");
    QTest::newRow("Sydney, midwinter") << -33.8688 << 151.2093 << utc("2024-06-21T12:00:00Z");
    // Days before the midnight sun the Sun sets at a slant: a search
    // that stops at its first estimate is minutes out.
    QTest::newRow("Tromsø, days before the midnight sun")
        << 69.6489 << 18.9551 << utc("2024-05-16T12:00:00Z");
    // The day before the polar night the Sun only grazes the horizon for
    // half an hour; on the next such a search even finds a rising after
    // the setting.
    QTest::newRow("Arctic Russia, the day before the polar night")
        << 68.0 << 30.0 << utc("2024-12-08T12:00:00Z");
}

// The sunrise and sunset the map shows are when a rotor following the Sun
// sees the top of its disc on the horizon, its centre 0.833 degree below
// (unrefracted there), to the third of a second the times are found to:
// the Sun moves less than 0.0013 degree in that time.
void TestSun::trackingSeesTheSunOnTheHorizon()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QDateTime, moment);

    const vurn::SunDay day = vurn::SunDayAt({lat, lon}, moment);
    QCOMPARE(day.kind, vurn::SunDay::Kind::RisesAndSets);
    QCOMPARE_LT(day.sunrise, day.sunset);
    for (const auto event : {day.sunrise, day.sunset}) {
        const vurn::SkyPosition sun = vurn::SkyPositionOf(vurn::SkyBody::Sun, lat, lon, event);
        QCOMPARE_LT(std::abs(sun.elevationDeg - -0.8333), 0.0013);
    }
}

QTEST_GUILESS_MAIN(TestSun)
#include "tst_sun.moc"
