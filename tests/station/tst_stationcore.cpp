// The station with no window at all: the built-in GS-232 line on a real
// pseudo-terminal, the network module loaded from the build tree as the
// program loads it, and rotctld clients and logger packets on loopback.

#include "app/modules.h"
#include "geometry/azimuth.h"
#include "geometry/locator.h"
#include "sky/skyposition.h"
#include "station/station.h"

#include "freeport.h"
#include "linebytes.h"
#include "pty.h"
#include "rotctld.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The network module, loaded as the program loads it.
NetworkServiceLoader networkModule()
{
    return Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
}

constexpr auto kLineTimeout = kHangGuard;
// A reopened line comes back within one reopen interval; waited for with a
// hang guard.
constexpr auto kReopenTimeout = kHangGuard;
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
// How long a line is watched for a command that may not come.
constexpr auto kAimWatch = 5s;

// How Hamlib's network client (rotctl -m 2) asks rotctld to turn and to stop.
QByteArray setPosition(int azimuthDeg)
{
    return QStringLiteral("P %1.000000 0.000000\n").arg(azimuthDeg).toLatin1();
}
const QByteArray kStopRequest = "S\n";

// A pseudo-terminal reached through a link of its own, as a USB adapter is
// through its /dev/serial/by-id name: the adapter can be pulled (the link
// goes, the line hangs up) and plugged back (a new line behind the same name).
class Adapter
{
public:
    explicit Adapter(const QString &name)
        : m_name(name)
    {
        plugIn();
    }

    void plugIn()
    {
        m_line = std::make_unique<Pty>();
        QFile::remove(m_name);
        QFile::link(QString::fromStdString(m_line->slavePath()), m_name);
    }
    void pull()
    {
        QFile::remove(m_name);
        m_line.reset();
    }
    Pty &line() { return *m_line; }

private:
    QString m_name;
    std::unique_ptr<Pty> m_line;
};

} // namespace

class TestStationCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsReachTheLine_data();
    void commandsReachTheLine();
    void rotctldClientTurnsAndStops();
    void startsAgainWhenItsPortWasTaken();
    void rotctldClientMovesUntilTheNextTurn();
    void lostLineAnswersNoLinkAndComesBack();
    void packetsWithoutLinkAreCountedNotActedOn();
    void clientsAreToldTheRangeOfAReopenedLink();
    void choiceTakesWholeOrNotAtAll_data();
    void choiceTakesWholeOrNotAtAll();
    void headingsAreTheAntennasBearing_data();
    void headingsAreTheAntennasBearing();
    void followsTheSunUntilAnotherAim_data();
    void followsTheSunUntilAnotherAim();
    void toleranceHoldsSmallSteps();
    void azimuthElevationRotor_data();
    void azimuthElevationRotor();
    void azimuthAloneKeepsTheElevation_data();
    void azimuthAloneKeepsTheElevation();
    void staleHeadingIsNotAnswered();
    void lineRefusesWhatItCannotCarry();
    void trackersPassKeepsItsSide();
    void followedPassKeepsOneSide();

private:
    void start(bool reconnect, const QString &listen = {}, bool udp = false);
    void start(const ControllerChoice &controller, const QString &listen);
    // A station on `settings`, its link and network opened, started again
    // on other free ports (the listen= port when it is m_port, the UDP
    // ports when it listens for them) while one was taken: the report,
    // empty when all went well.
    QString startStation(StationSettings &settings);
    // An azimuth-elevation rotor whose heading is read, turned up to
    // `maxElevation`, with a rotctld server on loopback.
    void startAzimuthElevation(double maxElevation);
    // Reads from the controller's end while the event loop runs.
    QByteArray readLine(Pty &line, std::size_t count,
                        std::chrono::milliseconds timeout = kLineTimeout);
    // The same, leaving out the heading queries asked meanwhile.
    QByteArray readCommands(Pty &line, std::size_t count,
                            std::chrono::milliseconds timeout = kLineTimeout);
    // One request from a rotctld client and the reply's first `replyBytes`,
    // or the reply up to its end `until` where that comes first.
    QByteArray ask(const QByteArray &request, qsizetype replyBytes, const QByteArray &until = {});

    QTemporaryDir m_dir;
    std::unique_ptr<Adapter> m_adapter;
    std::unique_ptr<Station> m_station;
    QString m_device;
    quint16 m_port = 0;
    // The UDP rotor ports, free ones, while start() was asked for them.
    quint16 m_n1mmPort = 0;
    quint16 m_pstPort = 0;
};

void TestStationCore::initTestCase()
{
    // Settings written by a choice go to a folder of the test's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    m_device = m_dir.filePath(QStringLiteral("by-id-adapter"));
}

void TestStationCore::init()
{
    m_adapter = std::make_unique<Adapter>(m_device);
}

void TestStationCore::cleanup()
{
    m_station.reset();
    m_adapter.reset();
}

