/*
 * Judges whether values meant for the station are usable and words what is wrong with them. A
 * check on a single value returns an empty string for a usable one and a sentence otherwise;
 * rangeProblem, axesProblem and udpPortsProblem also name the key to blame, through a pointer that
 * may be null. rotorsProblems compares rotors and servers with one another, starts from what
 * noRotorProblems finds, and returns a list so that several problems can be told at once. It
 * splits listen addresses with parseListenAddress, which parseBrokerAddress narrows further for
 * the MQTT broker. No check depends on an earlier call.
 */
#include "station/settingschecks.h"

#include "geometry/azimuth.h"
#include "geometry/locator.h"
#include "rotator/gs232codec.h"
#include "rotator/rotatorport.h"
#include "station/settingskeys.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

#include <arpa/inet.h>

using namespace SettingsKeys;
using vurn::kFullTurnDeg;

// Takes the key as SECTION/NAME: "rotator2/listen" is shown as [rotator2] listen. The name is
// everything after the first slash, so a further slash stays in it.
QString settingReport(const QString &key, const QString &why)
{
    const QString section = key.section(QLatin1Char('/'), 0, 0);
    const QString name = key.section(QLatin1Char('/'), 1);
    // One arg call with four strings fills the places in a single pass, so a %1 inside the path or
    // the reason is left as it is; chained calls would replace it.
    return QStringLiteral("The settings file %1 has a value VURN cannot use: [%2] %3: %4")
        .arg(settingsFilePath(), section, name, why);
}

// The settings are read without Qt's network library.
bool isIpAddress(const QString &text)
{
    // A character outside Latin-1 does not survive as itself, so it cannot pass for part of an
    // address. The buffer is sized for IPv6, the larger of the two forms, and inet_pton returns 1
    // for a valid text alone: 0 and -1 both count as no address.
    const QByteArray address = text.toLatin1();
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.constData(), bytes) == 1
           || inet_pton(AF_INET6, address.constData(), bytes) == 1;
}

bool isHostName(const QString &text)
{
    // The lookahead limits the whole name to 253 characters, a closing dot included. Each label
    // has 1 to 63 letters, digits or hyphens (one, up to 61, one) and neither starts nor ends with
    // a hyphen. Labels of digits pass too, so a match does not rule out an IPv4 address.
    static const QRegularExpression hostName(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return hostName.match(text).hasMatch();
}

// A name becomes the left side of a NAME=AZIMUTH line in the INI text, so whatever would make that
// line read as something else is refused: an = inside it, a leading [ ; or #, or a line break.
// Outer spaces are refused rather than trimmed. Whether two headings share a name is not looked at
// here.
QString presetNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a named heading needs a name.");
    if (name.size() > kMaxPresetNameChars)
        return QStringLiteral("a heading's name has at most %1 characters.")
            .arg(kMaxPresetNameChars);
    // The line and paragraph separators have Unicode categories of their own, not Other_Control,
    // so they are named besides it. Tabs and newlines are controls.
    const bool unprintable = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    });
    if (unprintable || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('['))
        || name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#'))
        || name.trimmed() != name)
        return QStringLiteral("a heading's name may not hold = or control characters, nor start "
                              "with [ ; # or a space, nor end with a space.");
    return {};
}

// Both 0 and 360 are taken, though they are the same bearing; nothing is wrapped, so 361 and -1
// are refused.
QString presetAzimuthProblem(double azimuthDeg)
{
    if (std::isfinite(azimuthDeg) && azimuthDeg >= 0.0 && azimuthDeg <= kFullTurnDeg)
        return {};
    return QStringLiteral("write an azimuth from 0 to 360 degrees.");
}

// The sentence starts with the quoted text, without a subject, so that stationLocatorRefusal can
// put "The station's own locator" before it. The size test narrows what StrictLocator accepts to
// four or six characters.
QString stationLocatorProblem(const QString &locator)
{
    const std::optional<std::string> strict = vurn::StrictLocator(locator.toStdString());
    if (strict && (strict->size() == 4 || strict->size() == 6))
        return {};
    return QStringLiteral("'%1' is no Maidenhead locator of four or six characters (letters A-R, "
                          "digits, letters A-X), such as EM13 or EM13NA.")
        .arg(locator.trimmed());
}

// Tells a locator that is not set, or is blank, from one that is set but wrong, since the user has
// to do something different in each case.
QString stationLocatorRefusal(const QString &locator)
{
    if (locator.trimmed().isEmpty())
        return QStringLiteral("The station's own locator is not set: add [station] locator= to "
                              "the settings file.");
    if (const QString why = stationLocatorProblem(locator); !why.isEmpty())
        return QStringLiteral("The station's own locator ([station] locator) %1").arg(why);
    return {};
}

