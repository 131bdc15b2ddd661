#pragma once

// The UDP messages WSJT-X and JTDX send about what they are doing (WSJT-X's
// Network/NetworkMessage.hpp), of which VURN reads the Status message for
// the station being worked.
//
// Every message is one datagram in Qt's QDataStream format, big-endian:
//
//   quint32  magic 0xadbccbda
//   quint32  schema: 2 (QDataStream Qt_5_2) or 3 (Qt_5_4); the fields VURN
//            reads are encoded the same in both
//   quint32  message type: 1 for Status
//   utf8     id of the sending program ("WSJT-X", "JTDX", or a name
//            given with --rig-name)
//
// Status (type 1) goes on with, in this order:
//
//   quint64  dial frequency, Hz
//   utf8     mode
//   utf8     DX call
//   utf8     report
//   utf8     Tx mode
//   bool     Tx enabled
//   bool     transmitting
//   bool     decoding
//   quint32  Rx DF
//   quint32  Tx DF
//   utf8     DE call
//   utf8     DE grid
//   utf8     DX grid
//   ...      fields added by later versions (Tx watchdog, sub-mode, fast
//            mode, special operation mode, frequency tolerance, T/R
//            period, configuration name, Tx message): not read, whether
//            there or not.
//
// utf8 is a quint32 byte count and that many bytes of UTF-8 text; the count
// 0xffffffff is a null text, no bytes following, and reads as an empty one.
// bool is one byte, 0 false and anything else true.
//
// WSJT-X sends Status when the DX call or grid changes, among many other
// changes; heartbeats (type 0), decodes and the others come between.
//
// Malformed: a wrong magic, a schema other than 2 or 3, a datagram that
// ends before the header or (for a Status) before the DX grid is read
// through (a byte count reaching past the datagram included), and a
// datagram longer than kMaxWsjtxDatagramBytes.

#include <QByteArray>
#include <QString>

namespace vurn {

constexpr quint32 kWsjtxMagic = 0xadbccbda;
constexpr quint32 kWsjtxStatusType = 1;
// The port WSJT-X sends to unless told otherwise.
constexpr quint16 kWsjtxPort = 2237;
// The longest datagram read: a Status is a few hundred bytes; a larger
// datagram carries nothing VURN reads.
constexpr qsizetype kMaxWsjtxDatagramBytes = 2048;

struct WsjtxMessage {
    enum class Kind {
        Status,    // the fields below are read
        Other,     // a well-formed header of another message type
        Malformed, // see above
    };
    Kind kind = Kind::Malformed;
    quint32 schema = 0;
    quint32 type = 0;
    QString id;

    // Status.
    quint64 dialFrequencyHz = 0;
    QString mode;
    QString dxCall;
    QString deCall;
    QString deGrid;
    QString dxGrid;
};

WsjtxMessage ParseWsjtxMessage(const QByteArray &datagram);

} // namespace vurn
