// The storm park against a real mosquitto set up as the README says: a
// weather station's account publishes the wind with mosquitto_pub, and a
// station of two rotors on pseudo-terminals parks both at the limit,
// refuses turns from its doors while the wind holds them, obeys Stop, and
// takes turns again once the wind has stayed below the limit for the
// quiet time. A reading that must not act is followed by a fence, a turn
// to 301 from a position: its bytes must be the first on the line.

#include "app/modules.h"
#include "freeport.h"
#include "linebytes.h"
#include "mqttclients.h"
#include "mqttshack.h"
#include "network/mqtt/mqttstation.h"
#include "network/statejson.h"
#include "station/station.h"

#include "hangguard.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr int kArrivalMs = kHangGuardMs;
const QString kWeather = QStringLiteral("weather");
const QString kWindTopic = QStringLiteral("weather/yard/wind");
const QByteArray kPark = "M000\r";
const QByteArray kFence = "M301\r";

QString command(const QString &rotor, const QString &verb, const QString &position)
{
    return QStringLiteral("vurn/shack-1/rotor/%1/%2/%3").arg(rotor, verb, position);
}

QString stateTopic(const QString &rotor)
{
    return QStringLiteral("vurn/shack-1/rotor/%1/state").arg(rotor);
}

} // namespace

class TestStormPark : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readingAtTheLimitParksEveryRotor_data();
    void readingAtTheLimitParksEveryRotor();
    void turnsRefusedFromEveryDoorStopObeyed();
    void quietTimeHoldsOnBelowTheLimit();
    void turnsTakenAgainOnceTheWindFalls();
    void badReadingsNeverAct_data();
    void badReadingsNeverAct();
    void windTopicTakingCommandsRefused();
    void settingsParkThroughTheNetworkModule();
    void rotorAddedDuringTheHoldIsParked();

private:
    // The station on the broker, the wind read on weather/+/wind.
    void start(std::chrono::milliseconds quiet = 1h);
    void publish(const QString &name, const QString &topic, const QByteArray &payload,
                 const QStringList &more = {});
    void wind(const QByteArray &payload, const QStringList &more = {})
    {
        publish(kWeather, kWindTopic, payload, more);
    }
    // The storm: both rotors parked, their parks read off the lines.
    void storm();
    // A position's turn to 301 of the tribander: the first bytes on its line.
    void fence();
    QByteArray lineBytes(std::size_t count, int index = 0)
    {
        return LineBytes(*m_shack.lines[std::size_t(index)], count, kArrivalMs);
    }

    MqttBroker m_broker;
    ShackStation m_shack;
    // Where a station that applies a choice writes its settings file.
    QTemporaryDir m_config;
};

void TestStormPark::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    for (const char *name : {"shack-1", "shack-2", "op1", "op2", "weather"})
        m_broker.addAccount(QString::fromLatin1(name));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

void TestStormPark::start(std::chrono::milliseconds quiet)
{
    StationSettings settings;
    settings.locator = QStringLiteral("EM13NA");
    settings.presets = {{QStringLiteral("Europe"), 45.0}};
    settings.storm.topic = QStringLiteral("weather/+/wind");
    settings.storm.field = QStringLiteral("wind.speed");
    settings.storm.limit = 60.0;
    settings.storm.unit = QStringLiteral("km/h");
    settings.storm.quiet = quiet;
    QVERIFY(m_shack.start(m_broker, settings));
}

void TestStormPark::cleanup()
{
    m_shack.stop();
    // The broker forgets a reading kept for the next station.
    publish(kWeather, kWindTopic, {}, {"-r"});
}

void TestStormPark::publish(const QString &name, const QString &topic, const QByteArray &payload,
                            const QStringList &more)
{
    const Published sent = PublishAs(m_broker, name, topic, payload, more);
    QVERIFY2(sent.ok, sent.output.constData());
}

void TestStormPark::storm()
{
    wind("72");
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 0), kPark);
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 1), kPark);
}

void TestStormPark::fence()
{
    publish(QStringLiteral("op1"),
            command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1")),
            R"({"azimuth": 301})");
    QCOMPARE(lineBytes(std::size_t(kFence.size())), kFence);
}

