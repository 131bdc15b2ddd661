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
//
// The soonest position for one aim can be the wrong one for the next: a
// target crossing the azimuth stop at a low elevation makes the soonest
// plan flip the elevation axis across the sky in the middle of a pass.
// So an aim may keep to the half of the elevation axis the rotor is on,
// and a pass known ahead (the Sun, the Moon) is planned whole, for the
// least turning over all of it.

#include <optional>
#include <vector>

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

// The half of a 0-180 elevation axis a position is in: in front (up to the
// zenith) or over the top (past it, the azimuth turned round).
enum class Half { Front, OverTheTop };
Half HalfOf(const ControllerPosition &position);

// The controller position that points the antenna at `azimuthDeg` and, on
// a rotor with an elevation axis, `elevationDeg` (nothing: azimuth only,
// the elevation left as it is). Among the positions that point the
// antenna that way, the one reached soonest from `from` (where the
// controller is, or was last sent); without it, not flipped, the azimuth
// as a bearing (0 to 360) where that is in range, else the lowest. A plain
// rotor takes `azimuthDeg` as it is. Nothing when no
// position is within the controller's ranges. `side`: whether the flipped
// position may stand in for the one asked. `keep`: a position in that half
// is taken whenever there is one the controller reaches without going the
// long way round (more than half a turn in azimuth: a stop in the way);
// only without one the soonest in either.
std::optional<ControllerPosition> PlanAim(double azimuthDeg, std::optional<double> elevationDeg,
                                          const RotorGeometry &rotor,
                                          std::optional<ControllerPosition> from,
                                          Side side = Side::Nearest,
                                          std::optional<Half> keep = std::nullopt);

// Every controller position that points the antenna at `azimuthDeg`,
// `elevationDeg` within the controller's ranges, as PlanAim() takes
// `side`; PlanAim() chooses one of them.
std::vector<ControllerPosition> PositionsFor(double azimuthDeg, std::optional<double> elevationDeg,
                                             const RotorGeometry &rotor, Side side = Side::Nearest);

// One aim of a pass known ahead, in the antenna's terms.
struct PassAim {
    double azimuthDeg = 0.0;
    double elevationDeg = 0.0;
};
// The controller positions, one for each aim in turn, that follow the
// whole pass with the least time spent turning, starting from `from`
// (where the controller is; without it, from the first aim); a second
// turning in the middle of the pass, off the target, counts several times
// one spent getting to its start. An aim no position reaches keeps the
// position before it (the first: nothing, and an empty plan when none is
// reached at all).
std::vector<ControllerPosition> PlanPass(const std::vector<PassAim> &aims,
                                         const RotorGeometry &rotor,
                                         std::optional<ControllerPosition> from);

// How long the controller takes from `from` to `to`, seconds: both axes
// turn at once, so the slower one sets the time.
double TravelSeconds(const ControllerPosition &from, const ControllerPosition &to,
                     const RotorGeometry &rotor);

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
