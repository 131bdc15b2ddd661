#pragma once

// Where to turn a rotor's controller so that its antenna points at an
// azimuth and, on an azimuth-elevation rotor, an elevation: the antenna's
// offset from the controller's zero, an antenna that works both ways, a
// controller that turns past a full circle (an overlap controller, 0 to
// 450, or -180 to 180), and an elevation axis that turns over the top
// (0 to 180). Plain C++.
//
// Several controller positions point the antenna the same way: the
// azimuth and its copies a whole turn apart within the range, the back of
// a bidirectional antenna, and on a 0-180 elevation axis the flipped
// position (azimuth + 180, elevation 180 - e). The plan takes the one the
// controller reaches soonest from where it is, both axes turning at once
// at their own speeds. Because the side the controller is on is always
// the nearest, a target that moves (a satellite through the zenith, a
// bearing across north) is followed without a half-turn.

#include <optional>

namespace vurn {

// A position in the controller's frame: what goes on the line.
struct ControllerPosition {
    double azimuthDeg = 0.0;
    // Nothing: the elevation axis is left where it is (or there is none).
    std::optional<double> elevationDeg;

    bool operator==(const ControllerPosition &other) const
    {
        return azimuthDeg == other.azimuthDeg && elevationDeg == other.elevationDeg;
    }
};

struct RotorGeometry {
    // Degrees the antenna points clockwise of the controller's zero.
    double offsetDeg = 0.0;
    // The antenna works both ways (a dipole, a SteppIR in 180° mode).
    bool bidirectional = false;
    // The azimuths the controller takes, degrees.
    double minDeg = 0.0;
    double maxDeg = 360.0;
    // The elevation axis, when the rotor has one: the elevations it takes,
    // degrees above the horizon; past 90 the antenna looks over the top,
    // at the back azimuth.
    bool hasElevation = false;
    double minElevationDeg = 0.0;
    double maxElevationDeg = 90.0;
    // How fast each axis turns, degrees per second (a G-5500 turns about
    // 360° in 60 s and 180° in 60 s).
    double azimuthSpeedDegPerS = 6.0;
    double elevationSpeedDegPerS = 3.0;

    // No offset, one way, 0 to 360 in azimuth, no elevation past the
    // zenith: the azimuth goes out as it is.
    bool isPlain() const;
};

// Which side of the zenith a plan may take on a 0-180 elevation axis.
enum class Side {
    Nearest, // the side reached soonest
    AsAsked, // the elevation as given: past 90 the asker chose over the top
};

// The controller position that points the antenna at `azimuthDeg` and, on
// a rotor with an elevation axis, `elevationDeg` (nothing: azimuth only,
// the elevation left as it is). Among the positions that point the
// antenna that way, the one reached soonest from `from` (where the
// controller is, or was last sent); without it, the lowest azimuth, not
// flipped. A plain rotor takes `azimuthDeg` as it is. Nothing when no
// position is within the controller's ranges. `side`: whether the flipped
// position may stand in for the one asked.
std::optional<ControllerPosition> PlanAim(double azimuthDeg, std::optional<double> elevationDeg,
                                          const RotorGeometry &rotor,
                                          std::optional<ControllerPosition> from,
                                          Side side = Side::Nearest);

// The azimuth alone: PlanAim() for a rotor turned in azimuth only.
std::optional<double> PlanTurn(double azimuthDeg, const RotorGeometry &rotor,
                               std::optional<double> fromDeg);

// The antenna's bearing and elevation for the controller position
// `position`: the inverse of the plan. `askedDeg` picks which end of a
// bidirectional antenna is meant (the one nearer the azimuth asked for).
struct AntennaPointing {
    double azimuthDeg = 0.0;
    std::optional<double> elevationDeg;
};
AntennaPointing PointingOf(const ControllerPosition &position, const RotorGeometry &rotor,
                           double askedDeg);

} // namespace vurn
