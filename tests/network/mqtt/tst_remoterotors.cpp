// Other stations' rotors in a station's own list, against a real mosquitto
// set up as the README says: two stations in one process, each with the
// network module loaded as the program loads it and rotors on
// pseudo-terminals. A request asked of one station for the other's rotor
// reaches the owner's line with the owner's plan; the owner's refusals, a
// holder at another position, the broker gone and stations coming and going
// are seen at the position as they are.

#include "app/modules.h"
#include "freeport.h"
#include "linebytes.h"
#include "mqttbroker.h"
#include "mqttclients.h"
#include "network/mqtt/mqttposition.h"
#include "network/mqtt/mqttstation.h"
#include "network/statejson.h"
#include "peerpackets.h"
#include "pty.h"
#include "station/station.h"

#include "hangguard.h"

#include <QJsonArray>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <cmath>
#include <limits>

#include <memory>
#include <vector>

namespace {

constexpr int kArrivalMs = kHangGuardMs;
const QString kOwner = QStringLiteral("shack-1");
const QString kPosition = QStringLiteral("op1");
// The owner's Tribander points 10 degrees clockwise of its controller and
// turns from 0 to 300 on the controller: the antenna from 10 to 310.
constexpr double kTribanderOffsetDeg = 10.0;
constexpr double kTribanderMaxDeg = 300.0;

NetworkServiceLoader networkModule()
{
    return Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
}

// A station on the test's broker: its rotors on pseudo-terminals, its doors
// those of the network module.
struct ShackVurn {
    std::vector<std::unique_ptr<Pty>> lines;
    std::unique_ptr<Station> station;
    // What the stations that own its remote rotors answered, in order.
    QList<std::pair<int, TurnResult>> answers;

    void stop()
    {
        station.reset();
        lines.clear();
        answers.clear();
    }

    // Starts `name` with `rotors` (their lines filled in), `settings` for
    // the rest (with no rotors, its controller as `settings` has it);
    // whether it went well.
    bool start(const MqttBroker &broker, const QString &name, QList<ControllerChoice> rotors,
               StationSettings settings = {}, const QString &account = {})
    {
        for (ControllerChoice &rotor : rotors) {
            lines.push_back(std::make_unique<Pty>());
            rotor.port = QString::fromStdString(lines.back()->slavePath());
        }
        if (!rotors.isEmpty()) {
            settings.controller = rotors.takeFirst();
            settings.moreRotors = rotors;
        }
        const QList<std::pair<QString, QString>> listen = settings.mqtt.listen;
        settings.mqtt = broker.account(account.isEmpty() ? name : account);
        settings.mqtt.listen = listen;
        settings.mqtt.station = name;
        station = std::make_unique<Station>(settings, networkModule());
        QObject::connect(station.get(), &Station::remoteAnswered, station.get(),
                         [this](int index, const TurnResult &result) {
                             answers.append({index, result});
                         });
        if (!station->openLink({}).isEmpty() || !station->openNetwork().isEmpty())
            return false;
        return QTest::qWaitFor(
            [this] {
                for (int index = 0; index < station->ownRotorCount(); ++index) {
                    if (!station->rotorState(index).linkAvailable)
                        return false;
                }
                return true;
            },
            kArrivalMs);
    }

    // Its rotor of id `id`, or -1.
    int index(const QString &id) const { return station->rotorWithId(id).value_or(-1); }
    // Rotor `id` is listed, reachable and its state in.
    bool reaches(const QString &id) const
    {
        const int at = index(id);
        return at >= 0 && station->rotorState(at).link == QLatin1String("open");
    }
};

ControllerChoice rotorNamed(const QString &name)
{
    ControllerChoice rotor;
    rotor.name = name;
    return rotor;
}

} // namespace

Q_DECLARE_METATYPE(TurnCode)

class TestRemoteRotors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listedAfterOwnRotors();
    void requestReachesOwnersLine_data();
    void requestReachesOwnersLine();
    void rotctldClientOfARemoteRotor_data();
    void rotctldClientOfARemoteRotor();
    void ownersRefusalAnswered();
    void refusedAtOnce_data();
    void refusedAtOnce();
    void followingPassedOn();
    void holderAtAnotherPositionRefused();
    void positionNamedAsItsAccount();
    void hostileStateReadAsUnknown();
    void goneUnreachable_data();
    void goneUnreachable();
    void selectionKeptById();
    void positionWithNoRotorOfItsOwn();

