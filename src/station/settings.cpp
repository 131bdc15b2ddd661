/*
 * Loads the station's settings from an INI file, checks them, and writes them back. loadSettings()
 * reads the bytes once, lets QSettings parse a temporary copy of them, and returns the settings
 * with a list of problems, each tied to its key; applyCommandLine() then lays the command line
 * over the result, and remainingProblems() drops the complaints this made moot. saveSettings() and
 * setMapSetting() write through QSettings, which sorts its keys, so both finish with
 * restorePresetOrder(). The functions that judge a value share one convention: an empty string
 * means it can be used, and any other text is the reason to show the user.
 */
#include "station/settings.h"

#include "rotator/rotatorport.h"
#include "station/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <functional>

#include <arpa/inet.h>

namespace {

// Organisation and application both name the file: vurn/vurn.conf.
const QString kOrganisation = QStringLiteral("vurn");
const QString kApplication = QStringLiteral("vurn");

// The rotator keys here name the first rotor's settings only. remainingProblems() compares them
// with the keys readRotor() builds from section and name, so the two spellings must stay the same
// or an overridden value would still be reported.
const QString kPortKey = QStringLiteral("rotator/port");
const QString kSpeedKey = QStringLiteral("rotator/speed");
const QString kModelKey = QStringLiteral("rotator/model");
const QString kHeadingKey = QStringLiteral("rotator/heading");
const QString kLocatorKey = QStringLiteral("station/locator");
const QString kCountryFileKey = QStringLiteral("station/countryFile");
// Used both as a QSettings group and to find the section header in the raw text, in presetLines()
// and withPresets().
const QString kPresetsSection = QStringLiteral("presets");

// The first rotor's section; the others are rotator2 … rotator8.
const QString kFirstRotorSection = QStringLiteral("rotator");
const QString kListenKey = QStringLiteral("network/listen");
const QString kUdpKey = QStringLiteral("network/udp");
const QString kUdpRotorKey = QStringLiteral("network/udpRotor");
const QString kUdpAddressKey = QStringLiteral("network/udpAddress");
const QString kN1mmStatusKey = QStringLiteral("network/n1mmStatus");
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
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there, count as below 0x20, and make any file with an accented name look like garbage.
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
    // A key that is not in the file arrives here as an empty text and so counts as false. The
    // callers store that result, which means a missing boolean reads as false whatever default its
    // struct has.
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
    // Characters outside Latin-1 do not survive the conversion as themselves, and none of them
    // belongs in an address. The buffer has the size of an IPv6 address, so it holds either kind;
    // the parsed bytes are thrown away and only the return value 1, for success, counts. Brackets
    // are not accepted, so the caller takes them off first.
    const QByteArray address = text.toLatin1();
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.constData(), bytes) == 1
           || inet_pton(AF_INET6, address.constData(), bytes) == 1;
}

