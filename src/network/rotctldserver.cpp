#include "network/rotctldserver.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <string>

struct RotctldServer::Client {
    vurn::RotctlSession session;
    // A child of the socket, so that it goes when the socket does (which may
    // be while it is signalling).
    QTimer *idle;
    // The rest of the waiting lines are to be served on the next turn.
    bool resumeQueued = false;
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
        client->idle->start(m_idleTimeout);
}

void RotctldServer::setHeading(double azimuthDeg)
{
    if (std::isfinite(azimuthDeg))
        m_state.headingDeg = azimuthDeg;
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

void RotctldServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (int(m_clients.size()) >= kMaxClients) {
            // Refused: the client sees its connection end before any reply.
            socket->close();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadChunkBytes);
        // Replies are a few bytes each, and a tracker waits for each one.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto client = std::make_unique<Client>();
        client->idle = new QTimer(socket);
        client->idle->setSingleShot(true);
        connect(client->idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        client->idle->start(m_idleTimeout);
        m_clients.emplace(socket, std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
        // Bytes already waiting came before the signal was connected.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void RotctldServer::serve(QTcpSocket *socket)
{
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    Client &client = *found->second;
    client.idle->start(m_idleTimeout);

    // A slot connected to a request may run an event loop of its own (a
    // message box) in which this connection ends; the socket outlives it,
    // being deleted later, but its client record may not.
    const QPointer<QTcpSocket> guard(socket);
    std::string line;
    int lines = 0;
    for (;;) {
        if (lines == kLinesPerTurn) {
            // The rest on the next turn of the event loop, after whatever
            // else waits.
            if (!client.resumeQueued) {
                client.resumeQueued = true;
                QTimer::singleShot(0, socket, [this, socket] {
                    if (const auto again = m_clients.find(socket); again != m_clients.end()) {
                        again->second->resumeQueued = false;
                        serve(socket);
                    }
                });
            }
            return;
        }
        if (!client.session.takeLine(line)) {
            if (client.session.overflowed() || socket->bytesAvailable() <= 0) {
                if (client.session.overflowed())
                    drop(socket);
                return;
            }
            const QByteArray bytes = socket->read(kReadChunkBytes);
            client.session.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            continue;
        }
        ++lines;
        const vurn::RotctlAnswer answer = vurn::AnswerRotctlLine(line, m_state);
        for (const vurn::RotctlAction &action : answer.actions) {
            switch (action.kind) {
            case vurn::RotctlAction::Kind::Turn:
                emit turnRequested(action.azimuthDeg);
                break;
            case vurn::RotctlAction::Kind::Stop:
                emit stopRequested();
                break;
            case vurn::RotctlAction::Kind::Park:
                emit parkRequested();
                break;
            }
        }
        if (!guard || m_clients.find(socket) == m_clients.end())
            return;
        if (!answer.reply.empty()) {
            socket->write(answer.reply.data(), qint64(answer.reply.size()));
            socket->flush();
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
    found->second->idle->stop();
    found->second->idle->disconnect(this);
    m_clients.erase(found);
    socket->disconnect(this);
    // Replies already written still go out before the connection closes.
    socket->disconnectFromHost();
    socket->deleteLater();
}
