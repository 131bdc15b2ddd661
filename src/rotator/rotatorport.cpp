#include "rotator/rotatorport.h"

#include "rotator/gs232codec.h"
#include "rotator/linepacer.h"
#include "rotator/portdiagnosis.h"
#include "rotator/rotatorcommand.h"
#include "rotator/serialline.h"
#include "rotator/serialports.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#endif

using portdiagnosis::inUseReport;
using portdiagnosis::openFailureReport;
using portdiagnosis::openReport;
using portdiagnosis::unusableReason;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// How often the end of a write the system had no room for is tried again,
// when QSerialPort is not told of the room first.
constexpr milliseconds kHeldRetry{5};
// How often the heading is asked for while reading is on.
constexpr int kHeadingIntervalMs = 1000;

} // namespace

void RotatorPort::openAhead(const QString &device, qint32 baudRate)
{
    const QString path = serialDevicePath(device);
    // What OpenPort() refuses without opening it is never opened here.
    if (unusableReason(path).isEmpty())
        serialline::openAhead(path, baudRate);
    else
        serialline::discardOpenedAhead();
}

void RotatorPort::discardOpenedAhead()
{
    serialline::discardOpenedAhead();
}

void RotatorPort::adopt(QSerialPort *port)
{
    delete std::exchange(m_port, port);
    m_port->setParent(this);
    watchPort();
    // A notifier that changes threads turns itself back on through a queued
    // call; delivered now, the port is watched from here on, and a close
    // that comes first cannot be followed by a notifier on a closed line.
    for (QSocketNotifier *notifier : m_port->findChildren<QSocketNotifier *>())
        QCoreApplication::sendPostedEvents(notifier, QEvent::MetaCall);
}

void RotatorPort::watchPort()
{
    connect(m_port, &QSerialPort::errorOccurred, this, &RotatorPort::handleError);
    connect(m_port, &QSerialPort::readyRead, this, &RotatorPort::readInput);
}

RotatorPort::RotatorPort(QObject *parent)
    : RotatorLink(parent)
    , m_port(new QSerialPort(this))
{
    watchPort();
    // Sends what waited once the line is free. It also sees out the end of
    // a write the system had no room for: QSerialPort alone can leave that
    // in its buffer with no notification to come.
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_lineTimer, &QTimer::timeout, this, &RotatorPort::sendWaiting);
    m_headingTimer.setInterval(kHeadingIntervalMs);
    connect(&m_headingTimer, &QTimer::timeout, this, &RotatorPort::askHeading);
}

RotatorPort::RotatorPort(const QString &device, qint32 baudRate, QObject *parent)
    : RotatorPort(parent)
{
    m_device = device;
    m_baudRate = baudRate;
}

RotatorPort::~RotatorPort() = default;

void RotatorPort::setMissingDeviceAdvice(const QString &advice)
{
    m_missingDeviceAdvice = advice;
}

bool RotatorPort::OpenPort(const QString &device)
{
    m_device = serialDevicePath(device);
    if (const QString reason = unusableReason(m_device); !reason.isEmpty()) {
        setOpenCannotWork();
        fail(openReport(m_device, reason));
        return false;
    }

    if (QSerialPort *ahead = serialline::takeOpenedAhead(m_device, m_baudRate)) {
        adopt(ahead);
        // Its open is over, unwatched: what went wrong in it is reported
        // now, as it would have been as it happened.
        if (m_port->error() != QSerialPort::NoError) {
            if (m_port->isOpen())
                m_port->close();
            handleError();
            return false;
        }
        return lockExclusively();
    }

    const bool opened = serialline::openLine(*m_port, m_device, m_baudRate);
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
    writeNow(text);
    sendWaiting();
}

void RotatorPort::writeNow(std::string_view command)
{
    if (!m_port->isOpen())
        return;
    m_pacer.Wrote(command.size(), m_baudRate, Clock::now());
    m_port->write(command.data(), qint64(command.size()));
    // Without this the bytes wait in QSerialPort's buffer until the event
    // loop comes round; the antenna should start turning on the click.
    m_port->flush();
}

microseconds RotatorPort::lineWait() const
{
    return m_pacer.Wait(Clock::now());
}

void RotatorPort::sendWaiting()
{
    if (!m_port->isOpen())
        return;
    if (m_port->bytesToWrite() > 0)
        m_port->flush();
    if (m_port->isOpen() && m_port->bytesToWrite() == 0 && lineWait() == microseconds::zero()) {
        if (m_headingWaiting && (m_pendingTurn.empty() || m_headingAhead)) {
            m_headingWaiting = false;
            writeNow(hasElevation() ? vurn::gs232::kPositionQuery : vurn::gs232::kHeadingQuery);
        } else if (!m_pendingTurn.empty()) {
            writeNow(std::exchange(m_pendingTurn, {}));
        }
    }

    const bool waiting = m_headingWaiting || !m_pendingTurn.empty();
    const bool held = m_port->isOpen() && m_port->bytesToWrite() > 0;
    if (!m_port->isOpen() || (!waiting && !held)) {
        m_lineTimer.stop();
        return;
    }
    milliseconds wait = std::chrono::ceil<milliseconds>(lineWait());
    if (held)
        wait = std::max(wait, kHeldRetry);
    m_lineTimer.start(wait);
}

