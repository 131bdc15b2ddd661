// A station's side of the shack network against a real mosquitto set up as
// the README says: a station of two rotors whose GS-232 lines are
// pseudo-terminals, positions speaking through Debian's mosquitto_pub and
// mosquitto_sub, and vurn --headless killed, and its broker restarted under
// it. A command that must not act is followed by a fence, a turn to 301:
// the fence's bytes must be the first on the line.

#include "linebytes.h"
#include "mqttclients.h"
#include "mqttshack.h"
#include "network/mqtt/mqttstation.h"
#include "pty.h"
#include "station/countryfile.h"
#include "station/station.h"

#include "hangguard.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <signal.h>

namespace {

// Drives one broker, shared by all the tests, and a station that init() builds anew for each test
// and each data row. Commands go in through publish(), the bytes that reach a rotor come back
// through lineBytes(), and Subscriber objects gather the replies and the retained states. A test
// that counts or reads replies waits for its Subscriber to be ready before it sends, so that no
// answer comes before there is someone to hear it. The bytes on a line are read in the order they
// came, so a test has to account for each command it caused before it checks the next. What the
// broker retains outlives a single test, so a test that leaves a retained command behind has to
// clear it.
constexpr int kArrivalMs = kHangGuardMs;
// Many topics below spell shack-1 out instead of using this, and initTestCase() makes the broker
// account under the same name, so a change here has to be made in those places too.
const QString kStation = QStringLiteral("shack-1");
// 301 is used by no other command in these tests, so these five bytes can't be mistaken for those
// of the command before them. The number has to agree with the payload in fence().
const QByteArray kFenceCommand = "M301\r";

// The last level names the position that sends: command("tribander", "turn", "op1") gives
// vurn/shack-1/rotor/tribander/turn/op1. The broker's ACL checks that level against the account,
// and the station answers on the reply topic of the same name.
QString command(const QString &rotor, const QString &verb, const QString &position)
{
    return QStringLiteral("vurn/%1/rotor/%2/%3/%4").arg(kStation, rotor, verb, position);
}

} // namespace

class TestMqttStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void statusAndStatesRetained();
    void commandsCarriedOutAndAnswered_data();
    void commandsCarriedOutAndAnswered();
    void badInputNeverActs_data();
    void badInputNeverActs();
    void aimsNeedTheStationsLocator_data();
    void aimsNeedTheStationsLocator();
    void responseTopicAndCorrelation();
    void positionUnderAnotherNameRefusedByBroker();
    void stateFollowsTheStation();
    void holderAtOnePositionRefusedAtAnother();
    void brokerRestartedGetsWholeStateAgain();
    void headlessStationSurvivesBrokerAndLeavesWill();

private:
    // mosquitto_pub as `name`, waited for.
    void publish(const QString &name, const QString &topic, const QByteArray &payload,
                 const QStringList &more = {});
    // Sends the fence as op1 and checks its bytes come first on rotor 0's line.
    void fence();
    // Index 0 is the tribander's line and 1 the 40m-yagi's. The read takes bytes off the line, so
    // two calls in a row see two commands one after the other, as responseTopicAndCorrelation()
    // relies on.
    QByteArray lineBytes(std::size_t count, int index = 0)
    {
        return LineBytes(*m_shack.lines[std::size_t(index)], count, kArrivalMs);
    }

    // Members are destroyed in reverse order, so the station goes while its broker still exists.
    // Keep the broker declared first.
    MqttBroker m_broker;
    ShackStation m_shack;
};

