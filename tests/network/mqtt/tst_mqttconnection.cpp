// The MQTT client on the event loop against a real mosquitto set up as the
// README says (TLS with client certificates, a password file, the ACL), a
// broker stopped and started again under it, and a broker of MQTT 3.1.1
// speaking the bytes such a broker sends.

#include "mqttbroker.h"
#include "network/mqtt/mqttconnection.h"

#include "hangguard.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>

namespace {

// These tests drive MqttConnection from the event loop, mostly against one mosquitto that
// initTestCase starts and the later tests share. A test puts its spies on a fresh connection,
// calls start(), whose empty answer only means that nothing stood in the way of trying, then waits
// with QTRY for the outcome. A command is published by a separate mosquitto_pub only after the
// subscription is confirmed, or it would reach nobody. The MQTT 3.1.1 fallback uses a hand-made
// QTcpServer instead, and the TLS rule is checked without any connection.
constexpr int kArrivalMs = kHangGuardMs;

// Runs mosquitto_pub with `arguments` and waits for it to end.
int publishWith(const QStringList &arguments)
{
    // Blocks without running the event loop, so a message it causes is seen by the connection
    // under test only in the QTRY that follows. Forwarded channels put a refusal into the test's
    // own output.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("mosquitto_pub"), arguments);
    process.waitForFinished();
    return process.exitCode();
}

} // namespace

// Lets tlsRule's table carry the enum in a QVariant column; it must stand before addColumn and
// QFETCH use the type.
Q_DECLARE_METATYPE(MqttChoice::Tls)

class TestMqttConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tlsAccountConnectsAndCarries();
    void refusedPasswordFiles_data();
    void refusedPasswordFiles();
    void wrongPasswordNeverConnects();
    void noClientCertificateNeverConnects();
    void reconnectsAndSubscribesAgain();
    void fallsBackToMqtt311();
    void tlsRule_data();
    void tlsRule();

private:
    // Gives each connection a client ID of its own, test-1, then test-2 and so on: a broker drops
    // the older of two clients that share one.
    MqttConnection::Options options(const MqttChoice &broker) const
    {
        MqttConnection::Options made;
        made.broker = broker;
        made.clientId = QStringLiteral("test-%1").arg(++m_clients);
        return made;
    }

    // Shared by the tests, so one that stops it must start it again. Retained messages stay in it
    // from one test to the next.
    MqttBroker m_broker;
    mutable int m_clients = 0;
};

void TestMqttConnection::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariants, so the type is registered before a spy is
    // made.
    qRegisterMetaType<MqttMessage>();
    // Accounts come before start(), as mosquitto reads its password file when it starts.
    m_broker.addAccount(QStringLiteral("shack-1"));
    m_broker.addAccount(QStringLiteral("op1"));
    QVERIFY2(m_broker.start(), m_broker.log().constData());
}

void TestMqttConnection::tlsAccountConnectsAndCarries()
{
    MqttConnection connection;
    QSignalSpy messages(&connection, &MqttConnection::messageReceived);
    QSignalSpy subscribed(&connection, &MqttConnection::subscribed);
    QCOMPARE(connection.start(options(m_broker.account(QStringLiteral("shack-1")))), QString());
    // Asked for before the connection is up. The three wildcards match r, stop and op1 in the
    // topic published below.
    connection.subscribe(QStringLiteral("vurn/shack-1/rotor/+/+/+"));
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), 1, kArrivalMs);
    QVERIFY(connection.isConnected());
    QVERIFY(connection.usesTls());
    QCOMPARE(connection.protocolVersion(), 5);
    // A position's command arrives; so does the station's own status, which
    // the ACL lets it write and everyone read.
    QCOMPARE(publishWith(m_broker.clientArguments(QStringLiteral("op1"))
                         << "-t"
                         << "vurn/shack-1/rotor/r/stop/op1"
                         << "-m"
                         << "x"),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kArrivalMs);
    // Taking the message out empties the spy, so the next wait for a size of 1 counts only the
    // status.
    const auto message = messages.takeFirst().at(0).value<MqttMessage>();
    QCOMPARE(message.topic, QStringLiteral("vurn/shack-1/rotor/r/stop/op1"));
    QCOMPARE(message.payload, QByteArray("x"));
    QVERIFY(!message.retained);
    // Published before the subscription to it: the broker sets the retained flag when it hands a
    // kept message to a new subscription, and would clear it for one already standing.
    QVERIFY(connection.publish(QStringLiteral("vurn/shack-1/status"), "{}", true));
    connection.subscribe(QStringLiteral("vurn/shack-1/status"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kArrivalMs);
    const auto status = messages.takeFirst().at(0).value<MqttMessage>();
    QCOMPARE(status.payload, QByteArray("{}"));
    QVERIFY(status.retained);
}

