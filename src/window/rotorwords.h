#pragma once

// How the window, its menu and its map name a rotor and who holds it, so
// that every place a rotor is shown says the same: its name, who has
// control of it and since when, and a rotor of another station that
// cannot be reached said as such.

#include "station/stationaccess.h"

#include <QString>

// "pos-2 since 09:41 UTC"; empty while nobody holds the lease.
QString heldByText(const StationAccess::ControlLease &lease);

// Whether `state` is another station's rotor that cannot be reached now
// (its station or the broker is gone).
bool unreachable(const StationAccess::RotorState &state);

// The rotor's name, then who holds it or that it cannot be reached:
// "Tribander at shack-1", "Tribander at shack-1 — held by pos-2",
// "Tribander at shack-1 — unreachable", "Tribander at shack-1 — line
// lost" (its owner's line to it is down). Just the name for a rotor that
// is free and within reach.
QString rotorTitle(const StationAccess::RotorState &state);

// The line the caption and the map's figures end with: "held by pos-2
// since 09:41 UTC", "unreachable", "line lost", or empty.
QString rotorStatusLine(const StationAccess::RotorState &state);
