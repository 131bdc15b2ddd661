#pragma once

// The land the map fills: Natural Earth's 1:110m land outlines, compiled into
// the program and decoded on first use.

#include "geometry/locator.h"

#include <QtGlobal>

#include <vector>

namespace vurn {

// One closed outline, as a list of points in degrees; the last point joins
// the first. Land lies on the right of the way round (clockwise as seen from
// above for a coast, anticlockwise for a lake), as in the source.
using LandRing = std::vector<GeoPoint>;

// Every outline, decoded from the compiled-in resource the first time it is
// asked for (safe from any thread); later calls return the same list. An
// unreadable resource gives an empty list and a warning.
const std::vector<LandRing> &LandOutlines();

// Whether LandOutlines() has decoded the outlines yet: the program start-up
// must not pay for it.
bool LandOutlinesLoaded();

// A fingerprint of the compiled-in outlines (64-bit FNV-1a of the
// resource's bytes), without decoding them: what was worked out from other
// land is not taken for this land's.
quint64 LandFingerprint();

} // namespace vurn