void TestMqttConnection::refusedPasswordFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode"); // 0: a FIFO in its place
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("readable by the group") << "group" << 0640 << QByteArray("pw\n");
    QTest::newRow("readable by all") << "all" << 0604 << QByteArray("pw\n");
    QTest::newRow("a FIFO") << "fifo" << 0 << QByteArray();
    QTest::newRow("empty") << "empty" << 0600 << QByteArray();
    // Below zero nothing is created; above zero the number is the file's permission bits.
    QTest::newRow("missing") << "missing" << -1 << QByteArray();
}

void TestMqttConnection::refusedPasswordFiles()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QByteArray, bytes);
    // A name for each row, since mkfifo fails on a path that exists.
    const QString file = m_broker.path(QStringLiteral("refused-") + name);
    if (mode == 0) {
        // With no writer, a plain blocking open for reading would hang here. The FIFO is private
        // to its owner, so its permissions are no ground for refusal.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (mode > 0) {
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(bytes);
        written.close();
        // Set explicitly, because the umask could take away the very bits a row is about.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    }
    MqttChoice broker = m_broker.account(QStringLiteral("op1"));
    broker.passwordFile = file;
    MqttConnection connection;
    const QString report = connection.start(options(broker));
    // The refusal comes from start() itself and names the file, unlike a wrong password, which
    // only the broker can find.
    QVERIFY2(report.contains(file), qPrintable(report));
    QVERIFY(!connection.isConnected());
}

void TestMqttConnection::wrongPasswordNeverConnects()
{
    MqttChoice broker = m_broker.account(QStringLiteral("op1"));
    // A readable, private file holding another account's password: start() accepts it, and op1 is
    // turned away by the broker.
    broker.passwordFile = m_broker.path(QStringLiteral("shack-1.password"));
    MqttConnection connection;
    QCOMPARE(connection.start(options(broker)), QString());
    // The broker turns it away, and it is never taken for connected.
    QTRY_VERIFY_WITH_TIMEOUT(connection.lastProblem().contains(QLatin1String("Not authorized")),
                             kArrivalMs);
    QVERIFY(!connection.isConnected());
    QCOMPARE(connection.connections(), 0);
}

void TestMqttConnection::noClientCertificateNeverConnects()
{
    MqttChoice broker = m_broker.account(QStringLiteral("op1"));
    // Account, password and CA stay right, so only the missing certificate can be the cause.
    broker.certfile.clear();
    broker.keyfile.clear();
    MqttConnection connection;
    QSignalSpy connected(&connection, &MqttConnection::connected);
    QCOMPARE(connection.start(options(broker)), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!connection.lastProblem().isEmpty(), kArrivalMs);
    QVERIFY(!connection.isConnected());
    QCOMPARE(connected.size(), 0);
}

void TestMqttConnection::reconnectsAndSubscribesAgain()
{
    MqttConnection connection;
    QSignalSpy messages(&connection, &MqttConnection::messageReceived);
    QSignalSpy disconnected(&connection, &MqttConnection::disconnected);
    QSignalSpy subscribed(&connection, &MqttConnection::subscribed);
    QCOMPARE(connection.start(options(m_broker.account(QStringLiteral("shack-1")))), QString());
    connection.subscribe(QStringLiteral("vurn/shack-1/rotor/+/+/+"));
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), 1, kArrivalMs);

    m_broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, kArrivalMs);
    QVERIFY(!connection.isConnected());
    QVERIFY(!connection.publish(QStringLiteral("vurn/shack-1/status"), "{}", true));
    // The broker keeps its port, so the options given to the connection still lead to it.
    QVERIFY2(m_broker.start(), m_broker.log().constData());
    // Subscribed again: a command sent now arrives.
    QTRY_COMPARE_WITH_TIMEOUT(subscribed.size(), 2, MqttConnection::kLongestRetryMs + kHangGuardMs);
    // One connection before the stop and one after; the test never calls subscribe() again, so the
    // client renewed the subscription itself.
    QCOMPARE(connection.connections(), 2);
    QCOMPARE(publishWith(m_broker.clientArguments(QStringLiteral("op1"))
                         << "-t"
                         << "vurn/shack-1/rotor/r/stop/op1"
                         << "-m"
                         << "again"),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kArrivalMs);
    QCOMPARE(messages.constFirst().at(0).value<MqttMessage>().payload, QByteArray("again"));
}

