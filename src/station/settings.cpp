#include "station/settings.h"

#include "geometry/locator.h"
#include "rotator/rotatorport.h"
#include "station/initext.h"
#include "station/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <arpa/inet.h>

namespace {

// Organisation and application both name the file: vurn/vurn.conf.
const QString kOrganisation = QStringLiteral("vurn");
const QString kApplication = QStringLiteral("vurn");

const QString kPortKey = QStringLiteral("rotator/port");
const QString kSpeedKey = QStringLiteral("rotator/speed");
const QString kModelKey = QStringLiteral("rotator/model");
const QString kHeadingKey = QStringLiteral("rotator/heading");
const QString kLocatorKey = QStringLiteral("station/locator");
const QString kCountryFileKey = QStringLiteral("station/countryFile");
const QString kPresetsSection = QStringLiteral("presets");

// The first rotor's section; the others are rotator2 … rotator8.
const QString kFirstRotorSection = QStringLiteral("rotator");
const QString kListenKey = QStringLiteral("network/listen");
const QString kUdpKey = QStringLiteral("network/udp");
const QString kUdpRotorKey = QStringLiteral("network/udpRotor");
const QString kUdpAddressKey = QStringLiteral("network/udpAddress");
const QString kN1mmStatusKey = QStringLiteral("network/n1mmStatus");
const QString kN1mmPortKey = QStringLiteral("network/n1mmPort");
const QString kPstPortKey = QStringLiteral("network/pstPort");
const QString kWsjtxListenKey = QStringLiteral("wsjtx/listen");
const QString kWsjtxFollowKey = QStringLiteral("wsjtx/follow");
const QString kWebListenKey = QStringLiteral("web/listen");
const QString kWebCertificateKey = QStringLiteral("web/certificate");
const QString kWebKeyKey = QStringLiteral("web/key");
const QString kWebControlIdleKey = QStringLiteral("web/controlIdle");
// The longest control idle time: a web session's lifetime, which control
// never outlives anyway.
constexpr qint64 kMaxWebControlIdleS = 12 * 60 * 60;
const QString kWebHostsKey = QStringLiteral("web/hosts");
const QString kMqttSection = QStringLiteral("mqtt");
const QString kMqttBrokerKey = QStringLiteral("mqtt/broker");

constexpr quint16 kDefaultListenPort = 4533;
// The widest beam the map draws: all round.
constexpr double kFullTurnDeg = 360.0;
const QString kLoopbackAddress = QStringLiteral("127.0.0.1");

// A settings file is a few lines of text; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// Whether `bytes` could be an INI file at all: UTF-8 text without control
// characters other than tabs and line ends. (QSettings reads nearly
// anything, and turns garbage into keys nobody asked for.)
bool looksLikeText(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
    }
    return QUtf8StringView(bytes).isValidUtf8();
}

// A boolean as the file spells it; anything else is a mistake to report.
std::optional<bool> parseBool(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0") || word.isEmpty())
        return false;
    return std::nullopt;
}

// Whether `text` is an IPv4 or IPv6 address (the settings are read without
// Qt's network library).
bool isIpAddress(const QString &text)
{
    const QByteArray address = text.toLatin1();
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.constData(), bytes) == 1
           || inet_pton(AF_INET6, address.constData(), bytes) == 1;
}

// Whether `text` is a host name (RFC 1123: letters, digits and hyphens in
// dot-separated labels).
bool isHostName(const QString &text)
{
    static const QRegularExpression hostName(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return hostName.match(text).hasMatch();
}

// One NAME=AZIMUTH line of the [presets] section, as the file has it.
struct PresetLine {
    QString name;
    QString value;
    int lineNumber = 0; // from 1
    QByteArray text;    // the line itself
};

// The name a [presets] line gives, as written (a name VURN or QSettings
// wrote has its % as %25, and QSettings also wrote other characters as %XX);
// nothing for a line that names no heading (a comment, a blank line).
std::optional<QString> presetNameOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')
        || trimmed.startsWith('[') || equals < 0)
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(trimmed.left(equals).trimmed()));
}

// The NAME=VALUE lines of the [presets] section, in the file's order.
// QSettings hands keys back sorted, so the order is read off the text.
QList<PresetLine> presetLines(const QByteArray &text)
{
    QList<PresetLine> lines;
    bool inPresets = false;
    int number = 0;
    for (const QByteArray &line : text.split('\n')) {
        ++number;
        if (const auto section = IniText::sectionOf(line)) {
            inPresets = *section == kPresetsSection.toLatin1();
            continue;
        }
        const std::optional<QString> name = presetNameOf(line);
        if (!inPresets || !name)
            continue;
        const QByteArray trimmed = line.trimmed();
        lines.append({*name, QString::fromUtf8(trimmed.mid(trimmed.indexOf('=') + 1).trimmed()),
                      number, line});
    }
    return lines;
}

// The [presets] line of `preset`, as presetLines() reads it back.
QByteArray presetLine(const HeadingPreset &preset)
{
    return preset.name.toUtf8().replace("%", "%25") + '=' + QByteArray::number(preset.azimuthDeg);
}

QString keyProblem(const QString &key, const QString &why)
{
    const QString section = key.section(QLatin1Char('/'), 0, 0);
    const QString name = key.section(QLatin1Char('/'), 1);
    return QStringLiteral("The settings file %1 has a value VURN cannot use: [%2] %3: %4")
        .arg(settingsFilePath(), section, name, why);
}

