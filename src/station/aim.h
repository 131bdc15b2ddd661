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
};

// A request to move an antenna one way until it is stopped or aimed
// elsewhere (rotctl's M), in the antenna's terms; the values are Hamlib's
// ROT_MOVE_UP, ROT_MOVE_DOWN, ROT_MOVE_CCW and ROT_MOVE_CW.
enum class Move { Up = 2, Down = 4, Anticlockwise = 8, Clockwise = 16 };

// What became of a request.
enum class TurnOutcome {
    Done,    // handed to the controller (or within its tolerance of the last turn)
    Refused, // no such rotor, or its controller cannot point there; nothing sent
    NoLink,  // no controller link at the moment (closed, lost, reopening)
};

struct TurnResult {
    TurnResult() = default;
    TurnResult(TurnOutcome what, QString why, bool onTheLine = false)
        : outcome(what)
        , reason(std::move(why))
        , sent(onTheLine)
    {
    }

    TurnOutcome outcome = TurnOutcome::Done;
    // Why not, for a refused turn; empty otherwise.
    QString reason;
    // Done and on the line; false for an aim within the rotor's tolerance
    // of the last one sent, which is not sent again.
    bool sent = false;

    bool done() const { return outcome == TurnOutcome::Done; }
};
