#include "pty.h"
#include "rotctld.h"
#include "rotator/hamliblink.h"
#include "rotator/rotatorcommand.h"

#include "hangguard.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Hamlib's dummy rotator turns 6 degrees a second; its longest turn here
// (0 to 46 degrees) takes under 8 s.
constexpr int kTurnWaitMs = kHangGuardMs;
// Long enough for anything that is going to arrive at all, a Hamlib
// timeout with its retries included.
constexpr int kEventWaitMs = kHangGuardMs;
constexpr auto kLineWait = kHangGuard;
// How long nothing more has to happen for "exactly one" to hold: past the
// next heading query of a link that reads the heading once a second.
constexpr int kQuietMs = 2500;
// The simulator's rate: fast enough that every turn arrives at once.
const QString kSimulatorRate = QStringLiteral("1000");

const QString kLostPrefix = QStringLiteral("Lost the Hamlib rotator %1 on %2: ");
const QString kLostSuffix = QStringLiteral(". The next Rotate or jog tries it again.");

// The newest heading a link has read, or NaN before the first.
class Headings : public QObject
{
public:
    explicit Headings(HamlibLink &link)
    {
        connect(&link, &HamlibLink::headingRead, this, [this](double deg) { m_last = deg; });
    }
    double last() const { return m_last; }

private:
    double m_last = std::nan("");
};

// vurn-rotsim on a pseudo-terminal, and what it prints.
class Simulator
{
public:
    bool start(const QString &replyForm)
    {
        m_link = m_dir.filePath(QStringLiteral("rotator"));
        m_process.start(QStringLiteral(VURN_ROTSIM),
                        {QStringLiteral("--rate"), kSimulatorRate, QStringLiteral("--reply"),
                         replyForm, m_link});
        if (!m_process.waitForStarted())
            return false;
        QDeadlineTimer deadline(kEventWaitMs);
        while (!printed(QStringLiteral("device"), true) && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        return QFileInfo::exists(m_link);
    }
    ~Simulator()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    QString link() const { return m_link; }

    // Whether the simulator has printed `line` (or with `prefix`, a line
    // starting with it).
    bool printed(const QString &line, bool prefix = false)
    {
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            m_output << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
        return std::any_of(m_output.cbegin(), m_output.cend(), [&](const QString &printedLine) {
            return prefix ? printedLine.startsWith(line) : printedLine == line;
        });
    }

    QStringList received()
    {
        printed({});
        return m_output.filter(QRegularExpression(QStringLiteral("^received ")));
    }

private:
    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_process;
    QStringList m_output;
    QByteArray m_pending;
};

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)

class TestHamlibLink : public QObject
{
    Q_OBJECT

private slots:
    void dummyTurnsAndJogs();
    void dummyRangeKnownOnceOpen();
    void dummyTurnsInElevation();
    void reopensAfterClose();
    void openFailures_data();
    void openFailures();
    void rotctldTurns();
    void rotctldGoingAwayGivesOneReport_data();
    void rotctldGoingAwayGivesOneReport();
    void rangeOfTheController_data();
    void rangeOfTheController();
    void gs232OnTheLine_data();
    void gs232OnTheLine();
    void gs232MovesOnTheLine_data();
    void gs232MovesOnTheLine();
    void deadLineLeavesTheEventLoopFree();
    void stopGoesAheadOfWaitingTurns_data();
    void stopGoesAheadOfWaitingTurns();
};

void TestHamlibLink::dummyTurnsAndJogs()
{
    HamlibLink link(1, QString(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    Headings headings(link);
    QVERIFY(link.openLink());
    link.setHeadingReading(true);

    link.turnTo(42);
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), 42.0, kTurnWaitMs);

    // Two jogs in a burst, as fast as the buttons are clicked.
    const double firstJog = vurn::JogCW(42);
    link.turnTo(firstJog);
    link.turnTo(vurn::JogCW(firstJog));
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), 46.0, kTurnWaitMs);
    QCOMPARE(failed.count(), 0);
}