// The section of rotor `index`: rotator, rotator2 … rotator8.
QString rotorSection(int index)
{
    return index == 0 ? kFirstRotorSection : kFirstRotorSection + QString::number(index + 1);
}

using Complain = std::function<void(const QString &key, const QString &why)>;

// A number of degrees, or a complaint; `into` keeps its value then.
template <typename T>
void readDegrees(const QSettings &ini, const QString &key, T &into, const Complain &complain)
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

// A rotor's park position, "AZ" or "AZ,EL" (degrees: the antenna's bearing,
// and the elevation above the horizon); empty: none of its own.
void readPark(const QString &text, ControllerChoice &rotor,
              const std::function<void(const QString &)> &complain)
{
    if (text.trimmed().isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char(','));
    std::optional<double> azimuthDeg;
    std::optional<double> elevationDeg;
    bool good = parts.size() <= 2;
    for (int i = 0; good && i < parts.size(); ++i) {
        bool number = false;
        const double value = parts[i].trimmed().toDouble(&number);
        good = number && std::isfinite(value) && value >= 0.0
               && value <= (i == 0 ? kFullTurnDeg : kMaxOverTheTopDeg);
        (i == 0 ? azimuthDeg : elevationDeg) = value;
    }
    if (!good) {
        complain(QStringLiteral("write the park position as AZ or AZ,EL: an azimuth of 0 to 360 "
                                "degrees, and an elevation of 0 to 180."));
        return;
    }
    rotor.parkAzimuthDeg = azimuthDeg;
    rotor.parkElevationDeg = elevationDeg;
}

ControllerChoice readRotor(const QSettings &ini, const QString &section, const Complain &complain,
                           const std::function<bool(int model)> &isHamlibModel)
{
    const auto key = [&section](const char *name) {
        return section + QLatin1Char('/') + QLatin1String(name);
    };
    ControllerChoice rotor;
    rotor.port = ini.value(key("port")).toString().trimmed();
    if (ini.contains(key("model"))) {
        const QString model = ini.value(key("model")).toString().trimmed();
        if (const QString why = modelProblem(model); !why.isEmpty())
            complain(key("model"), why);
        else if (model != kBuiltinModel && isHamlibModel && !isHamlibModel(model.toInt()))
            complain(key("model"), QStringLiteral("Hamlib has no rotator model %1 (vurn "
                                                  "--list-rotators lists those it has).")
                                       .arg(model));
        else
            rotor.model = model;
    }
    if (ini.contains(key("speed"))) {
        bool number = false;
        const qint32 speed = ini.value(key("speed")).toString().trimmed().toInt(&number);
        const QString why = number ? speedProblem(speed)
                                   : QStringLiteral("the speed is not a whole number of baud.");
        if (!why.isEmpty())
            complain(key("speed"), why);
        else
            rotor.speed = speed;
    }
    for (const auto &[name, into] : {std::pair<const char *, bool *>{"heading", &rotor.readHeading},
                                     {"reconnect", &rotor.reconnect},
                                     {"bidirectional", &rotor.bidirectional},
                                     {"elevation", &rotor.elevation}}) {
        if (const auto value = parseBool(ini.value(key(name)).toString()))
            *into = *value;
        else
            complain(key(name), QStringLiteral("write true or false."));
    }
    rotor.name = ini.value(key("name")).toString().trimmed();
    // QSettings reads an unquoted list as a list, a single value as a text.
    for (const QString &band :
         ini.value(key("bands")).toStringList().join(QLatin1Char(',')).split(QLatin1Char(','))) {
        if (band.trimmed().isEmpty())
            continue;
        if (const QString why = bandProblem(band.trimmed()); !why.isEmpty())
            complain(key("bands"), why);
        else
            rotor.bands << band.trimmed();
    }
    double offsetDeg = rotor.offsetDeg;
    readDegrees(ini, key("offset"), offsetDeg, complain);
    if (const QString why = offsetProblem(offsetDeg); !why.isEmpty())
        complain(key("offset"), why);
    else
        rotor.offsetDeg = offsetDeg;
    readDegrees(ini, key("min"), rotor.minDeg, complain);
    readDegrees(ini, key("max"), rotor.maxDeg, complain);
    QString rangeKey;
    if (const QString why = rangeProblem(rotor, &rangeKey); !why.isEmpty()) {
        complain(key(rangeKey.toLatin1().constData()), why);
        // Neither end is taken, so the file keeps both as they are.
        complain(key("min"), {});
        complain(key("max"), {});
        rotor.minDeg.reset();
        rotor.maxDeg.reset();
    }
    double beamwidthDeg = rotor.beamwidthDeg;
    readDegrees(ini, key("beamwidth"), beamwidthDeg, complain);
    if (const QString why = beamwidthProblem(beamwidthDeg); !why.isEmpty())
        complain(key("beamwidth"), why);
    else
        rotor.beamwidthDeg = beamwidthDeg;
    const ControllerChoice plain;
    readDegrees(ini, key("elmin"), rotor.minElevationDeg, complain);
    readDegrees(ini, key("elmax"), rotor.maxElevationDeg, complain);
    readDegrees(ini, key("azspeed"), rotor.azimuthSpeedDegPerS, complain);
    readDegrees(ini, key("elspeed"), rotor.elevationSpeedDegPerS, complain);
    readDegrees(ini, key("tolerance"), rotor.toleranceDeg, complain);
    for (QString axesKey; !axesProblem(rotor, &axesKey).isEmpty();) {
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
            rotor.toleranceDeg = plain.toleranceDeg;
        }
    }
    readPark(ini.value(key("park")).toStringList().join(QLatin1Char(',')), rotor,
             [&](const QString &why) { complain(key("park"), why); });
    if (section != kFirstRotorSection) {
        rotor.listen = ini.value(key("listen")).toString().trimmed();
        if (!rotor.listen.isEmpty() && !parseListenAddress(rotor.listen)) {
            complain(key("listen"), QStringLiteral("write [ADDRESS:]PORT."));
            rotor.listen.clear();
        }
    }
    return rotor;
}