void TestStationCore::start(bool reconnect, const QString &listen, bool udp)
{
    StationSettings settings;
    settings.controller.port = m_device;
    settings.controller.reconnect = reconnect;
    settings.network.listen = listen;
    settings.network.udp = udp;
    QCOMPARE(startStation(settings), QString());
}

void TestStationCore::start(const ControllerChoice &controller, const QString &listen)
{
    StationSettings settings;
    settings.controller = controller;
    settings.controller.port = m_device;
    settings.network.listen = listen;
    QCOMPARE(startStation(settings), QString());
}

QString TestStationCore::startStation(StationSettings &settings)
{
    return startOnFreePorts([&](int attempt) {
        if (attempt > 0)
            settings.network.listen = listenOnAnotherFreePort(settings.network.listen, m_port);
        if (settings.network.udp) {
            m_n1mmPort = freeUdpPort();
            m_pstPort = freeUdpPort();
            if (m_n1mmPort == 0 || m_pstPort == 0 || m_n1mmPort == m_pstPort)
                return QStringLiteral("No two UDP ports free.");
            settings.network.n1mmPort = m_n1mmPort;
            settings.network.pstPort = m_pstPort;
        }
        m_station.reset();
        m_station = std::make_unique<Station>(settings, networkModule());
        if (QString linkReport = m_station->openLink({}); !linkReport.isEmpty())
            return linkReport;
        return m_station->openNetwork();
    });
}

QByteArray TestStationCore::readLine(Pty &line, std::size_t count,
                                     std::chrono::milliseconds timeout)
{
    std::string got;
    QDeadlineTimer deadline(timeout);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += line.read(count - got.size(), 10ms);
    }
    return QByteArray::fromStdString(got);
}

void TestStationCore::startAzimuthElevation(double maxElevation)
{
    ControllerChoice controller;
    controller.readHeading = true;
    controller.elevation = true;
    controller.maxElevationDeg = maxElevation;
    m_port = freePort();
    start(controller, QStringLiteral("127.0.0.1:%1").arg(m_port));
}

QByteArray TestStationCore::readCommands(Pty &line, std::size_t count,
                                         std::chrono::milliseconds timeout)
{
    QByteArray got;
    QDeadlineTimer deadline(timeout);
    while (std::size_t(got.size()) < count && !deadline.hasExpired()) {
        got += readLine(line, count - std::size_t(got.size()), 10ms);
        got.replace("C2\r", "");
        got.replace("C\r", "");
    }
    return got;
}

QByteArray TestStationCore::ask(const QByteArray &request, qsizetype replyBytes,
                                const QByteArray &until)
{
    // The server runs on this thread's event loop: the client waits by
    // turning it, never by blocking.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    client.write(request);
    QByteArray reply;
    QDeadlineTimer deadline(kLineTimeout);
    while (reply.size() < replyBytes && !(!until.isEmpty() && reply.endsWith(until))
           && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reply += client.readAll();
    }
    return reply;
}

void TestStationCore::commandsReachTheLine_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("target");
    QTest::newRow("turn to the target it has")
        << QStringList{"turn 0"} << QByteArray("M000\r") << 0.0;
    QTest::newRow("turn") << QStringList{"turn 42"} << QByteArray("M042\r") << 42.0;
    QTest::newRow("jogs wrap at north") << QStringList{"turn 360", "cw", "ccw", "ccw"}
                                        << QByteArray("M360\rM002\rM000\rM358\r") << 358.0;
    QTest::newRow("long path") << QStringList{"long 42"} << QByteArray("M222\r") << 222.0;
    QTest::newRow("turn and stop")
        << QStringList{"turn 270", "stop"} << QByteArray("M270\rS\r") << 270.0;
}

void TestStationCore::commandsReachTheLine()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, bytes);
    QFETCH(double, target);
    start(false);
    QSignalSpy targets(m_station.get(), &Station::targetChanged);
    for (const QString &step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const double value = step.section(QLatin1Char(' '), 1).toDouble();
        if (verb == QLatin1String("turn"))
            QVERIFY(m_station->turnSelected(Aim{value}).sent);
        else if (verb == QLatin1String("cw") || verb == QLatin1String("ccw"))
            QVERIFY(m_station->jog(0, verb == QLatin1String("cw")).sent);
        else if (verb == QLatin1String("long"))
            QVERIFY(m_station->turnSelected(Aim{value, std::nullopt, Aim::Path::Long}).sent);
        else if (verb == QLatin1String("stop"))
            m_station->stopRotator();
        // One command at a time, as clicks come.
        QTest::qWait(100);
    }
    QCOMPARE(readLine(m_adapter->line(), std::size_t(bytes.size())), bytes);
    QCOMPARE(m_station->target(), target);
    // Whoever follows the target (the map) saw it change.
    if (!targets.isEmpty())
        QCOMPARE(targets.last().at(0).toDouble(), target);
    QCOMPARE(targets.isEmpty(), steps == QStringList{QStringLiteral("turn 0")});
}

