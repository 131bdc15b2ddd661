/*
 * Simulates the two axes of a rotator and speaks the GS-232 command language for them. handle()
 * parses a command, starts or stops turns and builds the answer. Nothing runs in between: an axis
 * keeps the start, start time and target of its turn and works out its position from the time
 * passed in. Turns end in arrive(), which the caller has to run once the time given by arrival()
 * has come for a finished turn to be reported. Times must not run backwards from call to call.
 */
#include "rotatorcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// GS-232 headings and elevations carry exactly three digits; the
// controller's azimuth range runs 90 degrees past north so a turn can go on
// through it, and a W command's elevation from horizon to horizon.
constexpr std::size_t kDigits = 3;
constexpr int kHighestHeadingDeg = 450;
constexpr int kHighestElevationDeg = 180;
constexpr int kLowestDeg = 0;

constexpr std::string_view kUnknownCommandAnswer = "?>\r\n";
constexpr std::string_view kAnswerEnd = "\r\n";

// What each form puts before the heading and the elevation of an answer
// (alone, and after the heading), and what it answers a bare CR with.
// Hamlib's GS-232B models send a bare CR after every command that has no
// answer, and a GS-232B lets it pass.
struct Answers {
    std::string_view headingPrefix;
    std::string_view elevationPrefix;
    std::string_view elevationAlonePrefix;
    std::string_view bareCrAnswer;
};
constexpr Answers kAnswersA{"+0", "+0", "+0", kUnknownCommandAnswer};
// With the heading at 90 and the elevation at 45, C2 gives +0090+0045 in form A and AZ=090  EL=045
// in form B. The two spaces separate the figures, so the answer to the B command goes without
// them.
constexpr Answers kAnswersB{"AZ=", "  EL=", "EL=", ""};

// The number in the kDigits digits of `command` from `position`, if they
// are all there and it is no more than `highest`.
std::optional<int> digitsAt(std::string_view command, std::size_t position, int highest)
{
    if (command.size() < position + kDigits)
        return std::nullopt;
    int value = 0;
    for (const char digit : command.substr(position, kDigits)) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    if (value > highest)
        return std::nullopt;
    return value;
}

// A turn command: "Mnnn", or "Wnnn eee".
struct Turn {
    int headingDeg;
    std::optional<int> elevationDeg;
};

// Takes a W command whole or not at all: with a highest elevation of 90, W180 120 yields nothing,
// so neither axis moves and handle() answers ?>. M leaves the elevation empty, and a turn under
// way on that axis goes on.
std::optional<Turn> turnOf(std::string_view command, int highestElevationDeg)
{
    constexpr std::size_t kMLength = 1 + kDigits;
    constexpr std::size_t kWLength = 1 + kDigits + 1 + kDigits;
    if (command.size() == kMLength && command[0] == 'M') {
        if (const auto heading = digitsAt(command, 1, kHighestHeadingDeg))
            return Turn{*heading, std::nullopt};
    }
    if (command.size() == kWLength && command[0] == 'W' && command[1 + kDigits] == ' ') {
        const auto heading = digitsAt(command, 1, kHighestHeadingDeg);
        const auto elevation = digitsAt(command, 1 + kDigits + 1, highestElevationDeg);
        if (heading && elevation)
            return Turn{*heading, elevation};
    }
    return std::nullopt;
}

bool isSpeedCommand(std::string_view command)
{
    return command.size() == 2 && command[0] == 'X' && command[1] >= '1' && command[1] <= '4';
}

std::string threeDigits(long degrees)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03ld", degrees);
    return text;
}

} // namespace

// Moves linearly and holds at the target: from 10 toward 100 at 6 degrees a second it is at 40
// after 5 s, and after 20 s min() cuts 120 to the 90 there were to go. copysign() gives downward
// turns their direction. now must not lie before startTime.
double RotatorController::Axis::position(Clock::time_point now) const
{
    if (!turning)
        return startDeg;
    const double elapsedSec = std::chrono::duration<double>(now - startTime).count();
    const double distanceDeg = targetDeg - startDeg;
    const double movedDeg = std::min(rateDegPerSec * elapsedSec, std::fabs(distanceDeg));
    return startDeg + std::copysign(movedDeg, distanceDeg);
}

// A turn of 90 degrees at 6 a second takes 15 s. One to the present position arrives at startTime,
// so arrive() can report it at once.
std::optional<RotatorController::Clock::time_point> RotatorController::Axis::arrival() const
{
    if (!turning)
        return std::nullopt;
    const std::chrono::duration<double> travel(std::fabs(targetDeg - startDeg) / rateDegPerSec);
    return startTime + std::chrono::duration_cast<Clock::duration>(travel);
}

