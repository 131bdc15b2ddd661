#pragma once

// The land projected for one centre, and a file that keeps it between runs.
//
// Projecting the land's thousands of points on the ellipsoid is the slowest
// part of drawing a map from a new centre, and a station draws nearly every
// map from its own locator: the map window, `vurn --map` from a logging
// program and the web page's map all start from the same centre. So the
// outlines projected for the last centre are kept in a file in the user's
// cache folder. The file is a cache: one that is missing, damaged, written
// for other land or another centre is simply projected anew and replaced.

#include "geometry/locator.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <optional>
#include <vector>

namespace vurn {

struct ProjectedLand {
    // Each outline on the disc, in units of its radius (see
    // AzimuthalProjection::toUnit()), land on the right of the way round.
    std::vector<QPolygonF> outlines;
    // The largest outline has its land outside: the land holds the centre's
    // antipode, and the rim's disc turns the even-odd fill inside out.
    bool antipodeOnLand = false;

    // The land as a path to fill (even-odd).
    QPainterPath path() const;
};

// The file of projected land, where it is kept between runs:
// "land-projected.bin" in `folder`, or in the user's cache folder
// (QStandardPaths::CacheLocation) when `folder` is empty.
QString ProjectedLandFile(const QString &folder = QString());

// The land projected for `centre` as kept in `file`, if the file holds it
// for that centre and for the land compiled into this program (its
// fingerprint, LandFingerprint()); nothing otherwise, and nothing for a file
// that is damaged in any way.
std::optional<ProjectedLand> ReadProjectedLand(const QString &file, const GeoPoint &centre,
                                               quint64 landFingerprint);

// Replaces `file` whole with `land` projected for `centre`; false when it
// cannot (the map is drawn all the same).
bool WriteProjectedLand(const QString &file, const GeoPoint &centre, quint64 landFingerprint,
                        const ProjectedLand &land);

} // namespace vurn
