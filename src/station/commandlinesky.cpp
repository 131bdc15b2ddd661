/*
 * Prints where the Sun or the Moon stands over a locator. The body's name is checked before the
 * settings are loaded, then a locator is chosen, checked and decoded to a point, and the moment is
 * settled last. Each refusal returns before anything is written to out. Both angles are rounded by
 * Printed() before the stream formats them.
 */
#include "station/commandlinesky.h"

#include "geometry/azimuth.h"
#include "geometry/locator.h"
#include "station/commandlinecalc.h"
#include "station/settingsreader.h"
#include "sky/skyposition.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace vurn {

namespace {

// The command line prints hundredths of a degree.
constexpr int kSkyDecimals = 2;
// Ten to the power of kSkyDecimals: change the two together, or Printed() rounds to another place
// than the stream shows.
constexpr double kSkyStepsPerDegree = 100.0;

// `degrees` rounded to what is printed; rounded first, so that a hair
// below zero prints 0.00, not -0.00.
double Printed(double degrees)
{
    // For -0.004 the product -0.4 rounds to -0.0, which compares equal to 0.0 and so is returned
    // as plain zero.
    const double rounded = std::round(degrees * kSkyStepsPerDegree) / kSkyStepsPerDegree;
    return rounded == 0.0 ? 0.0 : rounded;
}

} // namespace

int RunCommandLineSky(const QString &body, const std::optional<QString> &from,
                      const QDateTime &time, std::ostream &out, std::ostream &err)
{
    const std::optional<SkyBody> sky = SkyBodyNamed(body.toStdString());
    if (!sky) {
        CommandLineError(err) << "'" << body.toStdString()
                              << "' is not a body --sky knows: sun or moon.\n";
        return kSkyRejected;
    }
    const LoadedSettings loaded = loadSettings();
    if (const QString report = stationLocatorReport(loaded); !from && !report.isEmpty()) {
        CommandLineError(err) << report.toStdString() << '\n';
        return kSkyRejected;
    }
    const QString home = from ? *from : loaded.settings.locator;
    if (home.trimmed().isEmpty()) {
        CommandLineError(err)
            << "no locator to look from: give --from LOCATOR, or set [station] locator in "
            << settingsFilePath().toStdString() << ".\n";
        return kSkyRejected;
    }
    const std::string homeText = home.trimmed().toStdString();
    const std::optional<std::string> locator = StrictLocator(homeText);
    if (!locator) {
        CommandLineError(err) << "'" << homeText
                              << "' is not a Maidenhead locator such as EM13NA or EM13"
                              << (from ? "." : " ([station] locator).") << '\n';
        return kSkyRejected;
    }
    const GeoPoint place = DecodeStrictLocator(*locator);
    // An invalid time stands for now; a valid one is carried over as milliseconds since the epoch,
    // so the zone it was given in no longer matters.
    const auto moment = time.isValid() ? std::chrono::system_clock::time_point(
                            std::chrono::milliseconds(time.toMSecsSinceEpoch()))
                                       : std::chrono::system_clock::now();
    const SkyPosition position = SkyPositionOf(*sky, place.latitude, place.longitude, moment);
    // A hair west of north rounds to north, 0.00 as the azimuth runs.
    const double azimuthDeg = std::fmod(Printed(position.azimuthDeg), kFullTurnDeg);
    // The azimuth was wrapped after rounding: 359.997 becomes 360 and then 0, where wrapping first
    // would leave 360.00 to print. The fixed format and precision stay set on out after the
    // return.
    out << std::fixed << std::setprecision(kSkyDecimals) << "azimuth " << azimuthDeg
        << " elevation " << Printed(position.elevationDeg) << '\n';
    return kSkySucceeded;
}

} // namespace vurn
