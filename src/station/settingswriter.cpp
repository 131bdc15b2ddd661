#include "station/settingswriter.h"

#include "station/ini/initext.h"
#include "station/settingschecks.h"
#include "station/settingskeys.h"
#include "station/settingsreader.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace SettingsKeys;

namespace {

// The [presets] line of `preset`, as IniFile::lines() reads it back.
QByteArray presetLine(const HeadingPreset &preset)
{
    return preset.name.toUtf8().replace("%", "%25") + '=' + QByteArray::number(preset.azimuthDeg);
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
    // Lists as lists, so that a line such as bands=14,21,28 that already
    // holds them is left as the operator wrote it.
    setOrRemove(QStringLiteral("bands"), rotor.bands, rotor.bands.isEmpty());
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
    setOrRemove(QStringLiteral("park"), park.split(QLatin1Char(',')), park.isEmpty());
    ini.endGroup();
}

// Whether the settings file may be opened to write: a regular file, or none
// yet. A FIFO or a device in its place would hold the window in open().
bool settingsFileWritable()
{
    const QFileInfo info(settingsFilePath());
    return !info.exists() || info.isFile();
}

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

QString editSettingsFile(const std::function<void(IniText &, const SettingsReading &)> &edit)
{
    const QString path = settingsFilePath();
    const QString failed = QStringLiteral("Cannot write the settings file %1").arg(path);
    if (!settingsFileWritable())
        return failed + QStringLiteral(": it is not a regular file.");
    const SettingsReading reading = readSettingsFile();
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

QString saveSettings(const StationSettings &settings)
{
    return editSettingsFile([&settings](IniText &ini, const SettingsReading &reading) {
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