void TestStationCore::rotctldClientTurnsAndStops()
{
    m_port = freePort();
    start(false, QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(m_station->rotorState(0).sentDeg, std::nullopt);
    QCOMPARE(ask(setPosition(42), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), kCommandBytes), QByteArray("M042\r"));
    // The turn is the station's: its target, and what p reads back.
    QCOMPARE(m_station->target(), 42.0);
    QCOMPARE(m_station->rotorState(0).sentDeg, std::optional<double>(42.0));
    QCOMPARE(ask("p\n", 11), QByteArray("42.00\n0.00\n"));
    QCOMPARE(ask(kStopRequest, 7), QByteArray("RPRT 0\n"));
    QCOMPARE(StopOnLine(m_adapter->line(), kHangGuardMs), QByteArray("S\r"));
    // Stopped: nothing is on its way any more.
    QCOMPARE(m_station->rotorState(0).sentDeg, std::nullopt);
    QVERIFY(m_station->rotorState(0).stopped);
}

// A port found free that another program takes before the station binds
// it: the station is started again on another, and serves there.
void TestStationCore::startsAgainWhenItsPortWasTaken()
{
    m_port = freePort();
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, m_port));
    const quint16 taken = m_port;
    start(false, QStringLiteral("127.0.0.1:%1").arg(m_port));
    QVERIFY(m_port != taken);
    QCOMPARE(ask(setPosition(42), 7), QByteArray("RPRT 0\n"));
}

void TestStationCore::rotctldClientMovesUntilTheNextTurn()
{
    m_port = freePort();
    start(false, QStringLiteral("127.0.0.1:%1").arg(m_port));
    QVERIFY(m_station->rotorState(0).canMove);
    QCOMPARE(ask(setPosition(42), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), kCommandBytes), QByteArray("M042\r"));
    // rotctl's move anticlockwise, as netrotctl writes it: the antenna
    // goes nowhere in particular, and nothing is sent to a position.
    QCOMPARE(ask("M 8 50\n", 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), 2), QByteArray("L\r"));
    QCOMPARE(m_station->rotorState(0).sentDeg, std::nullopt);
    QVERIFY(!m_station->rotorState(0).stopped);
    // Up on a rotor turned in azimuth only is refused, and nothing sent.
    QCOMPARE(ask("M UP 50\n", 8), QByteArray("RPRT -1\n"));
    QCOMPARE(m_station->move(0, Move::Up, 50).outcome, TurnOutcome::Refused);
    // The next turn ends the move first; the same target as before goes
    // out again, since the antenna has moved off it.
    QCOMPARE(ask(setPosition(42), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), 7), QByteArray("A\rM042\r"));
    QCOMPARE(m_station->rotorState(0).sentDeg, std::optional<double>(42.0));
}

void TestStationCore::lostLineAnswersNoLinkAndComesBack()
{
    m_port = freePort();
    start(true, QStringLiteral("127.0.0.1:%1").arg(m_port));
    QSignalSpy failures(m_station.get(), &Station::linkFailed);

    // The adapter is pulled: one report, not final, and no link for clients.
    m_adapter->pull();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1,
                              int(std::chrono::milliseconds(kLineTimeout).count()));
    QCOMPARE(failures.first().at(1).toBool(), false);
    // It comes back by itself: the report asks nobody to start again.
    QCOMPARE(failures.first().at(0).toString(),
             QStringLiteral("Lost the rotator port %1: the device went away or refused a write. "
                            "VURN opens it again as soon as it returns.")
                 .arg(m_device));
    QCOMPARE(m_station->linkState(), Station::LinkState::Lost);
    // Nor where the antenna points: rotctld answers p so when its rotator's
    // position cannot be read.
    for (const QByteArray &request :
         {setPosition(42), kStopRequest, QByteArray("K\n"), QByteArray("p\n")})
        QCOMPARE(ask(request, 8), QByteArray("RPRT -6\n"));
    // A window's Rotate meanwhile sends nothing and asks nothing.
    QCOMPARE(m_station->turnSelected(Aim{10}).reason, QString());

    // Plugged back in behind the same name: the next turn goes out on it,
    // and the outage was reported once.
    m_adapter->plugIn();
    QTRY_COMPARE_WITH_TIMEOUT(m_station->linkState(), Station::LinkState::Open,
                              int(std::chrono::milliseconds(kReopenTimeout).count()));
    QCOMPARE(ask(setPosition(44), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), kCommandBytes), QByteArray("M044\r"));
    QCOMPARE(failures.count(), 1);
}

void TestStationCore::packetsWithoutLinkAreCountedNotActedOn()
{
    start(true, {}, true);
    m_adapter->pull();
    QTRY_COMPARE_WITH_TIMEOUT(m_station->linkState(), Station::LinkState::Lost, kHangGuardMs);
    QUdpSocket sender;
    const QByteArray turn = "<PST><AZIMUTH>123</AZIMUTH></PST>";
    for (int i = 0; i < 3; ++i)
        sender.writeDatagram(turn, QHostAddress::LocalHost, m_pstPort);
    QTRY_COMPARE_WITH_TIMEOUT(m_station->refusedRequests(), quint64(3), kHangGuardMs);
    QCOMPARE(m_station->target(), 0.0);
}

