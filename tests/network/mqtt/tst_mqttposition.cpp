// An operating position's side of the shack network against a real
// mosquitto set up as the README says and a real station of two rotors on
// pseudo-terminals: the rotors listed with their state, commands through
// the broker answered by the station, a holder at another position, the
// broker and the station gone, and retained garbage on VURN's topics.

#include "linebytes.h"
#include "mqttclients.h"
#include "mqttshack.h"
#include "network/mqtt/mqttposition.h"
#include "network/mqtt/mqttstation.h"
#include "pty.h"
#include "station/station.h"

#include "hangguard.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Upper limit for each wait on the broker or a line. The QTRY macros return as soon as their
// condition holds, so a long limit costs time only in a run that fails.
constexpr int kArrivalMs = kHangGuardMs;
const QString kStation = QStringLiteral("shack-1");
const QString kTribander = QStringLiteral("tribander");

// A command's answer, once it came.
struct Answers {
    QList<MqttPosition::Answer> got;
    // The callback keeps a pointer to this object and appends to it, so an Answers must stay where
    // it is while the position may still call back. Appending, not overwriting, lets a test
    // compare the number of answers with 1.
    MqttPosition::Answered taker()
    {
        return [this](const MqttPosition::Answer &answer) { got << answer; };
    }
};

} // namespace

// The broker is started once and shared by the tests, while init() and cleanup() give each test,
// and each data row, a station started afresh. What a test leaves retained on the broker, or does
// to the broker itself, therefore outlives it and has to be undone by that test. Most tests follow
// one path: start a position, wait until listed() holds, give a command, then compare the answer
// with the bytes read from the rotor's line.
class TestMqttPosition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsRemoteRotorsWithState();
    void commandsAnsweredByTheStation_data();
    void commandsAnsweredByTheStation();
    void holderAtAnotherPositionRefuses();
    void brokerGoneRefusedAtOnce();
    void stationGoneUnreachable();
    void retainedGarbageLeftOut_data();
    void retainedGarbageLeftOut();

private:
    std::unique_ptr<MqttPosition> position(const QString &name);
    void publish(const QString &name, const QString &topic, const QByteArray &payload);
    bool listed(const MqttPosition &at, int count) const;

    // Declared before the station, so it is destroyed after it: the station never outlives the
    // broker object it was started with.
    MqttBroker m_broker;
    ShackStation m_shack;
};

void TestMqttPosition::initTestCase()
{
    // One account for the station, under the name in kStation, and one for each operating position
    // that position() and publish() speak as.
    for (const char *name : {"shack-1", "op1", "op2"})
        m_broker.addAccount(QString::fromLatin1(name));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

void TestMqttPosition::init()
{
    QVERIFY(m_shack.start(m_broker));
}

void TestMqttPosition::cleanup()
{
    m_shack.stop();
}

std::unique_ptr<MqttPosition> TestMqttPosition::position(const QString &name)
{
    return StartedPosition(m_broker, name);
}

bool TestMqttPosition::listed(const MqttPosition &at, int count) const
{
    const QList<MqttPosition::RemoteRotor> rotors = at.rotors();
    // The size is compared first because std::all_of is true for an empty list. With count 2, one
    // rotor, three rotors, or two of which one still lacks its state all give false, so a caller
    // can poll this until the whole station has arrived.
    return rotors.size() == count
           && std::all_of(rotors.begin(), rotors.end(), [](const MqttPosition::RemoteRotor &rotor) {
                  return rotor.hasState && rotor.reachable;
              });
}

// Publishes as the account `name` through a separate mosquitto_pub process, retained (-r), so that
// a position connecting later still receives it. An empty payload removes the retained message of
// that topic. A failed check here returns only from this helper: the test is marked failed, but
// its caller runs on.
void TestMqttPosition::publish(const QString &name, const QString &topic, const QByteArray &payload)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("mosquitto_pub"), m_broker.clientArguments(name)
                                                       << "-r"
                                                       << "-t" << topic << "-m"
                                                       << QString::fromUtf8(payload));
    // False also when mosquitto_pub could not be started, so a machine without it fails here and
    // not at the exit code.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
}

