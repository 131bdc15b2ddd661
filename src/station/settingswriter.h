#pragma once

// The one writer of the settings file: the file's text changed key by key
// (ini/initext.h), so that every line VURN does not own stays as it was.

#include "station/settings.h"

#include <QString>

#include <functional>

class IniText;
struct SettingsReading;

// Writes every key of `settings`, each on its own line of the file; every
// line of another (a comment, a key VURN does not know, a value or heading
// VURN could not use and that `settings` gives no other value) stays as it
// was. The file is replaced whole (written to a temporary file and
// renamed), so an interrupted write leaves the old file.
// Returns an error text, or an empty one on success.
QString saveSettings(const StationSettings &settings);

// Changes the settings file through `edit`, which is handed the file's text
// and what was read of it. The file is replaced whole (a temporary file
// renamed over it), so a write cut short leaves the old one; a file that
// could not be read is never written over. An error text, or an empty one.
QString editSettingsFile(const std::function<void(IniText &, const SettingsReading &)> &edit);
