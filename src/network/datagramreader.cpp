#include "network/datagramreader.h"

#include <QPointer>
#include <QUdpSocket>

namespace {

// Datagrams read at a time; the rest are read on the next turn of the event
// loop, after whatever else waits.
constexpr int kDatagramsPerTurn = 64;

} // namespace

DatagramReader::DatagramReader(qsizetype maxBytes, QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
    , m_maxBytes(maxBytes)
{
    connect(m_socket, &QUdpSocket::readyRead, this, &DatagramReader::readDatagrams);
}

DatagramReader::~DatagramReader()
{
    // Deleted by a slot of a datagram: the socket is in the middle of its
    // readyRead(), and must outlive it rather than go with this object's
    // children.
    if (m_reading > 0) {
        m_socket->disconnect(this);
        m_socket->setParent(nullptr);
        m_socket->deleteLater();
    }
}

void DatagramReader::readDatagrams()
{
    // QUdpSocket emits readyRead() again only once a datagram has been read
    // since the last one; one that finds nothing read leaves the socket
    // unwatched from its next notice on, deaf for good. And readyRead() may
    // well find nothing: the datagrams it announces may have been read
    // meanwhile, on the turn of the event loop that came before it. So every
    // call reads at least once, even if that finds nothing. Datagrams left
    // beyond kDatagramsPerTurn (or announced while a slot turned the event
    // loop, when the socket does not announce them again) are read on the
    // next turn.
    //
    // A slot may close the socket, or delete this reader; then nothing more
    // is read or emitted.
    const QPointer<DatagramReader> self(this);
    QUdpSocket *socket = m_socket;
    ++m_reading;
    for (int i = 0; i < kDatagramsPerTurn && (i == 0 || socket->hasPendingDatagrams()); ++i) {
        // One byte more than the limit is enough to see that a datagram is
        // over it; the rest of it is discarded.
        QByteArray datagram(m_maxBytes + 1, Qt::Uninitialized);
        QHostAddress sender;
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (read < 0)
            continue; // nothing there after all, or the datagram is lost
        if (read > m_maxBytes) {
            ++m_oversize;
            continue;
        }
        datagram.truncate(read);
        emit datagramReceived(datagram, sender);
        if (!self)
            return;
        if (socket->state() != QAbstractSocket::BoundState)
            break;
    }
    --m_reading;
    if (!m_resumeQueued && socket->state() == QAbstractSocket::BoundState
        && socket->hasPendingDatagrams()) {
        m_resumeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resumeQueued = false;
                if (m_socket->state() == QAbstractSocket::BoundState)
                    readDatagrams();
            },
            Qt::QueuedConnection);
    }
}
