#pragma once

// Where the Sun stands, for the map's night and its sunrise and sunset
// times: the sky part's Sun (sky/skyposition.h), which the station's
// tracking follows, in the map's terms.

#include "geometry/locator.h"
#include "sky/skyposition.h"

#include <QDateTime>

namespace vurn {

// The point where the Sun is in the zenith at `moment`, degrees (longitude
// -180 <= lon < 180).
GeoPoint SubsolarPoint(const QDateTime &moment);

// The sunrise and sunset at `place` (degrees) on the local mean solar day
// that holds `moment`, as SunDayOf() gives them.
SunDay SunDayAt(const GeoPoint &place, const QDateTime &moment);

// A moment of the sky's, for the map's clock.
QDateTime MapMoment(std::chrono::system_clock::time_point time);

} // namespace vurn
