#pragma once

// The station's side of the shack network: its rotors published on the
// broker (status and each rotor's state, retained) and the commands of the
// operating positions taken from it, each answered with the station's
// outcome. It asks the station through StationAccess, as every other door
// does, and never trusts a name in a payload: who asks is the topic's last
// level, which the broker's ACL lets only that position's account write.
//
// Topics and payloads: mqtttopics.h, docs/mqtt.md.

#include "network/mqtt/mqttconnection.h"
#include "network/mqtt/mqtttopics.h"
#include "station/networkservice.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class MqttStation : public QObject
{
    Q_OBJECT

public:
    // The shortest time between two states of one rotor, ms: a few a
    // second at most, the last one always published.
    static constexpr int kMinStateIntervalMs = 250;

    explicit MqttStation(StationAccess *station, QObject *parent = nullptr);
    ~MqttStation() override;

    // Connects to the broker `plan` names as station `plan.mqttStation`.
    // Returns an empty text, or why it cannot (then nothing is attempted).
    QString start(const NetworkPlan &plan);
    // The plan it was started with.
    const MqttChoice &broker() const { return m_broker; }
    const QString &stationName() const { return m_name; }
    // How long a position's lease stays without a command of theirs.
    void setLeaseLapse(std::chrono::milliseconds lapse) { m_lapse = lapse; }
    // Where the wind is read for the storm park (the plan's storm).
    const StormChoice &wind() const { return m_wind; }

    // The station's state changed: each rotor whose state differs from
    // the one last published is published.
    void stationChanged();
    // Rotor `rotor` alone changed.
    void rotorChanged(int rotor);

    // Messages not acted on (malformed, oversized, unknown rotors and
    // commands, retained commands, wind readings that are no speed), by kind.
    const QHash<QString, int> &badInput() const { return m_badInput.counts(); }
    MqttConnection &connection() { return m_connection; }

private:
    struct Answer {
        Answer() = default;
        Answer(QString said, int status, QString why, QString by,
               std::optional<TurnCode> judged = std::nullopt)
            : outcome(std::move(said))
            , code(status)
            , reason(std::move(why))
            , holder(std::move(by))
            , result(judged)
        {
        }
        QString outcome; // "done", "refused", "no link" or "invalid"
        int code = 200;  // as the web page's status for the same request
        QString reason;
        QString holder; // who holds the lease, for a command refused for it
        // The station's judgement, for a command it judged.
        std::optional<TurnCode> result;
    };
    struct Published {
        QJsonObject state; // without its age
        QElapsedTimer since;
        std::unique_ptr<QTimer> later;
    };

    // The station's answer in the web page's words and codes.
    static Answer answerOf(const TurnResult &result);
    void brokerConnected();
    void messageReceived(const MqttMessage &message);
    // A message on the wind topic: a speed for the station, or counted.
    bool windReceived(const MqttMessage &message);
    Answer carryOut(int rotor, const QString &verb, const QString &position,
                    const QByteArray &payload);
    void answer(const MqttMessage &message, const QString &position, const QString &verb,
                const QString &rotorId, const Answer &answer);
    void publishStatus();
    void publishState(int rotor, bool now);
    QJsonObject stateOf(int rotor) const;

    StationAccess *m_station;
    MqttChoice m_broker;
    QString m_name;
    // Each rotor's id, as the station names it (RotorState::id).
    QStringList m_ids;
    // How long a position's lease stays without a command of theirs: the
    // web page's control idle time.
    std::chrono::milliseconds m_lapse{0};
    StormChoice m_wind;
    MqttConnection m_connection;
    std::vector<Published> m_published;
    // Flips of a heading to stale make no change of their own.
    QTimer m_staleCheck;
    vurn::mqtt::BadInput m_badInput;
};
