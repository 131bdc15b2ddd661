#include "pty.h"
#include "rotator/rotatorcommand.h"
#include "rotator/rotatorport.h"
#include "rotator/serialports.h"

#include "printable.h"

#include "hangguard.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Long enough for anything that is going to arrive at all.
constexpr auto kArrival = kHangGuard;
constexpr int kEventWaitMs = kHangGuardMs;

const QString kLostReport =
    QStringLiteral("Lost the rotator port %1: the device went away or refused a write. "
                   "Check the controller's connection and start again.");

QSerialPort *serialOf(RotatorPort &port)
{
    return port.findChild<QSerialPort *>();
}

// Runs `work` in a child process that has given up root, as an ordinary
// user would run the program (root opens devices whatever their mode or
// lock), and returns what it returned.
QString runUnprivileged(const std::function<QString()> &work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray outcome;
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
                || ::setuid(nobody->pw_uid) != 0)
                outcome = "cannot drop root";
        }
        if (outcome.isEmpty())
            outcome = work().toUtf8();
        const ssize_t written =
            ::write(pipeFds[1], outcome.constData(), std::size_t(outcome.size()));
        ::_exit(written == outcome.size() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray outcome;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        outcome.append(chunk, got);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return QString::fromUtf8(outcome);
}

// OpenPort on `device`: its one report, or what went wrong instead.
QString openReport(const QString &device)
{
    RotatorPort port;
    QStringList reports;
    QObject::connect(&port, &RotatorPort::failed, &port,
                     [&reports](const QString &report) { reports << report; });
    if (port.OpenPort(device))
        return QStringLiteral("opened");
    if (reports.size() != 1)
        return QStringLiteral("%1 reports").arg(reports.size());
    if (serialOf(port)->isOpen())
        return QStringLiteral("reported, but left open");
    return reports.first();
}

int queuedInputBytes(qintptr descriptor)
{
    int queued = -1;
    ::ioctl(int(descriptor), FIONREAD, &queued);
    return queued;
}

// Reads from the controller's end while the event loop keeps turning, so
// that the port's own timers run meanwhile.
std::string readServing(Pty &pty, std::size_t count, std::chrono::milliseconds timeout)
{
    std::string got;
    QDeadlineTimer deadline(timeout);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += pty.read(count - got.size(), std::chrono::milliseconds(10));
    }
    return got;
}

// How long the line has to stay silent before all that was going to come
// has come: many times the longest pause the port takes between two
// commands (a five-byte command at 1200 baud, 41.7 ms), yet shorter than
// the second between two heading queries.
constexpr auto kQuiet = 500ms;

// Everything the controller's end receives while the event loop keeps
// turning: until `done` holds for what came (however long a loaded machine
// takes to send it), and then until the line has been quiet for kQuiet, so
// that what comes after it is caught too. The pseudo-terminal carries bytes
// as fast as they are written, whatever the line's speed, so this is all
// the port ever queued for the line, in order.
std::string receivedServing(Pty &pty, const std::function<bool(const std::string &)> &done)
{
    std::string got;
    for (QDeadlineTimer guard(kArrival); !done(got) && !guard.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += pty.read(4096, std::chrono::milliseconds(10));
    }
    QDeadlineTimer overall(kArrival);
    QDeadlineTimer quiet(kQuiet);
    while (!quiet.hasExpired() && !overall.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::string more = pty.read(4096, std::chrono::milliseconds(10));
        if (!more.empty()) {
            got += more;
            quiet.setRemainingTime(kQuiet);
        }
    }
    return got;
}

// The commands in what a controller received, each without its CR, joined
// by spaces: "M001 S". A bare CR is no command (a controller answers it
// with an error at most) and is left out.
QString commandsIn(std::string_view received)
{
    QStringList commands;
    for (const QByteArray &line :
         QByteArray(received.data(), qsizetype(received.size())).split('\r')) {
        if (!line.isEmpty())
            commands << QString::fromLatin1(line);
    }
    return commands.join(QLatin1Char(' '));
}