private:
    // A position of its own on the broker, without a station.
    std::unique_ptr<MqttPosition> position(const QString &name);
    bool startOwner();
    // What comes on the owner's Tribander line where `expected` should (a
    // stop read without the CR that may come ahead of it).
    QByteArray onOwnersLine(const QByteArray &expected) const;

    MqttBroker m_broker;
    ShackVurn m_owner;
    ShackVurn m_position;
    int m_tribander = -1;
    int m_yagi = -1;
    // Where the position takes N1MM Logger+'s packets, and where its rotctld
    // clients reach the owner's Tribander and a rotor nobody lists.
    quint16 m_n1mmPort = 0;
    quint16 m_tribanderRotctld = 0;
    quint16 m_ghostRotctld = 0;
};

void TestRemoteRotors::initTestCase()
{
    for (const char *name : {"shack-0", "shack-1", "op1", "op2"})
        m_broker.addAccount(QString::fromLatin1(name));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

bool TestRemoteRotors::startOwner()
{
    ControllerChoice tribander = rotorNamed(QStringLiteral("Tribander"));
    tribander.offsetDeg = kTribanderOffsetDeg;
    tribander.maxDeg = kTribanderMaxDeg;
    tribander.parkAzimuthDeg = 90.0;
    StationSettings owner;
    owner.locator = QStringLiteral("FN31PR");
    owner.presets.append({QStringLiteral("Europe"), 45.0});
    return m_owner.start(m_broker, kOwner, {tribander, rotorNamed(QStringLiteral("40m Yagi"))},
                         owner);
}

QByteArray TestRemoteRotors::onOwnersLine(const QByteArray &expected) const
{
    Pty &line = *m_owner.lines[0];
    return expected == "S\r" ? StopOnLine(line, kArrivalMs)
                             : LineBytes(line, std::size_t(expected.size()), kArrivalMs);
}

void TestRemoteRotors::init()
{
    QVERIFY(startOwner());
    // The position takes loggers' packets too (the PST port unused here).
    StationSettings position;
    position.network.udp = true;
    m_n1mmPort = freeUdpPort();
    position.network.n1mmPort = m_n1mmPort;
    position.network.pstPort = freeUdpPort();
    QVERIFY(m_n1mmPort != 0 && position.network.pstPort != 0);
    m_tribanderRotctld = freePort();
    m_ghostRotctld = freePort();
    QVERIFY(m_tribanderRotctld != 0 && m_ghostRotctld != 0);
    position.mqtt.listen = {{QStringLiteral("tribander@shack-1"),
                             QString::number(m_tribanderRotctld)},
                            {QStringLiteral("ghost@shack-9"),
                             QStringLiteral("127.0.0.1:%1").arg(m_ghostRotctld)}};
    QVERIFY(
        m_position.start(m_broker, kPosition, {rotorNamed(QStringLiteral("Vertical"))}, position));
    QTRY_VERIFY_WITH_TIMEOUT(m_position.reaches(QStringLiteral("tribander@shack-1"))
                                 && m_position.reaches(QStringLiteral("40m-yagi@shack-1")),
                             kArrivalMs);
    m_tribander = m_position.index(QStringLiteral("tribander@shack-1"));
    m_yagi = m_position.index(QStringLiteral("40m-yagi@shack-1"));
}

void TestRemoteRotors::cleanup()
{
    m_position.stop();
    m_owner.stop();
}

std::unique_ptr<MqttPosition> TestRemoteRotors::position(const QString &name)
{
    return StartedPosition(m_broker, name);
}

void TestRemoteRotors::listedAfterOwnRotors()
{
    Station &at = *m_position.station;
    QCOMPARE(at.ownRotorCount(), 1);
    QCOMPARE(at.rotorCount(), 3);
    QCOMPARE(m_tribander, 1);
    QCOMPARE(m_yagi, 2);
    QVERIFY(!at.rotorState(0).isRemote());
    QVERIFY(!at.rotor(m_tribander));
    const StationAccess::RotorState tribander = at.rotorState(m_tribander);
    QCOMPARE(tribander.station, kOwner);
    QCOMPARE(tribander.name, QStringLiteral("Tribander at shack-1"));
    QVERIFY(tribander.linkAvailable);
    // The antenna's range, as the owner plans it.
    QCOMPARE(tribander.range.first, kTribanderOffsetDeg);
    QCOMPARE(tribander.range.second, kTribanderMaxDeg + kTribanderOffsetDeg);
    // The owner lists the position's own rotor in turn, and only that one:
    // the position never publishes another station's rotors as its own.
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.station->rotorCount(), 3, kArrivalMs);
    QCOMPARE(m_owner.station->rotorState(2).id, QStringLiteral("vertical@op1"));
    // Figures changed at the owner come to the position.
    QVERIFY(m_owner.station->turn(1, Aim{250.0}).done());
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorState(m_yagi).targetDeg, 250.0, kArrivalMs);
    QCOMPARE(at.rotorState(m_yagi).sentDeg, std::optional<double>(250.0));
}

