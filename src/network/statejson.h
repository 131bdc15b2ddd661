#pragma once

// The station's state as JSON, for the doors that write it so: the web
// page's /api/state and live feed (webserver.h lists the fields) and the
// shack network's retained rotor states (docs/mqtt.md). Beside the logger
// packets' answers (rotorpacket.h), the other writers of a rotor's state.
// Every azimuth and elevation is the antenna's.

#include "station/stationaccess.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace vurn {

// The number, or null.
QJsonValue JsonOrNull(const std::optional<double> &value);

// What the web page and the shack network both say of a rotor: name,
// target, heading|null, headingStale, link, minAzimuth, maxAzimuth,
// sent|null, stopped, tracking: "sun"|"moon"|null, controlledBy|null,
// controlledSince|null (ISO 8601 UTC), overTheTop, windHold|null,
// hasElevation, and for an azimuth-elevation rotor targetElevation|null
// and elevationRange [min, max]. Each adds its own.
QJsonObject RotorStateJson(const StationAccess::RotorState &rotor);

// The web page's state of the station (webserver.h), without the viewer's
// user and role; `map`: whether there is a map to draw.
QJsonObject WebStateJson(const StationAccess &station, bool map);

} // namespace vurn
