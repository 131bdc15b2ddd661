#pragma once

// Ports a test may listen on: the operating system hands out one that no
// socket holds (bind port 0 and read back which it gave), so that a test
// never takes a port another program, another test or a running VURN holds.
// The port is let go for the code under test to bind.

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

// A TCP port on `address` that nothing listens on now; 0 when none is had.
inline quint16 freePort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}

// A UDP port on `address` that no socket holds now; 0 when none is had.
inline quint16 freeUdpPort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    QUdpSocket probe;
    if (!probe.bind(address, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

// A free UDP port on `address` whose next port `next` is bound to, for a
// program answering on the port after the one it is asked on (PST's AZ?);
// 0 when none is had.
inline quint16
freeUdpPortBefore(QUdpSocket &next,
                  const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    constexpr int kTries = 100;
    for (int tries = 0; tries < kTries; ++tries) {
        next.close();
        if (!next.bind(address, 0, QAbstractSocket::DontShareAddress) || next.localPort() < 2)
            continue;
        const quint16 before = quint16(next.localPort() - 1);
        QUdpSocket probe;
        if (probe.bind(address, before, QAbstractSocket::DontShareAddress))
            return before;
    }
    next.close();
    return 0;
}