void TestStationCore::clientsAreToldTheRangeOfAReopenedLink()
{
    // Hamlib's network model against a real rotctld, which comes back after
    // a restart with a controller that turns -180 to 180.
    Rotctld daemon({QStringLiteral("min_az=0"), QStringLiteral("max_az=360")});
    QVERIFY(daemon.start());
    m_port = freePort();
    StationSettings settings;
    settings.controller.model = QStringLiteral("2");
    settings.controller.port = daemon.address();
    settings.network.listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    QCOMPARE(startStation(settings), QString());
    QCOMPARE(ask(setPosition(270), 7), QByteArray("RPRT 0\n"));
    // The turn has reached the daemon (its dummy rotator moves off 0) before
    // the daemon goes; else that turn fails too, and is a second report.
    QTRY_VERIFY_WITH_TIMEOUT(daemon.reading() > 0.0, kHangGuardMs);

    daemon.kill();
    Rotctld southCentred({QStringLiteral("min_az=-180"), QStringLiteral("max_az=180")});
    southCentred.setPort(daemon.port());
    QSignalSpy failures(m_station.get(), &Station::linkFailed);
    // The next turn finds the old daemon gone and reports it once ...
    QCOMPARE(ask(setPosition(10), 7), QByteArray("RPRT 0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kHangGuardMs);
    QVERIFY(southCentred.start());
    // ... the one after opens the new one, whose range the rotor plans in:
    // 270 is -90 to it, and the clients are still told every bearing.
    QCOMPARE(ask(setPosition(20), 7), QByteArray("RPRT 0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotor(0)->azimuthRange(),
                              (std::pair<double, double>(-180.0, 180.0)), kHangGuardMs);
    QCOMPARE(m_station->rotorState(0).range, (std::pair<double, double>(0.0, 360.0)));
    QCOMPARE(ask(setPosition(270), 7), QByteArray("RPRT 0\n"));
    // On its way to -90, the only way there.
    QTRY_VERIFY_WITH_TIMEOUT(southCentred.reading() < 0.0, kHangGuardMs);
}

void TestStationCore::choiceTakesWholeOrNotAtAll_data()
{
    QTest::addColumn<bool>("badLink");
    QTest::addColumn<bool>("badListen");
    QTest::newRow("link fails") << true << false;
    QTest::newRow("listener fails") << false << true;
}

void TestStationCore::choiceTakesWholeOrNotAtAll()
{
    QFETCH(bool, badLink);
    QFETCH(bool, badListen);
    m_port = freePort();
    start(false, QStringLiteral("127.0.0.1:%1").arg(m_port));
    const StationSettings before = m_station->settings();

    // Another program holds the port the new choice wants.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 freeOne = freePort();
    Pty otherLine;
    StationSettings next = before;
    next.controller.port = badLink ? m_dir.filePath(QStringLiteral("no-such-device"))
                                   : QString::fromStdString(otherLine.slavePath());
    next.network.listen =
        QStringLiteral("127.0.0.1:%1").arg(badListen ? holder.serverPort() : freeOne);

    QVERIFY(!m_station->apply(next, {}).isEmpty());
    // Nothing of it is in use: the old line, the old listener, the old settings.
    QCOMPARE(m_station->device(), before.controller.port);
    QCOMPARE(m_station->settings().network.listen, before.network.listen);
    QCOMPARE(ask(setPosition(42), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readLine(m_adapter->line(), kCommandBytes), QByteArray("M042\r"));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, freeOne);
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QAbstractSocket::UnconnectedState, kHangGuardMs);
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!QFile::exists(settingsFilePath()));
}

void TestStationCore::headingsAreTheAntennasBearing_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("bidirectional");
    QTest::addColumn<double>("maxDeg");
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<QByteArray>("answered");

    // The controller's zero is 10 degrees anticlockwise of the antenna's.
    QTest::newRow("offset") << 10.0 << false << 360.0 << 200 << QByteArray("M190\r")
                            << QByteArray("+0190") << QByteArray("200.00\n");
    QTest::newRow("offset across north") << 10.0 << false << 360.0 << 5 << QByteArray("M355\r")
                                         << QByteArray("+0355") << QByteArray("5.00\n");
    // An overlap controller past its full turn points the antenna at 40.
    QTest::newRow("overlap") << 0.0 << false << 450.0 << 40 << QByteArray("M040\r")
                             << QByteArray("AZ=400") << QByteArray("40.00\n");
    // A dipole asked for 200 turns to 20, and points the way asked.
    QTest::newRow("both ways") << 0.0 << true << 360.0 << 200 << QByteArray("M020\r")
                               << QByteArray("+0020") << QByteArray("200.00\n");
    // A reading the controller cannot give is dropped: p has none to answer.
    QTest::newRow("beyond the range") << 0.0 << false << 360.0 << 42 << QByteArray("M042\r")
                                      << QByteArray("+0999") << QByteArray("42.00\n");
}

