#include "network/networkplugin.h"

#include "network/rotctldserver.h"
#include "network/udprotorlistener.h"
#include "network/web/webserver.h"

#include <iostream>

namespace {

// Where the UDP rotor packets are taken: this computer only. The loggers
// that send them run beside VURN.
const QHostAddress kUdpAddress = QHostAddress(QHostAddress::LocalHost);

QString addressText(const NetworkPlan &plan)
{
    return plan.listenText.isEmpty() ? QStringLiteral("%1:%2")
                                           .arg(plan.listenAddress)
                                           .arg(plan.listenPort)
                                     : plan.listenText;
}

} // namespace

NetworkControl::NetworkControl(StationAccess *station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
}

NetworkControl::~NetworkControl() = default;

QString NetworkControl::apply(const NetworkPlan &plan)
{
    const QHostAddress address(plan.listenAddress);
    if (plan.listenPort != 0 && address.isNull())
        return QStringLiteral("Cannot listen for rotctld clients on %1: not an IP address.")
            .arg(addressText(plan));
    if (const QString report = applyServer(address, plan.listenPort); !report.isEmpty())
        return report;
    if (const QString report = applyUdp(plan); !report.isEmpty()) {
        // The whole plan or nothing of it: the server goes back to what it was.
        applyServer(QHostAddress(m_plan.listenAddress), m_plan.listenPort);
        return report;
    }
    if (const QString report = applyWeb(plan); !report.isEmpty()) {
        applyServer(QHostAddress(m_plan.listenAddress), m_plan.listenPort);
        applyUdp(m_plan);
        return report;
    }
    if (plan.listenPort != 0 && !address.isLoopback()
        && (plan.listenPort != m_plan.listenPort || plan.listenAddress != m_plan.listenAddress))
        std::cerr << "vurn: warning: listening for rotctld clients on "
                  << addressText(plan).toStdString()
                  << ": anyone who can reach that address can turn the antenna." << std::endl;
    m_plan = plan;
    if (m_udp)
        m_udp->setRotorName(plan.udpRotor);
    return {};
}

QString NetworkControl::applyServer(const QHostAddress &address, quint16 port)
{
    if (port == m_listenPort && address == m_listenAddress)
        return {};
    if (port == 0) {
        useServer(nullptr, {}, 0);
        return {};
    }
    // The new server listens before the old one goes, so that a choice that
    // cannot listen leaves the old one serving. Only where the old one holds
    // the very port does it let go first, and take the port back on failure.
    auto server = std::make_unique<RotctldServer>();
    QString report = server->listen(address, port);
    if (!report.isEmpty() && port == m_listenPort) {
        const QHostAddress oldAddress = m_listenAddress;
        useServer(nullptr, {}, 0);
        report = server->listen(address, port);
        if (!report.isEmpty()) {
            applyServer(oldAddress, port);
            return report;
        }
    }
    if (!report.isEmpty())
        return report;
    useServer(server.release(), address, port);
    return {};
}

QString NetworkControl::applyUdp(const NetworkPlan &plan)
{
    if (plan.udp == (m_udp != nullptr))
        return {};
    if (!plan.udp) {
        useUdp(nullptr);
        return {};
    }
    // Both ports are bound shared, so a new listener never waits for an old one.
    auto udp = std::make_unique<UdpRotorListener>();
    if (const QString report = udp->listen(kUdpAddress); !report.isEmpty())
        return report;
    useUdp(udp.release());
    return {};
}

QString NetworkControl::applyWeb(const NetworkPlan &plan)
{
    const bool same = plan.webPort == m_plan.webPort && plan.webAddress == m_plan.webAddress
                      && plan.webCertificate == m_plan.webCertificate && plan.webKey == m_plan.webKey;
    if (same && (m_web != nullptr) == (plan.webPort != 0))
        return {};
    if (plan.webPort == 0) {
        delete m_web;
        m_web = nullptr;
        return {};
    }
    // As the rotctld server: the new one listens before the old one goes,
    // unless the old one holds the very port.
    auto web = std::make_unique<WebServer>(m_station);
    QString report = web->listen(plan);
    if (!report.isEmpty() && m_web && plan.webPort == m_plan.webPort) {
        delete m_web;
        m_web = nullptr;
        web = std::make_unique<WebServer>(m_station);
        report = web->listen(plan);
        if (!report.isEmpty()) {
            auto old = std::make_unique<WebServer>(m_station);
            if (old->listen(m_plan).isEmpty()) {
                old->setParent(this);
                m_web = old.release();
            }
            return report;
        }
    }
    if (!report.isEmpty())
        return report;
    delete m_web;
    m_web = web.release();
    m_web->setParent(this);
    return {};
}

void NetworkControl::useServer(RotctldServer *server, const QHostAddress &address, quint16 port)
{
    delete m_server;
    m_server = server;
    m_listenAddress = address;
    m_listenPort = port;
    if (!m_server)
        return;
    m_server->setParent(this);
    connect(m_server, &RotctldServer::turnRequested, this, &NetworkControl::serveTurn);
    connect(m_server, &RotctldServer::stopRequested, this, &NetworkControl::serveStop);
    connect(m_server, &RotctldServer::parkRequested, this, &NetworkControl::servePark);
    stationChanged();
}

void NetworkControl::useUdp(UdpRotorListener *udp)
{
    delete m_udp;
    m_udp = udp;
    if (!m_udp)
        return;
    m_udp->setParent(this);
    connect(m_udp, &UdpRotorListener::turnRequested, this,
            [this](double azimuthDeg) { takePacket(m_station->turn(azimuthDeg)); });
    connect(m_udp, &UdpRotorListener::stopRequested, this,
            [this] { takePacket(m_station->stop()); });
}

void NetworkControl::serveTurn(double azimuthDeg)
{
    // The server has checked the range and the link against what the
    // station told it; the station brings that up to date as it turns.
    m_station->turn(azimuthDeg);
}

void NetworkControl::serveStop()
{
    m_station->stop();
}

void NetworkControl::servePark()
{
    m_station->park();
}

void NetworkControl::takePacket(StationAccess::Outcome outcome)
{
    if (outcome != StationAccess::Outcome::Done)
        ++m_ignoredPackets;
}

void NetworkControl::stationChanged()
{
    if (m_web)
        m_web->stationChanged();
    if (!m_server)
        return;
    m_server->setHeading(m_station->position());
    const auto [minDeg, maxDeg] = m_station->azimuthRange();
    m_server->setAzimuthRange(minDeg, maxDeg);
    m_server->setLinkAvailable(m_station->linkAvailable());
}

std::unique_ptr<NetworkService> NetworkPlugin::createService(StationAccess *station)
{
    return std::make_unique<NetworkControl>(station);
}
