#include "map/mappicture.h"

#include "map/landdata.h"
#include "map/projectedland.h"
#include "map/sun.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPoint>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace vurn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullTurnDeg = 360.0;
constexpr double kHalfTurnDeg = 180.0;
constexpr double kQuarterTurnDeg = 90.0;
constexpr double kMetresPerStatuteMile = 1609.344;

// Text grows with the picture, this fraction of its shorter side, so that a
// map of 4000 pixels reads as one of 800 does; never below a size that
// stays legible on the smallest map.
constexpr double kFontPerSide = 0.022;
constexpr int kSmallestFontPx = 10;
// A picture narrower than this many font heights (300 px) is small.
constexpr double kDetailedSideFonts = 30.0;
// Lines are as wide as given below on a map of this side, and wider in
// proportion on a larger one.
constexpr double kPenReferenceSidePx = 800.0;
// Text on the map has a halo of the background's colour this many font
// heights wide, within bounds, so that it reads over land, night, rings and
// the beam.
constexpr double kHaloFonts = 0.12;
constexpr double kThinnestHaloPx = 1.5;
constexpr double kWidestHaloPx = 4.0;
constexpr int kHaloSteps = 8;
// Room outside the rim for its compass labels, in font heights.
constexpr double kRimMarginFonts = 2.2;
const QString kFontFamily = QStringLiteral("Liberation Sans");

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

// The night: where the sun's centre is more than 0.833 degree below the
// horizon (past sunset), then more than 6, 12 and 18 degrees (past the ends
// of civil, nautical and astronomical twilight); each a cap round the point
// opposite the sun, 90 degrees of arc less the depression in radius. Each
// is laid over the map in translucent black, so the night darkens by steps
// to about half.
constexpr std::array<double, 4> kNightDepressionsDeg{0.833, 6.0, 12.0, 18.0};
constexpr int kNightStepAlpha = 40;
constexpr int kHalfMinuteSecs = 30; // rounds a sunrise or sunset to its minute
// Points on the edge of each cap, 3 degrees of bearing apart before the
// projection splits the long edges.
constexpr int kCapEdgePoints = 120;

// Range rings: every so many miles or kilometres, the finer step when its
// rings lie at least this far apart (so 2500 miles from a 250 px disc
// radius, 2500 km from 400 px), the coarser one otherwise. A ring closer to
// the rim than a font height is left out: its label would sit on the rim's.
constexpr double kMetresPerKilometre = 1000.0;
constexpr std::array<double, 2> kRingStepsMiles{2500.0, 5000.0};
constexpr std::array<double, 2> kRingStepsKilometres{2500.0, 5000.0};
constexpr double kSmallestRingGapPx = 50.0;
constexpr double kRingLabelRoomFonts = 2.0;

// The rim's compass: a tick every 10 degrees, a longer one and a label
// every 30, letters at the cardinal points. Tick lengths in font heights.
constexpr int kTickStepDeg = 10;
constexpr int kLabelStepDeg = 30;
constexpr int kCardinalStepDeg = 90;
constexpr double kTickFonts = 0.25;
constexpr double kLabelTickFonts = 0.5;
const std::array<QString, 4> kCardinalLetters{QStringLiteral("N"), QStringLiteral("E"),
                                              QStringLiteral("S"), QStringLiteral("W")};

// The land is filled this many rows of the picture at a time where it can
// be (fillInRowBands()).
constexpr int kLandBandRows = 32;
// Qt's rasterizer places points in 26.6 fixed point: 64 steps a pixel.
constexpr int kFixedFractionBits = 6;
constexpr int kFixedStepsPerPixel = 1 << kFixedFractionBits;

// The beam's wedge: translucent over the map, in its needle's colour.
constexpr int kBeamAlpha = 48;
constexpr double kSixteenthsPerDegree = 16.0;

// Line widths in pixels, and mark sizes in font heights.
constexpr double kRimPenPx = 1.5;
constexpr double kRingPenPx = 1.0;
constexpr double kLongPathPenPx = 2.0;
constexpr double kShortPathPenPx = 3.0;
constexpr double kSentPenPx = 2.0;
constexpr double kHeadingPenPx = 3.0;
constexpr double kOtherRotorPenPx = 1.5; // under the sent needle's, the thinnest
constexpr double kDxPathPenPx = 2.0;     // under the short path's, which it runs under
constexpr double kNeedleTipFonts = 0.25; // dot where a needle meets the rim
constexpr double kCentreDotFonts = 0.3;
constexpr double kTargetMarkFonts = 0.35;
constexpr double kTargetPenPx = 2.0;
// The DX station's mark: a diamond this far from its middle to each corner,
// so that it rings the far station's mark when both are the same place.
constexpr double kDxMarkFonts = 0.6;
// A rotor's name sits this far inside the rim, beside its needle.
constexpr double kRotorNameInsetFonts = 1.0;
// A name that would cover another text moves in by this much at a time.
constexpr double kNameStepFonts = 0.5;
constexpr double kMarkerLinePenPx = 1.0;
constexpr double kLabelGapFonts = 0.4;    // between a mark and its name
constexpr double kTextGapPx = 1.0;        // between a line and the text along it
constexpr double kCornerInsetFonts = 0.5; // of the headings' figures from the corner
constexpr double kCornerGapsFonts = 2.0;  // two insets and a gap between the corners' figures