QString offsetProblem(double offsetDeg)
{
    if (std::isfinite(offsetDeg) && std::abs(offsetDeg) <= kMaxOffsetDeg)
        return {};
    // The text holds %1 twice, and a single arg fills both.
    return QStringLiteral("the offset is from -%1 to %1 degrees.").arg(kMaxOffsetDeg);
}

// Compares each server, name and band with the earlier ones, so a clash is reported once, at the
// later key, and the earlier rotor keeps its claim. Values that are wrong by themselves are left
// to the checks of single values.
QList<RotorsProblem> rotorsProblems(const StationSettings &settings)
{
    QList<RotorsProblem> found = noRotorProblems(settings);
    const QList<ControllerChoice> rotors = settings.rotors();
    const auto named = [&settings](int index) {
        return QStringLiteral("[%1] (%2)").arg(rotorSection(index), settings.rotorName(index));
    };
    // The station's TCP servers: each rotor's rotctld server, and the web page.
    struct Server {
        QString key;
        QString listen;
    };
    QList<Server> servers;
    // The first rotor's server is read from [network] listen; a listen in its own ControllerChoice
    // is ignored here.
    for (int index = 0; index < rotors.size(); ++index)
        servers.append({index == 0 ? kListenKey : rotorSection(index) + QStringLiteral("/listen"),
                        index == 0 ? settings.network.listen : rotors[index].listen});
    // Last in the list, so where the web page and a rotor's server clash it is the web key that is
    // reported.
    servers.append({kWebListenKey, settings.web.listen});
    const auto section = [](const QString &key) {
        return QStringLiteral("[%1] %2").arg(key.section(QLatin1Char('/'), 0, 0),
                                             key.section(QLatin1Char('/'), 1));
    };
    const auto isAnyAddress = [](const QString &address) {
        return address == QLatin1String("0.0.0.0") || address == QLatin1String("::");
    };
    for (int later = 0; later < servers.size(); ++later) {
        // An empty listen (no server) and one that cannot be parsed both give nothing here; the
        // inner loop then does not run, and no clash is reported for them.
        const auto there = parseListenAddress(servers[later].listen);
        for (int earlier = 0; there && earlier < later; ++earlier) {
            const auto here = parseListenAddress(servers[earlier].listen);
            if (!here || here->second != there->second
                || !(here->first == there->first || isAnyAddress(here->first)
                     || isAnyAddress(there->first)))
                continue;
            found.append({servers[later].key,
                          QStringLiteral("%1 listens on port %2 too; two servers cannot listen "
                                         "on one port: give each its own.")
                              .arg(section(servers[earlier].key))
                              .arg(there->second)});
            // One clash is enough for a server; going on would report the same key again for each
            // further server on that port.
            break;
        }
    }
    for (int later = 1; later < rotors.size(); ++later) {
        const QString key = rotorSection(later) + QLatin1Char('/');
        for (int earlier = 0; earlier < later; ++earlier) {
            // Compares the names in use, not the ones set, so a default name counts: a first rotor
            // called "Rotor 2" clashes with a second rotor that has no name.
            if (settings.rotorName(earlier) != settings.rotorName(later))
                continue;
            found.append({key + QStringLiteral("name"),
                          QStringLiteral("%1 is also the name of [%2]; each rotor needs a name of "
                                         "its own, which loggers aim it by.")
                              .arg(settings.rotorName(later), rotorSection(earlier))});
            break;
        }
        for (const QString &band : rotors[later].bands) {
            for (int earlier = 0; earlier < later; ++earlier) {
                const bool claimed =
                    std::any_of(rotors[earlier].bands.cbegin(), rotors[earlier].bands.cend(),
                                [&band](const QString &other) {
                                    return other.toDouble() == band.toDouble();
                                });
                if (!claimed)
                    continue;
                found.append({key + QStringLiteral("bands"),
                              QStringLiteral("band %1 is claimed by %2 too; its packets go to %2, "
                                             "the first that claims it, never to %3.")
                                  .arg(band, named(earlier), named(later)),
                              false});
                // Stops at the first rotor claiming the band, the one the message says gets the
                // packets. This entry passes false as its third member, which the other entries
                // leave at its default.
                break;
            }
        }
    }
    return found;
}

