#pragma once

// A real Debian mosquitto for a test: the README's configuration and ACL as
// written (their paths and port put in place, the listener on loopback), a
// CA, broker and client certificates made with openssl for the test, the
// accounts made with mosquitto_passwd, on a free port that stays the same
// when the broker is restarted.

#include "station/settings.h"

#include "freeport.h"
#include "hangguard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

class MqttBroker
{
public:
    MqttBroker()
    {
        const QString ca = path("ca");
        run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2",
                        "-subj", "/CN=VURN test shack CA"});
        certificate(QStringLiteral("broker"), QStringLiteral("subjectAltName=IP:127.0.0.1"));
        QFile readme(QStringLiteral(VURN_README));
        if (!readme.open(QIODevice::ReadOnly))
            qFatal("no README");
        const QString text = QString::fromUtf8(readme.readAll());
        const QString folder = m_dir.path() + QLatin1Char('/');
        m_config = block(text, QStringLiteral("conf")).replace("/etc/mosquitto/vurn/", folder);
        write(QStringLiteral("acl"), block(text, QStringLiteral("acl")).toUtf8());
    }
    ~MqttBroker() { stop(); }

    quint16 port() const { return m_port; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // An account of the broker's password file, with a client certificate
    // of its own; its password in a file only its owner may read.
    void addAccount(const QString &name)
    {
        const QString password = name + QStringLiteral("-secret");
        QStringList arguments{"-b"};
        if (!QFile::exists(path("passwd")))
            arguments << "-c";
        run("mosquitto_passwd", arguments << path("passwd") << name << password);
        write(name + ".password", password.toUtf8() + '\n');
        QFile::setPermissions(path(name + ".password"), QFile::ReadOwner | QFile::WriteOwner);
        certificate(name, QStringLiteral("extendedKeyUsage=clientAuth"));
    }

    // What a VURN of account `name` is set to.
    MqttChoice account(const QString &name) const
    {
        MqttChoice choice;
        choice.host = QStringLiteral("127.0.0.1");
        choice.port = m_port;
        choice.user = name;
        choice.passwordFile = path(name + ".password");
        choice.cafile = path("ca.pem");
        choice.certfile = path(name + ".pem");
        choice.keyfile = path(name + ".key");
        // Loopback: tls=auto would speak plain MQTT, which this broker refuses.
        choice.tls = MqttChoice::Tls::On;
        return choice;
    }
    // mosquitto_pub's and mosquitto_sub's options for account `name`.
    QStringList clientArguments(const QString &name) const
    {
        return {"-h",       "127.0.0.1",         "-p",     QString::number(m_port),
                "--cafile", path("ca.pem"),      "--cert", path(name + ".pem"),
                "--key",    path(name + ".key"), "-u",     name,
                "-P",       name + "-secret"};
    }

    // Starts the broker (again, on the port it had) and waits until it
    // listens. A port found free that another program took before the
    // broker bound it: the first start tries others.
    bool start()
    {
        constexpr int kAttempts = 5;
        const bool choosing = m_port == 0;
        for (int attempt = 0; attempt < (choosing ? kAttempts : 1); ++attempt) {
            if (choosing && (m_port = freePort()) == 0)
                return false;
            QString config = m_config;
            config.replace(QRegularExpression(QStringLiteral("^listener 8883$"),
                                              QRegularExpression::MultilineOption),
                           QStringLiteral("listener %1 127.0.0.1").arg(m_port));
            // The broker stays the test's own user, who made its files (as
            // root it would become the mosquitto user, who may not read them).
            config += QStringLiteral("user %1\n")
                          .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
            write(QStringLiteral("mosquitto.conf"), config.toUtf8());
            const qsizetype logged = log().size();
            m_broker = std::make_unique<QProcess>();
            m_broker->setProcessChannelMode(QProcess::MergedChannels);
            m_broker->setStandardOutputFile(path("broker.log"), QIODevice::Append);
            m_broker->start(QStringLiteral(VURN_MOSQUITTO), {"-c", path("mosquitto.conf")});
            if (!m_broker->waitForStarted())
                return false;
            // It says it runs once every listener is open, and ends at once
            // when one cannot be.
            const auto said = [&] { return log().mid(logged); };
            (void)QTest::qWaitFor([&] { return !running() || said().contains(" running\n"); },
                                  kHangGuardMs);
            if (running() && said().contains(" running\n"))
                return true;
            m_broker.reset();
            if (!said().contains("Address already in use"))
                return false;
        }
        return false;
    }
    bool running() const { return m_broker && m_broker->state() == QProcess::Running; }
    void stop()
    {
        if (!m_broker)
            return;
        m_broker->terminate();
        m_broker->waitForFinished();
        m_broker.reset();
    }
    QByteArray log() const
    {
        QFile file(path("broker.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    static void run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished() || process.exitCode() != 0)
            qFatal("%s failed: %s", qPrintable(program), process.readAll().constData());
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
    }
    // A key and a certificate signed by the test's CA, with `extension`.
    void certificate(const QString &name, const QString &extension)
    {
        const QString base = path(name);
        write(name + ".ext", extension.toUtf8());
        run("openssl",
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name});
        run("openssl",
            {"x509", "-req", "-in", base + ".csr", "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
             "-CAcreateserial", "-out", base + ".pem", "-days", "2", "-extfile", base + ".ext"});
    }
    // The README's fenced block of `kind` (```conf, ```acl).
    static QString block(const QString &text, const QString &kind)
    {
        const QString opening = QStringLiteral("```%1\n").arg(kind);
        const qsizetype start = text.indexOf(opening);
        const qsizetype end = text.indexOf(QStringLiteral("```"), start + opening.size());
        if (start < 0 || end < 0)
            qFatal("the README has no %s block", qPrintable(kind));
        return text.mid(start + opening.size(), end - start - opening.size());
    }

    QTemporaryDir m_dir;
    QString m_config;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_broker;
};
