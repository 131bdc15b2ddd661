#include "azimuthcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// GS-232 azimuth commands carry exactly three digits; the controller's
// range runs 90 degrees past north so a turn can go on through it.
constexpr std::size_t kHeadingDigits = 3;
constexpr int kHighestHeadingDeg = 450;

constexpr std::string_view kUnknownCommandAnswer = "?>\r\n";

std::optional<int> headingOf(std::string_view command)
{
    if (command.size() != 1 + kHeadingDigits || command[0] != 'M')
        return std::nullopt;
    int degrees = 0;
    for (const char digit : command.substr(1)) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        degrees = degrees * 10 + (digit - '0');
    }
    if (degrees > kHighestHeadingDeg)
        return std::nullopt;
    return degrees;
}

} // namespace

AzimuthController::AzimuthController(double rateDegPerSec)
    : rateDegPerSec_(rateDegPerSec)
{
}

std::string AzimuthController::handle(std::string_view command, Clock::time_point now)
{
    if (const auto target = headingOf(command)) {
        startDeg_ = heading(now);
        startTime_ = now;
        targetDeg_ = *target;
        turning_ = true;
        return {};
    }
    if (command == "C") {
        // "+0" then the heading in three digits: +0045.
        char answer[16];
        std::snprintf(answer, sizeof answer, "+0%03ld\r\n", std::lround(heading(now)));
        return answer;
    }
    if (command == "S") {
        startDeg_ = heading(now);
        turning_ = false;
        return {};
    }
    return std::string(kUnknownCommandAnswer);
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
