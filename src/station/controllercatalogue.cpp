#include "station/controllercatalogue.h"

#include "geometry/azimuth.h"
#include "rotator/hamliblink.h"
#include "rotator/rotatorport.h"

namespace {

// The built-in line by the command it turns a rotor with: M for one turned
// in azimuth alone, W for one turned in elevation too.
const QString kBuiltinLabel = QStringLiteral("Built-in GS-232 (M command)");
const QString kBuiltinAzElLabel = QStringLiteral("Built-in GS-232 (W command)");
// Where the rotor is not known, as in the list of what --rotator takes.
const QString kBuiltinEitherLabel =
    QStringLiteral("Built-in GS-232 (M command, W for an azimuth-elevation rotor)");

// The speeds of rotator controllers' serial lines, baud.
const QList<qint32> kSerialSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Speed value for "the model's own speed".
constexpr qint32 kModelsOwnSpeed = 0;

// A full turn: what the M command and most controllers take.
constexpr double kNorthDeg = 0.0;
using vurn::kFullTurnDeg;

// A rotctld across the network, by default the one on this machine at
// rotctld's own port.
const QString kDefaultRotctld = QStringLiteral("127.0.0.1:4533");

} // namespace

ControllerKind builtinControllerKind()
{
    return {kBuiltinModel,
            kBuiltinLabel,
            RotatorPort::defaultDevice(),
            RotatorPort::kDefaultBaudRate,
            kSerialSpeeds,
            kNorthDeg,
            kFullTurnDeg,
            false};
}

QString builtinControllerLabel(bool elevation)
{
    return elevation ? kBuiltinAzElLabel : kBuiltinLabel;
}

QString builtinControllerListLabel()
{
    return kBuiltinEitherLabel;
}

ControllerKind hamlibControllerKind(int model, const QString &label, double minDeg, double maxDeg)
{
    const bool network = model == HamlibLink::kNetworkModel;
    return {QString::number(model),
            label,
            network ? kDefaultRotctld : RotatorPort::defaultDevice(),
            kModelsOwnSpeed,
            network ? QList<qint32>{kModelsOwnSpeed}
                    : QList<qint32>{kModelsOwnSpeed} + kSerialSpeeds,
            minDeg,
            maxDeg,
            network};
}

ControllerKind controllerKind(const QString &model)
{
    if (model == kBuiltinModel)
        return builtinControllerKind();
    // No line at all: nothing to open, nothing to set its speed to.
    if (model == kNoRotorModel)
        return {kNoRotorModel,     QStringLiteral("No rotor of its own (the shack network's)"),
                QString(),         kModelsOwnSpeed,
                {kModelsOwnSpeed}, kNorthDeg,
                kFullTurnDeg,      false};
    return hamlibControllerKind(model.toInt(), QStringLiteral("Hamlib %1").arg(model), kNorthDeg,
                                kFullTurnDeg);
}
