/*
 * Turns the settings file's bytes into a StationSettings, section by section. Each section's
 * function starts from a default-constructed struct, so a missing or refused key can fall back on
 * the default there. They share the complain callback made in readSettingsFile, which records a
 * report and marks the key as not taken; [presets] warns by line number instead. The checks that
 * compare rotors and servers with each other run last, once the sections they need are in. A file
 * that cannot be read or parsed ends the run early, with the defaults, a warning and a reason.
 */
#include "station/settingsreader.h"

#include "station/ini/inifile.h"
#include "station/regularfile.h"
#include "station/settingschecks.h"
#include "station/settingskeys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

using namespace SettingsKeys;

namespace {

// The longest control idle time: a web session's lifetime, which control
// never outlives anyway.
constexpr qint64 kMaxWebControlIdleS = 12 * 60 * 60;

// The rotctld-compatible server's port the advice on a listen key names:
// rotctld's own.
constexpr quint16 kDefaultListenPort = 4533;

using Complain = std::function<void(const QString &key, const QString &why)>;

// A number of degrees, or a complaint; `into` keeps its value then.
template <typename T>
void readDegrees(const IniFile &ini, const QString &key, T &into, const Complain &complain)
{
    if (!ini.contains(key))
        return;
    bool number = false;
    const double value = ini.value(key).toString().trimmed().toDouble(&number);
    if (number && std::isfinite(value))
        into = value;
    else
        complain(key, QStringLiteral("write a number of degrees."));
}

// Reads one rotor's section, the first's and the later ones' alike. The order matters: the ends of
// a range are read before the check that judges them together, and parsePark gets the rotor after
// its ranges and speeds are settled.
ControllerChoice readRotor(const IniFile &ini, const QString &section, const Complain &complain,
                           const std::function<bool(int model)> &isHamlibModel)
{
    const auto key = [&section](const char *name) {
        return section + QLatin1Char('/') + QLatin1String(name);
    };
    ControllerChoice rotor;
    rotor.port = ini.value(key("port")).toString().trimmed();
    if (ini.contains(key("model"))) {
        const QString model = ini.value(key("model")).toString().trimmed();
        // toInt() is reached only for text that modelProblem passed and that is neither of the two
        // named models, so it is a whole positive number by then. Without an isHamlibModel
        // function any such number is taken. A refused model leaves the default in rotor.model.
        if (const QString why = modelProblem(model); !why.isEmpty())
            complain(key("model"), why);
        else if (model != kBuiltinModel && model != kNoRotorModel && isHamlibModel
                 && !isHamlibModel(model.toInt()))
            complain(key("model"), QStringLiteral("Hamlib has no rotator model %1 (vurn "
                                                  "--list-rotators lists those it has).")
                                       .arg(model));
        else
            rotor.model = model;
    }
    if (ini.contains(key("speed"))) {
        qint32 speed = 0;
        if (const QString why =
                speedTextProblem(ini.value(key("speed")).toString().trimmed(), &speed);
            !why.isEmpty())
            complain(key("speed"), why);
        else
            rotor.speed = speed;
    }
    // The first entry spells out its pair type because the list's element type is deduced from it;
    // the bare braces after it could not supply one.
    for (const auto &[name, into] : {std::pair<const char *, bool *>{"heading", &rotor.readHeading},
                                     {"reconnect", &rotor.reconnect},
                                     {"bidirectional", &rotor.bidirectional},
                                     {"elevation", &rotor.elevation}}) {
        if (const auto value = IniFile::boolOf(ini.value(key(name)).toString()))
            *into = *value;
        else
            complain(key(name), QStringLiteral("write true or false."));
    }
    rotor.name = ini.value(key("name")).toString().trimmed();
    for (const QString &band : IniFile::listOf(ini.value(key("bands")))) {
        if (band.isEmpty())
            continue;
        // Each band is judged alone: "14,xx,21" keeps 14 and 21, reports xx, and marks the whole
        // key as not taken.
        if (const QString why = bandProblem(band); !why.isEmpty())
            complain(key("bands"), why);
        else
            rotor.bands << band;
    }
    // A number of degrees `check` passes, or a complaint; `into` keeps its
    // value then.
    const auto readChecked = [&](const char *name, double &into, QString (*check)(double)) {
        // Works on a copy that starts at the present value, so a missing or unreadable number
        // sends that value through `check` and `into` comes out unchanged.
        double value = into;
        readDegrees(ini, key(name), value, complain);
        if (const QString why = check(value); !why.isEmpty())
            complain(key(name), why);
        else
            into = value;
    };
    readChecked("offset", rotor.offsetDeg, offsetProblem);
    readDegrees(ini, key("min"), rotor.minDeg, complain);
    readDegrees(ini, key("max"), rotor.maxDeg, complain);
    QString rangeKey;
    // The two ends are valid or not as a pair. With min=200 and max=100 there is one report, under
    // the key rangeProblem names, but both keys are marked as not taken and both ends are reset.
    if (const QString why = rangeProblem(rotor, &rangeKey); !why.isEmpty()) {
        complain(key(rangeKey.toLatin1().constData()), why);
        // Neither end is taken, so the file keeps both as they are.
        complain(key("min"), {});
        complain(key("max"), {});
        rotor.minDeg.reset();
        rotor.maxDeg.reset();
    }
    readChecked("beamwidth", rotor.beamwidthDeg, beamwidthProblem);
    // An untouched rotor, the source of the defaults put back in the loop below.
    const ControllerChoice plain;
    readDegrees(ini, key("elmin"), rotor.minElevationDeg, complain);
    readDegrees(ini, key("elmax"), rotor.maxElevationDeg, complain);
    readDegrees(ini, key("azspeed"), rotor.azimuthSpeedDegPerS, complain);
    readDegrees(ini, key("elspeed"), rotor.elevationSpeedDegPerS, complain);
    readDegrees(ini, key("tolerance"), rotor.toleranceDeg, complain);
    // axesProblem names one fault at a time, so the check is repeated until nothing is left: a bad
    // azspeed and a bad tolerance take two passes and give two reports. Each pass must reset the
    // setting it was told of, and the defaults must themselves pass, or the loop would not end.
    for (QString axesKey; !axesProblem(rotor, &axesKey).isEmpty();) {
        // The reason is fetched before anything is reset, while the rotor still holds the value at
        // fault.
        complain(key(axesKey.toLatin1().constData()), axesProblem(rotor));
        // The setting at fault goes back to its default.
        if (axesKey == QLatin1String("elmin") || axesKey == QLatin1String("elmax")) {
            rotor.minElevationDeg.reset();
            rotor.maxElevationDeg.reset();
        } else if (axesKey == QLatin1String("azspeed")) {
            rotor.azimuthSpeedDegPerS = plain.azimuthSpeedDegPerS;
        } else if (axesKey == QLatin1String("elspeed")) {
            rotor.elevationSpeedDegPerS = plain.elevationSpeedDegPerS;
        } else {
            // Any key not named above lands here, so a new key from axesProblem needs a branch of
            // its own.
            rotor.toleranceDeg = plain.toleranceDeg;
        }
    }
    // The comma in "180,45" makes the INI value a list of two; joining it again gives parsePark
    // the text as it was written.
    if (const QString why =
            parsePark(IniFile::listOf(ini.value(key("park"))).join(QLatin1Char(',')), rotor);
        !why.isEmpty())
        complain(key("park"), why);
    // The first rotor's section has no listen key read from it; the address in [network] is read
    // by readNetwork.
    if (section != kFirstRotorSection) {
        rotor.listen = ini.value(key("listen")).toString().trimmed();
        if (!rotor.listen.isEmpty() && !parseListenAddress(rotor.listen)) {
            complain(key("listen"), QStringLiteral("write [ADDRESS:]PORT."));
            rotor.listen.clear();
        }
    }
    return rotor;
}

// A boolean, or a complaint; `into` keeps its value then.
void readBool(const IniFile &ini, const QString &key, bool &into, const Complain &complain)
{
    if (const auto value = IniFile::boolOf(ini.value(key).toString()))
        into = *value;
    else
        complain(key, QStringLiteral("write true or false."));
}

// The [network] section.
NetworkChoice readNetwork(const IniFile &ini, const Complain &complain)
{
    NetworkChoice network;
    readBool(ini, kUdpKey, network.udp, complain);
    network.listen = ini.value(kListenKey).toString().trimmed();
    if (!network.listen.isEmpty() && !parseListenAddress(network.listen))
        complain(kListenKey, QStringLiteral("write [ADDRESS:]PORT, e.g. %1:%2.")
                                 .arg(kDefaultListenAddress)
                                 .arg(kDefaultListenPort));
    network.udpRotor = ini.value(kUdpRotorKey).toString().trimmed();
    network.udpAddress = ini.value(kUdpAddressKey).toString().trimmed();
    if (!network.udpAddress.isEmpty() && !isIpAddress(network.udpAddress)) {
        complain(kUdpAddressKey, QStringLiteral("write an IP address, e.g. 0.0.0.0."));
        network.udpAddress.clear();
    }
    network.n1mmStatus = ini.value(kN1mmStatusKey, kDefaultN1mmStatus).toString().trimmed();
    // A missing key gives the default, while a key written empty stays empty and passes without
    // complaint. A port alone passes too, since parseListenAddress fills in the loopback address;
    // a host name does not.
    if (const auto where = parseListenAddress(network.n1mmStatus);
        !network.n1mmStatus.isEmpty() && (!where || !isIpAddress(where->first))) {
        complain(kN1mmStatusKey,
                 QStringLiteral("write ADDRESS:PORT, e.g. %1.").arg(kDefaultN1mmStatus));
        network.n1mmStatus = kDefaultN1mmStatus;
    }
    // The UDP rotor ports: empty or absent, the default.
    const auto readUdpPort = [&](const QString &key, quint16 &into) {
        const QString written = ini.value(key).toString().trimmed();
        bool number = false;
        const uint port = written.toUInt(&number);
        if (written.isEmpty())
            return;
        // The number is parsed wider than a port so that 70000 is refused here and not wrapped
        // round to 4464. A 0 gets through and is left to udpPortsProblem. The example in the
        // complaint is the default, which `into` still holds.
        if (number && port <= std::numeric_limits<quint16>::max())
            into = quint16(port);
        else
            complain(key, QStringLiteral("write a UDP port number, e.g. %1.").arg(into));
    };
    readUdpPort(kN1mmPortKey, network.n1mmPort);
    readUdpPort(kPstPortKey, network.pstPort);
    // The ports are judged together, and one fault sends both back to their defaults, so that a
    // port from the file is never paired with a default it might clash with. The reason is asked
    // for a second time before the reset, while the faulty pair is still in place.
    if (QString portKey; !udpPortsProblem(network.n1mmPort, network.pstPort, &portKey).isEmpty()) {
        complain(keyIn(kNetworkSection, portKey),
                 udpPortsProblem(network.n1mmPort, network.pstPort));
        network.n1mmPort = kDefaultN1mmPort;
        network.pstPort = kDefaultPstPort;
    }
    return network;
}

// The [wsjtx] section.
WsjtxChoice readWsjtx(const IniFile &ini, const Complain &complain)
{
    WsjtxChoice wsjtx;
    wsjtx.listen = ini.value(kWsjtxListenKey).toString().trimmed();
    // A listen address that fails is cleared, which leaves the same result as no address at all;
    // `follow` is read either way.
    if (!wsjtx.listen.isEmpty() && !parseListenAddress(wsjtx.listen)) {
        complain(kWsjtxListenKey,
                 QStringLiteral("write [ADDRESS:]PORT, e.g. %1.").arg(kDefaultWsjtxListen));
        wsjtx.listen.clear();
    }
    readBool(ini, kWsjtxFollowKey, wsjtx.follow, complain);
    return wsjtx;
}

// The [presets] section, in the file's order. A heading VURN cannot use is
// left out with a warning, and its line stays in the file for the user to
// mend; the rest of the station starts.
QList<HeadingPreset> readPresets(const IniFile &ini, SettingsReading &reading)
{
    QList<HeadingPreset> presets;
    // Goes through the lines, not the keys, because the warnings and the record of lines taken
    // both need line numbers, and a name given twice must be seen twice.
    for (const IniFile::Line &line : ini.lines(kPresetsSection)) {
        const auto skip = [&](const QString &why) {
            const QString shown = line.name.size() > kMaxPresetNameChars
                                      ? line.name.left(kMaxPresetNameChars) + QStringLiteral("…")
                                      : line.name;
            // The name and the reason go in with one arg() call, so a heading whose name contains
            // "%4" is shown as written and not filled in with the reason.
            reading.loaded.warnings
                << QStringLiteral("the settings file %1, line %2: [presets] %3: %4 "
                                  "That heading is left out (the line stays in the "
                                  "file).")
                       .arg(settingsFilePath())
                       .arg(line.lineNumber)
                       .arg(shown, why);
        };
        bool number = false;
        const double azimuthDeg = line.value.toDouble(&number);
        // The limit is tested first, so once the list is full each further line gets this one
        // message, whatever else may be wrong with it.
        if (presets.size() == kMaxPresets) {
            skip(QStringLiteral("at most %1 named headings are kept.").arg(kMaxPresets));
        } else if (const QString why = presetNameProblem(line.name); !why.isEmpty()) {
            skip(why);
        } else if (const QString wrong = presetAzimuthProblem(number ? azimuthDeg : -1.0);
                   !wrong.isEmpty()) {
            skip(wrong);
        } else if (std::any_of(presets.cbegin(), presets.cend(),
                               [&line](const HeadingPreset &known) {
                                   // Only headings already kept are compared, and case counts. The
                                   // first usable line wins: after a refused "Home=abc", a later
                                   // "Home=40" is still accepted.
                                   return known.name == line.name;
                               })) {
            skip(QStringLiteral("the name is given twice."));
        } else {
            presets.append({line.name, azimuthDeg});
            // Recorded by line number, not by name, since a refused duplicate has the same name as
            // the line that was taken.
            reading.presetLinesTaken.insert(line.lineNumber);
        }
    }
    return presets;
}

// The [web] section.
WebChoice readWeb(const IniFile &ini, const Complain &complain)
{
    WebChoice web;
    web.listen = ini.value(kWebListenKey).toString().trimmed();
    if (!web.listen.isEmpty() && !parseListenAddress(web.listen)) {
        complain(kWebListenKey,
                 QStringLiteral("write [ADDRESS:]PORT, e.g. %1:8080.").arg(kDefaultListenAddress));
        web.listen.clear();
    }
    web.certificate = ini.value(kWebCertificateKey).toString().trimmed();
    web.key = ini.value(kWebKeyKey).toString().trimmed();
    if (ini.contains(kWebControlIdleKey)) {
        bool number = false;
        const qint64 idleS = ini.value(kWebControlIdleKey).toString().trimmed().toLongLong(&number);
        // The upper limit comes to 43200 seconds. Zero, 43201 or text that is no whole number is
        // reported, and controlIdle keeps its default.
        if (number && idleS >= 1 && idleS <= kMaxWebControlIdleS)
            web.controlIdle = std::chrono::seconds(idleS);
        else
            complain(kWebControlIdleKey,
                     QStringLiteral("write a whole number of seconds from 1 to %1.")
                         .arg(kMaxWebControlIdleS));
    }
    // A host name or an IP address, without brackets or port.
    for (const QString &host : IniFile::listOf(ini.value(kWebHostsKey))) {
        if (host.isEmpty())
            continue;
        // One bad host is reported and passed over; the others in the list are still taken.
        if (!isIpAddress(host) && !isHostName(host)) {
            complain(kWebHostsKey, QStringLiteral("'%1' is neither a host name nor an IP address; "
                                                  "write names such as station.example.org, "
                                                  "separated by commas.")
                                       .arg(host));
            continue;
        }
        web.hosts << host;
    }
    return web;
}

// The [mqtt] section; a value that cannot be used is reported and left out.
MqttChoice readMqtt(const IniFile &ini, const Complain &complain)
{
    MqttChoice mqtt;
    const auto text = [&ini](const char *name) {
        return ini.value(keyIn(kMqttSection, QLatin1String(name))).toString().trimmed();
    };
    const auto key = [](const char *name) { return keyIn(kMqttSection, QLatin1String(name)); };
    if (const QString broker = text("broker"); !broker.isEmpty()) {
        // Host and port are set together or not at all, so a broker that fails to parse leaves
        // both at their defaults.
        if (const auto where = parseBrokerAddress(broker)) {
            mqtt.host = where->first;
            mqtt.port = where->second;
        } else {
            complain(kMqttBrokerKey,
                     QStringLiteral("write HOST:PORT, e.g. %1:1883.").arg(kDefaultListenAddress));
        }
    }
    for (const auto &[name, into] :
         {std::pair{"station", &mqtt.station}, {"position", &mqtt.position}}) {
        *into = text(name);
        if (!into->isEmpty() && !isTopicName(*into)) {
            complain(key(name), QStringLiteral("write 1 to 64 letters, digits, '-', '_' or '.'."));
            into->clear();
        }
    }
    mqtt.user = text("user");
    mqtt.passwordFile = text("passwordFile");
    if (!mqtt.passwordFile.isEmpty() && mqtt.user.isEmpty())
        complain(key("passwordFile"),
                 QStringLiteral("a password goes with a user; add [mqtt] user=."));
    mqtt.cafile = text("cafile");
    mqtt.certfile = text("certfile");
    mqtt.keyfile = text("keyfile");
    // True when exactly one of the two is given. The complaint goes to the one that is there,
    // since that is the line in the file: with only certfile set, certfile is reported. Both are
    // then cleared so that no half pair is passed on.
    if (mqtt.certfile.isEmpty() != mqtt.keyfile.isEmpty()) {
        complain(key(mqtt.certfile.isEmpty() ? "keyfile" : "certfile"),
                 QStringLiteral("a client certificate and its key go together: give both."));
        mqtt.certfile.clear();
        mqtt.keyfile.clear();
    }
    // ROTOR@STATION=[ADDRESS:]PORT, separated by commas.
    for (const QString &entry : IniFile::listOf(ini.value(key("listen")))) {
        if (entry.isEmpty())
            continue;
        // The entry is cut at its first "=" and the name at its first "@":
        // "tribander@shack-1=4535" gives the rotor tribander, the station shack-1 and the address
        // 4535. A second "@" ends up in the station, where isTopicName refuses it. An entry
        // without "=" has an empty address and is refused as well.
        const QString id = entry.section(QLatin1Char('='), 0, 0).trimmed();
        const QString where = entry.section(QLatin1Char('='), 1).trimmed();
        const QString rotor = id.section(QLatin1Char('@'), 0, 0);
        const QString station = id.section(QLatin1Char('@'), 1);
        if (!isTopicName(rotor) || !isTopicName(station) || !parseListenAddress(where)) {
            complain(key("listen"),
                     QStringLiteral("'%1' is no ROTOR@STATION=[ADDRESS:]PORT; write, e.g., "
                                    "tribander@shack-1=4535, separated by commas.")
                         .arg(entry));
            continue;
        }
        // The name and address are kept as text; the parsing above served only to check them.
        mqtt.listen.append({id, where});
    }
    // Lower-cased, so "ON" works like "on". Both "auto" and an empty value leave the default of
    // MqttChoice in place, as does a word that is reported.
    const QString tls = text("tls").toLower();
    if (tls == QLatin1String("on"))
        mqtt.tls = MqttChoice::Tls::On;
    else if (tls == QLatin1String("off"))
        mqtt.tls = MqttChoice::Tls::Off;
    else if (!tls.isEmpty() && tls != QLatin1String("auto"))
        complain(key("tls"), QStringLiteral("write auto, on or off."));
    return mqtt;
}

} // namespace

