/*
 * Carries an older map window's values into the [map] section of the settings file. The old file
 * is read whole first, its values are copied inside the callback given to editSettingsFile, and
 * only after that is it deleted.
 */
#include "station/settingsmigration.h"

#include "station/ini/inifile.h"
#include "station/ini/initext.h"
#include "station/regularfile.h"
#include "station/settings.h"
#include "station/settingskeys.h"
#include "station/settingsreader.h"
#include "station/settingswriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace SettingsKeys;

namespace {

// Where an older VURN's map window kept its values: QSettings' own file for
// the application, vurn.ini beside the settings file vurn.conf.
QString oldMapSettingsPath()
{
    const QFileInfo settingsFile(settingsFilePath());
    return settingsFile.dir().filePath(settingsFile.completeBaseName() + QStringLiteral(".ini"));
}

} // namespace

void moveOldMapSettings()
{
    const QString oldPath = oldMapSettingsPath();
    if (!QFileInfo(oldPath).isFile())
        return;
    const RegularFile oldFile = readRegularFile(oldPath, kMaxSettingsFileBytes);
    if (oldFile.outcome != RegularFile::Outcome::Read)
        return;
    const QString error =
        editSettingsFile([&oldFile](IniText &text, const SettingsReading &reading) {
            const IniFile old(oldFile.bytes);
            const IniFile current(reading.bytes);
            for (const QString &name : old.childKeys(kMapSection)) {
                const QString key = keyIn(kMapSection, name);
                // A value already in [map] wins, so a second run over an old file that could not
                // be removed overwrites nothing.
                if (!current.contains(key))
                    text.setValue(key, old.value(key));
            }
        });
    // On an error the old file stays, still holding the values for the next run.
    if (error.isEmpty())
        QFile::remove(oldPath);
}
