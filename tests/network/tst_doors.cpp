// The same turn through every door (a rotctld client, the web page, a
// PstRotator-style packet) reaches the one judge and is answered alike: each
// door maps the station's coded answer to its own reply. A real station on a
// GS-232 pseudo-terminal with the network module loaded as the program
// loads it; clients on loopback, on free ports.

#include "app/modules.h"
#include "network/web/webaccounts.h"
#include "station/countryfile.h"
#include "station/station.h"

#include "freeport.h"
#include "linebytes.h"
#include "pty.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr int kWaitMs = kHangGuardMs;

enum class Door { Rotctld, Web, Udp };

// The rotors the cases are asked of.
enum class Setup {
    Plain,         // azimuth only, 0 to 360
    OffsetRange,   // offset=90, min=10, max=350
    AzEl,          // azimuth and elevation, 0 to 90
    OverTheTop,    // elmax=180
    HighOverTheTop // elmin=100, elmax=180
};

ControllerChoice rotorFor(Setup setup)
{
    ControllerChoice rotor;
    switch (setup) {
    case Setup::Plain:
        break;
    case Setup::OffsetRange:
        rotor.offsetDeg = 90.0;
        rotor.minDeg = 10.0;
        rotor.maxDeg = 350.0;
        break;
    case Setup::HighOverTheTop:
        rotor.minElevationDeg = 100.0;
        [[fallthrough]];
    case Setup::OverTheTop:
        rotor.maxElevationDeg = 180.0;
        [[fallthrough]];
    case Setup::AzEl:
        rotor.elevation = true;
        break;
    }
    return rotor;
}

NetworkServiceLoader networkModule()
{
    return Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
}

const QString kUser = QStringLiteral("alice");
const QByteArray kPassword = "alice-password";

} // namespace

Q_DECLARE_METATYPE(Door)
Q_DECLARE_METATYPE(Setup)

class TestDoors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameTurnEveryDoor_data();
    void sameTurnEveryDoor();
    void parkEveryDoor_data();
    void parkEveryDoor();
    void clientReadsInTheFrameItSpoke();
    void dumpStateTellsTheAntennasRange_data();
    void dumpStateTellsTheAntennasRange();
    void presetAndCallKeepTheElevation();
    void repeatedPositionIsSentOnce();
    void leaseHolderIsNamed();

private:
    void start(const ControllerChoice &rotor);
    // The door's answer: whether it said the turn was taken.
    bool ask(Door door, const QString &azimuth, const QString &elevation, QString *words = nullptr);
    bool park(Door door);
    QByteArray rotctld(const QByteArray &request, qsizetype replyBytes,
                       QTcpSocket *client = nullptr);
    struct WebAnswer {
        int status = 0;
        QJsonObject body;
    };
    WebAnswer web(const QByteArray &path, const QByteArray &body);
    // What reached the line before a stop the station is asked for now.
    QByteArray beforeStop();

    QTemporaryDir m_dir;
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<Station> m_station;
    quint16 m_rotctldPort = 0;
    quint16 m_webPort = 0;
    quint16 m_pstPort = 0;
    QByteArray m_cookie;
};

void TestDoors::initTestCase()
{
    // A station reads its country file on a worker thread a moment after
    // it starts; the call turned to here comes after that moment.
    CountryFile::cached(kDefaultCountryFile);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    WebAccounts accounts;
    QCOMPARE(accounts.store({kUser, WebRole::Control, WebAccounts::hashPassword(kPassword)}),
             QString());
}

void TestDoors::init()
{
    m_line = std::make_unique<Pty>();
    m_cookie.clear();
}

void TestDoors::cleanup()
{
    m_station.reset();
    m_line.reset();
}

void TestDoors::start(const ControllerChoice &rotor)
{
    StationSettings settings;
    settings.controller = rotor;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    settings.locator = QStringLiteral("JO65HP");
    settings.presets = {{QStringLiteral("Europe"), 45.0}};
    settings.network.udp = true;
    settings.network.n1mmStatus.clear();
    const QString report = startOnFreePorts([&](int) {
        m_rotctldPort = freePort();
        m_webPort = freePort();
        settings.network.listen = QStringLiteral("127.0.0.1:%1").arg(m_rotctldPort);
        settings.web.listen = QStringLiteral("127.0.0.1:%1").arg(m_webPort);
        settings.network.n1mmPort = freeUdpPort();
        m_pstPort = freeUdpPort();
        settings.network.pstPort = m_pstPort;
        m_station.reset();
        m_station = std::make_unique<Station>(settings, networkModule());
        if (QString linkReport = m_station->openLink({}); !linkReport.isEmpty())
            return linkReport;
        return m_station->openNetwork();
    });
    QCOMPARE(report, QString());
}

