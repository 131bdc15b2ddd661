#pragma once

// Hamlib's own rotctld with its dummy rotator, on the loopback interface, for
// the tests that drive a rotator through Hamlib's network model; and Hamlib's
// rotctl to read where it points.

#include "freeport.h"
#include "hangguard.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>

// Hamlib's rotctld with its dummy rotator on the loopback interface.
class Rotctld
{
public:
    // How long the daemon may take to take connections.
    static constexpr int kStartWaitMs = kHangGuardMs;

    explicit Rotctld(const QStringList &conf = {})
        : m_port(freePort())
        , m_conf(conf)
    {
    }
    ~Rotctld() { kill(); }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    // Listens on `port` instead, as a daemon restarted in another's place.
    void setPort(quint16 port) { m_port = port; }

    // Starts the daemon and waits until it takes connections.
    bool start()
    {
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("1"),
                              QStringLiteral("-T"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-t"), QString::number(m_port)};
        for (const QString &setting : m_conf)
            arguments << QStringLiteral("-C") << setting;
        m_process.start(QStringLiteral("rotctld"), arguments);
        if (!m_process.waitForStarted())
            return false;
        QDeadlineTimer deadline(kStartWaitMs);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // The azimuth Hamlib's own client reads from the daemon, degrees; NaN
    // when it reads none.
    double reading() const
    {
        QProcess rotctl;
        rotctl.start(QStringLiteral("rotctl"),
                     {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), address(),
                      QStringLiteral("p")});
        if (!rotctl.waitForFinished() || rotctl.exitCode() != 0)
            return std::nan("");
        bool ok = false;
        const double azimuthDeg = rotctl.readAllStandardOutput().split('\n').value(0).toDouble(&ok);
        return ok ? azimuthDeg : std::nan("");
    }

private:
    quint16 m_port;
    QStringList m_conf;
    QProcess m_process;
};
