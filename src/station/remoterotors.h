#pragma once

// Other stations' rotors, as an operating position finds them on the shack
// network: the seam between the station, which lists them after its own and
// passes every request for one on, and the network module, which carries
// the requests to the station that owns the rotor and brings its answers
// back. The owner judges and plans (offset, overlap, flip); here is only
// what it said of each rotor, in the antenna's frame.
//
// Header only: the station links no network code, and the network module
// none of the station's.

#include "station/aim.h"
#include "station/stationaccess.h"

#include <QString>

#include <functional>
#include <optional>

class RemoteRotors
{
public:
    // A request for another station's rotor, as the owner takes it.
    struct Request {
        enum class Kind { Turn, Stop, Park, Track, Take, Release };
        Request() = default;
        Request(Kind what)
            : kind(what)
        {
        }

        Kind kind = Kind::Turn;
        // A turn: an azimuth (the antenna's bearing, with an elevation for
        // an azimuth-elevation rotor), a call's entity (aimed at from the
        // owner's locator, along the long path or the short one), or a
        // named heading of the owner's.
        std::optional<double> azimuthDeg;
        std::optional<double> elevationDeg;
        QString call;
        bool longPath = false;
        QString preset;
        // Following: the body; nothing: none.
        std::optional<vurn::SkyBody> body;
    };
    // The owner's answer to a request passed on.
    using Answered = std::function<void(const TurnResult &result)>;
    // Told after the rotors changed: `rotor` alone (an index of rotors()),
    // or, with nothing, the list (rotors came or went).
    using Changed = std::function<void(std::optional<int> rotor)>;

    virtual ~RemoteRotors() = default;

    // This position's name on the broker: who holds a lease it takes, and
    // who the owners see asking, whichever of the station's doors asked.
    virtual QString positionName() const = 0;
    // The rotors of every other station on the broker, by station and then
    // in the station's order.
    virtual int count() const = 0;
    // Rotor `rotor` (0 to count() - 1); its `station` is never empty.
    virtual StationAccess::RotorState state(int rotor) const = 0;
    // Passes `request` on to `rotor`'s station. Returns TurnCode::Sent
    // (passed on: `answered` is called once, later, with the owner's
    // answer), or the reason it cannot go (then `answered` is never called).
    virtual TurnResult send(int rotor, const Request &request, const Answered &answered) = 0;
    // Who is told of changes; one at a time, the last given.
    virtual void watch(const Changed &changed) = 0;
};