QColor colour(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

int fontPxFor(const QSize &size)
{
    const int side = std::min(size.width(), size.height());
    return std::max(int(std::lround(side * kFontPerSide)), kSmallestFontPx);
}

// Whether a picture is large enough for the rim's figures and the rings'
// labels: a small one, where the text is at its smallest size and still
// fills much of it, keeps the compass's letters and the stations' names.
bool detailed(const QSize &size)
{
    return std::min(size.width(), size.height()) >= kDetailedSideFonts * fontPxFor(size);
}

// How much wider than given lines are drawn on a picture of `size`.
double penScaleFor(const QSize &size)
{
    return std::max(1.0, std::min(size.width(), size.height()) / kPenReferenceSidePx);
}

// Draws `text` with its baseline starting at `at`, in the pen's colour over
// a halo of the background's: the text drawn in that colour eight times,
// shifted a little each way.
void drawHaloText(QPainter &painter, const QPointF &at, const QString &text)
{
    // On whole pixels, where hinted glyphs are crispest.
    const QPointF origin(std::round(at.x()), std::round(at.y()));
    const double haloPx =
        std::clamp(painter.font().pixelSize() * kHaloFonts, kThinnestHaloPx, kWidestHaloPx);
    const QPen pen = painter.pen();
    painter.setPen(colour(MapColours::kBackground));
    for (int step = 0; step < kHaloSteps; ++step) {
        const double angle = 2 * kPi * step / kHaloSteps;
        painter.drawText(origin + QPointF(std::cos(angle), std::sin(angle)) * haloPx, text);
    }
    painter.setPen(pen);
    painter.drawText(origin, text);
}

// Unit vector on the picture for a compass heading (degrees): north up.
QPointF screenDirection(double headingDeg)
{
    const double radians = headingDeg * kPi / kHalfTurnDeg;
    return {std::sin(radians), -std::cos(radians)};
}

QPointF pixelsAlong(const MapDisc &disc, double headingDeg, double fractionOfRadius)
{
    return disc.centre + screenDirection(headingDeg) * (disc.radius * fractionOfRadius);
}

QSizeF textExtent(const QFontMetricsF &metrics, const QString &text)
{
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// How far a box of `extent` reaches from its middle along `direction` (a
// unit vector).
double reachAlong(const QSizeF &extent, const QPointF &direction)
{
    return std::abs(direction.x()) * extent.width() / 2
           + std::abs(direction.y()) * extent.height() / 2;
}

// The box of a text of `extent` written beside `anchor`: the whole text on
// the side `direction` (a unit vector) points to, `gapPx` away from the
// anchor.
QRectF boxBeside(const QSizeF &extent, const QPointF &anchor, const QPointF &direction,
                 double gapPx)
{
    const QPointF centre = anchor + direction * (gapPx + reachAlong(extent, direction));
    return {centre - QPointF(extent.width() / 2, extent.height() / 2), extent};
}

// Draws `text` in its box in the painter's font; over a halo when `halo`
// says so.
void drawTextIn(QPainter &painter, const QRectF &box, const QString &text, bool halo)
{
    const QPointF origin = box.topLeft() + QPointF(0, QFontMetricsF(painter.font()).ascent());
    if (halo)
        drawHaloText(painter, origin, text);
    else
        painter.drawText(origin, text);
}

bool clearOf(const QRectF &box, const std::vector<QRectF> &taken)
{
    return std::none_of(taken.begin(), taken.end(),
                        [&](const QRectF &other) { return other.intersects(box); });
}

// The rim's label at compass degree `deg` in a picture of `size`: a letter
// at each cardinal point, in the bold font, and on a detailed map the
// figures every 30 degrees between; none elsewhere.
std::optional<MapLabel> rimLabelAt(const QSize &size, int deg)
{
    const bool cardinal = deg % kCardinalStepDeg == 0;
    if (deg % kLabelStepDeg != 0 || !(cardinal || detailed(size)))
        return {};
    const MapDisc disc = MapPicture::discIn(size);
    const QPointF outward = screenDirection(deg);
    const QString text =
        cardinal ? kCardinalLetters[std::size_t(deg / kCardinalStepDeg)] : QString::number(deg);
    const QFontMetricsF metrics(MapPicture::labelFont(size, cardinal));
    return MapLabel{MapColours::kText, text,
                    boxBeside(textExtent(metrics, text), disc.centre + outward * disc.radius,
                              outward, fontPxFor(size) * kLabelTickFonts + kTextGapPx)};
}

// Whether the straight line `line` runs through `box`.
bool crosses(const QLineF &line, const QRectF &box)
{
    if (box.contains(line.p1()) || box.contains(line.p2()))
        return true;
    const std::array<QLineF, 4> edges{QLineF(box.topLeft(), box.topRight()),
                                      QLineF(box.topRight(), box.bottomRight()),
                                      QLineF(box.bottomRight(), box.bottomLeft()),
                                      QLineF(box.bottomLeft(), box.topLeft())};
    return std::any_of(edges.begin(), edges.end(), [&](const QLineF &edge) {
        return line.intersects(edge) == QLineF::BoundedIntersection;
    });
}

// The colour of a rotor's needle and name other than the selected one's.
QRgb otherRotorColour(const MapRotor &rotor)
{
    return rotor.stale ? MapColours::kStaleHeading : MapColours::kOtherRotor;
}

// Where the selected rotor's sent needle points: the heading last sent;
// after a stop, where the rotor stopped (the heading read), not the
// target it never reached, and nowhere where no heading is read.
std::optional<double> sentNeedleDeg(const MapInput &input)
{
    if (input.stopped)
        return input.headingDeg;
    return input.storedAzimuthDeg;
}

QString degreesText(double degrees)
{
    return QString::number(std::lround(degrees)) + QChar(0x00B0);
}

// A station's sunrise and sunset on the day of `moment`, to the nearest
// minute: "JO01AA ↑03:43 ↓20:22", or that the sun stays up or down.
QString sunDayText(const MapStation &station, const QDateTime &moment)
{
    const SunDay day = SunDayAt(station.point, moment);
    switch (day.kind) {
    case SunDay::Kind::PolarDay:
        return station.locator + QStringLiteral(" polar day");
    case SunDay::Kind::PolarNight:
        return station.locator + QStringLiteral(" polar night");
    case SunDay::Kind::RisesAndSets:
        break;
    }
    const auto minute = [](const QDateTime &utc) {
        return utc.addSecs(kHalfMinuteSecs).toString(QStringLiteral("HH:mm"));
    };
    return QStringLiteral("%1 \u2191%2 \u2193%3")
        .arg(station.locator, minute(day.sunrise), minute(day.sunset));
}

// The middle of the great circle from `a` to `b` (degrees), on a sphere: the
// outlines' edges are a few hundred kilometres at most, where that point and
// the geodesic's own middle lie metres apart, and it costs a few products
// instead of a geodesic. Points at each other's antipodes have no middle;
// `a` stands in for it.
GeoPoint midpoint(const GeoPoint &a, const GeoPoint &b)
{
    const auto unitVector = [](const GeoPoint &point) {
        const double latitude = point.latitude * kPi / kHalfTurnDeg;
        const double longitude = point.longitude * kPi / kHalfTurnDeg;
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
    return {std::atan2(z, across) * kHalfTurnDeg / kPi, std::atan2(y, x) * kHalfTurnDeg / kPi};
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
        const double turn = std::remainder(std::atan2(bUnit.y(), bUnit.x()) - from, 2 * kPi);
        const int steps =
            std::max(1, int(std::ceil(std::abs(turn) * kHalfTurnDeg / kPi / kRimStepDeg)));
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

// The land on the disc, in units of its radius.
//
// The projection keeps the sense of every outline except one that winds
// round the antipode: its land side then contains the rim, and on the disc
// it is the outside of the outline. So the outlines are filled even-odd, and
// when the largest one (which no other encloses) has its land outside, the
// rim's disc is added as one more outline to turn the fill inside out.
ProjectedLand projectLand(const AzimuthalProjection &projection)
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

// The point `distanceDeg` of arc from `from` along compass bearing
// `bearingDeg`, on the sphere.
GeoPoint destination(const GeoPoint &from, double distanceDeg, double bearingDeg)
{
    const double latitude = from.latitude * kPi / kHalfTurnDeg;
    const double distance = distanceDeg * kPi / kHalfTurnDeg;
    const double bearing = bearingDeg * kPi / kHalfTurnDeg;
    const double toLatitude =
        std::asin(std::sin(latitude) * std::cos(distance)
                  + std::cos(latitude) * std::sin(distance) * std::cos(bearing));
    const double turn = std::atan2(std::sin(bearing) * std::sin(distance) * std::cos(latitude),
                                   std::cos(distance) - std::sin(latitude) * std::sin(toLatitude));
    return {toLatitude * kHalfTurnDeg / kPi, from.longitude + turn * kHalfTurnDeg / kPi};
}

// The places within `radiusDeg` of arc of `middle`, on the disc, in units of
// its radius. The edge runs clockwise round the middle, so that the cap lies
// on its right as the land does on a coast's, and it is filled the same
// way: inside out when the cap holds the antipode.
QPainterPath projectCap(const AzimuthalProjection &projection, const GeoPoint &middle,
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

// A closed outline of a path on the picture, each point where Qt's
// rasterizer puts it (26.6 fixed point, 64ths of a pixel), and the rows of
// the picture it reaches.
struct FixedOutline {
    std::vector<QPoint> points;
    int topRow = 0;
    int bottomRow = 0; // the last row it reaches
};

// The row of the picture the rasterizer puts a point in 26.6 fixed point
// in: the floor of its y.
int rowOf(const QPoint &point)
{
    return point.y() >> kFixedFractionBits;
}

// Which side of the rows [top, bottom) a point in 26.6 fixed point lies
// on: -1 above, 1 below, 0 in them.
int sideOfRows(const QPoint &point, int top, int bottom)
{
    const int row = rowOf(point);
    return row < top ? -1 : row >= bottom ? 1 : 0;
}

// Fills `path` (in units of the disc's radius, even-odd, lines only) on the
// painter's picture as fillPath() would under translate(disc centre) and
// scale(disc radius), pixel for pixel, but a band of kLandBandRows rows at a
// time; false, with nothing drawn, where it cannot: a device other than an
// image, a transformation or clip already set, or a curve in the path.
//
// Qt's antialiasing rasterizer works through a path in bands of a few rows,
// as many as its small fixed memory holds, and goes over every point of the
// path for each band: the land, thousands of points in one path, costs as
// much as the rest of the map. Here each band of rows is filled on its own
// with only the outlines that reach it, and of those only the points in it
// and those next to them; a run of points beyond one side of the band
// becomes a single edge there, which the rasterizer passes over as it did
// the run. Each point is placed first where the rasterizer would place it,
// so that the band draws exactly what the whole path drew in its rows.
bool fillInRowBands(QPainter &painter, const QPainterPath &path, const MapDisc &disc,
                    const QColor &colour)
{
    if (painter.device()->devType() != QInternal::Image || !painter.deviceTransform().isIdentity()
        || painter.hasClipping() || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || !painter.testRenderHint(QPainter::Antialiasing) || path.fillRule() != Qt::OddEvenFill)
        return false;
    auto *image = static_cast<QImage *>(painter.device());

    // As QTransform maps a point under a translation and a scale (the
    // product, then the sum, each rounded), and QOutlineMapper then rounds
    // it to 26.6 fixed point.
    const auto toFixed = [&](double unit, double centre) {
        const double scaled = disc.radius * unit;
        const double pixels = scaled + centre;
        return qRound(pixels * kFixedStepsPerPixel);
    };
    std::vector<FixedOutline> outlines;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isCurveTo() || element.type == QPainterPath::CurveToDataElement)
            return false;
        if (element.isMoveTo())
            outlines.emplace_back();
        outlines.back().points.emplace_back(toFixed(element.x, disc.centre.x()),
                                            toFixed(element.y, disc.centre.y()));
    }
    for (FixedOutline &outline : outlines) {
        const auto [top, bottom] =
            std::minmax_element(outline.points.begin(), outline.points.end(),
                                [](const QPoint &a, const QPoint &b) { return a.y() < b.y(); });
        outline.topRow = rowOf(*top);
        outline.bottomRow = rowOf(*bottom);
    }

    const int width = image->width();
    const int height = image->height();
    QPolygonF kept;
    for (int top = 0; top < height; top += kLandBandRows) {
        const int bottom = std::min(top + kLandBandRows, height);
        const double shiftPx = top; // the band's rows are an image of their own
        QPainterPath band;
        band.setFillRule(Qt::OddEvenFill);
        for (const FixedOutline &outline : outlines) {
            if (outline.bottomRow < top || outline.topRow >= bottom)
                continue;
            // A point is left out where it and both its neighbours lie
            // beyond the same side of the band; the first and the last stay.
            const std::vector<QPoint> &points = outline.points;
            kept.clear();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const int side = sideOfRows(points[i], top, bottom);
                if (side != 0 && i > 0 && i + 1 < points.size()
                    && sideOfRows(points[i - 1], top, bottom) == side
                    && sideOfRows(points[i + 1], top, bottom) == side)
                    continue;
                // Whole 64ths of a pixel: the rasterizer rounds them to
                // themselves.
                kept << QPointF(double(points[i].x()) / kFixedStepsPerPixel,
                                double(points[i].y()) / kFixedStepsPerPixel - shiftPx);
            }
            band.addPolygon(kept);
            band.closeSubpath();
        }
        if (band.isEmpty())
            continue;
        QImage rows(image->scanLine(top), width, bottom - top, image->bytesPerLine(),
                    image->format());
        QPainter bandPainter(&rows);
        bandPainter.setRenderHint(QPainter::Antialiasing);
        bandPainter.fillPath(band, colour);
    }
    return true;
}

} // namespace

QFont MapPicture::labelFont(const QSize &size, bool bold)
{
    QFont font(kFontFamily);
    font.setPixelSize(fontPxFor(size));
    font.setBold(bold);
    return font;
}

void MapPicture::loadFonts(const QSize &size)
{
    // Every character of the compass, the rings, the figures and any
    // locator.
    static const QString characters = QStringLiteral(
        "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:-()/\u00B0\u2191\u2193");
    for (const bool bold : {false, true})
        QFontMetricsF(labelFont(size, bold)).horizontalAdvance(characters);
}

void MapPicture::setBeamWidth(double deg)
{
    m_beamWidthDeg = std::clamp(deg, 0.0, kFullTurnDeg);
}

MapDisc MapPicture::discIn(const QSize &size)
{
    const double side = std::min(size.width(), size.height());
    const double margin = kRimMarginFonts * fontPxFor(size);
    return {QPointF(size.width() / 2.0, size.height() / 2.0), std::max(1.0, side / 2 - margin)};
}

std::vector<RangeRing> MapPicture::rangeRings(const QSize &size, DistanceUnit unit)
{
    const bool miles = unit == DistanceUnit::Miles;
    const double metresPerUnit = miles ? kMetresPerStatuteMile : kMetresPerKilometre;
    const std::array<double, 2> &steps = miles ? kRingStepsMiles : kRingStepsKilometres;
    const double rim = AzimuthalProjection::rimMetres();
    const MapDisc disc = discIn(size);
    const auto gapPx = [&](double step) { return disc.radius * step * metresPerUnit / rim; };
    const double step = gapPx(steps[0]) >= kSmallestRingGapPx ? steps[0] : steps[1];
    const double outermostMetres = rim * (1.0 - fontPxFor(size) / disc.radius);

    std::vector<RangeRing> rings;
    // On a small map even the coarser rings lie too close for labels.
    const bool labelled = detailed(size) && gapPx(step) >= kRingLabelRoomFonts * fontPxFor(size);
    for (double distance = step; distance * metresPerUnit < outermostMetres; distance += step)
        rings.push_back({distance * metresPerUnit,
                         labelled ? distanceText(distance * metresPerUnit, unit) : QString()});
    return rings;
}

QString MapPicture::distanceText(double metres, DistanceUnit unit)
{
    const bool miles = unit == DistanceUnit::Miles;
    const double distance = metres / (miles ? kMetresPerStatuteMile : kMetresPerKilometre);
    return QStringLiteral("%1 %2").arg(std::llround(distance)).arg(miles ? "mi" : "km");
}

void MapPicture::paint(QPainter &painter, const QSize &size, const MapInput &input)
{
    paintGeography(painter, size, input);
    paintBearings(painter, size, input);
}

void MapPicture::centreLandOn(const GeoPoint &centre)
{
    if (m_landCentre && m_landCentre->latitude == centre.latitude
        && m_landCentre->longitude == centre.longitude)
        return;
    m_landCentre = centre;
    if (const auto kept = ReadProjectedLand(m_landFile, centre, LandFingerprint())) {
        m_land = kept->path();
        return;
    }
    const ProjectedLand land = projectLand(AzimuthalProjection(centre));
    m_land = land.path();
    WriteProjectedLand(m_landFile, centre, LandFingerprint(), land);
}

void MapPicture::setLandFile(const QString &file)
{
    m_landFile = file;
}

const std::vector<QPainterPath> &MapPicture::nightFor(const GeoPoint &centre,
                                                      const QDateTime &moment)
{
    const GeoPoint sun = SubsolarPoint(moment);
    const auto same = [](const GeoPoint &a, const GeoPoint &b) {
        return a.latitude == b.latitude && a.longitude == b.longitude;
    };
    if (m_nightFor && same(m_nightFor->first, centre) && same(m_nightFor->second, sun))
        return m_night;
    m_nightFor = {centre, sun};
    const AzimuthalProjection projection(centre);
    const GeoPoint antisolar{-sun.latitude, sun.longitude + kHalfTurnDeg};
    m_night.clear();
    for (const double depressionDeg : kNightDepressionsDeg)
        m_night.push_back(projectCap(projection, antisolar, kQuarterTurnDeg - depressionDeg));
    return m_night;
}

void MapPicture::prepare(const MapInput &input)
{
    centreLandOn(input.from.point);
    if (input.time.isValid())
        nightFor(input.from.point, input.time);
}

void MapPicture::paintGeography(QPainter &painter, const QSize &size, const MapInput &input)
{
    paintSurface(painter, size, input);
    paintGrid(painter, size, input);
}

void MapPicture::paintSurface(QPainter &painter, const QSize &size, const MapInput &input)
{
    centreLandOn(input.from.point);
    const MapDisc disc = discIn(size);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(0, 0), size), colour(MapColours::kBackground));

    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(MapColours::kSea));
    painter.drawEllipse(disc.centre, disc.radius, disc.radius);

    const bool landFilled = fillInRowBands(painter, m_land, disc, colour(MapColours::kLand));
    painter.save();
    painter.translate(disc.centre);
    painter.scale(disc.radius, disc.radius);
    if (!landFilled)
        painter.fillPath(m_land, colour(MapColours::kLand));
    if (input.time.isValid()) {
        for (const QPainterPath &night : nightFor(input.from.point, input.time))
            painter.fillPath(night, QColor(0, 0, 0, kNightStepAlpha));
    }
    painter.restore();
    painter.restore();
}

