#include "map/maplayout.h"

#include "geometry/azimuth.h"
#include "map/azimuthalprojection.h"
#include "map/mapstyle.h"
#include "map/sun.h"

#include <QFontMetricsF>
#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>

namespace vurn {

namespace {

constexpr double kMetresPerStatuteMile = 1609.344;

// Room outside the rim for its compass labels, in font heights.
constexpr double kRimMarginFonts = 2.2;
constexpr int kHalfMinuteSecs = 30; // rounds a sunrise or sunset to its minute

// Range rings: every so many miles or kilometres, the finer step when its
// rings lie at least this far apart (so 2500 miles from a 250 px disc
// radius, 2500 km from 400 px), the coarser one otherwise. A ring closer to
// the rim than a font height is left out: its label would sit on the rim's.
constexpr double kMetresPerKilometre = 1000.0;
constexpr std::array<double, 2> kRingStepsMiles{2500.0, 5000.0};
constexpr std::array<double, 2> kRingStepsKilometres{2500.0, 5000.0};
constexpr double kSmallestRingGapPx = 50.0;
constexpr double kRingLabelRoomFonts = 2.0;

// The rim's letters at the cardinal points, north first.
const std::array<QString, 4> kCardinalLetters{QStringLiteral("N"), QStringLiteral("E"),
                                              QStringLiteral("S"), QStringLiteral("W")};

// A rotor's name sits this far inside the rim, beside its needle.
constexpr double kRotorNameInsetFonts = 1.0;
// A name that would cover another text moves in by this much at a time.
constexpr double kNameStepFonts = 0.5;
constexpr double kCornerInsetFonts = 0.5; // of the headings' figures from the corner
constexpr double kCornerGapsFonts = 2.0;  // two insets and a gap between the corners' figures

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

bool clearOf(const QRectF &box, const std::vector<QRectF> &taken)
{
    return std::none_of(taken.begin(), taken.end(),
                        [&](const QRectF &other) { return other.intersects(box); });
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
    const auto minute = [](std::chrono::system_clock::time_point time) {
        return MapMoment(time).addSecs(kHalfMinuteSecs).toString(QStringLiteral("HH:mm"));
    };
    return QStringLiteral("%1 \u2191%2 \u2193%3")
        .arg(station.locator, minute(day.sunrise), minute(day.sunset));
}

} // namespace

QPointF MapLayout::screenDirection(double headingDeg)
{
    const double radians = headingDeg * kRadiansPerDegree;
    return {std::sin(radians), -std::cos(radians)};
}

QPointF MapLayout::pixelsAlong(const MapDisc &disc, double headingDeg, double fractionOfRadius)
{
    return disc.centre + screenDirection(headingDeg) * (disc.radius * fractionOfRadius);
}

std::optional<double> MapLayout::sentNeedleDeg(const MapInput &input)
{
    if (input.stopped)
        return input.headingDeg;
    return input.storedAzimuthDeg;
}

std::optional<MapLabel> MapLayout::rimLabelAt(const QSize &size, int deg)
{
    const bool cardinal = deg % MapStyle::kCardinalStepDeg == 0;
    if (deg % MapStyle::kLabelStepDeg != 0 || !(cardinal || MapStyle::detailed(size)))
        return {};
    const MapDisc disc = MapLayout::discIn(size);
    const QPointF outward = screenDirection(deg);
    const QString text = cardinal ? kCardinalLetters[std::size_t(deg / MapStyle::kCardinalStepDeg)]
                                  : QString::number(deg);
    const QFontMetricsF metrics(MapStyle::labelFont(size, cardinal));
    return MapLabel{MapColours::kText, text,
                    boxBeside(textExtent(metrics, text), disc.centre + outward * disc.radius,
                              outward,
                              MapStyle::fontPx(size) * MapStyle::kLabelTickFonts
                                  + MapStyle::kTextGapPx)};
}

MapDisc MapLayout::discIn(const QSize &size)
{
    const double side = std::min(size.width(), size.height());
    const double margin = kRimMarginFonts * MapStyle::fontPx(size);
    return {QPointF(size.width() / 2.0, size.height() / 2.0), std::max(1.0, side / 2 - margin)};
}

std::vector<RangeRing> MapLayout::rangeRings(const QSize &size, DistanceUnit unit)
{
    const bool miles = unit == DistanceUnit::Miles;
    const double metresPerUnit = miles ? kMetresPerStatuteMile : kMetresPerKilometre;
    const std::array<double, 2> &steps = miles ? kRingStepsMiles : kRingStepsKilometres;
    const double rim = AzimuthalProjection::rimMetres();
    const MapDisc disc = discIn(size);
    const auto gapPx = [&](double step) { return disc.radius * step * metresPerUnit / rim; };
    const double step = gapPx(steps[0]) >= kSmallestRingGapPx ? steps[0] : steps[1];
    const double outermostMetres = rim * (1.0 - MapStyle::fontPx(size) / disc.radius);

    std::vector<RangeRing> rings;
    // On a small map even the coarser rings lie too close for labels.
    const bool labelled =
        MapStyle::detailed(size) && gapPx(step) >= kRingLabelRoomFonts * MapStyle::fontPx(size);
    for (double distance = step; distance * metresPerUnit < outermostMetres; distance += step)
        rings.push_back({distance * metresPerUnit,
                         labelled ? distanceText(distance * metresPerUnit, unit) : QString()});
    return rings;
}

QString MapLayout::distanceText(double metres, DistanceUnit unit)
{
    const bool miles = unit == DistanceUnit::Miles;
    const double distance = metres / (miles ? kMetresPerStatuteMile : kMetresPerKilometre);
    return QStringLiteral("%1 %2").arg(std::llround(distance)).arg(miles ? "mi" : "km");
}

std::vector<MapFigure> MapLayout::figures(const MapInput &input)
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
    if (!input.controlLine.isEmpty())
        lines.push_back({MapColours::kText, input.controlLine});
    return lines;
}

