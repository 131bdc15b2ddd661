#include "geometry/greatcircle.h"
#include "geometry/locator.h"

#include <QtTest>

#include <cmath>
#include <limits>

using vurn::ComputePath;
using vurn::GeoPoint;

namespace {

// Radians per degree with the pi the results are defined with.
constexpr double kR = 3.141592 / 180.0;

vurn::PathResult pathBetween(const char *from, const char *to)
{
    return ComputePath(vurn::DecodeLocator(from), vurn::DecodeLocator(to));
}

} // namespace

class TestGreatCircle : public QObject
{
    Q_OBJECT

private slots:
    void locatorPairs_data();
    void locatorPairs();
    void centralAngleZero_data();
    void centralAngleZero();
    void hugeCoordinatesStayFinite();
};

void TestGreatCircle::locatorPairs_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("distance");

    QTest::newRow("Texas to London")
        << QByteArray("EM13NA") << QByteArray("JO01AA") << 42.0 << 4749.0;
    QTest::newRow("Massachusetts to London")
        << QByteArray("FN31PR") << QByteArray("JO01AA") << 53.0 << 3375.0;
    QTest::newRow("Texas to Japan, across the date line")
        << QByteArray("EM13NA") << QByteArray("PM95VQ") << 317.0 << 6427.0;
    // With the library's pi instead of 3.141592 this pair reads 360.
    QTest::newRow("near-antipodal, guards the value of pi")
        << QByteArray("AA00AA") << QByteArray("RR99XX") << 358.0 << 12406.0;
    QTest::newRow("due south, general branch")
        << QByteArray("EM13NA") << QByteArray("EM12NA") << 180.0 << 69.0;
    QTest::newRow("due south, near-south branch")
        << QByteArray("JO01AA") << QByteArray("JN01AA") << 180.0 << 689.0;
    QTest::newRow("due north reads 360")
        << QByteArray("EM13NA") << QByteArray("EM14NA") << 360.0 << 69.0;
    QTest::newRow("same point reads 270")
        << QByteArray("EM13NA") << QByteArray("EM13NA") << 270.0 << 0.0;
    QTest::newRow("short hop north drifts west")
        << QByteArray("EM13NA") << QByteArray("EM13NB") << 353.0 << 3.0;
    QTest::newRow("four-character squares")
        << QByteArray("EM13LLLL") << QByteArray("EM12LLLL") << 180.0 << 69.0;
    // Points decoded from text that failed its checks: only the azimuth,
    // which Rotate sends afterwards, matters.
    QTest::newRow("empty From point") << QByteArray("") << QByteArray("EM13NA") << 322.0 << qQNaN();
    QTest::newRow("one-character From, extended twice")
        << QByteArray("ELLLL") << QByteArray("EM13LLLL") << 273.0 << qQNaN();
}

void TestGreatCircle::locatorPairs()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(double, azimuth);
    QFETCH(double, distance);

    const vurn::PathResult path = pathBetween(from.constData(), to.constData());
    QCOMPARE(path.azimuth, azimuth);
    if (!qIsNaN(distance))
        QCOMPARE(path.distance, distance);
}

void TestGreatCircle::centralAngleZero_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("azimuth");

    // Latitudes so small that their sines square to 0 and their cosines are
    // 1, and a longitude difference so small that its cosine is 1: the
    // central angle's cosine is exactly 1, the central angle exactly 0, and
    // the azimuth cosine divides by sin(0).
    QTest::newRow("numerator > 0: +infinity keeps the starting 0") << 1e-200 << 2e-200 << 0.0;
    QTest::newRow("numerator < 0: -infinity reads due south") << 2e-200 << 1e-200 << 180.0;
    QTest::newRow("numerator 0: NaN keeps the starting 0") << 1e-200 << 1e-200 << 0.0;
}

void TestGreatCircle::centralAngleZero()
{
    QFETCH(double, lat1);
    QFETCH(double, lat2);
    QFETCH(double, azimuth);

    // The longitude nudge of 0.0001 rad is almost cancelled: the longitude
    // difference ends up 1e-10 rad, whose cosine is exactly 1.
    const double lon2 = (0.0001 - 1e-10) / kR;
    QCOMPARE(std::cos(0.0 - lon2 * kR + 0.0001), 1.0);

    const vurn::PathResult path = ComputePath(GeoPoint{lat1, 0.0}, GeoPoint{lat2, lon2});
    QCOMPARE(path.azimuth, azimuth);
    QCOMPARE(path.distance, 0.0);
}

void TestGreatCircle::hugeCoordinatesStayFinite()
{
    // Nothing decodes to such points, but no input may leave a NaN or an
    // infinity in the result: an overflowing step is skipped instead.
    const double huge = std::numeric_limits<double>::max();
    const GeoPoint points[] = {
        {huge, huge}, {-huge, -huge}, {huge, -huge}, {0.0, 0.0}, {1e300, 1.0}};
    for (const GeoPoint &from : points) {
        for (const GeoPoint &to : points) {
            const vurn::PathResult path = ComputePath(from, to);
            QVERIFY(std::isfinite(path.azimuth));
            QVERIFY(std::isfinite(path.distance));
            QCOMPARE(path.azimuth, std::floor(path.azimuth));
        }
    }
    // Both points exactly on the equator: the first is lifted off it, so a
    // path due east is a real one.
    const vurn::PathResult east = ComputePath(GeoPoint{0.0, 0.0}, GeoPoint{0.0, 1.0});
    QCOMPARE(east.azimuth, 90.0);
    QCOMPARE(east.distance, 69.0);
}

QTEST_APPLESS_MAIN(TestGreatCircle)
#include "tst_greatcircle.moc"
