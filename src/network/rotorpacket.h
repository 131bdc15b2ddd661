#pragma once

// The UDP datagrams with which contest loggers aim a rotator, read into
// what they ask for, and the datagrams VURN answers them with.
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
//       bidirectional 1 asks to treat the antenna as one that works both
//       ways for this turn (0 or left out: as the rotor is set up).
//       freqband is the band the logger's radio is on, in MHz as N1MM
//       writes it ("1.8", "3.5", "14", "21.0"); VURN chooses the rotor by
//       the name, else by the band (udprotorlistener.h).
//   <N1MMRotor>
//     <stop>
//       <rotor>NAME</rotor>
//       <freqband>21.0</freqband>
//     </stop>
//   </N1MMRotor>
//       Stop NAME, as N1MM Logger+ sends it: the rotor and the band inside
//       <stop>.
//   <N1MMRotor><stop>NAME</stop></N1MMRotor>
//       Stop NAME, in a short form also taken.
//
// What VURN sends N1MM back (UDP port 13010 on N1MM's computer, as the N1MM
// Rotor program does): each rotor's position as plain text, no XML and no
// line end,
//
//   NAME @ DDDD
//
// NAME as in the rotor packets, one space each side of the "@", and the
// azimuth in tenths of a degree without leading zeros: 36 degrees is
// "Tower 1 @ 360", 146.5 degrees "Tower 1 @ 1465", north "Tower 1 @ 0".
//
// PstRotator-style senders (UDP port 12000), such as QLog's PstRotator
// rotator driver:
//
//   <PST><AZIMUTH>123</AZIMUTH></PST>     Turn to 123 degrees.
//   <PST><TRACK>0</TRACK><AZIMUTH>42.0</AZIMUTH><ELEVATION>0.0</ELEVATION></PST>
//                                         The same, as QLog sends it, with
//                                         the elevation for an azimuth-
//                                         elevation rotor (a rotor turned in
//                                         azimuth only does not use it);
//                                         TRACK is not used.
//   <PST><ELEVATION>30</ELEVATION></PST>  The elevation alone: the azimuth
//                                         stays the target it has.
//   <PST><STOP>1</STOP></PST>             Stop.
//   <PST><PARK>1</PARK></PST>             Park.
//   <PST><QRA>JO01AA</QRA></PST>          Turn towards the locator JO01AA,
//                                         from the station's own locator.
//   <PST>AZ?</PST>                        Where the antenna points: answered
//                                         "AZ:123" (whole degrees, 0..359).
//   <PST>EL?</PST>                        The elevation: answered "EL:30"
//                                         (whole degrees; 0 for a rotor
//                                         turned in azimuth only).
//
// The answers go to the asking program's address, on the port after the
// one it asked on (12001 for 12000), where QLog listens for them; QLog asks
// both once a second, from a socket of its own.
//
// Other PST commands and other N1MMRotor elements are well-formed requests
// VURN does not act on: they are ignored. If a PST packet holds more than
// one command, STOP comes first, then PARK, AZIMUTH and QRA. Numbers are
// decimal, with a point or a comma, white space around them allowed. The
// azimuth turned to is rounded to whole degrees and wrapped into 0..359.
//
// Malformed: not well-formed XML, another root element, an element nested
// in a field (the fields inside N1MM's <stop> aside), the root or a <stop>
// holding both text and fields, a missing or non-numeric (or NaN/infinite)
// goazi or AZIMUTH, a non-numeric (or NaN/infinite) ELEVATION, a non-numeric
// offset, a bidirectional other than 0 or
// 1, a QRA that is no Maidenhead locator (StrictLocator() in
// geometry/locator.h: 2, 4, 6 or 8 characters), anything after the root
// element, and datagrams longer than kMaxRotorDatagramBytes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vurn {

// The longest datagram read; a real one is under 200 bytes.
constexpr qsizetype kMaxRotorDatagramBytes = 1024;

// Where N1MM Logger+ listens for the rotors' positions.
constexpr quint16 kN1mmStatusPort = 13010;

struct RotorPacket {
    enum class Kind {
        Turn,          // turn to azimuthDeg (and elevationDeg, when given)
        Elevate,       // turn to elevationDeg, the azimuth as it is (PST)
        Stop,          // stop
        Park,          // park (PST)
        TurnToLocator, // turn towards `locator` (PST QRA)
        AskAzimuth,    // answer where the antenna points (PST AZ?)
        AskElevation,  // answer the elevation (PST EL?)
        Ignored,       // well-formed, but asks nothing VURN does
        Malformed,     // see above
    };
    Kind kind = Kind::Malformed;
    // For Turn: whole degrees, 0..359.
    double azimuthDeg = 0.0;
    // For a PST Turn that gives one, and Elevate: whole degrees, as sent.
    std::optional<double> elevationDeg;
    // For an N1MM Turn: the antenna works both ways for this turn.
    bool bothWays = false;
    // The N1MM rotor name and band the packet is for; empty for PST packets.
    QString rotor;
    QString band;
    // For TurnToLocator: the locator as sent, white space around it trimmed;
    // a real Maidenhead locator in either case.
    QString locator;
};

RotorPacket ParseN1mmRotorPacket(const QByteArray &datagram);
RotorPacket ParsePstRotorPacket(const QByteArray &datagram);

// "NAME @ DDDD" for a rotor at `azimuthDeg` (wrapped into 0..359.9).
QByteArray FormatN1mmRotorStatus(const QString &name, double azimuthDeg);
// "AZ:123" for an antenna at `azimuthDeg` (rounded, wrapped into 0..359).
QByteArray FormatPstAzimuth(double azimuthDeg);
// "EL:30" for an antenna at `elevationDeg` (rounded; a value that is no
// number, or a rotor without elevation: 0).
QByteArray FormatPstElevation(double elevationDeg);

} // namespace vurn
