#pragma once

// vurn --headless as one station of a test's shack: a settings file and a
// broker account of its own, its rotors' GS-232 lines pseudo-terminals
// held here (they outlive the program, as a controller outlives a crash),
// and each rotor's rotctld door on a free loopback port.

#include "mqttbroker.h"
#include "pty.h"

#include "freeport.h"
#include "hangguard.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

#include <signal.h>

class HeadlessStation
{
public:
    // A station `name` (its broker account too) with a rotor of each name;
    // with none, a position's computer that has no rotor of its own.
    HeadlessStation(const QString &name, const QStringList &rotorNames)
        : m_name(name)
        , m_rotorNames(rotorNames)
    {
        for (qsizetype index = 0; index < rotorNames.size(); ++index)
            m_lines.push_back(std::make_unique<Pty>());
        m_ports.resize(rotorNames.size());
    }
    ~HeadlessStation() { kill(); }

    // Also serves the web page, on a free port of its own.
    void serveWeb() { m_web = true; }
    quint16 webPort() const { return m_webPort; }
    // Also takes N1MM Logger+'s rotor packets, on a free UDP port of its own.
    void serveUdp() { m_udp = true; }
    quint16 n1mmPort() const { return m_n1mmPort; }
    // Also serves another station's rotor `id` (ROTOR@STATION) to rotctld
    // clients, on a free port of its own ([mqtt] listen=).
    void serveRemoteRotctld(const QString &id) { m_remoteListen = id; }
    quint16 remoteRotctldPort() const { return m_remotePort; }
    // A web account of role `role`, as its operator adds it.
    bool addWebUser(const QString &user, const QByteArray &password, const QString &role)
    {
        QProcess adding;
        adding.setProcessEnvironment(environment());
        adding.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        adding.setStandardOutputFile(QProcess::nullDevice());
        adding.start(QStringLiteral(VURN_PROGRAM),
                     {QStringLiteral("--add-user"), user, QStringLiteral("--role"), role});
        adding.write(password + '\n');
        adding.closeWriteChannel();
        return adding.waitForFinished(kHangGuardMs) && adding.exitCode() == 0;
    }

