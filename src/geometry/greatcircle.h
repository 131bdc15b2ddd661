#pragma once

// Great-circle azimuth and distance between two decoded locators.

#include "geometry/locator.h"

namespace vurn {

struct PathResult {
    double azimuth = 0.0;  // whole degrees clockwise from north; 0..360 for real locators
    double distance = 0.0; // whole statute miles
};

// Azimuth from `from` to `to` and the distance between them, on a sphere.
// Both points in degrees, north and east positive, any finite values.
//
// The numbers are those of a fixed sequence of steps with their own value of
// pi and small nudges away from the singular cases, so the quirks operators
// are used to (due north reads 360, a zero-length path reads 270) stay as
// they are. A step that would fail (square root of a negative, division by
// zero, overflow) is skipped and the computation goes on, so every pair of
// points gives a finite result.
PathResult ComputePath(const GeoPoint &from, const GeoPoint &to);

} // namespace vurn