void TestMqttConnection::fallsBackToMqtt311()
{
    // A broker of MQTT 3.1.1 answers a CONNECT of protocol level 5 with
    // CONNACK return code 1 (unacceptable protocol version) and closes;
    // one of level 4 it accepts.
    QTcpServer broker;
    QVERIFY(broker.listen(QHostAddress::LocalHost, 0));
    QList<char> levels;
    QList<QTcpSocket *> clients;
    connect(&broker, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *client = broker.nextPendingConnection();
        clients << client;
        connect(client, &QTcpSocket::readyRead, client, [client, &levels] {
            // Peeking leaves the bytes in place, so a CONNECT that comes in pieces is looked at
            // again from its start. The level is the ninth byte: 1 + 1 + 2 + 4 bytes precede it.
            const QByteArray connect = client->peek(64);
            // Fixed header, remaining length (one byte for so short a
            // packet), "\0\4MQTT", then the level.
            if (connect.size() < 9 || client->property("answered").toBool())
                return;
            // As nothing is consumed, later data would otherwise show the same CONNECT again and
            // add its level twice.
            client->setProperty("answered", true);
            const char level = connect.at(8);
            levels << level;
            if (level == 5) {
                // CONNACK, two bytes to follow, no session present, return code 1; the other
                // branch differs only in code 0, accepted.
                client->write(QByteArray::fromHex("20020001"));
                client->flush();
                client->disconnectFromHost();
            } else {
                client->write(QByteArray::fromHex("20020000"));
            }
        });
    });
    MqttChoice plain;
    plain.host = QStringLiteral("127.0.0.1");
    plain.port = broker.serverPort();
    MqttConnection connection;
    QCOMPARE(connection.start(options(plain)), QString());
    QTRY_VERIFY_WITH_TIMEOUT(connection.isConnected(), kArrivalMs);
    QCOMPARE(connection.protocolVersion(), 4);
    // Exactly one try at level 5 and one at level 4, in that order.
    QCOMPARE(levels, (QList<char>{5, 4}));
    QVERIFY(!connection.usesTls());
    qDeleteAll(clients);
}

void TestMqttConnection::tlsRule_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<MqttChoice::Tls>("tls");
    QTest::addColumn<bool>("speaksTls");
    QTest::newRow("auto, loopback") << "127.0.0.1" << MqttChoice::Tls::Auto << false;
    QTest::newRow("auto, 127.0.0.0/8") << "127.1.2.3" << MqttChoice::Tls::Auto << false;
    QTest::newRow("auto, localhost") << "localhost" << MqttChoice::Tls::Auto << false;
    QTest::newRow("auto, ::1") << "::1" << MqttChoice::Tls::Auto << false;
    QTest::newRow("auto, elsewhere") << "10.0.0.2" << MqttChoice::Tls::Auto << true;
    // A name other than localhost counts as elsewhere.
    QTest::newRow("auto, a name") << "broker.lan" << MqttChoice::Tls::Auto << true;
    // On and Off overrule what the host alone would decide.
    QTest::newRow("on, loopback") << "127.0.0.1" << MqttChoice::Tls::On << true;
    QTest::newRow("off, elsewhere") << "10.0.0.2" << MqttChoice::Tls::Off << false;
}

void TestMqttConnection::tlsRule()
{
    QFETCH(QString, host);
    QFETCH(MqttChoice::Tls, tls);
    QFETCH(bool, speaksTls);
    MqttChoice broker;
    broker.host = host;
    broker.tls = tls;
    QCOMPARE(MqttConnection::speaksTls(broker), speaksTls);
}

// Needs no display, yet provides the event loop that the sockets and QTRY waits depend on.
QTEST_GUILESS_MAIN(TestMqttConnection)
#include "tst_mqttconnection.moc"