void TestMqttPosition::listsRemoteRotorsWithState()
{
    // Turned at the station itself, before any position exists: op1 has to learn the 250 degrees
    // from what the broker hands it on joining, not from a command of its own.
    QVERIFY(m_shack.station->turn(1, Aim{250.0}).done());
    const auto op1 = position(QStringLiteral("op1"));
    QVERIFY(op1);
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2), kArrivalMs);
    const QList<MqttPosition::RemoteRotor> rotors = op1->rotors();
    QCOMPARE(rotors[0].station, kStation);
    QCOMPARE(rotors[0].id, kTribander);
    QCOMPARE(rotors[0].name, QStringLiteral("Tribander"));
    QCOMPARE(rotors[1].name, QStringLiteral("40m Yagi"));
    QCOMPARE(rotors[1].link, QStringLiteral("open"));
    // Read anew on each poll, not from the copy above, since a newer state may still be on its
    // way. value(1) gives a default entry when the list is shorter, where [1] would assert.
    QTRY_COMPARE_WITH_TIMEOUT(op1->rotors().value(1).targetDeg, 250.0, kArrivalMs);
    // A turn made at the station leaves the rotor without a holder.
    QVERIFY(op1->rotors().value(1).holder.isEmpty());
}

// Each row pairs a verb and its payload with the exact bytes due on the rotor's line. The azimuth
// is padded to three digits, so 42 becomes M042 and a carriage return; park takes no payload and
// goes to 0, M000.
void TestMqttPosition::commandsAnsweredByTheStation_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::newRow("turn") << "turn" << QByteArray(R"({"azimuth":42})") << QByteArray("M042\r");
    QTest::newRow("stop") << "stop" << QByteArray() << QByteArray("S\r");
    QTest::newRow("park") << "park" << QByteArray() << QByteArray("M000\r");
}

void TestMqttPosition::commandsAnsweredByTheStation()
{
    QFETCH(QString, verb);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, onTheLine);
    const auto op1 = position(QStringLiteral("op1"));
    // A command to a rotor not yet reachable could be refused on the spot, so the test waits for
    // the full list first.
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2), kArrivalMs);
    Answers answers;
    op1->command(kStation, kTribander, verb, payload, answers.taker());
    // The station's first line is the tribander's. As many bytes are asked for as the row expects,
    // so a wrong or shorter command shows up as a difference.
    QCOMPARE(LineBytes(*m_shack.lines[0], std::size_t(onTheLine.size()), kArrivalMs), onTheLine);
    QTRY_COMPARE_WITH_TIMEOUT(answers.got.size(), 1, kArrivalMs);
    QCOMPARE(answers.got[0].outcome, QStringLiteral("done"));
    QCOMPARE(answers.got[0].code, 200);
}

void TestMqttPosition::holderAtAnotherPositionRefuses()
{
    const auto op1 = position(QStringLiteral("op1"));
    const auto op2 = position(QStringLiteral("op2"));
    // Both positions must see the station before either acts, or a refusal below could come from a
    // missing station and not from the holder.
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2) && listed(*op2, 2), kArrivalMs);
    Answers taken;
    op2->command(kStation, kTribander, QStringLiteral("control"), "take", taken.taker());
    QTRY_COMPARE_WITH_TIMEOUT(taken.got.size(), 1, kArrivalMs);
    QCOMPARE(taken.got[0].code, 200);
    // The other position sees who holds it...
    QTRY_COMPARE_WITH_TIMEOUT(op1->rotors().value(0).holder, QStringLiteral("op2"), kArrivalMs);
    QVERIFY(op1->rotors().value(0).holderSince.isValid());
    // ...and its turn is refused with the holder's name, nothing sent.
    Answers refused;
    // Nothing is read from the line here. That the refused turn stayed off it is proved at the
    // end: had it been sent, the five bytes read there would be M042 and a carriage return instead
    // of M301.
    op1->command(kStation, kTribander, QStringLiteral("turn"), R"({"azimuth":42})",
                 refused.taker());
    QTRY_COMPARE_WITH_TIMEOUT(refused.got.size(), 1, kArrivalMs);
    QCOMPARE(refused.got[0].code, 409);
    QCOMPARE(refused.got[0].holder, QStringLiteral("op2"));
    QVERIFY(refused.got[0].reason.contains(QLatin1String("op2")));
    // The holder's turn is the first thing on the line.
    Answers done;
    op2->command(kStation, kTribander, QStringLiteral("turn"), R"({"azimuth":301})", done.taker());
    QCOMPARE(LineBytes(*m_shack.lines[0], 5, kArrivalMs), QByteArray("M301\r"));
}

