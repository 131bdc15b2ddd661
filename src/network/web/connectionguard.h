#pragma once

// The limits Qt's HTTP server does not keep by itself, kept at the socket
// below it: how many connections are open, in all and from one address,
// how many bytes one request may take before it is answered, and how long
// a connection may go without sending a whole request.
//
// QAbstractHttpServer reads a request whole into memory (headers and body,
// whatever their length), keeps a connection open for as long as the client
// likes and takes every connection offered. So each socket it is given
// first gets a ConnectionGuard, a child that:
//   - counts itself among the server's open connections while it lives,
//     and refuses a connection past kMaxConnections in all or past
//     kMaxConnectionsPerAddress from its client's address;
//   - adds up the bytes that arrive for the request being read; past
//     kMaxRequestBytes it answers 413 itself, stops the HTTP server reading
//     that socket, and closes it (after a moment for the client to read the
//     answer);
//   - closes a connection that has not sent a whole request within
//     kRequestTimeout of its start or of the answer to its last request,
//     and one whose request is not answered within kIdleTimeout.
// A connection upgraded to a WebSocket is left to the WebSocket's own limits.

#include "network/connectioncount.h"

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
    // A browser opens at most six connections to a site and one WebSocket
    // per page: a few browsers or tabs behind one address fit, and one
    // client holds less than a fifth of kMaxConnections.
    static constexpr int kMaxConnectionsPerAddress = 12;
    static constexpr qint64 kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024;
    // A request line, its headers and its body at their longest. A request
    // within this but with its headers or body over their own limit is read
    // and answered 431 or 413 by the server.
    static constexpr qint64 kMaxRequestBytes = kMaxHeaderBytes + kMaxBodyBytes;
    // A browser sends its request as soon as it has connected, and the
    // next as soon as it has one: a connection that has not sent a whole
    // request a few seconds after opening, or after its last answer, is
    // holding a place for nothing.
    static constexpr std::chrono::seconds kRequestTimeout{5};
    // How long a request may wait for its answer (the longest, a map, is
    // drawn within MapRenderer::kMapTimeout), and a live viewer for the
    // answer to a ping.
    static constexpr std::chrono::seconds kIdleTimeout{30};
    // How long the client of a request too large has to read the answer.
    static constexpr std::chrono::seconds kRefusalLinger{1};

    // Guards `socket` unless it already is; returns false (and closes the
    // socket) when `open` has no room for it.
    static bool watch(QTcpSocket *socket, const std::shared_ptr<ConnectionCount> &open);
    // The server read a whole request from `socket`: the next one starts
    // from nothing, and this one is answered within kIdleTimeout.
    static void requestRead(QTcpSocket *socket);
    // Every request read from `socket` has been answered: the next is due
    // within kRequestTimeout.
    static void requestAnswered(QTcpSocket *socket);
    // `socket` became a WebSocket, which keeps its own limits.
    static void upgraded(QTcpSocket *socket);

    ~ConnectionGuard() override;

private:
    ConnectionGuard(QTcpSocket *socket, std::shared_ptr<ConnectionCount> open);
    void takeBytes();
    void refuseTooLarge();

    QTcpSocket *m_socket;
    std::shared_ptr<ConnectionCount> m_open;
    QHostAddress m_address; // counted in m_open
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
                             [this](QSslSocket *socket) {
                                 ConnectionGuard::watch(socket, m_open);
                             });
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

    int openConnections() const { return m_open->total(); }

private:
    // Shared with the guards, which may outlive the server by a moment.
    std::shared_ptr<ConnectionCount> m_open =
        std::make_shared<ConnectionCount>(ConnectionGuard::kMaxConnections,
                                          ConnectionGuard::kMaxConnectionsPerAddress);
};
