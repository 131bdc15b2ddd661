#include "map/landraster.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygonF>

#include <algorithm>
#include <vector>

namespace vurn {

namespace {

// The land is filled this many rows of the picture at a time where it can
// be (fillInRowBands()).
constexpr int kLandBandRows = 32;
// Qt's rasterizer places points in 26.6 fixed point: 64 steps a pixel.
constexpr int kFixedFractionBits = 6;
constexpr int kFixedStepsPerPixel = 1 << kFixedFractionBits;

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

} // namespace

bool FillInRowBands(QPainter &painter, const QPainterPath &path, const QPointF &discCentre,
                    double discRadius, const QColor &colour)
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
        const double scaled = discRadius * unit;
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
        outlines.back().points.emplace_back(toFixed(element.x, discCentre.x()),
                                            toFixed(element.y, discCentre.y()));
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

} // namespace vurn