SettingsReading readSettingsFile(const std::function<bool(int model)> &isHamlibModel)
{
    SettingsReading reading;
    LoadedSettings &loaded = reading.loaded;
    const QString path = settingsFilePath();
    const RegularFile file = readRegularFile(path, kMaxSettingsFileBytes);
    // A missing file is not a failure: there is no warning, and the reason stays empty, so a
    // writer can tell it from a file it must not replace.
    if (file.outcome == RegularFile::Outcome::Missing)
        return reading;
    if (file.outcome != RegularFile::Outcome::Read) {
        reading.reason = file.reason;
        if (file.outcome != RegularFile::Outcome::TooLarge)
            loaded.warnings << QStringLiteral(
                                   "cannot read the settings file %1: %2; using the defaults.")
                                   .arg(path, file.reason);
        else
            loaded.warnings << QStringLiteral("the settings file %1 is not a settings file VURN "
                                              "can read; using the defaults.")
                                   .arg(path);
        return reading;
    }
    reading.bytes = file.bytes;
    const QByteArray &bytes = file.bytes;
    const IniFile ini(bytes);
    // The bytes are already stored at this point, so callers must go by `reason`, not by whether
    // there are bytes, to know if the file was understood.
    if (!ini.ok()) {
        reading.reason = QStringLiteral("it is not a settings file VURN can read");
        loaded.warnings << QStringLiteral("the settings file %1 is not a settings file VURN can "
                                          "read; using the defaults.")
                               .arg(path);
        return reading;
    }

    StationSettings &settings = loaded.settings;
    auto &problems = loaded.problems;
    // A complaint without a reason marks a value not taken, and says nothing.
    const auto complain = [&problems, &reading](const QString &key, const QString &why) {
        if (!why.isEmpty())
            problems.append({key, settingReport(key, why)});
        reading.notTaken.insert(key);
    };
    settings.controller = readRotor(ini, kFirstRotorSection, complain, isHamlibModel);
    // Number 2 is index 1 for rotorSection, which gives "rotator2". Sections may be skipped in the
    // file: with rotator3 but no rotator2, rotator3 becomes the first entry of moreRotors.
    for (int number = 2; number <= kMaxRotors; ++number) {
        const QString section = rotorSection(number - 1);
        if (ini.childGroups().contains(section))
            settings.moreRotors.append(readRotor(ini, section, complain, isHamlibModel));
    }
    settings.network = readNetwork(ini, complain);
    settings.wsjtx = readWsjtx(ini, complain);
    // Upper case gives the rest of the program one spelling, so "jo31" becomes "JO31".
    settings.locator = ini.value(kLocatorKey).toString().trimmed().toUpper();
    if (!settings.locator.isEmpty())
        if (const QString why = stationLocatorProblem(settings.locator); !why.isEmpty())
            complain(kLocatorKey, why);
    settings.countryFile = ini.value(kCountryFileKey).toString().trimmed();
    settings.presets = readPresets(ini, reading);
    settings.web = readWeb(ini, complain);
    settings.mqtt = readMqtt(ini, complain);
    settings.storm = readStormChoice(ini, complain);
    // Has to follow the sections above, since it compares their names, ports and bands. A refused
    // finding is reported like any bad value, and its key is also listed in betweenRotors; the
    // settings themselves are not changed here. One that is not refused becomes a warning only,
    // and its key is not marked as not taken.
    for (const RotorsProblem &problem : rotorsProblems(settings)) {
        if (problem.refused) {
            complain(problem.key, problem.why);
            loaded.betweenRotors << problem.key;
        } else {
            loaded.warnings << QStringLiteral("the settings file %1: [%2] %3: %4")
                                   .arg(path, problem.key.section(QLatin1Char('/'), 0, 0),
                                        problem.key.section(QLatin1Char('/'), 1), problem.why);
        }
    }
    return reading;
}

LoadedSettings loadSettings(const std::function<bool(int model)> &isHamlibModel)
{
    // Passes on the settings and reports alone; the bytes and the record of lines matter only to a
    // caller that writes the file back.
    return readSettingsFile(isHamlibModel).loaded;
}

QString stationLocatorReport(const LoadedSettings &loaded)
{
    // Looks for the complaint readSettingsFile filed under the locator's key, so the locator is
    // not checked again here.
    for (const auto &[key, report] : loaded.problems) {
        if (key == kLocatorKey)
            return report;
    }
    return {};
}
