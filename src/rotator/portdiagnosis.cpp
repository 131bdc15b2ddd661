#include "rotator/portdiagnosis.h"

#include "rotator/serialports.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// QSerialPort reports a file mode that locks us out, a device held with
// TIOCEXCL and a taken lock file all as PermissionError; only the first is
// the user's permission to fix.
bool mayOpenForWriting(const QString &device)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(device);
    return true;
#endif
}

const QString kNotSerialReason = QStringLiteral(
    "it is not a serial device. Name the controller's serial device, such as /dev/ttyUSB0.");

// Whether an existing character device is a terminal line at all (/dev/null
// is not). Only asked after an open failed, so a real port is not opened
// twice.
bool isTerminalDevice(const QString &device)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true; // cannot tell; the system's own reason is the better report
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
#else
    Q_UNUSED(device);
    return true;
#endif
}

// "The serial ports on this computer are A and B." for a report about a
// device that is not there.
QString existingPortsSentence()
{
    QStringList names;
    for (const SerialPortEntry &port : availableSerialPorts())
        names << port.preferredName();
    if (names.isEmpty())
        return QStringLiteral("This computer has no serial ports.");
    if (names.size() == 1)
        return QStringLiteral("The serial port on this computer is %1.").arg(names.first());
    const QString last = names.takeLast();
    return QStringLiteral("The serial ports on this computer are %1 and %2.")
        .arg(names.join(QStringLiteral(", ")), last);
}

} // namespace

namespace portdiagnosis {

QString openReport(const QString &device, const QString &reason)
{
    return QStringLiteral("Cannot open the rotator port %1: %2").arg(device, reason);
}

QString inUseReport(const QString &device)
{
    return openReport(device,
                      QStringLiteral(
                          "it is in use by another program. Close that program and start again."));
}

QString unusableReason(const QString &device)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    struct stat status {
    };
    if (::stat(path.constData(), &status) != 0)
        return {};
    if (!S_ISCHR(status.st_mode))
        return kNotSerialReason;
    struct stat terminal {
    };
    if (::stat("/dev/tty", &terminal) == 0 && status.st_rdev == terminal.st_rdev)
        return QStringLiteral("it is the terminal this program was started from, not a serial "
                              "line. Name the controller's serial device, such as /dev/ttyUSB0.");
#else
    Q_UNUSED(device);
#endif
    return {};
}

QString openFailureReport(const QString &device, QSerialPort::SerialPortError error,
                          const QString &errorString, const QString &missingDeviceAdvice,
                          bool *cannotWork)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return openReport(device, QStringLiteral("there is no such device. %1 %2")
                                      .arg(existingPortsSentence(), missingDeviceAdvice));
    case QSerialPort::PermissionError:
        if (!mayOpenForWriting(device))
            return openReport(device, QStringLiteral("permission denied. Add your user to the "
                                                     "dialout group (sudo usermod -aG dialout "
                                                     "$USER), log in again and start again."));
        return inUseReport(device);
    default:
        if (!isTerminalDevice(device)) {
            *cannotWork = true;
            return openReport(device, kNotSerialReason);
        }
        return openReport(device, errorString + QLatin1Char('.'));
    }
}

} // namespace portdiagnosis