    const QString &name() const { return m_name; }
    const QStringList &rotorNames() const { return m_rotorNames; }
    int rotorCount() const { return int(m_rotorNames.size()); }
    Pty &line(int index) { return *m_lines[std::size_t(index)]; }
    quint16 rotctldPort(int index) const { return m_ports[index]; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QByteArray log() const
    {
        QFile file(m_home.filePath(QStringLiteral("vurn.err")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program on `broker`, `arguments` after --headless; whether
    // it serves every door. A port found free that another program took
    // before the station bound it: started again on others.
    bool start(const MqttBroker &broker, const QStringList &arguments = {})
    {
        constexpr int kAttempts = 5;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            kill();
            writeSettings(broker);
            m_process = std::make_unique<QProcess>();
            m_process->setProcessEnvironment(environment());
            m_process->setStandardOutputFile(QProcess::nullDevice());
            m_process->setStandardErrorFile(m_home.filePath(QStringLiteral("vurn.err")));
            m_process->start(QStringLiteral(VURN_PROGRAM),
                             QStringList{QStringLiteral("--headless")} + arguments);
            if (!m_process->waitForStarted())
                return false;
            // The start names each door once it listens, the web page last.
            const QByteArray last =
                m_web   ? QByteArray("the web page on")
                : m_udp ? QByteArray("N1MM Logger+ rotor packets on")
                : rotorCount() == 0
                    ? QByteArray("no rotor of its own")
                    : QStringLiteral("rotctld clients of rotor %1 on").arg(rotorCount()).toUtf8();
            (void)QTest::qWaitFor([&] { return !running() || log().contains(last); }, kHangGuardMs);
            if (running() && log().contains(last))
                return true;
            if (!log().contains("already in use"))
                return false;
        }
        return false;
    }
    // Ends it as its service manager does, with SIGTERM; whether it ended
    // well (under AddressSanitizer: with no leak or error found).
    bool stop()
    {
        if (!running())
            return false;
        m_process->terminate();
        const bool ended = m_process->waitForFinished(kHangGuardMs);
        const bool well =
            ended && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        kill();
        return well;
    }
    // Freezes it (SIGSTOP), as a hung computer or a pulled network cable
    // leaves its connections open and silent; thaws it again (SIGCONT).
    void freeze(bool frozen)
    {
        if (running())
            ::kill(pid_t(m_process->processId()), frozen ? SIGSTOP : SIGCONT);
    }
    // Ends it as a crash or a pulled plug would: no goodbye.
    void kill()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
    }

    // Hamlib's rotctl asked `command` of rotor `index`'s rotctld door;
    // what it printed, or why it failed.
    std::optional<QByteArray> rotctl(int index, const QStringList &command) const
    {
        return rotctlAt(rotctldPort(index), command);
    }
    // Hamlib's rotctl, as a rotctld client, at `port` of this VURN.
    static std::optional<QByteArray> rotctlAt(quint16 port, const QStringList &command)
    {
        QProcess rotctl;
        rotctl.setProcessChannelMode(QProcess::MergedChannels);
        rotctl.start(QStringLiteral("rotctl"),
                     QStringList{"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(port)}
                         + command);
        if (!rotctl.waitForFinished(kHangGuardMs) || rotctl.exitStatus() != QProcess::NormalExit
            || rotctl.exitCode() != 0) {
            qWarning("rotctl %s: %s", qPrintable(command.join(' ')), rotctl.readAll().constData());
            return std::nullopt;
        }
        return rotctl.readAll();
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        return environment;
    }
    void writeSettings(const MqttBroker &broker)
    {
        const MqttChoice account = broker.account(m_name);
        QString text;
        for (int index = 0; index < rotorCount(); ++index) {
            m_ports[index] = freePort();
            const QString listen = QStringLiteral("listen=127.0.0.1:%1\n").arg(m_ports[index]);
            text += index == 0 ? QStringLiteral("[rotator]\n")
                               : QStringLiteral("[rotator%1]\n%2").arg(index + 1).arg(listen);
            text += QStringLiteral("name=%1\nport=%2\n")
                        .arg(m_rotorNames[index],
                             QString::fromStdString(m_lines[std::size_t(index)]->slavePath()));
        }
        if (rotorCount() > 0 || m_udp)
            text += QStringLiteral("[network]\n");
        if (rotorCount() > 0)
            text += QStringLiteral("listen=127.0.0.1:%1\n").arg(m_ports[0]);
        if (m_udp) {
            m_n1mmPort = freeUdpPort();
            text += QStringLiteral("udp=true\nn1mmPort=%1\npstPort=%2\nn1mmStatus=\n")
                        .arg(m_n1mmPort)
                        .arg(freeUdpPort());
        }
        if (m_web) {
            m_webPort = freePort();
            text += QStringLiteral("[web]\nlisten=127.0.0.1:%1\n").arg(m_webPort);
        }
        text += QStringLiteral("[mqtt]\nbroker=127.0.0.1:%1\nstation=%2\nuser=%2\npasswordFile=%3\n"
                               "cafile=%4\ncertfile=%5\nkeyfile=%6\ntls=on\n")
                    .arg(broker.port())
                    .arg(m_name, account.passwordFile, account.cafile, account.certfile,
                         account.keyfile);
        if (!m_remoteListen.isEmpty()) {
            m_remotePort = freePort();
            text +=
                QStringLiteral("listen=%1=127.0.0.1:%2\n").arg(m_remoteListen).arg(m_remotePort);
        }
        QDir(m_home.path()).mkpath(QStringLiteral("vurn"));
        QFile settings(m_home.filePath(QStringLiteral("vurn/vurn.conf")));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text.toUtf8()) < 0)
            qFatal("cannot write the settings of %s", qPrintable(m_name));
    }

    QString m_name;
    QStringList m_rotorNames;
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<Pty>> m_lines;
    QList<quint16> m_ports;
    bool m_web = false;
    quint16 m_webPort = 0;
    bool m_udp = false;
    quint16 m_n1mmPort = 0;
    QString m_remoteListen;
    quint16 m_remotePort = 0;
    std::unique_ptr<QProcess> m_process;
};