void TestMqttStation::initTestCase()
{
    // A station reads its country file on a worker thread a moment after
    // it starts; the calls asked of it here come after that moment.
    CountryFile::cached(kDefaultCountryFile);
    // shack-2 is for the headless program alone. In most tests op1 sends and op2 listens, which
    // also shows that a reply can be read by a position other than the one it is for.
    for (const char *name : {"shack-1", "shack-2", "op1", "op2"})
        m_broker.addAccount(QString::fromLatin1(name));
    // A failure here stops Qt Test from running any of the tests, and the broker's own log is
    // given as the reason.
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

// Qt Test calls this before each data row as well as each plain test, so every row begins with
// fresh lines, no holder and bad input counts at zero. The checks for a count of exactly 1 depend
// on that.
void TestMqttStation::init()
{
    StationSettings settings;
    // The locator is where bearings to other locators are reckoned from, and the preset gives the
    // "Europe" rows their 45 degrees. Changing either changes the bytes expected in
    // commandsCarriedOutAndAnswered_data().
    settings.locator = QStringLiteral("EM13NA");
    settings.presets = {{QStringLiteral("Europe"), 45.0}};
    QVERIFY(m_shack.start(m_broker, settings));
}

void TestMqttStation::cleanup()
{
    m_shack.stop();
}

// A failed check in here records the failure and returns from this helper alone; the calling test
// goes on to its next line. The extra arguments go to mosquitto_pub, such as -r to retain or -V
// mqttv5 for the properties.
void TestMqttStation::publish(const QString &name, const QString &topic, const QByteArray &payload,
                              const QStringList &more)
{
    // A good result means that the client ran without error, not that the broker passed the
    // message on: positionUnderAnotherNameRefusedByBroker() sends two messages through here that
    // the broker drops.
    const Published published = PublishAs(m_broker, name, topic, payload, more);
    QVERIFY2(published.ok, published.output.constData());
}

// Had the command before it acted, its bytes would be read first: a turn to 42 would give M042 and
// a carriage return where M301 is expected. It proves this for rotor 0's line only, needs the
// earlier bytes there to have been read, and needs op1 to be free to turn the tribander, so nobody
// else may hold it.
void TestMqttStation::fence()
{
    publish(QStringLiteral("op1"),
            command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1")),
            R"({"azimuth": 301})");
    QCOMPARE(lineBytes(std::size_t(kFenceCommand.size())), kFenceCommand);
}

void TestMqttStation::statusAndStatesRetained()
{
    // A position that comes late finds everything kept for it.
    Subscriber late(m_broker, QStringLiteral("op2"),
                    {QStringLiteral("vurn/%1/status").arg(kStation),
                     QStringLiteral("vurn/%1/rotor/+/state").arg(kStation)});
    const QString tribander = QStringLiteral("vurn/shack-1/rotor/tribander/state");
    const QString yagi = QStringLiteral("vurn/shack-1/rotor/40m-yagi/state");
    QTRY_VERIFY_WITH_TIMEOUT(late.last(tribander) && late.last(yagi)
                                 && late.last(QStringLiteral("vurn/shack-1/status")),
                             kArrivalMs);
    const Seen status = *late.last(QStringLiteral("vurn/shack-1/status"));
    QVERIFY(status.retained);
    QCOMPARE(status.json.value("online").toBool(), true);
    // The text can be compared whole because QJsonObject keeps its keys sorted, so id comes before
    // name whatever order the station wrote them in. The order of the array is that of the rotors.
    QCOMPARE(QJsonDocument(status.json.value("rotors").toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"id":"tribander","name":"Tribander"},)"
                        R"({"id":"40m-yagi","name":"40m Yagi"}])"));
    const Seen state = *late.last(tribander);
    QVERIFY(state.retained);
    const QJsonObject json = state.json;
    QCOMPARE(json.value("name").toString(), QStringLiteral("Tribander"));
    QCOMPARE(json.value("link").toString(), QStringLiteral("open"));
    // Only the presence of these fields is checked, since some may rightly be null: sent is null
    // after a stop, as stateFollowsTheStation() shows.
    for (const char *field :
         {"heading", "headingAgeMs", "headingStale", "target", "sent", "stopped", "minAzimuth",
          "maxAzimuth", "hasElevation", "tracking", "bands", "time"})
        QVERIFY2(json.contains(QLatin1String(field)), field);
}