// "turn 1" ... "turn N", as many turns as clicks or packets in a burst.
QStringList turnBurst(int first, int count, int step)
{
    QStringList actions;
    for (int i = 0; i < count; ++i)
        actions << QStringLiteral("turn %1").arg(first + i * step);
    return actions;
}

enum class Obstacle {
    Missing,
    BareName,
    NoPermission,
    HeldByRotatorPort,
    HeldWithFlock,
    HeldWithTiocexcl,
    RegularFile,
    Folder,
    NotATerminal,
    OwnTerminal
};

} // namespace

Q_DECLARE_METATYPE(Obstacle)

class TestRotatorPort : public QObject
{
    Q_OBJECT

private slots:
    void defaultDeviceIsPortEleven();
    void openSetsTheLine();
    void sendPutsExactlyTheCommandOnTheLine();
    void openFailures_data();
    void openFailures();
    void othersCannotShareAnOpenPort();
    void openedAheadIsTakenOver();
    void openedAheadFailsAsItsOwnOpen_data();
    void openedAheadFailsAsItsOwnOpen();
    void openedAheadForAnotherDeviceIsClosed();
    void lineGoingAwayGivesOneReport_data();
    void lineGoingAwayGivesOneReport();
    void controllerBytesAreDiscarded();
    void headingIsAskedOnlyWhenOn();
    void headingSurvivesGarbage();
    void lineCarriesOnlyTheNewest_data();
    void lineCarriesOnlyTheNewest();
    void stopDiscardsWhatTheLineHolds();
};

void TestRotatorPort::defaultDeviceIsPortEleven()
{
#if defined(Q_OS_WIN)
    QCOMPARE(RotatorPort::defaultDevice(), QStringLiteral("COM11"));
#else
    // ttyS counts from 0 where COM counts from 1.
    QCOMPARE(RotatorPort::defaultDevice(), QStringLiteral("/dev/ttyS10"));
#endif
}

void TestRotatorPort::openSetsTheLine()
{
    Pty pty;
    // Start from a line that differs in every setting (a fresh
    // pseudo-terminal already runs at 38400 8N1).
    termios other = pty.slaveTermios();
    ::cfsetispeed(&other, B9600);
    ::cfsetospeed(&other, B9600);
    other.c_cflag = (other.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB;
    pty.setSlaveTermios(other);

    RotatorPort port;
    QSignalSpy failed(&port, &RotatorPort::failed);
    const QString device = QString::fromStdString(pty.slavePath());
    QVERIFY(port.OpenPort(device));
    QCOMPARE(port.device(), device);
    QCOMPARE(failed.count(), 0);

    const termios line = pty.slaveTermios();
    QCOMPARE(::cfgetospeed(&line), speed_t(B38400));
    QCOMPARE(::cfgetispeed(&line), speed_t(B38400));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(0));
}

void TestRotatorPort::sendPutsExactlyTheCommandOnTheLine()
{
    Pty pty;
    RotatorPort port;
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.OpenPort(QString::fromStdString(pty.slavePath())));

    port.SendText(*vurn::RotateCommand(45));
    // Read straight off the master, with no turn of the event loop: the
    // bytes must have left when SendText returned.
    QCOMPARE(pty.read(5, kArrival), std::string("\x4D\x30\x34\x35\x0D"));
    QCOMPARE(pty.read(1, 0ms), std::string());
    QCOMPARE(failed.count(), 0);
}

