#pragma once

// WSJT-X's and JTDX's Status message, built byte by byte from the layout in
// WSJT-X's Network/NetworkMessage.hpp, for the tests and benchmarks of the
// listener that takes it.

#include "network/wsjtxmessage.h"

#include <QByteArray>
#include <QtGlobal>

// A datagram written field by field, big-endian, as QDataStream writes it.
class WsjtxFields
{
public:
    WsjtxFields &u8(quint8 value) { return put(value); }
    WsjtxFields &u32(quint32 value) { return put(value); }
    WsjtxFields &u64(quint64 value) { return put(value); }
    WsjtxFields &boolean(bool value) { return u8(value ? 1 : 0); }
    // utf8: a quint32 byte count and the bytes; a null text is the count
    // 0xffffffff alone.
    WsjtxFields &utf8(const QByteArray &text)
    {
        if (text.isNull())
            return u32(0xffffffff);
        u32(quint32(text.size()));
        m_bytes += text;
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    template <typename T>
    WsjtxFields &put(T value)
    {
        for (int shift = int(sizeof(T) * 8) - 8; shift >= 0; shift -= 8)
            m_bytes += char((value >> shift) & 0xff);
        return *this;
    }

    QByteArray m_bytes;
};

struct WsjtxStatus {
    quint32 magic = vurn::kWsjtxMagic;
    quint32 schema = 3;
    QByteArray id = "WSJT-X";
    quint64 dialHz = 14074000;
    QByteArray mode = "FT8";
    QByteArray dxCall = "G4ABC";
    QByteArray deCall = "K5XYZ";
    QByteArray deGrid = "EM13";
    QByteArray dxGrid = "JO01";
    // The fields WSJT-X 2.x sends after the DX grid; older programs stop
    // before them.
    bool laterFields = true;
};

// A Status datagram in the order of NetworkMessage.hpp.
inline QByteArray wsjtxDatagram(const WsjtxStatus &status)
{
    WsjtxFields fields;
    fields.u32(status.magic).u32(status.schema).u32(vurn::kWsjtxStatusType).utf8(status.id);
    fields.u64(status.dialHz)
        .utf8(status.mode)
        .utf8(status.dxCall)
        .utf8("-12")    // report
        .utf8("FT8")    // Tx mode
        .boolean(true)  // Tx enabled
        .boolean(false) // transmitting
        .boolean(false) // decoding
        .u32(1500)      // Rx DF
        .u32(1200)      // Tx DF
        .utf8(status.deCall)
        .utf8(status.deGrid)
        .utf8(status.dxGrid);
    if (status.laterFields) {
        fields
            .boolean(false)            // Tx watchdog
            .utf8("")                  // sub-mode
            .boolean(false)            // fast mode
            .u8(0)                     // special operation mode
            .u32(0xffffffff)           // frequency tolerance: not applicable
            .u32(15)                   // T/R period
            .utf8("Default")           // configuration name
            .utf8("G4ABC K5XYZ EM13"); // Tx message
    }
    return fields.bytes();
}