int MapLayout::wholeDegrees(double headingDeg)
{
    const int whole = int(std::floor(headingDeg + 0.5)) % int(kFullTurnDeg);
    return whole < 0 ? whole + int(kFullTurnDeg) : whole;
}

int MapLayout::markerBearing(const MapInput &input)
{
    return input.marker
               ? wholeDegrees(AzimuthalProjection(input.from.point).headingTo(*input.marker))
               : 0;
}

QString MapLayout::markerText(const MapInput &input)
{
    if (!input.marker)
        return {};
    return QStringLiteral("Marker %1\u00B0 %2")
        .arg(markerBearing(input))
        .arg(distanceText(AzimuthalProjection(input.from.point).metresTo(*input.marker),
                          input.unit));
}

QString MapLayout::dxText(const MapInput &input)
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

std::vector<MapLabel> MapLayout::rotorLabels(const QSize &size, const MapInput &input)
{
    return labels(size, input).rotors;
}

std::vector<MapLabel> MapLayout::ringLabels(const QSize &size, DistanceUnit unit)
{
    const MapDisc disc = discIn(size);
    const QFontMetricsF metrics(MapStyle::labelFont(size));
    std::vector<MapLabel> labels;
    for (const RangeRing &ring : rangeRings(size, unit)) {
        if (ring.label.isEmpty())
            continue;
        const double ringPx = disc.radius * ring.metres / AzimuthalProjection::rimMetres();
        labels.push_back(
            {MapColours::kGrid, ring.label,
             boxBeside(textExtent(metrics, ring.label), disc.centre + QPointF(0, ringPx),
                       QPointF(0, -1), MapStyle::kTextGapPx)});
    }
    return labels;
}

std::vector<MapLabel> MapLayout::rimLabels(const QSize &size)
{
    std::vector<MapLabel> rim;
    for (int deg = 0; deg < int(kFullTurnDeg); deg += MapStyle::kLabelStepDeg) {
        if (std::optional<MapLabel> label = rimLabelAt(size, deg))
            rim.push_back(std::move(*label));
    }
    return rim;
}

MapLabels MapLayout::labels(const QSize &size, const MapInput &input)
{
    const AzimuthalProjection projection(input.from.point);
    const MapDisc disc = discIn(size);
    const double fontPx = MapStyle::fontPx(size);
    const double gapPx = fontPx * MapStyle::kLabelGapFonts;
    const double stepPx = fontPx * kNameStepFonts;
    const QFontMetricsF metrics(MapStyle::labelFont(size, true));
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
    const double discReachPx = disc.radius + fontPx * MapStyle::kLabelTickFonts;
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
    const double nameGapPx = fontPx * (MapStyle::kCentreDotFonts + MapStyle::kLabelGapFonts);
    if (input.to) {
        // Names sit across the path, clear of it.
        const double pathHeading = projection.headingTo(input.to->point);
        const QPointF target = AzimuthalProjection::toPixels(projection.toDisc(input.to->point),
                                                             disc.centre, disc.radius);
        laid.to = besideLine(MapColours::kText, input.to->locator, target,
                             screenDirection(pathHeading + kQuarterTurnDeg),
                             fontPx * MapStyle::kTargetMarkFonts + gapPx);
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
                             fontPx * MapStyle::kDxMarkFonts + gapPx);
    }

    // The entity's name across the bearing to it.
    if (input.entity) {
        const GeoPoint &point = input.entity->point;
        laid.entity = besideLine(MapColours::kEntity, input.entity->name,
                                 AzimuthalProjection::toPixels(projection.toDisc(point),
                                                               disc.centre, disc.radius),
                                 screenDirection(projection.headingTo(point) + kQuarterTurnDeg),
                                 fontPx * (MapStyle::kTargetMarkFonts + MapStyle::kLabelGapFonts));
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
    const double needleReachPx = MapStyle::kHeadingPenPx * MapStyle::penScale(size) / 2;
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
            rotorName(MapStyle::otherRotorColour(input.rotors[i].stale), input.rotors[i].name,
                      input.rotors[i].azimuthDeg, i);
    }
    return laid;
}

QStringList MapLayout::sunFigures(const MapInput &input)
{
    if (!input.time.isValid())
        return {};
    QStringList lines{input.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                      sunDayText(input.from, input.time)};
    if (input.to)
        lines << sunDayText(*input.to, input.time);
    return lines;
}

} // namespace vurn