void MapPicture::paintGrid(QPainter &painter, const QSize &size, const MapInput &input)
{
    const MapDisc disc = discIn(size);
    const double fontPx = fontPxFor(size);
    const double penScale = penScaleFor(size);
    const double rim = AzimuthalProjection::rimMetres();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Range rings, each labelled with its distance below its southern point.
    painter.setFont(labelFont(size));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(MapColours::kGrid), kRingPenPx * penScale));
    for (const RangeRing &ring : rangeRings(size, input.unit)) {
        const double ringPx = disc.radius * ring.metres / rim;
        painter.drawEllipse(disc.centre, ringPx, ringPx);
    }
    painter.setPen(colour(MapColours::kGrid));
    for (const MapLabel &label : ringLabels(size, input.unit))
        drawTextIn(painter, label.box, label.text, false);

    // The rim and its compass.
    painter.setPen(QPen(colour(MapColours::kGrid), kRimPenPx * penScale));
    painter.drawEllipse(disc.centre, disc.radius, disc.radius);
    for (int deg = 0; deg < int(kFullTurnDeg); deg += kTickStepDeg) {
        const std::optional<MapLabel> label = rimLabelAt(size, deg);
        const double tickPx = fontPx * (label ? kLabelTickFonts : kTickFonts);
        const QPointF outward = screenDirection(deg);
        const QPointF onRim = disc.centre + outward * disc.radius;
        painter.setPen(QPen(colour(MapColours::kGrid), kRimPenPx * penScale));
        painter.drawLine(onRim, onRim + outward * tickPx);
        if (!label)
            continue;
        painter.setFont(labelFont(size, deg % kCardinalStepDeg == 0));
        painter.setPen(colour(label->colour));
        drawTextIn(painter, label->box, label->text, false);
    }

    painter.restore();
}

