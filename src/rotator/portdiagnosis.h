#pragma once

// What is wrong with a device the built-in link cannot open, said so that
// the user can mend it: a device that is not there (and the ports that
// are), the user's permission, another program holding it, something that
// is no serial line at all.

#include <QSerialPort>
#include <QString>

namespace portdiagnosis {

// "Cannot open the rotator port DEVICE: REASON".
QString openReport(const QString &device, const QString &reason);
// The report for a device another program holds.
QString inUseReport(const QString &device);

// Why `device` cannot be a serial line, checked without opening it: it is
// something else than a character device (a file, a folder), or the
// program's own terminal. Empty when it may be one, or does not exist.
QString unusableReason(const QString &device);

// The report for an open of `device` that failed with `error`
// (`errorString` is QSerialPort's text for it). A device that does not
// exist is told with the ports that do, and `missingDeviceAdvice` after
// them. `cannotWork` is set when the device is no terminal line, so that
// trying it again is of no use.
QString openFailureReport(const QString &device, QSerialPort::SerialPortError error,
                          const QString &errorString, const QString &missingDeviceAdvice,
                          bool *cannotWork);

} // namespace portdiagnosis