void TestRemoteRotors::requestReachesOwnersLine_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("onTheLine");
    // Each bearing is the antenna's; the line carries the controller's, the
    // offset taken off by the owner.
    QTest::newRow("turn") << "turn" << QByteArray("M032\r");
    QTest::newRow("long path") << "long path" << QByteArray("M032\r");
    QTest::newRow("jog") << "jog" << QByteArray("M002\r");
    QTest::newRow("owner's preset") << "preset" << QByteArray("M035\r");
    QTest::newRow("park") << "park" << QByteArray("M080\r");
    QTest::newRow("stop") << "stop" << QByteArray("S\r");
    QTest::newRow("window's turn") << "window" << QByteArray("M032\r");
    // A logger at the position names the rotor as the position lists it.
    QTest::newRow("N1MM turn") << "n1mm turn" << QByteArray("M113\r");
    QTest::newRow("N1MM stop") << "n1mm stop" << QByteArray("S\r");
}

void TestRemoteRotors::requestReachesOwnersLine()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, onTheLine);
    Station &at = *m_position.station;
    TurnResult result;
    if (request == QLatin1String("turn")) {
        result =
            at.turn(m_tribander, Aim{42.0, std::nullopt, Aim::Path::Short, QStringLiteral("FN42")});
        // Passed on, it is the last locator aimed at, as for an own rotor.
        QCOMPARE(at.aimedLocator(), QStringLiteral("FN42"));
    } else if (request == QLatin1String("long path")) {
        result = at.turn(m_tribander, Aim{222.0, std::nullopt, Aim::Path::Long});
    } else if (request == QLatin1String("jog")) {
        // From the target the owner reports, the edge of its range: 2
        // degrees clockwise of it.
        QVERIFY(m_owner.station->turn(0, Aim{10.0}).done());
        QCOMPARE(LineBytes(*m_owner.lines[0], 5, kArrivalMs), QByteArray("M000\r"));
        QTRY_COMPARE_WITH_TIMEOUT(at.rotorState(m_tribander).targetDeg, 10.0, kArrivalMs);
        result = at.jog(m_tribander, true);
    } else if (request == QLatin1String("preset")) {
        // A heading only the owner names.
        QVERIFY(at.presets().isEmpty());
        result = at.turnRotorToPreset(m_tribander, QStringLiteral("Europe"));
    } else if (request == QLatin1String("park")) {
        result = at.park(m_tribander);
    } else if (request == QLatin1String("stop")) {
        result = at.stopRotor(m_tribander);
    } else if (request.startsWith(QLatin1String("n1mm"))) {
        QByteArray packet =
            request == QLatin1String("n1mm turn") ? kN1mmTurnAsSent : kN1mmStopAsSent;
        packet.replace("Tower 1", "Tribander at shack-1");
        QUdpSocket logger;
        QCOMPARE(logger.writeDatagram(packet, QHostAddress::LocalHost, m_n1mmPort),
                 qint64(packet.size()));
    } else {
        at.selectRotor(m_tribander);
        result = at.turnSelected(Aim{42.0});
    }
    // Passed on at once (a packet has no answer); the owner's line carries
    // it, and its answer comes.
    if (!request.startsWith(QLatin1String("n1mm")))
        QCOMPARE(result.code, TurnCode::Sent);
    QCOMPARE(onOwnersLine(onTheLine), onTheLine);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 1, kArrivalMs);
    QCOMPARE(m_position.answers[0].first, m_tribander);
    QVERIFY(m_position.answers[0].second.done());
    // Nothing of it on the position's own line.
    QCOMPARE(LineBytes(*m_position.lines[0], 1, 0), QByteArray());
}

