/*
 * Runs a rotator simulator as a separate process and checks what it does from outside, over two
 * channels: commands and answers on its serial line, and the log it prints on standard output. A
 * fresh simulator is started before every test and ended after it; tests that need other options
 * end that one and start their own. Because the two channels are independent, log lines are polled
 * for until they turn up, while answers are read from the line up to CR LF. The position of an
 * axis is never read from inside the simulator, only from its answers and its "reached" lines.
 */
#include "hangguard.h"

#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fast enough that a turn takes a second or two, slow enough that a stop
// lands well short of the target.
const QString kTestRateDegPerSec = QStringLiteral("90");
// These limits run out only when something fails: the polls and reads they bound return as soon as
// the awaited line or answer is there.
constexpr int kAnswerWaitMs = kHangGuardMs;
// At the test rate a 450-degree turn takes 5 s.
constexpr int kLongestTurnMs = kHangGuardMs;

// Uses lstat because stat would follow the link and describe the device behind it. A path that
// does not exist gives false, which is how the signal test sees that the link is gone.
bool isSymlink(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row where a _data
// function supplies rows. One object serves the whole run, so dir_ and the link path in it are
// shared by all the simulators, one after the other.
class TestRotsim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void turnsToTheHeadingAndReportsIt();
    void answersInEitherForm_data();
    void answersInEitherForm();
    void bareCrIsSilentInTheBForm();
    void rejectsAnUnknownReplyForm();
    void refusesMalformedCommands_data();
    void refusesMalformedCommands();
    void stopHoldsTheHeading();
    void azimuthElevationControllerTurnsBothAxes_data();
    void azimuthElevationControllerTurnsBothAxes();
    void eachAxisTurnsAtItsOwnRate();
    void movesRunUntilStopped_data();
    void movesRunUntilStopped();
    void elevationCommandsNeedAnElevationAxis_data();
    void elevationCommandsNeedAnElevationAxis();
    void keepsTheLineRawForAnyClient();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();

private:
    void start(const QStringList &options);
    void collectOutput();
    bool printed(const QString &line);
    void send(const QByteArray &command);
    QByteArray answerTo(const QByteArray &command);
    int heading();

    QTemporaryDir dir_;
    QString link_;
    QProcess sim_;
    // Complete lines printed since the last start(), without their newlines. Lines are only added,
    // so one that has been seen stays findable.
    QStringList output_;
    // Output after the last newline, kept as bytes so that a line is decoded only once it is
    // whole.
    QByteArray partialLine_;
    QSerialPort line_;
};

void TestRotsim::init()
{
    start({});
}

// Starts the simulator at the test rate with `options` besides, and opens
// its line.
void TestRotsim::start(const QStringList &options)
{
    link_ = dir_.filePath(QStringLiteral("rotator"));
    // Lines left from an earlier simulator would satisfy printed() at once and make the tests see
    // turns that never happened in this one.
    output_.clear();
    partialLine_.clear();
    sim_.start(QStringLiteral(VURN_ROTSIM),
               QStringList{QStringLiteral("--rate"), kTestRateDegPerSec} + options
                   + QStringList{link_});
    QVERIFY2(sim_.waitForStarted(), qPrintable(sim_.errorString()));
    // waitForStarted() only tells that the process runs. The comma expression collects output on
    // each retry and then tests for a first line, which the checks below take as the sign that the
    // device and its link exist.
    QTRY_VERIFY_WITH_TIMEOUT((collectOutput(), !output_.isEmpty()), kHangGuardMs);
    QVERIFY2(output_.first().startsWith(QStringLiteral("device /dev/")),
             qPrintable(output_.first()));
    QVERIFY(isSymlink(link_));

    line_.setPortName(link_);
    QVERIFY2(line_.open(QIODevice::ReadWrite), qPrintable(line_.errorString()));
}

// Also called by tests that restart the simulator, so it can run twice in one test. Waiting for
// the process to finish matters there, as the next one uses the same link path.
void TestRotsim::cleanup()
{
    line_.close();
    // The signal test has already ended the process when this runs; then only the line is left to
    // close.
    if (sim_.state() != QProcess::NotRunning) {
        sim_.terminate();
        QVERIFY(sim_.waitForFinished());
    }
}

