#pragma once

// Ports a test may listen on: the operating system hands out one that no
// socket holds (bind port 0 and read back which it gave), so that a test
// never takes a port another program, another test or a running VURN holds.
// The port is let go for the code under test to bind.

#include <QHostAddress>
#include <QString>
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

// A port found free may be taken by another program before the code under
// test binds it. startOnFreePorts() calls `start(attempt)`, which finds its
// ports (anew when `attempt` is above 0), starts what listens on them and
// returns the report of its start, empty when all went well; while the
// report says a port was already in use, it is called again, up to five
// times. Returns the last report.
template <typename Start>
QString startOnFreePorts(Start &&start)
{
    constexpr int kAttempts = 5;
    QString report;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        report = start(attempt);
        if (!report.contains(QLatin1String("already in use")))
            break;
    }
    return report;
}

// `listen` ("ADDRESS:PORT") on another free port, kept in `port`, when it
// names the port found free before, `port`; else `listen` as it is.
inline QString listenOnAnotherFreePort(const QString &listen, quint16 &port)
{
    const QString suffix = QLatin1Char(':') + QString::number(port);
    if (port == 0 || !listen.endsWith(suffix))
        return listen;
    const QString address = listen.chopped(suffix.size());
    port = freePort(QHostAddress(address));
    return address + QLatin1Char(':') + QString::number(port);
}