// Whatever the controller's frame, everything answered is the antenna's
// bearing: the heading other programs read, and what p answers.
void TestStationCore::headingsAreTheAntennasBearing()
{
    QFETCH(double, offset);
    QFETCH(bool, bidirectional);
    QFETCH(double, maxDeg);
    QFETCH(int, request);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reading);
    QFETCH(QByteArray, answered);

    ControllerChoice controller;
    controller.readHeading = true;
    controller.offsetDeg = offset;
    controller.bidirectional = bidirectional;
    controller.minDeg = 0.0;
    controller.maxDeg = maxDeg;
    m_port = freePort();
    start(controller, QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(ask(setPosition(request), 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readCommands(m_adapter->line(), kCommandBytes), sent);

    m_adapter->line().write(reading.toStdString() + "\r");
    const bool believed = !reading.endsWith("999");
    if (believed) {
        QTRY_VERIFY_WITH_TIMEOUT(m_station->rotorState(0).headingDeg.has_value(), kHangGuardMs);
        QCOMPARE(*m_station->rotorState(0).headingDeg,
                 answered.left(answered.indexOf('.')).toDouble());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_station->rotor(0)->droppedReadings(), quint64(1), kHangGuardMs);
        QCOMPARE(m_station->rotorState(0).headingDeg, std::nullopt);
    }
    QCOMPARE(ask("p\n", answered.size() + 5), answered + "0.00\n");
}

// A tracker's stream of small steps: an aim within the tolerance of the
// last one sent is taken as the target but not sent.
void TestStationCore::toleranceHoldsSmallSteps()
{
    ControllerChoice controller;
    controller.elevation = true;
    controller.toleranceDeg = 2.0;
    m_port = freePort();
    start(controller, QStringLiteral("127.0.0.1:%1").arg(m_port));
    for (const QByteArray &request :
         {QByteArray("P 120.00 45.00\n"), QByteArray("P 121.00 45.00\n"),
          QByteArray("P 121.00 46.00\n"), QByteArray("P 123.00 46.00\n")})
        QCOMPARE(ask(request, 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readCommands(m_adapter->line(), 18), QByteArray("W120 045\rW123 046\r"));
    // The target is the last aim, sent or not.
    QCOMPARE(m_station->rotorState(0).targetDeg, 123.0);
    QCOMPARE(m_station->rotorState(0).sentDeg, std::optional(123.0));
    // Each P answered at once; the line kept what it carried.
    QCOMPARE(readLine(m_adapter->line(), 1, 300ms), QByteArray());
}

void TestStationCore::azimuthElevationRotor_data()
{
    QTest::addColumn<double>("maxElevation");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<QByteArray>("answered");

    // gpredict asks with "P %.2f %.2f"; some locales give it a decimal comma.
    QTest::newRow("gpredict") << 90.0 << QByteArray("P 120.40 44.60\n") << QByteArray("W120 045\r")
                              << QByteArray("AZ=120  EL=045") << QByteArray("120.00\n45.00\n");
    QTest::newRow("decimal comma")
        << 90.0 << QByteArray("P 174,46 0,00\n") << QByteArray("W174 000\r")
        << QByteArray("+0174+0000") << QByteArray("174.00\n0.00\n");
    // Read over the top: the controller at 30, 100 points the antenna at
    // 210, 80, which is what is answered.
    QTest::newRow("over the top") << 180.0 << QByteArray("P 210 80\n") << QByteArray("W210 080\r")
                                  << QByteArray("AZ=030EL=100") << QByteArray("210.00\n80.00\n");
    // Past the elevation range: refused, nothing sent.
    QTest::newRow("past the zenith")
        << 90.0 << QByteArray("P 120 95\n") << QByteArray() << QByteArray() << QByteArray();
}

// An azimuth-elevation rotor on the built-in line: W and C2, and both axes
// answered in the antenna's frame.
void TestStationCore::azimuthElevationRotor()
{
    QFETCH(double, maxElevation);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reading);
    QFETCH(QByteArray, answered);

    startAzimuthElevation(maxElevation);
    QVERIFY(ask("\\dump_state\n", 120, "done\n")
                .contains(QStringLiteral("max_el=%1.000000\nsouth_zero=0\nrot_type=AzEl\n")
                              .arg(maxElevation)
                              .toLatin1()));
    if (sent.isEmpty()) {
        QCOMPARE(ask(request, 8), QByteArray("RPRT -1\n"));
        QByteArray rest = readLine(m_adapter->line(), 64, 300ms);
        // A heading query the watch caught halfway: the rest of it.
        for (QByteArray more = "?"; !more.isEmpty() && !rest.isEmpty() && !rest.endsWith('\r');)
            rest += more = readLine(m_adapter->line(), 1);
        rest.replace("C2\r", "");
        QCOMPARE(rest, QByteArray());
        return;
    }
    QCOMPARE(ask(request, 7), QByteArray("RPRT 0\n"));
    QCOMPARE(readCommands(m_adapter->line(), std::size_t(sent.size())), sent);
    m_adapter->line().write(reading.toStdString() + "\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_station->rotorState(0).elevationDeg.has_value(), kHangGuardMs);
    QCOMPARE(ask("p\n", answered.size()), answered);
}

void TestStationCore::azimuthAloneKeepsTheElevation_data()
{
    QTest::addColumn<double>("maxElevation");
    QTest::addColumn<QByteArray>("request"); // a client's turn first, if any
    QTest::addColumn<QByteArray>("reading"); // then the controller's answer to C2
    QTest::addColumn<QByteArray>("sent");    // what the window's Rotate to 220 sends

    // Nothing known of the elevation: the azimuth alone, as M.
    QTest::newRow("nothing known") << 90.0 << QByteArray() << QByteArray() << QByteArray("M220\r");
    QTest::newRow("elevation sent")
        << 90.0 << QByteArray("P 120 45\n") << QByteArray() << QByteArray("W220 045\r");
    QTest::newRow("elevation read")
        << 90.0 << QByteArray() << QByteArray("AZ=100  EL=030") << QByteArray("W220 030\r");
    // The controller over the top at 30, 100 points the antenna at 210, 80:
    // 220 keeps it over the top, where M220 would point it at 40.
    QTest::newRow("over the top") << 180.0 << QByteArray() << QByteArray("AZ=030EL=100")
                                  << QByteArray("W040 100\r");
}

// The window's Rotate, a logger's azimuth: on an azimuth-elevation rotor
// the antenna keeps its elevation.
void TestStationCore::azimuthAloneKeepsTheElevation()
{
    QFETCH(double, maxElevation);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reading);
    QFETCH(QByteArray, sent);

    startAzimuthElevation(maxElevation);
    if (!request.isEmpty()) {
        QCOMPARE(ask(request, 7), QByteArray("RPRT 0\n"));
        QVERIFY(readCommands(m_adapter->line(), 9).startsWith('W'));
    }
    if (!reading.isEmpty()) {
        m_adapter->line().write(reading.toStdString() + "\r");
        QTRY_VERIFY_WITH_TIMEOUT(m_station->rotorState(0).elevationDeg.has_value(), kHangGuardMs);
    }
    QVERIFY(m_station->turnSelected(Aim{220}).sent);
    QCOMPARE(readCommands(m_adapter->line(), std::size_t(sent.size())), sent);
}