void TestRotsim::collectOutput()
{
    partialLine_ += sim_.readAllStandardOutput();
    // Takes off one line per pass: "received C\nrea" adds "received C" and leaves "rea" for the
    // next call to complete.
    for (qsizetype end; (end = partialLine_.indexOf('\n')) >= 0;) {
        output_ << QString::fromUtf8(partialLine_.left(end));
        partialLine_.remove(0, end + 1);
    }
}

// Collects first, so that polling it with QTRY_VERIFY sees new output. The match is on a whole
// line, and an old line still counts: it cannot wait for a second copy of the same one.
bool TestRotsim::printed(const QString &line)
{
    collectOutput();
    return output_.contains(line);
}

// Adds the CR that ends a command, so an empty command sends a bare CR. Nothing is read here: an
// answer the command brings is picked up by the next answerTo().
void TestRotsim::send(const QByteArray &command)
{
    line_.write(command + '\r');
    // QSerialPort buffers writes for the event loop; flushing hands the bytes over now, before a
    // caller goes on to block or poll.
    QVERIFY(line_.flush());
}

// The answer to `command`, up to and with its CR LF.
QByteArray TestRotsim::answerTo(const QByteArray &command)
{
    send(command);
    QByteArray answer;
    // One deadline covers all the reads, so an answer that trickles in cannot extend the wait.
    QDeadlineTimer deadline(kAnswerWaitMs);
    while (!answer.endsWith("\r\n") && line_.waitForReadyRead(int(deadline.remainingTime())))
        answer += line_.readAll();
    // After a timeout this is whatever came, possibly nothing, so a failed comparison shows the
    // partial answer.
    return answer;
}

// Reads the azimuth from a C answer in the A form: "+0045" CR LF is 7 bytes, and the three from
// index 2 give 45. Anything else, a B form answer included, gives -1, which no test takes for a
// position.
int TestRotsim::heading()
{
    const QByteArray answer = answerTo("C");
    // "+0nnn" CR LF
    if (answer.size() != 7 || !answer.startsWith("+0"))
        return -1;
    return answer.mid(2, 3).toInt();
}

void TestRotsim::turnsToTheHeadingAndReportsIt()
{
    send("M045");
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received M045")), kHangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached 045")), kLongestTurnMs);
    QCOMPARE(answerTo("C"), QByteArray("+0045\r\n"));
    // The answer can arrive before the log line does, hence a poll even though C has been
    // answered.
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received C")), kHangGuardMs);
}

void TestRotsim::answersInEitherForm_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("turn");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("answer");

    // The turns and queries Hamlib's GS-232A and GS-232B models send, and
    // the answers they parse.
    QTest::newRow("A, M then C") << "a" << QByteArray("M042") << QByteArray("C")
                                 << QByteArray("+0042\r\n");
    QTest::newRow("A, W then C2") << "a" << QByteArray("W042 000") << QByteArray("C2")
                                  << QByteArray("+0042+0000\r\n");
    // With no elevation axis the elevation in W is accepted but leads nowhere: C2 still reports
    // 0000.
    QTest::newRow("A, W with an elevation")
        << "a" << QByteArray("W042 180") << QByteArray("C2") << QByteArray("+0042+0000\r\n");
    QTest::newRow("B, M then C") << "b" << QByteArray("M042") << QByteArray("C")
                                 << QByteArray("AZ=042\r\n");
    QTest::newRow("B, W then C") << "b" << QByteArray("W042 000") << QByteArray("C")
                                 << QByteArray("AZ=042\r\n");
    QTest::newRow("B, W then C2") << "b" << QByteArray("W042 000") << QByteArray("C2")
                                  << QByteArray("AZ=042  EL=000\r\n");
}

void TestRotsim::answersInEitherForm()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, turn);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, answer);

    // init() has already started a simulator without --reply, so the "a" rows check that the A
    // form is the default; only "b" needs a restart.
    if (form != QStringLiteral("a")) {
        cleanup();
        start({QStringLiteral("--reply"), form});
    }
    send(turn);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received ") + QString::fromLatin1(turn)),
                             kHangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached 042")), kLongestTurnMs);
    QCOMPARE(answerTo(query), answer);
}