bool RotatorPort::openLink()
{
    return OpenPort(m_device);
}

void RotatorPort::closeLink()
{
    m_headingTimer.stop();
    m_lineTimer.stop();
    m_pendingTurn.clear();
    m_pendingMove = false;
    m_endMoves.clear();
    m_headingWaiting = false;
    m_pacer.Clear();
    m_answers.Clear();
    if (m_port->isOpen())
        m_port->close();
}

QString RotatorPort::device() const
{
    return m_device;
}

RotatorCaps RotatorPort::caps() const
{
    RotatorCaps caps;
    caps.minAzimuthDeg = vurn::gs232::kMinPositionDeg;
    caps.maxAzimuthDeg = vurn::gs232::kMaxAzimuthDeg;
    caps.minElevationDeg = vurn::gs232::kMinPositionDeg;
    caps.maxElevationDeg = vurn::gs232::kMaxElevationDeg;
    return caps;
}

void RotatorPort::turnTo(double azimuthDeg)
{
    const auto command = vurn::RotateCommand(azimuthDeg);
    if (!command || !m_port->isOpen())
        return;
    sendTurn(*command);
}

void RotatorPort::sendTurn(const std::string &command)
{
    // Goes now when the line is free; else it replaces a turn that waits,
    // as only the newest target is worth sending.
    m_pendingTurn = std::exchange(m_endMoves, {}) + command;
    m_pendingMove = false;
    sendWaiting();
}

void RotatorPort::move(vurn::MoveDirection direction, int)
{
    if (!m_port->isOpen())
        return;
    const std::string end = vurn::EndMoveCommand(direction);
    if (m_endMoves.find(end) == std::string::npos)
        m_endMoves += end;
    // A move on the other axis that still waits goes out with this one.
    const std::string command = vurn::MoveCommand(direction);
    m_pendingTurn = m_pendingMove ? m_pendingTurn + command : command;
    m_pendingMove = true;
    sendWaiting();
}

void RotatorPort::turnTo(double azimuthDeg, double elevationDeg)
{
    if (!hasElevation()) {
        turnTo(azimuthDeg);
        return;
    }
    const auto command = vurn::TurnBothCommand(azimuthDeg, elevationDeg);
    if (!command || !m_port->isOpen())
        return;
    sendTurn(*command);
}

void RotatorPort::stop()
{
    // A turn asked for before the stop must not follow it; S ends every
    // move.
    m_pendingTurn.clear();
    m_pendingMove = false;
    m_endMoves.clear();
    if (!m_port->isOpen())
        return;
    const bool mayCutCommand = lineWait() > microseconds::zero() || m_port->bytesToWrite() > 0;
    // Empties QSerialPort's buffer and discards the system's output queue
    // (tcflush TCOFLUSH; PurgeComm on Windows): nothing already queued goes
    // out ahead of the stop.
    m_port->clear(QSerialPort::Output);
    m_pacer.FreeAt(Clock::now());
    writeNow(mayCutCommand ? vurn::gs232::kStopAfterCut : vurn::gs232::kStopCommand);
    // A heading query that waits goes after it.
    sendWaiting();
}

void RotatorPort::setHeadingReading(bool on)
{
    if (on == m_headingTimer.isActive())
        return;
    m_answers.Clear();
    if (on) {
        m_headingTimer.start();
        askHeading();
    } else {
        m_headingTimer.stop();
        m_headingWaiting = false;
    }
}

bool RotatorPort::failureIsFinal() const
{
    return true;
}

void RotatorPort::askHeading()
{
    // One query at a time is enough; it goes before a turn that comes to
    // wait after it, and after one that waited already.
    if (!m_headingWaiting) {
        m_headingWaiting = true;
        m_headingAhead = m_pendingTurn.empty();
    }
    sendWaiting();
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
                            "write. %2")
                 .arg(m_device, kStartAgainAdvice));
        return;
    }

    bool cannotWork = false;
    const QString report = openFailureReport(m_device, error, m_port->errorString(),
                                             m_missingDeviceAdvice, &cannotWork);
    if (cannotWork)
        setOpenCannotWork();
    fail(report);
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

void RotatorPort::readInput()
{
    // Unless the heading is read, the controller's answers are never used.
    // Dropping them as they come keeps a long session from piling them up
    // in memory; a bounded read buffer would not do, since QSerialPort stops
    // watching a full one and would then miss the line going away.
    if (!m_headingTimer.isActive()) {
        m_port->clear(QSerialPort::Input);
        return;
    }
    const QByteArray bytes = m_port->readAll();
    for (const std::string &line : m_answers.Feed(std::string_view(bytes.data(), bytes.size()))) {
        const auto reading = vurn::gs232::ParseReading(line, hasElevation());
        if (!reading)
            continue;
        if (reading->elevationDeg)
            emit elevationRead(*reading->elevationDeg);
        emit headingRead(reading->azimuthDeg);
    }
}