void TestStationCore::followsTheSunUntilAnotherAim_data()
{
    QTest::addColumn<bool>("elevation");
    QTest::addColumn<QString>("ender"); // what ends the following
    QTest::newRow("azimuth-elevation, a client's turn") << true << "turn";
    QTest::newRow("azimuth only, a stop") << false << "stop";
}

// The Sun is followed from the station's locator, the first aim at once;
// another aim, or a stop, ends it and says why.
void TestStationCore::followsTheSunUntilAnotherAim()
{
    QFETCH(bool, elevation);
    QFETCH(QString, ender);
    // A locator where the Sun stands well up now, wherever the test runs.
    const auto now = std::chrono::system_clock::now();
    QString home;
    vurn::SkyPosition sun;
    for (int longitudeDeg = -170; longitudeDeg <= 170 && home.isEmpty(); longitudeDeg += 20) {
        for (const int latitudeDeg : {0, 30, -30}) {
            const QString field = QString(QChar('A' + (longitudeDeg + 180) / 20))
                                  + QChar('A' + (latitudeDeg + 90) / 10) + QStringLiteral("55");
            const vurn::GeoPoint place = vurn::DecodeStrictLocator(field.toStdString());
            sun = vurn::SkyPositionOf(vurn::SkyBody::Sun, place.latitude, place.longitude, now);
            if (sun.elevationDeg > 15.0 && sun.elevationDeg < 75.0) {
                home = field;
                break;
            }
        }
    }
    QVERIFY(!home.isEmpty());

    ControllerChoice controller;
    controller.elevation = elevation;
    m_port = freePort();
    StationSettings settings;
    settings.controller = controller;
    settings.controller.port = m_device;
    settings.network.listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    QCOMPARE(startStation(settings), QString());
    // Without a station locator there is nothing to look from.
    QVERIFY(!m_station->track(0, vurn::SkyBody::Sun).done());
    QCOMPARE(m_station->rotorState(0).tracking, std::nullopt);

    settings.locator = home;
    QCOMPARE(m_station->apply(settings, {}), QString());
    QSignalSpy tracking(m_station.get(), &Station::trackingChanged);
    QVERIFY(m_station->track(0, vurn::SkyBody::Sun).done());
    QCOMPARE(m_station->rotorState(0).tracking, std::optional(vurn::SkyBody::Sun));
    const QByteArray sent = readCommands(m_adapter->line(), elevation ? 9 : 5);
    // Where the Sun stood a moment ago, whole degrees, give or take the
    // degree it may have crossed since.
    const double azimuthDeg = sent.mid(1, 3).toDouble();
    QVERIFY2(vurn::AngleBetween(azimuthDeg, sun.azimuthDeg) <= 1.0, sent.constData());
    if (elevation) {
        QVERIFY2(sent.startsWith('W')
                     && std::abs(sent.mid(5, 3).toDouble() - sun.elevationDeg) <= 1.0,
                 sent.constData());
    } else {
        QVERIFY2(sent.startsWith('M'), sent.constData());
    }
    QCOMPARE(m_station->rotorState(0).targetElevationDeg.has_value(), elevation);

    if (ender == QLatin1String("turn"))
        QCOMPARE(ask(setPosition(10), 7), QByteArray("RPRT 0\n"));
    else
        m_station->stopRotator();
    QCOMPARE(m_station->rotorState(0).tracking, std::nullopt);
    QCOMPARE(tracking.size(), 2);
    const QString why = tracking.last().at(1).toString();
    QVERIFY2(why.contains(QStringLiteral("the Sun"))
                 && why.contains(ender == QLatin1String("turn") ? QStringLiteral("another aim")
                                                                : QStringLiteral("stopped")),
             qPrintable(why));
}

