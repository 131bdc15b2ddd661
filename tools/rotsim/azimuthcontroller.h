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

    // How the controller answers: the GS-232A (+0nnn) or the GS-232B
    // (AZ=nnn) form.
    enum class ReplyForm { A, B };

    explicit AzimuthController(double rateDegPerSec, ReplyForm form = ReplyForm::A);

    // Carries out one command, given without its CR, and returns the answer
    // to send back ("" for none). Headings nnn and elevations eee are
    // degrees in three digits:
    //   Mnnn      turn toward nnn, 000..450; no answer
    //   Wnnn eee  turn toward nnn, 000..450, elevation eee (000..180)
    //             ignored; no answer
    //   C         the heading now: A "+0nnn" CR LF, B "AZ=nnn" CR LF
    //   C2        heading and elevation (always 000): A "+0nnn+0eee" CR LF,
    //             B "AZ=nnn  EL=eee" CR LF
    //   S         stop where the antenna is; no answer
    //   (empty)   a bare CR: A "?>" CR LF, B no answer
    //   else      "?>" CR LF
    std::string handle(std::string_view command, Clock::time_point now);

    // The heading in degrees at `now`, between the start and the target of
    // the current turn.
    double heading(Clock::time_point now) const;

    // When the current turn reaches its target; nothing while standing still.
    std::optional<Clock::time_point> arrival() const;
    // Ends the current turn at its target and returns the target.
    int arrive(Clock::time_point now);

private:
    void turnToward(int targetDeg, Clock::time_point now);

    double rateDegPerSec_;
    ReplyForm form_;
    double startDeg_ = 0.0;
    int targetDeg_ = 0;
    Clock::time_point startTime_;
    bool turning_ = false;
};
