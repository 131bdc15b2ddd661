#include "map/mappicture.h"

#include "geometry/azimuth.h"
#include "map/landdata.h"
#include "map/landraster.h"
#include "map/outlineprojection.h"
#include "map/projectedland.h"
#include "map/sun.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace vurn {

namespace {

// Text's halo: the text drawn this many times round it.
constexpr int kHaloSteps = 8;
// The night: where the sun's centre is more than 0.833 degree below the
// horizon (past sunset), then more than 6, 12 and 18 degrees (past the ends
// of civil, nautical and astronomical twilight); each a cap round the point
// opposite the sun, 90 degrees of arc less the depression in radius. Each
// is laid over the map in translucent black, so the night darkens by steps
// to about half.
constexpr std::array<double, 4> kNightDepressionsDeg{0.833, 6.0, 12.0, 18.0};
// Qt's angles (the beam's wedge) are in sixteenths of a degree.
constexpr double kSixteenthsPerDegree = 16.0;

// Draws `text` with its baseline starting at `at`, in the pen's colour over
// a halo of the background's: the text drawn in that colour eight times,
// shifted a little each way.
void drawHaloText(QPainter &painter, const QPointF &at, const QString &text)
{
    // On whole pixels, where hinted glyphs are crispest.
    const QPointF origin(std::round(at.x()), std::round(at.y()));
    const double haloPx = std::clamp(painter.font().pixelSize() * MapStyle::kHaloFonts,
                                     MapStyle::kThinnestHaloPx, MapStyle::kWidestHaloPx);
    const QPen pen = painter.pen();
    painter.setPen(MapStyle::colour(MapColours::kBackground));
    for (int step = 0; step < kHaloSteps; ++step) {
        const double angle = kFullTurnDeg * kRadiansPerDegree * step / kHaloSteps;
        painter.drawText(origin + QPointF(std::cos(angle), std::sin(angle)) * haloPx, text);
    }
    painter.setPen(pen);
    painter.drawText(origin, text);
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

} // namespace

void MapPicture::loadFonts(const QSize &size)
{
    // Every character of the compass, the rings, the figures and any
    // locator.
    static const QString characters = QStringLiteral(
        "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:-()/\u00B0\u2191\u2193");
    for (const bool bold : {false, true})
        QFontMetricsF(MapStyle::labelFont(size, bold)).horizontalAdvance(characters);
}

void MapPicture::setBeamWidth(double deg)
{
    m_beamWidthDeg = std::clamp(deg, 0.0, kFullTurnDeg);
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
    const ProjectedLand land = ProjectLand(AzimuthalProjection(centre));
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
        m_night.push_back(ProjectCap(projection, antisolar, kQuarterTurnDeg - depressionDeg));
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
    const MapDisc disc = MapLayout::discIn(size);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(0, 0), size), MapStyle::colour(MapColours::kBackground));

    painter.setPen(Qt::NoPen);
    painter.setBrush(MapStyle::colour(MapColours::kSea));
    painter.drawEllipse(disc.centre, disc.radius, disc.radius);

    const bool landFilled = FillInRowBands(painter, m_land, disc.centre, disc.radius,
                                           MapStyle::colour(MapColours::kLand));
    painter.save();
    painter.translate(disc.centre);
    painter.scale(disc.radius, disc.radius);
    if (!landFilled)
        painter.fillPath(m_land, MapStyle::colour(MapColours::kLand));
    if (input.time.isValid()) {
        for (const QPainterPath &night : nightFor(input.from.point, input.time))
            painter.fillPath(night, QColor(0, 0, 0, MapStyle::kNightStepAlpha));
    }
    painter.restore();
    painter.restore();
}

void MapPicture::paintGrid(QPainter &painter, const QSize &size, const MapInput &input)
{
    const MapDisc disc = MapLayout::discIn(size);
    const double fontPx = MapStyle::fontPx(size);
    const double penScale = MapStyle::penScale(size);
    const double rim = AzimuthalProjection::rimMetres();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Range rings, each labelled with its distance below its southern point.
    painter.setFont(MapStyle::labelFont(size));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(MapStyle::colour(MapColours::kGrid), MapStyle::kRingPenPx * penScale));
    for (const RangeRing &ring : MapLayout::rangeRings(size, input.unit)) {
        const double ringPx = disc.radius * ring.metres / rim;
        painter.drawEllipse(disc.centre, ringPx, ringPx);
    }
    painter.setPen(MapStyle::colour(MapColours::kGrid));
    for (const MapLabel &label : MapLayout::ringLabels(size, input.unit))
        drawTextIn(painter, label.box, label.text, false);

    // The rim and its compass.
    painter.setPen(QPen(MapStyle::colour(MapColours::kGrid), MapStyle::kRimPenPx * penScale));
    painter.drawEllipse(disc.centre, disc.radius, disc.radius);
    for (int deg = 0; deg < int(kFullTurnDeg); deg += MapStyle::kTickStepDeg) {
        const std::optional<MapLabel> label = MapLayout::rimLabelAt(size, deg);
        const double tickPx = fontPx * (label ? MapStyle::kLabelTickFonts : MapStyle::kTickFonts);
        const QPointF outward = MapLayout::screenDirection(deg);
        const QPointF onRim = disc.centre + outward * disc.radius;
        painter.setPen(QPen(MapStyle::colour(MapColours::kGrid), MapStyle::kRimPenPx * penScale));
        painter.drawLine(onRim, onRim + outward * tickPx);
        if (!label)
            continue;
        painter.setFont(MapStyle::labelFont(size, deg % MapStyle::kCardinalStepDeg == 0));
        painter.setPen(MapStyle::colour(label->colour));
        drawTextIn(painter, label->box, label->text, false);
    }

    painter.restore();
}