// Accepts the none model for whichever rotor it is asked about; that it belongs to the first rotor
// alone is checked by noRotorProblems. A number need only be above 0: whether Hamlib has such a
// model is not looked up.
QString modelProblem(const QString &model)
{
    if (model == kBuiltinModel || model == kNoRotorModel)
        return {};
    bool number = false;
    const int value = model.toInt(&number);
    if (number && value > 0)
        return {};
    return QStringLiteral("unknown controller model '%1'; write %2 for the built-in GS-232 line, "
                          "a Hamlib model number (vurn --list-rotators lists them) or %3 for no "
                          "rotor of the station's own.")
        .arg(model, kBuiltinModel, kNoRotorModel);
}

// Checks what follows from a model of none. The further rotors are checked first, whatever the
// first one's model is; the rest applies only where the first rotor is none, and its three
// findings can appear together.
QList<RotorsProblem> noRotorProblems(const StationSettings &settings)
{
    QList<RotorsProblem> found;
    // moreRotors starts at the second rotor, so its index 0 is rotor 1 for rotorSection.
    for (int index = 0; index < settings.moreRotors.size(); ++index) {
        if (settings.moreRotors[index].isNone())
            found.append({rotorSection(index + 1) + QStringLiteral("/model"),
                          QStringLiteral("only [%1] may be %2 (a station with no rotor of its "
                                         "own); take this rotor away.")
                              .arg(rotorSection(0), kNoRotorModel)});
    }
    if (!settings.controller.isNone())
        return found;
    if (settings.mqtt.host.isEmpty())
        found.append(
            {kModelKey, QStringLiteral("%1 leaves the station no rotor of its own, and it turns "
                                       "other stations' only through the shack network: set "
                                       "[mqtt] broker= (or give --mqtt HOST:PORT), or name the "
                                       "station's controller.")
                            .arg(kNoRotorModel)});
    if (!settings.moreRotors.isEmpty())
        found.append({rotorSection(1) + QStringLiteral("/model"),
                      QStringLiteral("[%1] model=%2 leaves the station no rotor of its own, so "
                                     "it has no [%3] either: name the first rotor's controller "
                                     "in [%1], or take the others away.")
                          .arg(rotorSection(0), kNoRotorModel, rotorSection(1))});
    if (!settings.network.listen.isEmpty())
        found.append(
            {kListenKey, QStringLiteral("it serves the station's first rotor, and with [%1] "
                                        "model=%2 there is none: rotctld clients reach another "
                                        "station's rotor on the listeners of [mqtt] listen=.")
                             .arg(rotorSection(0), kNoRotorModel)});
    return found;
}

QString speedProblem(qint32 baudRate)
{
    if (RotatorPort::isStandardBaudRate(baudRate))
        return {};
    return QStringLiteral("the serial line cannot be set to %1 baud; use one of %2.")
        .arg(baudRate)
        .arg(RotatorPort::standardBaudRates());
}

// Writes *baudRate only when the speed is usable, so on a problem the caller's value stays. The
// pointer must not be null. Text such as 9600.5, or a number too big for 32 bits, is reported as
// no whole number.
QString speedTextProblem(const QString &text, qint32 *baudRate)
{
    bool number = false;
    const qint32 speed = text.toInt(&number);
    if (!number)
        return QStringLiteral("the speed is not a whole number of baud.");
    if (QString why = speedProblem(speed); !why.isEmpty())
        return why;
    *baudRate = speed;
    return {};
}

namespace {

// Why a range from `minDeg` to `maxDeg` is none.
QString minAboveMax(double minDeg, double maxDeg)
{
    // Expects min at or above max. Equal ends get a sentence of their own, because the other one
    // suggests swapping them: min=450 with max=0 gives "e.g. 0 to 450", which would be no help for
    // 90 and 90.
    if (minDeg == maxDeg)
        return QStringLiteral("min and max are both %1 degrees: the range is no range; min must "
                              "be below max.")
            .arg(minDeg);
    return QStringLiteral("min (%1 degrees) is above max (%2 degrees); min must be below max, "
                          "e.g. %2 to %1.")
        .arg(minDeg)
        .arg(maxDeg);
}

} // namespace

