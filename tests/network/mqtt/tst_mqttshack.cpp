// The whole shack, every part a real process: two vurn --headless stations
// of two rotors each, their GS-232 lines pseudo-terminals, each with its own
// settings file, broker account and rotctld doors, on a Debian mosquitto set
// up as the README says (TLS, password file, the %u ACL); two operating
// positions, each a vurn --headless of its own whose operator uses its web
// page (and at op1 N1MM Logger+ its UDP door); and other positions speaking
// through mosquitto_pub and mosquitto_sub. A station killed with SIGKILL,
// the broker stopped and started again, a position writing under another's
// name, a holder at one position, nonsense on the broker. A command that
// must not act is followed by a fence, a turn no rotor had: the fence's
// bytes must be the first on the line.

#include "linebytes.h"
#include "mqttclients.h"
#include "peerpackets.h"
#include "mqttheadless.h"
#include "network/mqtt/mqttconnection.h"

#include "hangguard.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUdpSocket>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kArrivalMs = kHangGuardMs;
// A station reconnecting waits for its next try, which backs off.
constexpr int kReconnectMs = MqttConnection::kLongestRetryMs + kHangGuardMs;

QString statusTopic(const QString &station)
{
    return QStringLiteral("vurn/%1/status").arg(station);
}

QString rotorId(const QString &name)
{
    return name.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")),
                                  QStringLiteral("-"));
}

QString stateTopic(const QString &station, const QString &rotorName)
{
    return QStringLiteral("vurn/%1/rotor/%2/state").arg(station, rotorId(rotorName));
}

QString commandTopic(const QString &station, const QString &rotorName, const QString &verb,
                     const QString &position)
{
    return QStringLiteral("vurn/%1/rotor/%2/%3/%4")
        .arg(station, rotorId(rotorName), verb, position);
}

QByteArray turnBody(int azimuthDeg)
{
    return QStringLiteral(R"({"azimuth":%1})").arg(azimuthDeg).toUtf8();
}

QByteArray onTheLine(int azimuthDeg)
{
    return QStringLiteral("M%1\r").arg(azimuthDeg, 3, 10, QLatin1Char('0')).toLatin1();
}

const QByteArray kWebPassword = "position-password";

// A position's web page as a script speaks to it: logged in once, each
// request answered with its status and JSON body.
class WebClient
{
public:
    bool logIn(quint16 port, const QString &user)
    {
        m_port = port;
        return call("POST", QStringLiteral("/api/login"),
                    {{"user", user}, {"password", QString::fromUtf8(kWebPassword)}})
                   .first
               == 200;
    }
    std::pair<int, QJsonObject> call(const QByteArray &method, const QString &path,
                                     const QJsonObject &body = {})
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply =
            method == "GET"
                ? m_manager.get(request)
                : m_manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, kHangGuardMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return {status, json};
    }
    // The position's entry of the rotor `id` (`<rotor>@<station>` for
    // another station's), and its index; -1 when it lists none such.
    std::pair<int, QJsonObject> rotor(const QString &id)
    {
        const QJsonArray rotors =
            call("GET", QStringLiteral("/api/state")).second.value("rotors").toArray();
        for (int index = 0; index < rotors.size(); ++index) {
            if (rotors[index].toObject().value("id").toString() == id)
                return {index, rotors[index].toObject()};
        }
        return {-1, {}};
    }
    QString link(const QString &id) { return rotor(id).second.value("link").toString(); }

private:
    QNetworkAccessManager m_manager;
    quint16 m_port = 0;
};

QString remoteId(const HeadlessStation &station, int index)
{
    return rotorId(station.rotorNames()[index]) + QLatin1Char('@') + station.name();
}

} // namespace

class TestMqttShack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void lateSubscriberFindsEveryStation();
    void positionUnderAnotherNameNeverReachesALine();
    void positionTurnsAnotherStationsRotors();
    void positionWithNoRotorOfItsOwn();
    void holderAtOnePositionRefusedAtAnother();
    void garbageOnTheBrokerHarmsNobody();
    void brokerGoneStationsServeAndPublishAgain();
    void stationKilledLeavesItsWill();
    void stationFrozenOfflineWithinKeepAlive();

