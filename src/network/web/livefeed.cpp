#include "network/web/livefeed.h"

#include "network/web/connectionguard.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace {

// A frame's header takes at most 14 bytes: the largest frame fits in what is
// read of a viewer at a time.
static_assert(LiveFeed::kViewerReadBytes >= qint64(LiveFeed::kMaxViewerMessageBytes) + 14);

// A ping's payload: random, so that only a viewer that read the ping
// can answer it.
QByteArray randomPingPayload()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

LiveFeed::LiveFeed(std::function<QJsonObject()> state, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
{
    m_pushTimer.setSingleShot(true);
    m_pushTimer.setInterval(kPushInterval);
    connect(&m_pushTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_pushPending, false))
            push();
    });
    m_pingTimer.setInterval(kPingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &LiveFeed::ping);
    m_pingTimer.start();
    m_staleTimer.setInterval(kStaleCheckInterval);
    connect(&m_staleTimer, &QTimer::timeout, this, &LiveFeed::stateChanged);
}

void LiveFeed::expect(QTcpSocket *socket)
{
    m_upgrading.removeIf([](const QPointer<QTcpSocket> &upgrading) { return upgrading.isNull(); });
    m_upgrading.append(socket);
}

void LiveFeed::take(std::unique_ptr<QWebSocket> taken, const WebSession *session)
{
    QWebSocket *viewer = taken.release();
    viewer->setParent(this);
    // The connection it came on: the one whose upgrade was accepted from the
    // same peer.
    const auto below = std::find_if(m_upgrading.cbegin(), m_upgrading.cend(),
                                    [viewer](const QPointer<QTcpSocket> &socket) {
                                        return socket && socket->peerPort() == viewer->peerPort()
                                               && socket->peerAddress() == viewer->peerAddress();
                                    });
    const QPointer<QTcpSocket> socket = below != m_upgrading.cend() ? *below : nullptr;
    if (below != m_upgrading.cend())
        m_upgrading.erase(below);
    if (!session || !socket) {
        viewer->close(QWebSocketProtocol::CloseCodePolicyViolated);
        viewer->deleteLater();
        return;
    }
    m_viewers.insert(viewer, {session->id, session->user, socket, {}});
    m_staleTimer.start();
    // Qt answers every ping the viewer sends, whether it reads or not: it is
    // read a little at a time, and its unsent bytes looked at after each read
    // (Qt's own slot, connected as the viewer was made, has answered them by
    // then).
    viewer->setReadBufferSize(kViewerReadBytes);
    connect(socket, &QTcpSocket::readyRead, viewer, [this, viewer] { checkBacklog(viewer); });
    // The page sends nothing: a message is a client misbehaving.
    viewer->setMaxAllowedIncomingFrameSize(kMaxViewerMessageBytes);
    viewer->setMaxAllowedIncomingMessageSize(kMaxViewerMessageBytes);
    const auto refuse = [viewer] { viewer->close(QWebSocketProtocol::CloseCodePolicyViolated); };
    connect(viewer, &QWebSocket::textMessageReceived, viewer, refuse);
    connect(viewer, &QWebSocket::binaryMessageReceived, viewer, refuse);
    auto *idle = new QTimer(viewer);
    idle->setSingleShot(true);
    idle->setInterval(ConnectionGuard::kIdleTimeout);
    connect(idle, &QTimer::timeout, viewer, &QWebSocket::abort);
    // Only the answer to our last ping is life: not a pong it sends unasked,
    // which needs no reading.
    connect(viewer, &QWebSocket::pong, idle,
            [this, viewer, idle](quint64, const QByteArray &payload) {
                const auto watched = m_viewers.constFind(viewer);
                if (watched != m_viewers.cend() && !payload.isEmpty()
                    && payload == watched->pingPayload)
                    idle->start();
            });
    idle->start();
    connect(viewer, &QWebSocket::disconnected, this, [this, viewer] {
        const Viewer gone = m_viewers.take(viewer);
        if (m_viewers.isEmpty())
            m_staleTimer.stop();
        emit viewerLeft(gone.user);
        viewer->deleteLater();
    });
    viewer->sendTextMessage(QString::fromUtf8(stateBytes()));
    checkBacklog(viewer);
}

void LiveFeed::stateChanged()
{
    if (m_viewers.isEmpty()) {
        // Whoever connects next is sent the state as it is then.
        m_lastPushed.clear();
        return;
    }
    // The first change goes out at once; those within kPushInterval after it
    // wait for its end and go out as one.
    if (m_pushTimer.isActive()) {
        m_pushPending = true;
        return;
    }
    push();
}

void LiveFeed::closeSession(quint64 id)
{
    QList<QWebSocket *> closing;
    for (auto viewer = m_viewers.cbegin(); viewer != m_viewers.cend(); ++viewer) {
        if (viewer->sessionId == id)
            closing << viewer.key();
    }
    for (QWebSocket *viewer : closing)
        viewer->close(QWebSocketProtocol::CloseCodeNormal);
}

bool LiveFeed::watches(const QString &user) const
{
    return std::any_of(m_viewers.cbegin(), m_viewers.cend(),
                       [&user](const Viewer &viewer) { return viewer.user == user; });
}

QByteArray LiveFeed::stateBytes() const
{
    return QJsonDocument(m_state()).toJson(QJsonDocument::Compact);
}

void LiveFeed::push()
{
    const QByteArray now = stateBytes();
    if (now == m_lastPushed)
        return;
    m_lastPushed = now;
    const QString message = QString::fromUtf8(now);
    for (QWebSocket *viewer : m_viewers.keys()) {
        viewer->sendTextMessage(message);
        checkBacklog(viewer);
    }
    m_pushTimer.start();
}

void LiveFeed::ping()
{
    for (QWebSocket *viewer : m_viewers.keys()) {
        const auto watched = m_viewers.find(viewer);
        if (watched == m_viewers.end())
            continue;
        watched->pingPayload = randomPingPayload();
        viewer->ping(watched->pingPayload);
        checkBacklog(viewer);
    }
}

void LiveFeed::checkBacklog(QWebSocket *viewer)
{
    const auto watched = m_viewers.constFind(viewer);
    if (watched == m_viewers.cend() || !watched->socket)
        return;
    qint64 unsent = watched->socket->bytesToWrite();
    // Over TLS, what is encrypted but not sent waits in the socket below.
    if (const auto *secure = qobject_cast<const QSslSocket *>(watched->socket.data()))
        unsent += secure->encryptedBytesToWrite();
    if (unsent > kSlowViewerBytes)
        viewer->abort();
}
