#pragma once

// The azimuth half of a Yaesu GS-232 rotator controller: it takes the
// commands a logging or pointing program sends and turns a simulated
// antenna at a fixed rate.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class AzimuthController
{
public:
    using Clock = std::chrono::steady_clock;

    explicit AzimuthController(double rateDegPerSec);

    // Carries out one command, given without its CR, and returns the answer
    // to send back ("" for none):
    //   Mnnn  turn toward nnn degrees, 000..450; no answer
    //   C     "+0nnn" CR LF, the heading now
    //   S     stop where the antenna is; no answer
    //   else  "?>" CR LF
    std::string handle(std::string_view command, Clock::time_point now);

    // The heading in degrees at `now`, between the start and the target of
    // the current turn.
    double heading(Clock::time_point now) const;

    // When the current turn reaches its target; nothing while standing still.
    std::optional<Clock::time_point> arrival() const;
    // Ends the current turn at its target and returns the target.
    int arrive(Clock::time_point now);

private:
    double rateDegPerSec_;
    double startDeg_ = 0.0;
    int targetDeg_ = 0;
    Clock::time_point startTime_;
    bool turning_ = false;
};
