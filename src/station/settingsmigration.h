#pragma once

// What an older VURN kept outside the settings file, moved into it.

// Moves the map window's values an older VURN kept in a file of their own
// beside the settings file (vurn.ini, QSettings' file for the application)
// into the settings file's [map] section, where that has none of its own,
// and removes the old file once they are safe there. Nothing when there is
// no old file.
void moveOldMapSettings();