void TestRotatorPort::openFailures_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");

    const QString inUse =
        QStringLiteral("it is in use by another program. Close that program and start again.");
    // A missing device's report names the ports there are, which the test
    // cannot know; PORTS stands for that sentence.
    const QString missing = QStringLiteral(
        "there is no such device. PORTS Connect the controller, or name its device with --port.");
    const QString notSerial = QStringLiteral(
        "it is not a serial device. Name the controller's serial device, such as /dev/ttyUSB0.");
    QTest::newRow("missing") << Obstacle::Missing << missing;
    QTest::newRow("bare name means /dev") << Obstacle::BareName << missing;
    QTest::newRow("regular file") << Obstacle::RegularFile << notSerial;
    QTest::newRow("folder") << Obstacle::Folder << notSerial;
    QTest::newRow("/dev/null") << Obstacle::NotATerminal << notSerial;
    QTest::newRow("/dev/tty")
        << Obstacle::OwnTerminal
        << QStringLiteral("it is the terminal this program was started from, not a serial line. "
                          "Name the controller's serial device, such as /dev/ttyUSB0.");
    QTest::newRow("no permission")
        << Obstacle::NoPermission
        << QStringLiteral("permission denied. Add your user to the dialout group "
                          "(sudo usermod -aG dialout $USER), log in again and start again.");
    QTest::newRow("held by another RotatorPort") << Obstacle::HeldByRotatorPort << inUse;
    QTest::newRow("held with flock, as picocom does") << Obstacle::HeldWithFlock << inUse;
    QTest::newRow("held with TIOCEXCL") << Obstacle::HeldWithTiocexcl << inUse;
}

void TestRotatorPort::openFailures()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);

    Pty pty;
    QString device = QString::fromStdString(pty.slavePath());
    const QByteArray path = QFile::encodeName(device);
    QTemporaryDir dir;
    RotatorPort holder;
    int heldFd = -1;
    QString report;

    switch (obstacle) {
    case Obstacle::Missing:
        device = dir.filePath(QStringLiteral("ttyUSB0"));
        report = openReport(device);
        break;
    case Obstacle::BareName: {
        // A name of this process's own: the serial port's lock file for it
        // is this test's alone, even beside another run of the test.
        const QString name =
            QStringLiteral("ttyNoSuchAdapter%1").arg(QCoreApplication::applicationPid());
        report = openReport(name);
        device = QStringLiteral("/dev/") + name;
        break;
    }
    case Obstacle::RegularFile: {
        device = dir.filePath(QStringLiteral("rotator.txt"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        report = openReport(device);
        break;
    }
    case Obstacle::Folder:
        device = dir.path();
        report = openReport(device);
        break;
    case Obstacle::NotATerminal:
        device = QStringLiteral("/dev/null");
        report = openReport(device);
        break;
    case Obstacle::OwnTerminal:
        device = QStringLiteral("/dev/tty");
        report = openReport(device);
        break;
    case Obstacle::NoPermission:
        QCOMPARE(::chmod(path.constData(), 0), 0);
        report = runUnprivileged([&] { return openReport(device); });
        break;
    case Obstacle::HeldByRotatorPort:
        QVERIFY(holder.OpenPort(device));
        report = openReport(device);
        break;
    case Obstacle::HeldWithFlock:
        heldFd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(heldFd >= 0);
        QCOMPARE(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
        report = openReport(device);
        break;
    case Obstacle::HeldWithTiocexcl:
        // Open to everyone but held exclusively, which only root may break.
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        heldFd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(heldFd >= 0);
        QCOMPARE(::ioctl(heldFd, TIOCEXCL), 0);
        report = runUnprivileged([&] { return openReport(device); });
        break;
    }
    if (heldFd >= 0)
        ::close(heldFd);

    const QString expected =
        QStringLiteral("Cannot open the rotator port %1: %2").arg(device, reason);
    if (!reason.contains(QStringLiteral("PORTS"))) {
        QCOMPARE(report, expected);
        return;
    }
    const QStringList around = expected.split(QStringLiteral("PORTS"));
    QVERIFY2(report.startsWith(around.first()) && report.endsWith(around.last()),
             qPrintable(report));
    const QList<SerialPortEntry> ports = availableSerialPorts();
    if (ports.isEmpty())
        QVERIFY2(report.contains(QStringLiteral("This computer has no serial ports.")),
                 qPrintable(report));
    for (const SerialPortEntry &port : ports)
        QVERIFY2(report.contains(port.preferredName()), qPrintable(report));
}

void TestRotatorPort::othersCannotShareAnOpenPort()
{
    Pty pty;
    const QByteArray path = QByteArray::fromStdString(pty.slavePath());
    QCOMPARE(::chmod(path.constData(), 0666), 0);
    RotatorPort port;
    QVERIFY(port.OpenPort(QString::fromLocal8Bit(path)));

    // A program that locks the way serial terminals do finds it taken, even as root.
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
    QCOMPARE(errno, EWOULDBLOCK);
    ::close(other);

    // Any other user's program cannot open it at all.
    const QString plainOpen = runUnprivileged([&] {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        return fd < 0 ? QString::fromLocal8Bit(strerror(errno)) : QStringLiteral("opened");
    });
    QCOMPARE(plainOpen, QString::fromLocal8Bit(strerror(EBUSY)));
}

// A line opened ahead on its own thread, taken over by the link: set up,
// held as the link's own, and watched from this thread's event loop.
void TestRotatorPort::openedAheadIsTakenOver()
{
    Pty pty;
    const QString device = QString::fromStdString(pty.slavePath());
    RotatorPort::openAhead(device, RotatorPort::kDefaultBaudRate);
    RotatorPort port(device, RotatorPort::kDefaultBaudRate);
    QSignalSpy headings(&port, &RotatorPort::headingRead);
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.openLink());
    QCOMPARE(port.findChildren<QSerialPort *>().size(), 1);
    // The line is watched from this thread at once, before its event loop
    // has turned.
    int readNotifiers = 0;
    for (const QSocketNotifier *notifier : serialOf(port)->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read) {
            ++readNotifiers;
            QVERIFY(notifier->isEnabled());
            QCOMPARE(notifier->thread(), QThread::currentThread());
        }
    }
    QCOMPARE(readNotifiers, 1);
    QCOMPARE(openReport(device),
             QStringLiteral("Cannot open the rotator port %1: it is in use by another program. "
                            "Close that program and start again.")
                 .arg(device));

    port.turnTo(42);
    QCOMPARE(pty.read(5, kArrival), std::string("M042\r"));
    port.setHeadingReading(true);
    QCOMPARE(readServing(pty, 2, kArrival), std::string("C\r"));
    pty.write("+0123\r\n");
    QVERIFY(headings.wait(kEventWaitMs));
    QCOMPARE(headings.last().first().toDouble(), 123.0);
    QCOMPARE(failed.count(), 0);
}

