#pragma once

// The rotator models Hamlib knows, for choosing one (--rotator MODEL, the
// settings' model key, the link dialog) and for vurn --list-rotators.

#include <QList>
#include <QString>

#include <iosfwd>
#include <mutex>

struct RotatorModelInfo
{
    int model = 0;  // Hamlib's model number, as --rotator takes it
    QString maker;  // e.g. "Yaesu"
    QString name;   // e.g. "GS-232A"
};

// Every rotator model of the Hamlib the program runs with, sorted by maker
// then model name (ignoring case), then number.
QList<RotatorModelInfo> hamlibRotatorModels();

// Writes the rotators --rotator takes, one per line, tab-separated, with
// no header:
//   builtin<TAB>Built-in GS-232 (M command)
//   NUMBER<TAB>MAKER<TAB>NAME      one line per Hamlib model, sorted as
//                                  hamlibRotatorModels() sorts them
// The first field is what --rotator and the settings' model key take.
// Returns the exit status for the command line, 0.
int listRotators(std::ostream &out);

// Held around Hamlib calls that load or look up its backends (the model
// list, rot_init()), which Hamlib does not guard against two threads.
std::mutex &hamlibBackendMutex();
