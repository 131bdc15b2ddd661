#pragma once

// The azimuth from one Maidenhead locator to another, for the programs
// that aim at a locator (PstRotator-style QRA packets, WSJT-X's DX grid).

#include <QString>

#include <optional>

namespace vurn {

// The great-circle azimuth from `from` to `to`, whole degrees, exactly as
// the window's Calculate finds it (CheckLocators, DecodeLocator,
// ComputePath: due north reads 360). Nothing when either text fails
// Calculate's checks, an empty one included.
std::optional<double> LocatorBearing(const QString &from, const QString &to);

} // namespace vurn
