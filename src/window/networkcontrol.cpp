/*
 * Turns a station's network choice into two running listeners, a rotctld server and a UDP rotor
 * listener, and passes the turn, stop and park requests they raise on as its own. Headings and the
 * azimuth range go the other way, to the server alone. Applying a choice again restarts only the
 * listener whose setting differs from its present state.
 */
#include "window/networkcontrol.h"

#include "network/rotctldserver.h"
#include "network/udprotorlistener.h"
#include "window/settings.h"

#include <QHostAddress>

#include <iostream>

namespace {

// Where the UDP rotor packets are taken: this computer only. The loggers
// that send them run beside VURN.
const QHostAddress kUdpAddress = QHostAddress(QHostAddress::LocalHost);

} // namespace

NetworkControl::NetworkControl(QObject *parent)
    : RemoteControl(parent)
    , m_server(new RotctldServer(this))
    , m_udp(new UdpRotorListener(this))
{
    connect(m_server, &RotctldServer::turnRequested, this, &NetworkControl::turnRequested);
    connect(m_server, &RotctldServer::stopRequested, this, &NetworkControl::stopRequested);
    connect(m_server, &RotctldServer::parkRequested, this, &NetworkControl::parkRequested);
    connect(m_udp, &UdpRotorListener::turnRequested, this, &NetworkControl::turnRequested);
    connect(m_udp, &UdpRotorListener::stopRequested, this, &NetworkControl::stopRequested);
}

NetworkControl::~NetworkControl() = default;

QString NetworkControl::apply(const NetworkChoice &choice)
{
    QStringList reports;
    // A failed listen leaves m_listening empty, so applying the same address again retries it; an
    // unchanged working one keeps its server open.
    if (choice.listen != m_listening) {
        m_server->close();
        m_listening.clear();
        if (const auto where = parseListenAddress(choice.listen)) {
            const QHostAddress address(where->first);
            // QHostAddress does no name lookup: a host name such as "localhost" gives a null
            // address and is reported.
            const QString report = address.isNull()
                ? QStringLiteral("Cannot listen for rotctld clients on %1: not an IP address.")
                      .arg(choice.listen)
                : m_server->listen(address, where->second);
            if (report.isEmpty()) {
                m_listening = choice.listen;
                if (!address.isLoopback())
                    std::cerr << "vurn: warning: listening for rotctld clients on "
                              << choice.listen.toStdString()
                              << ": anyone who can reach that address can turn the antenna."
                              << std::endl;
            } else {
                reports << report;
            }
        }
    }
    // Set before any listen, and also when the listener stays open, so a new name needs no
    // restart.
    m_udp->setRotorName(choice.udpRotor);
    if (choice.udp != m_udp->isListening()) {
        m_udp->close();
        if (choice.udp) {
            if (const QString report = m_udp->listen(kUdpAddress); !report.isEmpty())
                reports << report;
        }
    }
    // Empty when nothing failed; two failures give two lines.
    return reports.join(QLatin1Char('\n'));
}

void NetworkControl::setHeading(double azimuthDeg)
{
    m_server->setHeading(azimuthDeg);
}

void NetworkControl::setAzimuthRange(double minDeg, double maxDeg)
{
    m_server->setAzimuthRange(minDeg, maxDeg);
}

// The module's entry point: the window finds it by name once a station turns
// the network on.
extern "C" Q_DECL_EXPORT RemoteControl *vurnCreateRemoteControl(QObject *parent)
{
    return new NetworkControl(parent);
}

// The loader casts the symbol it finds by name, so only this check catches a changed signature.
static_assert(std::is_same_v<decltype(&vurnCreateRemoteControl), VurnCreateRemoteControlFunction>);
