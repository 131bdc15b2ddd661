// The map's projection: where points land on the disc, in metres and in
// pixels, against distances known for the WGS84 ellipsoid.

#include "map/azimuthalprojection.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"

#include <QtTest>

#include <cmath>

namespace {

// WGS84 figures, to the millimetre.
constexpr double kQuarterMeridianM = 10'001'965.729; // equator to pole
// About 16.8 km longer than the quarter meridian, because the ellipsoid is flattened at the poles;
// one figure cannot stand in for the other within a centimetre.
constexpr double kQuarterEquatorM = 10'018'754.171;  // pi/2 times 6,378,137 m
// Less than half of the quarter meridian (5,000,983 m), since degrees of latitude are shorter near
// the equator than near the pole.
constexpr double kMeridianTo45M = 4'984'944.378;     // equator to 45 degrees north
// 20,003,931.458 m. Half the equator is longer, 20,037,508 m, so the shortest way to an antipode
// runs over a pole.
constexpr double kRimM = 2 * kQuarterMeridianM;
// Metres the projection may differ from the figures above.
constexpr double kToleranceM = 0.01;

// A picture of the disc: radius 400 px centred at (400, 400).
constexpr double kRadiusPx = 400.0;
const QPointF kCentrePx(400.0, 400.0);

} // namespace

// Qt Test runs the private slots in the order declared. A slot named with _data fills the table
// for the slot of the same name without it, which then runs once per row, so the two names must
// stay in step.
class TestAzimuthalProjection : public QObject
{
    Q_OBJECT

private slots:
    void rimIsHalfAMeridian();
    void toDisc_data();
    void toDisc();
    void nearTheAntipodeStaysOnTheDisc_data();
    void nearTheAntipodeStaysOnTheDisc();
    void compassAngleIsTheBeamHeading_data();
    void compassAngleIsTheBeamHeading();
    void centreHasHeadingZero();
    void alongHeading_data();
    void alongHeading();
};

// The near-antipode test measures against rimMetres(), so its value is checked here on its own,
// against the known figure.
void TestAzimuthalProjection::rimIsHalfAMeridian()
{
    QCOMPARE_LE(std::abs(vurn::AzimuthalProjection::rimMetres() - kRimM), kToleranceM);
}