// On a problem *key gets the bare key, min or max, without its section; otherwise it is left
// untouched. The built-in line is checked against its fixed limits, a Hamlib model only for the
// order of the two ends.
QString rangeProblem(const ControllerChoice &rotor, QString *key)
{
    const auto blame = [key](const QString &name, const QString &why) {
        if (key)
            *key = name;
        return why;
    };
    if (!rotor.hasOwnRange())
        return {};
    if (rotor.isBuiltin()) {
        // The line sends whatever it is given as three digits: a range
        // beyond them would turn the antenna somewhere else.
        const ControllerKind kind = builtinControllerKind();
        // An end the rotor does not set is filled from the model, so the limits below are tested
        // on the range really in use.
        const auto [minDeg, maxDeg] = rotor.azimuthRange({kind.minAzimuthDeg, kind.maxAzimuthDeg});
        const QString why =
            QStringLiteral("the built-in GS-232 line carries %1 to %2 degrees only; for another "
                           "range choose the controller's Hamlib model, which keeps its own.")
                .arg(vurn::gs232::kMinPositionDeg)
                .arg(vurn::gs232::kMaxAzimuthDeg);
        // Comes before the limits so that swapped ends are reported as such: min=500 with max=480
        // is told about the order, not about what the line carries.
        if (rotor.minDeg && rotor.maxDeg && *rotor.minDeg >= *rotor.maxDeg)
            return blame(QStringLiteral("max"), minAboveMax(*rotor.minDeg, *rotor.maxDeg));
        if (minDeg < vurn::gs232::kMinPositionDeg)
            return blame(QStringLiteral("min"), why);
        if (maxDeg > vurn::gs232::kMaxAzimuthDeg)
            return blame(QStringLiteral("max"), why);
        // Two set ends in the wrong order were caught above, so here one end is the model's own,
        // and the blame goes to the end the user set. With an upper end of 450 from the model,
        // min=500 alone passes both limits and is caught here, at min.
        if (minDeg >= maxDeg)
            return blame(rotor.maxDeg ? QStringLiteral("max") : QStringLiteral("min"),
                         minAboveMax(minDeg, maxDeg));
        return {};
    }
    // A Hamlib model's own range is known once Hamlib is loaded; only the
    // two ends set here can be compared now.
    if (rotor.minDeg && rotor.maxDeg && *rotor.minDeg >= *rotor.maxDeg)
        return blame(QStringLiteral("max"), minAboveMax(*rotor.minDeg, *rotor.maxDeg));
    return {};
}

QString bandProblem(const QString &band)
{
    bool number = false;
    const double value = band.toDouble(&number);
    if (number && std::isfinite(value) && value > 0.0)
        return {};
    return QStringLiteral("'%1' is no band; write the bands as N1MM does, e.g. 1.8,3.5,7,14.")
        .arg(band);
}

// Clears both park values first, so empty text means the default position and a refused text
// leaves no old position behind. "180,10" gives azimuth 180 and elevation 10; "180" leaves the
// elevation unset; ",10" and "180," are refused, as an empty part is no number.
QString parsePark(const QString &text, ControllerChoice &rotor)
{
    rotor.parkAzimuthDeg.reset();
    rotor.parkElevationDeg.reset();
    if (text.trimmed().isEmpty())
        return {};
    const QStringList parts = text.split(QLatin1Char(','));
    std::optional<double> azimuthDeg;
    std::optional<double> elevationDeg;
    bool good = parts.size() <= 2;
    // The loop ends at the first bad part, so a good second part cannot make up for a bad first
    // one. The values go to locals because the azimuth may be read before the elevation fails:
    // "180,200" must store neither.
    for (int i = 0; good && i < parts.size(); ++i) {
        bool number = false;
        const double value = parts[i].trimmed().toDouble(&number);
        good = number && std::isfinite(value) && value >= 0.0
               && value <= (i == 0 ? kFullTurnDeg : kMaxOverTheTopDeg);
        (i == 0 ? azimuthDeg : elevationDeg) = value;
    }
    if (!good)
        return QStringLiteral("write the park position as AZ or AZ,EL: an azimuth of 0 to 360 "
                              "degrees, and an elevation of 0 to 180.");
    rotor.parkAzimuthDeg = azimuthDeg;
    rotor.parkElevationDeg = elevationDeg;
    return {};
}

// The reverse of parsePark, which has no form for an elevation alone, so without an azimuth the
// text is empty. QString::number writes six significant digits: 123.4567 becomes 123.457.
QString parkText(const ControllerChoice &rotor)
{
    if (!rotor.parkAzimuthDeg)
        return {};
    QString park = QString::number(*rotor.parkAzimuthDeg);
    if (rotor.parkElevationDeg)
        park += QLatin1Char(',') + QString::number(*rotor.parkElevationDeg);
    return park;
}