std::vector<MapFigure> MapPicture::figures(const MapInput &input)
{
    const QRgb headingRgb = input.headingStale ? MapColours::kStaleHeading : MapColours::kHeading;
    QString stored = input.storedAzimuthName + QLatin1Char(' ')
                     + degreesText(input.storedAzimuthDeg)
                     + (input.storedAzimuthSent ? QString() : QStringLiteral(" (not sent)"));
    if (input.stopped)
        stored = input.headingDeg ? QStringLiteral("Stopped at ") + degreesText(*input.headingDeg)
                                  : QStringLiteral("Stopped");
    std::vector<MapFigure> lines{{MapColours::kSent, stored}};
    if (input.headingDeg)
        lines.push_back(
            {headingRgb, QStringLiteral("Heading ") + degreesText(*input.headingDeg)
                             + (input.headingStale ? QStringLiteral(" (no reading)") : QString())});
    if (input.elevationDeg)
        lines.push_back({input.headingDeg ? headingRgb : MapColours::kSent,
                         QStringLiteral("Elevation ") + degreesText(*input.elevationDeg)});
    if (input.to)
        lines.push_back(
            {MapColours::kPath,
             QStringLiteral("Distance ")
                 + distanceText(AzimuthalProjection(input.from.point).metresTo(input.to->point),
                                input.unit)});
    if (input.dx)
        lines.push_back({MapColours::kDx, dxText(input)});
    if (input.marker)
        lines.push_back({MapColours::kMarker, markerText(input)});
    if (!input.trackingLine.isEmpty())
        lines.push_back({MapColours::kText, input.trackingLine});
    return lines;
}

