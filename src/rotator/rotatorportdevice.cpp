// Kept apart from the rest of RotatorPort so that the command line can name
// the default device without loading the serial-port library.

#include "rotator/rotatorport.h"

namespace {

// The serial port the program talks to unless told otherwise. Ports are
// numbered from 1 (COM1), Linux ttyS devices from 0.
constexpr int kPortNumber = 11;
constexpr int kFirstTtySNumber = 1;

} // namespace

QString RotatorPort::defaultDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(kPortNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(kPortNumber - kFirstTtySNumber);
#endif
}
