#pragma once

// A TCP server that speaks Hamlib's rotctld protocol (rotctlprotocol.h), so
// that logging and tracking programs can aim the antenna through VURN. It
// runs on the event loop, never waits, and never calls a link or the
// window: it hands what clients ask for to its request handler, answers
// each with the handler's code, and is told the heading, the antenna's
// range and whether a link is there to command.
//
// Limits, so that no client can hold up the program or its memory:
//   - at most kMaxClients connections at once, and kMaxClientsPerAddress
//     from one address; one more is accepted and closed at once, nothing
//     said (its client sees the connection end);
//   - a line longer than RotctlSession::kMaxLineBytes ends its connection;
//   - a connection that has not sent a whole line within kFirstLineTimeout
//     of opening is closed, and so is one that sends nothing for the idle
//     timeout (10 minutes unless set otherwise) once it has;
//   - a client that lets more than kMaxUnreadReplyBytes of replies pile up
//     unread is closed;
//   - each turn of the event loop serves at most kLinesPerTurn lines of a
//     connection, so that sixteen busy clients leave the window a turn of
//     the event loop every few milliseconds.
//
// A client may go at any moment, a slot of a request may end its connection,
// close the server or delete it (at once, not only later): nothing more of
// that connection is then asked for or answered, and nothing freed is used.

#include "network/connectioncount.h"
#include "network/rotctlprotocol.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

class RotctldServer : public QObject
{
    Q_OBJECT

public:
    // The address and port rotctld itself listens on unless told otherwise.
    static constexpr quint16 kDefaultPort = 4533;
    static constexpr int kMaxClients = 16;
    // The programs of one computer (a logger, a tracker, a script or two)
    // fit with room to spare, and one address holds under half the places.
    static constexpr int kMaxClientsPerAddress = 6;
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout = std::chrono::minutes(10);
    // Clients send their first request as soon as they connect; one that
    // has said nothing by then only holds a place (the idle timeout, when
    // shorter, goes first).
    static constexpr std::chrono::seconds kFirstLineTimeout{15};
    // Far more than any line's replies (a 1 KiB line of ";p" answers 23 KiB).
    static constexpr qint64 kMaxUnreadReplyBytes = 256 * 1024;
    // What is read of a socket at a time, and the most Qt keeps of it unread.
    static constexpr qint64 kReadChunkBytes = 4 * 1024;
    // A line takes some 10 microseconds (its reply and the controller's
    // command written out); 16 clients x 32 lines is a few milliseconds.
    static constexpr int kLinesPerTurn = 32;

    explicit RotctldServer(QObject *parent = nullptr);
    // `idleTimeout`: how long a connection may stay silent before it is
    // closed; more than zero.
    explicit RotctldServer(std::chrono::milliseconds idleTimeout, QObject *parent = nullptr);
    ~RotctldServer() override;

    // Starts listening on `address`:`port` (port 0: any free port). Returns
    // an empty text, or the reason it cannot listen, e.g. "Cannot listen for
    // rotctld clients on 127.0.0.1:4533: The bound address is already in use".
    // Listening again first closes every connection.
    QString listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                   quint16 port = kDefaultPort);
    // Stops listening and closes every connection.
    void close();
    bool isListening() const;
    // The port listened on, 0 when not listening.
    quint16 serverPort() const;
    // Connections open now.
    int clientCount() const;

    // How long a connection that has sent a line may stay silent.
    void setIdleTimeout(std::chrono::milliseconds idleTimeout);
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }

public slots:
    // What p answers, degrees clockwise from north; NaN and the infinities
    // are not taken. `freshFor`: a reading, which p answers for that long
    // and then answers RPRT -6 until it is told another; none for a
    // position that does not age (the target, where no heading is read).
    void setHeading(double azimuthDeg,
                    std::optional<std::chrono::milliseconds> freshFor = std::nullopt);
    // The bearings the antenna can point at, as \dump_state reports them
    // (the request handler judges each P), degrees, minDeg <= maxDeg, both
    // finite (0..360 unless set); anything else is not taken.
    void setAzimuthRange(double minDeg, double maxDeg);
    // False while there is no link: p, and M, answer RPRT -6.
    void setLinkAvailable(bool available);
    // False for a controller that cannot move one way: M answers RPRT -11.
    void setMovable(bool movable);
    // An azimuth-elevation rotor: the elevation p answers, and the range
    // \dump_state reports, degrees. Without it (the default), p answers 0.
    void setElevation(double elevationDeg, double minDeg, double maxDeg);
    void setAzimuthOnly();

    // What is done with each client's turn, stop and park, and the RPRT
    // code it is answered with (rotctlprotocol.h); without one, each is
    // taken while a link is there. The handler may end the connection,
    // close the server or delete it.
    void setRequestHandler(vurn::RotctlHandler handler);

signals:
    // A client's request was taken (answered RPRT 0): a turn to
    // `azimuthDeg`, `elevationDeg` as the client wrote them, a stop, a park.
    void turnRequested(double azimuthDeg, std::optional<double> elevationDeg);
    void stopRequested();
    // A client asked to move one way: Hamlib's direction (2 up, 4 down,
    // 8 anticlockwise, 16 clockwise) and speed (1 to 100, or -1).
    void moveRequested(int direction, int speed);
    void parkRequested();

private:
    struct Client;

    void accept();
    void serve(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    // How long `client` may go on without sending anything.
    std::chrono::milliseconds idleLimit(const Client &client) const;

    QTcpServer *m_server;
    ConnectionCount m_open{kMaxClients, kMaxClientsPerAddress};
    std::chrono::milliseconds m_idleTimeout = kDefaultIdleTimeout;
    vurn::RotctlState m_state;
    vurn::RotctlHandler m_handler;
    QDeadlineTimer m_headingFreshUntil{QDeadlineTimer::Forever};
    std::unordered_map<QTcpSocket *, std::shared_ptr<Client>> m_clients;
};