void TestRemoteRotors::rotctldClientOfARemoteRotor_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::newRow("turn") << QStringList{"P", "42", "0"} << QByteArray("M032\r");
    QTest::newRow("stop") << QStringList{"S"} << QByteArray("S\r");
    QTest::newRow("park") << QStringList{"K"} << QByteArray("M080\r");
}

void TestRemoteRotors::rotctldClientOfARemoteRotor()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, onTheLine);
    // Hamlib's own client, as gpredict or a logger at the position uses
    // it, on the listener [mqtt] listen= names for the owner's rotor.
    const auto rotctl = [](quint16 port, const QStringList &asked) {
        QProcess client;
        client.start(QStringLiteral("rotctl"),
                     QStringList{"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(port)}
                         + asked);
        // With the event loop turning: the listener lives in this process.
        if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, kArrivalMs))
            return -1;
        return client.exitCode();
    };
    QCOMPARE(rotctl(m_tribanderRotctld, command), 0);
    QCOMPARE(onOwnersLine(onTheLine), onTheLine);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 1, kArrivalMs);
    QVERIFY(m_position.answers[0].second.done());
    // A rotor nobody lists: its listener refuses, as Hamlib's rotctld
    // refuses a rotator it cannot reach, and nothing goes anywhere.
    QTcpSocket ghost;
    ghost.connectToHost(QHostAddress::LocalHost, m_ghostRotctld);
    QVERIFY(ghost.waitForConnected(kArrivalMs));
    ghost.write(command.join(QLatin1Char(' ')).toLatin1() + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(ghost.canReadLine(), kArrivalMs);
    QCOMPARE(ghost.readLine(), QByteArray("RPRT -6\n"));
    QCOMPARE(LineBytes(*m_owner.lines[0], 1, 0), QByteArray());
    QCOMPARE(LineBytes(*m_position.lines[0], 1, 0), QByteArray());
}

void TestRemoteRotors::ownersRefusalAnswered()
{
    Station &at = *m_position.station;
    const quint64 refusedBefore = at.refusedRequests();
    // Beyond the owner's range (the position does not judge it).
    QCOMPARE(at.turn(m_tribander, Aim{350.0}).code, TurnCode::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 1, kArrivalMs);
    const TurnResult &answer = m_position.answers[0].second;
    QCOMPARE(answer.code, TurnCode::AzimuthOutOfRange);
    QVERIFY(!answer.done());
    QVERIFY(!answer.reason.isEmpty());
    QCOMPARE(at.refusedRequests(), refusedBefore + 1);
    // A heading the owner does not name.
    QCOMPARE(at.turnRotorToPreset(m_tribander, QStringLiteral("Asia")).code, TurnCode::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 2, kArrivalMs);
    QCOMPARE(m_position.answers[1].second.code, TurnCode::NotFound);
    QCOMPARE(LineBytes(*m_owner.lines[0], 1, 0), QByteArray());
}

void TestRemoteRotors::refusedAtOnce_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<TurnCode>("code");
    QTest::newRow("azimuth no number") << "azimuth" << TurnCode::NotFinite;
    QTest::newRow("elevation no number") << "elevation" << TurnCode::NotFinite;
    // rotctl's M has no command on the shack network.
    QTest::newRow("moved one way") << "move" << TurnCode::NotAvailable;
}