private:
    // Every station and rotor, as (station, rotor index).
    std::vector<std::pair<HeadlessStation *, int>> everyRotor();
    // Whether `watcher` has every station's status, online, and every rotor's state.
    bool seesWholeShack(const Subscriber &watcher) const;
    // Each rotor turned by its own station's rotctld door, checked on its
    // line: the azimuth each state topic should then say; empty when one
    // failed.
    std::map<QString, int> turnEveryRotorByRotctld();
    // Checks that every station's status and every rotor's state, as
    // `turnedTo` says, are kept on the broker for a subscriber that joins
    // late; the first of them seen within `timeoutMs`.
    void keptForLateComers(const std::map<QString, int> &turnedTo, int timeoutMs);
    // An azimuth no turn of this run has asked for yet, so that each is sent.
    int nextAzimuth() { return m_azimuthDeg = m_azimuthDeg % 359 + 1; }
    // The next bytes on `station`'s line `index`, as many as `expected`.
    static QByteArray lineBytes(HeadlessStation &station, int index, const QByteArray &expected)
    {
        return LineBytes(station.line(index), std::size_t(expected.size()), kArrivalMs);
    }

    // Starts the positions that are not running, each logged in to its web
    // page, and waits until each lists every station's rotors, open.
    void startPositions();
    // Whether `web` lists every rotor of both stations with `link`.
    bool listsShack(WebClient &web, const QString &link);

    MqttBroker m_broker;
    HeadlessStation m_first{QStringLiteral("shack-1"), {"Tribander", "40m Yagi"}};
    HeadlessStation m_second{QStringLiteral("shack-2"), {"Hexbeam", "2m Yagi"}};
    // Operating positions: VURNs of a rotor of their own, with a web page
    // (and at op1 the N1MM door) their operators use.
    HeadlessStation m_op1{QStringLiteral("op1"), {"Mast"}};
    HeadlessStation m_op2{QStringLiteral("op2"), {"Tower"}};
    WebClient m_web1;
    WebClient m_web2;
    int m_azimuthDeg = 100;
};