QByteArray TestDoors::rotctld(const QByteArray &request, qsizetype replyBytes, QTcpSocket *client)
{
    QTcpSocket own;
    QTcpSocket &socket = client ? *client : own;
    if (socket.state() != QAbstractSocket::ConnectedState)
        socket.connectToHost(QHostAddress::LocalHost, m_rotctldPort);
    socket.write(request);
    QByteArray reply;
    // Each helper here waits for what it needs; its caller checks what came.
    (void)QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return reply.size() >= replyBytes;
        },
        kWaitMs);
    return reply;
}

TestDoors::WebAnswer TestDoors::web(const QByteArray &path, const QByteArray &body)
{
    const auto post = [this](const QByteArray &to, const QByteArray &json, QByteArray *cookie) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_webPort);
        QByteArray head = "POST " + to
                          + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_webPort)
                          + "\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(json.size()) + "\r\n";
        if (!m_cookie.isEmpty())
            head += "Cookie: vurn_session=" + m_cookie + "\r\n";
        client.write(head + "\r\n" + json);
        QByteArray got;
        qsizetype end = -1;
        qsizetype length = -1;
        (void)QTest::qWaitFor(
            [&] {
                got += client.readAll();
                end = got.indexOf("\r\n\r\n");
                if (end < 0)
                    return false;
                const qsizetype at = got.toLower().indexOf("content-length:");
                length = got.mid(at + 15, got.indexOf('\r', at) - at - 15).trimmed().toInt();
                return got.size() >= end + 4 + length;
            },
            kWaitMs);
        if (cookie) {
            const qsizetype at = got.indexOf("vurn_session=");
            *cookie = got.mid(at + 13, got.indexOf(';', at) - at - 13);
        }
        return WebAnswer{got.mid(9, 3).toInt(),
                         QJsonDocument::fromJson(got.mid(end + 4, length)).object()};
    };
    if (m_cookie.isEmpty())
        post("/api/login", R"({"user":"alice","password":"alice-password"})", &m_cookie);
    return post(path, body, nullptr);
}

bool TestDoors::ask(Door door, const QString &azimuth, const QString &elevation, QString *words)
{
    const quint64 refusedBefore = m_station->refusedRequests();
    switch (door) {
    case Door::Rotctld: {
        const QByteArray reply =
            rotctld("P " + azimuth.toLatin1() + ' '
                        + (elevation.isEmpty() ? "0" : elevation.toLatin1()) + '\n',
                    7);
        return reply == "RPRT 0\n";
    }
    case Door::Web: {
        QByteArray body = "{\"azimuth\":" + azimuth.toLatin1();
        if (!elevation.isEmpty())
            body += ",\"elevation\":" + elevation.toLatin1();
        const WebAnswer answer = web("/api/turn", body + '}');
        if (words)
            *words = answer.body.value(QStringLiteral("error")).toString();
        return answer.status == 200;
    }
    case Door::Udp: {
        QByteArray packet = "<PST><AZIMUTH>" + azimuth.toLatin1() + "</AZIMUTH>";
        if (!elevation.isEmpty())
            packet += "<ELEVATION>" + elevation.toLatin1() + "</ELEVATION>";
        QUdpSocket sender;
        sender.writeDatagram(packet + "</PST>", QHostAddress::LocalHost, m_pstPort);
        // Taken once the station has it, one way or the other.
        const auto before = m_station->rotorState(0).sentDeg;
        (void)QTest::qWaitFor(
            [&] {
                return m_station->refusedRequests() != refusedBefore
                       || m_station->rotorState(0).sentDeg != before;
            },
            kWaitMs);
        return m_station->refusedRequests() == refusedBefore;
    }
    }
    return false;
}

bool TestDoors::park(Door door)
{
    switch (door) {
    case Door::Rotctld:
        return rotctld("K\n", 7) == "RPRT 0\n";
    case Door::Web:
        return web("/api/park", "{}").status == 200;
    case Door::Udp: {
        QUdpSocket sender;
        sender.writeDatagram("<PST><PARK>1</PARK></PST>", QHostAddress::LocalHost, m_pstPort);
        return QTest::qWaitFor([this] { return m_station->rotorState(0).sentDeg.has_value(); },
                               kWaitMs);
    }
    }
    return false;
}

QByteArray TestDoors::beforeStop()
{
    QTest::qWait(100);
    m_station->stopRotor(0);
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += LineBytes(*m_line, 64, 10);
            return got.endsWith("S\r");
        },
        kWaitMs);
    // The stop, and the CR that goes ahead of it when it may cut a command.
    got.chop(2);
    if (got.endsWith("\r\r") || got == "\r")
        got.chop(1);
    return got;
}

