#pragma once

// The seam between the station and the network module, which is loaded the
// first time a station lets other programs in, so that a station that lets
// none in never loads the network code.
//
// The module's entry point gives its NetworkServiceFactory; each station
// asks it for a NetworkService of its own. Both interfaces are header only:
// the module holds no copy of the station's code, and the station none of
// the module's.

#include "station/remoterotors.h"
#include "station/settings.h"
#include "station/stationaccess.h"

#include <QString>

#include <QList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

// Where a server listens: IP address and port (port 0: nowhere), and the
// [ADDRESS:]PORT as the user wrote it, for reports.
struct ListenPlan {
    QString address;
    quint16 port = 0;
    QString text;

    bool operator==(const ListenPlan &other) const
    {
        return address == other.address && port == other.port;
    }
};

// What the station asks the network side to listen on.
struct NetworkPlan {
    // A rotctld-compatible server for each rotor that has one: entry i
    // serves rotor i.
    QList<ListenPlan> rotctld;
    // N1MM Logger+ and PstRotator-style UDP packets, and the N1MM rotor name
    // the first rotor answers to besides its own (empty: any, while it is
    // the only rotor).
    bool udp = false;
    QString udpRotor;
    // The IP address the UDP ports are opened on; empty: loopback.
    QString udpAddress;
    // The UDP ports of N1MM's packets and of PST ones (0: any free port).
    quint16 n1mmPort = kDefaultN1mmPort;
    quint16 pstPort = kDefaultPstPort;
    // Where each rotor's position is sent for N1MM Logger+ while udp is on
    // (port 0: nowhere).
    ListenPlan n1mmStatus;
    // WSJT-X and JTDX status messages (port 0: none): a unicast address, or
    // a multicast group to join. `followDx`: the selected rotor turns
    // towards each new DX locator they report.
    ListenPlan wsjtx;
    bool followDx = false;

    // The station's web page: address and port (0 for none) and the text
    // they came from; its TLS certificate and key (PEM files), both empty
    // for a self-signed pair kept in the settings folder; the host names
    // (or addresses) it is also reached as.
    QString webAddress;
    quint16 webPort = 0;
    QString webListenText;
    QString webCertificate;
    QString webKey;
    // How long control of the web page stays with a user who sends no
    // command and has no live page open.
    static constexpr std::chrono::seconds kDefaultWebControlIdle{300};
    std::chrono::seconds webControlIdle = kDefaultWebControlIdle;
    QStringList webHosts;

    // The shack network's broker ([mqtt]; no host: none), and this
    // station's name on it (the host name unless the settings give one).
    MqttChoice mqtt;
    QString mqttStation;
    // rotctld servers for other stations' rotors: each one's id and where
    // it listens.
    QList<std::pair<QString, ListenPlan>> remoteRotctld;
    // Where the wind is read for the storm park; the station judges it.
    StormChoice storm;

    bool wantsAny() const
    {
        return udp || wsjtx.port != 0 || webPort != 0 || !mqtt.host.isEmpty()
               || std::any_of(rotctld.begin(), rotctld.end(),
                              [](const ListenPlan &plan) { return plan.port != 0; });
    }
};

class NetworkService
{
public:
    virtual ~NetworkService() = default;

    // Listens as `plan` says, closing what it no longer names. Returns an
    // empty text, or the reports of what could not listen; then everything
    // that listened before still does, as before. A listener on an address
    // other programs on the network can reach is the user's choice, warned
    // about on standard error.
    virtual QString apply(const NetworkPlan &plan) = 0;
    // The station's state changed (position, range or link): what clients
    // are told is brought up to date.
    virtual void stationChanged() = 0;
    // Rotor `rotor` alone changed (its heading, target, link or lease):
    // only its clients need be told.
    virtual void rotorChanged(int rotor)
    {
        Q_UNUSED(rotor);
        stationChanged();
    }
    // Other stations' rotors on the shack network, while it has a broker
    // (nothing otherwise); it lives as long as the service. The station
    // asks again after each apply().
    virtual RemoteRotors *remoteRotors() { return nullptr; }
};

class NetworkServiceFactory
{
public:
    virtual ~NetworkServiceFactory() = default;
    // A service that asks `station`, which must outlive it.
    virtual std::unique_ptr<NetworkService> createService(StationAccess *station) = 0;
};

// Signature of the module's entry point, vurnNetworkServiceFactory: the
// module's one factory, which lives as long as the module.
using VurnNetworkServiceFactoryFunction = NetworkServiceFactory *(*)();

// What a station finds the factory with, the first time it needs it: the
// module's, or nothing and `error` says why.
using NetworkServiceLoader = std::function<NetworkServiceFactory *(QString *error)>;
