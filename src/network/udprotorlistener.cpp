#include "network/udprotorlistener.h"

#include "network/rotorpacket.h"

#include <QPointer>
#include <QUdpSocket>

namespace {

// Shared with other rotor programs on the same port (see the header).
constexpr QAbstractSocket::BindMode kBindMode =
    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// Datagrams read at a time; the rest are read on the next turn of the event
// loop, after whatever else waits.
constexpr int kDatagramsPerTurn = 64;

} // namespace

UdpRotorListener::UdpRotorListener(QObject *parent)
    : UdpRotorListener(vurn::kN1mmRotorPort, vurn::kPstRotorPort, parent)
{
}

UdpRotorListener::UdpRotorListener(quint16 n1mmPort, quint16 pstPort, QObject *parent)
    : QObject(parent)
    , m_n1mm(new QUdpSocket(this))
    , m_pst(new QUdpSocket(this))
    , m_n1mmPort(n1mmPort)
    , m_pstPort(pstPort)
{
    connect(m_n1mm, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_n1mm, Format::N1mm); });
    connect(m_pst, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_pst, Format::Pst); });
}

UdpRotorListener::~UdpRotorListener()
{
    // Deleted by a slot of a request: the socket being read is in the middle
    // of its readyRead(), and must outlive it rather than go with this
    // object's children.
    if (m_reading > 0) {
        for (QUdpSocket *socket : {m_n1mm, m_pst}) {
            socket->disconnect(this);
            socket->setParent(nullptr);
            socket->deleteLater();
        }
    }
}

void UdpRotorListener::setPorts(quint16 n1mmPort, quint16 pstPort)
{
    m_n1mmPort = n1mmPort;
    m_pstPort = pstPort;
}

QString UdpRotorListener::listen(const QHostAddress &address)
{
    close();
    const std::pair<QUdpSocket *, quint16> sockets[] = {{m_n1mm, m_n1mmPort}, {m_pst, m_pstPort}};
    for (const auto &[socket, port] : sockets) {
        if (!socket->bind(address, port, kBindMode)) {
            const QString report = QStringLiteral("Cannot listen for rotor packets on %1:%2: %3")
                                       .arg(address.toString())
                                       .arg(port)
                                       .arg(socket->errorString());
            close();
            return report;
        }
    }
    return {};
}

void UdpRotorListener::close()
{
    m_n1mm->close();
    m_pst->close();
}

bool UdpRotorListener::isListening() const
{
    return m_n1mm->state() == QAbstractSocket::BoundState
           && m_pst->state() == QAbstractSocket::BoundState;
}

quint16 UdpRotorListener::n1mmPort() const
{
    return isListening() ? m_n1mm->localPort() : 0;
}

quint16 UdpRotorListener::pstPort() const
{
    return isListening() ? m_pst->localPort() : 0;
}

void UdpRotorListener::setRotorName(const QString &name)
{
    m_rotorName = name;
}

void UdpRotorListener::readDatagrams(QUdpSocket *socket, Format format)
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
    // A slot of a request may close the listener, or delete it; then
    // nothing more is read or emitted.
    const QPointer<UdpRotorListener> self(this);
    ++m_reading;
    for (int i = 0; i < kDatagramsPerTurn && (i == 0 || socket->hasPendingDatagrams()); ++i) {
        // One byte more than the limit is enough to see that a datagram is
        // over it; the rest of it is discarded.
        QByteArray datagram(vurn::kMaxRotorDatagramBytes + 1, Qt::Uninitialized);
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            continue; // nothing there after all, or the datagram is lost
        if (read > vurn::kMaxRotorDatagramBytes) {
            ++m_malformed;
            continue;
        }
        datagram.truncate(read);
        const vurn::RotorPacket packet = format == Format::N1mm
                                             ? vurn::ParseN1mmRotorPacket(datagram)
                                             : vurn::ParsePstRotorPacket(datagram);
        if (packet.kind == vurn::RotorPacket::Kind::Malformed) {
            ++m_malformed;
            continue;
        }
        // A packet for another N1MM rotor is someone else's.
        if (format == Format::N1mm && !m_rotorName.isEmpty() && packet.rotor != m_rotorName)
            continue;
        switch (packet.kind) {
        case vurn::RotorPacket::Kind::Turn:
            emit turnRequested(packet.azimuthDeg);
            break;
        case vurn::RotorPacket::Kind::Stop:
            emit stopRequested();
            break;
        case vurn::RotorPacket::Kind::Ignored:
        case vurn::RotorPacket::Kind::Malformed:
            break;
        }
        if (!self)
            return;
        if (socket->state() != QAbstractSocket::BoundState)
            break;
    }
    --m_reading;
    bool &resumeQueued = format == Format::N1mm ? m_n1mmResumeQueued : m_pstResumeQueued;
    if (!resumeQueued && socket->state() == QAbstractSocket::BoundState
        && socket->hasPendingDatagrams()) {
        resumeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this, socket, format, &resumeQueued] {
                resumeQueued = false;
                if (socket->state() == QAbstractSocket::BoundState)
                    readDatagrams(socket, format);
            },
            Qt::QueuedConnection);
    }
}
