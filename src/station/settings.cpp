#include "station/settings.h"

#include <QStandardPaths>

namespace {

// Organisation and application both name the file: vurn/vurn.conf.
const QString kOrganisation = QStringLiteral("vurn");
const QString kApplication = QStringLiteral("vurn");

} // namespace

// Index 0 is `controller` and index n is moreRotors[n - 1]. value() gives a default rotor for an
// index past the end, so such an index gets a numbered name instead of failing: index 2 without a
// name of its own becomes "Rotor 3".
QString StationSettings::rotorName(int index) const
{
    const QString own = index == 0 ? controller.name : moreRotors.value(index - 1).name;
    return own.isEmpty() ? QStringLiteral("Rotor %1").arg(index + 1) : own;
}

// An empty port means the user chose none, and the default of the chosen model's kind applies.
// Nothing is stored, so the answer follows the model when that changes.
QString ControllerChoice::device() const
{
    return port.isEmpty() ? controllerKind(model).defaultPort : port;
}

qint32 ControllerChoice::baudRate() const
{
    return speed.value_or(controllerKind(model).defaultSpeed);
}

// Each end falls back on its own: with only elmax set to 180 and a model range of 0 to 90, the
// result is 0 to 180.
std::pair<double, double>
ControllerChoice::elevationRange(std::pair<double, double> modelsOwn) const
{
    return {minElevationDeg.value_or(modelsOwn.first), maxElevationDeg.value_or(modelsOwn.second)};
}

std::pair<double, double> ControllerChoice::azimuthRange(std::pair<double, double> modelsOwn) const
{
    return {minDeg.value_or(modelsOwn.first), maxDeg.value_or(modelsOwn.second)};
}

QString settingsFilePath()
{
    // Where QSettings puts an INI file of the user's (on Linux
    // $XDG_CONFIG_HOME, else ~/.config), looked up on every call: QSettings
    // itself settles it once per process.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/%1/%2.conf").arg(kOrganisation, kApplication);
}

// Gives a station whose first rotor uses `device`, with every other setting at its default and no
// settings file consulted.
StationSettings builtinLineOn(const QString &device)
{
    StationSettings station;
    station.controller.port = device;
    return station;
}
