/*
 * Handles a turn order in two steps. AimTurnOrder() works out the aim without changing the station
 * and either fills the caller's TurnAim or returns a refusal with a status code and a reason;
 * CarryOutTurn() then hands the aim to the station. Call the second only when the first returned
 * nothing, as a refusal can leave the TurnAim partly filled.
 */
#include "network/turnaim.h"

#include "geometry/locatorbearing.h"
#include "station/settingschecks.h"

namespace vurn {

// `turn` must not be null and should be fresh: a call left from an earlier order would win in
// CarryOutTurn().
std::optional<OrderRefusal> AimTurnOrder(const StationAccess &station, int rotor,
                                         const TurnOrder &order, TurnAim *turn)
{
    using Problem = StationAccess::CallBearing::Problem;
    if (order.elevationDeg && !station.rotorState(rotor).hasElevation)
        return OrderRefusal{400, QStringLiteral("This rotor turns in azimuth only.")};
    turn->aim.elevationDeg = order.elevationDeg;
    switch (order.kind) {
    case TurnOrder::Kind::Azimuth:
        turn->aim.azimuthDeg = order.azimuthDeg;
        break;
    case TurnOrder::Kind::Locator: {
        const QString home = station.stationLocator();
        if (const QString why = stationLocatorRefusal(home); !why.isEmpty())
            return OrderRefusal{400, why};
        const std::optional<double> bearing =
            RemoteLocatorBearing(home.toStdString(), order.locator.toStdString());
        if (!bearing)
            return OrderRefusal{400, QStringLiteral(
                                         "The station's own locator %1 is no locator to aim from.")
                                         .arg(home)};
        turn->aim.azimuthDeg = *bearing;
        turn->aim.locator = order.locator;
        break;
    }
    case TurnOrder::Kind::Call: {
        const StationAccess::CallBearing bearing = station.callBearing(order.call, order.longPath);
        // 400 where the station lacks a locator to aim from, 404 where the call cannot be looked
        // up.
        switch (bearing.problem) {
        case Problem::None:
            break;
        case Problem::NoLocator:
            return OrderRefusal{400, bearing.why};
        case Problem::UnknownCall:
        case Problem::NoCountryFile:
            return OrderRefusal{404, bearing.why};
        }
        turn->aim.azimuthDeg = bearing.azimuthDeg;
        turn->call = bearing;
        break;
    }
    // No azimuth is set here; the station gets the preset itself.
    case TurnOrder::Kind::Preset:
        turn->preset = order.preset;
        break;
    }
    return std::nullopt;
}

TurnResult CarryOutTurn(StationAccess &station, int rotor, const TurnAim &turn)
{
    // At most one of call and preset is set by AimTurnOrder(); azimuth and locator orders set
    // neither and reach the plain turn below.
    if (turn.call)
        return station.aimRotorAtCall(rotor, *turn.call, turn.aim);
    if (turn.preset)
        return station.turnRotorToPreset(rotor, *turn.preset, turn.aim);
    return station.turn(rotor, turn.aim);
}

} // namespace vurn