// Whether `line` opens a section, and which.
std::optional<QByteArray> sectionOf(const QByteArray &line)
{
    // Spaces around the brackets and inside them are ignored, so "[ presets ]" gives "presets".
    // "[]" gives an empty name rather than nothing: it still ends the section before it.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

// The NAME=VALUE lines of the [presets] section, in the file's order.
// QSettings hands keys back sorted, so the order is read off the text; a
// name QSettings wrote itself has its special characters as %XX.
QList<QPair<QString, QString>> presetLines(const QByteArray &text)
{
    QList<QPair<QString, QString>> lines;
    bool inPresets = false;
    for (const QByteArray &line : text.split('\n')) {
        if (const auto section = sectionOf(line)) {
            inPresets = *section == kPresetsSection.toLatin1();
            continue;
        }
        // The line is split at its first equals sign, and only the name is percent-decoded:
        // "40%20m=120" gives the name "40 m" and the value "120". The value is handed on as text,
        // for loadSettings() to judge and report.
        const QByteArray trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        if (!inPresets || trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')
            || equals < 0)
            continue;
        lines.append(
            {QString::fromUtf8(QByteArray::fromPercentEncoding(trimmed.left(equals).trimmed())),
             QString::fromUtf8(trimmed.mid(equals + 1).trimmed())});
    }
    return lines;
}

// `text` with its [presets] section holding `presets` in their order, where
// the section was (at the end when it was not there); no section for none.
QByteArray withPresets(const QByteArray &text, const QList<HeadingPreset> &presets)
{
    // Names go out as plain UTF-8 without escapes, which works only because presetNameProblem()
    // refuses the characters that would change how the line is read. For one heading DX at 45 the
    // section is "[presets]", "DX=45" and a blank line.
    QByteArray section;
    if (!presets.isEmpty()) {
        section = '[' + kPresetsSection.toLatin1() + "]\n";
        for (const HeadingPreset &preset : presets)
            section += preset.name.toUtf8() + '=' + QByteArray::number(preset.azimuthDeg) + '\n';
        section += '\n';
    }
    QByteArray out;
    bool inPresets = false;
    bool placed = false;
    for (const QByteArray &line : text.split('\n')) {
        // The lines of the old section, its header included, are left out while inPresets is true;
        // the next header turns it false and is copied itself. The new section goes in at the
        // first [presets] header, and a second one further down is dropped with its lines, so the
        // headings are never written twice.
        if (const auto name = sectionOf(line)) {
            inPresets = *name == kPresetsSection.toLatin1();
            if (inPresets && !placed) {
                out += section;
                placed = true;
            }
        }
        // Lines outside the section are copied as they are, but a run of blank lines shrinks to
        // one and blank lines at the very top vanish. That keeps repeated saves from piling up
        // empty lines where the section was taken out and put back.
        if (!inPresets && !line.isEmpty())
            out += line + '\n';
        else if (!inPresets && !out.isEmpty() && !out.endsWith("\n\n"))
            out += '\n';
    }
    if (!placed) {
        // There was no section to replace, so the new one goes to the end, set off by a blank
        // line. When there are no headings the section is empty and adds nothing.
        if (!out.isEmpty() && !out.endsWith("\n\n"))
            out += '\n';
        out += section;
    }
    return out;
}

// Why `name` cannot name a heading; empty when it can. A slash would make
// QSettings read it as a group, and the others mean something in the file.
QString presetNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("a named heading needs a name.");
    // An equals sign would move the split between name and value: "A=B" at 45 would come back as
    // the name "A" with the value "B=45". The opening bracket, semicolon and hash matter only at
    // the start, because the name is the first thing on its line.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('['))
        || name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#')))
        return QStringLiteral("a heading's name may not hold / \\ or =, nor start with [ ; or #.");
    return {};
}

QString keyProblem(const QString &key, const QString &why)
{
    // Only the first slash separates section from name, so "rotator2/speed" is shown as [rotator2]
    // speed, while a refused heading "a/b" still appears whole. The four texts go in with a single
    // arg() call, so a "%1" inside a user's heading name is not taken for a placeholder.
    const QString section = key.section(QLatin1Char('/'), 0, 0);
    const QString name = key.section(QLatin1Char('/'), 1);
    return QStringLiteral("The settings file %1 has a value VURN cannot use: [%2] %3: %4")
        .arg(settingsFilePath(), section, name, why);
}

// The section of rotor `index`: rotator, rotator2 … rotator8.
QString rotorSection(int index)
{
    // Indexes count from 0 and section names from 1, with the first number left off: index 0 is
    // "rotator", index 1 is "rotator2".
    return index == 0 ? kFirstRotorSection : kFirstRotorSection + QString::number(index + 1);
}

using Complain = std::function<void(const QString &key, const QString &why)>;

// A number of degrees, or a complaint; `into` keeps its value then.
template <typename T>
void readDegrees(const QSettings &ini, const QString &key, T &into, const Complain &complain)
{
    // A missing key leaves the caller's value alone and is no mistake. T is a plain double where
    // the setting has a default, and an optional where "not set" has a meaning of its own, as with
    // min and max.
    if (!ini.contains(key))
        return;
    bool number = false;
    const double value = ini.value(key).toString().trimmed().toDouble(&number);
    if (number && std::isfinite(value))
        into = value;
    else
        complain(key, QStringLiteral("write a number of degrees."));
}