void TestAzimuthalProjection::toDisc_data()
{
    // Each row must stream its values in this order and with these exact types; the test fetches
    // them by column name.
    QTest::addColumn<double>("centreLat");
    QTest::addColumn<double>("centreLon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("east");   // metres
    QTest::addColumn<double>("north");  // metres
    QTest::addColumn<QPointF>("pixel"); // on the 400 px disc, north up

    // The scale is linear, the rim's metres on kRadiusPx: a quarter of the equator comes to about
    // 200.34 px, a quarter meridian to exactly 200.
    const double eastPx = kRadiusPx * kQuarterEquatorM / kRimM;
    const double northPx = kRadiusPx * kQuarterMeridianM / kRimM;
    QTest::newRow("centre") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << kCentrePx;
    QTest::newRow("centre away from the equator")
        << 33.0 << -96.9 << 33.0 << -96.9 << 0.0 << 0.0 << kCentrePx;
    QTest::newRow("90 degrees east along the equator")
        << 0.0 << 0.0 << 0.0 << 90.0 << kQuarterEquatorM << 0.0 << kCentrePx + QPointF(eastPx, 0);
    QTest::newRow("90 degrees west along the equator")
        << 0.0 << 0.0 << 0.0 << -90.0 << -kQuarterEquatorM << 0.0 << kCentrePx - QPointF(eastPx, 0);
    // Pixel y grows downwards, so a point to the north has its pixels subtracted from the centre's
    // y.
    QTest::newRow("north pole is up")
        << 0.0 << 0.0 << 90.0 << 0.0 << 0.0 << kQuarterMeridianM << kCentrePx - QPointF(0, northPx);
    QTest::newRow("south pole is down") << 0.0 << 0.0 << -90.0 << 0.0 << 0.0 << -kQuarterMeridianM
                                        << kCentrePx + QPointF(0, northPx);
    // 10,001,965.729 - 4,984,944.378 = 5,017,021.351 m, which is about 100.32 px above the centre.
    // The pole's own longitude, 0 here against the centre's 10, must not turn the point east or
    // west.
    QTest::newRow("pole from 45 north")
        << 45.0 << 10.0 << 90.0 << 0.0 << 0.0 << kQuarterMeridianM - kMeridianTo45M
        << kCentrePx - QPointF(0, kRadiusPx * (kQuarterMeridianM - kMeridianTo45M) / kRimM);
    // Both poles are equally short ways to this antipode; the row fixes the northern one as the
    // answer.
    QTest::newRow("antipode over the pole is on the rim")
        << 0.0 << 0.0 << 0.0 << 180.0 << 0.0 << kRimM << kCentrePx - QPointF(0, kRadiusPx);
    // A latitude of 160 is held at 90, not carried over the pole and down the other side.
    QTest::newRow("beyond the pole counts as the pole")
        << 0.0 << 0.0 << 160.0 << 0.0 << 0.0 << kQuarterMeridianM
        << kCentrePx - QPointF(0, northPx);
}

void TestAzimuthalProjection::toDisc()
{
    QFETCH(double, centreLat);
    QFETCH(double, centreLon);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, east);
    QFETCH(double, north);
    QFETCH(QPointF, pixel);

    const vurn::AzimuthalProjection projection({centreLat, centreLon});
    const vurn::DiscPoint disc = projection.toDisc({lat, lon});
    QCOMPARE_LE(std::abs(disc.east - east), kToleranceM);
    QCOMPARE_LE(std::abs(disc.north - north), kToleranceM);

    const QPointF onPicture = vurn::AzimuthalProjection::toPixels(disc, kCentrePx, kRadiusPx);
    // One pixel is about 50 km here, so a millionth of a pixel is about 5 cm, wider than the
    // centimetre allowed above.
    QCOMPARE_LE(QLineF(onPicture, pixel).length(), 1e-6);
}

void TestAzimuthalProjection::nearTheAntipodeStaysOnTheDisc_data()
{
    QTest::addColumn<double>("centreLat");
    QTest::addColumn<double>("centreLon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    QTest::newRow("antipode of the equator") << 0.0 << 0.0 << 0.0 << 180.0;
    QTest::newRow("just off it") << 0.0 << 0.0 << 0.0001 << 179.9999;
    // The antipode has the latitude negated and the longitude moved by half a turn: -96.875 + 180
    // = 83.125.
    QTest::newRow("antipode of EM13NA") << 33.0208333 << -96.875 << -33.0208333 << 83.125;
    QTest::newRow("just off that") << 33.0208333 << -96.875 << -33.0209 << 83.1251;
    QTest::newRow("south pole from the north pole") << 90.0 << 0.0 << -90.0 << 0.0;
}

void TestAzimuthalProjection::nearTheAntipodeStaysOnTheDisc()
{
    QFETCH(double, centreLat);
    QFETCH(double, centreLon);
    QFETCH(double, lat);
    QFETCH(double, lon);

    const vurn::AzimuthalProjection projection({centreLat, centreLon});
    const vurn::DiscPoint disc = projection.toDisc({lat, lon});
    // Only the distance from the centre is checked: at an antipode many headings are equally
    // right.
    const double radius = std::hypot(disc.east, disc.north);
    QVERIFY(std::isfinite(radius));
    // No tolerance here: even a rounding error past the rim would put the point off the disc. The
    // lower bound allows 30 km, about 0.6 px at a radius of 400 px.
    QCOMPARE_LE(radius, vurn::AzimuthalProjection::rimMetres());
    // Within a kilometre or so of the antipode: on the rim, to the eye.
    QCOMPARE_GE(radius, vurn::AzimuthalProjection::rimMetres() - 30'000.0);
}

void TestAzimuthalProjection::compassAngleIsTheBeamHeading_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("Texas to England") << "EM13NA"
                                      << "JO01AA";
    QTest::newRow("Texas to Japan") << "EM13NA"
                                    << "PM95TQ";
    QTest::newRow("England to Australia") << "IO91WM"
                                          << "QF56OD";
    QTest::newRow("Chile to Alaska") << "FF46PP"
                                     << "BP51AA";
    // The two squares share their longitude and lie one degree of latitude apart, so the heading
    // is 180.
    QTest::newRow("due south") << "EM13"
                               << "EM12";
}

// The line to a station on the map points the way the window's azimuth
// does; the two differ only by the ellipsoid (the window's figure is on a
// sphere, in whole degrees).
void TestAzimuthalProjection::compassAngleIsTheBeamHeading()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    const vurn::LocatorCheck check = vurn::CheckLocators(from.toStdString(), to.toStdString());
    // A failed check ends the test here, so only accepted locators, in their normalised form, are
    // decoded.
    QVERIFY(!check.failed);
    const vurn::GeoPoint fromPoint = vurn::DecodeLocator(check.fromNorm);
    const vurn::GeoPoint toPoint = vurn::DecodeLocator(check.toNorm);
    const double beam = vurn::ComputePath(fromPoint, toPoint).azimuth;

    const vurn::AzimuthalProjection projection(fromPoint);
    const double heading = projection.headingTo(toPoint);
    QCOMPARE_GE(heading, 0.0);
    QCOMPARE_LT(heading, 360.0);
    // The remainder folds the difference into -180 to 180, so 359.6 against 0 counts as 0.4
    // degrees apart, not 359.6.
    QCOMPARE_LE(std::abs(std::remainder(heading - beam, 360.0)), 1.0);

    // On the picture: clockwise from straight up.
    const QPointF pixel =
        vurn::AzimuthalProjection::toPixels(projection.toDisc(toPoint), kCentrePx, kRadiusPx);
    const QPointF offset = pixel - kCentrePx;
    // With x first and y negated, the angle is 0 straight up and grows clockwise: an offset of
    // (200, 0) gives 90. West of north it is negative, about -31 for Chile to Alaska where the
    // heading is about 329, and the remainder below makes the two agree.
    const double onPicture = std::atan2(offset.x(), -offset.y()) * 180.0 / M_PI;
    QCOMPARE_LE(std::abs(std::remainder(onPicture - heading, 360.0)), 0.01);
}