void TestStormPark::readingAtTheLimitParksEveryRotor_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<double>("speed");

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray seconds = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    QTest::newRow("a plain number") << QByteArray("72") << false << 72.0;
    QTest::newRow("at the limit, in spaces") << QByteArray(" 60.0\n") << false << 60.0;
    QTest::newRow("the member windField names")
        << QByteArray(R"({"wind": {"speed": 88.5, "gust": 99}, "rain": 3})") << false << 88.5;
    QTest::newRow("the member as text, WeeWX's time")
        << QByteArray(R"({"wind": {"speed": "61"}, "dateTime": ")" + seconds + R"("})") << false
        << 61.0;
    QTest::newRow("with a fresh time")
        << QByteArray(R"({"wind": {"speed": 70}, "time": ")" + now.toUtf8() + R"("})") << false
        << 70.0;
    // A time without its zone tells nothing of its age.
    QTest::newRow("an old time without a zone")
        << QByteArray(R"({"wind": {"speed": 65}, "time": "2001-01-01 00:00:00"})") << false << 65.0;
    // Kept on the broker before the station came: the wind all the same.
    QTest::newRow("retained before the station subscribed") << QByteArray("75") << true << 75.0;
}

void TestStormPark::readingAtTheLimitParksEveryRotor()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, retained);
    QFETCH(double, speed);
    if (retained)
        wind(payload, {"-r"});
    start();
    Subscriber watcher(m_broker, QStringLiteral("op2"), {stateTopic(QStringLiteral("+"))});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    // The Sun is followed until the wind comes (a retained wind came with
    // the subscription).
    if (!retained) {
        QVERIFY(m_shack.station->track(1, vurn::SkyBody::Sun).done());
        wind(payload);
    }
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 0), kPark);
    // The second rotor's line may carry the Sun's aim before its park.
    QByteArray second = lineBytes(std::size_t(kPark.size()), 1);
    (void)QTest::qWaitFor(
        [&] {
            if (second.endsWith(kPark))
                return true;
            second += lineBytes(1, 1);
            return false;
        },
        kArrivalMs);
    QVERIFY2(second.endsWith(kPark), second.constData());
    if (!retained) {
        QVERIFY(!m_shack.station->rotorState(1).tracking);
        QVERIFY(m_shack.station->rotorState(1).trackingEnded.contains(QLatin1String("wind")));
    }
    // Both rotors' states say so, with the speed and where it was read.
    for (const QString &rotor : {QStringLiteral("tribander"), QStringLiteral("40m-yagi")}) {
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher.last(stateTopic(rotor)).value_or(Seen{}).json.value("windHold").isObject(),
            kArrivalMs);
        const QJsonObject hold = watcher.last(stateTopic(rotor))->json.value("windHold").toObject();
        QCOMPARE(hold.value("speed").toDouble(), speed);
        QCOMPARE(hold.value("limit").toDouble(), 60.0);
        QCOMPARE(hold.value("unit").toString(), QStringLiteral("km/h"));
        QCOMPARE(hold.value("topic").toString(), kWindTopic);
        QVERIFY(hold.value("until").isNull());
        QVERIFY(hold.value("reason").toString().startsWith(QLatin1String("Parked for the wind")));
    }
    QVERIFY(m_shack.door->badInput().isEmpty());
}