// Builds one rotor from its section, starting from the defaults of ControllerChoice. A value that
// is refused goes to `complain` and the default stays in its place, so one mistake does not cost
// the user the rest of the section. `isHamlibModel` may be empty; a model number is then accepted
// without asking whether Hamlib has it.
ControllerChoice readRotor(const QSettings &ini, const QString &section, const Complain &complain,
                           const std::function<bool(int model)> &isHamlibModel)
{
    const auto key = [&section](const char *name) {
        return section + QLatin1Char('/') + QLatin1String(name);
    };
    ControllerChoice rotor;
    rotor.port = ini.value(key("port")).toString().trimmed();
    if (ini.contains(key("model"))) {
        // modelProblem() has to come first: once it finds nothing wrong, a model that is not the
        // built-in one is a positive number, and toInt() can be relied on to give it.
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
    // The pointers lead straight into `rotor`, so adding a boolean setting takes one more pair
    // here and a line in writeRotor().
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
        // A missing key or a stray comma produces empty pieces, which are passed over without a
        // complaint: "7,,14" gives the bands 7 and 14.
        if (band.trimmed().isEmpty())
            continue;
        if (const QString why = bandProblem(band.trimmed()); !why.isEmpty())
            complain(key("bands"), why);
        else
            rotor.bands << band.trimmed();
    }
    readDegrees(ini, key("offset"), rotor.offsetDeg, complain);
    readDegrees(ini, key("min"), rotor.minDeg, complain);
    readDegrees(ini, key("max"), rotor.maxDeg, complain);
    // This check needs the model as well as both ends, so it must stay after all three have been
    // read. When it fails both ends are dropped, because with min 300 and max 100 there is no
    // telling which was mistyped, and keeping one could pair it badly with the model's own other
    // end.
    QString rangeKey;
    if (const QString why = rangeProblem(rotor, &rangeKey); !why.isEmpty()) {
        complain(key(rangeKey.toLatin1().constData()), why);
        rotor.minDeg.reset();
        rotor.maxDeg.reset();
    }
    // The width is read into a local first, so a number outside the limits never reaches `rotor`.
    // A text that is no number leaves the local at the default, which keeps it from being reported
    // a second time.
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
    // axesProblem() reports one fault at a time, so each pass reports it, puts that setting back
    // and asks again until nothing is left. The loop ends only because every default passes the
    // check and each key has a branch below: a new setting checked in axesProblem() needs its own
    // branch here, or it would fall to the last one and the loop would not end.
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
    // The first rotor's listening address is kept as network/listen and read by loadSettings();
    // only the further rotors have one in their own section.
    if (section != kFirstRotorSection) {
        rotor.listen = ini.value(key("listen")).toString().trimmed();
        if (!rotor.listen.isEmpty() && !parseListenAddress(rotor.listen)) {
            complain(key("listen"), QStringLiteral("write [ADDRESS:]PORT."));
            rotor.listen.clear();
        }
    }
    return rotor;
}

