#include "network/wsjtxmessage.h"

#include <QtEndian>

namespace vurn {

namespace {

constexpr quint32 kNullText = 0xffffffff;
constexpr quint32 kFirstSchema = 2;
constexpr quint32 kLastSchema = 3;

// Reads big-endian QDataStream fields off a datagram; every read is
// checked against the bytes left, and the first that finds too few ends
// all reading.
class Fields
{
public:
    explicit Fields(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    bool ok() const { return m_ok; }

    template <typename T>
    T number()
    {
        const char *at = take(qsizetype(sizeof(T)));
        return at ? qFromBigEndian<T>(at) : T{};
    }

    bool boolean() { return number<quint8>() != 0; }

    QString text()
    {
        const quint32 count = number<quint32>();
        if (!m_ok || count == kNullText)
            return {};
        const char *at = take(qsizetype(count));
        return at ? QString::fromUtf8(at, qsizetype(count)) : QString();
    }

private:
    // The next `count` bytes, or nothing (and no more reading) when fewer
    // are left: no count reaches past the end.
    const char *take(qsizetype count)
    {
        if (!m_ok || count > m_bytes.size() - m_at) {
            m_ok = false;
            return nullptr;
        }
        const char *at = m_bytes.constData() + m_at;
        m_at += count;
        return at;
    }

    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace

WsjtxMessage ParseWsjtxMessage(const QByteArray &datagram)
{
    WsjtxMessage message;
    if (datagram.size() > kMaxWsjtxDatagramBytes)
        return message;
    Fields fields(datagram);
    const quint32 magic = fields.number<quint32>();
    message.schema = fields.number<quint32>();
    message.type = fields.number<quint32>();
    message.id = fields.text();
    if (!fields.ok() || magic != kWsjtxMagic || message.schema < kFirstSchema
        || message.schema > kLastSchema)
        return WsjtxMessage{};
    if (message.type != kWsjtxStatusType) {
        message.kind = WsjtxMessage::Kind::Other;
        return message;
    }
    message.dialFrequencyHz = fields.number<quint64>();
    message.mode = fields.text();
    message.dxCall = fields.text();
    fields.text();            // report
    fields.text();            // Tx mode
    fields.boolean();         // Tx enabled
    fields.boolean();         // transmitting
    fields.boolean();         // decoding
    fields.number<quint32>(); // Rx DF
    fields.number<quint32>(); // Tx DF
    message.deCall = fields.text();
    message.deGrid = fields.text();
    message.dxGrid = fields.text();
    if (!fields.ok())
        return WsjtxMessage{};
    message.kind = WsjtxMessage::Kind::Status;
    return message;
}

} // namespace vurn
