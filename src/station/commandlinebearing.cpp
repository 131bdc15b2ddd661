#include "station/commandlinebearing.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "station/commandlinecalc.h"
#include "station/countryfile.h"
#include "station/settings.h"

#include <ostream>

namespace vurn {

int RunCommandLineBearing(const QString &call, const std::optional<QString> &from,
                          std::ostream &out, std::ostream &err)
{
    const StationSettings settings = loadSettings().settings;
    const QString home = from.value_or(settings.locator).trimmed();
    if (home.isEmpty()) {
        err << "no locator to aim from: give --from LOCATOR, or set [station] locator in "
            << settingsFilePath().toStdString() << ".\n";
        return kBearingRejected;
    }
    const std::string homeText = home.toStdString();
    if (!IsRealLocator(homeText)) {
        err << "'" << homeText << "' is not a Maidenhead locator such as EM13NA or EM13"
            << (from ? "." : " ([station] locator).") << '\n';
        return kBearingRejected;
    }

    QString noEntity;
    const std::optional<CallEntity> entity =
        CountryFile::cached(settings.countryFile).lookup(call, &noEntity);
    if (!entity) {
        err << noEntity.toStdString() << '\n';
        return kBearingRejected;
    }
    // The From box's text as Calculate reads it; the far end is the
    // entity's point, north and east positive.
    const std::string fromNorm = CheckLocators(homeText, homeText).fromNorm;
    const PathResult path = ComputePath(DecodeLocator(fromNorm),
                                        GeoPoint{entity->latitudeDeg, entity->longitudeDeg});
    out << "azimuth " << CommandLineNumber(path.azimuth) << " distance "
        << CommandLineNumber(path.distance) << " entity " << entity->name.toStdString() << '\n';
    return kBearingSucceeded;
}

} // namespace vurn