void writeRotor(IniText &ini, const QString &section, const ControllerChoice &rotor)
{
    ini.beginGroup(section);
    ini.setValue(QStringLiteral("model"), rotor.model);
    ini.setValue(QStringLiteral("port"), rotor.port);
    if (rotor.speed)
        ini.setValue(QStringLiteral("speed"), *rotor.speed);
    else
        ini.remove(QStringLiteral("speed"));
    ini.setValue(QStringLiteral("heading"), rotor.readHeading);
    ini.setValue(QStringLiteral("reconnect"), rotor.reconnect);
    // The geometry only where it differs from a plain rotor, so that a
    // one-rotor station's file stays as short as it was.
    const auto setOrRemove = [&ini](const QString &name, const QVariant &value, bool isDefault) {
        if (isDefault)
            ini.remove(name);
        else
            ini.setValue(name, value);
    };
    setOrRemove(QStringLiteral("name"), rotor.name, rotor.name.isEmpty());
    setOrRemove(QStringLiteral("bands"), rotor.bands.join(QLatin1Char(',')), rotor.bands.isEmpty());
    setOrRemove(QStringLiteral("offset"), rotor.offsetDeg, rotor.offsetDeg == 0.0);
    setOrRemove(QStringLiteral("bidirectional"), rotor.bidirectional, !rotor.bidirectional);
    setOrRemove(QStringLiteral("min"), rotor.minDeg.value_or(0.0), !rotor.minDeg);
    setOrRemove(QStringLiteral("max"), rotor.maxDeg.value_or(0.0), !rotor.maxDeg);
    setOrRemove(QStringLiteral("beamwidth"), rotor.beamwidthDeg,
                rotor.beamwidthDeg == ControllerChoice{}.beamwidthDeg);
    const ControllerChoice plain;
    setOrRemove(QStringLiteral("elevation"), rotor.elevation, !rotor.elevation);
    setOrRemove(QStringLiteral("elmin"), rotor.minElevationDeg.value_or(0.0),
                !rotor.minElevationDeg);
    setOrRemove(QStringLiteral("elmax"), rotor.maxElevationDeg.value_or(0.0),
                !rotor.maxElevationDeg);
    setOrRemove(QStringLiteral("azspeed"), rotor.azimuthSpeedDegPerS,
                rotor.azimuthSpeedDegPerS == plain.azimuthSpeedDegPerS);
    setOrRemove(QStringLiteral("elspeed"), rotor.elevationSpeedDegPerS,
                rotor.elevationSpeedDegPerS == plain.elevationSpeedDegPerS);
    setOrRemove(QStringLiteral("tolerance"), rotor.toleranceDeg,
                rotor.toleranceDeg == plain.toleranceDeg);
    setOrRemove(QStringLiteral("listen"), rotor.listen, rotor.listen.isEmpty());
    const QString park = parkText(rotor);
    setOrRemove(QStringLiteral("park"), park, park.isEmpty());
    ini.endGroup();
}

// The map window's section.
const QString kMapSection = QStringLiteral("map");

// Where an older VURN's map window kept its values: QSettings' own file for
// the application, beside the settings file.
QString oldMapSettingsPath()
{
    return QFileInfo(settingsFilePath()).dir().filePath(kApplication + QStringLiteral(".ini"));
}

// Whether the settings file may be opened to write: a regular file, or none
// yet. A FIFO or a device in its place would hold the window in open().
bool settingsFileWritable()
{
    const QFileInfo info(settingsFilePath());
    return !info.exists() || info.isFile();
}

// The settings file as read, with what the writer must know of it: the
// keys whose lines were not taken (a value VURN cannot use), and the
// [presets] lines that were.
struct FileReading {
    LoadedSettings loaded;
    QByteArray bytes;
    QSet<QString> notTaken;
    QSet<int> presetLinesTaken;
    // Why the file cannot be read and written again; empty when it can.
    QString reason;
};

FileReading readSettingsFile(const std::function<bool(int model)> &isHamlibModel);

// A QSettings on a private copy of `bytes`, never on the file's path: what
// replaced the file since it was read is not opened.
class SettingsCopy
{
public:
    explicit SettingsCopy(const QByteArray &bytes)
    {
        m_ok = m_copy.open() && m_copy.write(bytes) == bytes.size() && m_copy.flush();
        m_ini = std::make_unique<QSettings>(m_copy.fileName(), QSettings::IniFormat);
    }
    bool ok() const { return m_ok && m_ini->status() == QSettings::NoError; }
    const QSettings &ini() const { return *m_ini; }

private:
    QTemporaryFile m_copy;
    bool m_ok = false;
    std::unique_ptr<QSettings> m_ini;
};

