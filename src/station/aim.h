#pragma once

// One request to point a rotor's antenna, whoever asks (the window, a
// logger, a tracker, the web page), and what became of it. Every azimuth
// and elevation here is the antenna's, never the controller's position.
//
// Header only: the network module, which needs none of the station's code,
// speaks it too.

#include <QString>

#include <optional>
#include <utility>

struct Aim {
    // How the bearing was asked for.
    enum class Path {
        Short,    // the bearing as it is
        Long,     // the other way round the earth: the bearing turned round
        BothWays, // as it is, the antenna working both ways for this turn
    };

    Aim() = default;
    explicit Aim(double bearingDeg, std::optional<double> aboveHorizonDeg = std::nullopt,
                 Path asked = Path::Short, QString locatorAimedAt = QString())
        : azimuthDeg(bearingDeg)
        , elevationDeg(aboveHorizonDeg)
        , path(asked)
        , locator(std::move(locatorAimedAt))
    {
    }

    // The antenna's bearing, degrees clockwise from north; for the long
    // path, the short path's bearing.
    double azimuthDeg = 0.0;
    // Degrees above the horizon, for a rotor with an elevation axis;
    // nothing: azimuth only (a rotor without one ignores it anyway).
    std::optional<double> elevationDeg;
    Path path = Path::Short;
    // The Maidenhead locator aimed at, when the request named one: once the
    // turn is sent it is the last locator aimed at.
    QString locator;
    // Who asks, for the rotor's control lease (ControlLease): a web user, an
    // operating position. Empty for the station's own doors (the window, a
    // rotctld client, a logger's packet), which no lease holds back.
    QString holder;
    // Sent even when it is the aim last sent: the operator's own click in
    // the window, which always goes out as it did. Streams of aims (a
    // tracker, another program, the body followed) leave it off.
    bool resend = false;
    // The controller's own side of the zenith: never the flipped position
    // over the top (a park position is where the controller rests).
    bool ownSide = false;
};

// A request to move an antenna one way until it is stopped or aimed
// elsewhere (rotctl's M), in the antenna's terms; the values are Hamlib's
// ROT_MOVE_UP, ROT_MOVE_DOWN, ROT_MOVE_CCW and ROT_MOVE_CW.
enum class Move { Up = 2, Down = 4, Anticlockwise = 8, Clockwise = 16 };

// What became of a request, in a word.
enum class TurnOutcome {
    Done,    // handed to the controller (or held back as the one last sent)
    Refused, // no such rotor, or its controller cannot point there; nothing sent
    NoLink,  // no controller link at the moment (closed, lost, reopening)
};

// What became of a request, as a value each door maps to its own answer
// (a rotctld RPRT code, an HTTP status, a count): no door reads the text.
enum class TurnCode {
    Sent,                // on the line
    Held,                // taken, not sent: the aim is the one last sent (in the
                         // line's resolution) or within the rotor's tolerance of it
    NoRotor,             // the station has no such rotor
    NoLink,              // no controller link at the moment
    NotFinite,           // an azimuth or elevation that is no finite number
    AzimuthOutOfRange,   // the antenna cannot be turned to that bearing
    ElevationOutOfRange, // nor raised to that elevation
    LeaseHeld,           // another holder has the rotor's control lease
    NotFound,            // no heading of that name; a call placed in no entity
    NoLocator,           // no station locator to aim from
    NotAvailable,        // the rotor's link cannot do that
    HeldForWind,         // the station's rotors are parked for the wind
    Refused,             // refused for a reason its text alone gives
};

struct TurnResult {
    TurnResult() = default;
    // `why`: the station's own words for a refusal, empty otherwise.
    TurnResult(TurnCode what, QString why = QString())
        : code(what)
        , reason(std::move(why))
        , sent(what == TurnCode::Sent)
    {
        switch (what) {
        case TurnCode::Sent:
        case TurnCode::Held:
            outcome = TurnOutcome::Done;
            break;
        case TurnCode::NoLink:
            outcome = TurnOutcome::NoLink;
            break;
        default:
            outcome = TurnOutcome::Refused;
            break;
        }
    }

    // The outcome in a word, for a refusal its text alone explains.
    TurnResult(TurnOutcome what, QString why, bool onTheLine = false)
        : TurnResult(what == TurnOutcome::Done     ? (onTheLine ? TurnCode::Sent : TurnCode::Held)
                     : what == TurnOutcome::NoLink ? TurnCode::NoLink
                                                   : TurnCode::Refused,
                     std::move(why))
    {
    }

    TurnCode code = TurnCode::Held;
    TurnOutcome outcome = TurnOutcome::Done;
    // Why not, for a refused turn, as the user reads it; empty otherwise.
    QString reason;
    // Done and on the line; false for an aim held back (TurnCode::Held).
    bool sent = false;
    // For TurnCode::LeaseHeld: who holds the lease.
    QString holder;

    bool done() const { return outcome == TurnOutcome::Done; }
};