// An azimuth-elevation controller: the elevation goes with the turn and
// comes back with the readings, within the range the model's caps give.
void TestHamlibLink::dummyTurnsInElevation()
{
    HamlibLink link(1, QString(), 0);
    link.setElevation(true);
    QSignalSpy failed(&link, &HamlibLink::failed);
    double elevationDeg = std::nan("");
    connect(&link, &HamlibLink::elevationRead, this,
            [&elevationDeg](double deg) { elevationDeg = deg; });
    Headings headings(link);
    QVERIFY(link.openLink());
    QCOMPARE(link.elevationRange(), std::make_pair(0.0, 90.0));
    link.setHeadingReading(true);

    link.turnTo(12, 24);
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), 12.0, kTurnWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(elevationDeg, 24.0, kTurnWaitMs);
    // Beyond the model's range: brought within it.
    link.turnTo(12, 120);
    QTRY_COMPARE_WITH_TIMEOUT(elevationDeg, 90.0, kTurnWaitMs);
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::dummyRangeKnownOnceOpen()
{
    HamlibLink link(1, QString(), 0);
    // Nothing is known before the link opens: the range any link has.
    QCOMPARE(link.azimuthRange(), std::make_pair(0.0, 360.0));
    QVERIFY(link.openLink());
    // The dummy turns -180..450: every direction is within reach.
    QCOMPARE(link.azimuthRange(), std::make_pair(-180.0, 450.0));
}

void TestHamlibLink::reopensAfterClose()
{
    HamlibLink link(1, QString(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    Headings headings(link);
    QVERIFY(link.openLink());
    QVERIFY(link.openLink()); // already open
    link.closeLink();
    link.closeLink(); // already closed
    // A closed link has no range, and sends nothing.
    QCOMPARE(link.azimuthRange(), std::make_pair(0.0, 360.0));
    link.turnTo(10);

    QVERIFY(link.openLink());
    link.setHeadingReading(true);
    link.turnTo(4);
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), 4.0, kTurnWaitMs);
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::openFailures_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("report");

    QTest::newRow("no such model")
        << 9999 << QStringLiteral("/dev/ttyUSB0")
        << QStringLiteral("Cannot open the Hamlib rotator 9999: Hamlib has no rotator model 9999 "
                          "(vurn --list-rotators lists those it has).");
    const QString missing = QStringLiteral("/nonexistent/ttyUSB0");
    QTest::newRow("no such device")
        << 601 << missing
        << QStringLiteral("Cannot open the Hamlib rotator 601 (Yaesu GS-232A) on %1: IO error.")
               .arg(missing);
    // A port nothing listens on: the probe's, closed again.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(freePort());
    QTest::newRow("no rotctld")
        << 2 << nobody
        << QStringLiteral("Cannot open the Hamlib rotator 2 (Hamlib NET rotctl) on %1: IO error.")
               .arg(nobody);
}

void TestHamlibLink::openFailures()
{
    QFETCH(int, model);
    QFETCH(QString, port);
    QFETCH(QString, report);

    HamlibLink link(model, port, 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    QVERIFY(!link.openLink());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), report);
    QCOMPARE(link.device(), port);
    // A link that did not open takes turns without a word.
    link.turnTo(42);
    link.stop();
    QVERIFY(!failed.wait(200));
    QCOMPARE(failed.count(), 1);
}