// Changes the settings file through `edit`, which is handed the file's text
// and what was read of it. The file is replaced whole (a temporary file
// renamed over it), so a write cut short leaves the old one. An error
// text, or an empty one.
QString editSettingsFile(const std::function<void(IniText &, const FileReading &)> &edit)
{
    const QString path = settingsFilePath();
    const QString failed = QStringLiteral("Cannot write the settings file %1").arg(path);
    if (!settingsFileWritable())
        return failed + QStringLiteral(": it is not a regular file.");
    const FileReading reading = readSettingsFile({});
    if (!reading.reason.isEmpty())
        return failed + QStringLiteral(": %1, and would lose what it holds.").arg(reading.reason);
    IniText text(reading.bytes);
    edit(text, reading);
    bool laidOut = false;
    const QByteArray bytes = text.text(&laidOut);
    if (!laidOut)
        return failed + QLatin1Char('.');
    if (bytes == reading.bytes)
        return {};
    if (!QDir().mkpath(QFileInfo(path).path()))
        return failed + QLatin1Char('.');
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failed + QStringLiteral(": %1.").arg(file.errorString());
    return {};
}

// Moves the old file's [map] values into the settings file, where that has
// none of its own, and removes the old file once they are safe there.
void moveOldMapSettings()
{
    const QString oldPath = oldMapSettingsPath();
    if (!QFileInfo(oldPath).isFile())
        return;
    const QString error = editSettingsFile([&oldPath](IniText &text, const FileReading &reading) {
        QSettings old(oldPath, QSettings::IniFormat);
        SettingsCopy current(reading.bytes);
        old.beginGroup(kMapSection);
        for (const QString &key : old.childKeys()) {
            const QString full = kMapSection + QLatin1Char('/') + key;
            if (!current.ini().contains(full))
                text.setValue(full, old.value(key));
        }
    });
    if (error.isEmpty())
        QFile::remove(oldPath);
}

