#pragma once

// The UDP side of a station for contest loggers: takes N1MM Logger+ rotor
// packets and PstRotator-style packets (formats in rotorpacket.h), acts on
// them through the station, answers PST questions, and tells N1MM where
// each rotor points. Runs on the event loop and never waits.
//
// N1MM packets go to the rotor they name, or the one that serves their band
// (rotorchoice.h); PST packets to the station's selected rotor. Each
// rotor's position goes to N1MM ("NAME @ DDDD") whenever it moves a degree
// or more, and every kStatusInterval.
//
// Both ports are held by VURN alone: a logger sends its packets to one
// address, and of several programs sharing a port only the last to bind
// would get them, with nothing to say so. A port another program holds is
// reported instead.
// Malformed and oversized datagrams are counted and otherwise ignored (a
// QRA that is no Maidenhead locator among them), and so are requests that
// cannot be acted on: for no rotor of this station, a locator with no
// station locator to turn from, or one the station refuses.
//
// Whatever the station does with a request may close the listener or
// delete it (at once, not only later): nothing more is then read or done.

#include "station/stationaccess.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

class DatagramReader;
namespace vurn {
struct RotorPacket;
}

class UdpRotorListener : public QObject
{
    Q_OBJECT

public:
    // How often every rotor's position is sent, moved or not.
    static constexpr std::chrono::seconds kStatusInterval{15};

    // Requests go to `station`, which must outlive the listener.
    // `n1mmPort` and `pstPort`: the UDP ports for the two formats (the
    // settings' [network] n1mmPort and pstPort; 0 takes any free port). PST
    // answers go to the port after pstPort.
    UdpRotorListener(StationAccess *station, quint16 n1mmPort, quint16 pstPort,
                     QObject *parent = nullptr);
    ~UdpRotorListener() override;

    // Binds both ports on `address` (loopback unless told otherwise).
    // Returns an empty text, or the reason, e.g. "Cannot listen for rotor
    // packets on 127.0.0.1:12040: The bound address is already in use";
    // then neither port is bound. Listening again first closes both.
    QString listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    void close();
    bool isListening() const;
    // The bound ports, 0 while not listening.
    quint16 n1mmPort() const;
    quint16 pstPort() const;

    // The N1MM rotor name ("Rotor Description" in N1MM) the first rotor
    // answers to besides its own; empty: none (see rotorchoice.h).
    void setRotorAlias(const QString &name);
    QString rotorAlias() const { return m_rotorAlias; }

    // Where the rotors' positions are sent while listening: N1MM's address
    // and port (port 0: nowhere). Every position is sent anew to a new one.
    void setStatusTarget(const QHostAddress &address, quint16 port);
    // How often every position is sent again, moved or not (kStatusInterval
    // unless set).
    void setStatusInterval(std::chrono::milliseconds interval);
    // The station changed: the position of each rotor that moved a degree
    // or more since it was last sent is sent.
    void stationChanged();
    // Rotor `rotor` alone changed: its position is sent if it moved a
    // degree or more.
    void rotorChanged(int rotor);

    // Datagrams ignored as malformed or oversized since construction.
    quint64 malformedCount() const;
    // Well-formed requests not acted on since construction: for no rotor of
    // this station, towards a locator with no station locator to turn
    // from, or refused by the station.
    quint64 ignoredCount() const { return m_ignored; }

private:
    // The last position sent for a rotor, and the name it went under.
    struct Sent {
        QString name;
        double azimuthDeg = 0.0;
    };

    void takeN1mm(const QByteArray &datagram);
    void takePst(const QByteArray &datagram, const QHostAddress &sender);
    void answerPst(const QHostAddress &sender, const QByteArray &answer);
    // Sends each rotor's position: all of them, or those that moved.
    void sendStatus(bool all);
    void sendStatus(int rotor, bool all);

    StationAccess *m_station;
    DatagramReader *m_n1mm;
    DatagramReader *m_pst;
    quint16 m_n1mmPort;
    quint16 m_pstPort;
    QString m_rotorAlias;
    quint64 m_malformed = 0;
    quint64 m_ignored = 0;

    QHostAddress m_statusAddress;
    quint16 m_statusPort = 0;
    QTimer m_statusTimer;
    // Rotor i's at i; nothing where none was sent yet.
    std::vector<std::optional<Sent>> m_sent;
};
