#pragma once

// One UDP socket, read as datagrams from other programs are read: on the
// event loop, never waiting and never going deaf. Each datagram up to a
// size is handed on; a longer one is counted and dropped unread.
//
// A slot of datagramReceived() may close the socket, or delete the reader
// or its owner (at once, not only later): nothing more is then read or
// emitted.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

class DatagramReader : public QObject
{
    Q_OBJECT

public:
    // `maxBytes`: the longest datagram handed on.
    explicit DatagramReader(qsizetype maxBytes, QObject *parent = nullptr);
    ~DatagramReader() override;

    // The socket read: bind it, close it, send from it.
    QUdpSocket *socket() const { return m_socket; }

    // Datagrams dropped as longer than maxBytes since construction.
    quint64 oversizeCount() const { return m_oversize; }

signals:
    void datagramReceived(const QByteArray &datagram, const QHostAddress &sender);

private:
    void readDatagrams();

    QUdpSocket *m_socket;
    qsizetype m_maxBytes;
    quint64 m_oversize = 0;
    // readDatagrams() calls running (more than one when a slot turns the
    // event loop).
    int m_reading = 0;
    // A readDatagrams() is queued for the next turn of the event loop.
    bool m_resumeQueued = false;
};
