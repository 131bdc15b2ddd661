#pragma once

// A station of two rotors, "Tribander" and "40m Yagi", each on a
// pseudo-terminal of its own, on a test's broker as shack-1.

#include "mqttbroker.h"
#include "network/mqtt/mqttstation.h"
#include "pty.h"
#include "station/station.h"

#include <QSignalSpy>

#include <memory>
#include <vector>

struct ShackStation {
    static inline const QString kName = QStringLiteral("shack-1");

    std::vector<std::unique_ptr<Pty>> lines;
    std::unique_ptr<Station> station;
    std::unique_ptr<MqttStation> door;

    // Opens the lines and connects to `broker`, `settings` for the rest;
    // whether that went well (then the door is connected and subscribed).
    bool start(const MqttBroker &broker, StationSettings settings = {})
    {
        for (const char *name : {"Tribander", "40m Yagi"}) {
            lines.push_back(std::make_unique<Pty>());
            ControllerChoice rotor;
            rotor.name = QString::fromLatin1(name);
            rotor.port = QString::fromStdString(lines.back()->slavePath());
            if (lines.size() == 1)
                settings.controller = rotor;
            else
                settings.moreRotors << rotor;
        }
        station = std::make_unique<Station>(settings);
        if (!station->openLink({}).isEmpty())
            return false;
        NetworkPlan plan;
        plan.mqtt = broker.account(kName);
        plan.mqttStation = kName;
        plan.storm = settings.storm;
        if (!QTest::qWaitFor([this] {
                return station->rotorState(0).linkAvailable && station->rotorState(1).linkAvailable;
            }))
            return false;
        door = std::make_unique<MqttStation>(station.get());
        // Ready once the broker took its subscription: a command sent
        // before that would reach nobody.
        QSignalSpy subscribed(&door->connection(), &MqttConnection::subscribed);
        if (!door->start(plan).isEmpty())
            return false;
        QObject::connect(station.get(), &Station::rotorChanged, door.get(),
                         &MqttStation::rotorChanged);
        return subscribed.wait();
    }
    void stop()
    {
        door.reset();
        station.reset();
        lines.clear();
    }
};