void writeRotor(QSettings &ini, const QString &section, const ControllerChoice &rotor)
{
    ini.beginGroup(section);
    ini.setValue(QStringLiteral("model"), rotor.model);
    ini.setValue(QStringLiteral("port"), rotor.port);
    // QSettings merges what is set here into what the file already holds, so a setting that is now
    // unset has to be removed by name. Merely skipping it would leave the old speed in the file,
    // to return at the next start.
    if (rotor.speed)
        ini.setValue(QStringLiteral("speed"), *rotor.speed);
    else
        ini.remove(QStringLiteral("speed"));
    ini.setValue(QStringLiteral("heading"), rotor.readHeading);
    ini.setValue(QStringLiteral("reconnect"), rotor.reconnect);
    // The geometry only where it differs from a plain rotor, so that a
    // one-rotor station's file stays as short as it was.
    const auto setOrRemove = [&ini](const QString &name, const QVariant &value, bool isDefault) {
        // Removing rather than skipping matters here too: a setting put back to its default must
        // not leave its former value behind in the file.
        if (isDefault)
            ini.remove(name);
        else
            ini.setValue(name, value);
    };
    setOrRemove(QStringLiteral("name"), rotor.name, rotor.name.isEmpty());
    setOrRemove(QStringLiteral("bands"), rotor.bands.join(QLatin1Char(',')), rotor.bands.isEmpty());
    setOrRemove(QStringLiteral("offset"), rotor.offsetDeg, rotor.offsetDeg == 0.0);
    setOrRemove(QStringLiteral("bidirectional"), rotor.bidirectional, !rotor.bidirectional);
    // The 0.0 is never written: value_or() only supplies something to pass along when the end is
    // unset, and in that case the key is removed.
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

// Moves the old file's [map] values into the settings file, where that has
// none of its own, and removes the old file once they are safe there.
void moveOldMapSettings()
{
    // The check for a regular file comes before QSettings gets the path, so nothing is opened when
    // there is no old file, which is the usual case once the values have been moved.
    const QString oldPath = oldMapSettingsPath();
    if (!QFileInfo(oldPath).isFile())
        return;
    QSettings old(oldPath, QSettings::IniFormat);
    QSettings ini(settingsFilePath(), QSettings::IniFormat);
    old.beginGroup(kMapSection);
    ini.beginGroup(kMapSection);
    for (const QString &key : old.childKeys()) {
        // A value already in the settings file is the newer one and wins over the old file's.
        if (!ini.contains(key))
            ini.setValue(key, old.value(key));
    }
    ini.endGroup();
    // sync() writes now instead of at destruction, so that status() tells whether the values
    // really reached the disk. After a failure the old file stays and the next call tries again;
    // keys that did get across are then found and left alone.
    ini.sync();
    if (ini.status() == QSettings::NoError)
        QFile::remove(oldPath);
}

// Whether the settings file may be opened to write: a regular file, or none
// yet. A FIFO or a device in its place would hold the window in open().
bool settingsFileWritable()
{
    const QFileInfo info(settingsFilePath());
    return !info.exists() || info.isFile();
}

// QSettings writes the named headings sorted by name; they are put back in
// the user's order by a second whole-file replacement, so a write cut short
// between the two loses nothing but the order. Whether that went well.
bool restorePresetOrder(const QList<HeadingPreset> &presets)
{
    // This reads what QSettings has just written, so the caller must have called sync() first;
    // otherwise the bytes would be the old ones and the replacement below would undo the pending
    // change.
    const RegularFile written = readRegularFile(settingsFilePath(), kMaxFileBytes);
    if (written.outcome != RegularFile::Outcome::Read)
        return false;
    const QByteArray ordered = withPresets(written.bytes, presets);
    if (ordered == written.bytes)
        return true;
    // QSaveFile writes beside the target and replaces it only in commit(). If opening, writing or
    // committing fails, the file as QSettings left it stays in place, complete but with its
    // headings sorted.
    QSaveFile file(settingsFilePath());
    return file.open(QIODevice::WriteOnly) && file.write(ordered) == ordered.size()
           && file.commit();
}

} // namespace

// Index 0 is `controller` and index n is moreRotors[n - 1]. value() gives a default rotor for an
// index past the end, so such an index gets a numbered name instead of failing: index 2 without a
// name of its own becomes "Rotor 3".
QString StationSettings::rotorName(int index) const
{
    const QString own = index == 0 ? controller.name : moreRotors.value(index - 1).name;
    return own.isEmpty() ? QStringLiteral("Rotor %1").arg(index + 1) : own;
}

// An empty port means the user chose none, and the default of the chosen model's kind applies.
// Nothing is stored, so the answer follows the model when that changes.
QString ControllerChoice::device() const
{
    return port.isEmpty() ? controllerKind(model).defaultPort : port;
}