void TestDoors::sameTurnEveryDoor_data()
{
    QTest::addColumn<Door>("door");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("azimuth");
    QTest::addColumn<QString>("elevation"); // empty: none (rotctld's P says 0)
    QTest::addColumn<QByteArray>("sent");   // empty: refused, nothing sent

    struct Case {
        const char *name;
        Setup setup;
        const char *azimuth;
        const char *elevation;
        const char *sent;
    };
    const Case cases[] = {
        // The checks in the antenna's frame: 5 is the controller's 275, and
        // 95 its 5, outside 10..350.
        {"offset 90, range 10-350: 5", Setup::OffsetRange, "5", "", "M275\r"},
        {"offset 90, range 10-350: 95", Setup::OffsetRange, "95", "", ""},
        // Every finite azimuth is a bearing.
        {"-5 is 355", Setup::Plain, "-5", "", "M355\r"},
        {"1000 is 280", Setup::Plain, "1000", "", "M280\r"},
        {"370 is 10", Setup::Plain, "370", "", "M010\r"},
        // gpredict set to -180..+180.
        {"gpredict's -109.06", Setup::AzEl, "-109.06", "7.77", "W251 008\r"},
        // Rounding, then the checks.
        {"elevation 90.4999", Setup::AzEl, "10", "90.4999", "W010 090\r"},
        {"elevation -0.4", Setup::AzEl, "10", "-0.4", "W010 000\r"},
        {"elevation -0.5", Setup::AzEl, "10", "-0.5", ""},
        {"elevation 0.5", Setup::AzEl, "10", "0.5", "W010 001\r"},
        {"elevation 95", Setup::AzEl, "10", "95", ""},
        // Over the top: reached by the flip; past 90 the client's own side.
        {"80 by the flip", Setup::HighOverTheTop, "100", "80", "W280 100\r"},
        {"gpredict over the top", Setup::OverTheTop, "144.80", "156.35", "W145 156\r"},
    };
    for (const Case &row : cases) {
        for (const auto &[door, name] :
             {std::pair{Door::Rotctld, "rotctld"}, {Door::Web, "web"}, {Door::Udp, "udp"}}) {
            QTest::addRow("%s: %s", name, row.name)
                << door << row.setup << QString::fromLatin1(row.azimuth)
                << QString::fromLatin1(row.elevation) << QByteArray(row.sent);
        }
    }
}

void TestDoors::sameTurnEveryDoor()
{
    QFETCH(Door, door);
    QFETCH(Setup, setup);
    QFETCH(QString, azimuth);
    QFETCH(QString, elevation);
    QFETCH(QByteArray, sent);
    start(rotorFor(setup));
    QString words;
    QCOMPARE(ask(door, azimuth, elevation, &words), !sent.isEmpty());
    QCOMPARE(beforeStop(), sent);
    // The web page answers a refusal in the station's own words.
    if (door == Door::Web && sent.isEmpty())
        QVERIFY2(words.contains(QStringLiteral("cannot")), qPrintable(words));
}

void TestDoors::parkEveryDoor_data()
{
    QTest::addColumn<Door>("door");
    QTest::newRow("rotctld K") << Door::Rotctld;
    QTest::newRow("web park") << Door::Web;
    QTest::newRow("PST PARK") << Door::Udp;
}

// Park on an over-the-top rotor: north at the horizon, not the elevation it
// had (W180 170), whichever door asks.
void TestDoors::parkEveryDoor()
{
    QFETCH(Door, door);
    start(rotorFor(Setup::OverTheTop));
    QVERIFY(m_station->turn(0, Aim{200.0, 170.0}).sent);
    QCOMPARE(beforeStop(), QByteArray("W200 170\r"));
    QVERIFY(park(door));
    QCOMPARE(beforeStop(), QByteArray("W000 000\r"));
}

