#pragma once

// What the loggers send, byte for byte, for the tests of the packets and
// of the listener that takes them.

#include <QByteArray>

// N1MM Logger+'s packets: an XML declaration, CRLF line ends, indentation;
// its stop names the rotor and the band inside <stop>.
inline const QByteArray kN1mmTurnAsSent =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <rotor>Tower 1</rotor>\r\n"
    "  <goazi>123.4</goazi>\r\n  <offset>0</offset>\r\n  <bidirectional>0</bidirectional>\r\n"
    "  <freqband>14</freqband>\r\n</N1MMRotor>";
inline const QByteArray kN1mmStopAsSent =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <stop>\r\n"
    "    <rotor>Tower 1</rotor>\r\n    <freqband>21.0</freqband>\r\n  </stop>\r\n</N1MMRotor>";

// What QLog's PstRotator driver sends: its setPosition and its two questions.
inline const QByteArray kQlogTurn =
    "<PST><TRACK>0</TRACK><AZIMUTH>42.0</AZIMUTH><ELEVATION>0.0</ELEVATION></PST>";
inline const QByteArray kQlogAskAzimuth = "<PST>AZ?</PST>";
inline const QByteArray kQlogAskElevation = "<PST>EL?</PST>";
