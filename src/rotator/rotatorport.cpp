#include "rotator/rotatorport.h"

#include <QFile>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// The controller's line: 38400 baud, no parity, 8 data bits, 1 stop bit.
constexpr qint32 kBaudRate = 38400;
constexpr QSerialPort::Parity kParity = QSerialPort::NoParity;
constexpr QSerialPort::DataBits kDataBits = QSerialPort::Data8;
constexpr QSerialPort::StopBits kStopBits = QSerialPort::OneStop;

QString openReport(const QString &device, const QString &reason)
{
    return QStringLiteral("Cannot open the rotator port %1: %2").arg(device, reason);
}

QString inUseReport(const QString &device)
{
    return openReport(device, QStringLiteral(
        "it is in use by another program. Close that program and start again."));
}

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

} // namespace

RotatorPort::RotatorPort(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::errorOccurred, this, &RotatorPort::handleError);
    connect(m_port, &QSerialPort::readyRead, this, &RotatorPort::discardInput);
}

RotatorPort::~RotatorPort() = default;


bool RotatorPort::OpenPort(const QString &device)
{
    m_device = device;

    // The line settings first, then the port, then the open: QSerialPort
    // keeps the settings and applies them to the device as it opens it.
    // Flow control and DTR/RTS are left as QSerialPort has them.
    m_port->setBaudRate(kBaudRate);
    m_port->setParity(kParity);
    m_port->setDataBits(kDataBits);
    m_port->setStopBits(kStopBits);
    m_port->setPortName(device);

    // Read as well as write: nothing is ever used of what the controller
    // sends, but only a watched line tells us when the device goes away.
    const bool opened = m_port->open(QIODevice::ReadWrite);
    // QSerialPort signals each failure as it happens, so handleError() has
    // as a rule reported it already (fail() reports only the first). An
    // error signalled on the way fails an open that went through.
    if (!opened || m_failed) {
        fail(openReport(m_device, m_port->errorString() + QLatin1Char('.')));
        return false;
    }
    return lockExclusively();
}

void RotatorPort::SendText(const std::string &text)
{
    if (!m_port->isOpen())
        return;
    m_port->write(text.data(), qint64(text.size()));
    // Without this the bytes wait in QSerialPort's buffer until the event
    // loop comes round; the antenna should start turning on the click.
    m_port->flush();
}

QString RotatorPort::device() const
{
    return m_device;
}

bool RotatorPort::lockExclusively()
{
#ifdef Q_OS_UNIX
    // QSerialPort takes a lock file and sets TIOCEXCL, which stops another
    // open of the device except by root. Programs that lock with flock()
    // (picocom, pyserial's exclusive mode) see this one as busy, and one
    // that holds it that way makes this open fail, root or not.
    if (::flock(int(m_port->handle()), LOCK_EX | LOCK_NB) != 0) {
        fail(errno == EWOULDBLOCK ? inUseReport(m_device)
                                  : openReport(m_device, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
#endif
    return true;
}

void RotatorPort::handleError()
{
    const QSerialPort::SerialPortError error = m_port->error();
    if (error == QSerialPort::NoError)
        return;

    if (m_port->isOpen()) {
        // QSerialPort's own error text for a line that went away is whatever
        // errno last held, so the report says what happened in plain words.
        fail(QStringLiteral("Lost the rotator port %1: the device went away or refused a "
                            "write. Check the controller's connection and start again.")
                 .arg(m_device));
        return;
    }

    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        fail(openReport(m_device, QStringLiteral(
            "there is no such device. Connect the controller, or name its device with --port.")));
        return;
    case QSerialPort::PermissionError:
        if (!mayOpenForWriting(m_device)) {
            fail(openReport(m_device, QStringLiteral(
                "permission denied. Add your user to the dialout group "
                "(sudo usermod -aG dialout $USER), log in again and start again.")));
        } else {
            fail(inUseReport(m_device));
        }
        return;
    default:
        fail(openReport(m_device, m_port->errorString() + QLatin1Char('.')));
        return;
    }
}

void RotatorPort::fail(const QString &report)
{
    // Closed at once: QSerialPort keeps a dead line open and raises the
    // same error again on every turn of the event loop. (Closing a port
    // that is not open would signal an error of its own.)
    if (m_port->isOpen())
        m_port->close();
    if (m_failed)
        return;
    m_failed = true;
    emit failed(report);
}

void RotatorPort::discardInput()
{
    // The controller's answers are never used. Dropping them as they come
    // keeps a long session from piling them up in memory; a bounded read
    // buffer would not do, since QSerialPort stops watching a full one and
    // would then miss the line going away.
    m_port->clear(QSerialPort::Input);
}