int MapPicture::wholeDegrees(double headingDeg)
{
    const int whole = int(std::floor(headingDeg + 0.5)) % int(kFullTurnDeg);
    return whole < 0 ? whole + int(kFullTurnDeg) : whole;
}

int MapPicture::markerBearing(const MapInput &input)
{
    return input.marker
               ? wholeDegrees(AzimuthalProjection(input.from.point).headingTo(*input.marker))
               : 0;
}

QString MapPicture::markerText(const MapInput &input)
{
    if (!input.marker)
        return {};
    return QStringLiteral("Marker %1\u00B0 %2")
        .arg(markerBearing(input))
        .arg(distanceText(AzimuthalProjection(input.from.point).metresTo(*input.marker),
                          input.unit));
}

QString MapPicture::dxText(const MapInput &input)
{
    if (!input.dx)
        return {};
    const AzimuthalProjection projection(input.from.point);
    const GeoPoint &point = input.dx->station.point;
    // One pass: a call holding "%1" stays as it is.
    return QStringLiteral("DX %1 %2\u00B0 %3")
        .arg(input.dx->call, QString::number(wholeDegrees(projection.headingTo(point))),
             distanceText(projection.metresTo(point), input.unit));
}

std::vector<MapLabel> MapPicture::rotorLabels(const QSize &size, const MapInput &input)
{
    return labels(size, input).rotors;
}

std::vector<MapLabel> MapPicture::ringLabels(const QSize &size, DistanceUnit unit)
{
    const MapDisc disc = discIn(size);
    const QFontMetricsF metrics(labelFont(size));
    std::vector<MapLabel> labels;
    for (const RangeRing &ring : rangeRings(size, unit)) {
        if (ring.label.isEmpty())
            continue;
        const double ringPx = disc.radius * ring.metres / AzimuthalProjection::rimMetres();
        labels.push_back({MapColours::kGrid, ring.label,
                          boxBeside(textExtent(metrics, ring.label),
                                    disc.centre + QPointF(0, ringPx), QPointF(0, -1), kTextGapPx)});
    }
    return labels;
}

std::vector<MapLabel> MapPicture::rimLabels(const QSize &size)
{
    std::vector<MapLabel> rim;
    for (int deg = 0; deg < int(kFullTurnDeg); deg += kLabelStepDeg) {
        if (std::optional<MapLabel> label = rimLabelAt(size, deg))
            rim.push_back(std::move(*label));
    }
    return rim;
}