void TestRotsim::bareCrIsSilentInTheBForm()
{
    cleanup();
    start({QStringLiteral("--reply"), QStringLiteral("b")});
    // Hamlib's GS-232B models follow each command that has no answer with
    // a bare CR; the first answer on the line must be the one to C.
    send(QByteArray());
    QCOMPARE(answerTo("C"), QByteArray("AZ=000\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received C")), kHangGuardMs);
    // The bare CR is logged as "received " with nothing after it, which shows that it was read as
    // a command and merely left unanswered.
    QCOMPARE(output_.filter(QStringLiteral("received")), QStringList({"received ", "received C"}));
}

void TestRotsim::rejectsAnUnknownReplyForm()
{
    // A process of its own, run beside the simulator from init(). Empty standard output means that
    // it gave up before printing a device line.
    QProcess other;
    other.start(QStringLiteral(VURN_ROTSIM), {QStringLiteral("--reply"), QStringLiteral("c")});
    QVERIFY(other.waitForFinished());
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 1);
    QCOMPARE(other.readAllStandardError(), QByteArray("vurn-rotsim: --reply takes a or b\n"));
    QCOMPARE(other.readAllStandardOutput(), QByteArray());
}

void TestRotsim::refusesMalformedCommands_data()
{
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("two digits") << QByteArray("M45");
    QTest::newRow("four digits") << QByteArray("M0045");
    QTest::newRow("past 450") << QByteArray("M451");
    QTest::newRow("not a digit") << QByteArray("M04a");
    QTest::newRow("lower case") << QByteArray("m045");
    QTest::newRow("W, two digits") << QByteArray("W42 000");
    QTest::newRow("W, no elevation") << QByteArray("W042");
    QTest::newRow("W, short elevation") << QByteArray("W042 00");
    QTest::newRow("W, comma") << QByteArray("W042,000");
    QTest::newRow("W, past 450") << QByteArray("W451 000");
    // 180 is the highest elevation W takes even without an elevation axis; "W042 180" is accepted
    // in answersInEitherForm().
    QTest::newRow("W, elevation past 180") << QByteArray("W042 181");
    QTest::newRow("C with a number but 2") << QByteArray("C3");
    QTest::newRow("unknown letter") << QByteArray("X");
    // In the A form a bare CR is answered as an error, unlike in the B form.
    QTest::newRow("empty") << QByteArray();
}

void TestRotsim::refusesMalformedCommands()
{
    QFETCH(QByteArray, command);

    QCOMPARE(answerTo(command), QByteArray("?>\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received ") + QString::fromLatin1(command)),
                             kHangGuardMs);
    // A refused command must not start a turn either, not even to the nearest allowed heading.
    QCOMPARE(heading(), 0);
}

void TestRotsim::stopHoldsTheHeading()
{
    send("M450");
    // Waits until the turn is seen under way, so that S interrupts a moving axis and not one that
    // has yet to start.
    QTRY_VERIFY_WITH_TIMEOUT(heading() > 0, kHangGuardMs);
    send("S");
    const int stoppedAt = heading();
    QVERIFY(stoppedAt > 0 && stoppedAt < 450);

    // Long enough for a turn still going to move by a good many degrees.
    QTest::qWait(300);
    // At 90 degrees per second a turn still going would have moved about 27 degrees in the wait.
    QCOMPARE(heading(), stoppedAt);
    QVERIFY(!printed(QStringLiteral("reached 450")));
}