// W commands on the line, azimuth and elevation each.
QList<std::pair<int, int>> turnsIn(const QByteArray &commands)
{
    QList<std::pair<int, int>> turns;
    for (const QByteArray &command : commands.split('\r')) {
        if (command.size() == 8 && command.startsWith('W'))
            turns.append({command.mid(1, 3).toInt(), command.mid(5, 3).toInt()});
    }
    return turns;
}

// Whether consecutive turns step further than `stepDeg` on either axis
// (the elevation swept across the sky, the azimuth unwound); the first
// such step, or nothing.
std::optional<QString> bigStep(const QList<std::pair<int, int>> &turns, int stepDeg)
{
    for (qsizetype index = 1; index < turns.size(); ++index) {
        const auto [azimuth, elevation] = turns[index];
        const auto [lastAzimuth, lastElevation] = turns[index - 1];
        if (std::abs(azimuth - lastAzimuth) > stepDeg
            || std::abs(elevation - lastElevation) > stepDeg)
            return QStringLiteral("W%1 %2 after W%3 %4")
                .arg(azimuth)
                .arg(elevation)
                .arg(lastAzimuth)
                .arg(lastElevation);
    }
    return std::nullopt;
}

// gpredict (MaxEl 180) following a low pass across north on a 0-360
// rotor: it plans the pass over the top itself, since in front it would
// run into the stop at north, and sends each aim so ("P 180.00 165.00"
// for the satellite at 0°, 15°). The rotor follows it as asked; it never
// turns back to the front half-way, where the stop is (W182 167 once it
// had reached AZ=360 EL=015, the elevation sweeping 150° across the sky).
void TestStationCore::trackersPassKeepsItsSide()
{
    startAzimuthElevation(180);
    QByteArray sent;
    constexpr int kSteps = 24;
    for (int step = 0; step <= kSteps; ++step) {
        // From 300° to 60° through north, up to 15° at north.
        const double azimuthDeg = vurn::WrapAzimuth(300.0 + 120.0 * step / kSteps);
        const double elevationDeg = 15.0 * std::sin(M_PI * step / kSteps);
        const QByteArray request = QStringLiteral("P %1 %2\n")
                                       .arg(vurn::WrapAzimuth(azimuthDeg + 180.0), 0, 'f', 2)
                                       .arg(180.0 - elevationDeg, 0, 'f', 2)
                                       .toLatin1();
        QCOMPARE(ask(request, 7), QByteArray("RPRT 0\n"));
        sent += readCommands(m_adapter->line(), 9);
    }
    const QList<std::pair<int, int>> turns = turnsIn(sent);
    QCOMPARE(turns.size(), kSteps + 1);
    for (const auto &[azimuth, elevation] : turns)
        QVERIFY2(elevation >= 165, sent.constData());
    const auto step = bigStep(turns, 10);
    QVERIFY2(!step, qPrintable(step.value_or(QString())));
}

