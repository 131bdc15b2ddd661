// The compiled-in land outlines: decoded only when first asked for, complete,
// and where the land is.

#include "map/landdata.h"

#include <QtTest>

#include <QPolygonF>

namespace {

// What scripts/make-land-data counted when it wrote the resource from
// Natural Earth's 1:110m land: 125 polygons, one of them with a lake, and
// the points left after quantizing to hundredths of a degree.
constexpr std::size_t kRings = 126;
constexpr std::size_t kPoints = 4995;

// Outlines as flat longitude/latitude polygons, for telling land from sea
// well away from the poles and the antimeridian.
QList<QPolygonF> flatOutlines()
{
    QList<QPolygonF> outlines;
    for (const vurn::LandRing &ring : vurn::LandOutlines()) {
        QPolygonF outline;
        for (const vurn::GeoPoint &point : ring)
            outline << QPointF(point.longitude, point.latitude);
        outlines << outline;
    }
    return outlines;
}

bool onLand(const QList<QPolygonF> &outlines, double lat, double lon)
{
    int inside = 0;
    for (const QPolygonF &outline : outlines)
        inside += outline.containsPoint(QPointF(lon, lat), Qt::OddEvenFill) ? 1 : 0;
    return inside % 2 == 1;
}

} // namespace

class TestLandData : public QObject
{
    Q_OBJECT

private slots:
    void decodedOnFirstUse();
    void holdsEveryRing();
    void landAndSea_data();
    void landAndSea();
};

// Nothing in the library reads the resource before it is asked to.
void TestLandData::decodedOnFirstUse()
{
    QVERIFY(!vurn::LandOutlinesLoaded());
    QVERIFY(!vurn::LandOutlines().empty());
    QVERIFY(vurn::LandOutlinesLoaded());
    QCOMPARE(&vurn::LandOutlines(), &vurn::LandOutlines());
}

void TestLandData::holdsEveryRing()
{
    const std::vector<vurn::LandRing> &rings = vurn::LandOutlines();
    QCOMPARE(rings.size(), kRings);
    std::size_t points = 0;
    for (const vurn::LandRing &ring : rings) {
        QCOMPARE_GE(ring.size(), std::size_t(3));
        points += ring.size();
        for (const vurn::GeoPoint &point : ring) {
            QVERIFY(point.latitude >= -90.0 && point.latitude <= 90.0);
            QVERIFY(point.longitude >= -180.0 && point.longitude <= 180.0);
        }
    }
    QCOMPARE(points, kPoints);
}

void TestLandData::landAndSea_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("land");

    QTest::newRow("Texas") << 33.0 << -97.0 << true;
    QTest::newRow("Paris") << 48.85 << 2.35 << true;
    QTest::newRow("Amazon") << -5.0 << -60.0 << true;
    QTest::newRow("Australia") << -25.0 << 134.0 << true;
    QTest::newRow("Great Britain") << 52.5 << -1.5 << true;
    QTest::newRow("mid-Atlantic") << 30.0 << -40.0 << false;
    QTest::newRow("Gulf of Mexico") << 25.0 << -90.0 << false;
    QTest::newRow("South Pacific") << -30.0 << -140.0 << false;
    QTest::newRow("Indian Ocean") << -33.0 << 83.0 << false;
    QTest::newRow("Caspian Sea, the one lake") << 42.0 << 50.5 << false;
}

void TestLandData::landAndSea()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, land);
    QCOMPARE(onLand(flatOutlines(), lat, lon), land);
}

QTEST_APPLESS_MAIN(TestLandData)
#include "tst_landdata.moc"