void TestRotsim::azimuthElevationControllerTurnsBothAxes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("turn");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("answer");

    const QStringList azEl{QStringLiteral("--elevation")};
    const QStringList overTheTop{QStringLiteral("--over-the-top")};
    const QStringList azElB{QStringLiteral("--elevation"), QStringLiteral("--reply"), "b"};
    // Row names give the reply form first, then the query; "A, B" is the elevation query B in the
    // A form.
    QTest::newRow("A, C2") << azEl << QByteArray("W042 030") << QByteArray("C2")
                           << QByteArray("+0042+0030\r\n");
    QTest::newRow("A, B") << azEl << QByteArray("W042 030") << QByteArray("B")
                          << QByteArray("+0030\r\n");
    QTest::newRow("A, C") << azEl << QByteArray("W042 030") << QByteArray("C")
                          << QByteArray("+0042\r\n");
    QTest::newRow("B, C2") << azElB << QByteArray("W042 030") << QByteArray("C2")
                           << QByteArray("AZ=042  EL=030\r\n");
    QTest::newRow("B, B") << azElB << QByteArray("W042 030") << QByteArray("B")
                          << QByteArray("EL=030\r\n");
    // --over-the-top is given alone here, so it has to bring the elevation axis with it as well as
    // allow angles past 90.
    QTest::newRow("over the top") << overTheTop << QByteArray("W042 150") << QByteArray("C2")
                                  << QByteArray("+0042+0150\r\n");
}

void TestRotsim::azimuthElevationControllerTurnsBothAxes()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, turn);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, answer);

    cleanup();
    start(options + QStringList{QStringLiteral("--el-rate"), kTestRateDegPerSec});
    send(turn);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached 042")), kLongestTurnMs);
    // The last three digits of the turn, zeros kept as the log prints them: "W042 030" gives
    // "030".
    const QString elevation = QString::fromLatin1(turn.right(3));
    // Both axes are waited for before the query, since they arrive apart: in the last row 42
    // degrees take about half a second and 150 degrees about 1.7 s.
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached elevation ") + elevation),
                             kLongestTurnMs);
    QCOMPARE(answerTo(query), answer);
}

void TestRotsim::eachAxisTurnsAtItsOwnRate()
{
    cleanup();
    // The elevation turns a third as fast: 90 degrees on each axis, the
    // azimuth there while the elevation is still on its way.
    start({QStringLiteral("--elevation"), QStringLiteral("--el-rate"), QStringLiteral("30")});
    send("W090 090");
    // The azimuth needs 1 s and the elevation 3 s, which leaves about 2 s in which to catch the
    // elevation still moving.
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached 090")), kLongestTurnMs);
    const QByteArray atAzimuth = answerTo("C2");
    // In "+0090+0030" the elevation digits start at index 7, so this reads 30.
    QVERIFY2(atAzimuth.startsWith("+0090+0") && atAzimuth.mid(7, 3).toInt() < 90,
             atAzimuth.constData());
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached elevation 090")), kLongestTurnMs);
    QCOMPARE(answerTo("C2"), QByteArray("+0090+0090\r\n"));
}

void TestRotsim::movesRunUntilStopped_data()
{
    QTest::addColumn<QByteArray>("move");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("query");
    // The end of the axis's range the move would reach unstopped.
    QTest::addColumn<QString>("unstopped");

    QTest::newRow("R, ended by A")
        << QByteArray("R") << QByteArray("A") << QByteArray("C") << "reached 450";
    QTest::newRow("R, ended by S")
        << QByteArray("R") << QByteArray("S") << QByteArray("C") << "reached 450";
    QTest::newRow("U, ended by E")
        << QByteArray("U") << QByteArray("E") << QByteArray("B") << "reached elevation 180";
}

void TestRotsim::movesRunUntilStopped()
{
    QFETCH(QByteArray, move);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, query);
    QFETCH(QString, unstopped);

    cleanup();
    start({QStringLiteral("--over-the-top"), QStringLiteral("--el-rate"), kTestRateDegPerSec});
    // Like heading(), but with the row's query, as C and B answers have the same 7-byte shape in
    // the A form. Gives -1 for anything else.
    const auto position = [&] {
        const QByteArray answer = answerTo(query);
        return answer.size() == 7 && answer.startsWith("+0") ? answer.mid(2, 3).toInt() : -1;
    };
    send(move);
    QTRY_VERIFY_WITH_TIMEOUT(position() > 0, kHangGuardMs);
    send(end);
    const int stoppedAt = position();
    QVERIFY(stoppedAt > 0);
    // Long enough for a move still going to go on by a good many degrees.
    QTest::qWait(300);
    QCOMPARE(position(), stoppedAt);
    QVERIFY(!printed(unstopped));

    // L and D run back to 000 and end there.
    send(move == "R" ? "L" : "D");
    const QString back =
        move == "R" ? QStringLiteral("reached 000") : QStringLiteral("reached elevation 000");
    // The axis was stopped above 0, so it has a way to go back before this line is due.
    QTRY_VERIFY_WITH_TIMEOUT(printed(back), kLongestTurnMs);
    QCOMPARE(position(), 0);
}

