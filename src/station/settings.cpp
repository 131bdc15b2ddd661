#include "station/settings.h"

#include "rotator/rotatorport.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Organisation and application both name the file: vurn/vurn.conf.
const QString kOrganisation = QStringLiteral("vurn");
const QString kApplication = QStringLiteral("vurn");

const QString kPortKey = QStringLiteral("rotator/port");
const QString kSpeedKey = QStringLiteral("rotator/speed");
const QString kModelKey = QStringLiteral("rotator/model");
const QString kHeadingKey = QStringLiteral("rotator/heading");
const QString kReconnectKey = QStringLiteral("rotator/reconnect");
const QString kListenKey = QStringLiteral("network/listen");
const QString kUdpKey = QStringLiteral("network/udp");
const QString kUdpRotorKey = QStringLiteral("network/udpRotor");
const QString kWebListenKey = QStringLiteral("web/listen");
const QString kWebCertificateKey = QStringLiteral("web/certificate");
const QString kWebKeyKey = QStringLiteral("web/key");
const QString kLocatorKey = QStringLiteral("station/locator");

constexpr quint16 kDefaultListenPort = 4533;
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

QString keyProblem(const QString &key, const QString &why)
{
    const QString section = key.section(QLatin1Char('/'), 0, 0);
    const QString name = key.section(QLatin1Char('/'), 1);
    return QStringLiteral("The settings file %1 has a value VURN cannot use: [%2] %3: %4")
        .arg(settingsFilePath(), section, name, why);
}

} // namespace

QString ControllerChoice::device() const
{
    return port.isEmpty() ? controllerKind(model).defaultPort : port;
}

qint32 ControllerChoice::baudRate() const
{
    return speed.value_or(controllerKind(model).defaultSpeed);
}

QString settingsFilePath()
{
    // Where QSettings puts an INI file of the user's (on Linux
    // $XDG_CONFIG_HOME, else ~/.config), looked up on every call: QSettings
    // itself settles it once per process.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/%1/%2.conf").arg(kOrganisation, kApplication);
}

LoadedSettings loadSettings()
{
    LoadedSettings loaded;
    const QString path = settingsFilePath();
    const QFileInfo file(path);
    if (!file.exists())
        return loaded;
    if (!file.isFile() || !file.isReadable()) {
        loaded.warnings << QStringLiteral("cannot read the settings file %1; using the defaults.")
                               .arg(path);
        return loaded;
    }
    QFile raw(path);
    const bool text = raw.size() <= kMaxFileBytes && raw.open(QIODevice::ReadOnly)
                      && looksLikeText(raw.readAll());
    QSettings ini(path, QSettings::IniFormat);
    if (!text || ini.status() != QSettings::NoError) {
        loaded.warnings << QStringLiteral("the settings file %1 is not a settings file VURN can "
                                          "read; using the defaults.")
                               .arg(path);
        return loaded;
    }

    ControllerChoice &controller = loaded.settings.controller;
    NetworkChoice &network = loaded.settings.network;
    auto &problems = loaded.problems;
    controller.port = ini.value(kPortKey).toString().trimmed();
    if (ini.contains(kModelKey)) {
        const QString model = ini.value(kModelKey).toString().trimmed();
        if (const QString why = modelProblem(model); !why.isEmpty())
            problems.append({kModelKey, keyProblem(kModelKey, why)});
        else
            controller.model = model;
    }
    if (ini.contains(kSpeedKey)) {
        bool number = false;
        const qint32 speed = ini.value(kSpeedKey).toString().trimmed().toInt(&number);
        const QString why = number ? speedProblem(speed)
                                   : QStringLiteral("the speed is not a whole number of baud.");
        if (!why.isEmpty())
            problems.append({kSpeedKey, keyProblem(kSpeedKey, why)});
        else
            controller.speed = speed;
    }
    const auto readBool = [&](const QString &key, bool &into) {
        if (const auto value = parseBool(ini.value(key).toString()))
            into = *value;
        else
            problems.append({key, keyProblem(key, QStringLiteral("write true or false."))});
    };
    readBool(kHeadingKey, controller.readHeading);
    readBool(kReconnectKey, controller.reconnect);
    readBool(kUdpKey, network.udp);
    network.listen = ini.value(kListenKey).toString().trimmed();
    if (!network.listen.isEmpty() && !parseListenAddress(network.listen))
        problems.append({kListenKey, keyProblem(kListenKey,
                                                QStringLiteral("write [ADDRESS:]PORT, e.g. %1:%2.")
                                                    .arg(kLoopbackAddress)
                                                    .arg(kDefaultListenPort))});
    network.udpRotor = ini.value(kUdpRotorKey).toString().trimmed();
    WebChoice &web = loaded.settings.web;
    web.listen = ini.value(kWebListenKey).toString().trimmed();
    if (!web.listen.isEmpty() && !parseListenAddress(web.listen))
        problems.append({kWebListenKey, keyProblem(kWebListenKey,
                                                   QStringLiteral("write [ADDRESS:]PORT, e.g. %1:8080.")
                                                       .arg(kLoopbackAddress))});
    web.certificate = ini.value(kWebCertificateKey).toString().trimmed();
    web.key = ini.value(kWebKeyKey).toString().trimmed();
    loaded.settings.locator = ini.value(kLocatorKey).toString().trimmed();
    return loaded;
}

QString saveSettings(const StationSettings &settings)
{
    // QSettings writes the whole file anew through a temporary file that is
    // renamed over the old one, so a write cut short loses nothing.
    QSettings ini(settingsFilePath(), QSettings::IniFormat);
    const ControllerChoice &controller = settings.controller;
    ini.setValue(kModelKey, controller.model);
    ini.setValue(kPortKey, controller.port);
    if (controller.speed)
        ini.setValue(kSpeedKey, *controller.speed);
    else
        ini.remove(kSpeedKey);
    ini.setValue(kHeadingKey, controller.readHeading);
    ini.setValue(kReconnectKey, controller.reconnect);
    ini.setValue(kListenKey, settings.network.listen);
    ini.setValue(kUdpKey, settings.network.udp);
    ini.setValue(kUdpRotorKey, settings.network.udpRotor);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("Cannot write the settings file %1.").arg(settingsFilePath());
    return {};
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
    if (commandLine.port)
        controller.port = *commandLine.port;
    if (commandLine.speed)
        controller.speed = commandLine.speed;
    controller.readHeading = controller.readHeading || commandLine.readHeading;
    if (commandLine.listen)
        file.network.listen = *commandLine.listen;
    file.network.udp = file.network.udp || commandLine.udp;
    if (commandLine.web)
        file.web.listen = *commandLine.web;
    if (commandLine.webCertificate)
        file.web.certificate = *commandLine.webCertificate;
    if (commandLine.webKey)
        file.web.key = *commandLine.webKey;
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
        {kWebListenKey, commandLine.web.has_value()},
    };
    QStringList reports;
    for (const auto &[key, report] : loaded.problems) {
        const auto given = std::find_if(overridden.begin(), overridden.end(),
                                        [&key = key](const auto &entry) { return entry.first == key; });
        if (given == overridden.end() || !given->second)
            reports << report;
    }
    return reports.join(QLatin1Char('\n'));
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
        if (address.isEmpty() || address.contains(QLatin1Char(':')) != text.startsWith(QLatin1Char('[')))
            return std::nullopt;
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return std::make_pair(address, quint16(value));
}