void TestMqttShack::initTestCase()
{
    for (const char *name : {"shack-1", "shack-2", "op1", "op2", "op3", "op4"})
        m_broker.addAccount(QString::fromLatin1(name));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

void TestMqttShack::init()
{
    // Each test finds the whole shack up and on the broker.
    if (!m_broker.running())
        QVERIFY2(m_broker.start(), m_broker.log().constData());
    for (HeadlessStation *station : {&m_first, &m_second}) {
        if (!station->running())
            QVERIFY2(station->start(m_broker), station->log().constData());
    }
    Subscriber watcher(m_broker, QStringLiteral("op2"),
                       {QStringLiteral("vurn/+/status"), QStringLiteral("vurn/+/rotor/+/state")});
    QTRY_VERIFY_WITH_TIMEOUT(seesWholeShack(watcher), kReconnectMs);
    // Nobody holds a rotor: what a test before took is given back.
    for (const auto &[station, index] : everyRotor()) {
        const QString rotor = station->rotorNames()[index];
        const QString topic = stateTopic(station->name(), rotor);
        const QString holder = watcher.last(topic)->json.value("controlledBy").toString();
        if (holder.isEmpty())
            continue;
        const Published release =
            PublishAs(m_broker, holder,
                      commandTopic(station->name(), rotor, QStringLiteral("control"), holder),
                      "release");
        QVERIFY2(release.ok, release.output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.last(topic)->json.value("controlledBy").isNull(),
                                 kArrivalMs);
    }
}

void TestMqttShack::startPositions()
{
    for (auto [position, web, user] :
         {std::tuple(&m_op1, &m_web1, "ann"), std::tuple(&m_op2, &m_web2, "bob")}) {
        if (position->running())
            continue;
        position->serveWeb();
        position->serveUdp();
        // gpredict at the position: a rotctld listener for a rotor of the
        // other station.
        position->serveRemoteRotctld(remoteId(m_second, 0));
        QVERIFY(position->addWebUser(QString::fromLatin1(user), kWebPassword,
                                     QStringLiteral("control")));
        QVERIFY2(position->start(m_broker), position->log().constData());
        QVERIFY(web->logIn(position->webPort(), QString::fromLatin1(user)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(m_web1, QStringLiteral("open"))
                                 && listsShack(m_web2, QStringLiteral("open")),
                             kArrivalMs);
}

bool TestMqttShack::listsShack(WebClient &web, const QString &link)
{
    for (const auto &[station, index] : everyRotor()) {
        if (web.link(remoteId(*station, index)) != link)
            return false;
    }
    return true;
}

void TestMqttShack::cleanupTestCase()
{
    // Each ends well after all it went through.
    for (HeadlessStation *process : {&m_op1, &m_op2, &m_first, &m_second}) {
        if (process->running())
            QVERIFY2(process->stop(), process->log().constData());
    }
    m_broker.stop();
}

std::vector<std::pair<HeadlessStation *, int>> TestMqttShack::everyRotor()
{
    std::vector<std::pair<HeadlessStation *, int>> rotors;
    for (HeadlessStation *station : {&m_first, &m_second}) {
        for (int index = 0; index < station->rotorCount(); ++index)
            rotors.emplace_back(station, index);
    }
    return rotors;
}

bool TestMqttShack::seesWholeShack(const Subscriber &watcher) const
{
    for (const HeadlessStation *station : {&m_first, &m_second}) {
        const auto status = watcher.last(statusTopic(station->name()));
        if (!status || !status->json.value("online").toBool())
            return false;
        for (const QString &rotor : station->rotorNames()) {
            if (!watcher.last(stateTopic(station->name(), rotor)))
                return false;
        }
    }
    return true;
}

void TestMqttShack::keptForLateComers(const std::map<QString, int> &turnedTo, int timeoutMs)
{
    // Once a watcher has seen each rotor's newest state...
    Subscriber watcher(m_broker, QStringLiteral("op2"),
                       {QStringLiteral("vurn/+/status"), QStringLiteral("vurn/+/rotor/+/state")});
    QTRY_VERIFY_WITH_TIMEOUT(seesWholeShack(watcher), timeoutMs);
    const auto sentTo = [&](const QString &topic) {
        const QJsonObject state = watcher.last(topic)->json;
        return std::pair(state.value("target").toDouble(-1), state.value("sent").toDouble(-1));
    };
    for (const auto &[topic, azimuthDeg] : turnedTo)
        QTRY_COMPARE_WITH_TIMEOUT(sentTo(topic), std::pair(double(azimuthDeg), double(azimuthDeg)),
                                  kArrivalMs);
    // ...a position that joins late finds every station and every rotor
    // kept for it by the broker, each state whole and as it is now.
    Subscriber late(m_broker, QStringLiteral("op1"),
                    {QStringLiteral("vurn/+/status"), QStringLiteral("vurn/+/rotor/+/state")});
    QTRY_VERIFY_WITH_TIMEOUT(seesWholeShack(late), kArrivalMs);
    for (const HeadlessStation *station : {&m_first, &m_second}) {
        const Seen status = *late.first(statusTopic(station->name()));
        QVERIFY(status.retained);
        QVERIFY(status.json.value("online").toBool());
        const QJsonArray rotors = status.json.value("rotors").toArray();
        QCOMPARE(rotors.size(), station->rotorCount());
        for (int index = 0; index < station->rotorCount(); ++index) {
            const QString name = station->rotorNames()[index];
            QCOMPARE(rotors[index].toObject().value("id").toString(), rotorId(name));
            QCOMPARE(rotors[index].toObject().value("name").toString(), name);
            const QString topic = stateTopic(station->name(), name);
            const Seen state = *late.first(topic);
            QVERIFY(state.retained);
            QCOMPARE(state.json.value("name").toString(), name);
            QCOMPARE(state.json.value("link").toString(), QStringLiteral("open"));
            QCOMPARE(state.json.value("target").toDouble(), double(turnedTo.at(topic)));
            QCOMPARE(state.json.value("sent").toDouble(), double(turnedTo.at(topic)));
        }
    }
}

std::map<QString, int> TestMqttShack::turnEveryRotorByRotctld()
{
    std::map<QString, int> turnedTo;
    for (const auto &[station, index] : everyRotor()) {
        const int azimuthDeg = nextAzimuth();
        // Hamlib's own client, as gpredict or a logger at the station uses it.
        const std::optional<QByteArray> said =
            station->rotctl(index, {"P", QString::number(azimuthDeg), "0"});
        if (!said || !said->trimmed().isEmpty()) {
            qWarning("%s rotor %d: rotctl said '%s'", qPrintable(station->name()), index + 1,
                     said.value_or("nothing").constData());
            return {};
        }
        if (lineBytes(*station, index, onTheLine(azimuthDeg)) != onTheLine(azimuthDeg)) {
            qWarning("%s rotor %d: no %d on its line", qPrintable(station->name()), index + 1,
                     azimuthDeg);
            return {};
        }
        turnedTo[stateTopic(station->name(), station->rotorNames()[index])] = azimuthDeg;
    }
    return turnedTo;
}

void TestMqttShack::lateSubscriberFindsEveryStation()
{
    // Each rotor turned by its station's own rotctld door.
    const std::map<QString, int> turnedTo = turnEveryRotorByRotctld();
    QCOMPARE(int(turnedTo.size()), int(everyRotor().size()));
    keptForLateComers(turnedTo, kArrivalMs);
}

void TestMqttShack::positionUnderAnotherNameNeverReachesALine()
{
    // op1 writes under op2's name to every rotor of both stations: a turn
    // (at QoS 1, so that the broker says it refused it), a park, and a
    // take of the rotor's control.
    for (const auto &[station, index] : everyRotor()) {
        const QString rotor = station->rotorNames()[index];
        const Published turn =
            PublishAs(m_broker, QStringLiteral("op1"),
                      commandTopic(station->name(), rotor, QStringLiteral("turn"),
                                   QStringLiteral("op2")),
                      turnBody(nextAzimuth()), {"-V", "mqttv5", "-q", "1"});
        QVERIFY2(turn.output.contains("Not authorized"), turn.output.constData());
        for (const QString &verb : {QStringLiteral("park"), QStringLiteral("control")}) {
            const Published other =
                PublishAs(m_broker, QStringLiteral("op1"),
                          commandTopic(station->name(), rotor, verb, QStringLiteral("op2")),
                          "take");
            QVERIFY2(other.ok, other.output.constData());
        }
    }
    // op1's own turns after them are the first bytes on every line: had
    // the forged take reached a station, op2 would hold the rotor and
    // op1's turn be refused.
    Subscriber watcher(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/+/rotor/+/state")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.ready(), kArrivalMs);
    for (const auto &[station, index] : everyRotor()) {
        const int azimuthDeg = nextAzimuth();
        const QString rotor = station->rotorNames()[index];
        const auto own = [&](const QString &verb, const QByteArray &payload) {
            return PublishAs(m_broker, QStringLiteral("op1"),
                             commandTopic(station->name(), rotor, verb, QStringLiteral("op1")),
                             payload);
        };
        const Published turn = own(QStringLiteral("turn"), turnBody(azimuthDeg));
        QVERIFY2(turn.ok, turn.output.constData());
        QCOMPARE(lineBytes(*station, index, onTheLine(azimuthDeg)), onTheLine(azimuthDeg));
        // The turn took the lease nobody held; released, nobody holds it.
        const QString topic = stateTopic(station->name(), rotor);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last(topic).value_or(Seen{}).json.value("controlledBy"),
                                  QJsonValue(QStringLiteral("op1")), kArrivalMs);
        const Published release = own(QStringLiteral("control"), "release");
        QVERIFY2(release.ok, release.output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher.last(topic).value_or(Seen{}).json.value("controlledBy").isNull(), kArrivalMs);
    }
}

void TestMqttShack::positionTurnsAnotherStationsRotors()
{
    startPositions();
    // N1MM Logger+ at position op1 turns shack-1's tribander by its name
    // there: the packet it sends, to op1's own VURN.
    const int byLogger = nextAzimuth();
    QByteArray packet = kN1mmTurnAsSent;
    packet.replace("<rotor>Tower 1</rotor>", "<rotor>Tribander at shack-1</rotor>")
        .replace("<goazi>123.4</goazi>",
                 QStringLiteral("<goazi>%1.0</goazi>").arg(byLogger).toUtf8());
    QUdpSocket logger;
    QCOMPARE(logger.writeDatagram(packet, QHostAddress::LocalHost, m_op1.n1mmPort()),
             qint64(packet.size()));
    QCOMPARE(lineBytes(m_first, 0, onTheLine(byLogger)), onTheLine(byLogger));

    // gpredict at op2 turns shack-2's hexbeam through op2's own VURN, as a
    // rotctld client does: Hamlib's rotctl.
    QVERIFY(m_op2.log().contains(QStringLiteral("rotctld clients of %1 on 127.0.0.1:%2.")
                                     .arg(remoteId(m_second, 0))
                                     .arg(m_op2.remoteRotctldPort())
                                     .toUtf8()));
    const int byTracker = nextAzimuth();
    QVERIFY(HeadlessStation::rotctlAt(m_op2.remoteRotctldPort(),
                                      {"P", QString::number(byTracker), "0"}));
    QCOMPARE(lineBytes(m_second, 0, onTheLine(byTracker)), onTheLine(byTracker));
    QVERIFY(HeadlessStation::rotctlAt(m_op2.remoteRotctldPort(), {"S"}));
    QCOMPARE(lineBytes(m_second, 0, "S\r"), QByteArray("S\r"));

    // op2's operator turns shack-2's 2m Yagi from op2's web page.
    const int byPage = nextAzimuth();
    const auto [index, listed] = m_web2.rotor(remoteId(m_second, 1));
    QVERIFY(index >= 0);
    QCOMPARE(listed.value("name").toString(), QStringLiteral("2m Yagi at shack-2"));
    const auto [status, answer] =
        m_web2.call("POST", QStringLiteral("/api/turn"), {{"azimuth", byPage}, {"rotor", index}});
    QCOMPARE(status, 200);
    QCOMPARE(lineBytes(m_second, 1, onTheLine(byPage)), onTheLine(byPage));
    // The owner's state, as every position sees it, names the position
    // whose operator turned it as the holder.
    QTRY_COMPARE_WITH_TIMEOUT(m_web1.rotor(remoteId(m_second, 1)).second.value("controlledBy"),
                              QJsonValue(QStringLiteral("op2")), kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_web1.rotor(remoteId(m_second, 1)).second.value("target").toDouble(),
                              double(byPage), kArrivalMs);
}

void TestMqttShack::positionWithNoRotorOfItsOwn()
{
    // A position's computer with no rotor: --rotator none, the broker on
    // the command line, its operator on its web page.
    HeadlessStation op4(QStringLiteral("op4"), {});
    op4.serveWeb();
    QVERIFY(op4.addWebUser(QStringLiteral("cy"), kWebPassword, QStringLiteral("control")));
    QVERIFY2(op4.start(m_broker, {QStringLiteral("--rotator"), QStringLiteral("none"),
                                  QStringLiteral("--mqtt"),
                                  QStringLiteral("127.0.0.1:%1").arg(m_broker.port())}),
             op4.log().constData());
    WebClient web;
    QVERIFY(web.logIn(op4.webPort(), QStringLiteral("cy")));
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(web, QStringLiteral("open")), kArrivalMs);
    // Only other stations' rotors (the positions' own among them while they
    // run), one of them selected: the first listed, kept as others come.
    const QJsonObject state = web.call("GET", QStringLiteral("/api/state")).second;
    const QJsonArray rotors = state.value("rotors").toArray();
    for (const QJsonValue &rotor : rotors) {
        const QString id = rotor.toObject().value("id").toString();
        QVERIFY2(id.contains(QLatin1Char('@')) && !id.endsWith(QLatin1String("@op4")),
                 qPrintable(id));
    }
    const int selected = state.value("selectedRotor").toInt(-1);
    QVERIFY(selected >= 0 && selected < rotors.size());
    const int tribander = web.rotor(remoteId(m_first, 0)).first;
    // It publishes no rotor of its own: no phantom for the others to list.
    Subscriber watcher(m_broker, QStringLiteral("op2"), {statusTopic(QStringLiteral("op4"))});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(statusTopic(QStringLiteral("op4"))), kArrivalMs);
    const QJsonObject status = watcher.last(statusTopic(QStringLiteral("op4")))->json;
    QVERIFY(status.value("online").toBool());
    QCOMPARE(status.value("rotors").toArray(), QJsonArray());
    // Its turn reaches the owner's line.
    const int byPage = nextAzimuth();
    const auto [code, answer] =
        web.call("POST", QStringLiteral("/api/turn"), {{"azimuth", byPage}, {"rotor", tribander}});
    QCOMPARE(code, 200);
    QCOMPARE(lineBytes(m_first, 0, onTheLine(byPage)), onTheLine(byPage));
    QTRY_COMPARE_WITH_TIMEOUT(web.rotor(remoteId(m_first, 0)).second.value("controlledBy"),
                              QJsonValue(QStringLiteral("op4")), kArrivalMs);
    QVERIFY2(op4.stop(), op4.log().constData());
}

void TestMqttShack::holderAtOnePositionRefusedAtAnother()
{
    startPositions();
    const QString tribander = remoteId(m_first, 0);
    const int index2 = m_web2.rotor(tribander).first;
    // ann takes control at op1: op1 holds shack-1's tribander, and op2
    // shows it.
    QCOMPARE(m_web1.call("POST", QStringLiteral("/api/control"), {{"action", "take"}}).first, 200);
    QTRY_COMPARE_WITH_TIMEOUT(m_web2.rotor(tribander).second.value("controlledBy"),
                              QJsonValue(QStringLiteral("op1")), kArrivalMs);

    // bob's turn at op2 is refused with the holder's name, nothing sent...
    const auto [status, refusal] = m_web2.call("POST", QStringLiteral("/api/turn"),
                                               {{"azimuth", nextAzimuth()}, {"rotor", index2}});
    QCOMPARE(status, 409);
    QCOMPARE(refusal.value("controlledBy").toString(), QStringLiteral("op1"));
    QVERIFY2(refusal.value("error").toString().contains(QLatin1String("op1")),
             qPrintable(refusal.value("error").toString()));
    // ...so the holder's own turn is the first thing on the line.
    const int byHolder = nextAzimuth();
    const int index1 = m_web1.rotor(tribander).first;
    QCOMPARE(m_web1
                 .call("POST", QStringLiteral("/api/turn"),
                       {{"azimuth", byHolder}, {"rotor", index1}})
                 .first,
             200);
    QCOMPARE(lineBytes(m_first, 0, onTheLine(byHolder)), onTheLine(byHolder));
    // Stop is obeyed from anyone.
    QCOMPARE(m_web2.call("POST", QStringLiteral("/api/stop"), {{"rotor", index2}}).first, 200);
    QCOMPARE(StopOnLine(m_first.line(0), kArrivalMs), QByteArray("S\r"));

    // Released at op1, op2 sees nobody hold it.
    QCOMPARE(m_web1.call("POST", QStringLiteral("/api/control"), {{"action", "release"}}).first,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(m_web2.rotor(tribander).second.value("controlledBy").isNull(),
                             kArrivalMs);
}

void TestMqttShack::garbageOnTheBrokerHarmsNobody()
{
    startPositions();
    // op3 may write its own status and states (the README's ACL), and
    // commands in its own name: it writes nonsense, some of it kept.
    const QString turn = commandTopic(m_first.name(), m_first.rotorNames()[0],
                                      QStringLiteral("turn"), QStringLiteral("op3"));
    const QByteArray oversized = R"({"online":true,"pad":")" + QByteArray(60000, 'x') + R"("})";
    const std::vector<std::tuple<QString, QByteArray, bool>> garbage{
        {QStringLiteral("vurn/op3/status"), "online", true},
        {QStringLiteral("vurn/op3/status"), R"({"online":true,"rotors":[{"id":"a b"}]})", true},
        {QStringLiteral("vurn/op3/status"), oversized, true},
        {QStringLiteral("vurn/op3/rotor/beam/state"), "[1,2]", true},
        {QStringLiteral("vurn/op3/rotor/beam/state"), R"({"target":"1","link":"broken"})", true},
        {turn, "M042", false},
        {turn, R"({"azimuth":1e999})", false},
        {turn, oversized, false},
        {commandTopic(m_second.name(), QStringLiteral("beam"), QStringLiteral("turn"),
                      QStringLiteral("op3")),
         R"({"azimuth":42})", false},
    };
    for (const auto &[topic, payload, kept] : garbage) {
        const Published published = PublishAs(m_broker, QStringLiteral("op3"), topic, payload,
                                              kept ? QStringList{"-r"} : QStringList());
        QVERIFY2(published.ok, published.output.constData());
    }
    // Every VURN goes on, lists only real stations' rotors, and the next
    // real turn is the first thing on the line.
    const int azimuthDeg = nextAzimuth();
    const auto [status, answer] =
        m_web1.call("POST", QStringLiteral("/api/turn"),
                    {{"azimuth", azimuthDeg}, {"rotor", m_web1.rotor(remoteId(m_first, 0)).first}});
    QCOMPARE(status, 200);
    QCOMPARE(lineBytes(m_first, 0, onTheLine(azimuthDeg)), onTheLine(azimuthDeg));
    for (const HeadlessStation *process : {&m_first, &m_second, &m_op1, &m_op2})
        QVERIFY2(process->running(), qPrintable(process->name()));
    for (WebClient *web : {&m_web1, &m_web2}) {
        for (const QJsonValue rotor :
             web->call("GET", QStringLiteral("/api/state")).second.value("rotors").toArray())
            QVERIFY2(!rotor.toObject().value("id").toString().endsWith(QLatin1String("@op3")),
                     qPrintable(rotor.toObject().value("id").toString()));
    }
    for (const auto &[topic, payload, kept] : garbage) {
        if (kept) // the broker forgets it
            QVERIFY(PublishAs(m_broker, QStringLiteral("op3"), topic, {}, {"-r"}).ok);
    }
}

void TestMqttShack::brokerGoneStationsServeAndPublishAgain()
{
    startPositions();
    m_broker.stop();
    // Every station goes on serving its own doors: each rotor's rotctld
    // turn reaches its line with no broker anywhere.
    const std::map<QString, int> turnedTo = turnEveryRotorByRotctld();
    QCOMPARE(int(turnedTo.size()), int(everyRotor().size()));
    QVERIFY(m_first.running() && m_second.running());
    // A position shows every other station's rotor unreachable, and
    // refuses a turn to one at once, keeping nothing for later.
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(m_web1, QStringLiteral("unreachable")), kArrivalMs);
    const auto [status, refusal] =
        m_web1.call("POST", QStringLiteral("/api/turn"),
                    {{"azimuth", nextAzimuth()},
                     {"rotor", m_web1.rotor(remoteId(m_first, 0)).first}});
    QCOMPARE(status, 503);
    QVERIFY2(refusal.value("error").toString().contains(QLatin1String("broker")),
             qPrintable(refusal.value("error").toString()));

    // The broker comes back with nothing kept: each station reconnects by
    // itself and publishes its whole state again, the turns made meanwhile
    // included.
    QVERIFY2(m_broker.start(), m_broker.log().constData());
    keptForLateComers(turnedTo, kReconnectMs);
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(m_web1, QStringLiteral("open")), kReconnectMs);

    // And takes commands through it again: the first bytes on every line
    // since, so the refused turn was never sent.
    for (const auto &[station, index] : everyRotor()) {
        const int azimuthDeg = nextAzimuth();
        const Published turn =
            PublishAs(m_broker, QStringLiteral("op1"),
                      commandTopic(station->name(), station->rotorNames()[index],
                                   QStringLiteral("turn"), QStringLiteral("op1")),
                      turnBody(azimuthDeg));
        QVERIFY2(turn.ok, turn.output.constData());
        QCOMPARE(lineBytes(*station, index, onTheLine(azimuthDeg)), onTheLine(azimuthDeg));
    }
}