void TestRemoteRotors::refusedAtOnce()
{
    QFETCH(QString, request);
    QFETCH(TurnCode, code);
    Station &at = *m_position.station;
    const quint64 refusedBefore = at.refusedRequests();
    TurnResult result;
    if (request == QLatin1String("azimuth"))
        result = at.turn(m_tribander, Aim{std::nan("")});
    else if (request == QLatin1String("elevation"))
        result = at.turn(m_tribander, Aim{42.0, std::numeric_limits<double>::infinity()});
    else
        result = at.move(m_tribander, Move::Clockwise, 50);
    QCOMPARE(result.code, code);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(at.refusedRequests(), refusedBefore + 1);
    // Nothing went: a stop sent after it is the first thing the owner
    // hears, and the only answer.
    QCOMPARE(at.stopRotor(m_tribander).code, TurnCode::Sent);
    QCOMPARE(StopOnLine(*m_owner.lines[0], kArrivalMs), QByteArray("S\r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 1, kArrivalMs);
}

void TestRemoteRotors::followingPassedOn()
{
    Station &at = *m_position.station;
    // The owner follows the body from its own locator (the position has none).
    QVERIFY(at.stationLocator().isEmpty());
    QCOMPARE(at.track(m_yagi, vurn::SkyBody::Sun).code, TurnCode::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(m_owner.station->rotorState(1).tracking == vurn::SkyBody::Sun,
                             kArrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(at.rotorState(m_yagi).tracking == vurn::SkyBody::Sun, kArrivalMs);
    QCOMPARE(at.track(m_yagi, std::nullopt).code, TurnCode::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(!at.rotorState(m_yagi).tracking, kArrivalMs);
    QVERIFY(!m_owner.station->rotorState(1).tracking);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 2, kArrivalMs);
    QVERIFY(m_position.answers[0].second.done() && m_position.answers[1].second.done());
}

void TestRemoteRotors::holderAtAnotherPositionRefused()
{
    Station &at = *m_position.station;
    QSignalSpy leases(&at, &Station::leaseChanged);
    const auto op2 = position(QStringLiteral("op2"));
    QVERIFY(op2);
    QTRY_COMPARE_WITH_TIMEOUT(op2->rotors().size(), 3, kArrivalMs);
    // Taken at this position, by whichever of its users: the owner knows
    // it as the position's.
    QCOMPARE(at.takeLease(m_tribander, QStringLiteral("alice")).code, TurnCode::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.station->rotorState(0).lease.holder, kPosition, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorState(m_tribander).lease.holder, kPosition, kArrivalMs);
    QCOMPARE(leases.size(), 1);
    QCOMPARE(leases[0].at(0).toInt(), m_tribander);
    QList<MqttPosition::Answer> got;
    op2->command(kOwner, QStringLiteral("tribander"), QStringLiteral("turn"), R"({"azimuth":100})",
                 [&got](const MqttPosition::Answer &answer) { got << answer; });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, kArrivalMs);
    QCOMPARE(got[0].code, 409);
    QCOMPARE(got[0].holder, kPosition);
    // Given up, and taken at the other position: a turn from here is
    // refused at once, naming the holder, and nothing is sent.
    QVERIFY(at.releaseLease(m_tribander, QStringLiteral("alice")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_owner.station->rotorState(0).lease.held(), kArrivalMs);
    op2->command(kOwner, QStringLiteral("tribander"), QStringLiteral("control"), "take",
                 [&got](const MqttPosition::Answer &answer) { got << answer; });
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorState(m_tribander).lease.holder, QStringLiteral("op2"),
                              kArrivalMs);
    QVERIFY(at.rotorState(m_tribander).lease.since.isValid());
    const TurnResult refused = at.turn(m_tribander, Aim{42.0});
    QCOMPARE(refused.code, TurnCode::LeaseHeld);
    QCOMPARE(refused.holder, QStringLiteral("op2"));
    QVERIFY(refused.reason.contains(QLatin1String("op2")));
    QCOMPARE(at.park(m_tribander).code, TurnCode::LeaseHeld);
    // Stop is obeyed from anyone.
    QCOMPARE(at.stopRotor(m_tribander).code, TurnCode::Sent);
    QCOMPARE(StopOnLine(*m_owner.lines[0], kArrivalMs), QByteArray("S\r"));
}

void TestRemoteRotors::positionNamedAsItsAccount()
{
    // A station named otherwise than its broker account asks in the
    // account's name: the one the broker's ACL lets it write commands in.
    ShackVurn desk;
    QVERIFY(desk.start(m_broker, QStringLiteral("desk-2"), {rotorNamed(QStringLiteral("Loop"))}, {},
                       QStringLiteral("op2")));
    QTRY_VERIFY_WITH_TIMEOUT(desk.reaches(QStringLiteral("tribander@shack-1")), kArrivalMs);
    const int tribander = desk.index(QStringLiteral("tribander@shack-1"));
    QCOMPARE(desk.station->takeLease(tribander, QStringLiteral("bob")).code, TurnCode::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.station->rotorState(0).lease.holder, QStringLiteral("op2"),
                              kArrivalMs);
    desk.stop();
}

void TestRemoteRotors::hostileStateReadAsUnknown()
{
    // Another account's station, whose state has the checked fields right
    // and every other one wrong, and which never answers.
    const auto publish = [this](const QString &topic, const QByteArray &payload) {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral("mosquitto_pub"),
                     m_broker.clientArguments(QStringLiteral("op2"))
                         << "-r"
                         << "-t" << topic << "-m" << QString::fromUtf8(payload));
        return client.waitForFinished() && client.exitCode() == 0;
    };
    QVERIFY(publish(QStringLiteral("vurn/op2/status"),
                    R"({"online":true,"rotors":[{"id":"odd","name":"Odd"}]})"));
    QVERIFY(publish(QStringLiteral("vurn/op2/rotor/odd/state"),
                    R"({"target":12,"heading":null,"link":"open","controlledBy":null,)"
                    R"("bands":[14,"xy",{"a":1}],"sent":"42","stopped":"yes",)"
                    R"("minAzimuth":"0","maxAzimuth":[360],"headingAgeMs":-5,)"
                    R"("hasElevation":true,"elevationRange":[5],"elevation":{},)"
                    R"("tracking":"mars","controlledSince":"soon"})"));
    Station &at = *m_position.station;
    QTRY_VERIFY_WITH_TIMEOUT(m_position.reaches(QStringLiteral("odd@op2")), kArrivalMs);
    const StationAccess::RotorState odd =
        at.rotorState(m_position.index(QStringLiteral("odd@op2")));
    QCOMPARE(odd.name, QStringLiteral("Odd at op2"));
    QCOMPARE(odd.targetDeg, 12.0);
    QVERIFY(!odd.headingDeg && !odd.headingAgeMs && !odd.sentDeg && !odd.stopped);
    QCOMPARE(odd.bands, QStringList{QStringLiteral("x?y")});
    QCOMPARE(odd.range, (std::pair{0.0, 360.0}));
    QVERIFY(odd.hasElevation && !odd.elevationDeg);
    QCOMPARE(odd.elevationRange, (std::pair{0.0, 90.0}));
    QVERIFY(!odd.tracking && !odd.lease.held());
    // Nobody is there to answer: so many commands wait at most, the next
    // is refused at once; the position answers for them in the end, and
    // keeps nothing for later.
    const int silent = m_position.index(QStringLiteral("odd@op2"));
    for (std::size_t sent = 0; sent < MqttPosition::kMaxPending; ++sent)
        QCOMPARE(at.turn(silent, Aim{42.0}).code, TurnCode::Sent);
    QCOMPARE(at.turn(silent, Aim{42.0}).code, TurnCode::NoLink);
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), int(MqttPosition::kMaxPending),
                              MqttPosition::kAnswerTimeoutMs + kArrivalMs);
    QCOMPARE(m_position.answers[0].second.code, TurnCode::NoLink);
    QVERIFY(m_position.answers[0].second.reason.contains(QLatin1String("did not answer")));
    QCOMPARE(at.turn(silent, Aim{42.0}).code, TurnCode::Sent);
    // The broker forgets them.
    QVERIFY(publish(QStringLiteral("vurn/op2/rotor/odd/state"), {}));
    QVERIFY(publish(QStringLiteral("vurn/op2/status"), {}));
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorCount(), 3, kArrivalMs);
}