// gpredict's pass over the top: the client reads back the position it
// asked for, in its frame (it read 324.00 24.00 and repeated its P forever);
// another client, and the web page, read the antenna's bearing.
void TestDoors::clientReadsInTheFrameItSpoke()
{
    start(rotorFor(Setup::OverTheTop));
    QTcpSocket gpredict;
    QCOMPARE(rotctld("P 144.80 156.35\n", 7, &gpredict), QByteArray("RPRT 0\n"));
    QCOMPARE(rotctld("p\n", 14, &gpredict), QByteArray("145.00\n156.00\n"));
    QCOMPARE(rotctld("p\n", 13), QByteArray("325.00\n24.00\n"));
    QCOMPARE(rotctld("P 10 20\n", 7, &gpredict), QByteArray("RPRT 0\n"));
    QCOMPARE(rotctld("p\n", 12, &gpredict), QByteArray("10.00\n20.00\n"));

    const WebAnswer answer = web("/api/turn", R"({"azimuth":100,"elevation":170})");
    QCOMPARE(answer.status, 200);
    const QJsonObject rotor = answer.body[QStringLiteral("rotors")].toArray().first().toObject();
    QCOMPARE(rotor[QStringLiteral("target")].toDouble(), 280.0);
    QCOMPARE(rotor[QStringLiteral("elevation")].toDouble(), 10.0);
    QCOMPARE(rotor[QStringLiteral("overTheTop")].toBool(), true);
    // (10, 20) from over the top is nearest by the flip.
    QCOMPARE(beforeStop(), QByteArray("W145 156\rW190 160\rW100 170\r"));
}

void TestDoors::dumpStateTellsTheAntennasRange_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QByteArray>("range");
    // It said max_az=450, the controller's, for a rotor with an offset.
    QTest::newRow("overlap with an offset")
        << 90.0 << 0.0 << 450.0 << QByteArray("min_az=0.000000\nmax_az=360.000000\n");
    QTest::newRow("half a turn") << 10.0 << 0.0 << 180.0
                                 << QByteArray("min_az=10.000000\nmax_az=190.000000\n");
    QTest::newRow("across north: the station judges")
        << 90.0 << 10.0 << 350.0 << QByteArray("min_az=0.000000\nmax_az=360.000000\n");
}

void TestDoors::dumpStateTellsTheAntennasRange()
{
    QFETCH(double, offset);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QByteArray, range);
    ControllerChoice rotor;
    rotor.offsetDeg = offset;
    rotor.minDeg = min;
    rotor.maxDeg = max;
    start(rotor);
    const QByteArray state = rotctld("\\dump_state\n", 100);
    QVERIFY2(state.contains("\n" + range), state.constData());
}

// A preset or a call with an elevation: the elevation was checked, then
// dropped (W045 015).
void TestDoors::presetAndCallKeepTheElevation()
{
    start(rotorFor(Setup::AzEl));
    QVERIFY(m_station->turn(0, Aim{10.0, 15.0}).sent);
    QCOMPARE(LineBytes(*m_line, 9, kWaitMs), QByteArray("W010 015\r"));
    QCOMPARE(web("/api/turn", R"({"preset":"Europe","elevation":20})").status, 200);
    QCOMPARE(LineBytes(*m_line, 9, kWaitMs), QByteArray("W045 020\r"));
    QCOMPARE(web("/api/turn", R"({"call":"JA1XYZ","elevation":25})").status, 200);
    QCOMPARE(LineBytes(*m_line, 9, kWaitMs).right(5), QByteArray(" 025\r"));
}

// gpredict waiting for the next pass repeats its last position: it went out
// 242 times in four minutes.
void TestDoors::repeatedPositionIsSentOnce()
{
    start(rotorFor(Setup::OverTheTop));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rotctld("P 162.59 180.00\n", 7), QByteArray("RPRT 0\n"));
    QCOMPARE(beforeStop(), QByteArray("W163 180\r"));
    // After a stop it goes out again.
    QCOMPARE(rotctld("P 162.59 180.00\n", 7), QByteArray("RPRT 0\n"));
    QCOMPARE(beforeStop(), QByteArray("W163 180\r"));
}

// The lease another door took: the web page's turn is refused with the
// holder's name, its stop obeyed.
void TestDoors::leaseHolderIsNamed()
{
    start({});
    QCOMPARE(m_station->takeLease(0, QStringLiteral("position 2")).code, TurnCode::Sent);
    const WebAnswer refused = web("/api/turn", R"({"azimuth":42})");
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.body[QStringLiteral("controlledBy")].toString(), QStringLiteral("position 2"));
    QCOMPARE(web("/api/stop", "{}").status, 200);
    QCOMPARE(LineBytes(*m_line, 2, kWaitMs), QByteArray("S\r"));
    QCOMPARE(m_station->rotorState(0).sentDeg, std::nullopt);
    QVERIFY(m_station->releaseLease(0, QStringLiteral("position 2")));
    const WebAnswer taken = web("/api/turn", R"({"azimuth":42})");
    QCOMPARE(taken.status, 200);
    QCOMPARE(taken.body[QStringLiteral("controlledBy")].toString(), kUser);
    QCOMPARE(m_station->rotorState(0).lease.holder, kUser);
}

QTEST_GUILESS_MAIN(TestDoors)
#include "tst_doors.moc"