void TestMqttShack::stationKilledLeavesItsWill()
{
    startPositions();
    Subscriber watcher(m_broker, QStringLiteral("op1"), {QStringLiteral("vurn/+/status")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(statusTopic(m_second.name())), kArrivalMs);

    // Killed, it says no goodbye: the broker publishes its will.
    m_second.kill();
    QTRY_VERIFY_WITH_TIMEOUT(
        !watcher.last(statusTopic(m_second.name()))->json.value("online").toBool(true), kArrivalMs);
    Subscriber late(m_broker, QStringLiteral("op2"), {QStringLiteral("vurn/+/status")});
    QTRY_VERIFY_WITH_TIMEOUT(late.last(statusTopic(m_second.name()))
                                 && late.last(statusTopic(m_first.name())),
                             kArrivalMs);
    QVERIFY(late.last(statusTopic(m_second.name()))->retained);
    QCOMPARE(late.last(statusTopic(m_second.name()))->json, QJsonObject({{"online", false}}));
    // A position shows its rotors unreachable and refuses a turn to one at
    // once, naming the station gone; the other station's are open.
    QTRY_VERIFY_WITH_TIMEOUT(m_web1.link(remoteId(m_second, 0)) == QLatin1String("unreachable")
                                 && m_web1.link(remoteId(m_second, 1))
                                        == QLatin1String("unreachable"),
                             kArrivalMs);
    QCOMPARE(m_web1.link(remoteId(m_first, 0)), QStringLiteral("open"));
    const auto [status, refusal] =
        m_web1.call("POST", QStringLiteral("/api/turn"),
                    {{"azimuth", nextAzimuth()},
                     {"rotor", m_web1.rotor(remoteId(m_second, 1)).first}});
    QCOMPARE(status, 503);
    QVERIFY2(refusal.value("error").toString().contains(m_second.name()),
             qPrintable(refusal.value("error").toString()));

    // The other station is untouched: online, and turned through the broker.
    QVERIFY(late.last(statusTopic(m_first.name()))->json.value("online").toBool());
    const int azimuthDeg = nextAzimuth();
    const Published turn = PublishAs(m_broker, QStringLiteral("op1"),
                                     commandTopic(m_first.name(), m_first.rotorNames()[1],
                                                  QStringLiteral("turn"), QStringLiteral("op1")),
                                     turnBody(azimuthDeg));
    QVERIFY2(turn.ok, turn.output.constData());
    QCOMPARE(lineBytes(m_first, 1, onTheLine(azimuthDeg)), onTheLine(azimuthDeg));

    // Started again, it is back online with its rotors.
    QVERIFY2(m_second.start(m_broker), m_second.log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(
        watcher.last(statusTopic(m_second.name()))->json.value("online").toBool(), kArrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(m_web1, QStringLiteral("open")), kArrivalMs);
}

void TestMqttShack::stationFrozenOfflineWithinKeepAlive()
{
    startPositions();
    Subscriber watcher(m_broker, QStringLiteral("op1"), {QStringLiteral("vurn/+/status")});
    QTRY_VERIFY_WITH_TIMEOUT(watcher.last(statusTopic(m_second.name())), kArrivalMs);
    // Frozen, its connection stays open and says nothing: the broker
    // gives up on it after one and a half keep-alives and publishes its
    // will, and the positions show its rotors unreachable.
    m_second.freeze(true);
    QTRY_VERIFY_WITH_TIMEOUT(
        !watcher.last(statusTopic(m_second.name()))->json.value("online").toBool(true), kArrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_web2.link(remoteId(m_second, 0)) == QLatin1String("unreachable"),
                             kArrivalMs);
    QCOMPARE(m_web2.link(remoteId(m_first, 0)), QStringLiteral("open"));
    // Thawed, it finds its connection gone, connects again and is back
    // with its rotors, turned through the broker.
    m_second.freeze(false);
    QTRY_VERIFY_WITH_TIMEOUT(
        watcher.last(statusTopic(m_second.name()))->json.value("online").toBool(), kReconnectMs);
    QTRY_VERIFY_WITH_TIMEOUT(listsShack(m_web2, QStringLiteral("open")), kArrivalMs);
    const int azimuthDeg = nextAzimuth();
    QCOMPARE(m_web2
                 .call("POST", QStringLiteral("/api/turn"),
                       {{"azimuth", azimuthDeg},
                        {"rotor", m_web2.rotor(remoteId(m_second, 0)).first}})
                 .first,
             200);
    QCOMPARE(lineBytes(m_second, 0, onTheLine(azimuthDeg)), onTheLine(azimuthDeg));
}

QTEST_GUILESS_MAIN(TestMqttShack)
#include "tst_mqttshack.moc"
