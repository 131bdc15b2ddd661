#pragma once

// What the benchmarks of vurn --headless's listeners share: a free port on
// loopback, the event loop run until something happens, the station's
// account made as its operator makes it, the station's memory read from
// /proc, and live viewers on plain sockets.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <functional>

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until `done`, sleeping between events rather than
// spinning: a busy benchmark would take the CPU from the station it times.
inline bool runUntil(const std::function<bool()> &done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The environment of a vurn whose settings and accounts are in `config`.
inline QProcessEnvironment configEnvironment(const QString &config)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return environment;
}

// vurn --add-user `user` --role view, the password on standard input.
inline bool addViewAccount(const QString &vurn, const QString &config, const QString &user,
                           const QByteArray &password)
{
    QProcess addUser;
    addUser.setProcessEnvironment(configEnvironment(config));
    addUser.start(vurn, {QStringLiteral("--add-user"), user, QStringLiteral("--role"),
                         QStringLiteral("view")});
    addUser.write(password + "\n");
    addUser.closeWriteChannel();
    return addUser.waitForFinished() && addUser.exitCode() == 0;
}

// A field of /proc/PID/status given in kB (VmRSS:, VmHWM:), in MiB; -1
// when there is none.
inline double statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Forgets the process's peak resident set (Linux: clear_refs 5).
inline void resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The upgrade of a connection to the live state's WebSocket, for the
// session `cookie` (vurn_session=...).
inline QByteArray liveUpgradeRequest(const QByteArray &cookie)
{
    return "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nCookie: "
           + cookie + "\r\n\r\n";
}

// A live viewer on a plain socket from `source`, which QWebSocket cannot
// choose (and the station takes only a few connections from one address):
// counts the text messages the station sends it into `*received`.
class CountingViewer : public QObject
{
public:
    CountingViewer(quint16 port, const QHostAddress &source, const QByteArray &cookie,
                   int *received)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this, received] {
            m_got += m_socket.readAll();
            *received += takeMessages();
        });
        m_socket.bind(source);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(liveUpgradeRequest(cookie));
    }

private:
    // The text frames whole in m_got, after the upgrade's answer; the
    // station's frames are never masked (RFC 6455, 5.2).
    int takeMessages()
    {
        if (!m_upgraded) {
            const qsizetype end = m_got.indexOf("\r\n\r\n");
            if (end < 0)
                return 0;
            m_upgraded = true;
            m_got.remove(0, end + 4);
        }
        int messages = 0;
        while (m_got.size() >= 2) {
            const int opcode = quint8(m_got[0]) & 0x0f;
            qint64 length = quint8(m_got[1]) & 0x7f;
            qsizetype head = 2;
            if (length == 126 && m_got.size() >= 4) {
                length = qFromBigEndian<quint16>(m_got.constData() + 2);
                head = 4;
            } else if (length == 127 && m_got.size() >= 10) {
                length = qint64(qFromBigEndian<quint64>(m_got.constData() + 2));
                head = 10;
            } else if (length >= 126) {
                break;
            }
            if (m_got.size() < head + length)
                break;
            messages += opcode == 1 ? 1 : 0;
            m_got.remove(0, head + length);
        }
        return messages;
    }

    QTcpSocket m_socket;
    QByteArray m_got;
    bool m_upgraded = false;
};