void TestMqttPosition::brokerGoneRefusedAtOnce()
{
    const auto op1 = position(QStringLiteral("op1"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2), kArrivalMs);
    m_broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!op1->reachable(), kArrivalMs);
    // Shown still, as unreachable.
    QCOMPARE(op1->rotors().size(), 2);
    // Losing the broker clears the flag on each entry but removes none, so an operator keeps
    // seeing which rotors exist.
    QVERIFY(!op1->rotors().value(0).reachable && !op1->rotors().value(1).reachable);
    Answers answers;
    // The answer is compared right after this call with no wait between, so the callback has to
    // run before command() returns.
    op1->command(kStation, kTribander, QStringLiteral("turn"), R"({"azimuth":42})",
                 answers.taker());
    // At once, not queued for when the broker is back.
    QCOMPARE(answers.got.size(), 1);
    QCOMPARE(answers.got[0].code, 503);
    QVERIFY(answers.got[0].reason.contains(QLatin1String("broker")));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
    // Back: the station's whole state is there again, and nothing was sent
    // meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2), MqttConnection::kLongestRetryMs + kHangGuardMs);
    // A timeout of 0 takes only what is already there; one stray byte of the refused turn would
    // fail the comparison.
    QCOMPARE(LineBytes(*m_shack.lines[0], 1, 0), QByteArray());
}

void TestMqttPosition::stationGoneUnreachable()
{
    const auto op1 = position(QStringLiteral("op1"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op1, 2), kArrivalMs);
    // Only the station's side towards the broker is taken away. The broker keeps running, so the
    // position has to tell a lost station from a lost broker.
    m_shack.door.reset();
    // Offline, its rotors are shown unreachable.
    QTRY_VERIFY_WITH_TIMEOUT(!op1->rotors().value(0).reachable, kArrivalMs);
    QCOMPARE(op1->rotors().size(), 2);
    Answers answers;
    op1->command(kStation, kTribander, QStringLiteral("stop"), {}, answers.taker());
    QCOMPARE(answers.got.size(), 1);
    QCOMPARE(answers.got[0].code, 503);
    // The reason names the station here, where with the broker gone it names the broker.
    QVERIFY(answers.got[0].reason.contains(kStation));
}

// Each row is one retained message and the exact key under which badInput() has to count it.
void TestMqttPosition::retainedGarbageLeftOut_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("kind");
    // The README's ACL lets op1 write vurn/op1/status and its states: what
    // it writes there must not harm another position.
    const QString status = QStringLiteral("vurn/op1/status");
    const QString state = QStringLiteral("vurn/op1/rotor/tribander/state");
    QTest::newRow("status not JSON")
        << status << QByteArray("online") << "a malformed station status";
    QTest::newRow("status without online")
        << status << QByteArray(R"({"rotors":[]})") << "a malformed station status";
    QTest::newRow("rotor id no topic name")
        << status << QByteArray(R"({"online":true,"rotors":[{"id":"a b","name":"x"}]})")
        << "a malformed station status";
    QTest::newRow("rotor name too long")
        << status
        << R"({"online":true,"rotors":[{"id":"t","name":")" + QByteArray(100, 'n') + R"("}]})"
        << "a malformed station status";
    // Well-formed JSON with online true, so its size of more than 20000 bytes is what has to get
    // it refused.
    QTest::newRow("status oversized")
        << status << R"({"online":true,"pad":")" + QByteArray(20000, 'x') + R"("})"
        << "a malformed station status";
    // This parses as JSON, but as an array and not the object a state has to be.
    QTest::newRow("state not JSON") << state << QByteArray("[1,2]") << "a malformed rotor state";
    QTest::newRow("state bad link")
        << state << QByteArray(R"({"target":1,"heading":null,"link":"broken"})")
        << "a malformed rotor state";
    // The link is a good one, so the target being text instead of a number is the only fault.
    QTest::newRow("state text target")
        << state << QByteArray(R"({"target":"1","heading":null,"link":"open"})")
        << "a malformed rotor state";
}

void TestMqttPosition::retainedGarbageLeftOut()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, kind);
    // Published before op2 exists, so op2 meets it as a retained message in its first moments,
    // together with the real station's topics.
    publish(QStringLiteral("op1"), topic, payload);
    const auto op2 = position(QStringLiteral("op2"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(*op2, 2), kArrivalMs);
    // Counted exactly once: the message was noticed and reported, not silently dropped.
    QTRY_COMPARE_WITH_TIMEOUT(op2->badInput().value(kind), 1, kArrivalMs);
    // Only the real station's rotors are listed.
    for (const MqttPosition::RemoteRotor &rotor : op2->rotors())
        QCOMPARE(rotor.station, kStation);
    // The broker is shared, so a message left behind would meet the positions of later rows and
    // tests.
    publish(QStringLiteral("op1"), topic, {}); // the broker forgets it
}

QTEST_GUILESS_MAIN(TestMqttPosition)
#include "tst_mqttposition.moc"
