#include "network/wsjtxlistener.h"

#include "network/datagramreader.h"
#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "network/wsjtxmessage.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// A multicast group's port is shared with the other programs in the group,
// as WSJT-X's own example server shares it.
constexpr QAbstractSocket::BindMode kGroupBindMode =
    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

} // namespace

WsjtxListener::WsjtxListener(StationAccess *station, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_reader(new DatagramReader(vurn::kMaxWsjtxDatagramBytes, this))
    , m_settle(this)
{
    connect(m_reader, &DatagramReader::datagramReceived, this,
            [this](const QByteArray &datagram) { take(datagram); });
    m_settle.setObjectName(QStringLiteral("settle"));
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleTime);
    connect(&m_settle, &QTimer::timeout, this, &WsjtxListener::settle);
}

WsjtxListener::~WsjtxListener() = default;

QString WsjtxListener::listen(const QHostAddress &address, quint16 port)
{
    close();
    QUdpSocket *socket = m_reader->socket();
    const bool group = address.isMulticast();
    const auto failure = [&](const QString &why) {
        const QString report = QStringLiteral("Cannot listen for WSJT-X on %1:%2: %3")
                                   .arg(address.toString())
                                   .arg(port)
                                   .arg(why);
        close();
        return report;
    };
    // Bound to the group's address, the socket takes the group's datagrams
    // and none sent to this computer's own addresses.
    if (!socket->bind(address, port, group ? kGroupBindMode : QAbstractSocket::DontShareAddress))
        return failure(socket->errorString());
    if (!group)
        return {};
    bool joined = false;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp)
            && (flags.testFlag(QNetworkInterface::CanMulticast)
                || flags.testFlag(QNetworkInterface::IsLoopBack)))
            joined = socket->joinMulticastGroup(address, interface) || joined;
    }
    if (!joined)
        return failure(QStringLiteral("no network interface joins the group"));
    return {};
}

void WsjtxListener::close()
{
    // Closing the socket leaves the group on every interface.
    m_reader->socket()->close();
}

bool WsjtxListener::isListening() const
{
    return m_reader->socket()->state() == QAbstractSocket::BoundState;
}

quint16 WsjtxListener::port() const
{
    return isListening() ? m_reader->socket()->localPort() : 0;
}

void WsjtxListener::setFollow(bool follow)
{
    if (follow == m_follow)
        return;
    m_follow = follow;
    // What was reported while not following is never acted on; only what
    // changes from now on.
    m_followedCall = m_dxCall;
    m_followedGrid = m_dxGrid;
    m_settle.stop();
}

void WsjtxListener::setSettleTime(std::chrono::milliseconds settle)
{
    m_settle.setInterval(settle);
}

quint64 WsjtxListener::malformedCount() const
{
    return m_malformed + m_reader->oversizeCount();
}

bool WsjtxListener::plausibleCall(const QString &call)
{
    // The longest calls WSJT-X sends, compound ones such as "VP2V/K1ABC/P"
    // or a hashed one in angle brackets, are well within this.
    constexpr qsizetype kLongestCallChars = 20;
    if (call.size() > kLongestCallChars)
        return false;
    return std::all_of(call.begin(), call.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
               || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('/')
               || c == QLatin1Char('<') || c == QLatin1Char('>');
    });
}

bool WsjtxListener::plausibleGrid(const QString &grid)
{
    return grid.isEmpty() || vurn::StrictLocator(grid.toStdString()).has_value();
}

void WsjtxListener::take(const QByteArray &datagram)
{
    const vurn::WsjtxMessage message = vurn::ParseWsjtxMessage(datagram);
    switch (message.kind) {
    case vurn::WsjtxMessage::Kind::Malformed:
        ++m_malformed;
        return;
    case vurn::WsjtxMessage::Kind::Other:
        ++m_ignored;
        return;
    case vurn::WsjtxMessage::Kind::Status:
        break;
    }
    if (!plausibleCall(message.dxCall) || !plausibleGrid(message.dxGrid)
        || !plausibleGrid(message.deGrid)) {
        ++m_malformed;
        return;
    }
    if (message.dxCall == m_dxCall && message.dxGrid == m_dxGrid && message.deGrid == m_deGrid)
        return;
    m_dxCall = message.dxCall;
    m_dxGrid = message.dxGrid;
    m_deGrid = message.deGrid;
    // The station's signals may end this listener.
    const QPointer<WsjtxListener> self(this);
    m_station->reportDx(message.dxCall, message.dxGrid, message.deGrid);
    if (!self || !m_follow)
        return;
    if (m_settle.interval() > 0)
        m_settle.start();
    else
        settle();
}

void WsjtxListener::settle()
{
    const bool newGrid = m_dxGrid != m_followedGrid;
    const bool newCall = m_dxCall != m_followedCall;
    m_followedCall = m_dxCall;
    m_followedGrid = m_dxGrid;
    // A new call without a grid (WSJT-X has none until the station sends
    // one): the entity the country file places it in. The same call whose
    // grid is cleared keeps the antenna where its grid was.
    if (m_dxGrid.isEmpty() && newCall && !m_dxCall.isEmpty()) {
        aimAtEntity(m_dxCall, m_deGrid);
        return;
    }
    if (!newGrid || m_dxGrid.isEmpty())
        return;
    const QString from = m_deGrid.isEmpty() ? m_station->stationLocator() : m_deGrid;
    const std::optional<double> bearing =
        vurn::RemoteLocatorBearing(from.toStdString(), m_dxGrid.toStdString());
    if (!bearing) {
        ++m_ignored;
        return;
    }
    const QPointer<WsjtxListener> self(this);
    const TurnResult result =
        m_station->turn(m_station->selectedRotor(),
                        Aim{*bearing, std::nullopt, Aim::Path::Short, m_dxGrid});
    if (self && !result.done())
        ++m_ignored;
}

void WsjtxListener::aimAtEntity(const QString &call, const QString &deGrid)
{
    const StationAccess::CallBearing bearing = m_station->callBearing(call, false, deGrid);
    if (!bearing.found()) {
        ++m_ignored;
        return;
    }
    const QPointer<WsjtxListener> self(this);
    const TurnResult result = m_station->aimRotorAtCall(m_station->selectedRotor(), bearing);
    if (self && !result.done())
        ++m_ignored;
}
