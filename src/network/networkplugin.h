#pragma once

// The network module: the rotctld-compatible server, the UDP rotor
// listener and the web page, serving a station through StationAccess. Loaded by the station
// with QPluginLoader (station/networkservice.h).
//
// Requests go one way: a client's line or packet -> the station -> its
// link. What clients are told (the position, the range, whether a link is
// there) is read from the station, after each request and whenever the
// station says it changed.

#include "station/networkservice.h"

#include <QHostAddress>
#include <QObject>

class RotctldServer;
class UdpRotorListener;
class WebServer;

class NetworkControl : public QObject, public NetworkService
{
    Q_OBJECT

public:
    explicit NetworkControl(StationAccess *station, QObject *parent = nullptr);
    ~NetworkControl() override;

    QString apply(const NetworkPlan &plan) override;
    void stationChanged() override;

    // Packets ignored because the station could not act on them (no link,
    // out of range), since the service started.
    quint64 ignoredPackets() const { return m_ignoredPackets; }

private:
    // Each puts its part of a plan in use or leaves what was there.
    QString applyServer(const QHostAddress &address, quint16 port);
    QString applyUdp(const NetworkPlan &plan);
    QString applyWeb(const NetworkPlan &plan);
    void useServer(RotctldServer *server, const QHostAddress &address, quint16 port);
    void useUdp(UdpRotorListener *udp);
    void serveTurn(double azimuthDeg);
    void serveStop();
    void servePark();
    void takePacket(StationAccess::Outcome outcome);

    StationAccess *m_station;
    RotctldServer *m_server = nullptr;
    // Where m_server listens; port 0 while there is none.
    QHostAddress m_listenAddress;
    quint16 m_listenPort = 0;
    UdpRotorListener *m_udp = nullptr;
    WebServer *m_web = nullptr;
    NetworkPlan m_plan;
    quint64 m_ignoredPackets = 0;
};

class NetworkPlugin : public QObject, public NetworkServiceFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VURN_NETWORK_SERVICE_IID)
    Q_INTERFACES(NetworkServiceFactory)

public:
    std::unique_ptr<NetworkService> createService(StationAccess *station) override;
};
