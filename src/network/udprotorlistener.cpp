/*
 * Turns UDP datagrams from contest loggers into station commands and sends rotor positions back.
 * Two readers, one for each port, hand their datagrams to takeN1mm() or takePst(), which parse
 * them, pick a rotor, call the station and count what could not be done. Positions leave through
 * sendStatus(): the timer, listen() and a new target send every rotor's, the change notices only
 * those that differ enough from what m_sent holds. Nothing is sent until listen() has bound both
 * ports.
 */
#include "network/udprotorlistener.h"

#include "geometry/azimuth.h"
#include "network/datagramreader.h"
#include "geometry/locatorbearing.h"
#include "network/rotorchoice.h"
#include "network/rotorpacket.h"

#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Held alone (see the header).
constexpr QAbstractSocket::BindMode kBindMode = QAbstractSocket::DontShareAddress;

// A rotor's position is sent again once it has moved this far.
constexpr double kStatusStepDeg = 1.0;

} // namespace

// The readers are children of this object and go with it. The ports are only remembered here;
// binding waits for listen().
UdpRotorListener::UdpRotorListener(StationAccess *station, quint16 n1mmPort, quint16 pstPort,
                                   QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_n1mm(new DatagramReader(vurn::kMaxRotorDatagramBytes, this))
    , m_pst(new DatagramReader(vurn::kMaxRotorDatagramBytes, this))
    , m_n1mmPort(n1mmPort)
    , m_pstPort(pstPort)
{
    connect(m_n1mm, &DatagramReader::datagramReceived, this,
            [this](const QByteArray &datagram) { takeN1mm(datagram); });
    connect(m_pst, &DatagramReader::datagramReceived, this, &UdpRotorListener::takePst);
    m_statusTimer.setInterval(kStatusInterval);
    // UDP reports no loss, and a logger may start later than the station, so unmoved rotors are
    // sent again too.
    connect(&m_statusTimer, &QTimer::timeout, this, [this] { sendStatus(true); });
}

UdpRotorListener::~UdpRotorListener() = default;

QString UdpRotorListener::listen(const QHostAddress &address)
{
    // A socket already bound has to be closed before it can be bound again, and this also stops
    // the timer should the new attempt fail.
    close();
    const std::pair<DatagramReader *, quint16> readers[] = {{m_n1mm, m_n1mmPort},
                                                            {m_pst, m_pstPort}};
    for (const auto &[reader, port] : readers) {
        if (!reader->socket()->bind(address, port, kBindMode)) {
            // The report is built before close(), because closing a device resets its error
            // string. close() also releases the first port when only the second one failed.
            const QString report = QStringLiteral("Cannot listen for rotor packets on %1:%2: %3")
                                       .arg(address.toString())
                                       .arg(port)
                                       .arg(reader->socket()->errorString());
            close();
            return report;
        }
    }
    m_statusTimer.start();
    // Comes after both binds, since sendStatus() does nothing while isListening() is false.
    sendStatus(true);
    return {};
}

void UdpRotorListener::close()
{
    m_n1mm->socket()->close();
    m_pst->socket()->close();
    m_statusTimer.stop();
}

bool UdpRotorListener::isListening() const
{
    return m_n1mm->socket()->state() == QAbstractSocket::BoundState
           && m_pst->socket()->state() == QAbstractSocket::BoundState;
}

quint16 UdpRotorListener::n1mmPort() const
{
    // The socket's own port is given, not m_n1mmPort: when 0 was asked for, only the socket knows
    // which port the system chose.
    return isListening() ? m_n1mm->socket()->localPort() : 0;
}

quint16 UdpRotorListener::pstPort() const
{
    return isListening() ? m_pst->socket()->localPort() : 0;
}

void UdpRotorListener::setRotorAlias(const QString &name)
{
    m_rotorAlias = name;
}

void UdpRotorListener::setStatusTarget(const QHostAddress &address, quint16 port)
{
    // Setting the same target again sends nothing, so callers may repeat it freely.
    if (address == m_statusAddress && port == m_statusPort)
        return;
    m_statusAddress = address;
    m_statusPort = port;
    // What m_sent holds went to the old target, so every rotor is sent regardless of it.
    sendStatus(true);
}

void UdpRotorListener::setStatusInterval(std::chrono::milliseconds interval)
{
    m_statusTimer.setInterval(interval);
}

quint64 UdpRotorListener::malformedCount() const
{
    return m_malformed + m_n1mm->oversizeCount() + m_pst->oversizeCount();
}

void UdpRotorListener::takeN1mm(const QByteArray &datagram)
{
    const vurn::RotorPacket packet = vurn::ParseN1mmRotorPacket(datagram);
    using Kind = vurn::RotorPacket::Kind;
    if (packet.kind == Kind::Malformed) {
        ++m_malformed;
        return;
    }
    // Other well-formed kinds ask nothing of a rotor here and are not counted as ignored.
    if (packet.kind != Kind::Turn && packet.kind != Kind::Stop)
        return;
    // Rotor i's state stands at index i, so the index chosen from this list can be given back to
    // the station.
    QList<StationAccess::RotorState> rotors;
    for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor)
        rotors << m_station->rotorState(rotor);
    const std::optional<int> rotor =
        vurn::ChooseN1mmRotor(packet.rotor, packet.band, rotors, m_rotorAlias);
    if (!rotor) {
        ++m_ignored; // for another station's rotor
        return;
    }
    // The station's signals may end this listener.
    const QPointer<UdpRotorListener> self(this);
    // The outcome is kept in a local because this object may be gone when the call returns;
    // members are touched only once `self` has been checked.
    const StationAccess::Outcome outcome =
        packet.kind == Kind::Turn
            ? m_station
                  ->turn(*rotor, Aim{packet.azimuthDeg, std::nullopt,
                                     packet.bothWays ? Aim::Path::BothWays : Aim::Path::Short})
                  .outcome
            : m_station->stopRotor(*rotor).outcome;
    if (self && outcome != StationAccess::Outcome::Done)
        ++m_ignored;
}

