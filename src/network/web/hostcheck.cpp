#include "network/web/hostcheck.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The host of a Host header, lower case and without a trailing dot, and
// whether it was an IPv6 literal in brackets; empty when the header is no
// host[:port].
std::pair<QString, bool> hostOf(const QByteArray &header)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9._-]+))(?::[0-9]{0,5})?$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return {};
    const bool bracketed = match.capturedLength(1) > 0;
    QString host = match.captured(bracketed ? 1 : 2).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return {host, bracketed};
}

} // namespace

HostCheck::HostCheck(const QStringList &names)
{
    for (const QString &name : names) {
        const QHostAddress address(name);
        if (address.isNull())
            m_names << hostOf(name.toLatin1()).first;
        else
            m_addresses << address;
    }
}

bool HostCheck::accepts(const QByteArray &header, const QHostAddress &local) const
{
    const auto [host, bracketed] = hostOf(header);
    if (host.isEmpty())
        return false;
    const QHostAddress address(host);
    // Only an IPv6 address goes in brackets (and one goes nowhere else: the
    // form has no colon outside them).
    if (bracketed && address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    // An IPv4 client of an IPv6 socket is served on a mapped address.
    bool mapped = false;
    const quint32 ipv4 = local.toIPv4Address(&mapped);
    const QHostAddress served = mapped ? QHostAddress(ipv4) : local;
    if (!address.isNull()) {
        return address.isEqual(served, QHostAddress::ConvertV4MappedToIPv4)
               || std::any_of(m_addresses.begin(), m_addresses.end(),
                              [&](const QHostAddress &named) {
                                  return address.isEqual(named,
                                                         QHostAddress::ConvertV4MappedToIPv4);
                              });
    }
    return (host == QLatin1String("localhost") && served.isLoopback()) || m_names.contains(host);
}
