#pragma once

// Filling the projected land on a picture, a band of rows at a time.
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

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace vurn {

// Fills `path` (in units of the disc's radius, even-odd, lines only) on the
// painter's picture as fillPath() would under translate(`discCentre`) and
// scale(`discRadius`), pixel for pixel, but a band of rows at a time; false,
// with nothing drawn, where it cannot: a device other than an image, a
// transformation or clip already set, or a curve in the path.
bool FillInRowBands(QPainter &painter, const QPainterPath &path, const QPointF &discCentre,
                    double discRadius, const QColor &colour);

} // namespace vurn
