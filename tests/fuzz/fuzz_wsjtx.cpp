// Coverage-guided fuzz target for WSJT-X's UDP messages: every input is
// read as a datagram from WSJT-X or JTDX.
//
// Beyond "no crash, no sanitizer report", every input must keep the
// properties below; the strongest is that VURN's reader agrees with Qt's
// own QDataStream, which WSJT-X writes the messages with.

#include "network/wsjtxmessage.h"
#include "require.h"

#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool same(const vurn::WsjtxMessage &one, const vurn::WsjtxMessage &other)
{
    return one.kind == other.kind && one.schema == other.schema && one.type == other.type
           && one.id == other.id && one.dialFrequencyHz == other.dialFrequencyHz
           && one.mode == other.mode && one.dxCall == other.dxCall && one.deCall == other.deCall
           && one.deGrid == other.deGrid && one.dxGrid == other.dxGrid;
}

// The message as QDataStream reads it, the way WSJT-X's own reader does.
vurn::WsjtxMessage readByQt(const QByteArray &datagram)
{
    vurn::WsjtxMessage message;
    if (datagram.size() > vurn::kMaxWsjtxDatagramBytes)
        return message;
    QDataStream in(datagram);
    quint32 magic = 0;
    QByteArray id;
    in >> magic >> message.schema;
    in.setVersion(message.schema == 2 ? QDataStream::Qt_5_2 : QDataStream::Qt_5_4);
    in >> message.type >> id;
    if (in.status() != QDataStream::Ok || magic != vurn::kWsjtxMagic || message.schema < 2
        || message.schema > 3)
        return vurn::WsjtxMessage{};
    message.id = QString::fromUtf8(id);
    if (message.type != vurn::kWsjtxStatusType) {
        message.kind = vurn::WsjtxMessage::Kind::Other;
        return message;
    }
    QByteArray mode, dxCall, report, txMode, deCall, deGrid, dxGrid;
    bool txEnabled = false, transmitting = false, decoding = false;
    quint32 rxDf = 0, txDf = 0;
    in >> message.dialFrequencyHz >> mode >> dxCall >> report >> txMode >> txEnabled >> transmitting
        >> decoding >> rxDf >> txDf >> deCall >> deGrid >> dxGrid;
    if (in.status() != QDataStream::Ok)
        return vurn::WsjtxMessage{};
    message.mode = QString::fromUtf8(mode);
    message.dxCall = QString::fromUtf8(dxCall);
    message.deCall = QString::fromUtf8(deCall);
    message.deGrid = QString::fromUtf8(deGrid);
    message.dxGrid = QString::fromUtf8(dxGrid);
    message.kind = vurn::WsjtxMessage::Kind::Status;
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const vurn::WsjtxMessage message = vurn::ParseWsjtxMessage(datagram);
    require(same(message, vurn::ParseWsjtxMessage(datagram)), "the same datagram reads the same");
    if (datagram.size() > vurn::kMaxWsjtxDatagramBytes)
        require(message.kind == vurn::WsjtxMessage::Kind::Malformed,
                "an oversize datagram is malformed");
    if (message.kind == vurn::WsjtxMessage::Kind::Malformed)
        require(same(message, vurn::WsjtxMessage{}), "a malformed datagram yields nothing");
    else
        require(message.schema == 2 || message.schema == 3, "only schemas 2 and 3 are read");
    require(same(message, readByQt(datagram)), "VURN reads what QDataStream reads");
    return 0;
}