void TestMqttStation::commandsCarriedOutAndAnswered_data()
{
    // A bare string literal in a row is stored as a QString, so the QByteArray columns need their
    // values wrapped or the row won't match its column type.
    QTest::addColumn<QString>("rotor");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("onTheLine");

    QTest::newRow("turn to an azimuth")
        << "tribander"
        << "turn" << QByteArray(R"({"azimuth":42})") << 0 << QByteArray("M042\r");
    QTest::newRow("fraction rounded")
        << "tribander"
        << "turn" << QByteArray(R"({"azimuth":123.6})") << 0 << QByteArray("M124\r");
    // Any finite bearing is one: brought into 0 to 360 by the station.
    QTest::newRow("past 360") << "tribander"
                              << "turn" << QByteArray(R"({"azimuth":400})") << 0
                              << QByteArray("M040\r");
    // 42 degrees is the bearing from EM13NA, the locator set in init(), to JO01AA. The same
    // payload is refused in aimsNeedTheStationsLocator(), where the station has no locator.
    QTest::newRow("turn to a locator")
        << "tribander"
        << "turn" << QByteArray(R"({"locator":"JO01AA"})") << 0 << QByteArray("M042\r");
    QTest::newRow("turn to a preset")
        << "tribander"
        << "turn" << QByteArray(R"({"preset":"Europe"})") << 0 << QByteArray("M045\r");
    QTest::newRow("the second rotor")
        << "40m-yagi"
        << "turn" << QByteArray(R"({"azimuth":100})") << 1 << QByteArray("M100\r");
    // The payload isn't JSON, which would make a turn malformed, yet the stop is still carried out
    // and answered with 200.
    QTest::newRow("stop, payload ignored")
        << "tribander"
        << "stop" << QByteArray("anything") << 0 << QByteArray("S\r");
    QTest::newRow("park") << "40m-yagi"
                          << "park" << QByteArray() << 1 << QByteArray("M000\r");
}

// Each row is checked at both ends: first the bytes on the rotor's line, then the answer, whose
// command, rotor and position have to repeat the levels of the topic it was sent to.
void TestMqttStation::commandsCarriedOutAndAnswered()
{
    QFETCH(QString, rotor);
    QFETCH(QString, verb);
    QFETCH(QByteArray, payload);
    QFETCH(int, line);
    QFETCH(QByteArray, onTheLine);
    Subscriber replies(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(replies.ready(), kArrivalMs);
    publish(QStringLiteral("op2"), command(rotor, verb, QStringLiteral("op2")), payload);
    QCOMPARE(lineBytes(std::size_t(onTheLine.size()), line), onTheLine);
    const QString topic = QStringLiteral("vurn/shack-1/reply/op2");
    QTRY_VERIFY_WITH_TIMEOUT(replies.last(topic).has_value(), kArrivalMs);
    const QJsonObject reply = replies.last(topic)->json;
    QCOMPARE(reply.value("outcome").toString(), QStringLiteral("done"));
    QCOMPARE(reply.value("code").toInt(), 200);
    QCOMPARE(reply.value("command").toString(), verb);
    QCOMPARE(reply.value("rotor").toString(), rotor);
    QCOMPARE(reply.value("position").toString(), QStringLiteral("op2"));
}

void TestMqttStation::badInputNeverActs_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("more");
    // The reply's code; 0: none is sent.
    QTest::addColumn<int>("code");
    // What it is counted as; empty: a refusal of the station's, not counted.
    QTest::addColumn<QString>("kind");

    const QString turn =
        command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1"));
    // The payload looks like the rotor's own line command, so a station that passed text straight
    // through would show up on the line.
    QTest::newRow("not JSON") << turn << QByteArray("M042") << QStringList() << 400
                              << "a malformed command";
    QTest::newRow("no azimuth") << turn << QByteArray(R"({"bearing":42})") << QStringList() << 400
                                << "a malformed command";
    // Either aim alone would be accepted, 42 by azimuth and 45 by preset; it is having both that
    // is refused.
    QTest::newRow("two aims") << turn << QByteArray(R"({"azimuth":42,"preset":"Europe"})")
                              << QStringList() << 400 << "a malformed command";
    QTest::newRow("azimuth as text") << turn << QByteArray(R"({"azimuth":"42"})") << QStringList()
                                     << 400 << "a malformed command";
    QTest::newRow("elevation on an azimuth rotor")
        << turn << QByteArray(R"({"azimuth":42,"elevation":10})") << QStringList() << 400
        << "a malformed command";
    // The letters of a locator's first pair run from A to R, so ZZ lies outside the grid.
    QTest::newRow("no such locator") << turn << QByteArray(R"({"locator":"ZZ99"})") << QStringList()
                                     << 400 << "a malformed command";
    // Refused by the station, not malformed: answered, not counted.
    QTest::newRow("no such preset")
        << turn << QByteArray(R"({"preset":"Mars"})") << QStringList() << 404 << "";
    // This is well-formed JSON with a good azimuth, 2023 bytes in all: 21 before the padding, 2000
    // of it and 2 after. Nothing but its size can be the reason for the 413.
    QTest::newRow("oversized") << turn
                               << QByteArray(R"({"azimuth":42,"pad":")") + QByteArray(2000, 'x')
                                      + QByteArray(R"("})")
                               << QStringList() << 413 << "an oversized command";
    // The code is 404, as for the missing preset, but this one is counted and its outcome is
    // "invalid", because the kind column isn't empty.
    QTest::newRow("unknown rotor")
        << command(QStringLiteral("beam"), QStringLiteral("turn"), QStringLiteral("op1"))
        << QByteArray(R"({"azimuth":42})") << QStringList() << 404
        << "a command to an unknown rotor";
    QTest::newRow("unknown command")
        << command(QStringLiteral("tribander"), QStringLiteral("spin"), QStringLiteral("op1"))
        << QByteArray() << QStringList() << 400 << "a malformed command";
    QTest::newRow("bad track") << command(QStringLiteral("tribander"), QStringLiteral("track"),
                                          QStringLiteral("op1"))
                               << QByteArray("mars") << QStringList() << 400
                               << "a malformed command";
    // Kept by the broker, it would turn the rotor again at every start.
    QTest::newRow("retained") << turn << QByteArray(R"({"azimuth":42})") << QStringList{"-r"} << 0
                              << "a retained command";
}

