// Kept apart from the rest of RotatorPort so that the command line can name
// the default device and check a speed without loading the serial-port
// library.

#include "rotator/rotatorport.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// The serial port the program talks to unless told otherwise. Ports are
// numbered from 1 (COM1), Linux ttyS devices from 0.
constexpr int kPortNumber = 11;
constexpr int kFirstTtySNumber = 1;

// The rates a serial line is set to in practice; GS-232 controllers and
// their clones ship at 1200, 4800 or 9600 baud, VURN's own default is 38400.
constexpr qint32 kStandardBaudRates[] = {300,  600,   1200,  2400,  4800,
                                         9600, 19200, 38400, 57600, 115200};

} // namespace

QString RotatorPort::defaultDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(kPortNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(kPortNumber - kFirstTtySNumber);
#endif
}

bool RotatorPort::isStandardBaudRate(qint32 baudRate)
{
    return std::find(std::begin(kStandardBaudRates), std::end(kStandardBaudRates), baudRate)
           != std::end(kStandardBaudRates);
}

QString RotatorPort::standardBaudRates()
{
    QStringList rates;
    for (const qint32 rate : kStandardBaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}