// Reports the first problem found, in the order elevation range, speeds, tolerance. Whether the
// rotor has elevation at all is not asked, so these keys are held to their limits for an
// azimuth-only rotor too.
QString axesProblem(const ControllerChoice &rotor, QString *key)
{
    // A turn of the whole circle in a second is faster than any rotor.
    constexpr double kMaxSpeedDegPerS = 360.0;
    // Half a circle: beyond it no aim would ever be sent again.
    constexpr double kMaxToleranceDeg = 180.0;
    const auto blame = [key](const QString &name, const QString &why) {
        if (key)
            *key = name;
        return why;
    };
    // Ends not set count as 0 and 90, so one end can be wrong by itself: elmin=95 alone makes a
    // range of 95 to 90 and is blamed on elmin.
    const auto [minDeg, maxDeg] = rotor.elevationRange({kHorizonDeg, kZenithDeg});
    if (minDeg < 0.0 || maxDeg > kMaxOverTheTopDeg || minDeg >= maxDeg)
        return blame(rotor.maxElevationDeg ? QStringLiteral("elmax") : QStringLiteral("elmin"),
                     QStringLiteral("the elevation range is 0 to 90 degrees, or up to 180 for a "
                                    "rotor that turns over the top, with elmin below elmax."));
    for (const auto &[name, speed] :
         {std::pair{QStringLiteral("azspeed"), rotor.azimuthSpeedDegPerS},
          {QStringLiteral("elspeed"), rotor.elevationSpeedDegPerS}}) {
        // Written as a negated "is in range" because comparisons with NaN are false: NaN is
        // refused here, while "speed <= 0 or above the limit" would let it through.
        if (!(speed > 0.0 && speed <= kMaxSpeedDegPerS))
            return blame(name,
                         QStringLiteral("a speed is more than 0 and at most %1 degrees a second.")
                             .arg(kMaxSpeedDegPerS));
    }
    // Negated for NaN as well. 0 is allowed and turns the tolerance off; 180 itself is refused.
    if (!(rotor.toleranceDeg >= 0.0 && rotor.toleranceDeg < kMaxToleranceDeg))
        return blame(QStringLiteral("tolerance"),
                     QStringLiteral("the tolerance is 0 (off) or more, below %1 degrees.")
                         .arg(kMaxToleranceDeg));
    return {};
}

// 0 is refused and a full 360 allowed; NaN fails both comparisons and is refused too.
QString beamwidthProblem(double beamwidthDeg)
{
    if (beamwidthDeg > 0.0 && beamwidthDeg <= kFullTurnDeg)
        return {};
    return QStringLiteral("the beam's width is more than 0 and at most %1 degrees.")
        .arg(kFullTurnDeg);
}

QString udpPortsProblem(quint16 n1mmPort, quint16 pstPort, QString *key)
{
    const auto fault = [key](const char *at, const QString &why) {
        if (key)
            *key = QLatin1String(at);
        return why;
    };
    if (n1mmPort == 0)
        return fault("n1mmPort", QStringLiteral("write a UDP port number from 1 to 65535."));
    // 65535 is refused for this port alone: its answers go to the next one, and 65536 is no port.
    if (pstPort == 0 || pstPort == std::numeric_limits<quint16>::max())
        return fault("pstPort", QStringLiteral("write a UDP port number from 1 to 65534 (its "
                                               "answers go to the port after it)."));
    if (n1mmPort == pstPort)
        return fault("pstPort", QStringLiteral("write a port other than n1mmPort's: each kind "
                                               "of packet has a port of its own."));
    return {};
}

// Reads PORT, ADDRESS:PORT or [IPV6]:PORT. "4533" gets the default address and "[::1]:4533" gives
// "::1". The address is not checked to be one; parseBrokerAddress does that for its own use.
std::optional<std::pair<QString, quint16>> parseListenAddress(const QString &text)
{
    QString address = kDefaultListenAddress;
    QString port = text.trimmed();
    // The last colon is the one before the port, as an IPv6 address has colons of its own.
    const qsizetype colon = port.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        address = port.left(colon);
        port = port.mid(colon + 1);
        if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            address = address.mid(1, address.size() - 2);
        // Brackets and colons must go together. "::1:4533" splits into "::1" and 4533 but is
        // refused, because without brackets it could be an address with no port;
        // "[localhost]:4533" is refused for brackets around a name.
        if (address.isEmpty()
            || address.contains(QLatin1Char(':')) != text.startsWith(QLatin1Char('[')))
            return std::nullopt;
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    // Tested while still a uint: narrowed to 16 bits first, 70000 would become port 4464. Port 0
    // is refused because a server opened on it gets a port the system picks.
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return std::make_pair(address, quint16(value));
}

std::optional<std::pair<QString, quint16>> parseBrokerAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const auto where = parseListenAddress(trimmed);
    // A bare port is fine for a server of our own but names no broker: "8883" would quietly get
    // the default listen address, so a colon is required.
    if (!where || !trimmed.contains(QLatin1Char(':')))
        return std::nullopt;
    if (!isIpAddress(where->first) && !isHostName(where->first))
        return std::nullopt;
    return where;
}