// Each row sends one bad command and then the fence, and looks at the line, the count and the
// replies in that order. Once the fence's bytes are on the line the station has dealt with the bad
// command, so the count can be read without waiting.
void TestMqttStation::badInputNeverActs()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, more);
    QFETCH(int, code);
    QFETCH(QString, kind);
    Subscriber replies(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(replies.ready(), kArrivalMs);
    publish(QStringLiteral("op1"), topic, payload, more);
    fence();
    if (kind.isEmpty())
        QVERIFY(m_shack.door->badInput().isEmpty());
    else
        QCOMPARE(m_shack.door->badInput().value(kind), 1);
    // The fence's answer comes after the bad one's, if there was one.
    const QString replyTopic = QStringLiteral("vurn/shack-1/reply/op1");
    // A row with code 400 expects two replies, its own and the fence's; the retained row has code
    // 0 and expects the fence's alone. Waiting for the total makes the first reply seen the bad
    // command's.
    QTRY_COMPARE_WITH_TIMEOUT(replies.seen().size(), code == 0 ? 1 : 2, kArrivalMs);
    if (code != 0) {
        const QJsonObject reply = replies.seen().constFirst().json;
        QCOMPARE(reply.value("code").toInt(), code);
        QCOMPARE(reply.value("outcome").toString(),
                 kind.isEmpty() ? QStringLiteral("refused") : QStringLiteral("invalid"));
        QVERIFY(!reply.value("reason").toString().isEmpty());
    }
    // An empty retained message deletes the one the broker keeps. Without this the next station to
    // start on the shared broker would be handed the old turn and count it as bad input.
    if (more.contains("-r"))
        publish(QStringLiteral("op1"), topic, {}, {"-r"}); // the broker forgets it
}

void TestMqttStation::aimsNeedTheStationsLocator_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("a locator") << QByteArray(R"({"locator":"JO01AA"})");
    // Placing a call needs the country file, which initTestCase() has already loaded, so the
    // station's missing locator is what is left to refuse it for.
    QTest::newRow("a call") << QByteArray(R"({"call":"JA1XYZ"})");
}