void TestStormPark::turnsRefusedFromEveryDoorStopObeyed()
{
    start();
    Subscriber replies(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(replies.ready(), kArrivalMs);
    storm();
    // A position's turn over the broker, with the wind in its answer.
    publish(QStringLiteral("op1"),
            command(QStringLiteral("tribander"), QStringLiteral("turn"), QStringLiteral("op1")),
            R"({"azimuth": 42})");
    const QString reply = QStringLiteral("vurn/shack-1/reply/op1");
    QTRY_VERIFY_WITH_TIMEOUT(replies.last(reply).has_value(), kArrivalMs);
    const QJsonObject answer = replies.last(reply)->json;
    QCOMPARE(answer.value("outcome").toString(), QStringLiteral("refused"));
    QCOMPARE(answer.value("code").toInt(), 423);
    QCOMPARE(answer.value("reason").toString(),
             QStringLiteral("Parked for the wind: 72 km/h from weather/yard/wind, at or above "
                            "stormPark=60 km/h."));
    // The window's Rotate, and what rotctld, UDP and the web page ask.
    Station &station = *m_shack.station;
    for (const TurnResult &result :
         {station.turnSelected(Aim{42.0}), station.turn(1, Aim{42.0}), station.jog(0, true),
          station.move(0, Move::Clockwise, -1), station.track(0, vurn::SkyBody::Moon),
          station.turnRotorToPreset(1, QStringLiteral("Europe"))}) {
        QCOMPARE(result.code, TurnCode::HeldForWind);
        QVERIFY(result.reason.startsWith(QLatin1String("Parked for the wind: 72 km/h")));
    }
    // Stop is obeyed, from anyone, and is the first thing on each line.
    publish(QStringLiteral("op2"),
            command(QStringLiteral("tribander"), QStringLiteral("stop"), QStringLiteral("op2")),
            {});
    QCOMPARE(StopOnLine(*m_shack.lines[0], kArrivalMs), QByteArray("S\r"));
    QVERIFY(station.stopRotor(1).done());
    QCOMPARE(StopOnLine(*m_shack.lines[1], kArrivalMs), QByteArray("S\r"));
    // A park is where the wind puts it: taken.
    QVERIFY(station.park(1).done());
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 1), kPark);
}

void TestStormPark::quietTimeHoldsOnBelowTheLimit()
{
    start(1h);
    Subscriber watcher(m_broker, QStringLiteral("op2"), {stateTopic(QStringLiteral("tribander"))});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    storm();
    wind(R"({"wind": {"speed": 20}})");
    // Below the limit, an hour's quiet to go: still held, and said until when.
    const auto hold = [&] {
        return watcher.last(stateTopic(QStringLiteral("tribander")))
            .value_or(Seen{})
            .json.value("windHold")
            .toObject();
    };
    QTRY_COMPARE_WITH_TIMEOUT(hold().value("speed").toDouble(), 20.0, kArrivalMs);
    const QDateTime until = QDateTime::fromString(hold().value("until").toString(), Qt::ISODate);
    QVERIFY(until > QDateTime::currentDateTimeUtc().addSecs(50 * 60));
    const TurnResult refused = m_shack.station->turn(0, Aim{42.0});
    QCOMPARE(refused.code, TurnCode::HeldForWind);
    QVERIFY2(refused.reason.contains(QLatin1String("turns are taken again at")),
             qPrintable(refused.reason));
    // A gust at the limit again: the quiet time starts over.
    wind("60");
    QTRY_COMPARE_WITH_TIMEOUT(hold().value("speed").toDouble(), 60.0, kArrivalMs);
    QVERIFY(hold().value("until").isNull());
    QCOMPARE(m_shack.station->turn(0, Aim{42.0}).code, TurnCode::HeldForWind);
}

void TestStormPark::turnsTakenAgainOnceTheWindFalls()
{
    start(0ms);
    Subscriber watcher(m_broker, QStringLiteral("op2"),
                       {stateTopic(QStringLiteral("40m-yagi")),
                        QStringLiteral("vurn/shack-1/reply/#")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    storm();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(stateTopic(QStringLiteral("40m-yagi")))
                                 .value_or(Seen{})
                                 .json.value("windHold")
                                 .isObject(),
                             kArrivalMs);
    // A speed at the limit holds them; one below it, with no quiet time
    // asked for, lets them go.
    wind("59.9");
    QTRY_VERIFY_WITH_TIMEOUT(!m_shack.station->rotorState(0).windHold, kArrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        watcher.last(stateTopic(QStringLiteral("40m-yagi")))->json.value("windHold").isNull(),
        kArrivalMs);
    // Nothing was turned back by itself: a position's turn is the next on
    // the line, and both doors turn again.
    fence();
    QVERIFY(m_shack.station->turn(1, Aim{100.0}).done());
    QCOMPARE(lineBytes(5, 1), QByteArray("M100\r"));
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.last(QStringLiteral("vurn/shack-1/reply/op1")).value_or(Seen{}).json.value("code"),
        QJsonValue(200), kArrivalMs);
}