// An open that fails on the thread is reported by the link's open, in the
// words of its own.
void TestRotatorPort::openedAheadFailsAsItsOwnOpen_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("no such device") << false;
    QTest::newRow("held by another link") << true;
}

void TestRotatorPort::openedAheadFailsAsItsOwnOpen()
{
    QFETCH(bool, held);
    Pty pty;
    QTemporaryDir dir;
    const QString device =
        held ? QString::fromStdString(pty.slavePath()) : dir.filePath(QStringLiteral("ttyUSB0"));
    RotatorPort holder;
    if (held)
        QVERIFY(holder.OpenPort(device));
    const QString ownReport = openReport(device);
    QVERIFY(ownReport.startsWith(QStringLiteral("Cannot open the rotator port ")));
    RotatorPort::openAhead(device, RotatorPort::kDefaultBaudRate);
    QCOMPARE(openReport(device), ownReport);
}

// A line opened ahead that no link takes is closed, its device free again.
void TestRotatorPort::openedAheadForAnotherDeviceIsClosed()
{
    Pty ahead, used;
    const QString aheadDevice = QString::fromStdString(ahead.slavePath());
    RotatorPort::openAhead(aheadDevice, RotatorPort::kDefaultBaudRate);
    RotatorPort port;
    QVERIFY(port.OpenPort(QString::fromStdString(used.slavePath())));
    QCOMPARE(openReport(aheadDevice), QStringLiteral("opened"));

    // Nor does one opened at another speed serve the link.
    RotatorPort::openAhead(aheadDevice, 9600);
    QCOMPARE(openReport(aheadDevice), QStringLiteral("opened"));

    RotatorPort::openAhead(aheadDevice, RotatorPort::kDefaultBaudRate);
    RotatorPort::discardOpenedAhead();
    QCOMPARE(openReport(aheadDevice), QStringLiteral("opened"));
}