void TestMqttStation::aimsNeedTheStationsLocator()
{
    // Without a locator of its own the station has nothing to aim from: a
    // locator and a call are refused before it is asked, as the web page
    // refuses them (400, saying what to write in the settings file), and
    // nothing is sent.
    QFETCH(QByteArray, payload);
    // init() has already started a station with a locator, so that one has to be stopped first.
    // cleanup() later stops the one started here.
    m_shack.stop();
    QVERIFY(m_shack.start(m_broker, StationSettings{}));
    Subscriber replies(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(replies.ready(), kArrivalMs);
    publish(QStringLiteral("op1"),
            command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1")),
            payload);
    // The fence is a plain azimuth, which needs no locator, so it still turns the rotor and proves
    // that the refused aim sent nothing.
    fence();
    QTRY_COMPARE_WITH_TIMEOUT(replies.seen().size(), 2, kArrivalMs);
    const QJsonObject reply = replies.seen().constFirst().json;
    QCOMPARE(reply.value("code").toInt(), 400);
    QCOMPARE(reply.value("outcome").toString(), QStringLiteral("invalid"));
    QVERIFY2(reply.value("reason").toString().contains(QStringLiteral("[station] locator=")),
             qPrintable(reply.value("reason").toString()));
    QCOMPARE(m_shack.door->badInput().value(QStringLiteral("a malformed command")), 1);
}

void TestMqttStation::responseTopicAndCorrelation()
{
    Subscriber replies(m_broker, QStringLiteral("op1"), {QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(replies.ready(), kArrivalMs);
    const QString turn =
        command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1"));
    const QString own = QStringLiteral("vurn/shack-1/reply/op1/q7");
    // Response topics and correlation data exist only in MQTT 5, hence the -V. The topic asked for
    // lies below op1's own reply topic, so the station may use it.
    publish(QStringLiteral("op1"), turn, R"({"azimuth":42})",
            {"-V", "mqttv5", "-D", "publish", "response-topic", own, "-D", "publish",
             "correlation-data", "c-7"});
    QCOMPARE(lineBytes(5), QByteArray("M042\r"));
    QTRY_VERIFY_WITH_TIMEOUT(replies.last(own).has_value(), kArrivalMs);
    QCOMPARE(replies.last(own)->correlation, QByteArray("c-7"));
    QCOMPARE(replies.last(own)->json.value("code").toInt(), 200);

    // A response topic the sender may not write (another's command here)
    // is not written to: the answer goes to the sender's reply topic, and
    // the log says the command itself was carried out.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral(
            "^MQTT: a response topic outside the sender's reply topic \\(.*\\); the command was "
            "answered on the sender's own reply topic instead, and further ones only counted\\.$")));
    // Were the answer published here and obeyed as a command, it would stop the rotor in op2's
    // name.
    const QString elsewhere =
        command(QStringLiteral("tribander"), QStringLiteral("stop"), QStringLiteral("op2"));
    publish(QStringLiteral("op1"), turn, R"({"azimuth":43})",
            {"-V", "mqttv5", "-D", "publish", "response-topic", elsewhere, "-D", "publish",
             "correlation-data", "c-8"});
    QCOMPARE(lineBytes(5), QByteArray("M043\r"));
    const QString fallback = QStringLiteral("vurn/shack-1/reply/op1");
    QTRY_VERIFY_WITH_TIMEOUT(replies.last(fallback).has_value(), kArrivalMs);
    // Only the topic is replaced: the correlation data still comes back, so the sender can match
    // the answer to its command.
    QCOMPARE(replies.last(fallback)->correlation, QByteArray("c-8"));
    // A stop set off by a misdirected answer would put its S on the line ahead of the fence's
    // bytes.
    fence();
    QCOMPARE(m_shack.door->badInput().value(
                 QStringLiteral("a response topic outside the sender's reply topic")),
             1);
}

