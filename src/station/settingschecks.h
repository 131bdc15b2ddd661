#pragma once

// The checks of the settings' values: each key's check, and the report of a
// value that fails it. The one check of each, for the settings file as it is
// read, the Controller dialog as it is filled in, and the command line.

#include "station/settings.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The report of a value of the settings file VURN cannot use, naming the
// file and `key` ("section/name"), and `why`.
QString settingReport(const QString &key, const QString &why);

// Why `name` cannot name a heading; empty when it can. The file's own
// characters are what it may not hold: "=" ends the name, a line starting
// with "[" is a section and one with ";" or "#" a comment, and white space
// at either end is not kept.
QString presetNameProblem(const QString &name);
// Why `azimuthDeg` cannot be a heading's; empty when it can.
QString presetAzimuthProblem(double azimuthDeg);

// Why `model` is no controller VURN can name (neither builtin, none nor a
// whole positive number); empty when it is one.
QString modelProblem(const QString &model);
// Why `baudRate` is no speed the serial line can be set to; empty when it is one.
QString speedProblem(qint32 baudRate);
// Why `text` is no speed the serial line can be set to (not a whole number
// of baud, or not one of the line's); empty when it is one, and then the
// speed is put in `baudRate`.
QString speedTextProblem(const QString &text, qint32 *baudRate);
// Why `rotor`'s range cannot be used (its minimum not below its maximum, or
// outside what the built-in line carries), with the key at fault, "min" or
// "max", in `key`; empty when it can.
QString rangeProblem(const ControllerChoice &rotor, QString *key = nullptr);
// Why `band` is no band as N1MM writes it (a number of MHz or metres such
// as 14 or 1.8); empty when it is one.
QString bandProblem(const QString &band);
// Why `beamwidthDeg` is no width the map can draw; empty when it is one.
QString beamwidthProblem(double beamwidthDeg);
// Puts the park position `text` ("AZ" or "AZ,EL", degrees; empty for
// none) in `rotor`; why it cannot be one (and none is put), or an empty text.
QString parsePark(const QString &text, ControllerChoice &rotor);
// The park position of `rotor` as the settings file writes it; empty for none.
QString parkText(const ControllerChoice &rotor);
// Why the rotor's elevation range, speeds or tolerance cannot be used,
// and (`key`) which setting says so; empty when they can.
QString axesProblem(const ControllerChoice &rotor, QString *key = nullptr);
// Why the UDP rotor ports `n1mmPort` and `pstPort` cannot be used (0, the
// same port twice, or no port after pstPort for its answers), with the key
// at fault, "n1mmPort" or "pstPort", in `key`; empty when they can.
QString udpPortsProblem(quint16 n1mmPort, quint16 pstPort, QString *key = nullptr);
// Why `locator` is no station locator: a real Maidenhead locator of four or
// six characters (letters A-R, digits, letters A-X), in either case, white
// space around it trimmed; empty when it is one. The one check of it, in
// the Controller dialog as in the file.
QString stationLocatorProblem(const QString &locator);
// Why a turn or a track cannot start from the station's own `locator`:
// it is not set, or is no station locator; empty when it can.
QString stationLocatorRefusal(const QString &locator);
// The most a rotor's offset may be either way, degrees: a whole turn.
constexpr double kMaxOffsetDeg = vurn::kFullTurnDeg;
// Why `offsetDeg` is no offset; empty when it is one.
QString offsetProblem(double offsetDeg);

// What is wrong between the rotors of `settings`: a name two rotors have,
// a port two of the station's servers listen on (both refused), a band two
// rotors claim (only told: the first of them gets its packets). `key` is
// the setting of the later one ("rotator2/name"); `why` names both
// sections. The one check of them, in the Controller dialog as in the file.
struct RotorsProblem {
    QString key;
    QString why;
    bool refused = true;
};
QList<RotorsProblem> rotorsProblems(const StationSettings &settings);
// What rules out a station with no rotor of its own ([rotator] model=none):
// no broker to find other stations' rotors on, further rotors of its own,
// or a rotctld server for its first rotor; and none for a later rotor.
// Among rotorsProblems().
QList<RotorsProblem> noRotorProblems(const StationSettings &settings);

// The address of a server whose setting names none: the loopback.
inline const QString kDefaultListenAddress = QStringLiteral("127.0.0.1");
// Splits "[ADDRESS:]PORT" (IPv6 addresses in brackets) into its parts, the
// address defaulting to kDefaultListenAddress; nothing when it is not of
// that form.
std::optional<std::pair<QString, quint16>> parseListenAddress(const QString &text);
// Splits "HOST:PORT" (a host name or IP address, IPv6 ones in brackets);
// nothing when it is not of that form.
std::optional<std::pair<QString, quint16>> parseBrokerAddress(const QString &text);
// Whether `name` may stand as one level of an MQTT topic: 1 to 64 letters,
// digits, '-', '_' and '.'. (Inline: the network module takes it too.)
inline bool isTopicName(const QString &name)
{
    constexpr qsizetype kMaxTopicNameChars = 64;
    if (name.isEmpty() || name.size() > kMaxTopicNameChars)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-')
            && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// Whether `text` is an IPv4 or IPv6 address.
bool isIpAddress(const QString &text);
// Whether `text` is a host name (RFC 1123: letters, digits and hyphens in
// dot-separated labels).
bool isHostName(const QString &text);