void TestAzimuthalProjection::centreHasHeadingZero()
{
    const vurn::GeoPoint centre{33.0208333, -96.875};
    // A point has no direction to itself, so zero is a fixed convention. QCOMPARE's fuzzy match
    // has no slack around 0.0, so the result must be exactly zero.
    QCOMPARE(vurn::AzimuthalProjection(centre).headingTo(centre), 0.0);
}

void TestAzimuthalProjection::alongHeading_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("north");

    QTest::newRow("north") << 0.0 << 0.0 << 1000.0;
    QTest::newRow("east") << 90.0 << 1000.0 << 0.0;
    QTest::newRow("south") << 180.0 << 0.0 << -1000.0;
    QTest::newRow("west") << 270.0 << -1000.0 << 0.0;
    // Azimuths outside 0 to 360, and 360 itself, need no normalising by the caller: 360 equals 0,
    // and -90 below equals 270.
    QTest::newRow("north as 360") << 360.0 << 0.0 << 1000.0;
    QTest::newRow("north-east") << 45.0 << 1000.0 * M_SQRT1_2 << 1000.0 * M_SQRT1_2;
    QTest::newRow("negative is anticlockwise") << -90.0 << -1000.0 << 0.0;
}

void TestAzimuthalProjection::alongHeading()
{
    QFETCH(double, azimuth);
    QFETCH(double, east);
    QFETCH(double, north);
    const vurn::DiscPoint point = vurn::AzimuthalProjection::alongHeading(azimuth, 1000.0);
    // Sine and cosine of a whole number of quarter turns are not exactly zero in floating point,
    // 1000 times the sine of pi being about 1e-13, hence a small tolerance instead of equality.
    QCOMPARE_LE(std::abs(point.east - east), 1e-9);
    QCOMPARE_LE(std::abs(point.north - north), 1e-9);
}

// The tests work on plain values and need no application object. The moc output is included after
// the class because Q_OBJECT is used in a source file.
QTEST_APPLESS_MAIN(TestAzimuthalProjection)
#include "tst_azimuthalprojection.moc"
