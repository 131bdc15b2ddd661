#pragma once

// Outlines on the earth drawn on the map's disc: the land's coasts, and the
// caps of the night. Each outline is projected point by point, its long
// edges split along their great circles so that they follow their true
// curves near the rim, and one that crosses the antipode runs round the
// rim, the antipode's image. Results are in units of the disc's radius
// (AzimuthalProjection::toUnit()).

#include "geometry/locator.h"
#include "map/azimuthalprojection.h"
#include "map/projectedland.h"

#include <QPainterPath>

namespace vurn {

// The land compiled into the program (LandOutlines()) on the disc.
ProjectedLand ProjectLand(const AzimuthalProjection &projection);

// The places within `radiusDeg` of arc of `middle` on the disc, filled
// even-odd: inside out when the cap holds the antipode.
QPainterPath ProjectCap(const AzimuthalProjection &projection, const GeoPoint &middle,
                        double radiusDeg);

} // namespace vurn