void TestRotatorPort::lineGoingAwayGivesOneReport_data()
{
    QTest::addColumn<bool>("writeAfterHangUp");

    QTest::newRow("noticed on the line") << false;
    QTest::newRow("noticed by a write") << true;
}

void TestRotatorPort::lineGoingAwayGivesOneReport()
{
    QFETCH(bool, writeAfterHangUp);

    Pty pty;
    RotatorPort port;
    QSignalSpy failed(&port, &RotatorPort::failed);
    const QString device = QString::fromStdString(pty.slavePath());
    QVERIFY(port.OpenPort(device));

    pty.closeMaster();
    if (writeAfterHangUp) {
        port.SendText("M045\r");
        QCOMPARE(failed.count(), 1);
    } else {
        QVERIFY(failed.wait(kEventWaitMs));
    }
    QCOMPARE(failed.first().first().toString(), kLostReport.arg(device));
    QVERIFY(!serialOf(port)->isOpen());

    // Neither the dead line nor a later click brings a second report.
    port.SendText("M047\r");
    QVERIFY(!failed.wait(200));
    QCOMPARE(failed.count(), 1);
}

void TestRotatorPort::controllerBytesAreDiscarded()
{
    Pty pty;
    RotatorPort port;
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.OpenPort(QString::fromStdString(pty.slavePath())));
    QSerialPort *serial = serialOf(port);

    // More chatter than the kernel holds for a reader, so most of it has
    // to pass through the port while the event loop runs.
    constexpr std::size_t kChatterBytes = 256 * 1024;
    const std::string chunk(1024, '+');
    QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kArrival * 4));
    for (std::size_t left = kChatterBytes; left > 0;) {
        left -= pty.write(std::string_view(chunk).substr(0, std::min(left, chunk.size())));
        QCoreApplication::processEvents();
        QVERIFY2(!deadline.hasExpired(), "the port stopped taking bytes off the line");
    }
    QTRY_COMPARE_WITH_TIMEOUT(queuedInputBytes(serial->handle()), 0, kHangGuardMs);
    QCOMPARE(serial->bytesAvailable(), qint64(0));
    QCOMPARE(failed.count(), 0);
    QVERIFY(serial->isOpen());
}

void TestRotatorPort::headingIsAskedOnlyWhenOn()
{
    Pty pty;
    RotatorPort port(QString::fromStdString(pty.slavePath()), RotatorPort::kDefaultBaudRate);
    QSignalSpy headings(&port, &RotatorPort::headingRead);
    QVERIFY(port.openLink());

    // Off: the line carries the turn and nothing else, however long we wait.
    port.turnTo(42);
    QCOMPARE(readServing(pty, 5, kArrival), std::string("M042\r"));
    QCOMPARE(readServing(pty, 64, std::chrono::milliseconds(1500)), std::string());

    // On: C at once and again every second, each answer read.
    port.setHeadingReading(true);
    QCOMPARE(pty.read(2, kArrival), std::string("C\r"));
    pty.write("+0123\r\n");
    QVERIFY(headings.wait(kEventWaitMs));
    QCOMPARE(headings.last().first().toDouble(), 123.0);
    QCOMPARE(readServing(pty, 2, kArrival), std::string("C\r"));
    pty.write("AZ=124\r\n");
    QVERIFY(headings.wait(kEventWaitMs));
    QCOMPARE(headings.last().first().toDouble(), 124.0);
    QCOMPARE(headings.count(), 2);

    port.setHeadingReading(false);
    QVERIFY(readServing(pty, 1, std::chrono::milliseconds(1500)).empty());
}