void RotatorController::Axis::turnToward(int target, Clock::time_point now)
{
    // position() still needs the old start and target, so this comes before they are overwritten.
    // A turn from 0 toward 90 that is redirected after 5 s at 6 a second sets out from 30, without
    // a jump.
    startDeg = position(now);
    startTime = now;
    targetDeg = target;
    turning = true;
}

void RotatorController::Axis::stop(Clock::time_point now)
{
    // Has to be read while turning is still set; afterwards position() would return the old start.
    startDeg = position(now);
    turning = false;
}

RotatorController::RotatorController(const Setup &setup)
    : form_(setup.form)
    , highestElevationDeg_(setup.highestElevationDeg)
    , azimuth_(setup.azimuthRateDegPerSec, kHighestHeadingDeg)
    , elevation_(setup.elevationRateDegPerSec, setup.highestElevationDeg.value_or(kLowestDeg))
{
}

std::string RotatorController::handle(std::string_view command, Clock::time_point now)
{
    const Answers &answers = form_ == ReplyForm::B ? kAnswersB : kAnswersA;
    if (const auto turn = turnOf(command, highestElevationDeg_.value_or(kHighestElevationDeg))) {
        azimuth_.turnToward(turn->headingDeg, now);
        if (turn->elevationDeg && hasElevation())
            elevation_.turnToward(*turn->elevationDeg, now);
        return {};
    }
    const auto headingText = [&] { return threeDigits(std::lround(heading(now))); };
    const auto elevationText = [&] { return threeDigits(std::lround(elevation(now))); };
    if (command == "C")
        return std::string(answers.headingPrefix) + headingText() + std::string(kAnswerEnd);
    if (command == "C2")
        return std::string(answers.headingPrefix) + headingText()
               + std::string(answers.elevationPrefix) + elevationText() + std::string(kAnswerEnd);
    if (command == "B")
        return std::string(answers.elevationAlonePrefix) + elevationText()
               + std::string(kAnswerEnd);
    // Moves run to the end of the axis's range, until stopped.
    if (command == "R" || command == "L" || command == "A") {
        if (command == "A")
            azimuth_.stop(now);
        else
            azimuth_.turnToward(command == "R" ? azimuth_.highestDeg : kLowestDeg, now);
        return {};
    }
    // Without an elevation axis these letters fall through to the ?> at the end.
    if (hasElevation() && (command == "U" || command == "D" || command == "E")) {
        if (command == "E")
            elevation_.stop(now);
        else
            elevation_.turnToward(command == "U" ? elevation_.highestDeg : kLowestDeg, now);
        return {};
    }
    if (isSpeedCommand(command))
        return {};
    if (command == "S") {
        azimuth_.stop(now);
        elevation_.stop(now);
        return {};
    }
    if (command.empty())
        return std::string(answers.bareCrAnswer);
    return std::string(kUnknownCommandAnswer);
}

double RotatorController::heading(Clock::time_point now) const
{
    return azimuth_.position(now);
}

double RotatorController::elevation(Clock::time_point now) const
{
    return elevation_.position(now);
}

// Gives the earlier of the two, so the caller wakes for whichever comes first. min() is applied to
// the values and not to the optionals, because an empty optional compares less than a full one and
// would hide the other axis's arrival.
std::optional<RotatorController::Clock::time_point> RotatorController::arrival() const
{
    const auto azimuth = azimuth_.arrival();
    const auto elevation = elevation_.arrival();
    if (azimuth && elevation)
        return std::min(*azimuth, *elevation);
    return azimuth ? azimuth : elevation;
}

std::vector<std::string> RotatorController::arrive(Clock::time_point now)
{
    std::vector<std::string> arrived;
    for (Axis *axis : {&azimuth_, &elevation_}) {
        // Both axes may be due in one call. Clearing turning keeps a turn from being reported
        // twice, and setting startDeg to the target removes any rounding left from the division in
        // arrival().
        if (const auto at = axis->arrival(); at && *at <= now) {
            axis->startDeg = axis->targetDeg;
            axis->startTime = now;
            axis->turning = false;
            arrived.push_back((axis == &azimuth_ ? "reached " : "reached elevation ")
                              + threeDigits(axis->targetDeg));
        }
    }
    return arrived;
}