qint32 ControllerChoice::baudRate() const
{
    return speed.value_or(controllerKind(model).defaultSpeed);
}

// Each end falls back on its own: with only elmax set to 180 and a model range of 0 to 90, the
// result is 0 to 180.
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

// Gives back settings in every case. No file means the defaults without a word, a file that cannot
// be read or is not text means the defaults with one entry in `warnings`, and otherwise each value
// that cannot be used adds an entry to `problems` while reading goes on.
LoadedSettings loadSettings(const std::function<bool(int model)> &isHamlibModel)
{
    LoadedSettings loaded;
    const QString path = settingsFilePath();
    const RegularFile file = readRegularFile(path, kMaxFileBytes);
    if (file.outcome == RegularFile::Outcome::Missing)
        return loaded;
    // A file that is too large gets past this test on purpose: it can be read, it just is no
    // settings file, and the message further down says so.
    if (file.outcome != RegularFile::Outcome::Read
        && file.outcome != RegularFile::Outcome::TooLarge) {
        loaded.warnings << QStringLiteral(
                               "cannot read the settings file %1: %2; using the defaults.")
                               .arg(path, file.reason);
        return loaded;
    }
    // QSettings is given a private copy of the bytes just read, never the
    // path again: what replaced the file meanwhile is not opened.
    QTemporaryFile copy;
    // The steps run in this order and stop at the first failure. flush() is needed because
    // QSettings opens the copy by its name and would miss bytes still sitting in the buffer.
    // `copy` is declared before `ini` and so outlives it; its file is deleted when this function
    // returns.
    const bool text = file.outcome == RegularFile::Outcome::Read && looksLikeText(file.bytes)
                      && copy.open() && copy.write(file.bytes) == file.bytes.size() && copy.flush();
    QSettings ini(copy.fileName(), QSettings::IniFormat);
    const QByteArray &bytes = file.bytes;
    if (!text || ini.status() != QSettings::NoError) {
        loaded.warnings << QStringLiteral("the settings file %1 is not a settings file VURN can "
                                          "read; using the defaults.")
                               .arg(path);
        return loaded;
    }

    StationSettings &settings = loaded.settings;
    NetworkChoice &network = settings.network;
    auto &problems = loaded.problems;
    // The key is stored beside the finished message because remainingProblems() later looks it up
    // to see whether the command line replaced that value.
    const auto complain = [&problems](const QString &key, const QString &why) {
        problems.append({key, keyProblem(key, why)});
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
    // Sections need not be numbered without gaps: with rotator and rotator3 only, the latter
    // becomes the second rotor, and saveSettings() will write it as rotator2. A complaint about it
    // still names rotator3, the section the user will find in the file.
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
    // The default stands in only when the key is missing. A key that is there but empty stays
    // empty and passes the check, so the user can blank the setting and have it stay that way.
    network.n1mmStatus = ini.value(kN1mmStatusKey, kDefaultN1mmStatus).toString().trimmed();
    // The host must be a numeric address, not a name. A port alone is accepted, since
    // parseListenAddress() then supplies the loopback address. `where` is tested before it is
    // used, as it is empty when the text could not be parsed.
    if (const auto where = parseListenAddress(network.n1mmStatus);
        !network.n1mmStatus.isEmpty() && (!where || !isIpAddress(where->first))) {
        complain(kN1mmStatusKey,
                 QStringLiteral("write ADDRESS:PORT, e.g. %1.").arg(kDefaultN1mmStatus));
        network.n1mmStatus = kDefaultN1mmStatus;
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
    settings.countryFile = ini.value(kCountryFileKey).toString().trimmed();
    // The headings come from the raw bytes instead of from `ini`, which would hand them over
    // sorted by name.
    for (const auto &[name, value] : presetLines(bytes)) {
        const QString key = kPresetsSection + QLatin1Char('/') + name;
        bool number = false;
        const double azimuthDeg = value.toDouble(&number);
        // Testing this before anything else, and stopping, gives one complaint for the whole
        // surplus. Only accepted headings count towards the limit, so a line with a mistake takes
        // nobody's place.
        if (settings.presets.size() == kMaxPresets) {
            complain(key, QStringLiteral("at most %1 named headings are kept; this one and those "
                                         "after it are left out.")
                              .arg(kMaxPresets));
            break;
        }
        // The name is judged before the value, and each line gets one complaint at most. Both 0
        // and 360 are accepted as azimuths. Of two headings with the same name the first one is
        // kept; names are compared exactly, so "DX" and "dx" are two headings.
        if (const QString why = presetNameProblem(name); !why.isEmpty())
            complain(key, why);
        else if (!number || !std::isfinite(azimuthDeg) || azimuthDeg < 0.0 || azimuthDeg > 360.0)
            complain(key, QStringLiteral("write an azimuth from 0 to 360 degrees."));
        else if (std::any_of(settings.presets.cbegin(), settings.presets.cend(),
                             [&name = name](const HeadingPreset &known) {
                                 return known.name == name;
                             }))
            complain(key, QStringLiteral("the name is given twice."));
        else
            settings.presets.append({name, azimuthDeg});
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
    // Asking contains() first keeps the default idle time when the key is missing; an empty text
    // would otherwise fail the conversion and be reported. "600" is taken as ten minutes, while
    // "10m" and 0 are refused.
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
    // A host name (RFC 1123: letters, digits and hyphens in dot-separated
    // labels) or an IP address, without brackets or port; QSettings reads
    // an unquoted list as a list, a single value as a text.
    static const QRegularExpression hostName(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    for (const QString &entry :
         ini.value(kWebHostsKey).toStringList().join(QLatin1Char(',')).split(QLatin1Char(','))) {
        const QString host = entry.trimmed();
        if (host.isEmpty())
            continue;
        // The address test is needed beside the pattern because an IPv6 address has colons, which
        // no host name may hold. For the same reason a name with a port, such as
        // "station.example.org:8080", fits neither and is reported. A bad entry is left out and
        // the others are kept.
        if (!isIpAddress(host) && !hostName.match(host).hasMatch()) {
            complain(kWebHostsKey, QStringLiteral("'%1' is neither a host name nor an IP address; "
                                                  "write names such as station.example.org, "
                                                  "separated by commas.")
                                       .arg(host));
            continue;
        }
        web.hosts << host;
    }
    return loaded;
}

// Gives an invalid QVariant when the key is not set or when something other than a regular file is
// in the way, so callers need a default of their own. The old file's values are moved over before
// reading, so the first read already finds them.
QVariant mapSetting(const QString &key)
{
    if (!settingsFileWritable())
        return {};
    moveOldMapSettings();
    return QSettings(settingsFilePath(), QSettings::IniFormat)
        .value(kMapSection + QLatin1Char('/') + key);
}

void setMapSetting(const QString &key, const QVariant &value)
{
    if (!settingsFileWritable())
        return;
    // The headings have to be read before anything is written: the write below sorts them, and the
    // user's order could not be recovered afterwards.
    const QList<HeadingPreset> presets = loadSettings().settings.presets;
    moveOldMapSettings();
    QSettings ini(settingsFilePath(), QSettings::IniFormat);
    ini.setValue(kMapSection + QLatin1Char('/') + key, value);
    ini.sync();
    // If the write failed there is nothing to put back in order. The result of the reordering is
    // not passed on, because at this point the value itself is already saved.
    if (ini.status() == QSettings::NoError)
        restorePresetOrder(presets);
}

// Returns an empty text when all went well, otherwise the message for the user. Keys that are not
// touched here, such as those of the [map] section, keep their values, because QSettings merges
// its changes into the file.
QString saveSettings(const StationSettings &settings)
{
    // QSettings writes the whole file anew through a temporary file that is
    // renamed over the old one, so a write cut short loses nothing.
    QSettings ini(settingsFilePath(), QSettings::IniFormat);
    QList<ControllerChoice> rotors = settings.rotors();
    // A port given on the command line is meant for this run only. If the first rotor still has
    // it, the file's own port is written instead; if the user has picked another since, the two
    // differ and the new choice is saved.
    if (const auto &given = settings.portOverride;
        given && rotors.first().port == given->commandLine)
        rotors.first().port = given->file;
    // The loop runs over every possible section, not just the rotors there are, so that a rotor
    // taken away does not come back. With two rotors, rotator3 and those after it are removed.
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
    ini.setValue(kWsjtxListenKey, settings.wsjtx.listen);
    ini.setValue(kWsjtxFollowKey, settings.wsjtx.follow);
    // The whole group is cleared first; otherwise a heading that was deleted or renamed would
    // remain in the file under its old name.
    ini.remove(kPresetsSection);
    for (const HeadingPreset &preset : settings.presets)
        ini.setValue(kPresetsSection + QLatin1Char('/') + preset.name, preset.azimuthDeg);
    ini.sync();
    // The order is restored only after a successful sync(), since restorePresetOrder() works on
    // the file as written. A failure there is reported with the same message, although the values
    // are already saved by then.
    if (ini.status() != QSettings::NoError || !restorePresetOrder(settings.presets))
        return QStringLiteral("Cannot write the settings file %1.").arg(settingsFilePath());
    return {};
}

// Gives a station whose first rotor uses `device`, with every other setting at its default and no
// settings file consulted.
StationSettings builtinLineOn(const QString &device)
{
    StationSettings station;
    station.controller.port = device;
    return station;
}

// Works on its own copy of the file's settings and returns it. An option that was not given leaves
// the file's value standing, and all controller options apply to the first rotor only.
StationSettings applyCommandLine(StationSettings file, const CommandLineChoice &commandLine)
{
    ControllerChoice &controller = file.controller;
    // Naming the model the file already has changes nothing, so its port and speed stay in use.
    if (commandLine.model && *commandLine.model != controller.model) {
        // Another controller: the file's port and speed were meant for the old one.
        controller.model = *commandLine.model;
        controller.port.clear();
        controller.speed.reset();
    }
    // This must follow the model change: the port remembered for saving is then the cleared one,
    // not a port that belonged to another controller. With the model unchanged, the file's port is
    // remembered and saveSettings() can write it back.
    if (commandLine.port) {
        file.portOverride = StationSettings::PortOverride{*commandLine.port, controller.port};
        controller.port = *commandLine.port;
    }
    if (commandLine.speed)
        controller.speed = commandLine.speed;
    // The option can only turn this on. A true in the file stays true when the option is absent,
    // and the same goes for udp and follow below.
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
    return file;
}

// Returns the messages that still matter, one per line, or an empty text when none is left. A bad
// speed is also settled by giving a model, because applyCommandLine() drops the file's speed when
// the model changes.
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
    };
    QStringList reports;
    for (const auto &[key, report] : loaded.problems) {
        // A key that is not in the table, such as one of a further rotor or a heading, has no
        // option to replace it and is always reported. The `&key = key` capture is there because a
        // lambda cannot capture a structured binding by its bare name in C++17.
        const auto given =
            std::find_if(overridden.begin(), overridden.end(),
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
    // This judges the form only: "0", "-1" and "2x" are refused, while any positive number passes.
    // Whether Hamlib has such a model is asked in readRotor().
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

// Returns why the azimuth range cannot be used, or an empty text. `key` may be null; when it is
// given it receives the bare setting name, "min" or "max", for the caller to add the section, and
// it is left untouched when there is no problem.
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
        // An end that is not set is filled in from the built-in kind, so a range with only one end
        // set is still checked whole.
        const auto [minDeg, maxDeg] = rotor.azimuthRange({kind.minAzimuthDeg, kind.maxAzimuthDeg});
        const QString why =
            QStringLiteral("the built-in GS-232 line carries %1 to %2 degrees only; for another "
                           "range choose the controller's Hamlib model, which keeps its own.")
                .arg(kBuiltinLineMinDeg)
                .arg(kBuiltinLineMaxDeg);
        if (minDeg < kBuiltinLineMinDeg)
            return blame(QStringLiteral("min"), why);
        if (maxDeg > kBuiltinLineMaxDeg)
            return blame(QStringLiteral("max"), why);
        // The blame goes to an end the user actually set: max if there is one, otherwise min.
        // Equal ends are refused as well, since they leave nothing to turn through.
        if (minDeg >= maxDeg)
            return blame(rotor.maxDeg ? QStringLiteral("max") : QStringLiteral("min"),
                         QStringLiteral("min must be below max (%1 to %2 degrees).")
                             .arg(minDeg)
                             .arg(maxDeg));
        return {};
    }
    // A Hamlib model's own range is known once Hamlib is loaded; only the
    // two ends set here can be compared now.
    if (rotor.minDeg && rotor.maxDeg && *rotor.minDeg >= *rotor.maxDeg)
        return blame(QStringLiteral("max"), QStringLiteral("min must be below max."));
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

// Checks elevation range, axis speeds and tolerance in that order and reports the first fault
// only; readRotor() calls it again after each repair to find the next. `key` works as in
// rangeProblem().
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
    // Missing ends count as horizon and zenith, so elmin alone is compared with the zenith. A
    // range from 0 to 200 is refused for passing 180, and the blame falls on elmax whenever that
    // is set; readRotor() resets both ends whichever of them is named.
    const auto [minDeg, maxDeg] = rotor.elevationRange({kHorizonDeg, kZenithDeg});
    if (minDeg < 0.0 || maxDeg > kMaxElevationDeg || minDeg >= maxDeg)
        return blame(rotor.maxElevationDeg ? QStringLiteral("elmax") : QStringLiteral("elmin"),
                     QStringLiteral("the elevation range is 0 to 90 degrees, or up to 180 for a "
                                    "rotor that turns over the top, with elmin below elmax."));
    for (const auto &[name, speed] :
         {std::pair{QStringLiteral("azspeed"), rotor.azimuthSpeedDegPerS},
          {QStringLiteral("elspeed"), rotor.elevationSpeedDegPerS}}) {
        // Written as a negated "in range" so that a NaN, for which every comparison is false, is
        // refused too. The tolerance test below is built the same way.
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
    // The full 360 degrees is allowed and 0 is not. A NaN fails both comparisons and so ends up
    // with the message.
    if (beamwidthDeg > 0.0 && beamwidthDeg <= kFullTurnDeg)
        return {};
    return QStringLiteral("the beam's width is more than 0 and at most %1 degrees.")
        .arg(kFullTurnDeg);
}

// Splits [ADDRESS:]PORT; "4533" alone gives the loopback address with port 4533. The address part
// is returned as written, without a check that it is an address or a known host, so a caller that
// needs a numeric one must test it, as loadSettings() does for the N1MM status.
std::optional<std::pair<QString, quint16>> parseListenAddress(const QString &text)
{
    QString address = kLoopbackAddress;
    QString port = text.trimmed();
    // The last colon is the one before the port, since an IPv6 address has colons of its own:
    // "[::1]:4533" gives "::1" and 4533 once the brackets are off.
    const qsizetype colon = port.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        address = port.left(colon);
        port = port.mid(colon + 1);
        if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
            address = address.mid(1, address.size() - 2);
        // An address with colons needs brackets and one without may not have them. "::1:4533" is
        // therefore refused, as the port could not be told from the address, and so are
        // "[localhost]:80" and ":4533", where the address is empty.
        if (address.isEmpty()
            || address.contains(QLatin1Char(':')) != text.startsWith(QLatin1Char('[')))
            return std::nullopt;
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    // Port 0 is refused, and the upper limit makes the cast to quint16 below exact: 65536 would
    // otherwise turn into 0.
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return std::make_pair(address, quint16(value));
}
