// The parts of the controller catalogue that ask Hamlib and the serial-port
// library, kept apart so that a program reading only the defaults
// (controllerKind()) links neither.

#include "station/controllercatalogue.h"

#include "rotator/hamlibmodels.h"

#include <algorithm>
#include <ostream>

QList<ControllerKind> controllerCatalogue()
{
    // The built-in kind is put first and the Hamlib models follow in the order
    // hamlibRotatorModels() returns them.
    QList<ControllerKind> catalogue{builtinControllerKind()};
    for (const RotatorModelInfo &info : hamlibRotatorModels()) {
        // A maker M, name N and model number 202 make the label "M N (Hamlib 202)", so the number
        // tells apart models whose maker and name read the same.
        catalogue.append(hamlibControllerKind(
            info.model,
            QStringLiteral("%1 %2 (Hamlib %3)").arg(info.maker, info.name).arg(info.model),
            info.minAzimuthDeg, info.maxAzimuthDeg));
    }
    return catalogue;
}

bool isHamlibModel(int model)
{
    // One named list supplies both iterators, since std::any_of() needs them from the same
    // container.
    const QList<RotatorModelInfo> models = hamlibRotatorModels();
    return std::any_of(models.begin(), models.end(),
                       [model](const RotatorModelInfo &info) { return info.model == model; });
}

QString ControllerKind::portPath(const QString &typed) const
{
    return networkPort ? typed : serialDevicePath(typed);
}

QList<SerialPortEntry> serialPortChoices()
{
    return availableSerialPorts();
}

int listSerialPorts(std::ostream &out)
{
    out << "device\tby-id\tdescription\tmanufacturer\tserial number\n";
    for (const SerialPortEntry &port : availableSerialPorts()) {
        // These five fields must stay in the order of the header line above. An empty one still
        // gets its tab, so the later columns do not shift.
        const QStringList fields{port.device, port.byIdName, port.description, port.manufacturer,
                                 port.serialNumber};
        out << fields.join(QLatin1Char('\t')).toStdString() << '\n';
    }
    out.flush();
    return 0;
}

int listRotators(std::ostream &out)
{
    // The built-in row starts with its model as text, where the Hamlib rows below start with a
    // number.
    out << builtinControllerKind().model.toStdString() << '\t'
        << builtinControllerListLabel().toStdString() << '\n';
    for (const RotatorModelInfo &info : hamlibRotatorModels()) {
        out << info.model << '\t' << info.maker.toStdString() << '\t' << info.name.toStdString()
            << '\n';
    }
    out.flush();
    return 0;
}
