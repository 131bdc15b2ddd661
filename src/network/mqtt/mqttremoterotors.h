#pragma once

// Other stations' rotors for the station's own list (RemoteRotors), over an
// operating position's connection to the shack's broker (MqttPosition): each
// rotor's retained state read into the station's terms, and each request
// passed on as the command docs/mqtt.md names, its answer read back into
// the station's outcome.
//
// Everything here came from another program: a figure that is no finite
// number, or of another type than docs/mqtt.md gives, is read as unknown.

#include "network/mqtt/mqttposition.h"
#include "station/remoterotors.h"

#include <QList>
#include <QObject>

#include <memory>
#include <utility>

class MqttRemoteRotors : public QObject, public RemoteRotors
{
    Q_OBJECT

public:
    explicit MqttRemoteRotors(QObject *parent = nullptr);
    ~MqttRemoteRotors() override;

    // Connects as position `name` to the broker `plan` names, leaving the
    // rotors of `ownStation` out (this VURN's own, published by it). Returns
    // an empty text, or why it cannot.
    QString start(const NetworkPlan &plan, const QString &name, const QString &ownStation);
    // Lets the broker go: no rotors are listed.
    void stop();
    bool running() const { return m_position != nullptr; }

    QString positionName() const override;
    int count() const override { return int(m_rotors.size()); }
    StationAccess::RotorState state(int rotor) const override;
    TurnResult send(int rotor, const Request &request, const Answered &answered) override;
    void watch(const Changed &changed) override { m_changed = changed; }

    // A rotor as its state says, in the station's terms.
    static StationAccess::RotorState stateOf(const MqttPosition::RemoteRotor &rotor);
    // The station's answer as the outcome of the request.
    static TurnResult resultOf(const MqttPosition::Answer &answer);
    // The command `request` is for a rotor (`hasElevation`: one that takes
    // an elevation): its verb and payload.
    static std::pair<QString, QByteArray> commandOf(const Request &request, bool hasElevation);

private:
    // The position's rotors read again, and the watcher told what changed.
    void take();

    std::unique_ptr<MqttPosition> m_position;
    QList<MqttPosition::RemoteRotor> m_rotors;
    Changed m_changed;
};
