#pragma once

// The map window's values in the settings file's [map] section: `units`
// and `geometry`. Values an older VURN kept in a file of their own beside
// it (vurn.ini) are moved into it the first time (settingsmigration.h).

#include <QString>
#include <QVariant>

QVariant mapSetting(const QString &key);
void setMapSetting(const QString &key, const QVariant &value);
