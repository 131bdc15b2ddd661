#pragma once

// A turn order (turnorder.h) made the station's: what only the station
// knows added to it, the elevation axis of the rotor it is for, the
// bearing of a locator from the station's own and of a call's entity from
// the country file. The doors that take JSON turn orders (the web page,
// the shack network) both go this way, and are refused alike.

#include "network/turnorder.h"
#include "station/stationaccess.h"

#include <QString>

#include <optional>

namespace vurn {

// A turn the station is asked for.
struct TurnAim {
    // Its bearing (a call's entity's too), elevation and locator; the
    // holder is the door's to set. For a named heading, the bearing is
    // left to the station.
    Aim aim;
    // A call's entity, found.
    std::optional<StationAccess::CallBearing> call;
    // A named heading's name: the station looks it up.
    std::optional<QString> preset;
};

// Why a turn order is refused before the station is asked: the HTTP status
// (400 a value it cannot take, 404 a call it places nowhere or no country
// file) and the sentence the client is answered with.
struct OrderRefusal {
    int status = 400;
    QString text;
};

// `order` for `rotor` of `station`, as `turn` (its holder empty), or why
// not.
std::optional<OrderRefusal> AimTurnOrder(const StationAccess &station, int rotor,
                                         const TurnOrder &order, TurnAim *turn);
// The station's answer to `turn` of `rotor`.
TurnResult CarryOutTurn(StationAccess &station, int rotor, const TurnAim &turn);

} // namespace vurn