void TestMqttStation::positionUnderAnotherNameRefusedByBroker()
{
    // op1 writes in op2's name, and as the station itself: the README's ACL
    // drops both at the broker.
    publish(QStringLiteral("op1"),
            command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op2")),
            R"({"azimuth":42})");
    // If the broker took this, it would replace the station's retained state, and the late
    // subscriber below would find the name "forged".
    publish(QStringLiteral("op1"), QStringLiteral("vurn/shack-1/rotor/tribander/state"),
            R"({"name":"forged"})", {"-r"});
    fence();
    // Subscribing only after the fence means that what arrives first is the copy the broker holds
    // once both of op1's messages have been dealt with.
    Subscriber late(m_broker, QStringLiteral("op2"),
                    {QStringLiteral("vurn/shack-1/rotor/tribander/state")});
    QTRY_VERIFY_WITH_TIMEOUT(!late.seen().isEmpty(), kArrivalMs);
    QCOMPARE(late.seen().constFirst().json.value("name").toString(), QStringLiteral("Tribander"));
    // The messages never reached the station, so it has nothing to count. A count here would mean
    // that the station had done the refusing and not the ACL.
    QVERIFY(m_shack.door->badInput().isEmpty());
}

void TestMqttStation::stateFollowsTheStation()
{
    const QString topic = QStringLiteral("vurn/shack-1/rotor/40m-yagi/state");
    Subscriber watcher(m_broker, QStringLiteral("op2"), {topic});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    // Until a state has come this gives an empty object, so the waits below read default values
    // and go on waiting instead of failing on an empty optional.
    const auto latest = [&] { return watcher.last(topic).value_or(Seen{}).json; };
    // Turns from the station's own doors are seen on the broker, the last
    // one always, however fast they come.
    for (const double azimuthDeg : {10.0, 20.0, 30.0, 40.0, 250.0})
        QVERIFY(m_shack.station->turn(1, Aim{azimuthDeg}).done());
    QTRY_COMPARE_WITH_TIMEOUT(latest().value("target").toDouble(), 250.0, kArrivalMs);
    // No further wait is needed: the state that shows the new target has to show what was sent to
    // the rotor as well.
    QCOMPARE(latest().value("sent").toDouble(), 250.0);
    QVERIFY(m_shack.station->stopRotor(1).done());
    QTRY_VERIFY_WITH_TIMEOUT(latest().value("stopped").toBool(), kArrivalMs);
    // After a stop there is no longer a commanded bearing, so the field is there but null, not
    // left at 250.
    QVERIFY(latest().value("sent").isNull());
}