void TestHamlibLink::rotctldTurns()
{
    Rotctld daemon;
    QVERIFY(daemon.start());
    HamlibLink link(HamlibLink::kNetworkModel, daemon.address(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    QVERIFY(link.openLink());
    QCOMPARE(link.device(), daemon.address());

    link.turnTo(42);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.reading(), 42.0, kTurnWaitMs);
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::rotctldGoingAwayGivesOneReport_data()
{
    QTest::addColumn<bool>("readHeading");

    QTest::newRow("noticed by a turn") << false;
    QTest::newRow("noticed by heading reading") << true;
}

void TestHamlibLink::rotctldGoingAwayGivesOneReport()
{
    QFETCH(bool, readHeading);

    Rotctld daemon;
    QVERIFY(daemon.start());
    HamlibLink link(HamlibLink::kNetworkModel, daemon.address(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    Headings headings(link);
    QVERIFY(link.openLink());
    link.setHeadingReading(readHeading);
    link.turnTo(4);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.reading(), 4.0, kTurnWaitMs);

    daemon.kill();
    if (!readHeading)
        link.turnTo(8);
    QVERIFY(failed.wait(kEventWaitMs));
    const QString lost = failed.first().first().toString();
    const QString prefix =
        kLostPrefix.arg(QStringLiteral("2 (Hamlib NET rotctl)"), daemon.address());
    QVERIFY2(lost.startsWith(prefix) && lost.endsWith(kLostSuffix), qPrintable(lost));
    // No second report while nobody asks for anything.
    QVERIFY(!failed.wait(kQuietMs));
    QCOMPARE(failed.count(), 1);

    // A turn while the daemon is still away tries once more, and says so.
    link.turnTo(8);
    QVERIFY(failed.wait(kEventWaitMs));
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.last().first().toString(),
             QStringLiteral("Cannot open the Hamlib rotator 2 (Hamlib NET rotctl) on %1: IO error.")
                 .arg(daemon.address()));

    // Back again: the next turn opens the link and goes through.
    QVERIFY(daemon.start());
    link.turnTo(12);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.reading(), 12.0, kTurnWaitMs);
    if (readHeading)
        QTRY_COMPARE_WITH_TIMEOUT(headings.last(), 12.0, kTurnWaitMs);
    QCOMPARE(failed.count(), 2);
}

void TestHamlibLink::rangeOfTheController_data()
{
    QTest::addColumn<QStringList>("conf");
    QTest::addColumn<QList<double>>("turns");
    QTest::addColumn<double>("reading");
    QTest::addColumn<double>("heading");

    // A rotctld tells the link its range as the link opens.
    QTest::newRow("0..359.9 takes 360 as north")
        << QStringList{"min_az=0", "max_az=359.9"} << QList<double>{6, 360} << 0.0 << 0.0;
    QTest::newRow("-180..180 takes 354 as -6")
        << QStringList{"min_az=-180", "max_az=180"} << QList<double>{354} << -6.0 << 354.0;
    QTest::newRow("0..180 refuses 270")
        << QStringList{"min_az=0", "max_az=180"} << QList<double>{270} << 0.0 << 0.0;
}

void TestHamlibLink::rangeOfTheController()
{
    QFETCH(QStringList, conf);
    QFETCH(QList<double>, turns);
    QFETCH(double, reading);
    QFETCH(double, heading);

    Rotctld daemon(conf);
    QVERIFY(daemon.start());
    HamlibLink link(HamlibLink::kNetworkModel, daemon.address(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    Headings headings(link);
    QCOMPARE(link.azimuthRange(), std::make_pair(0.0, 360.0)); // until the daemon says
    QVERIFY(link.openLink());
    // What other programs aiming through VURN are told: the daemon's range
    // (single precision, as Hamlib keeps it).
    const auto setting = [&conf](int i) { return double(conf.at(i).section('=', 1).toFloat()); };
    QCOMPARE(link.azimuthRange(), std::make_pair(setting(0), setting(1)));
    link.setHeadingReading(true);

    for (const double azimuthDeg : turns) {
        const bool last = azimuthDeg == turns.last();
        link.turnTo(azimuthDeg);
        if (!last) {
            QTRY_COMPARE_WITH_TIMEOUT(daemon.reading(), azimuthDeg, kTurnWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(headings.last(), azimuthDeg, kTurnWaitMs);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(daemon.reading(), reading, kTurnWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), heading, kTurnWaitMs);
    // An azimuth the daemon would refuse was never sent: it would have
    // answered with an error, and the link reported it.
    QVERIFY(!failed.wait(kQuietMs));
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::gs232OnTheLine_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("replyForm");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("heading");
    // For an azimuth-elevation controller, the elevation turned to.
    QTest::addColumn<std::optional<double>>("elevation");
    const std::optional<double> none;

    // Hamlib's GS-232A and GS-232B models turn with W and read with C2; the
    // GS-232B follows each W with a bare CR.
    QTest::newRow("GS-232A, 42") << 601 << "a" << 42.0 << "W042 000" << 42.0 << none;
    QTest::newRow("GS-232A, jog CCW from 0")
        << 601 << "a" << vurn::JogCCW(0) << "W358 000" << 358.0 << none;
    QTest::newRow("GS-232A, 360 within its range")
        << 601 << "a" << 360.0 << "W360 000" << 0.0 << none;
    QTest::newRow("GS-232B, 42") << 603 << "b" << 42.0 << "W042 000" << 42.0 << none;
    QTest::newRow("GS-232B, 42 at 45 elevation")
        << 603 << "b" << 42.0 << "W042 045" << 42.0 << std::optional(45.0);
}

void TestHamlibLink::gs232OnTheLine()
{
    QFETCH(int, model);
    QFETCH(QString, replyForm);
    QFETCH(double, azimuth);
    QFETCH(QString, command);
    QFETCH(double, heading);
    QFETCH(std::optional<double>, elevation);

    Simulator simulator;
    QVERIFY(simulator.start(replyForm));
    HamlibLink link(model, simulator.link(), 0);
    link.setElevation(elevation.has_value());
    QSignalSpy failed(&link, &HamlibLink::failed);
    Headings headings(link);
    QVERIFY(link.openLink());

    if (elevation)
        link.turnTo(azimuth, *elevation);
    else
        link.turnTo(azimuth);
    QTRY_VERIFY_WITH_TIMEOUT(simulator.printed(QStringLiteral("received ") + command),
                             kEventWaitMs);
    link.setHeadingReading(true);
    QTRY_COMPARE_WITH_TIMEOUT(headings.last(), heading, kEventWaitMs);
    QVERIFY(simulator.received().contains(QStringLiteral("received C2")));
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::gs232MovesOnTheLine_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("replyForm");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("speed");
    // What the simulator receives, from the move to the turn after it.
    QTest::addColumn<QStringList>("received");

    const int left = int(vurn::MoveDirection::Left);
    const int right = int(vurn::MoveDirection::Right);
    // rot_move() of Hamlib's GS-232A and GS-232B models: R and L, the
    // speed first as X1 to X4 when one is given; the turn after it is W.
    QTest::newRow("GS-232A, left")
        << 601 << "a" << left << -1 << QStringList{"received L", "received W042 000"};
    QTest::newRow("GS-232A, right at 50")
        << 601 << "a" << right << 50
        << QStringList{"received X2", "received R", "received W042 000"};
    QTest::newRow("GS-232B, right")
        << 603 << "b" << right << -1 << QStringList{"received R", "received W042 000"};
}

void TestHamlibLink::gs232MovesOnTheLine()
{
    QFETCH(int, model);
    QFETCH(QString, replyForm);
    QFETCH(int, direction);
    QFETCH(int, speed);
    QFETCH(QStringList, received);

    Simulator simulator;
    QVERIFY(simulator.start(replyForm));
    HamlibLink link(model, simulator.link(), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    QVERIFY(!link.canMove());
    QVERIFY(link.openLink());
    QVERIFY(link.canMove());

    link.move(vurn::MoveDirection(direction), speed);
    QTRY_VERIFY_WITH_TIMEOUT(simulator.printed(received.at(received.size() - 2)), kEventWaitMs);
    link.turnTo(42);
    QTRY_VERIFY_WITH_TIMEOUT(simulator.printed(received.last()), kEventWaitMs);
    // The GS-232B model's bare CRs after each command aside.
    QCOMPARE(simulator.received().filter(QRegularExpression(QStringLiteral("^received .+"))),
             received);
    QCOMPARE(failed.count(), 0);
}

void TestHamlibLink::deadLineLeavesTheEventLoopFree()
{
    Pty pty;
    // Held open so the line stays up while the link closes and reopens it.
    const int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    const QString device = QString::fromStdString(pty.slavePath());

    HamlibLink link(601, device, 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    QVERIFY(link.openLink());
    link.setHeadingReading(true);
    // The worker now waits for an answer nobody sends.
    std::string line = pty.read(3, kLineWait);
    QCOMPARE(line, std::string("C2\r"));
    link.setHeadingReading(false);

    // While it waits, the event loop runs on: a timer fires, a queued call
    // is made, and a burst of turns returns at once, each replacing the
    // last.
    QStringList events;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&events] {
        if (!events.contains(QStringLiteral("tick")))
            events << QStringLiteral("tick");
    });
    ticker.start();
    QMetaObject::invokeMethod(
        this, [&events] { events << QStringLiteral("queued call"); }, Qt::QueuedConnection);
    connect(&link, &HamlibLink::failed, this, [&events] { events << QStringLiteral("report"); });
    link.turnTo(40);
    link.turnTo(42);
    link.turnTo(44);

    QVERIFY(failed.wait(kEventWaitMs));
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.last(), QStringLiteral("report"));
    QCOMPARE(failed.first().first().toString(),
             kLostPrefix.arg(QStringLiteral("601 (Yaesu GS-232A)"), device)
                 + QStringLiteral("Communication timed out") + kLostSuffix);

    // Then the link opens the line again and sends the newest turn only.
    while (line.find("W044 000\r") == std::string::npos) {
        const std::string more = pty.read(1, kLineWait);
        if (more.empty())
            break;
        line += more;
    }
    QVERIFY2(line.find("W044 000\r") != std::string::npos, line.c_str());
    QCOMPARE(line.find('W'), line.find("W044 000\r"));
    QVERIFY(!failed.wait(200));
    QCOMPARE(failed.count(), 1);
    link.closeLink();
    ::close(slave);
}

void TestHamlibLink::stopGoesAheadOfWaitingTurns_data()
{
    QTest::addColumn<QStringList>("actions");
    // What the controller receives once it has answered the heading query.
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("a turn before the stop is dropped")
        << QStringList{"turn 30", "stop"} << QByteArray("S\r");
    QTest::newRow("a turn after the stop follows it")
        << QStringList{"stop", "turn 40"} << QByteArray("S\rW040 000\r");
    QTest::newRow("turns, stop, turn")
        << QStringList{"turn 10", "turn 20", "stop", "turn 40"} << QByteArray("S\rW040 000\r");
    QTest::newRow("stops in a row, one sent")
        << QStringList{"turn 10", "stop", "stop"} << QByteArray("S\r");
}

void TestHamlibLink::stopGoesAheadOfWaitingTurns()
{
    QFETCH(QStringList, actions);
    QFETCH(QByteArray, received);

    // Hamlib's GS-232A model on a pseudo-terminal, this test being the
    // controller: the worker waits in a heading query for as long as the
    // test takes to answer, while the requests come in.
    Pty pty;
    HamlibLink link(601, QString::fromStdString(pty.slavePath()), 0);
    QSignalSpy failed(&link, &HamlibLink::failed);
    QVERIFY(link.openLink());
    link.setHeadingReading(true);
    QCOMPARE(pty.read(3, kLineWait), std::string("C2\r"));
    link.setHeadingReading(false);

    for (const QString &action : actions) {
        if (action.startsWith(QStringLiteral("turn ")))
            link.turnTo(action.section(QLatin1Char(' '), 1).toDouble());
        else if (action == QStringLiteral("stop"))
            link.stop();
        else
            QFAIL(qPrintable(action));
    }
    QCOMPARE(pty.write("+0010+0000\r\n"), std::size_t(12));

    // What was asked for, however long the machine takes to send it, and
    // then all that comes in kQuietMs, long past the worker's chance to
    // send more. A heading query the worker had taken up before reading
    // was turned off may still go out after the stop (never before it):
    // both are right, so it is left out of what is compared, once.
    const QByteArray query = "C2\r";
    QByteArray line;
    const auto withoutQuery = [&] {
        QByteArray commands = line;
        if (const qsizetype at = commands.indexOf(query); at > 0)
            commands.remove(at, query.size());
        return commands;
    };
    for (QDeadlineTimer guard(kLineWait);
         withoutQuery().size() < received.size() && !guard.hasExpired();)
        line += QByteArray::fromStdString(pty.read(1, 10ms));
    line += QByteArray::fromStdString(
        pty.read(std::size_t(query.size()) + 1, std::chrono::milliseconds(kQuietMs)));
    QCOMPARE(withoutQuery(), received);
    QCOMPARE(failed.count(), 0);
    link.closeLink();
}

QTEST_GUILESS_MAIN(TestHamlibLink)
#include "tst_hamliblink.moc"
