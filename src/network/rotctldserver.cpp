#include "network/rotctldserver.h"

#include "geometry/azimuth.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Past it, an elevation is a position over the top.
using vurn::kZenithDeg;

} // namespace

// A connection's record. serve() holds it (shared) for as long as it runs, so
// that it outlives whatever ends the connection meanwhile: an error or the
// peer's reset reported while a reply is written, a slot of a request
// closing or deleting the server. drop() marks it, and serve() stops at the
// next mark it sees, touching nothing of the server's.
struct RotctldServer::Client {
    vurn::RotctlSession session;
    // A child of the socket, so that it goes when the socket does (which may
    // be while it is signalling).
    QTimer *idle;
    // Where the connection came from, as counted in m_open.
    QHostAddress address;
    // It has sent a whole line: the idle timeout is its limit from now on.
    bool spoke = false;
    // The rest of the waiting lines are to be served on the next turn.
    bool resumeQueued = false;
    // The connection has been ended.
    bool dropped = false;
    // Its last turn was over the top: p answers in that frame.
    bool overTheTop = false;
};

RotctldServer::RotctldServer(QObject *parent)
    : RotctldServer(kDefaultIdleTimeout, parent)
{
}

RotctldServer::RotctldServer(std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    setIdleTimeout(idleTimeout);
    connect(m_server, &QTcpServer::newConnection, this, &RotctldServer::accept);
}

RotctldServer::~RotctldServer()
{
    close();
}

QString RotctldServer::listen(const QHostAddress &address, quint16 port)
{
    close();
    if (m_server->listen(address, port))
        return {};
    return QStringLiteral("Cannot listen for rotctld clients on %1:%2: %3")
        .arg(address.protocol() == QAbstractSocket::IPv6Protocol
                 ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                 : address.toString())
        .arg(port)
        .arg(m_server->errorString());
}

void RotctldServer::close()
{
    m_server->close();
    while (!m_clients.empty())
        drop(m_clients.begin()->first);
}

bool RotctldServer::isListening() const
{
    return m_server->isListening();
}

quint16 RotctldServer::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

int RotctldServer::clientCount() const
{
    return int(m_clients.size());
}

void RotctldServer::setIdleTimeout(std::chrono::milliseconds idleTimeout)
{
    if (idleTimeout.count() <= 0)
        return;
    m_idleTimeout = idleTimeout;
    for (auto &[socket, client] : m_clients)
        client->idle->start(idleLimit(*client));
}

std::chrono::milliseconds RotctldServer::idleLimit(const Client &client) const
{
    return client.spoke ? m_idleTimeout
                        : std::min<std::chrono::milliseconds>(kFirstLineTimeout, m_idleTimeout);
}

void RotctldServer::setHeading(double azimuthDeg, std::optional<std::chrono::milliseconds> freshFor)
{
    if (!std::isfinite(azimuthDeg))
        return;
    m_state.headingDeg = azimuthDeg;
    m_headingFreshUntil =
        freshFor ? QDeadlineTimer(*freshFor) : QDeadlineTimer(QDeadlineTimer::Forever);
}

void RotctldServer::setAzimuthRange(double minDeg, double maxDeg)
{
    if (!std::isfinite(minDeg) || !std::isfinite(maxDeg) || minDeg > maxDeg)
        return;
    m_state.minAzimuthDeg = minDeg;
    m_state.maxAzimuthDeg = maxDeg;
}

void RotctldServer::setLinkAvailable(bool available)
{
    m_state.linkAvailable = available;
}

void RotctldServer::setMovable(bool movable)
{
    m_state.canMove = movable;
}

void RotctldServer::setElevation(double elevationDeg, double minDeg, double maxDeg)
{
    if (!std::isfinite(elevationDeg) || !std::isfinite(minDeg) || !std::isfinite(maxDeg)
        || minDeg > maxDeg)
        return;
    m_state.hasElevation = true;
    m_state.elevationDeg = elevationDeg;
    m_state.minElevationDeg = minDeg;
    m_state.maxElevationDeg = maxDeg;
}

void RotctldServer::setRequestHandler(vurn::RotctlHandler handler)
{
    m_handler = std::move(handler);
}

void RotctldServer::setAzimuthOnly()
{
    const vurn::RotctlState azimuthOnly;
    m_state.hasElevation = false;
    m_state.elevationDeg = azimuthOnly.elevationDeg;
    m_state.minElevationDeg = azimuthOnly.minElevationDeg;
    m_state.maxElevationDeg = azimuthOnly.maxElevationDeg;
}

void RotctldServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!m_open.take(socket->peerAddress())) {
            // Refused: the client sees its connection end before any reply.
            socket->close();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadChunkBytes);
        // Replies are a few bytes each, and a tracker waits for each one.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto client = std::make_shared<Client>();
        client->address = socket->peerAddress();
        client->idle = new QTimer(socket);
        client->idle->setSingleShot(true);
        connect(client->idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        client->idle->start(idleLimit(*client));
        m_clients.emplace(socket, std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
        // Bytes that came before the signals were connected are still
        // announced: the socket reads them on a later turn of the event loop.
    }
}

void RotctldServer::serve(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    const std::shared_ptr<Client> client = found->second;
    // Bytes short of a whole line do not put off the first line's limit.
    if (client->spoke)
        client->idle->start(m_idleTimeout);

    std::string line;
    int lines = 0;
    for (;;) {
        if (lines == kLinesPerTurn) {
            // The rest on the next turn of the event loop, after whatever
            // else waits.
            if (!client->resumeQueued) {
                client->resumeQueued = true;
                QTimer::singleShot(0, this, [this, socket, weak = std::weak_ptr<Client>(client)] {
                    if (const std::shared_ptr<Client> again = weak.lock();
                        again && !again->dropped) {
                        again->resumeQueued = false;
                        serve(socket);
                    }
                });
            }
            return;
        }
        if (!client->session.takeLine(line)) {
            if (client->session.overflowed()) {
                drop(socket);
                return;
            }
            if (socket->bytesAvailable() <= 0)
                return;
            const QByteArray bytes = socket->read(kReadChunkBytes);
            client->session.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            continue;
        }
        ++lines;
        if (!std::exchange(client->spoke, true))
            client->idle->start(m_idleTimeout);
        m_state.positionKnown = m_state.linkAvailable && !m_headingFreshUntil.hasExpired();
        m_state.overTheTopFrame = client->overTheTop;
        // The handler may end this connection, close the server or delete it
        // (and may turn the event loop, in which the client goes): nothing
        // more is asked or answered once it has, and nothing of the server's
        // is touched.
        const vurn::RotctlHandler handle = [this, client](const vurn::RotctlAction &action) {
            if (client->dropped)
                return vurn::kRotctlIoError;
            const int code = m_handler               ? m_handler(action)
                             : m_state.linkAvailable ? vurn::kRotctlOk
                                                     : vurn::kRotctlIoError;
            if (code != vurn::kRotctlOk || client->dropped)
                return code;
            switch (action.kind) {
            case vurn::RotctlAction::Kind::Turn:
                client->overTheTop = action.elevationDeg && *action.elevationDeg > kZenithDeg;
                emit turnRequested(action.azimuthDeg, action.elevationDeg);
                break;
            case vurn::RotctlAction::Kind::Stop:
                emit stopRequested();
                break;
            case vurn::RotctlAction::Kind::Park:
                emit parkRequested();
                break;
            case vurn::RotctlAction::Kind::Move:
                emit moveRequested(action.direction, action.speed);
                break;
            }
            return code;
        };
        const vurn::RotctlAnswer answer = vurn::AnswerRotctlLine(line, m_state, handle);
        if (client->dropped)
            return;
        if (!answer.reply.empty()) {
            // Writing is where a client that has gone is found out: the
            // socket reports the error (and drop() runs) before it returns.
            socket->write(answer.reply.data(), qint64(answer.reply.size()));
            socket->flush();
            if (client->dropped)
                return;
        }
        if (answer.close || socket->bytesToWrite() > kMaxUnreadReplyBytes) {
            drop(socket);
            return;
        }
    }
}

void RotctldServer::drop(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    Client &client = *found->second;
    client.dropped = true;
    client.idle->stop();
    client.idle->disconnect(this);
    m_open.release(client.address);
    // Held by a serve() still running: the socket may be in the middle of
    // its readyRead(), and the server being deleted (by a slot of a
    // request). It must then outlive the server, whose children go at once.
    if (found->second.use_count() > 1)
        socket->setParent(nullptr);
    m_clients.erase(found);
    socket->disconnect(this);
    // Replies already written still go out before the connection closes.
    socket->disconnectFromHost();
    socket->deleteLater();
}