void TestMqttStation::holderAtOnePositionRefusedAtAnother()
{
    const QString tribander = QStringLiteral("tribander");
    const QString state = QStringLiteral("vurn/shack-1/rotor/tribander/state");
    Subscriber watcher(m_broker, QStringLiteral("op2"),
                       {QStringLiteral("vurn/shack-1/reply/#"), state});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    // With no reply yet the code reads as 0, which matches neither 200 nor 409, so the waits can't
    // pass too early.
    const auto reply = [&](const char *position) {
        return watcher.last(QStringLiteral("vurn/shack-1/reply/") + QLatin1String(position))
            .value_or(Seen{})
            .json;
    };
    publish(QStringLiteral("op1"),
            command(tribander, QStringLiteral("control"), QStringLiteral("op1")), "take");
    QTRY_COMPARE_WITH_TIMEOUT(reply("op1").value("code").toInt(), 200, kArrivalMs);
    // Everyone sees who holds it, and since when.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(state).value_or(Seen{}).json.value("controlledBy"),
                              QJsonValue(QStringLiteral("op1")), kArrivalMs);
    QVERIFY(QDateTime::fromString(watcher.last(state)->json.value("controlledSince").toString(),
                                  Qt::ISODate)
                .isValid());

    // Another position's turn, park and take are refused with the holder's name.
    for (const auto &[verb, payload] : {std::pair{"turn", QByteArray(R"({"azimuth":42})")},
                                        {"park", QByteArray()},
                                        {"control", QByteArray("take")}}) {
        // Without this the 409 from the round before would satisfy the wait at once, and the park
        // and the take would go untested.
        watcher.clear();
        publish(QStringLiteral("op2"),
                command(tribander, QLatin1String(verb), QStringLiteral("op2")), payload);
        QTRY_COMPARE_WITH_TIMEOUT(reply("op2").value("code").toInt(), 409, kArrivalMs);
        QCOMPARE(reply("op2").value("controlledBy").toString(), QStringLiteral("op1"));
        QVERIFY2(reply("op2").value("reason").toString().contains(QLatin1String("op1")), verb);
    }
    // The holder's own turn goes out, first on the line.
    fence();
    // Stop is obeyed from anyone.
    publish(QStringLiteral("op2"),
            command(tribander, QStringLiteral("stop"), QStringLiteral("op2")), {});
    // op1 still holds the rotor here. That the S comes right after the fence's bytes also shows
    // that none of op2's refused commands reached the line late.
    QCOMPARE(lineBytes(2), QByteArray("S\r"));

    // Released, the other position turns it.
    publish(QStringLiteral("op1"),
            command(tribander, QStringLiteral("control"), QStringLiteral("op1")), "release");
    // isNull() is false for a field that is missing, so this passes only on a state that came and
    // says outright that nobody holds the rotor, not on an empty object.
    QTRY_VERIFY_WITH_TIMEOUT(
        watcher.last(state).value_or(Seen{}).json.value("controlledBy").isNull(), kArrivalMs);
    publish(QStringLiteral("op2"),
            command(tribander, QStringLiteral("turn"), QStringLiteral("op2")), R"({"azimuth":42})");
    QCOMPARE(lineBytes(5), QByteArray("M042\r"));
    // Its turn took the lease nobody held.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.last(state).value_or(Seen{}).json.value("controlledBy"),
                              QJsonValue(QStringLiteral("op2")), kArrivalMs);
}

void TestMqttStation::brokerRestartedGetsWholeStateAgain()
{
    m_broker.stop();
    // The turn below has to be made while the station knows that it is cut off; without this wait
    // it could still be published over the old connection.
    QTRY_VERIFY_WITH_TIMEOUT(!m_shack.door->connection().isConnected(), kArrivalMs);
    // Served throughout by its own doors.
    QVERIFY(m_shack.station->turn(0, Aim{77.0}).done());
    QCOMPARE(lineBytes(5), QByteArray("M077\r"));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
    // The broker keeps nothing across a restart: what a late position finds
    // the station published again, the turn made meanwhile included.
    Subscriber late(m_broker, QStringLiteral("op2"),
                    {QStringLiteral("vurn/shack-1/status"),
                     QStringLiteral("vurn/shack-1/rotor/+/state")});
    // The station may have just begun its longest pause between attempts when the broker comes
    // back, so the wait covers that pause and then the usual time for arrival.
    QTRY_VERIFY_WITH_TIMEOUT(late.last(QStringLiteral("vurn/shack-1/rotor/tribander/state"))
                                 && late.last(QStringLiteral("vurn/shack-1/rotor/40m-yagi/state"))
                                 && late.last(QStringLiteral("vurn/shack-1/status")),
                             MqttConnection::kLongestRetryMs + kHangGuardMs);
    QCOMPARE(late.last(QStringLiteral("vurn/shack-1/rotor/tribander/state"))
                 ->json.value("target")
                 .toDouble(),
             77.0);
    QVERIFY(late.last(QStringLiteral("vurn/shack-1/status"))->json.value("online").toBool());
}

