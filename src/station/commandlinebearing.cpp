/*
 * Answers where to aim for a call. The settings supply the country file and, unless the caller
 * names one, the home locator; the lookup turns the call into an entity's coordinates, and the
 * path runs from the locator to those. A step that fails writes its reason to err and returns
 * before anything reaches out.
 */
#include "station/commandlinebearing.h"

#include "geometry/locatorbearing.h"
#include "station/commandlinecalc.h"
#include "station/countryfile.h"
#include "station/settingsreader.h"

#include <ostream>

namespace vurn {

int RunCommandLineBearing(const QString &call, const std::optional<QString> &from,
                          std::ostream &out, std::ostream &err)
{
    const LoadedSettings loaded = loadSettings();
    const StationSettings &settings = loaded.settings;
    // The settings are needed even with a given locator, for their country file; only a complaint
    // about the file's own locator is then passed over.
    if (const QString report = stationLocatorReport(loaded); !from && !report.isEmpty()) {
        CommandLineError(err) << report.toStdString() << '\n';
        return kBearingRejected;
    }
    const QString home = from.value_or(settings.locator).trimmed();
    if (home.isEmpty()) {
        CommandLineError(err)
            << "no locator to aim from: give --from LOCATOR, or set [station] locator in "
            << settingsFilePath().toStdString() << ".\n";
        return kBearingRejected;
    }
    const std::string homeText = home.toStdString();
    QString noEntity;
    const std::optional<CallEntity> entity =
        CountryFile::cached(settings.countryFile).lookup(call, &noEntity);
    if (!entity) {
        CommandLineError(err) << noEntity.toStdString() << '\n';
        return kBearingRejected;
    }
    // The locator's form is tested only here, so when both are wrong the call is reported first.
    const std::optional<PathResult> path =
        LocatorPath(homeText, GeoPoint{entity->latitudeDeg, entity->longitudeDeg});
    if (!path) {
        CommandLineError(err) << "'" << homeText
                              << "' is not a Maidenhead locator such as EM13NA or EM13"
                              << (from ? "." : " ([station] locator).") << '\n';
        return kBearingRejected;
    }
    out << "azimuth " << CommandLineNumber(path->azimuth) << " distance "
        << CommandLineNumber(path->distance) << " entity " << entity->name.toStdString() << '\n';
    return kBearingSucceeded;
}

} // namespace vurn