void TestRemoteRotors::goneUnreachable_data()
{
    QTest::addColumn<bool>("brokerGone");
    QTest::newRow("broker gone") << true;
    // Its goodbye (or its last will) says it is offline.
    QTest::newRow("owner gone") << false;
}

void TestRemoteRotors::goneUnreachable()
{
    QFETCH(bool, brokerGone);
    Station &at = *m_position.station;
    if (brokerGone)
        m_broker.stop();
    else
        m_owner.stop();
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorState(m_tribander).link, QStringLiteral("unreachable"),
                              kArrivalMs);
    // Still listed, where they were, and shown as they are.
    QCOMPARE(at.rotorCount(), 3);
    QCOMPARE(at.rotorState(m_yagi).link, QStringLiteral("unreachable"));
    QVERIFY(!at.rotorState(m_tribander).linkAvailable);
    // Refused at once, never kept for later; the stop too.
    const TurnResult refused = at.turn(m_tribander, Aim{42.0});
    QCOMPARE(refused.code, TurnCode::NoLink);
    QVERIFY(refused.reason.contains(QLatin1String("cannot be reached")));
    QCOMPARE(at.stopRotor(m_tribander).code, TurnCode::NoLink);
    // The position's own rotor turns as ever.
    QVERIFY(at.turn(0, Aim{42.0}).done());
    QCOMPARE(LineBytes(*m_position.lines[0], 5, kArrivalMs), QByteArray("M042\r"));
    if (brokerGone)
        QVERIFY2(m_broker.start(), m_broker.log().constData());
    else
        QVERIFY(startOwner());
    QTRY_VERIFY_WITH_TIMEOUT(m_position.reaches(QStringLiteral("tribander@shack-1")),
                             MqttConnection::kLongestRetryMs + kHangGuardMs);
    QCOMPARE(at.rotorState(at.rotorCount() - 1).id, QStringLiteral("40m-yagi@shack-1"));
    // Nothing asked meanwhile reached the owner; what is asked now does.
    QCOMPARE(LineBytes(*m_owner.lines[0], 1, 0), QByteArray());
    QCOMPARE(at.turn(m_tribander, Aim{42.0}).code, TurnCode::Sent);
    QCOMPARE(LineBytes(*m_owner.lines[0], 5, kArrivalMs), QByteArray("M032\r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_position.answers.size(), 1, kArrivalMs);
    QVERIFY(m_position.answers[0].second.done());
}

void TestRemoteRotors::selectionKeptById()
{
    Station &at = *m_position.station;
    at.selectRotor(m_yagi);
    QSignalSpy selected(&at, &Station::selectedRotorChanged);
    // Another station comes, listed before the owner (by name).
    ShackVurn before;
    QVERIFY(
        before.start(m_broker, QStringLiteral("shack-0"), {rotorNamed(QStringLiteral("Dipole"))}));
    QTRY_VERIFY_WITH_TIMEOUT(m_position.reaches(QStringLiteral("dipole@shack-0")), kArrivalMs);
    QCOMPARE(at.rotorCount(), 4);
    QCOMPARE(at.rotorState(1).id, QStringLiteral("dipole@shack-0"));
    // The same rotor stays selected, where it now is.
    QCOMPARE(at.rotorState(at.selectedRotor()).id, QStringLiteral("40m-yagi@shack-1"));
    QVERIFY(!selected.isEmpty());
    QCOMPARE(selected.last().at(0).toInt(), at.selectedRotor());
    // A turn of the selected rotor goes to that one.
    QCOMPARE(at.turnSelected(Aim{42.0}).code, TurnCode::Sent);
    QCOMPARE(LineBytes(*m_owner.lines[1], 5, kArrivalMs), QByteArray("M042\r"));
    // The window is told of the selected rotor's turns, whoever asked them.
    QSignalSpy targets(&at, &Station::targetChanged);
    QVERIFY(m_owner.station->turn(1, Aim{100.0}).done());
    QTRY_VERIFY_WITH_TIMEOUT(!targets.isEmpty() && targets.last().at(0).toDouble() == 100.0,
                             kArrivalMs);
    // Gone for good (its retained status cleared): the list shrinks and
    // the selection follows again.
    before.stop();
    QProcess clear;
    clear.start(QStringLiteral("mosquitto_pub"), m_broker.clientArguments(QStringLiteral("shack-0"))
                                                     << "-r"
                                                     << "-n"
                                                     << "-t"
                                                     << "vurn/shack-0/status");
    QVERIFY(clear.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(at.rotorCount(), 3, kArrivalMs);
    QCOMPARE(at.rotorState(at.selectedRotor()).id, QStringLiteral("40m-yagi@shack-1"));
}

void TestRemoteRotors::positionWithNoRotorOfItsOwn()
{
    // A broker of its own, on which no station is listed yet.
    MqttBroker broker;
    for (const char *name : {"shack-2", "op3"})
        broker.addAccount(QString::fromLatin1(name));
    QVERIFY2(broker.start(), broker.log().constData());
    StationSettings settings;
    settings.controller.model = kNoRotorModel;
    settings.network.udp = true;
    const quint16 n1mmPort = freeUdpPort();
    const quint16 pstPort = freeUdpPort();
    const quint16 beamRotctld = freePort();
    QVERIFY(n1mmPort != 0 && pstPort != 0 && beamRotctld != 0);
    settings.network.n1mmPort = n1mmPort;
    settings.network.pstPort = pstPort;
    settings.mqtt.listen = {{QStringLiteral("beam@shack-2"), QString::number(beamRotctld)}};
    ShackVurn bare;
    QVERIFY(bare.start(broker, QStringLiteral("op3"), {}, settings));
    Station &at = *bare.station;
    QCOMPARE(at.ownRotorCount(), 0);
    QCOMPARE(at.rotorCount(), 0);
    QVERIFY(!at.rotor(0));
    // It is on the broker, and names no rotor of its own there.
    Subscriber watcher(broker, QStringLiteral("op3"), {QStringLiteral("vurn/op3/status")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(QStringLiteral("vurn/op3/status")), kArrivalMs);
    QVERIFY(watcher.last(QStringLiteral("vurn/op3/status"))->json.value("online").toBool());
    QCOMPARE(watcher.last(QStringLiteral("vurn/op3/status"))->json.value("rotors").toArray(),
             QJsonArray());

    // Nothing is listed: every door is refused, and nothing breaks.
    const int none = at.selectedRotor();
    QCOMPARE(none, 0);
    QCOMPARE(at.turnSelected(Aim{42.0}).code, TurnCode::NoRotor);
    at.stopRotator();
    QCOMPARE(at.linkState(), Station::LinkState::Closed);
    QCOMPARE(at.device(), QString());
    for (const TurnResult &refused :
         {at.turn(none, Aim{42.0}), at.jog(none, true), at.park(none), at.stopRotor(none),
          at.track(none, vurn::SkyBody::Sun), at.takeLease(none, QStringLiteral("ann")),
          at.move(none, Move::Clockwise, 50), at.turnRotorToPreset(none, QStringLiteral("Europe")),
          at.aimRotorAtCall(none, at.callBearing(QStringLiteral("G4ABC")))})
        QVERIFY(!refused.done());
    QVERIFY(!at.releaseLease(none, QStringLiteral("ann")));
    // The web page's state: no rotor, and the figures of none.
    const QJsonObject web = vurn::WebStateJson(at, false);
    QCOMPARE(web.value("rotors").toArray(), QJsonArray());
    QCOMPARE(web.value("link").toString(), QStringLiteral("closed"));
    QVERIFY(web.value("heading").isNull());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, beamRotctld);
    QVERIFY(client.waitForConnected(kArrivalMs));
    client.write("P 42 0\n");
    QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), kArrivalMs);
    QCOMPARE(client.readLine(), QByteArray("RPRT -6\n"));
    // The PST turn, for the selected rotor, is refused and counted.
    const quint64 refused = at.refusedRequests();
    QUdpSocket logger;
    QCOMPARE(logger.writeDatagram(kN1mmTurnAsSent, QHostAddress::LocalHost, n1mmPort),
             qint64(kN1mmTurnAsSent.size()));
    QCOMPARE(logger.writeDatagram(kQlogTurn, QHostAddress::LocalHost, pstPort),
             qint64(kQlogTurn.size()));
    QTRY_VERIFY_WITH_TIMEOUT(at.refusedRequests() > refused, kArrivalMs);

    // A station with a rotor comes: its rotor is the first, and selected.
    ShackVurn owner;
    QVERIFY(owner.start(broker, QStringLiteral("shack-2"), {rotorNamed(QStringLiteral("Beam"))}));
    QTRY_VERIFY_WITH_TIMEOUT(bare.reaches(QStringLiteral("beam@shack-2")), kArrivalMs);
    QCOMPARE(at.rotorCount(), 1);
    QCOMPARE(at.selectedRotor(), 0);
    QCOMPARE(at.rotorState(0).id, QStringLiteral("beam@shack-2"));
    QCOMPARE(at.device(), QStringLiteral("shack-2"));
    QCOMPARE(vurn::WebStateJson(at, false).value("link").toString(), QStringLiteral("open"));
    // The window's turn, and a rotctld client's, reach the owner's line.
    QCOMPARE(at.turnSelected(Aim{42.0}).code, TurnCode::Sent);
    QCOMPARE(LineBytes(*owner.lines[0], 5, kArrivalMs), QByteArray("M042\r"));
    client.write("P 100 0\n");
    QCOMPARE(LineBytes(*owner.lines[0], 5, kArrivalMs), QByteArray("M100\r"));
    QTRY_COMPARE_WITH_TIMEOUT(bare.answers.size(), 2, kArrivalMs);
    QVERIFY(bare.answers[0].second.done() && bare.answers[1].second.done());
    // The owner lists no rotor of the position's: there is none.
    QCOMPARE(owner.station->rotorCount(), owner.station->ownRotorCount());
    QCOMPARE(watcher.last(QStringLiteral("vurn/op3/status"))->json.value("rotors").toArray(),
             QJsonArray());
}

QTEST_GUILESS_MAIN(TestRemoteRotors)
#include "tst_remoterotors.moc"
