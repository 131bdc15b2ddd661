/*
 * Merges the loaded settings with the command line into a StationStart, whose settings the caller
 * then hands to buildStation().
 */
#include "app/stationstart.h"

#include "app/modules.h"
#include "logging/logging.h"
#include "station/controllercatalogue.h"
#include "station/settingsreader.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QSettings>

StationStart readStationStart(const CommandLineChoice &choice)
{
    QCoreApplication::setOrganizationName(QStringLiteral("vurn"));
    // Set before loadSettings(), as only QSettings objects constructed afterwards take up a new
    // default format.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    const LoadedSettings loaded = loadSettings(isHamlibModel);
    // Logged before `choice` is applied, so a value the command line replaces still gets its
    // warning.
    for (const QString &warning : loaded.warnings)
        qCWarning(lcStation).noquote() << warning;
    return {applyCommandLine(loaded.settings, choice), remainingProblems(loaded, choice)};
}

std::unique_ptr<Station> buildStation(const StationSettings &settings, const Modules &modules)
{
    return std::make_unique<Station>(settings, modules.networkLoader());
}
