#pragma once

// An operating position's side of the shack network: every station's
// rotors as the broker holds them (their status and state, retained), and
// commands to them, each answered by the owning station (MQTT 5 response
// topic beneath the position's reply topic and correlation data; under
// 3.1.1 the reply topic, in order). A command while the broker cannot be
// reached, to a station that is offline or to a rotor it does not list is
// refused at once with that reason, never kept for later.
//
// What the broker hands over is another program's: a status or state that
// is no JSON object of the documented form (docs/mqtt.md), or too large, is
// counted, logged once and left out; what was known before stays.

#include "network/mqtt/mqttconnection.h"
#include "network/mqtt/mqtttopics.h"
#include "station/networkservice.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

class MqttPosition : public QObject
{
    Q_OBJECT

public:
    // A rotor of another station, as its state says.
    struct RemoteRotor {
        QString station;
        QString id;
        QString name;
        std::optional<double> headingDeg;
        double targetDeg = 0.0;
        QString link = QStringLiteral("closed"); // open, lost or closed
        QString holder;                          // empty: nobody
        QDateTime holderSince;
        bool hasState = false; // its state has come
        // That state whole (docs/mqtt.md), its form checked, and how long
        // ago it came.
        QJsonObject state;
        QElapsedTimer received;
        // Commands can reach it: the broker is there and its station online.
        bool reachable = false;
    };
    // A station's answer, in the words of docs/mqtt.md.
    struct Answer {
        Answer() = default;
        Answer(QString said, int status, QString why, QString by, QString judged = {})
            : outcome(std::move(said))
            , code(status)
            , reason(std::move(why))
            , holder(std::move(by))
            , result(std::move(judged))
        {
        }
        QString outcome; // done, refused, no link, invalid
        int code = 0;
        QString reason;
        QString holder;
        QString result; // the station's judgement in a word, where it gave one
    };
    using Answered = std::function<void(const Answer &answer)>;

    // How long a station has to answer a command, ms.
    static constexpr int kAnswerTimeoutMs = 5000;
    // The most commands that wait for their answers at once: a client
    // asking faster than the stations answer is refused beyond them, and
    // nothing grows without bound.
    static constexpr std::size_t kMaxPending = 64;

    explicit MqttPosition(QObject *parent = nullptr);
    ~MqttPosition() override;

    // Connects to the broker `plan` names as position `name`; `ownStation`
    // (this VURN's own, if it is one) is left out of the rotors.
    QString start(const NetworkPlan &plan, const QString &name, const QString &ownStation = {});

    bool reachable() const { return m_connection.isConnected(); }
    // The name it asks in (the last level of its commands' topics).
    const QString &name() const { return m_name; }
    // Every rotor of every station known, by station and then in its order,
    // those of a station offline or behind a broker gone as unreachable.
    QList<RemoteRotor> rotors() const;
    // Sends `verb` with `payload` to `rotor` of `station`; `answered` is
    // called once, with the station's answer or the reason there is none
    // (at once when the broker, the station or the rotor is not there).
    void command(const QString &station, const QString &rotor, const QString &verb,
                 const QByteArray &payload, const Answered &answered);

    const QHash<QString, int> &badInput() const { return m_badInput.counts(); }

signals:
    // The rotors listed, or a state of one, changed.
    void rotorsChanged();

private:
    struct Station {
        bool online = false;
        QList<RemoteRotor> rotors;
    };
    struct Pending {
        QString station;
        Answered answered;
        QDateTime deadline;
    };

    void messageReceived(const MqttMessage &message);
    void takeStatus(const QString &station, const QByteArray &payload);
    void takeState(const QString &station, const QString &rotor, const QByteArray &payload);
    void takeAnswer(const QString &station, const MqttMessage &message);
    void answerAll(const Answer &answer);
    void expire();

    MqttConnection m_connection;
    QString m_name;
    QString m_ownStation;
    std::map<QString, Station> m_stations;
    // Commands awaiting their answer, by correlation data.
    std::map<QByteArray, Pending> m_pending;
    quint64 m_nextCorrelation = 0;
    QTimer m_expiry;
    vurn::mqtt::BadInput m_badInput;
};