// VURN follows the Sun itself, so it knows the pass ahead: from Canberra
// at midwinter the Sun rises in the north-east, crosses north at 31° and
// sets in the north-west, across the stop at north of a 0-360 rotor. The
// pass is planned over the top from the start: the rotor waits, says when
// and where the Sun rises, is at the rise point in time, and follows the
// whole pass on one side.
void TestStationCore::followedPassKeepsOneSide()
{
    StationSettings settings;
    settings.locator = QStringLiteral("QF44");
    settings.controller.port = m_device;
    settings.controller.elevation = true;
    settings.controller.maxElevationDeg = 180.0;
    m_station = std::make_unique<Station>(settings, networkModule());
    QCOMPARE(m_station->openLink({}), QString());
    Rotor *rotor = m_station->rotor(0);
    // Its clock, and its timer let go one aim at a time.
    auto now = std::chrono::system_clock::from_time_t(1718917200); // 2024-06-20 21:00 UTC
    rotor->setTrackClock([&now] { return now; });
    auto *timer = rotor->findChild<QTimer *>(QStringLiteral("track"));
    QVERIFY(timer);
    QSignalSpy notes(rotor, &Rotor::trackingNoteChanged);
    QVERIFY(m_station->track(0, vurn::SkyBody::Sun).done());
    timer->setSingleShot(true);
    timer->stop();
    const auto aimAt = [&](std::chrono::system_clock::time_point time) {
        now = time;
        timer->start(0);
        // An aim may rightly send nothing (the Sun set): watched for a
        // while, not waited for.
        return readCommands(m_adapter->line(), 9, kAimWatch);
    };

    // Before sunrise (about 21:14 UTC at 61°, the refracted centre at the
    // horizon, a few minutes after the almanac's upper limb): waiting, as
    // soon as the rise is worked out.
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1,
                              int(std::chrono::milliseconds(kLineTimeout).count()));
    const QRegularExpressionMatch rise =
        QRegularExpression(QStringLiteral("^the Sun rises at 21:(\\d\\d) UTC at (\\d+)°\\.$"))
            .match(rotor->trackingNote());
    QVERIFY2(rise.hasMatch(), qPrintable(rotor->trackingNote()));
    QVERIFY(rise.captured(1).toInt() >= 12 && rise.captured(1).toInt() <= 16);
    QVERIFY(std::abs(rise.captured(2).toInt() - 61) <= 1);
    QCOMPARE(m_station->rotorState(0).trackingNote, rotor->trackingNote());
    QCOMPARE(readLine(m_adapter->line(), 1, 100ms), QByteArray());
    // Half a minute before it rises (no travel from where nothing was
    // sent), and still waiting, the rotor sets off for the rise point at
    // the horizon, over the top: the azimuth turned round, elevation 180.
    const auto riseMinute = now + std::chrono::minutes(rise.captured(1).toInt());
    QByteArray first;
    auto riseAt = riseMinute - 1min;
    for (; first.isEmpty() && riseAt < riseMinute + 1min; riseAt += 10s) {
        now = riseAt;
        timer->start(0);
        first = readLine(m_adapter->line(), 9, 300ms);
    }
    QVERIFY2(!rotor->trackingNote().isEmpty(), qPrintable(QString::fromLatin1(first)));
    QCOMPARE(turnsIn(first).size(), 1);
    QVERIFY2(std::abs(turnsIn(first).first().first - (rise.captured(2).toInt() + 180)) <= 1
                 && turnsIn(first).first().second == 180,
             first.constData());

    // The pass, every 20 minutes until the Sun has set: one side, small steps.
    QByteArray sent = first;
    for (auto time = riseAt + 1min;; time += 20min) {
        QVERIFY(time < riseAt + 12h);
        sent += aimAt(time);
        if (!rotor->trackingNote().isEmpty())
            break;
    }
    const QList<std::pair<int, int>> turns = turnsIn(sent);
    QVERIFY(turns.size() > 20);
    for (const auto &[azimuth, elevation] : turns)
        QVERIFY2(elevation >= 90, sent.constData());
    const auto step = bigStep(turns, 10);
    QVERIFY2(!step, qPrintable(step.value_or(QString())));
    // Set: waiting again, for tomorrow's sunrise.
    QVERIFY2(rotor->trackingNote().startsWith(QStringLiteral("the Sun rises at ")),
             qPrintable(rotor->trackingNote()));
    QCOMPARE(m_station->rotorState(0).tracking, std::optional(vurn::SkyBody::Sun));
}

// A heading no longer read is not answered as where the antenna points.
void TestStationCore::staleHeadingIsNotAnswered()
{
    ControllerChoice controller;
    controller.readHeading = true;
    m_port = freePort();
    start(controller, QStringLiteral("127.0.0.1:%1").arg(m_port));
    m_adapter->line().write("+0123\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).headingDeg, std::optional<double>(123.0),
                              kHangGuardMs);
    QCOMPARE(ask("p\n", 12), QByteArray("123.00\n0.00\n"));
    // The controller says nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(m_station->rotorState(0).headingStale(), kHangGuardMs);
    QCOMPARE(ask("p\n", 8), QByteArray("RPRT -6\n"));
}

// The M command has no sign: a position below 0 is refused, never sent
// without it, whatever the rotor's range says.
void TestStationCore::lineRefusesWhatItCannotCarry()
{
    ControllerChoice southStop;
    southStop.minDeg = -180.0;
    southStop.maxDeg = 180.0;
    start(southStop, {});
    for (const double refusedDeg : {270.0, 200.0})
        QCOMPARE(m_station->turn(0, Aim{refusedDeg}).outcome, StationAccess::Outcome::Refused);
    QCOMPARE(m_station->turn(0, Aim{90.0}).outcome, StationAccess::Outcome::Done);
    QCOMPARE(readLine(m_adapter->line(), kCommandBytes * 2, 500ms), QByteArray("M090\r"));
}

QTEST_GUILESS_MAIN(TestStationCore)
#include "tst_stationcore.moc"