void TestRotatorPort::headingSurvivesGarbage()
{
    Pty pty;
    RotatorPort port(QString::fromStdString(pty.slavePath()), RotatorPort::kDefaultBaudRate);
    QSignalSpy headings(&port, &RotatorPort::headingRead);
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.openLink());
    port.setHeadingReading(true);

    // A mebibyte of noise, line ends scattered through it, and answers
    // buried in over-long lines: none of it is a heading.
    constexpr std::size_t kGarbageBytes = 1024 * 1024;
    std::string chunk;
    for (int i = 0; i < 4096; ++i)
        chunk += char(i % 97 == 0 ? '\n' : "AZ=1+0x"[i % 7]);
    QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kArrival * 8));
    for (std::size_t left = kGarbageBytes; left > 0;) {
        left -= pty.write(std::string_view(chunk).substr(0, std::min(left, chunk.size())));
        QCoreApplication::processEvents();
        QVERIFY2(!deadline.hasExpired(), "the port stopped taking bytes off the line");
    }
    pty.write("\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(queuedInputBytes(serialOf(port)->handle()), 0, kHangGuardMs);
    QCoreApplication::processEvents();
    QCOMPARE(headings.count(), 0);

    // Then a real answer is read as ever.
    pty.write("+0123\r\n");
    QVERIFY(headings.wait(kEventWaitMs));
    QCOMPARE(headings.last().first().toDouble(), 123.0);
    QCOMPARE(failed.count(), 0);
}

void TestRotatorPort::lineCarriesOnlyTheNewest_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<QStringList>("actions");
    // What the controller receives (commandsIn), as a regular expression:
    // a command already on its way when Stop comes may or may not be
    // discarded, depending on how far the system had taken it.
    QTest::addColumn<QString>("received");

    // At 1200 baud a five-byte command takes 41.7 ms on the line: far longer
    // than a burst of calls takes, so each burst finds the line busy.
    constexpr int kSlow = 1200;
    QTest::newRow("different turns: the first, then the newest")
        << kSlow << turnBurst(1, 200, 1) << "M001 M200";
    QTest::newRow("identical turns: the first, then the newest")
        << kSlow << turnBurst(40, 200, 0) << "M040 M040";
    QTest::newRow("stop after a burst: no waiting turn follows it")
        << kSlow << turnBurst(1, 1000, 0) + QStringList{"stop"} << "(M001 )?S";
    QTest::newRow("different turns, then stop")
        << kSlow << turnBurst(100, 300, 1) + QStringList{"stop"} << "(M100 )?S";
    QTest::newRow("a turn after stop follows it")
        << kSlow << turnBurst(1, 100, 1) + QStringList{"stop", "turn 300"} << "(M001 )?S M300";
    QTest::newRow("heading query waits its turn, then the newest turn")
        << kSlow << QStringList{"turn 10", "heading on", "turn 20", "turn 30", "heading off"}
        << "M010 M030";
    QTest::newRow("heading query in line with turns")
        << kSlow << QStringList{"turn 10", "heading on", "turn 20", "turn 30"}
        << "M010 C M030( C)*";
    QTest::newRow("stop goes ahead of a waiting heading query")
        << kSlow << QStringList{"turn 10", "heading on", "stop"} << "(M010 )?S C( C)*";
    QTest::newRow("fast line: stop between turns")
        << RotatorPort::kDefaultBaudRate << QStringList{"turn 222", "stop", "turn 360", "turn 1000"}
        << "(M222 )?S M360";
    // Moves (Hamlib's 8 anticlockwise, 16 clockwise, 2 up): R, L, U, D go
    // as turns go, and the next turn ends them first, axis by axis.
    QTest::newRow("a move, then a turn ends it")
        << RotatorPort::kDefaultBaudRate << QStringList{"move 8", "turn 100"} << "L A M100";
    QTest::newRow("moves on both axes, then a turn ends both")
        << kSlow << QStringList{"move 16", "move 2", "turn 100"} << "R A E M100";
    QTest::newRow("a move that waits goes with one on the other axis")
        << kSlow << QStringList{"turn 10", "move 16", "move 4"} << "M010 R D";
    QTest::newRow("a turn takes a waiting move's place")
        << kSlow << QStringList{"turn 10", "move 16", "turn 20"} << "M010 A M020";
    QTest::newRow("stop ends a move: nothing more before the next turn")
        << RotatorPort::kDefaultBaudRate << QStringList{"move 8", "stop", "turn 50"}
        << "(L )?S M050";
}

