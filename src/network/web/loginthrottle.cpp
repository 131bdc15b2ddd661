/*
 * Keeps expiring deadlines in two tables, one by address and one by network. fail() writes both
 * and blocks an address on its fifth live failure; blocked() and suspect() just read them, so
 * expired entries stay until a later fail() drops them.
 */
#include "network/web/loginthrottle.h"

#include <QHostAddress>

#include <algorithm>
#include <iterator>

bool LoginThrottle::blocked(const QString &address) const
{
    const auto record = m_records.constFind(address);
    return record != m_records.cend() && record->blockedNow();
}

bool LoginThrottle::suspect(const QString &address) const
{
    const auto record = m_records.constFind(address);
    // A block empties the failure list, so failedLately() alone could miss a blocked address.
    if (record != m_records.cend() && (record->blockedNow() || record->failedLately()))
        return true;
    const auto network = m_networkFailures.constFind(networkOf(address));
    return network != m_networkFailures.cend() && !network->hasExpired();
}

void LoginThrottle::fail(const QString &address)
{
    const QString network = networkOf(address);
    // A key already in its table adds no entry, so it needs no sweep.
    if ((!m_records.contains(address) && m_records.size() >= kMaxAddresses)
        || (!m_networkFailures.contains(network) && m_networkFailures.size() >= kMaxAddresses))
        forgetOld();
    m_networkFailures.insert(network, QDeadlineTimer(kWindow));
    Record &record = m_records[address];
    // Failures 50 seconds apart never reach five: each expires after a minute, so at most two are
    // live.
    record.failures.removeIf([](const QDeadlineTimer &failure) { return failure.hasExpired(); });
    record.failures.append(QDeadlineTimer(kWindow));
    if (record.failures.size() >= kMaxFailures) {
        record.isBlocked = true;
        record.blockedUntil = QDeadlineTimer(kBlock);
        // Counting starts from zero again: the next block takes five new failures.
        record.failures.clear();
    }
}

void LoginThrottle::forgetOld()
{
    m_records.removeIf([](const auto &entry) {
        return !entry.value().blockedNow() && !entry.value().failedLately();
    });
    m_networkFailures.removeIf([](const auto &entry) { return entry.value().hasExpired(); });
    // Everyone is recent: the flood forgets itself rather than grow.
    if (m_records.size() >= kMaxAddresses)
        m_records.clear();
    if (m_networkFailures.size() >= kMaxAddresses)
        m_networkFailures.clear();
}

QString LoginThrottle::networkOf(const QString &address)
{
    const QHostAddress host(address);
    bool isIpv4 = false;
    // An IPv4-mapped IPv6 address converts too, and so shares the /24 key of its plain form.
    const quint32 ipv4 = host.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4 & 0xffffff00u).toString() + QStringLiteral("/24");
    Q_IPV6ADDR bytes = host.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}
