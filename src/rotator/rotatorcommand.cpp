#include "rotator/rotatorcommand.h"

#include "geometry/azimuth.h"

#include <charconv>
#include <cmath>

namespace vurn {

namespace {

constexpr char kTurnCommand = 'M';     // GS-232 "turn to azimuth"
constexpr char kTurnBothCommand = 'W'; // GS-232 "turn to azimuth and elevation"
constexpr char kCarriageReturn = '\r';
// The controller takes the azimuth as exactly three digits, 000..450.
constexpr std::size_t kCommandDigits = 3;

constexpr double kJogStepDeg = 2.0;
// A clockwise jog wraps once it passes the last whole degree before north.
constexpr double kLastDegreeBeforeNorth = 359.0;

// Room for the digits of the largest finite double (309) and a sign.
constexpr std::size_t kLongestText = 320;

} // namespace

std::string StrForm(double value)
{
    const std::string sign = value < 0 ? "-" : " ";
    if (std::isnan(value))
        return " nan";
    if (std::isinf(value))
        return sign + "inf";

    char digits[kLongestText];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                         std::chars_format::fixed, 0);
    // Cannot fail: the buffer holds every finite double in fixed notation.
    (void)ec;
    return sign + std::string(digits, end);
}

namespace {

// A whole number of degrees as the controller takes it: three digits with
// leading zeros, the sign dropped; nothing when it needs more.
std::optional<std::string> threeDigits(double degrees)
{
    const std::string digits = StrForm(degrees).substr(1);
    if (digits.empty() || digits.size() > kCommandDigits
        || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::string(kCommandDigits - digits.size(), '0') + digits;
}

} // namespace

std::optional<std::string> RotateCommand(double azimuth)
{
    const auto digits = threeDigits(azimuth);
    if (!digits)
        return std::nullopt;
    return kTurnCommand + *digits + kCarriageReturn;
}

std::optional<std::string> TurnBothCommand(double azimuthDeg, double elevationDeg)
{
    // The W command has no sign: a position below zero is no position.
    if (std::round(azimuthDeg) < 0.0 || std::round(elevationDeg) < 0.0)
        return std::nullopt;
    const auto azimuth = threeDigits(azimuthDeg);
    const auto elevation = threeDigits(elevationDeg);
    if (!azimuth || !elevation)
        return std::nullopt;
    return kTurnBothCommand + *azimuth + ' ' + *elevation + kCarriageReturn;
}

std::string MoveCommand(MoveDirection direction)
{
    switch (direction) {
    case MoveDirection::Up:
        return "U\r";
    case MoveDirection::Down:
        return "D\r";
    case MoveDirection::Left:
        return "L\r";
    case MoveDirection::Right:
        break;
    }
    return "R\r";
}

std::string EndMoveCommand(MoveDirection direction)
{
    return MovesElevation(direction) ? "E\r" : "A\r";
}

double JogCW(double azimuth)
{
    double a = azimuth + kJogStepDeg;
    if (a > kLastDegreeBeforeNorth)
        a = a - kFullTurnDeg;
    return a;
}

double JogCCW(double azimuth)
{
    double a = azimuth - kJogStepDeg;
    if (a < 0)
        a = a + kFullTurnDeg;
    return a;
}

double LongPath(double azimuth)
{
    return WrapAzimuth(azimuth + kHalfTurnDeg);
}

} // namespace vurn