void TestStormPark::badReadingsNeverAct_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("kind");

    const QString malformed = QStringLiteral("a malformed wind reading");
    QTest::newRow("a word") << QByteArray("gale") << malformed;
    QTest::newRow("empty") << QByteArray() << malformed;
    QTest::newRow("a JSON array") << QByteArray("[72]") << malformed;
    QTest::newRow("no such member") << QByteArray(R"({"wind": {"gust": 99}})") << malformed;
    QTest::newRow("the path through a number") << QByteArray(R"({"wind": 99})") << malformed;
    QTest::newRow("a member that is no number")
        << QByteArray(R"({"wind": {"speed": true}})") << malformed;
    QTest::newRow("a member's text that is no number")
        << QByteArray(R"({"wind": {"speed": "strong"}})") << malformed;
    QTest::newRow("broken JSON") << QByteArray(R"({"wind": {"speed": 99})") << malformed;
    QTest::newRow("negative") << QByteArray("-72") << "a negative wind speed";
    QTest::newRow("a negative member")
        << QByteArray(R"({"wind": {"speed": -72}})") << "a negative wind speed";
    QTest::newRow("infinite") << QByteArray("inf") << "a wind speed that is no finite number";
    QTest::newRow("not a number") << QByteArray(R"({"wind": {"speed": "nan"}})")
                                  << "a wind speed that is no finite number";
    QTest::newRow("oversized") << QByteArray(R"({"wind": {"speed": 99}, "pad": ")")
                                      + QByteArray(17000, 'x') + "\"}"
                               << "an oversized wind reading";
    QTest::newRow("stale, by its time")
        << QByteArray(R"({"wind": {"speed": 99}, "time": "2027-01-01T00:00:00Z"})")
        << "a stale wind reading";
    QTest::newRow("stale, by WeeWX's dateTime")
        << QByteArray(R"({"wind": {"speed": 99}, "dateTime": 1500000000})")
        << "a stale wind reading";
    QTest::newRow("stale, in seconds since 1970")
        << QByteArray(R"({"wind": {"speed": 99}, "time": 1500000000.5})") << "a stale wind reading";
}

void TestStormPark::badReadingsNeverAct()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, kind);
    start();
    // Logged once, with the topic; the second only counted.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("MQTT: %1 (%2); not acted on, and further ones "
                                                   "only counted.")
                                        .arg(kind, kWindTopic)));
    wind(payload);
    wind(payload);
    fence();
    QCOMPARE(m_shack.door->badInput().value(kind), 2);
    QCOMPARE(m_shack.door->badInput().size(), 1);
    QVERIFY(!m_shack.station->rotorState(0).windHold);
    QVERIFY(m_shack.station->turn(1, Aim{100.0}).done());
    QCOMPARE(lineBytes(5, 1), QByteArray("M100\r"));
}

void TestStormPark::windTopicTakingCommandsRefused()
{
    for (const QString &topic : {QStringLiteral("#"), QStringLiteral("vurn/#"),
                                 QStringLiteral("+/shack-1/rotor/+/turn/+")}) {
        Station station(StationSettings{});
        MqttStation door(&station);
        NetworkPlan plan;
        plan.mqtt = m_broker.account(QStringLiteral("shack-1"));
        plan.mqttStation = QStringLiteral("shack-1");
        plan.storm.topic = topic;
        plan.storm.limit = 60.0;
        QVERIFY2(door.start(plan).contains(QLatin1String("this station's own commands")),
                 qPrintable(topic));
        QVERIFY(!door.connection().isConnected());
    }
}

