#pragma once

// The one reader of the settings file (settings.h describes it): the file,
// read without ever waiting on what stands at its path, into the station's
// settings, each value checked as it is read (settingschecks.h). A value VURN
// cannot use is reported and left out; the station starts without it.

#include "station/settings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// A settings file is a few lines of text; anything far larger is not one.
constexpr qint64 kMaxSettingsFileBytes = 64 * 1024;

// The settings file as read at start-up.
struct LoadedSettings {
    StationSettings settings;
    // One line each: the file could not be read, or is not an INI file; the
    // defaults stand in for it.
    QStringList warnings;
    // Values VURN cannot use (an unknown model, a speed the line cannot
    // take): the key ("rotator/model") and a report naming the file and it.
    QList<QPair<QString, QString>> problems;
    // The keys of those problems that lie between the rotors
    // (rotorsProblems()), which the command line may settle.
    QStringList betweenRotors;
};

// Reads the settings file; a missing or empty one gives the defaults.
// `isHamlibModel`, where given, tells which Hamlib model numbers the
// program knows (the settings are read without Hamlib); a model it does not
// know is a value VURN cannot use.
LoadedSettings loadSettings(const std::function<bool(int model)> &isHamlibModel = {});

// The report of the file's [station] locator where it is no station
// locator (naming the file and the key, as every value VURN cannot use);
// empty when it is one or is not set.
QString stationLocatorReport(const LoadedSettings &loaded);

// The settings file as read, with what a writer must know of it to keep
// what it does not own: its text, the keys whose lines were not taken (a
// value VURN cannot use), and the [presets] lines that were.
struct SettingsReading {
    LoadedSettings loaded;
    QByteArray bytes;
    QSet<QString> notTaken;
    QSet<int> presetLinesTaken; // by line number, from 1
    // Why the file cannot be read and written again; empty when it can.
    QString reason;
};
SettingsReading readSettingsFile(const std::function<bool(int model)> &isHamlibModel = {});