// The [mqtt] section; a value that cannot be used is reported and left out.
MqttChoice readMqtt(const QSettings &ini, const Complain &complain)
{
    MqttChoice mqtt;
    const auto text = [&ini](const char *name) {
        return ini.value(kMqttSection + QLatin1Char('/') + QLatin1String(name))
            .toString()
            .trimmed();
    };
    const auto key = [](const char *name) {
        return kMqttSection + QLatin1Char('/') + QLatin1String(name);
    };
    if (const QString broker = text("broker"); !broker.isEmpty()) {
        if (const auto where = parseBrokerAddress(broker)) {
            mqtt.host = where->first;
            mqtt.port = where->second;
        } else {
            complain(kMqttBrokerKey,
                     QStringLiteral("write HOST:PORT, e.g. %1:1883.").arg(kLoopbackAddress));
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
    if (mqtt.certfile.isEmpty() != mqtt.keyfile.isEmpty()) {
        complain(key(mqtt.certfile.isEmpty() ? "keyfile" : "certfile"),
                 QStringLiteral("a client certificate and its key go together: give both."));
        mqtt.certfile.clear();
        mqtt.keyfile.clear();
    }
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

QString StationSettings::rotorName(int index) const
{
    const QString own = index == 0 ? controller.name : moreRotors.value(index - 1).name;
    return own.isEmpty() ? QStringLiteral("Rotor %1").arg(index + 1) : own;
}

QString ControllerChoice::device() const
{
    return port.isEmpty() ? controllerKind(model).defaultPort : port;
}

qint32 ControllerChoice::baudRate() const
{
    return speed.value_or(controllerKind(model).defaultSpeed);
}

std::pair<double, double>
ControllerChoice::elevationRange(std::pair<double, double> modelsOwn) const
{
    return {minElevationDeg.value_or(modelsOwn.first), maxElevationDeg.value_or(modelsOwn.second)};
}

std::pair<double, double> ControllerChoice::azimuthRange(std::pair<double, double> modelsOwn) const
{
    return {minDeg.value_or(modelsOwn.first), maxDeg.value_or(modelsOwn.second)};
}

QString settingsFilePath()
{
    // Where QSettings puts an INI file of the user's (on Linux
    // $XDG_CONFIG_HOME, else ~/.config), looked up on every call: QSettings
    // itself settles it once per process.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/%1/%2.conf").arg(kOrganisation, kApplication);
}

namespace {

FileReading readSettingsFile(const std::function<bool(int model)> &isHamlibModel)
{
    FileReading reading;
    LoadedSettings &loaded = reading.loaded;
    const QString path = settingsFilePath();
    const RegularFile file = readRegularFile(path, kMaxFileBytes);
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
    const SettingsCopy copy(bytes);
    const QSettings &ini = copy.ini();
    if (!looksLikeText(bytes) || !copy.ok()) {
        reading.reason = QStringLiteral("it is not a settings file VURN can read");
        loaded.warnings << QStringLiteral("the settings file %1 is not a settings file VURN can "
                                          "read; using the defaults.")
                               .arg(path);
        return reading;
    }

    StationSettings &settings = loaded.settings;
    NetworkChoice &network = settings.network;
    auto &problems = loaded.problems;
    // A complaint without a reason marks a value not taken, and says nothing.
    const auto complain = [&problems, &reading](const QString &key, const QString &why) {
        if (!why.isEmpty())
            problems.append({key, keyProblem(key, why)});
        reading.notTaken.insert(key);
    };
    const auto readBool = [&](const QString &key, bool &into) {
        if (const auto value = parseBool(ini.value(key).toString()))
            into = *value;
        else
            complain(key, QStringLiteral("write true or false."));
    };
    const QString listenAdvice = QStringLiteral("write [ADDRESS:]PORT, e.g. %1:%2.")
                                     .arg(kLoopbackAddress)
                                     .arg(kDefaultListenPort);
    settings.controller = readRotor(ini, kFirstRotorSection, complain, isHamlibModel);
    for (int number = 2; number <= kMaxRotors; ++number) {
        const QString section = rotorSection(number - 1);
        if (ini.childGroups().contains(section))
            settings.moreRotors.append(readRotor(ini, section, complain, isHamlibModel));
    }
    readBool(kUdpKey, network.udp);
    network.listen = ini.value(kListenKey).toString().trimmed();
    if (!network.listen.isEmpty() && !parseListenAddress(network.listen))
        complain(kListenKey, listenAdvice);
    network.udpRotor = ini.value(kUdpRotorKey).toString().trimmed();
    network.udpAddress = ini.value(kUdpAddressKey).toString().trimmed();
    if (!network.udpAddress.isEmpty() && !isIpAddress(network.udpAddress)) {
        complain(kUdpAddressKey, QStringLiteral("write an IP address, e.g. 0.0.0.0."));
        network.udpAddress.clear();
    }
    network.n1mmStatus = ini.value(kN1mmStatusKey, kDefaultN1mmStatus).toString().trimmed();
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
        if (number && port <= std::numeric_limits<quint16>::max())
            into = quint16(port);
        else
            complain(key, QStringLiteral("write a UDP port number, e.g. %1.").arg(into));
    };
    readUdpPort(kN1mmPortKey, network.n1mmPort);
    readUdpPort(kPstPortKey, network.pstPort);
    if (QString portKey; !udpPortsProblem(network.n1mmPort, network.pstPort, &portKey).isEmpty()) {
        complain(QStringLiteral("network/") + portKey,
                 udpPortsProblem(network.n1mmPort, network.pstPort));
        network.n1mmPort = kDefaultN1mmPort;
        network.pstPort = kDefaultPstPort;
    }
    WsjtxChoice &wsjtx = settings.wsjtx;
    wsjtx.listen = ini.value(kWsjtxListenKey).toString().trimmed();
    if (!wsjtx.listen.isEmpty() && !parseListenAddress(wsjtx.listen)) {
        complain(kWsjtxListenKey,
                 QStringLiteral("write [ADDRESS:]PORT, e.g. %1.").arg(kDefaultWsjtxListen));
        wsjtx.listen.clear();
    }
    readBool(kWsjtxFollowKey, wsjtx.follow);
    settings.locator = ini.value(kLocatorKey).toString().trimmed().toUpper();
    if (!settings.locator.isEmpty())
        if (const QString why = stationLocatorProblem(settings.locator); !why.isEmpty())
            complain(kLocatorKey, why);
    settings.countryFile = ini.value(kCountryFileKey).toString().trimmed();
    for (const PresetLine &line : presetLines(bytes)) {
        // A heading VURN cannot use is left out, and its line stays in the
        // file for the user to mend; the rest of the station starts.
        const auto skip = [&](const QString &why) {
            const QString shown = line.name.size() > kMaxPresetNameChars
                                      ? line.name.left(kMaxPresetNameChars) + QStringLiteral("…")
                                      : line.name;
            loaded.warnings << QStringLiteral("the settings file %1, line %2: [presets] %3: %4 "
                                              "That heading is left out (the line stays in the "
                                              "file).")
                                   .arg(path)
                                   .arg(line.lineNumber)
                                   .arg(shown, why);
        };
        bool number = false;
        const double azimuthDeg = line.value.toDouble(&number);
        if (settings.presets.size() == kMaxPresets) {
            skip(QStringLiteral("at most %1 named headings are kept.").arg(kMaxPresets));
        } else if (const QString why = presetNameProblem(line.name); !why.isEmpty()) {
            skip(why);
        } else if (const QString wrong = presetAzimuthProblem(number ? azimuthDeg : -1.0);
                   !wrong.isEmpty()) {
            skip(wrong);
        } else if (std::any_of(settings.presets.cbegin(), settings.presets.cend(),
                               [&line](const HeadingPreset &known) {
                                   return known.name == line.name;
                               })) {
            skip(QStringLiteral("the name is given twice."));
        } else {
            settings.presets.append({line.name, azimuthDeg});
            reading.presetLinesTaken.insert(line.lineNumber);
        }
    }
    WebChoice &web = settings.web;
    web.listen = ini.value(kWebListenKey).toString().trimmed();
    if (!web.listen.isEmpty() && !parseListenAddress(web.listen)) {
        complain(kWebListenKey,
                 QStringLiteral("write [ADDRESS:]PORT, e.g. %1:8080.").arg(kLoopbackAddress));
        web.listen.clear();
    }
    web.certificate = ini.value(kWebCertificateKey).toString().trimmed();
    web.key = ini.value(kWebKeyKey).toString().trimmed();
    if (ini.contains(kWebControlIdleKey)) {
        bool number = false;
        const qint64 idleS = ini.value(kWebControlIdleKey).toString().trimmed().toLongLong(&number);
        if (number && idleS >= 1 && idleS <= kMaxWebControlIdleS)
            web.controlIdle = std::chrono::seconds(idleS);
        else
            complain(kWebControlIdleKey,
                     QStringLiteral("write a whole number of seconds from 1 to %1.")
                         .arg(kMaxWebControlIdleS));
    }
    // A host name or an IP address, without brackets or port; QSettings
    // reads an unquoted list as a list, a single value as a text.
    for (const QString &entry :
         ini.value(kWebHostsKey).toStringList().join(QLatin1Char(',')).split(QLatin1Char(','))) {
        const QString host = entry.trimmed();
        if (host.isEmpty())
            continue;
        if (!isIpAddress(host) && !isHostName(host)) {
            complain(kWebHostsKey, QStringLiteral("'%1' is neither a host name nor an IP address; "
                                                  "write names such as station.example.org, "
                                                  "separated by commas.")
                                       .arg(host));
            continue;
        }
        web.hosts << host;
    }
    settings.mqtt = readMqtt(ini, complain);
    settings.storm = readStormChoice(ini, complain);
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

} // namespace

LoadedSettings loadSettings(const std::function<bool(int model)> &isHamlibModel)
{
    return readSettingsFile(isHamlibModel).loaded;
}

QVariant mapSetting(const QString &key)
{
    moveOldMapSettings();
    const RegularFile file = readRegularFile(settingsFilePath(), kMaxFileBytes);
    if (file.outcome != RegularFile::Outcome::Read)
        return {};
    return SettingsCopy(file.bytes).ini().value(kMapSection + QLatin1Char('/') + key);
}

void setMapSetting(const QString &key, const QVariant &value)
{
    moveOldMapSettings();
    editSettingsFile([&key, &value](IniText &ini, const FileReading &) {
        ini.setValue(kMapSection + QLatin1Char('/') + key, value);
    });
}

namespace {

// Every key of `settings` the file keeps, each set or removed.
void writeStation(IniText &ini, const StationSettings &settings)
{
    QList<ControllerChoice> rotors = settings.rotors();
    if (const auto &given = settings.portOverride;
        given && rotors.first().port == given->commandLine)
        rotors.first().port = given->file;
    for (int index = 0; index < kMaxRotors; ++index) {
        if (index < rotors.size())
            writeRotor(ini, rotorSection(index), rotors[index]);
        else
            ini.remove(rotorSection(index));
    }
    if (settings.locator.isEmpty())
        ini.remove(kLocatorKey);
    else
        ini.setValue(kLocatorKey, settings.locator);
    if (settings.countryFile.isEmpty())
        ini.remove(kCountryFileKey);
    else
        ini.setValue(kCountryFileKey, settings.countryFile);
    ini.setValue(kListenKey, settings.network.listen);
    ini.setValue(kUdpKey, settings.network.udp);
    ini.setValue(kUdpRotorKey, settings.network.udpRotor);
    ini.setValue(kUdpAddressKey, settings.network.udpAddress);
    ini.setValue(kN1mmStatusKey, settings.network.n1mmStatus);
    ini.setValue(kN1mmPortKey, settings.network.n1mmPort);
    ini.setValue(kPstPortKey, settings.network.pstPort);
    ini.setValue(kWsjtxListenKey, settings.wsjtx.listen);
    ini.setValue(kWsjtxFollowKey, settings.wsjtx.follow);
}

} // namespace

QString saveSettings(const StationSettings &settings)
{
    return editSettingsFile([&settings](IniText &ini, const FileReading &reading) {
        writeStation(ini, settings);
        // A value VURN could not use stays as the file has it, unless the
        // choice saved gives that key another. So does every key outside the
        // rotors' sections (which are numbered again when one goes) that the
        // choice leaves as it was read: a default the file never named is
        // not added.
        IniText asRead(reading.bytes);
        writeStation(asRead, reading.loaded.settings);
        const QString rotorPrefix = kFirstRotorSection;
        for (const QString &key : ini.changedKeys()) {
            if ((reading.notTaken.contains(key) || !key.startsWith(rotorPrefix))
                && ini.change(key) == asRead.change(key))
                ini.keep(key);
        }
        // The headings in their order, in place of those that were read;
        // the lines that were not (a comment, a heading VURN could not
        // use) stay. Unchanged, the section stays as it is.
        if (settings.presets == reading.loaded.settings.presets)
            return;
        QList<QByteArray> lines;
        for (const HeadingPreset &preset : settings.presets)
            lines << presetLine(preset);
        ini.replaceLines(
            kPresetsSection,
            [&reading](int line) { return reading.presetLinesTaken.contains(line); }, lines);
    });
}

StationSettings builtinLineOn(const QString &device)
{
    StationSettings station;
    station.controller.port = device;
    return station;
}

StationSettings applyCommandLine(StationSettings file, const CommandLineChoice &commandLine)
{
    ControllerChoice &controller = file.controller;
    if (commandLine.model && *commandLine.model != controller.model) {
        // Another controller: the file's port and speed were meant for the old one.
        controller.model = *commandLine.model;
        controller.port.clear();
        controller.speed.reset();
    }
    if (commandLine.port) {
        file.portOverride = StationSettings::PortOverride{*commandLine.port, controller.port};
        controller.port = *commandLine.port;
    }
    if (commandLine.speed)
        controller.speed = commandLine.speed;
    controller.readHeading = controller.readHeading || commandLine.readHeading;
    if (commandLine.listen)
        file.network.listen = *commandLine.listen;
    file.network.udp = file.network.udp || commandLine.udp;
    if (commandLine.wsjtx)
        file.wsjtx.listen = *commandLine.wsjtx;
    file.wsjtx.follow = file.wsjtx.follow || commandLine.followDx;
    if (commandLine.web)
        file.web.listen = *commandLine.web;
    if (commandLine.webCertificate)
        file.web.certificate = *commandLine.webCertificate;
    if (commandLine.webKey)
        file.web.key = *commandLine.webKey;
    if (const auto broker =
            commandLine.mqtt ? parseBrokerAddress(*commandLine.mqtt) : std::nullopt) {
        file.mqtt.host = broker->first;
        file.mqtt.port = broker->second;
    }
    return file;
}

QString remainingProblems(const LoadedSettings &loaded, const CommandLineChoice &commandLine)
{
    // What the command line gives in place of a bad value makes it moot;
    // --read-heading and --udp turn on, so they stand in for any value too.
    const QList<QPair<QString, bool>> overridden = {
        {kModelKey, commandLine.model.has_value()},
        {kSpeedKey, commandLine.speed.has_value() || commandLine.model.has_value()},
        {kHeadingKey, commandLine.readHeading},
        {kListenKey, commandLine.listen.has_value()},
        {kUdpKey, commandLine.udp},
        {kWsjtxListenKey, commandLine.wsjtx.has_value()},
        {kWsjtxFollowKey, commandLine.followDx},
        {kWebListenKey, commandLine.web.has_value()},
        {kMqttBrokerKey, commandLine.mqtt.has_value()},
    };
    // A port two servers of the file share may be moved by the command line.
    QStringList standing;
    for (const RotorsProblem &problem :
         rotorsProblems(applyCommandLine(loaded.settings, commandLine))) {
        if (problem.refused)
            standing << problem.key;
    }
    QStringList reports;
    for (const auto &[key, report] : loaded.problems) {
        if (loaded.betweenRotors.contains(key)) {
            if (standing.contains(key))
                reports << report;
            continue;
        }
        const auto given =
            std::find_if(overridden.begin(), overridden.end(),
                         [&key = key](const auto &entry) { return entry.first == key; });
        if (given == overridden.end() || !given->second)
            reports << report;
    }
    return reports.join(QLatin1Char('\n'));
}

QString presetNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a named heading needs a name.");
    if (name.size() > kMaxPresetNameChars)
        return QStringLiteral("a heading's name has at most %1 characters.")
            .arg(kMaxPresetNameChars);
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

QString presetAzimuthProblem(double azimuthDeg)
{
    if (std::isfinite(azimuthDeg) && azimuthDeg >= 0.0 && azimuthDeg <= kFullTurnDeg)
        return {};
    return QStringLiteral("write an azimuth from 0 to 360 degrees.");
}

QString stationLocatorProblem(const QString &locator)
{
    const std::optional<std::string> strict = vurn::StrictLocator(locator.toStdString());
    if (strict && (strict->size() == 4 || strict->size() == 6))
        return {};
    return QStringLiteral("'%1' is no Maidenhead locator of four or six characters (letters A-R, "
                          "digits, letters A-X), such as EM13 or EM13NA.")
        .arg(locator.trimmed());
}

QString stationLocatorRefusal(const QString &locator)
{
    if (locator.trimmed().isEmpty())
        return QStringLiteral("The station's own locator is not set: add [station] locator= to "
                              "the settings file.");
    if (const QString why = stationLocatorProblem(locator); !why.isEmpty())
        return QStringLiteral("The station's own locator ([station] locator) %1").arg(why);
    return {};
}

QString stationLocatorReport(const LoadedSettings &loaded)
{
    for (const auto &[key, report] : loaded.problems) {
        if (key == kLocatorKey)
            return report;
    }
    return {};
}

QString offsetProblem(double offsetDeg)
{
    if (std::isfinite(offsetDeg) && std::abs(offsetDeg) <= kMaxOffsetDeg)
        return {};
    return QStringLiteral("the offset is from -%1 to %1 degrees.").arg(kMaxOffsetDeg);
}

QList<RotorsProblem> rotorsProblems(const StationSettings &settings)
{
    QList<RotorsProblem> found;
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
    for (int index = 0; index < rotors.size(); ++index)
        servers.append({index == 0 ? kListenKey : rotorSection(index) + QStringLiteral("/listen"),
                        index == 0 ? settings.network.listen : rotors[index].listen});
    servers.append({kWebListenKey, settings.web.listen});
    const auto section = [](const QString &key) {
        return QStringLiteral("[%1] %2").arg(key.section(QLatin1Char('/'), 0, 0),
                                             key.section(QLatin1Char('/'), 1));
    };
    const auto isAnyAddress = [](const QString &address) {
        return address == QLatin1String("0.0.0.0") || address == QLatin1String("::");
    };
    for (int later = 0; later < servers.size(); ++later) {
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
            break;
        }
    }
    for (int later = 1; later < rotors.size(); ++later) {
        const QString key = rotorSection(later) + QLatin1Char('/');
        for (int earlier = 0; earlier < later; ++earlier) {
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
                break;
            }
        }
    }
    return found;
}

QString modelProblem(const QString &model)
{
    if (model == kBuiltinModel)
        return {};
    bool number = false;
    const int value = model.toInt(&number);
    if (number && value > 0)
        return {};
    return QStringLiteral("unknown controller model '%1'; write %2 for the built-in GS-232 line "
                          "or a Hamlib model number (vurn --list-rotators lists them).")
        .arg(model, kBuiltinModel);
}

QString speedProblem(qint32 baudRate)
{
    if (RotatorPort::isStandardBaudRate(baudRate))
        return {};
    return QStringLiteral("the serial line cannot be set to %1 baud; use one of %2.")
        .arg(baudRate)
        .arg(RotatorPort::standardBaudRates());
}

namespace {

// Why a range from `minDeg` to `maxDeg` is none.
QString minAboveMax(double minDeg, double maxDeg)
{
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
        const auto [minDeg, maxDeg] = rotor.azimuthRange({kind.minAzimuthDeg, kind.maxAzimuthDeg});
        const QString why =
            QStringLiteral("the built-in GS-232 line carries %1 to %2 degrees only; for another "
                           "range choose the controller's Hamlib model, which keeps its own.")
                .arg(kBuiltinLineMinDeg)
                .arg(kBuiltinLineMaxDeg);
        if (rotor.minDeg && rotor.maxDeg && *rotor.minDeg >= *rotor.maxDeg)
            return blame(QStringLiteral("max"), minAboveMax(*rotor.minDeg, *rotor.maxDeg));
        if (minDeg < kBuiltinLineMinDeg)
            return blame(QStringLiteral("min"), why);
        if (maxDeg > kBuiltinLineMaxDeg)
            return blame(QStringLiteral("max"), why);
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

QString parsePark(const QString &text, ControllerChoice &rotor)
{
    rotor.parkAzimuthDeg.reset();
    rotor.parkElevationDeg.reset();
    QString why;
    readPark(text, rotor, [&why](const QString &complaint) { why = complaint; });
    return why;
}

QString parkText(const ControllerChoice &rotor)
{
    if (!rotor.parkAzimuthDeg)
        return {};
    QString park = QString::number(*rotor.parkAzimuthDeg);
    if (rotor.parkElevationDeg)
        park += QLatin1Char(',') + QString::number(*rotor.parkElevationDeg);
    return park;
}

QString axesProblem(const ControllerChoice &rotor, QString *key)
{
    // Over the top, an elevation rotor reaches the horizon behind it.
    constexpr double kMaxElevationDeg = 180.0;
    // A turn of the whole circle in a second is faster than any rotor.
    constexpr double kMaxSpeedDegPerS = 360.0;
    // Half a circle: beyond it no aim would ever be sent again.
    constexpr double kMaxToleranceDeg = 180.0;
    const auto blame = [key](const QString &name, const QString &why) {
        if (key)
            *key = name;
        return why;
    };
    const auto [minDeg, maxDeg] = rotor.elevationRange({kHorizonDeg, kZenithDeg});
    if (minDeg < 0.0 || maxDeg > kMaxElevationDeg || minDeg >= maxDeg)
        return blame(rotor.maxElevationDeg ? QStringLiteral("elmax") : QStringLiteral("elmin"),
                     QStringLiteral("the elevation range is 0 to 90 degrees, or up to 180 for a "
                                    "rotor that turns over the top, with elmin below elmax."));
    for (const auto &[name, speed] :
         {std::pair{QStringLiteral("azspeed"), rotor.azimuthSpeedDegPerS},
          {QStringLiteral("elspeed"), rotor.elevationSpeedDegPerS}}) {
        if (!(speed > 0.0 && speed <= kMaxSpeedDegPerS))
            return blame(name,
                         QStringLiteral("a speed is more than 0 and at most %1 degrees a second.")
                             .arg(kMaxSpeedDegPerS));
    }
    if (!(rotor.toleranceDeg >= 0.0 && rotor.toleranceDeg < kMaxToleranceDeg))
        return blame(QStringLiteral("tolerance"),
                     QStringLiteral("the tolerance is 0 (off) or more, below %1 degrees.")
                         .arg(kMaxToleranceDeg));
    return {};
}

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
    if (pstPort == 0 || pstPort == std::numeric_limits<quint16>::max())
        return fault("pstPort", QStringLiteral("write a UDP port number from 1 to 65534 (its "
                                               "answers go to the port after it)."));
    if (n1mmPort == pstPort)
        return fault("pstPort", QStringLiteral("write a port other than n1mmPort's: each kind "
                                               "of packet has a port of its own."));
    return {};
}

std::optional<std::pair<QString, quint16>> parseListenAddress(const QString &text)
{
    QString address = kLoopbackAddress;
    QString port = text.trimmed();
    const qsizetype colon = port.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        address = port.left(colon);
        port = port.mid(colon + 1);
        if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            address = address.mid(1, address.size() - 2);
        if (address.isEmpty()
            || address.contains(QLatin1Char(':')) != text.startsWith(QLatin1Char('[')))
            return std::nullopt;
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return std::make_pair(address, quint16(value));
}

std::optional<std::pair<QString, quint16>> parseBrokerAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const auto where = parseListenAddress(trimmed);
    if (!where || !trimmed.contains(QLatin1Char(':')))
        return std::nullopt;
    if (!isIpAddress(where->first) && !isHostName(where->first))
        return std::nullopt;
    return where;
}
