#pragma once

// Listens for the UDP datagrams with which contest loggers aim a rotator:
// N1MM Logger+ rotor packets and PstRotator-style packets (formats in
// rotorpacket.h). Runs on the event loop and never waits; emits what the
// packets ask for, as RotctldServer does.
//
// Both ports are bound with address sharing, as N1MM's documentation asks
// of programs on its ports, so that another rotor program may listen too.
// Malformed and oversized datagrams are counted and otherwise ignored;
// packets for another N1MM rotor name are ignored.
//
// A slot of a request may close the listener or delete it (at once, not
// only later): nothing more is then read or emitted.

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

class UdpRotorListener : public QObject
{
    Q_OBJECT

public:
    // `n1mmPort` and `pstPort`: the UDP ports for the two formats (N1MM's
    // 12040 and 12000 unless set; 0 takes any free port).
    explicit UdpRotorListener(QObject *parent = nullptr);
    UdpRotorListener(quint16 n1mmPort, quint16 pstPort, QObject *parent = nullptr);
    ~UdpRotorListener() override;

    // Sets the ports used by the next listen().
    void setPorts(quint16 n1mmPort, quint16 pstPort);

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

    // The N1MM rotor name ("Rotor Description" in N1MM) this antenna
    // answers to; empty: any. Compared exactly, as N1MM compares it.
    void setRotorName(const QString &name);
    QString rotorName() const { return m_rotorName; }

    // Datagrams ignored as malformed or oversized since construction.
    quint64 malformedCount() const { return m_malformed; }

signals:
    // A packet asked to turn to `azimuthDeg`, whole degrees, 0..359.
    void turnRequested(double azimuthDeg);
    void stopRequested();

private:
    enum class Format { N1mm, Pst };
    void readDatagrams(QUdpSocket *socket, Format format);

    QUdpSocket *m_n1mm;
    QUdpSocket *m_pst;
    quint16 m_n1mmPort;
    quint16 m_pstPort;
    QString m_rotorName;
    quint64 m_malformed = 0;
    // readDatagrams() calls running (more than one when a slot turns the
    // event loop).
    int m_reading = 0;
    // A readDatagrams() is queued for the next turn of the event loop.
    bool m_n1mmResumeQueued = false;
    bool m_pstResumeQueued = false;
};