void TestStormPark::settingsParkThroughTheNetworkModule()
{
    // The station as the program starts it: its settings, the network
    // module loaded, a rotctld door of its own on a free port; beside it
    // shack-1, whose rotors it lists as a position.
    start();
    Pty line;
    StationSettings settings;
    settings.controller.name = QStringLiteral("Tribander");
    settings.controller.port = QString::fromStdString(line.slavePath());
    settings.controller.parkAzimuthDeg = 180.0;
    settings.mqtt = m_broker.account(QStringLiteral("shack-2"));
    settings.mqtt.station = QStringLiteral("shack-2");
    settings.storm.topic = kWindTopic;
    settings.storm.limit = 40.0;
    std::unique_ptr<Station> station;
    quint16 rotctldPort = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rotctldPort = freePort();
        settings.network.listen = QStringLiteral("127.0.0.1:%1").arg(rotctldPort);
        station =
            std::make_unique<Station>(settings,
                                      Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader());
        QCOMPARE(station->openLink({}), QString());
        if (!station->openNetwork().contains(QLatin1String("already in use")))
            break;
    }
    QVERIFY(QTest::qWaitFor([&] { return station->rotorState(0).linkAvailable; }, kArrivalMs));
    // Online, and so subscribed to the wind as well as its commands.
    Subscriber watcher(m_broker, QStringLiteral("op1"),
                       {QStringLiteral("vurn/shack-2/status"),
                        QStringLiteral("vurn/shack-2/rotor/tribander/state")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(QStringLiteral("vurn/shack-2/status"))
                                 .value_or(Seen{})
                                 .json.value("online")
                                 .toBool(),
                             kArrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(station->rotorWithId(QStringLiteral("tribander@shack-1")), kArrivalMs);
    wind("72");
    QCOMPARE(LineBytes(line, 5, kArrivalMs), QByteArray("M180\r"));
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 0), kPark);
    QCOMPARE(lineBytes(std::size_t(kPark.size()), 1), kPark);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(QStringLiteral("vurn/shack-2/rotor/tribander/state"))
                                 .value_or(Seen{})
                                 .json.value("windHold")
                                 .isObject(),
                             kArrivalMs);
    // rotctld's P is refused as Hamlib refuses a rejected command, its
    // Stop obeyed; the web page's state says why.
    QTcpSocket rotctl;
    rotctl.connectToHost(QHostAddress::LocalHost, rotctldPort);
    QVERIFY(rotctl.waitForConnected(kArrivalMs));
    rotctl.write("P 42 0\n");
    QByteArray reply;
    QVERIFY(QTest::qWaitFor(
        [&] {
            reply += rotctl.readAll();
            return reply.endsWith('\n');
        },
        kArrivalMs));
    QCOMPARE(reply, QByteArray("RPRT -9\n"));
    rotctl.write("S\n");
    QCOMPARE(StopOnLine(line, kArrivalMs), QByteArray("S\r"));
    const QJsonObject web = vurn::WebStateJson(*station, false);
    const QJsonObject hold =
        web.value("rotors").toArray().first().toObject().value("windHold").toObject();
    QCOMPARE(hold.value("speed").toDouble(), 72.0);
    QCOMPARE(hold.value("limit").toDouble(), 40.0);
    QCOMPARE(hold.value("topic").toString(), kWindTopic);
    QVERIFY(hold.value("unit").isNull());
    // The other station's hold as its state on the broker says it.
    const auto remoteHold = [&] {
        return station->rotorState(*station->rotorWithId(QStringLiteral("tribander@shack-1")))
            .windHold;
    };
    QTRY_VERIFY_WITH_TIMEOUT(remoteHold().has_value(), kArrivalMs);
    QCOMPARE(remoteHold()->limit, 60.0);
    QCOMPARE(remoteHold()->unit, QStringLiteral("km/h"));
    QVERIFY(remoteHold()->reason.startsWith(QLatin1String("Parked for the wind: 72 km/h")));
}

void TestStormPark::rotorAddedDuringTheHoldIsParked()
{
    start();
    storm();
    Pty third;
    StationSettings next = m_shack.station->settings();
    ControllerChoice rotor;
    rotor.name = QStringLiteral("VHF");
    rotor.port = QString::fromStdString(third.slavePath());
    rotor.parkAzimuthDeg = 90.0;
    next.moreRotors << rotor;
    QCOMPARE(m_shack.station->apply(next, {}), QString());
    QCOMPARE(LineBytes(third, 5, kArrivalMs), QByteArray("M090\r"));
    QCOMPARE(m_shack.station->turn(2, Aim{42.0}).code, TurnCode::HeldForWind);
}

QTEST_GUILESS_MAIN(TestStormPark)
#include "tst_stormpark.moc"
