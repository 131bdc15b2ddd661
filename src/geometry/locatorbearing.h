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

// Whether `text` is a real Maidenhead locator that Calculate takes: four or
// six characters, in either case, of fields A-R, squares 0-9 and
// subsquares A-X. (Calculate's own checks let through texts off the grid,
// such as ZZ99ZZ, which the window keeps; text from elsewhere is held to
// this.)
bool IsRealLocator(const std::string &text);

// The path from the locator `from` to the point `to` (degrees, north and
// east positive), as Calculate computes a path: `from` decoded as the From
// box decodes it, whole degrees and whole statute miles. Nothing when `from`
// is not a real locator (IsRealLocator).
std::optional<PathResult> LocatorPath(const std::string &from, const GeoPoint &to);

} // namespace vurn