void MapPicture::paintBearings(QPainter &painter, const QSize &size, const MapInput &input)
{
    const AzimuthalProjection projection(input.from.point);
    const MapDisc disc = MapLayout::discIn(size);
    const double fontPx = MapStyle::fontPx(size);
    const double penScale = MapStyle::penScale(size);
    const double tipPx = fontPx * MapStyle::kNeedleTipFonts;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRgb headingRgb = input.headingStale ? MapColours::kStaleHeading : MapColours::kHeading;

    // The beam: a wedge of its width round where the antenna points, the
    // reported heading when there is one, else the heading last sent.
    const std::optional<double> sentDeg = MapLayout::sentNeedleDeg(input);
    const std::optional<double> beamAt = input.headingDeg ? input.headingDeg : sentDeg;
    if (m_beamWidthDeg > 0.0 && beamAt) {
        const double beamDeg = *beamAt;
        QColor beam = MapStyle::colour(input.headingDeg ? headingRgb : MapColours::kSent);
        beam.setAlpha(MapStyle::kBeamAlpha);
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
        const QPointF tip = MapLayout::pixelsAlong(disc, headingDeg, 1.0);
        painter.setPen(
            QPen(MapStyle::colour(rgb), widthPx * penScale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(disc.centre, tip);
        painter.setBrush(MapStyle::colour(rgb));
        painter.drawEllipse(tip, tipPx, tipPx);
    };

    // The paths first: the needles run along them when the antenna points
    // at the station, and must show there. The DX station's lowest, for
    // the same reason: the path Calculate found shows over it.
    QPointF dxPoint;
    if (input.dx) {
        dxPoint = AzimuthalProjection::toPixels(projection.toDisc(input.dx->station.point),
                                                disc.centre, disc.radius);
        painter.setPen(QPen(MapStyle::colour(MapColours::kDx), MapStyle::kDxPathPenPx * penScale,
                            Qt::SolidLine, Qt::RoundCap));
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
        painter.setPen(QPen(MapStyle::colour(MapColours::kPath),
                            MapStyle::kLongPathPenPx * penScale, Qt::DashLine));
        painter.drawLine(disc.centre,
                         MapLayout::pixelsAlong(disc, pathHeading + kHalfTurnDeg, 1.0));
        painter.drawLine(target, MapLayout::pixelsAlong(disc, pathHeading, 1.0));

        painter.setPen(QPen(MapStyle::colour(MapColours::kPath),
                            MapStyle::kShortPathPenPx * penScale, Qt::SolidLine, Qt::RoundCap));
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
                drawNeedle(input.rotors[i].azimuthDeg,
                           MapStyle::otherRotorColour(input.rotors[i].stale),
                           MapStyle::kOtherRotorPenPx);
        }
    }
    if (input.headingDeg)
        drawNeedle(*input.headingDeg, headingRgb, MapStyle::kHeadingPenPx);
    if (sentDeg)
        drawNeedle(*sentDeg, MapColours::kSent, MapStyle::kSentPenPx);

    painter.setFont(MapStyle::labelFont(size, true));
    painter.setBrush(Qt::NoBrush);
    const MapLabels laid = MapLayout::labels(size, input);
    // Names over a halo, so that they read over whatever lies under them.
    const auto drawName = [&](const MapLabel &label) {
        painter.setPen(MapStyle::colour(label.colour));
        drawTextIn(painter, label.box, label.text, true);
    };
    if (input.to) {
        const double markPx = fontPx * MapStyle::kTargetMarkFonts;
        painter.setPen(
            QPen(MapStyle::colour(MapColours::kTarget), MapStyle::kTargetPenPx * penScale));
        painter.drawEllipse(target, markPx, markPx);
        drawName(*laid.to);
    }
    drawName(laid.from);

    const double dotPx = fontPx * MapStyle::kCentreDotFonts;
    painter.setPen(Qt::NoPen);
    painter.setBrush(MapStyle::colour(MapColours::kPath));
    painter.drawEllipse(disc.centre, dotPx, dotPx);

    // The DX station: a diamond, with its call and locator.
    if (input.dx) {
        const double markPx = fontPx * MapStyle::kDxMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(MapStyle::colour(MapColours::kDx), MapStyle::kTargetPenPx * penScale));
        painter.drawPolygon(QPolygonF{dxPoint + QPointF(0, -markPx), dxPoint + QPointF(markPx, 0),
                                      dxPoint + QPointF(0, markPx), dxPoint + QPointF(-markPx, 0)});
        drawName(*laid.dx);
    }

    // The entity of the call last aimed at: a square on the country file's
    // point, with the entity's name across the bearing to it.
    if (input.entity) {
        const QPointF place = AzimuthalProjection::toPixels(projection.toDisc(input.entity->point),
                                                            disc.centre, disc.radius);
        const double markPx = fontPx * MapStyle::kTargetMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(
            QPen(MapStyle::colour(MapColours::kEntity), MapStyle::kTargetPenPx * penScale));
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
        const double markPx = fontPx * MapStyle::kTargetMarkFonts;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(MapStyle::colour(MapColours::kMarker),
                            MapStyle::kMarkerLinePenPx * penScale, Qt::DotLine));
        painter.drawLine(disc.centre, marked);
        painter.setPen(
            QPen(MapStyle::colour(MapColours::kMarker), MapStyle::kTargetPenPx * penScale));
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
        painter.setPen(MapStyle::colour(figure.colour));
        if (MapStyle::detailed(size))
            painter.drawText(QPointF(std::round(figure.box.left()),
                                     std::round(figure.box.top() + ascentPx)),
                             figure.text);
        else
            drawTextIn(painter, figure.box, figure.text, true);
    }
    painter.restore();
}

} // namespace vurn
