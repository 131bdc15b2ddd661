#include "window/rotorwords.h"

#include <QStringList>

namespace {

// The link word of another station's rotor while no state of it can
// arrive (StationAccess::RotorState::link).
const QString kUnreachableLink = QStringLiteral("unreachable");
const QString kTitleSeparator = QStringLiteral(" — ");

} // namespace

QString heldByText(const StationAccess::ControlLease &lease)
{
    if (!lease.held())
        return {};
    if (!lease.since.isValid())
        return lease.holder;
    // Whole minutes of UTC, as the shack's log keeps time.
    return QStringLiteral("%1 since %2 UTC")
        .arg(lease.holder, lease.since.toUTC().toString(QStringLiteral("HH:mm")));
}

bool unreachable(const StationAccess::RotorState &state)
{
    return state.link == kUnreachableLink;
}

QString rotorTitle(const StationAccess::RotorState &state)
{
    if (unreachable(state))
        return state.name + kTitleSeparator + kUnreachableLink;
    if (state.lease.held())
        return state.name + kTitleSeparator + QStringLiteral("held by ") + state.lease.holder;
    return state.name;
}

QString rotorStatusLine(const StationAccess::RotorState &state)
{
    QStringList parts;
    if (unreachable(state))
        parts << kUnreachableLink;
    if (state.lease.held())
        parts << QStringLiteral("held by ") + heldByText(state.lease);
    return parts.join(QStringLiteral(", "));
}
