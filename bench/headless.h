#pragma once

// What the benchmarks of vurn --headless's listeners share: a free port on
// loopback, the event loop run until something happens, the station's
// account made as its operator makes it, and the station's memory read
// from /proc.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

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
    addUser.start(vurn, {QStringLiteral("--add-user"), user, QStringLiteral("--role"), QStringLiteral("view")});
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
