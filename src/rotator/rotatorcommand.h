#pragma once

// What the Rotate and jog buttons send: the GS-232 turn-to-azimuth command
// for a stored azimuth, and the 2-degree jog steps.

#include <optional>
#include <string>

namespace vurn {

// The text of a whole number as it is shown and sent: a sign position (space
// for zero and positive, "-" for negative) followed by the decimal digits of
// the magnitude without leading zeros, e.g. " 45", " 0", "-12". Any finite
// value gets its exact decimal digits (a fraction is rounded to the nearest
// whole number first); infinities and NaN read " inf", "-inf" and " nan".
std::string StrForm(double value);

// The five-byte GS-232 "M" command for an azimuth in whole degrees:
// "M", three digits with leading zeros, CR; e.g. "M045\r". The sign is
// dropped (-5 sends M005). Nothing when the digits do not fit in three.
std::optional<std::string> RotateCommand(double azimuth);

// The GS-232 "W" command of an azimuth-elevation controller: "W", the
// azimuth and the elevation as three digits each with leading zeros, a
// space between them, CR; e.g. "W120 045\r". Whole degrees, rounded as
// StrForm() rounds. Nothing for a value below zero or one that needs more
// than three digits.
std::optional<std::string> TurnBothCommand(double azimuthDeg, double elevationDeg);

// A move: the antenna turns one way until it is stopped or sent elsewhere.
// The values are Hamlib's ROT_MOVE_UP, ROT_MOVE_DOWN, ROT_MOVE_LEFT (CCW)
// and ROT_MOVE_RIGHT (CW), as rotctl's M command and rot_move() take them.
enum class MoveDirection { Up = 2, Down = 4, Left = 8, Right = 16 };

// Whether a move turns the elevation axis (up, down) rather than the azimuth.
constexpr bool MovesElevation(MoveDirection direction)
{
    return direction == MoveDirection::Up || direction == MoveDirection::Down;
}

// The GS-232 command of a move: "R" clockwise, "L" anticlockwise, "U" up,
// "D" down, each with its CR.
std::string MoveCommand(MoveDirection direction);
// The GS-232 command that ends a move on its axis: "A" (azimuth) or "E"
// (elevation), with its CR. "S" ends both.
std::string EndMoveCommand(MoveDirection direction);

// Azimuth (whole degrees) plus 2, wrapping above 359: 358 -> 0, 360 -> 2.
double JogCW(double azimuth);
// Azimuth (whole degrees) minus 2, wrapping below 0: 0 -> 358, 1 -> 359.
double JogCCW(double azimuth);

// The heading of the long path for a short-path azimuth in degrees: the
// azimuth plus 180, wrapped into 0..359 (42 -> 222, 360 -> 180, 180 -> 0).
double LongPath(double azimuth);

} // namespace vurn
