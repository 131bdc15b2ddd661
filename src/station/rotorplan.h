#pragma once

// Where to turn a rotor's controller so that its antenna points at an
// azimuth: the antenna's offset from the controller's zero, an antenna that
// works both ways, and a controller that turns past a full circle (an
// overlap controller, 0 to 450). Plain C++.

#include <optional>

namespace vurn {

struct RotorGeometry {
    // Degrees the antenna points clockwise of the controller's zero.
    double offsetDeg = 0.0;
    // The antenna works both ways (a dipole, a SteppIR in 180° mode).
    bool bidirectional = false;
    // The azimuths the controller takes, degrees.
    double minDeg = 0.0;
    double maxDeg = 360.0;

    // No offset, one way, 0 to 360: the azimuth goes out as it is.
    bool isPlain() const;
};

// The controller azimuth, degrees, that points the antenna at `azimuthDeg`:
// azimuthDeg - offset (and + 180 for a bidirectional antenna), by whole
// turns within the controller's range, the one nearest to `fromDeg` (where
// the controller is, or was last sent; without it, the lowest). A plain
// rotor takes `azimuthDeg` as it is. Nothing when no position is in range.
std::optional<double> PlanTurn(double azimuthDeg, const RotorGeometry &rotor,
                               std::optional<double> fromDeg);

} // namespace vurn
