#pragma once

// The azimuth from one Maidenhead locator to another, for the programs
// that aim at a locator (PstRotator-style QRA packets, WSJT-X's DX grid,
// the window's Aim at DX).

#include <optional>
#include <string>

namespace vurn {

// The great-circle azimuth from `from` to `to`, whole degrees, exactly as
// the window's Calculate finds it (CheckLocators, DecodeLocator,
// ComputePath: due north reads 360). Nothing when either text fails
// Calculate's checks, an empty one included.
// Both texts are as typed, UTF-8.
std::optional<double> LocatorBearing(const std::string &from, const std::string &to);

} // namespace vurn
