#include "map/outlineprojection.h"

#include "geometry/azimuth.h"
#include "map/landdata.h"

#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>

namespace vurn {

namespace {

// Land outlines: an edge longer than this on the disc (units of the disc's
// radius; 8 px on an 800 px map) is split at its great circle's midpoint
// until it is not, so that the coasts near the rim, where the projection
// stretches them most, follow their true curves. The split count bounds the
// work for an edge passing right over the antipode.
constexpr double kLongestEdgeUnits = 0.02;
constexpr int kMostEdgeSplits = 12;
// An edge still this long after every split crosses the antipode: it runs
// along the rim, the antipode's image, instead of straight across the disc.
constexpr double kAcrossTheRimUnits = 0.5;
// Steps of such an edge along the rim.
constexpr double kRimStepDeg = 5.0;
// Two unit vectors summing to less than this are taken as antipodal.
constexpr double kAntipodalSum = 1e-9;
// Points on the edge of each cap, 3 degrees of bearing apart before the
// projection splits the long edges.
constexpr int kCapEdgePoints = 120;

// The middle of the great circle from `a` to `b` (degrees), on a sphere: the
// outlines' edges are a few hundred kilometres at most, where that point and
// the geodesic's own middle lie metres apart, and it costs a few products
// instead of a geodesic. Points at each other's antipodes have no middle;
// `a` stands in for it.
GeoPoint midpoint(const GeoPoint &a, const GeoPoint &b)
{
    const auto unitVector = [](const GeoPoint &point) {
        const double latitude = point.latitude * kRadiansPerDegree;
        const double longitude = point.longitude * kRadiansPerDegree;
        return std::array<double, 3>{std::cos(latitude) * std::cos(longitude),
                                     std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
    };
    const std::array<double, 3> u = unitVector(a);
    const std::array<double, 3> v = unitVector(b);
    const double x = u[0] + v[0];
    const double y = u[1] + v[1];
    const double z = u[2] + v[2];
    const double across = std::hypot(x, y);
    if (across + std::abs(z) < kAntipodalSum)
        return a;
    return {std::atan2(z, across) / kRadiansPerDegree, std::atan2(y, x) / kRadiansPerDegree};
}

QPointF unitPoint(const AzimuthalProjection &projection, const GeoPoint &point)
{
    return AzimuthalProjection::toUnit(projection.toDisc(point));
}

// Appends the image of the edge from `a` to `b` to `outline`, without `a`'s
// own point (already there) and with `b`'s.
void appendEdge(QPolygonF &outline, const AzimuthalProjection &projection, const GeoPoint &a,
                const QPointF &aUnit, const GeoPoint &b, const QPointF &bUnit, int splits)
{
    const double chord = QLineF(aUnit, bUnit).length();
    if (chord > kLongestEdgeUnits && splits < kMostEdgeSplits) {
        const GeoPoint middle = midpoint(a, b);
        const QPointF middleUnit = unitPoint(projection, middle);
        appendEdge(outline, projection, a, aUnit, middle, middleUnit, splits + 1);
        appendEdge(outline, projection, middle, middleUnit, b, bUnit, splits + 1);
        return;
    }
    if (chord > kAcrossTheRimUnits) {
        // Out to the rim, the shorter way round it, and in again.
        const double from = std::atan2(aUnit.y(), aUnit.x());
        const double turn = std::remainder(std::atan2(bUnit.y(), bUnit.x()) - from,
                                           kFullTurnDeg * kRadiansPerDegree);
        const int steps =
            std::max(1, int(std::ceil(std::abs(turn) / kRadiansPerDegree / kRimStepDeg)));
        for (int step = 0; step <= steps; ++step) {
            const double angle = from + turn * step / steps;
            outline << QPointF(std::cos(angle), std::sin(angle));
        }
    }
    outline << bUnit;
}

// Twice the signed area of a closed outline; positive when it runs
// clockwise on the picture (y down), with its inside on the right.
double twiceSignedArea(const QPolygonF &outline)
{
    double sum = 0.0;
    for (qsizetype i = 0, n = outline.size(); i < n; ++i) {
        const QPointF &p = outline[i];
        const QPointF &q = outline[(i + 1) % n];
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return sum;
}

// The image on the disc of a closed outline, in units of its radius.
QPolygonF projectOutline(const AzimuthalProjection &projection, const std::vector<GeoPoint> &ring)
{
    QPolygonF outline;
    outline.reserve(qsizetype(ring.size()) + 1);
    const QPointF firstUnit = unitPoint(projection, ring.front());
    QPointF previousUnit = firstUnit;
    outline << firstUnit;
    for (std::size_t i = 1; i <= ring.size(); ++i) {
        const GeoPoint &point = ring[i % ring.size()];
        const QPointF pointUnit = i < ring.size() ? unitPoint(projection, point) : firstUnit;
        appendEdge(outline, projection, ring[i - 1], previousUnit, point, pointUnit, 0);
        previousUnit = pointUnit;
    }
    return outline;
}

// The point `distanceDeg` of arc from `from` along compass bearing
// `bearingDeg`, on the sphere.
GeoPoint destination(const GeoPoint &from, double distanceDeg, double bearingDeg)
{
    const double latitude = from.latitude * kRadiansPerDegree;
    const double distance = distanceDeg * kRadiansPerDegree;
    const double bearing = bearingDeg * kRadiansPerDegree;
    const double toLatitude =
        std::asin(std::sin(latitude) * std::cos(distance)
                  + std::cos(latitude) * std::sin(distance) * std::cos(bearing));
    const double turn = std::atan2(std::sin(bearing) * std::sin(distance) * std::cos(latitude),
                                   std::cos(distance) - std::sin(latitude) * std::sin(toLatitude));
    return {toLatitude / kRadiansPerDegree, from.longitude + turn / kRadiansPerDegree};
}

} // namespace

// The projection keeps the sense of every outline except one that winds
// round the antipode: its land side then contains the rim, and on the disc
// it is the outside of the outline. So the outlines are filled even-odd, and
// when the largest one (which no other encloses) has its land outside, the
// rim's disc is added as one more outline to turn the fill inside out.
ProjectedLand ProjectLand(const AzimuthalProjection &projection)
{
    ProjectedLand land;
    double largestArea = 0.0;
    for (const LandRing &ring : LandOutlines()) {
        if (ring.size() < 3)
            continue;
        const QPolygonF outline = projectOutline(projection, ring);
        // Land lies on the right of each outline: positive area means the
        // land is inside it.
        const double area = twiceSignedArea(outline);
        if (std::abs(area) > largestArea) {
            largestArea = std::abs(area);
            land.antipodeOnLand = area < 0.0;
        }
        land.outlines.push_back(outline);
    }
    return land;
}

// The edge runs clockwise round the middle, so that the cap lies on its
// right as the land does on a coast's, and it is filled the same way.
QPainterPath ProjectCap(const AzimuthalProjection &projection, const GeoPoint &middle,
                        double radiusDeg)
{
    std::vector<GeoPoint> edge;
    for (int step = 0; step < kCapEdgePoints; ++step)
        edge.push_back(destination(middle, radiusDeg, kFullTurnDeg * step / kCapEdgePoints));
    const QPolygonF outline = projectOutline(projection, edge);
    QPainterPath cap;
    cap.setFillRule(Qt::OddEvenFill);
    cap.addPolygon(outline);
    cap.closeSubpath();
    if (twiceSignedArea(outline) < 0.0)
        cap.addEllipse(QPointF(0, 0), 1.0, 1.0);
    return cap;
}

} // namespace vurn
