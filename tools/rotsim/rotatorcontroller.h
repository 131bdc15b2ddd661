#pragma once

// A Yaesu GS-232 rotator controller: it takes the commands a logging or
// pointing program sends and turns a simulated antenna at a fixed rate on
// each axis. An azimuth controller unless told it has an elevation axis,
// 0 to 90 degrees, or 0 to 180 for a rotor that turns over the top.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RotatorController
{
public:
    using Clock = std::chrono::steady_clock;

    // How the controller answers: the GS-232A (+0nnn) or the GS-232B
    // (AZ=nnn) form.
    enum class ReplyForm { A, B };

    // The controller's axes: how fast each turns, degrees a second, and
    // how far up the elevation axis goes (none: azimuth only).
    struct Setup {
        double azimuthRateDegPerSec = 6.0;
        double elevationRateDegPerSec = 3.0;
        ReplyForm form = ReplyForm::A;
        std::optional<int> highestElevationDeg;
    };

    explicit RotatorController(const Setup &setup);

    // Carries out one command, given without its CR, and returns the answer
    // to send back ("" for none). Headings nnn and elevations eee are
    // degrees in three digits:
    //   Mnnn      turn toward nnn, 000..450; no answer
    //   Wnnn eee  turn toward nnn, 000..450, and elevation eee: within the
    //             elevation axis's range, or 000..180 and ignored without
    //             one; no answer
    //   C         the heading now: A "+0nnn" CR LF, B "AZ=nnn" CR LF
    //   C2        heading and elevation (000 without an elevation axis):
    //             A "+0nnn+0eee" CR LF, B "AZ=nnn  EL=eee" CR LF
    //   B         the elevation now: A "+0eee" CR LF, B "EL=eee" CR LF
    //   R, L      turn clockwise (toward 450), anticlockwise (toward 000)
    //   A         stop the azimuth
    //   U, D      raise (toward the top), lower (toward 000), with an
    //             elevation axis
    //   E         stop the elevation, with an elevation axis
    //   X1..X4    the speed; taken, the rates stay as they are
    //   S         stop both axes where they are; no answer
    //   (empty)   a bare CR: A "?>" CR LF, B no answer
    //   else      "?>" CR LF
    std::string handle(std::string_view command, Clock::time_point now);

    // The heading and the elevation in degrees at `now`, between the start
    // and the target of each axis's current turn.
    double heading(Clock::time_point now) const;
    double elevation(Clock::time_point now) const;

    // When the next turn of an axis reaches its target; nothing while both
    // stand still.
    std::optional<Clock::time_point> arrival() const;
    // Ends the turns that have reached their targets by `now`; what
    // arrived, one line each: "reached nnn" for the azimuth, "reached
    // elevation eee" for the elevation.
    std::vector<std::string> arrive(Clock::time_point now);

private:
    // One axis: where it was when its turn began, and where it goes.
    struct Axis {
        Axis(double rate, int highest)
            : rateDegPerSec(rate)
            , highestDeg(highest)
        {
        }

        double rateDegPerSec;
        int highestDeg;
        double startDeg = 0.0;
        int targetDeg = 0;
        Clock::time_point startTime;
        bool turning = false;

        double position(Clock::time_point now) const;
        std::optional<Clock::time_point> arrival() const;
        void turnToward(int targetDeg, Clock::time_point now);
        void stop(Clock::time_point now);
    };

    bool hasElevation() const { return highestElevationDeg_.has_value(); }

    ReplyForm form_;
    std::optional<int> highestElevationDeg_;
    Axis azimuth_;
    Axis elevation_;
};
