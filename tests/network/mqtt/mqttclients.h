#pragma once

// Debian's own MQTT clients as a test's operating positions: mosquitto_sub
// gathering what it receives, mosquitto_pub sending one message, each with
// an account of the test's broker; and VURN's own position's side.

#include "mqttbroker.h"
#include "network/mqtt/mqttposition.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>
#include <optional>

// One message as mosquitto_sub prints it with kFormat.
struct Seen {
    QString topic;
    bool retained = false;
    QByteArray correlation;
    QJsonObject json;
    QByteArray payload;
};
inline const QString kSeenFormat = QStringLiteral("MSG\t%t\t%r\t%D\t%p");

// mosquitto_sub as account `name` on `topics`, what it prints gathered as
// it comes; ready once the broker took the subscriptions.
class Subscriber
{
public:
    Subscriber(const MqttBroker &broker, const QString &name, const QStringList &topics)
    {
        QStringList arguments = broker.clientArguments(name);
        arguments << "-V"
                  << "mqttv5"
                  << "-d"
                  << "-F" << kSeenFormat;
        for (const QString &topic : topics)
            arguments << "-t" << topic;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().chopped(1);
                if (line.contains("received SUBACK"))
                    m_ready = true;
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() < 5 || fields[0] != "MSG")
                    continue;
                Seen seen{QString::fromUtf8(fields[1]),
                          fields[2] == "1",
                          fields[3],
                          {},
                          line.mid(fields[0].size() + fields[1].size() + fields[2].size()
                                   + fields[3].size() + 4)};
                seen.json = QJsonDocument::fromJson(seen.payload).object();
                m_seen << seen;
            }
        });
        // Line-buffered: its debug lines (SUBACK) come as they are written.
        m_process.start(QStringLiteral("stdbuf"), QStringList{"-oL", "mosquitto_sub"} + arguments);
    }
    ~Subscriber()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool ready() const { return m_ready; }
    const QList<Seen> &seen() const { return m_seen; }
    // The first message on `topic`, if any came.
    std::optional<Seen> first(const QString &topic) const
    {
        for (const Seen &seen : m_seen) {
            if (seen.topic == topic)
                return seen;
        }
        return std::nullopt;
    }
    // The last message on `topic`, if any came.
    std::optional<Seen> last(const QString &topic) const
    {
        for (auto it = m_seen.crbegin(); it != m_seen.crend(); ++it) {
            if (it->topic == topic)
                return *it;
        }
        return std::nullopt;
    }
    void clear() { m_seen.clear(); }

private:
    QProcess m_process;
    bool m_ready = false;
    QList<Seen> m_seen;
};

// mosquitto_pub as `name`, waited for: whether it ended well, and what it
// printed (a broker's refusal among it).
struct Published {
    bool ok = false;
    QByteArray output;
};
inline Published PublishAs(const MqttBroker &broker, const QString &name, const QString &topic,
                           const QByteArray &payload, const QStringList &more = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("mosquitto_pub"), broker.clientArguments(name)
                                                       << "-t" << topic << "-m"
                                                       << QString::fromUtf8(payload) << more);
    const bool ended = process.waitForFinished(kHangGuardMs);
    return {ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAll()};
}

// VURN's side of an operating position, as account `name`, connecting;
// nothing when it cannot start.
inline std::unique_ptr<MqttPosition> StartedPosition(const MqttBroker &broker, const QString &name)
{
    NetworkPlan plan;
    plan.mqtt = broker.account(name);
    auto made = std::make_unique<MqttPosition>();
    if (!made->start(plan, name).isEmpty())
        return nullptr;
    return made;
}
