#pragma once

// The GS-232 line as bytes: the commands VURN writes besides the turns and
// moves of rotatorcommand.h, and the controller's answers read back. Pure:
// no line, no clock, no Qt.
//
// The controller answers C with its heading and C2 with both axes, each
// answer a line that ends with CR (some clones send CR LF, or LF alone).
// GS-232A writes "+0123" and "+0123+0045"; GS-232B "AZ=123" and
// "AZ=123  EL=045"; clones "AZ=123EL=045". Whole degrees, three digits
// each. Anything else on the line ("?>" for a command it refused, noise
// while it powers up) is no answer and is never acted on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::gs232 {

// C asks for the heading; C2 asks an azimuth-elevation controller for both
// axes.
inline constexpr std::string_view kHeadingQuery = "C\r";
inline constexpr std::string_view kPositionQuery = "C2\r";
// S stops every axis at once.
inline constexpr std::string_view kStopCommand = "S\r";
// The stop when it may cut a command short: the CR ends whatever part of
// that command the controller has, which it then refuses (or, for a
// truncated M, starts a turn the S stops at once), so that the S is read as
// a command of its own instead of the tail of a garbled one.
inline constexpr std::string_view kStopAfterCut = "\rS\r";

// The controller positions the M and W commands carry, degrees: three
// digits each and no sign, so from 0 up to an overlap controller's end in
// azimuth, and over the top to the horizon behind in elevation.
inline constexpr double kMinPositionDeg = 0.0;
inline constexpr double kMaxAzimuthDeg = 450.0;
inline constexpr double kMaxElevationDeg = 180.0;

// The longest answer line worth reading ("AZ=123", "+0123", "AZ=123  EL=045"
// with room for wider spacing), bytes.
inline constexpr std::size_t kMaxAnswerBytes = 32;

// The heading in an answer to C, without its line end: "+0nnn" (GS-232A)
// or "AZ=nnn" (GS-232B), degrees; nothing for any other line.
std::optional<int> ParseHeading(std::string_view line);

// The azimuth and elevation in an answer to C2, without its line end,
// degrees: "+0aaa+0eee" (GS-232A), "AZ=aaa  EL=eee" with any spacing
// (GS-232B), or "AZ=aaaEL=eee" as some clones send; nothing for any other
// line.
struct Position {
    int azimuthDeg;
    int elevationDeg;
};
std::optional<Position> ParsePosition(std::string_view line);

// What one answer line tells: the heading, and the elevation when the
// controller turns in both and said it. An azimuth-elevation controller's
// line is read as an answer to C2 first, then as one to C.
struct Reading {
    int azimuthDeg;
    std::optional<int> elevationDeg;
};
std::optional<Reading> ParseReading(std::string_view line, bool withElevation);

// Cuts the bytes the controller sends, as they come in any pieces, into
// answer lines. A line longer than kMaxAnswerBytes cannot be an answer: it
// is cut there and its bytes are dropped up to its end, so a chattering
// controller costs no memory. Empty lines (the LF after a CR) are skipped.
class AnswerLines
{
public:
    // The lines `bytes` completes, in order; the part of a line after the
    // last line end waits for the next bytes.
    std::vector<std::string> Feed(std::string_view bytes);
    // Forgets the part of a line that waits.
    void Clear() { m_line.clear(); }

private:
    std::string m_line;
};

} // namespace vurn::gs232
