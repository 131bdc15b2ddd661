#pragma once

// The azimuth from one Maidenhead locator to another, for the programs
// that aim at a locator (PstRotator-style QRA packets, WSJT-X's DX grid,
// the window's Aim at DX).

#include "geometry/greatcircle.h"

#include <optional>
#include <string>

namespace vurn {

// The great-circle azimuth from `from` to `to`, whole degrees, exactly as
// the window's Calculate finds it (CheckLocators, DecodeLocator,
// ComputePath: due north reads 360). Nothing when either text fails
// Calculate's checks, an empty one included.
// Both texts are as typed, UTF-8.
std::optional<double> LocatorBearing(const std::string &from, const std::string &to);

// The azimuth from the station at `home` to `remote`, a locator another
// program or the web page sent, whole degrees as ComputePath gives them.
// `remote` must pass StrictLocator(); `home` may pass it or Calculate's
// checks (the station's own locator, from its settings). Where both have
// 4 or 6 characters this is Calculate's number. Nothing when either fails.
// Both texts UTF-8.
std::optional<double> RemoteLocatorBearing(const std::string &home, const std::string &remote);

// The path from the locator `from` to the point `to` (degrees, north and
// east positive), as Calculate computes a path: whole degrees and whole
// statute miles. `from` must pass StrictLocator(); for 4 and 6 characters
// it is decoded as the From box decodes it. Nothing when it does not pass.
std::optional<PathResult> LocatorPath(const std::string &from, const GeoPoint &to);

} // namespace vurn
