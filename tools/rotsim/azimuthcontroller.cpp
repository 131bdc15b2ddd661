#include "azimuthcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// GS-232 headings and elevations carry exactly three digits; the
// controller's azimuth range runs 90 degrees past north so a turn can go on
// through it, its elevation range from horizon to horizon.
constexpr std::size_t kDigits = 3;
constexpr int kHighestHeadingDeg = 450;
constexpr int kHighestElevationDeg = 180;
// The simulated rotator has no elevation axis; it reports the horizon.
constexpr int kElevationDeg = 0;

constexpr std::string_view kUnknownCommandAnswer = "?>\r\n";
constexpr std::string_view kAnswerEnd = "\r\n";

// What each form puts before the heading and the elevation of an answer,
// and what it answers a bare CR with. Hamlib's GS-232B models send a bare
// CR after every command that has no answer, and a GS-232B lets it pass.
struct Answers {
    std::string_view headingPrefix;
    std::string_view elevationPrefix;
    std::string_view bareCrAnswer;
};
constexpr Answers kAnswersA{"+0", "+0", kUnknownCommandAnswer};
constexpr Answers kAnswersB{"AZ=", "  EL=", ""};

const Answers &answersOf(AzimuthController::ReplyForm form)
{
    return form == AzimuthController::ReplyForm::B ? kAnswersB : kAnswersA;
}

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

// The heading a turn command asks for: "Mnnn", or "Wnnn eee" whose
// elevation must be well formed but is not used.
std::optional<int> headingOf(std::string_view command)
{
    constexpr std::size_t kMLength = 1 + kDigits;
    constexpr std::size_t kWLength = 1 + kDigits + 1 + kDigits;
    if (command.size() == kMLength && command[0] == 'M')
        return digitsAt(command, 1, kHighestHeadingDeg);
    if (command.size() == kWLength && command[0] == 'W' && command[1 + kDigits] == ' '
        && digitsAt(command, 1 + kDigits + 1, kHighestElevationDeg))
        return digitsAt(command, 1, kHighestHeadingDeg);
    return std::nullopt;
}

std::string threeDigits(long degrees)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03ld", degrees);
    return text;
}

} // namespace

AzimuthController::AzimuthController(double rateDegPerSec, ReplyForm form)
    : rateDegPerSec_(rateDegPerSec)
    , form_(form)
{
}

std::string AzimuthController::handle(std::string_view command, Clock::time_point now)
{
    const Answers &answers = answersOf(form_);
    if (const auto target = headingOf(command)) {
        turnToward(*target, now);
        return {};
    }
    if (command == "C" || command == "C2") {
        std::string answer =
            std::string(answers.headingPrefix) + threeDigits(std::lround(heading(now)));
        if (command == "C2")
            answer += std::string(answers.elevationPrefix) + threeDigits(kElevationDeg);
        return answer + std::string(kAnswerEnd);
    }
    if (command == "S") {
        startDeg_ = heading(now);
        turning_ = false;
        return {};
    }
    if (command.empty())
        return std::string(answers.bareCrAnswer);
    return std::string(kUnknownCommandAnswer);
}

void AzimuthController::turnToward(int targetDeg, Clock::time_point now)
{
    startDeg_ = heading(now);
    startTime_ = now;
    targetDeg_ = targetDeg;
    turning_ = true;
}

double AzimuthController::heading(Clock::time_point now) const
{
    if (!turning_)
        return startDeg_;
    const double elapsedSec = std::chrono::duration<double>(now - startTime_).count();
    const double distanceDeg = targetDeg_ - startDeg_;
    const double movedDeg = std::min(rateDegPerSec_ * elapsedSec, std::fabs(distanceDeg));
    return startDeg_ + std::copysign(movedDeg, distanceDeg);
}

std::optional<AzimuthController::Clock::time_point> AzimuthController::arrival() const
{
    if (!turning_)
        return std::nullopt;
    const std::chrono::duration<double> travel(std::fabs(targetDeg_ - startDeg_) / rateDegPerSec_);
    return startTime_ + std::chrono::duration_cast<Clock::duration>(travel);
}

int AzimuthController::arrive(Clock::time_point now)
{
    startDeg_ = targetDeg_;
    startTime_ = now;
    turning_ = false;
    return targetDeg_;
}
