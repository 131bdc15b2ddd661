// Where the Sun and the Moon stand, against a second, independent
// ephemeris: the expected positions are PyEphem's (4.1.4, for an observer
// at sea level, refracted for 1010 hPa and 10 °C), for places on both
// hemispheres, the Arctic and the equator, the Sun high, low and in
// twilight, the Moon high, rising (where its parallax of about a degree and
// the refraction both count) and set; and the Sun against Meeus's worked
// example.

#include "sky/skyposition.h"

#include <QtTest>

#include <QDateTime>

#include <chrono>
#include <cmath>

Q_DECLARE_METATYPE(vurn::SkyBody)

class TestSkyPosition : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithPyEphem_data();
    void agreesWithPyEphem();
    void sunAgreesWithMeeus();
};

namespace {

// The two ephemerides place either body less than 0.01° apart on the sky
// in years of hourly samples, which is 0.012° of azimuth in the rows; a
// position off by more than this has gone wrong (libnova's positions
// without their precession to the date are a third of a degree off in the
// 2020s).
constexpr double kToleranceDeg = 0.02;

// The difference of two azimuths across north, -180 to 180.
double AzimuthDifference(double a, double b)
{
    return std::remainder(a - b, 360.0);
}

} // namespace

void TestSkyPosition::agreesWithPyEphem_data()
{
    QTest::addColumn<vurn::SkyBody>("body");
    QTest::addColumn<double>("latitudeDeg");
    QTest::addColumn<double>("longitudeDeg");
    QTest::addColumn<QString>("time");
    QTest::addColumn<double>("azimuthDeg");
    QTest::addColumn<double>("elevationDeg");

    using vurn::SkyBody;
    QTest::newRow("Sun at noon, solstice, England")
        << SkyBody::Sun << 52.0 << 0.0 << "2024-06-21T12:00:00Z" << 179.078 << 61.442;
    QTest::newRow("Sun in the morning, equinox, Canberra")
        << SkyBody::Sun << -35.3 << 149.1 << "2026-03-20T23:00:00Z" << 62.168 << 33.227;
    QTest::newRow("Sun below the horizon, nautical twilight, Colorado")
        << SkyBody::Sun << 40.0 << -105.0 << "2026-12-16T13:10:00Z" << 110.372 << -12.151;
    QTest::newRow("Sun on the horizon, winter, Iceland")
        << SkyBody::Sun << 64.1 << -21.9 << "2026-12-16T11:40:00Z" << 156.442 << 0.721;
    QTest::newRow("Moon high, England")
        << SkyBody::Moon << 52.0 << 0.0 << "2026-12-16T15:50:00Z" << 150.035 << 30.499;
    QTest::newRow("Moon rising, equator")
        << SkyBody::Moon << 0.0 << -100.0 << "2025-01-02T15:20:00Z" << 109.358 << 1.929;
    QTest::newRow("Moon low, Svalbard")
        << SkyBody::Moon << 78.2 << 15.6 << "2026-06-08T03:40:00Z" << 162.036 << 5.161;
    QTest::newRow("Moon set, Canberra")
        << SkyBody::Moon << -35.3 << 149.1 << "2027-01-01T05:30:00Z" << 233.559 << -20.803;
}

void TestSkyPosition::agreesWithPyEphem()
{
    QFETCH(vurn::SkyBody, body);
    QFETCH(double, latitudeDeg);
    QFETCH(double, longitudeDeg);
    QFETCH(QString, time);
    QFETCH(double, azimuthDeg);
    QFETCH(double, elevationDeg);

    const QDateTime moment = QDateTime::fromString(time, Qt::ISODate);
    QVERIFY(moment.isValid());
    const vurn::SkyPosition position =
        vurn::SkyPositionOf(body, latitudeDeg, longitudeDeg,
                            std::chrono::system_clock::time_point(
                                std::chrono::seconds(moment.toSecsSinceEpoch())));

    QVERIFY2(position.azimuthDeg >= 0.0 && position.azimuthDeg < 360.0,
             qPrintable(QString::number(position.azimuthDeg)));
    QVERIFY2(std::abs(AzimuthDifference(position.azimuthDeg, azimuthDeg)) <= kToleranceDeg,
             qPrintable(QStringLiteral("azimuth %1, PyEphem %2")
                            .arg(position.azimuthDeg, 0, 'f', 4)
                            .arg(azimuthDeg)));
    QVERIFY2(std::abs(position.elevationDeg - elevationDeg) <= kToleranceDeg,
             qPrintable(QStringLiteral("elevation %1, PyEphem %2")
                            .arg(position.elevationDeg, 0, 'f', 4)
                            .arg(elevationDeg)));
}

// Astronomical Algorithms (2nd ed., 1998), example 25.b: the Sun from the
// full VSOP87 theory on 1992 October 13 at 0h dynamical time (JDE
// 2448908.5), apparent right ascension 13h13m30.749s (198.378121 degrees)
// and declination -7°47'01.74" (-7.783817 degrees), as the Astronomical
// Almanac for 1992 lists it. The moment is given in UTC as the sky reckons
// it from Terrestrial Time.
void TestSkyPosition::sunAgreesWithMeeus()
{
    using namespace std::chrono;
    const system_clock::time_point dynamicalMidnight = system_clock::time_point(
        seconds(QDateTime::fromString(QStringLiteral("1992-10-13T00:00:00Z"), Qt::ISODate)
                    .toSecsSinceEpoch()));
    const vurn::EquatorialPlace sun =
        vurn::ApparentPlaceOf(vurn::SkyBody::Sun, dynamicalMidnight - vurn::kTerrestrialMinusUtc);
    QCOMPARE_LT(std::abs(sun.rightAscensionDeg - 198.378121), 0.0005);
    QCOMPARE_LT(std::abs(sun.declinationDeg - -7.783817), 0.0005);
}

QTEST_GUILESS_MAIN(TestSkyPosition)
#include "tst_skyposition.moc"