MapLabels MapPicture::labels(const QSize &size, const MapInput &input)
{
    const AzimuthalProjection projection(input.from.point);
    const MapDisc disc = discIn(size);
    const double fontPx = fontPxFor(size);
    const double gapPx = fontPx * kLabelGapFonts;
    const double stepPx = fontPx * kNameStepFonts;
    const QFontMetricsF metrics(labelFont(size, true));
    std::vector<QRectF> taken;
    for (const MapLabel &label : rimLabels(size))
        taken.push_back(label.box);
    for (const MapLabel &label : ringLabels(size, input.unit))
        taken.push_back(label.box);
    MapLabels laid;

    // A text in `box`: the texts placed after it keep clear of it.
    const auto keep = [&](QRgb rgb, const QString &text, const QRectF &box) {
        taken.push_back(box);
        return MapLabel{rgb, text, box};
    };
    // The first of `tries` clear of every text placed so far, else
    // `fallback`.
    const auto place = [&](QRgb rgb, const QString &text, const std::vector<QRectF> &tries,
                           const QRectF &fallback) {
        const auto clear = std::find_if(tries.begin(), tries.end(),
                                        [&](const QRectF &box) { return clearOf(box, taken); });
        return keep(rgb, text, clear != tries.end() ? *clear : fallback);
    };

    // The figures first, each corner's down from its top, as many as have
    // room outside the disc; a figure that would cover a rim's label or
    // the disc, and those after it, go up from the bottom corner below in
    // the same order; one that would cover either there too is left out.
    // The first, the stored azimuth, is on every picture: on the smallest
    // it lies over the disc's edge.
    std::vector<MapFigure> leftLines = figures(input);
    std::vector<MapFigure> rightLines;
    for (const QString &text : sunFigures(input))
        rightLines.push_back({MapColours::kText, text});
    const auto widest = [&](const std::vector<MapFigure> &lines) {
        double widthPx = 0.0;
        for (const MapFigure &line : lines)
            widthPx = std::max(widthPx, metrics.horizontalAdvance(line.text));
        return widthPx;
    };
    // The moment and the sun's times only where both corners have room.
    if (widest(leftLines) + widest(rightLines) + kCornerGapsFonts * fontPx > size.width())
        rightLines.clear();
    const double insetPx = fontPx * kCornerInsetFonts;
    // A figure lies outside the disc and its ticks (but the first, on the
    // smallest pictures), and keeps a gap from the rim's labels beside it,
    // so that a line of figures never reads on into a compass figure.
    const double discReachPx = disc.radius + fontPx * kLabelTickFonts;
    const auto roomFor = [&](const QRectF &box) {
        const QPointF nearest(std::clamp(disc.centre.x(), box.left(), box.right()),
                              std::clamp(disc.centre.y(), box.top(), box.bottom()));
        return clearOf(box.adjusted(-gapPx, 0, gapPx, 0), taken)
               && (laid.figures.empty() || QLineF(nearest, disc.centre).length() > discReachPx);
    };
    const auto corner = [&](const std::vector<MapFigure> &lines, bool right) {
        const auto boxAt = [&](const QString &text, double top) {
            const QSizeF extent = textExtent(metrics, text);
            return QRectF(QPointF(right ? size.width() - insetPx - extent.width() : insetPx, top),
                          extent);
        };
        std::size_t line = 0;
        for (double top = insetPx; line < lines.size(); ++line, top += metrics.lineSpacing()) {
            const QRectF box = boxAt(lines[line].text, top);
            if (!roomFor(box))
                break;
            laid.figures.push_back(keep(lines[line].colour, lines[line].text, box));
        }
        for (double top = size.height() - insetPx - metrics.height()
                          - double(lines.size() - line - 1) * metrics.lineSpacing();
             line < lines.size(); ++line, top += metrics.lineSpacing()) {
            const QRectF box = boxAt(lines[line].text, top);
            if (roomFor(box))
                laid.figures.push_back(keep(lines[line].colour, lines[line].text, box));
        }
    };
    corner(leftLines, false);
    // The moment and the sun's times go together: all of them, or none.
    const std::size_t takenBefore = taken.size();
    const std::size_t laidBefore = laid.figures.size();
    corner(rightLines, true);
    if (laid.figures.size() - laidBefore < rightLines.size()) {
        taken.resize(takenBefore);
        laid.figures.resize(laidBefore);
    }
    // A picture without room for every figure says how many it left out,
    // in a bottom corner, or else the top right one, where one is clear:
    // "3 more on a larger map".
    const std::size_t figureCount = figures(input).size() + std::size_t(sunFigures(input).size());
    if (laid.figures.size() < figureCount) {
        const std::size_t left = figureCount - laid.figures.size();
        const QString text = QStringLiteral("%1 more on a larger map").arg(left);
        const QSizeF extent = textExtent(metrics, text);
        const double bottom = size.height() - insetPx - extent.height();
        const double right = size.width() - insetPx - extent.width();
        const std::array<QRectF, 3> tries{QRectF(QPointF(insetPx, bottom), extent),
                                          QRectF(QPointF(right, bottom), extent),
                                          QRectF(QPointF(right, insetPx), extent)};
        const auto clear = std::find_if(tries.begin(), tries.end(), roomFor);
        if (clear != tries.end())
            laid.figures.push_back(keep(MapColours::kText, text, *clear));
    }

    // A name beside the line from `mark` to the centre, `markGapPx` from
    // it: by the mark on the side `aside` points to, else on the other;
    // then both again a step further in along the line at a time, as far
    // as the centre. Where none is clear, by the mark on its side.
    const auto besideLine = [&](QRgb rgb, const QString &text, const QPointF &mark,
                                const QPointF &aside, double markGapPx) {
        const QSizeF extent = textExtent(metrics, text);
        const double lengthPx = QLineF(mark, disc.centre).length();
        const QPointF inward = lengthPx > 0.0 ? (disc.centre - mark) / lengthPx : QPointF();
        std::vector<QRectF> tries;
        for (double in = 0.0; in <= lengthPx; in += stepPx) {
            const QPointF anchor = mark + inward * in;
            tries.push_back(boxBeside(extent, anchor, aside, markGapPx));
            tries.push_back(boxBeside(extent, anchor, -aside, markGapPx));
        }
        return place(rgb, text, tries, tries.front());
    };
    const double nameGapPx = fontPx * (kCentreDotFonts + kLabelGapFonts);
    if (input.to) {
        // Names sit across the path, clear of it.
        const double pathHeading = projection.headingTo(input.to->point);
        const QPointF target = AzimuthalProjection::toPixels(projection.toDisc(input.to->point),
                                                             disc.centre, disc.radius);
        laid.to = besideLine(MapColours::kText, input.to->locator, target,
                             screenDirection(pathHeading + kQuarterTurnDeg),
                             fontPx * kTargetMarkFonts + gapPx);
        laid.from = besideLine(MapColours::kText, input.from.locator, disc.centre,
                               screenDirection(pathHeading - kQuarterTurnDeg), nameGapPx);
    } else {
        laid.from = besideLine(MapColours::kText, input.from.locator, disc.centre, QPointF(0, 1),
                               nameGapPx);
    }
    // The DX station's call and locator on the other side of its path from
    // the far station's name.
    if (input.dx) {
        const GeoPoint &point = input.dx->station.point;
        laid.dx = besideLine(MapColours::kDx,
                             input.dx->call + QLatin1Char(' ') + input.dx->station.locator,
                             AzimuthalProjection::toPixels(projection.toDisc(point), disc.centre,
                                                           disc.radius),
                             screenDirection(projection.headingTo(point) - kQuarterTurnDeg),
                             fontPx * kDxMarkFonts + gapPx);
    }

    // The entity's name across the bearing to it.
    if (input.entity) {
        const GeoPoint &point = input.entity->point;
        laid.entity = besideLine(MapColours::kEntity, input.entity->name,
                                 AzimuthalProjection::toPixels(projection.toDisc(point),
                                                               disc.centre, disc.radius),
                                 screenDirection(projection.headingTo(point) + kQuarterTurnDeg),
                                 fontPx * (kTargetMarkFonts + kLabelGapFonts));
    }

    // The rotors' names, each clear of the other rotors' needles where it
    // has room: each needle, with the rotor it belongs to, and how far a
    // needle's width reaches from its line.
    if (input.rotors.size() < 2)
        return laid;
    const auto selected = std::size_t(input.selectedRotor);
    std::vector<std::pair<QLineF, std::size_t>> needles;
    const auto needle = [&](double headingDeg, std::size_t rotor) {
        needles.emplace_back(QLineF(disc.centre, pixelsAlong(disc, headingDeg, 1.0)), rotor);
    };
    for (std::size_t i = 0; i < input.rotors.size(); ++i) {
        if (i != selected)
            needle(input.rotors[i].azimuthDeg, i);
    }
    if (input.headingDeg)
        needle(*input.headingDeg, selected);
    if (const std::optional<double> sentDeg = sentNeedleDeg(input))
        needle(*sentDeg, selected);
    const double needleReachPx = kHeadingPenPx * penScaleFor(size) / 2;
    const auto uncrossed = [&](const QRectF &box, std::size_t rotor) {
        const QRectF reach =
            box.adjusted(-needleReachPx, -needleReachPx, needleReachPx, needleReachPx);
        return std::none_of(needles.begin(), needles.end(), [&](const auto &other) {
            return other.second != rotor && crosses(other.first, reach);
        });
    };
    // Inside the rim, on the clockwise side of the needle, else on the
    // other, clear of it; a name that would cover a text already placed, or
    // be crossed by another needle, moves in along its needle, a step at a
    // time, until it does not. One with no such place anywhere keeps clear
    // of the texts alone.
    const auto rotorName = [&](QRgb rgb, const QString &text, double azimuthDeg,
                               std::size_t rotor) {
        const QSizeF extent = textExtent(metrics, text);
        const QPointF outward = screenDirection(azimuthDeg);
        // How far the middle of the name lies from its outer edge, and from
        // the centre at the closest.
        const double innermost = reachAlong(extent, outward);
        std::vector<QRectF> tries;
        for (double out = disc.radius - fontPx * kRotorNameInsetFonts - innermost;; out -= stepPx) {
            for (const double side : {kQuarterTurnDeg, -kQuarterTurnDeg})
                tries.push_back(boxBeside(extent, disc.centre + outward * out,
                                          screenDirection(azimuthDeg + side), gapPx));
            // Past the centre a name would stand by nothing; there it
            // stays, over the others, as it would on a crowded small map.
            if (out - stepPx < innermost)
                break;
        }
        const auto best = std::find_if(tries.begin(), tries.end(), [&](const QRectF &box) {
            return clearOf(box, taken) && uncrossed(box, rotor);
        });
        // Where none is clear of the texts either: innermost, clockwise.
        if (best != tries.end())
            laid.rotors.push_back(keep(rgb, text, *best));
        else
            laid.rotors.push_back(place(rgb, text, tries, tries[tries.size() - 2]));
    };
    if (input.selectedRotor >= 0 && selected < input.rotors.size())
        rotorName(MapColours::kText, input.rotors[selected].name,
                  input.headingDeg.value_or(input.storedAzimuthDeg), selected);
    for (std::size_t i = 0; i < input.rotors.size(); ++i) {
        if (i != selected)
            rotorName(otherRotorColour(input.rotors[i]), input.rotors[i].name,
                      input.rotors[i].azimuthDeg, i);
    }
    return laid;
}

