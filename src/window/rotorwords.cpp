#include "window/rotorwords.h"

#include <QStringList>

namespace {

// The link word of another station's rotor while no state of it can
// arrive (StationAccess::RotorState::link).
const QString kUnreachableLink = QStringLiteral("unreachable");
const QString kTitleSeparator = QStringLiteral(" — ");

// Another station's rotor whose line its owner reports down ("line lost",
// "line closed"); empty otherwise. The station's own say theirs in their
// notices.
QString remoteLineText(const StationAccess::RotorState &state)
{
    if (state.station.isEmpty() || unreachable(state) || state.link == QLatin1String("open"))
        return {};
    return QStringLiteral("line ") + state.link;
}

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
    if (const QString line = remoteLineText(state); !line.isEmpty())
        return state.name + kTitleSeparator + line;
    if (state.lease.held())
        return state.name + kTitleSeparator + QStringLiteral("held by ") + state.lease.holder;
    return state.name;
}

QString rotorStatusLine(const StationAccess::RotorState &state)
{
    QStringList parts;
    if (unreachable(state))
        parts << kUnreachableLink;
    if (const QString line = remoteLineText(state); !line.isEmpty())
        parts << line;
    if (state.lease.held())
        parts << QStringLiteral("held by ") + heldByText(state.lease);
    return parts.join(QStringLiteral(", "));
}
