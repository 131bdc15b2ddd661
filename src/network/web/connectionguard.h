#pragma once

// The limits Qt's HTTP server does not keep by itself, kept at the socket
// below it: how many connections are open, how many bytes one request may
// take before it is answered, and how long a connection may go without
// completing a request.
//
// QAbstractHttpServer reads a request whole into memory (headers and body,
// whatever their length), keeps a connection open for as long as the client
// likes and takes every connection offered. So each socket it is given
// first gets a ConnectionGuard, a child that:
//   - counts itself among the server's open connections while it lives,
//     and refuses a connection past kMaxConnections;
//   - adds up the bytes that arrive for the request being read; past
//     kMaxRequestBytes it answers 413 itself, stops the HTTP server reading
//     that socket, and closes it (after a moment for the client to read the
//     answer);
//   - closes a connection that completes no request within kIdleTimeout of
//     its start or of its last answer.
// A connection upgraded to a WebSocket is left to the WebSocket's own limits.

#include <QObject>
#include <QSslServer>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

class ConnectionGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 64;
    static constexpr qint64 kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024;
    // A request line, its headers and its body at their longest. A request
    // within this but with its headers or body over their own limit is read
    // and answered 431 or 413 by the server.
    static constexpr qint64 kMaxRequestBytes = kMaxHeaderBytes + kMaxBodyBytes;
    static constexpr std::chrono::seconds kIdleTimeout{30};
    // How long the client of a request too large has to read the answer.
    static constexpr std::chrono::seconds kRefusalLinger{1};

    // Guards `socket` unless it already is; returns false (and closes the
    // socket) when `openCount` connections are open already.
    static bool watch(QTcpSocket *socket, const std::shared_ptr<int> &openCount);
    // The server answered the request it read from `socket`: the next one
    // starts from nothing.
    static void requestAnswered(QTcpSocket *socket);
    // `socket` became a WebSocket, which keeps its own limits.
    static void upgraded(QTcpSocket *socket);

    ~ConnectionGuard() override;

private:
    ConnectionGuard(QTcpSocket *socket, std::shared_ptr<int> openCount);
    void takeBytes();
    void refuseTooLarge();

    QTcpSocket *m_socket;
    std::shared_ptr<int> m_openCount;
    qint64 m_requestBytes = 0;
    QTimer m_idle;
};

// A QTcpServer or QSslServer whose connections are guarded.
template <class Server>
class GuardedServer : public Server
{
public:
    GuardedServer()
    {
        if constexpr (std::is_base_of_v<QSslServer, Server>) {
            // A TLS connection counts from its handshake on, so that
            // half-open handshakes are capped and timed out as well.
            QObject::connect(this, &QSslServer::startedEncryptionHandshake, this,
                             [this](QSslSocket *socket) { ConnectionGuard::watch(socket, m_open); });
        }
    }

    QTcpSocket *nextPendingConnection() override
    {
        while (QTcpSocket *socket = Server::nextPendingConnection()) {
            if (ConnectionGuard::watch(socket, m_open))
                return socket;
        }
        return nullptr;
    }

    int openConnections() const { return *m_open; }

private:
    // Shared with the guards, which may outlive the server by a moment.
    std::shared_ptr<int> m_open = std::make_shared<int>(0);
};
