#pragma once

// The network module: the rotctld-compatible server, the UDP rotor listener,
// the WSJT-X listener and the web page, serving a station through
// StationAccess. Loaded the first time a station lets other programs in
// (station/networkservice.h).
//
// Requests go one way: a client's line or packet -> the station -> its
// link. What clients are told (the position, the range, whether a link is
// there) is read from the station, after each request and whenever the
// station says it changed.

#include "station/networkservice.h"

#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class RotctldServer;
class UdpRotorListener;
class WsjtxListener;
class WebServer;
class MqttStation;
class MqttRemoteRotors;
namespace vurn {
struct RotctlAction;
}

class NetworkControl : public QObject, public NetworkService
{
    Q_OBJECT

public:
    explicit NetworkControl(StationAccess *station, QObject *parent = nullptr);
    ~NetworkControl() override;

    QString apply(const NetworkPlan &plan) override;
    void stationChanged() override;
    void rotorChanged(int rotor) override;
    RemoteRotors *remoteRotors() override;

private:
    // Rotor `rotor`'s rotctld clients are told its state.
    void tellServer(int rotor);
    void tellServer(RotctldServer &server, const StationAccess::RotorState &state);
    // The rotctld clients of another station's rotor `id` (empty: of every
    // one) are told its state.
    void tellRemoteServers(const QString &id = QString());
    // A rotctld client's request for rotor `rotor`, and its RPRT code.
    int carryOut(int rotor, const vurn::RotctlAction &action);
    // A rotor's rotctld server and where it listens (port 0: none).
    struct Server {
        std::unique_ptr<RotctldServer> server;
        ListenPlan where;
    };

    // Each puts its part of a plan in use or leaves what was there.
    QString applyServer(int rotor, const ListenPlan &where);
    QString applyUdp(const NetworkPlan &plan);
    // The UDP listener's rotor alias and status target, as `plan` says.
    void configureUdp(const NetworkPlan &plan);
    QString applyWsjtx(const NetworkPlan &plan);
    QString applyWeb(const NetworkPlan &plan);
    QString applyMqtt(const NetworkPlan &plan);
    QString applyRemoteServers(const NetworkPlan &plan);
    void useServer(int rotor, std::unique_ptr<RotctldServer> server, const ListenPlan &where);

    StationAccess *m_station;
    // Rotor i's server at i.
    std::vector<Server> m_servers;
    // The servers of other stations' rotors, each asking for its rotor by id.
    struct RemoteServer {
        QString id;
        std::unique_ptr<RotctldServer> server;
    };
    std::vector<RemoteServer> m_remoteServers;
    // The UDP listeners, and where each listens.
    std::unique_ptr<UdpRotorListener> m_udp;
    QHostAddress m_udpAddress;
    std::unique_ptr<WsjtxListener> m_wsjtx;
    ListenPlan m_wsjtxWhere;
    std::unique_ptr<WebServer> m_web;
    std::unique_ptr<MqttStation> m_mqtt;
    // The other stations' rotors, while there is a broker.
    std::unique_ptr<MqttRemoteRotors> m_remote;
    NetworkPlan m_plan;
};

class NetworkPlugin : public NetworkServiceFactory
{
public:
    std::unique_ptr<NetworkService> createService(StationAccess *station) override;
};
