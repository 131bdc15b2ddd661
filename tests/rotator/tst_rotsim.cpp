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
constexpr int kAnswerWaitMs = 5000;
// At the test rate a 450-degree turn takes 5 s.
constexpr int kLongestTurnMs = 10000;

bool isSymlink(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

class TestRotsim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void turnsToTheHeadingAndReportsIt();
    void refusesMalformedCommands_data();
    void refusesMalformedCommands();
    void stopHoldsTheHeading();
    void keepsTheLineRawForAnyClient();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();

private:
    void collectOutput();
    bool printed(const QString &line);
    void send(const QByteArray &command);
    QByteArray answerTo(const QByteArray &command);
    int heading();

    QTemporaryDir dir_;
    QString link_;
    QProcess sim_;
    QStringList output_;
    QByteArray partialLine_;
    QSerialPort line_;
};

void TestRotsim::init()
{
    link_ = dir_.filePath(QStringLiteral("rotator"));
    output_.clear();
    partialLine_.clear();
    sim_.start(QStringLiteral(VURN_ROTSIM), {QStringLiteral("--rate"), kTestRateDegPerSec, link_});
    QVERIFY2(sim_.waitForStarted(), qPrintable(sim_.errorString()));
    QTRY_VERIFY((collectOutput(), !output_.isEmpty()));
    QVERIFY2(output_.first().startsWith(QStringLiteral("device /dev/")), qPrintable(output_.first()));
    QVERIFY(isSymlink(link_));

    line_.setPortName(link_);
    QVERIFY2(line_.open(QIODevice::ReadWrite), qPrintable(line_.errorString()));
}

void TestRotsim::cleanup()
{
    line_.close();
    if (sim_.state() != QProcess::NotRunning) {
        sim_.terminate();
        QVERIFY(sim_.waitForFinished());
    }
}

void TestRotsim::collectOutput()
{
    partialLine_ += sim_.readAllStandardOutput();
    for (qsizetype end; (end = partialLine_.indexOf('\n')) >= 0;) {
        output_ << QString::fromUtf8(partialLine_.left(end));
        partialLine_.remove(0, end + 1);
    }
}

bool TestRotsim::printed(const QString &line)
{
    collectOutput();
    return output_.contains(line);
}

void TestRotsim::send(const QByteArray &command)
{
    line_.write(command + '\r');
    QVERIFY(line_.flush());
}

// The answer to `command`, up to and with its CR LF.
QByteArray TestRotsim::answerTo(const QByteArray &command)
{
    send(command);
    QByteArray answer;
    QDeadlineTimer deadline(kAnswerWaitMs);
    while (!answer.endsWith("\r\n") && line_.waitForReadyRead(int(deadline.remainingTime())))
        answer += line_.readAll();
    return answer;
}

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
    QTRY_VERIFY(printed(QStringLiteral("received M045")));
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("reached 045")), kLongestTurnMs);
    QCOMPARE(answerTo("C"), QByteArray("+0045\r\n"));
    QTRY_VERIFY(printed(QStringLiteral("received C")));
}

void TestRotsim::refusesMalformedCommands_data()
{
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("two digits") << QByteArray("M45");
    QTest::newRow("four digits") << QByteArray("M0045");
    QTest::newRow("past 450") << QByteArray("M451");
    QTest::newRow("not a digit") << QByteArray("M04a");
    QTest::newRow("lower case") << QByteArray("m045");
    QTest::newRow("unknown letter") << QByteArray("X");
    QTest::newRow("empty") << QByteArray();
}

void TestRotsim::refusesMalformedCommands()
{
    QFETCH(QByteArray, command);

    QCOMPARE(answerTo(command), QByteArray("?>\r\n"));
    QTRY_VERIFY(printed(QStringLiteral("received ") + QString::fromLatin1(command)));
    QCOMPARE(heading(), 0);
}

void TestRotsim::stopHoldsTheHeading()
{
    send("M450");
    QTRY_VERIFY(heading() > 0);
    send("S");
    const int stoppedAt = heading();
    QVERIFY(stoppedAt > 0 && stoppedAt < 450);

    // Long enough for a turn still going to move by a good many degrees.
    QTest::qWait(300);
    QCOMPARE(heading(), stoppedAt);
    QVERIFY(!printed(QStringLiteral("reached 450")));
}

void TestRotsim::keepsTheLineRawForAnyClient()
{
    // A client that sets nothing (a shell's echo, a script) gets the line as
    // the simulator left it: QSerialPort puts back what it found on open.
    line_.close();
    const int client = ::open(QFile::encodeName(link_).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(client >= 0);
    QCOMPARE(::write(client, "C\r", 2), ssize_t(2));

    // A cooked line would turn the CR of the answer into LF for the client,
    // and echo the answer back to the simulator as a command of its own.
    QByteArray answer;
    QDeadlineTimer deadline(kAnswerWaitMs);
    pollfd watched{client, POLLIN, 0};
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
    QTRY_VERIFY(printed(QStringLiteral("received S")));
    QCOMPARE(output_.filter(QStringLiteral("received ")), QStringList({"received C", "received S"}));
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
    QCOMPARE(sim_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim_.exitCode(), 0);
    QVERIFY(!isSymlink(link_));
}

QTEST_GUILESS_MAIN(TestRotsim)
#include "tst_rotsim.moc"