QStringList MapPicture::sunFigures(const MapInput &input)
{
    if (!input.time.isValid())
        return {};
    QStringList lines{input.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                      sunDayText(input.from, input.time)};
    if (input.to)
        lines << sunDayText(*input.to, input.time);
    return lines;
}

void MapPicture::paintBearings(QPainter &painter, const QSize &size, const MapInput &input)
{
    const AzimuthalProjection projection(input.from.point);
    const MapDisc disc = discIn(size);
    const double fontPx = fontPxFor(size);
    const double penScale = penScaleFor(size);
    const double tipPx = fontPx * kNeedleTipFonts;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRgb headingRgb = input.headingStale ? MapColours::kStaleHeading : MapColours::kHeading;

    // The beam: a wedge of its width round where the antenna points, the
    // reported heading when there is one, else the heading last sent.
    const std::optional<double> sentDeg = sentNeedleDeg(input);
    const std::optional<double> beamAt = input.headingDeg ? input.headingDeg : sentDeg;
    if (m_beamWidthDeg > 0.0 && beamAt) {
        const double beamDeg = *beamAt;
        QColor beam = colour(input.headingDeg ? headingRgb : MapColours::kSent);
        beam.setAlpha(kBeamAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(beam);
        // Its faint edges need no antialiasing, which would make it the
        // dearest part of a repaint after each heading.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Qt's angles run anticlockwise from three o'clock, in sixteenths.
        const double startDeg = kQuarterTurnDeg - beamDeg - m_beamWidthDeg / 2;
        painter.drawPie(QRectF(disc.centre - QPointF(disc.radius, disc.radius),
                               QSizeF(2 * disc.radius, 2 * disc.radius)),
                        int(std::lround(startDeg * kSixteenthsPerDegree)),
                        int(std::lround(m_beamWidthDeg * kSixteenthsPerDegree)));
        painter.setRenderHint(QPainter::Antialiasing);
    }

    // Needles from the centre to the rim, each with a dot where it meets it.
    const auto drawNeedle = [&](double headingDeg, QRgb rgb, double widthPx) {
        const QPointF tip = pixelsAlong(disc, headingDeg, 1.0);
        painter.setPen(QPen(colour(rgb), widthPx * penScale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(disc.centre, tip);
        painter.setBrush(colour(rgb));
        painter.drawEllipse(tip, tipPx, tipPx);
    };

    // The paths first: the needles run along them when the antenna points
    // at the station, and must show there. The DX station's lowest, for
    // the same reason: the path Calculate found shows over it.
    QPointF dxPoint;
    if (input.dx) {
        dxPoint = AzimuthalProjection::toPixels(projection.toDisc(input.dx->station.point),
                                                disc.centre, disc.radius);
        painter.setPen(
            QPen(colour(MapColours::kDx), kDxPathPenPx * penScale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(disc.centre, dxPoint);
    }
    double pathHeading = 0.0;
    QPointF target;
    if (input.to) {
        pathHeading = projection.headingTo(input.to->point);
        target = AzimuthalProjection::toPixels(projection.toDisc(input.to->point), disc.centre,
                                               disc.radius);
        // The long path: the same great circle, leaving the centre the other
        // way round to the antipode (the rim), and reaching the far station
        // from the far side of the rim. Every geodesic through the centre is
        // a straight line on this projection.
        painter.setPen(QPen(colour(MapColours::kPath), kLongPathPenPx * penScale, Qt::DashLine));
        painter.drawLine(disc.centre, pixelsAlong(disc, pathHeading + kHalfTurnDeg, 1.0));
        painter.drawLine(target, pixelsAlong(disc, pathHeading, 1.0));

        painter.setPen(QPen(colour(MapColours::kPath), kShortPathPenPx * penScale, Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawLine(disc.centre, target);
    }

    // The other rotors' needles under the selected one's; of that, the
    // thinner sent needle over the reported one, so that both show when
    // they agree. A selected rotor that reads no heading and was last
    // turned elsewhere than the stored azimuth shows where that was too.
    if (input.rotors.size() >= 2) {
        for (std::size_t i = 0; i < input.rotors.size(); ++i) {
            if (int(i) != input.selectedRotor
                || (!input.headingDeg && input.rotors[i].azimuthDeg != input.storedAzimuthDeg))
                drawNeedle(input.rotors[i].azimuthDeg, otherRotorColour(input.rotors[i]),
                           kOtherRotorPenPx);
        }
    }
    if (input.headingDeg)
        drawNeedle(*input.headingDeg, headingRgb, kHeadingPenPx);
    if (sentDeg)
        drawNeedle(*sentDeg, MapColours::kSent, kSentPenPx);

    painter.setFont(labelFont(size, true));
    painter.setBrush(Qt::NoBrush);
    const MapLabels laid = labels(size, input);
    // Names over a halo, so that they read over whatever lies under them.
    const auto drawName = [&](const MapLabel &label) {
        painter.setPen(colour(label.colour));
        drawTextIn(painter, label.box, label.text, true);
    };
    if (input.to) {
        const double markPx = fontPx * kTargetMarkFonts;
        painter.setPen(QPen(colour(MapColours::kTarget), kTargetPenPx * penScale));
        painter.drawEllipse(target, markPx, markPx);
        drawName(*laid.to);
    }
    drawName(laid.from);

    const double dotPx = fontPx * kCentreDotFonts;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(MapColours::kPath));
    painter.drawEllipse(disc.centre, dotPx, dotPx);

    // The DX station: a diamond, with its call and locator.
    if (input.dx) {
        const double markPx = fontPx * kDxMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour(MapColours::kDx), kTargetPenPx * penScale));
        painter.drawPolygon(QPolygonF{dxPoint + QPointF(0, -markPx), dxPoint + QPointF(markPx, 0),
                                      dxPoint + QPointF(0, markPx), dxPoint + QPointF(-markPx, 0)});
        drawName(*laid.dx);
    }

    // The entity of the call last aimed at: a square on the country file's
    // point, with the entity's name across the bearing to it.
    if (input.entity) {
        const QPointF place = AzimuthalProjection::toPixels(projection.toDisc(input.entity->point),
                                                            disc.centre, disc.radius);
        const double markPx = fontPx * kTargetMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour(MapColours::kEntity), kTargetPenPx * penScale));
        painter.drawRect(QRectF(place - QPointF(markPx, markPx), QSizeF(2 * markPx, 2 * markPx)));
        drawName(*laid.entity);
    }

    // Each rotor's name by its needle, when there are several.
    for (const MapLabel &label : laid.rotors)
        drawName(label);

    // The marker: a ring with a cross in it, and a thin line to it from the
    // centre, the way the beam would go.
    if (input.marker) {
        const QPointF marked = AzimuthalProjection::toPixels(projection.toDisc(*input.marker),
                                                             disc.centre, disc.radius);
        const double markPx = fontPx * kTargetMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour(MapColours::kMarker), kMarkerLinePenPx * penScale, Qt::DotLine));
        painter.drawLine(disc.centre, marked);
        painter.setPen(QPen(colour(MapColours::kMarker), kTargetPenPx * penScale));
        painter.drawEllipse(marked, markPx, markPx);
        painter.drawLine(marked - QPointF(markPx, 0), marked + QPointF(markPx, 0));
        painter.drawLine(marked - QPointF(0, markPx), marked + QPointF(0, markPx));
    }

    // The headings and the distance in figures in the top left corner; the
    // moment of the night and the day's sunrise and sunset at both ends in
    // the top right one. The corners lie clear of the disc but on the
    // smallest pictures, where the figures need their halo.
    const double ascentPx = QFontMetricsF(painter.font()).ascent();
    for (const MapLabel &figure : laid.figures) {
        painter.setPen(colour(figure.colour));
        if (detailed(size))
            painter.drawText(QPointF(std::round(figure.box.left()),
                                     std::round(figure.box.top() + ascentPx)),
                             figure.text);
        else
            drawTextIn(painter, figure.box, figure.text, true);
    }
    painter.restore();
}

} // namespace vurn
