/*
 * Keeps a total and a per-address tally in step: a successful take() adds one to both, and
 * release() subtracts one from both under the same plain() key.
 */
#include "network/connectioncount.h"

ConnectionCount::ConnectionCount(int maxTotal, int maxPerAddress)
    : m_maxTotal(maxTotal)
    , m_maxPerAddress(maxPerAddress)
{
}

bool ConnectionCount::take(const QHostAddress &address)
{
    if (m_total >= m_maxTotal)
        return false;
    int &count = m_byAddress[plain(address)];
    if (count >= m_maxPerAddress)
        return false;
    ++count;
    ++m_total;
    return true;
}

void ConnectionCount::release(const QHostAddress &address)
{
    const auto found = m_byAddress.find(plain(address));
    // An address with nothing counted returns before the total is touched, so the total stays the
    // sum of the tallies.
    if (found == m_byAddress.end())
        return;
    --m_total;
    // Only the addresses with a connection open are kept.
    if (--*found == 0)
        m_byAddress.erase(found);
}

QHostAddress ConnectionCount::plain(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}
