#pragma once

// The connections a server holds open, in all and by the address each came
// from, so that no one client can take every one: a server asks take() of
// each connection it is offered, refuses it when that says no, and gives
// its place back with release() when it closes.
//
// An IPv4 address that came over an IPv6 socket (::ffff:a.b.c.d) counts as
// that IPv4 address.

#include <QHash>
#include <QHostAddress>

class ConnectionCount
{
public:
    ConnectionCount(int maxTotal, int maxPerAddress);

    // Counts one more connection from `address`; false, counting nothing,
    // when there are maxTotal already, or maxPerAddress from that address.
    bool take(const QHostAddress &address);
    // One connection from `address` that take() counted has closed.
    void release(const QHostAddress &address);
    int total() const { return m_total; }

private:
    static QHostAddress plain(const QHostAddress &address);

    int m_maxTotal;
    int m_maxPerAddress;
    int m_total = 0;
    QHash<QHostAddress, int> m_byAddress;
};
