#pragma once

// What the station offers the programs that aim through it (rotctld
// clients, logger packets): their one way to the rotator. The network code
// holds this interface, never a link or a window, and answers its clients
// from what it reads here.
//
// Header only, so that the network module, loaded on demand, needs none of
// the station's code: the station implements it, the module calls it.

#include <QString>

#include <optional>
#include <utility>

class StationAccess
{
public:
    // What became of a request.
    enum class Outcome {
        Done,     // handed to the controller
        Refused,  // the controller cannot point there; nothing sent
        NoLink,   // no controller link at the moment (closed, lost, reopening)
    };

    virtual ~StationAccess() = default;

    // Turns to `azimuthDeg` (whole degrees), which becomes the target.
    virtual Outcome turn(double azimuthDeg) = 0;
    virtual Outcome stop() = 0;
    virtual Outcome park() = 0;

    // Where the antenna points: the controller's heading where it reports
    // one, else the target, degrees.
    virtual double position() const = 0;
    // The azimuths the controller takes, degrees: {minimum, maximum}.
    virtual std::pair<double, double> azimuthRange() const = 0;
    // Whether a controller link is there to command.
    virtual bool linkAvailable() const = 0;

    // The target azimuth, whole degrees.
    virtual double target() const = 0;
    // The last heading the controller reported, degrees; nothing when it is
    // not read.
    virtual std::optional<double> heading() const = 0;
    // The link's state in a word: "open", "lost" (coming back by itself) or
    // "closed".
    virtual QString linkStateText() const = 0;
    // The target moved 2 degrees clockwise (or anticlockwise) and sent.
    virtual Outcome jog(bool clockwise) = 0;
    // The target turned round by 180 degrees and sent.
    virtual Outcome turnLongPath() = 0;
    // This station's Maidenhead locator; empty when the settings give none.
    virtual QString locator() const = 0;
};