void TestMqttStation::headlessStationSurvivesBrokerAndLeavesWill()
{
    // vurn --headless as station shack-2, its settings file written here,
    // with a rotctld door of its own on a free port.
    Pty line;
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("vurn")));
    // Listening on port 0 lets the system choose a free port. The probe is closed again so that
    // the program can listen there itself.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 rotctldPort = probe.serverPort();
    probe.close();
    const MqttChoice account = m_broker.account(QStringLiteral("shack-2"));
    QFile settings(home.filePath(QStringLiteral("vurn/vurn.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Each arg() fills the lowest marker left: %1 the pseudo-terminal, %2 the rotctld port, %3 the
    // broker's port. The last call fills %4 to %7 together, so its four paths have to stay in the
    // order of the file's keys.
    settings.write(QStringLiteral("[rotator]\nname=Tribander\nport=%1\n"
                                  "[network]\nlisten=127.0.0.1:%2\n"
                                  "[mqtt]\nbroker=127.0.0.1:%3\nstation=shack-2\nuser=shack-2\n"
                                  "passwordFile=%4\ncafile=%5\ncertfile=%6\nkeyfile=%7\ntls=on\n")
                       .arg(QString::fromStdString(line.slavePath()))
                       .arg(rotctldPort)
                       .arg(m_broker.port())
                       .arg(account.passwordFile, account.cafile, account.certfile, account.keyfile)
                       .toUtf8());
    // Closing writes out what is still buffered; the program has to find the whole file when it
    // starts.
    settings.close();
    Subscriber watcher(m_broker, QStringLiteral("op1"), {QStringLiteral("vurn/shack-2/#")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program then reads vurn/vurn.conf below the temporary directory and not the settings of
    // whoever runs the test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    station.setProcessEnvironment(environment);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(VURN_PROGRAM), {QStringLiteral("--headless")});
    const QString status = QStringLiteral("vurn/shack-2/status");
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(status)
                                 && watcher.last(status)->json.value("online").toBool(),
                             kArrivalMs);

    // The broker goes: the station's own rotctld door still turns it.
    m_broker.stop();
    QTcpSocket rotctl;
    rotctl.connectToHost(QHostAddress::LocalHost, rotctldPort);
    QVERIFY(rotctl.waitForConnected(kArrivalMs));
    // This is rotctld's set-position command, azimuth and then elevation, so 120 and 0 put M120 on
    // the line while no broker is running.
    rotctl.write("P 120 0\n");
    QCOMPARE(LineBytes(line, 5, kArrivalMs), QByteArray("M120\r"));
    // The broker has to come back on the same port, since the program read the number once from
    // its settings file.
    QVERIFY2(m_broker.start(), m_broker.log().constData());
    // A new subscriber holds nothing from before the restart, so an "online" seen here was
    // published to the new broker. The old watcher would still hold the earlier one.
    Subscriber again(m_broker, QStringLiteral("op1"), {QStringLiteral("vurn/shack-2/#")});
    QTRY_VERIFY_WITH_TIMEOUT(again.last(QStringLiteral("vurn/shack-2/rotor/tribander/state"))
                                 && again.last(status)
                                 && again.last(status)->json.value("online").toBool(),
                             MqttConnection::kLongestRetryMs + kHangGuardMs);
    QCOMPARE(again.last(QStringLiteral("vurn/shack-2/rotor/tribander/state"))
                 ->json.value("target")
                 .toDouble(),
             120.0);

    // Each change of the rotor is on the broker as it happens.
    rotctl.write("P 130 0\n");
    QCOMPARE(LineBytes(line, 5, kArrivalMs), QByteArray("M130\r"));
    QTRY_COMPARE_WITH_TIMEOUT(again.last(QStringLiteral("vurn/shack-2/rotor/tribander/state"))
                                  ->json.value("target")
                                  .toDouble(),
                              130.0, kArrivalMs);

    // Killed, it says no goodbye: its will marks it offline.
    ::kill(pid_t(station.processId()), SIGKILL);
    QVERIFY(station.waitForFinished());
    // The default of true makes a missing field count as still online, so only an explicit false
    // ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!again.last(status)->json.value("online").toBool(true), kArrivalMs);
    Subscriber late(m_broker, QStringLiteral("op2"), {status});
    QTRY_VERIFY_WITH_TIMEOUT(late.last(status).has_value(), kArrivalMs);
    QVERIFY(late.last(status)->retained);
    // The whole object is compared: the will carries the online flag alone, without the list of
    // rotors that a live status has.
    QCOMPARE(late.last(status)->json, QJsonObject({{"online", false}}));
}

// This main sets up a QCoreApplication, so the tests have an event loop but need no display. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestMqttStation)
#include "tst_mqttstation.moc"
