/*
 * Turns the station's coded result of a command into an HTTP status, an outcome word and a reason.
 * A code without a status of its own, such as an azimuth out of range, ends as 400.
 */
#include "network/turnanswer.h"

namespace vurn {

TurnAnswer AnswerOf(const TurnResult &result)
{
    const auto refused = [&result](int status) {
        return TurnAnswer{status, QStringLiteral("refused"), result.reason};
    };
    // There is no default label, so a compiler that warns of unhandled enumerators can point at a
    // code added later.
    switch (result.code) {
    case TurnCode::Sent:
    case TurnCode::Held:
        return {200, QStringLiteral("done"), {}};
    case TurnCode::NoLink:
        // Another station's rotor says what is gone: its broker or its station.
        return {503, QStringLiteral("no link"),
                result.reason.isEmpty() ? QStringLiteral("The controller is not connected.")
                                        : result.reason};
    case TurnCode::LeaseHeld:
        return refused(409);
    case TurnCode::NotFound:
        return refused(404);
    case TurnCode::NotAvailable:
        return refused(501);
    case TurnCode::HeldForWind:
        return refused(423);
    case TurnCode::NoRotor:
    case TurnCode::NotFinite:
    case TurnCode::AzimuthOutOfRange:
    case TurnCode::ElevationOutOfRange:
    case TurnCode::NoLocator:
    case TurnCode::Refused:
        break;
    }
    return refused(400);
}

} // namespace vurn