void TestRotsim::elevationCommandsNeedAnElevationAxis_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");

    const QStringList azimuthOnly;
    const QStringList azEl{QStringLiteral("--elevation")};
    for (const char *command : {"U", "D", "E"})
        QTest::addRow("%s, azimuth only", command)
            << azimuthOnly << QByteArray(command) << QByteArray("?>\r\n");
    QTest::newRow("W past 90 without --over-the-top")
        << azEl << QByteArray("W042 091") << QByteArray("?>\r\n");
    // The speed is taken without an answer: the C after it is answered
    // first.
    QTest::newRow("X2") << azimuthOnly << QByteArray("X2") << QByteArray("+0000\r\n");
    // X5 is refused where X2 is taken, so the number after X is checked too.
    QTest::newRow("X5") << azimuthOnly << QByteArray("X5") << QByteArray("?>\r\n");
}

void TestRotsim::elevationCommandsNeedAnElevationAxis()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);

    cleanup();
    start(options);
    // The expected answer decides how to ask. A command that is taken silently is only sent, as
    // answerTo() would wait out its whole limit for it; if it did answer after all, that would
    // come back in place of the answer to C.
    if (answer.startsWith("?>")) {
        QCOMPARE(answerTo(command), answer);
    } else {
        send(command);
        QCOMPARE(answerTo("C"), answer);
    }
    // Neither axis may have moved: "W042 091" is refused as a whole, its valid azimuth included.
    QCOMPARE(answerTo("C2"), QByteArray("+0000+0000\r\n"));
}

void TestRotsim::keepsTheLineRawForAnyClient()
{
    // A client that sets nothing (a shell's echo, a script) gets the line as
    // the simulator left it: QSerialPort puts back what it found on open.
    line_.close();
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test process.
    const int client = ::open(QFile::encodeName(link_).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(client >= 0);
    QCOMPARE(::write(client, "C\r", 2), ssize_t(2));

    // A cooked line would turn the CR of the answer into LF for the client,
    // and echo the answer back to the simulator as a command of its own.
    QByteArray answer;
    QDeadlineTimer deadline(kAnswerWaitMs);
    pollfd watched{client, POLLIN, 0};
    // Once the deadline has passed, the remaining time is 0 and poll returns at once, which ends
    // the loop with what has been read.
    while (!answer.endsWith("\r\n") && ::poll(&watched, 1, int(deadline.remainingTime())) > 0) {
        char chunk[64];
        const ssize_t got = ::read(client, chunk, sizeof chunk);
        if (got <= 0)
            break;
        answer.append(chunk, got);
    }
    ::close(client);
    QCOMPARE(answer, QByteArray("+0000\r\n"));
    // Anything echoed would reach the simulator before a later command.
    QVERIFY(line_.open(QIODevice::ReadWrite));
    send("S");
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("received S")), kHangGuardMs);
    // An echoed answer would show up as a third line, "received +0000", between these two.
    QCOMPARE(output_.filter(QStringLiteral("received ")),
             QStringList({"received C", "received S"}));
}

void TestRotsim::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestRotsim::endsCleanlyOnSignal()
{
    QFETCH(int, signal);

    QCOMPARE(::kill(pid_t(sim_.processId()), signal), 0);
    QVERIFY(sim_.waitForFinished());
    // A process killed by the signal's default action would count as CrashExit, so this shows that
    // the simulator handles the signal and exits by itself.
    QCOMPARE(sim_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim_.exitCode(), 0);
    // The simulator has to remove its own link; nothing in the test does so before this point.
    QVERIFY(!isSymlink(link_));
}

// Needs no display, yet supplies the application object and event loop that QProcess, QSerialPort
// and the polling macros work with. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRotsim)
#include "tst_rotsim.moc"