void UdpRotorListener::takePst(const QByteArray &datagram, const QHostAddress &sender)
{
    const vurn::RotorPacket packet = vurn::ParsePstRotorPacket(datagram);
    const int rotor = m_station->selectedRotor();
    // Stays empty for questions and for requests already counted in their own case, so the check
    // at the end does not count those a second time.
    std::optional<StationAccess::Outcome> outcome;
    // The station's signals may end this listener.
    const QPointer<UdpRotorListener> self(this);
    switch (packet.kind) {
    case vurn::RotorPacket::Kind::Turn:
        outcome = m_station->turn(rotor, Aim{packet.azimuthDeg, packet.elevationDeg}).outcome;
        break;
    case vurn::RotorPacket::Kind::Elevate: {
        // The elevation alone means nothing to a rotor turned in azimuth only.
        const StationAccess::RotorState state = m_station->rotorState(rotor);
        // A turn needs an azimuth as well, and targetDeg is used instead of the present position
        // so that a turn under way keeps its goal: at 40 degrees with targetDeg 90, an elevation
        // of 30 is asked for as 90 and 30.
        if (state.hasElevation)
            outcome = m_station->turn(rotor, Aim{state.targetDeg, packet.elevationDeg}).outcome;
        else
            ++m_ignored;
        break;
    }
    case vurn::RotorPacket::Kind::Stop:
        outcome = m_station->stopRotor(rotor).outcome;
        break;
    case vurn::RotorPacket::Kind::Park:
        outcome = m_station->park(rotor).outcome;
        break;
    case vurn::RotorPacket::Kind::TurnToLocator:
        if (const auto bearing =
                vurn::RemoteLocatorBearing(m_station->stationLocator().toStdString(),
                                           packet.locator.toStdString()))
            outcome =
                m_station
                    ->turn(rotor, Aim{*bearing, std::nullopt, Aim::Path::Short, packet.locator})
                    .outcome;
        else
            ++m_ignored; // no station locator to turn from
        break;
    case vurn::RotorPacket::Kind::AskAzimuth:
        answerPst(sender, vurn::FormatPstAzimuth(m_station->rotorState(rotor).position()));
        break;
    case vurn::RotorPacket::Kind::AskElevation:
        answerPst(sender, vurn::FormatPstElevation(m_station->rotorState(rotor).elevation()));
        break;
    case vurn::RotorPacket::Kind::Malformed:
        ++m_malformed;
        break;
    case vurn::RotorPacket::Kind::Ignored:
        break;
    }
    // `self` is tested first, since m_ignored is a member of an object the station call may have
    // deleted.
    if (self && outcome && *outcome != StationAccess::Outcome::Done)
        ++m_ignored;
}

void UdpRotorListener::answerPst(const QHostAddress &sender, const QByteArray &answer)
{
    // The asking program listens on the port after the one it asked on.
    const quint16 port = pstPort();
    // Port 0 means not listening; from 65535 the next port would wrap to 0. Asked on 12000, the
    // answer goes to 12001.
    if (port == 0 || port == std::numeric_limits<quint16>::max())
        return;
    m_pst->socket()->writeDatagram(answer, sender, quint16(port + 1));
}

void UdpRotorListener::stationChanged()
{
    sendStatus(false);
}

void UdpRotorListener::rotorChanged(int rotor)
{
    sendStatus(rotor, false);
}

void UdpRotorListener::sendStatus(bool all)
{
    for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor)
        sendStatus(rotor, all);
}

void UdpRotorListener::sendStatus(int rotor, bool all)
{
    if (m_statusPort == 0 || !isListening() || rotor < 0 || rotor >= m_station->rotorCount())
        return;
    // Resizing keeps the earlier entries and adds empty ones, so a new rotor counts as not sent
    // yet. With the range test above it keeps the index below valid.
    m_sent.resize(std::size_t(m_station->rotorCount()));
    const StationAccess::RotorState state = m_station->rotorState(rotor);
    const Sent now{vurn::N1mmRotorName(rotor, state, m_rotorAlias), state.position()};
    std::optional<Sent> &last = m_sent[std::size_t(rotor)];
    if (!all && last && last->name == now.name
        && vurn::AngleBetween(last->azimuthDeg, now.azimuthDeg) < kStatusStepDeg)
        return;
    // Only a position that is sent is recorded, so small steps add up: after 90.0, 90.6 is held
    // back and 90.0 stays the reference, and 91.0 is then sent.
    last = now;
    // From the N1MM port, so that VURN holds no socket beyond the ports
    // it was asked to open.
    m_n1mm->socket()->writeDatagram(vurn::FormatN1mmRotorStatus(now.name, now.azimuthDeg),
                                    m_statusAddress, m_statusPort);
}
