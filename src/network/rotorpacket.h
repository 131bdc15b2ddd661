#pragma once

// The UDP datagrams with which contest loggers aim a rotator, read into
// what they ask for.
//
// N1MM Logger+ (its "Rotor Description" names the rotor; it sends to UDP
// port 12040, one XML document per datagram). N1MM writes an XML
// declaration, CRLF line ends and indentation; none of them is needed:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <N1MMRotor>
//     <rotor>NAME</rotor>
//     <goazi>123.4</goazi>
//     <offset>0</offset>
//     <bidirectional>0</bidirectional>
//     <freqband>14</freqband>
//   </N1MMRotor>
//       Turn NAME to goazi + offset degrees. offset (the antenna's offset
//       from the rotator's zero, degrees) may be left out and counts 0.
//       bidirectional and freqband are not used: the azimuth is taken as
//       sent.
//   <N1MMRotor>
//     <stop>
//       <rotor>NAME</rotor>
//       <freqband>21.0</freqband>
//     </stop>
//   </N1MMRotor>
//       Stop NAME, as N1MM Logger+ sends it: the rotor (and the band, not
//       used) inside <stop>.
//   <N1MMRotor><stop>NAME</stop></N1MMRotor>
//       Stop NAME, in a short form also taken.
//
// PstRotator-style senders (UDP port 12000):
//
//   <PST><AZIMUTH>123</AZIMUTH></PST>   Turn to 123 degrees.
//   <PST><STOP>1</STOP></PST>           Stop.
//
// Other PST commands (ELEVATION, PARK, QRA, ...) and other N1MMRotor
// elements are well-formed requests VURN does not act on: they are ignored.
// Numbers are decimal, with a point or a comma, white space around them
// allowed. The azimuth turned to is rounded to whole degrees and wrapped into
// 0..359.
//
// Malformed: not well-formed XML, another root element, an element nested
// in a field (the fields inside N1MM's <stop> aside), a <stop> holding both
// a name and fields, a missing or non-numeric (or NaN/infinite) goazi or
// AZIMUTH, a non-numeric offset, anything after the root element, and
// datagrams longer than kMaxRotorDatagramBytes.

#include <QByteArray>
#include <QString>

namespace vurn {

// The longest datagram read; a real one is under 200 bytes.
constexpr qsizetype kMaxRotorDatagramBytes = 1024;

// The ports the senders use unless set otherwise.
constexpr quint16 kN1mmRotorPort = 12040;
constexpr quint16 kPstRotorPort = 12000;

struct RotorPacket {
    enum class Kind {
        Turn,      // turn to azimuthDeg
        Stop,      // stop
        Ignored,   // well-formed, but asks nothing VURN does
        Malformed, // see above
    };
    Kind kind = Kind::Malformed;
    // For Turn: whole degrees, 0..359.
    double azimuthDeg = 0.0;
    // The N1MM rotor name the packet is for; empty for PST packets.
    QString rotor;
};

RotorPacket ParseN1mmRotorPacket(const QByteArray &datagram);
RotorPacket ParsePstRotorPacket(const QByteArray &datagram);

} // namespace vurn
