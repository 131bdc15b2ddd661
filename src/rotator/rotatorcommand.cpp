#include "rotator/rotatorcommand.h"

#include "geometry/azimuth.h"

#include <charconv>
#include <cmath>

namespace vurn {

namespace {

constexpr char kTurnCommand = 'M';   // GS-232 "turn to azimuth"
constexpr char kCarriageReturn = '\r';
// The controller takes the azimuth as exactly three digits, 000..450.
constexpr std::size_t kCommandDigits = 3;

constexpr double kJogStepDeg = 2.0;
constexpr double kFullCircleDeg = 360.0;
// The long path leaves the other way round the earth.
constexpr double kHalfCircleDeg = 180.0;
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
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits,
                                         std::fabs(value), std::chars_format::fixed, 0);
    // Cannot fail: the buffer holds every finite double in fixed notation.
    (void)ec;
    return sign + std::string(digits, end);
}

std::optional<std::string> RotateCommand(double azimuth)
{
    const std::string digits = StrForm(azimuth).substr(1);
    if (digits.empty() || digits.size() > kCommandDigits
        || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;

    std::string command(1, kTurnCommand);
    command.append(kCommandDigits - digits.size(), '0');
    command += digits;
    command += kCarriageReturn;
    return command;
}

double JogCW(double azimuth)
{
    double a = azimuth + kJogStepDeg;
    if (a > kLastDegreeBeforeNorth)
        a = a - kFullCircleDeg;
    return a;
}

double JogCCW(double azimuth)
{
    double a = azimuth - kJogStepDeg;
    if (a < 0)
        a = a + kFullCircleDeg;
    return a;
}

double LongPath(double azimuth)
{
    return WrapAzimuth(azimuth + kHalfCircleDeg);
}

} // namespace vurn