void TestRotatorPort::lineCarriesOnlyTheNewest()
{
    QFETCH(int, baudRate);
    QFETCH(QStringList, actions);
    QFETCH(QString, received);

    Pty pty;
    RotatorPort port(QString::fromStdString(pty.slavePath()), baudRate);
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.openLink());

    for (const QString &action : actions) {
        if (action.startsWith(QStringLiteral("turn ")))
            port.turnTo(action.section(QLatin1Char(' '), 1).toDouble());
        else if (action == QStringLiteral("stop"))
            port.stop();
        else if (action.startsWith(QStringLiteral("move ")))
            port.move(vurn::MoveDirection(action.section(QLatin1Char(' '), 1).toInt()), -1);
        else if (action == QStringLiteral("heading on"))
            port.setHeadingReading(true);
        else if (action == QStringLiteral("heading off"))
            port.setHeadingReading(false);
        else
            QFAIL(qPrintable(action));
    }
    const QRegularExpression expected(QRegularExpression::anchoredPattern(received));
    const QString commands = commandsIn(receivedServing(pty, [&expected](const std::string &got) {
        return expected.match(commandsIn(got)).hasMatch();
    }));
    QVERIFY2(expected.match(commands).hasMatch(),
             qPrintable(
                 QStringLiteral("received \"%1\", expected \"%2\"").arg(commands, received)));
    QCOMPARE(failed.count(), 0);
}

void TestRotatorPort::stopDiscardsWhatTheLineHolds()
{
    Pty pty;
    RotatorPort port(QString::fromStdString(pty.slavePath()), RotatorPort::kDefaultBaudRate);
    QSignalSpy failed(&port, &RotatorPort::failed);
    QVERIFY(port.openLink());

    // More than the controller's end holds for a reader that has not read,
    // and less than the system takes for the line (QSerialPort reports a
    // write the system refuses outright as a lost line): the rest waits in
    // the system's output queue, as on a slow line. Bare CRs, which no
    // controller acts on.
    constexpr std::size_t kQueuedBytes = 8 * 1024;
    port.SendText(std::string(kQueuedBytes, '\r'));
    QCOMPARE(serialOf(port)->bytesToWrite(), qint64(0));

    // What the controller's end can already read is past any flush (on a
    // real line, already sent). The system hands bytes over to it on a
    // worker of its own; wait until it has handed over all it will: the
    // count has stood still for kQuiet, many of the worker's turns even on
    // a loaded machine.
    int reachable = queuedInputBytes(pty.master());
    for (QDeadlineTimer still(kQuiet), guard(kArrival);
         !still.hasExpired() && !guard.hasExpired();) {
        QTest::qWait(10);
        if (const int now = queuedInputBytes(pty.master()); now != reachable) {
            reachable = now;
            still.setRemainingTime(kQuiet);
        }
    }
    QVERIFY(std::size_t(reachable) < kQueuedBytes);

    port.stop();
    const std::string got = receivedServing(pty, [](const std::string &sent) {
        return commandsIn(sent).endsWith(QLatin1Char('S'));
    });
    // The stop after what could not be taken back, and nothing else: the
    // rest of the queue did not go out ahead of it. (One CR more may come
    // first, ending a command the stop cut short.)
    QCOMPARE(commandsIn(got), QStringLiteral("S"));
    QVERIFY(QByteArray::fromStdString(got).endsWith("S\r"));
    QVERIFY2(got.size() <= std::size_t(reachable) + std::strlen("\rS\r"),
             qPrintable(QStringLiteral("%1 bytes came, %2 were past taking back")
                            .arg(got.size())
                            .arg(reachable)));
    QCOMPARE(failed.count(), 0);
}

QTEST_GUILESS_MAIN(TestRotatorPort)
#include "tst_rotatorport.moc"
