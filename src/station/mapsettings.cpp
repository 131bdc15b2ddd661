/*
 * Gets and sets one map value at a time straight from the settings file, holding no copy in memory
 * between calls.
 */
#include "station/mapsettings.h"

#include "station/ini/inifile.h"
#include "station/ini/initext.h"
#include "station/settingskeys.h"
#include "station/settingsmigration.h"
#include "station/settingsreader.h"
#include "station/settingswriter.h"

using namespace SettingsKeys;

QVariant mapSetting(const QString &key)
{
    // Must come before the read, or a value not yet moved would be missed.
    moveOldMapSettings();
    return IniFile(readSettingsFile().bytes).value(keyIn(kMapSection, key));
}

void setMapSetting(const QString &key, const QVariant &value)
{
    moveOldMapSettings();
    editSettingsFile([&key, &value](IniText &ini, const SettingsReading &) {
        // Only this key's line is replaced or added; the other lines stay as they are.
        ini.setValue(keyIn(kMapSection, key), value);
    });
}
