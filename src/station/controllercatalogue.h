#pragma once

// Every controller VURN can drive, as data: the built-in GS-232 line first,
// then each rotator Hamlib knows. --list-rotators, the Controller dialog,
// the settings' defaults and the start all read it from here.

#include "rotator/serialports.h"

#include <QList>
#include <QString>

#include <iosfwd>

// The model value of the built-in GS-232 line.
inline const QString kBuiltinModel = QStringLiteral("builtin");
// The model value of a station with no rotor of its own ([rotator] only): an
// operating position that turns other stations' rotors through the shack
// network's broker.
inline const QString kNoRotorModel = QStringLiteral("none");

struct ControllerKind {
    QString model;        // builtin, or Hamlib's model number as text
    QString label;        // what the user reads, e.g. "Yaesu GS-232A (Hamlib 601)"
    QString defaultPort;  // the device (or HOST:PORT) used when none is named
    qint32 defaultSpeed;  // baud; 0 leaves the speed to the Hamlib model
    QList<qint32> speeds; // the speeds offered, baud; 0 stands for the model's own
    // The azimuths the controller takes, degrees clockwise from north, as
    // far as known before it is opened (a rotctld tells its own as it
    // connects).
    double minAzimuthDeg;
    double maxAzimuthDeg;
    // The port is HOST:PORT of a rotctld, taken as written; otherwise a
    // serial device, where a bare name such as ttyUSB0 means /dev/ttyUSB0.
    bool networkPort;

    // The device or address a typed port name means for this controller.
    QString portPath(const QString &typed) const;
};

// The built-in line, and a Hamlib model known by its number, `label` and
// range.
ControllerKind builtinControllerKind();
// The built-in line's name for a rotor turned in azimuth alone (the kind's
// label, "(M command)") or in elevation too ("(W command)"), and for either,
// where the rotor is not known.
QString builtinControllerLabel(bool elevation);
QString builtinControllerListLabel();
ControllerKind hamlibControllerKind(int model, const QString &label, double minDeg, double maxDeg);

// The kind for `model` without loading Hamlib: its defaults, with a label
// that names the model by its number alone where Hamlib would name it.
ControllerKind controllerKind(const QString &model);

// Whether the Hamlib the program runs with has rotator model `model`
// (Hamlib is loaded for it; without Hamlib, none).
bool isHamlibModel(int model);

// The whole catalogue: the built-in line, then every Hamlib model sorted by
// maker and name (Hamlib is loaded for it; without Hamlib, the built-in
// line alone).
QList<ControllerKind> controllerCatalogue();

// The serial ports of this computer, as a user picks one.
QList<SerialPortEntry> serialPortChoices();
// Writes them, one a line, tab-separated under a header line. Returns the
// exit status for the command line, 0.
int listSerialPorts(std::ostream &out);

// Writes what --rotator takes, one per line, tab-separated, no header:
//   builtin<TAB>Built-in GS-232 (M command, W for an azimuth-elevation rotor)
//   NUMBER<TAB>MAKER<TAB>NAME      one line per Hamlib model
// Returns the exit status for the command line, 0.
int listRotators(std::ostream &out);
