#include "network/web/connectionguard.h"

#include <QTcpSocket>

namespace {

// What a request too large is answered, before the connection closes.
QByteArray tooLargeAnswer()
{
    const QByteArray body = "{\"error\":\"The request is too large.\"}";
    return "HTTP/1.1 413 Payload Too Large\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: "
           + QByteArray::number(body.size())
           + "\r\n"
             "Connection: close\r\n"
             "\r\n"
           + body;
}

// The socket buffers at most this much that nobody read yet: above the
// largest request, so that a request within the limits always fits.
constexpr qint64 kReadBufferBytes = 2 * ConnectionGuard::kMaxRequestBytes;

ConnectionGuard *guardOf(QTcpSocket *socket)
{
    return socket->findChild<ConnectionGuard *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool ConnectionGuard::watch(QTcpSocket *socket, const std::shared_ptr<ConnectionCount> &open)
{
    if (guardOf(socket))
        return true;
    if (!open->take(socket->peerAddress())) {
        // Closed once the server that offered it is done with it.
        QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
        return false;
    }
    new ConnectionGuard(socket, open);
    return true;
}

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, std::shared_ptr<ConnectionCount> open)
    : QObject(socket)
    , m_socket(socket)
    , m_open(std::move(open))
    , m_address(socket->peerAddress())
{
    socket->setReadBufferSize(kReadBufferBytes);
    // Connected before the HTTP server's own reading, so it counts the
    // bytes before they are parsed.
    connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::takeBytes);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, socket, &QAbstractSocket::abort);
    m_idle.start(kRequestTimeout);
}

ConnectionGuard::~ConnectionGuard()
{
    m_open->release(m_address);
}

void ConnectionGuard::requestRead(QTcpSocket *socket)
{
    if (ConnectionGuard *guard = guardOf(socket)) {
        guard->m_requestBytes = 0;
        guard->m_idle.start(kIdleTimeout);
    }
}

void ConnectionGuard::requestAnswered(QTcpSocket *socket)
{
    if (ConnectionGuard *guard = guardOf(socket))
        guard->m_idle.start(kRequestTimeout);
}

void ConnectionGuard::upgraded(QTcpSocket *socket)
{
    if (ConnectionGuard *guard = guardOf(socket)) {
        guard->m_idle.stop();
        disconnect(socket, &QIODevice::readyRead, guard, &ConnectionGuard::takeBytes);
    }
}

void ConnectionGuard::takeBytes()
{
    // The HTTP server reads all there is on each readyRead: what is
    // available now came since the last one.
    m_requestBytes += m_socket->bytesAvailable();
    if (m_requestBytes > kMaxRequestBytes)
        refuseTooLarge();
}

void ConnectionGuard::refuseTooLarge()
{
    // Nobody but this guard reads the socket from now on: what else comes
    // is thrown away until the client has had its moment to read the answer.
    disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->readAll();
    connect(m_socket, &QIODevice::readyRead, this, [this] { m_socket->readAll(); });
    m_socket->write(tooLargeAnswer());
    m_idle.disconnect();
    connect(&m_idle, &QTimer::timeout, m_socket, &QAbstractSocket::disconnectFromHost);
    m_idle.start(kRefusalLinger);
}
