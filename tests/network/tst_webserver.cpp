// The station's web page and API against a real station: the built-in
// GS-232 line on a pseudo-terminal, the network module loaded as the
// program loads it, and clients on loopback that speak HTTP and WebSocket
// byte by byte, well-behaved and not.

#include "app/modules.h"
#include "logging/logging.h"
#include "network/web/connectionguard.h"
#include "network/web/maprenderer.h"
#include "network/web/privatefile.h"
#include "network/web/webaccounts.h"
#include "network/web/webcertificate.h"
#include "network/web/webserver.h"
#include "network/web/websessions.h"
#include "station/countryfile.h"
#include "geometry/locator.h"
#include "sky/skyposition.h"
#include "station/station.h"
#include "window/mapcommand.h"

#include "freeport.h"
#include "pty.h"
#include "standarderror.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtEndian>
#include <QWebSocket>

#include <iostream>
#include <memory>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <numeric>

using namespace std::chrono_literals;

// The web server's copy of the sizes vurn --map takes.
static_assert(WebServer::kMapSmallestPx == kMapSmallestPx
              && WebServer::kMapLargestPx == kMapLargestPx
              && MapRenderer::kMapLargestScale == kMapLargestScale);

namespace {

// The network module, loaded as the program loads it.
NetworkServiceLoader networkModule()
{
    return Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
}

constexpr int kAnswerMs = kHangGuardMs;
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
const QByteArray kStationLocator = "JO65HP";

struct Answer {
    int status = 0; // 0: the connection closed without an answer
    QByteArray headers;
    QByteArray body;
};

// Reads `count` answers from `socket` while the event loop runs, in the
// order they come: each the status line and headers up to the blank line,
// then Content-Length bytes of body (without one, whatever follows). Fewer
// when the connection closes first; one whose headers came but not its
// whole body is the last, with its status.
QList<Answer> readAnswers(QTcpSocket &socket, qsizetype count, int waitMs = kAnswerMs)
{
    QByteArray got;
    QList<Answer> answers;
    QDeadlineTimer deadline(waitMs);
    while (answers.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += socket.readAll();
        qsizetype headerEnd = -1;
        while (answers.size() < count && (headerEnd = got.indexOf("\r\n\r\n")) >= 0) {
            Answer answer;
            answer.headers = got.left(headerEnd);
            answer.status = got.mid(9, 3).toInt();
            qsizetype length = got.size() - headerEnd - 4;
            for (const QByteArray &line : answer.headers.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (got.size() < headerEnd + 4 + length)
                break;
            answer.body = got.mid(headerEnd + 4, length);
            got.remove(0, headerEnd + 4 + length);
            answers.append(answer);
        }
        if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0) {
            if (headerEnd >= 0 && answers.size() < count)
                answers.append({got.mid(9, 3).toInt(), got.left(headerEnd), {}});
            break;
        }
    }
    return answers;
}

// Reads one answer, as above; status 0 when none came.
Answer readAnswer(QTcpSocket &socket, int waitMs = kAnswerMs)
{
    const QList<Answer> answers = readAnswers(socket, 1, waitMs);
    return answers.isEmpty() ? Answer{} : answers.front();
}

QString headerValue(const Answer &answer, const QByteArray &name)
{
    for (const QByteArray &line : answer.headers.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1).trimmed());
    }
    return {};
}

// What is written to standard error while it lives; written there as well
// when it goes.
class ErrorLog
{
public:
    ~ErrorLog() { std::cerr << m_error.text().toStdString(); }
    // The lines that contain `part`.
    QStringList lines(const QString &part) const
    {
        return QString::fromUtf8(m_error.soFar()).split(QLatin1Char('\n')).filter(part);
    }

private:
    StandardError m_error;
};

// A WebSocket frame from a client: final, masked (with a zero key, so the
// payload goes as it is), of at most 125 bytes.
QByteArray clientFrame(quint8 opcode, const QByteArray &payload)
{
    return QByteArray(1, char(0x80 | opcode)) + char(0x80 | payload.size()) + QByteArray(4, '\0')
           + payload;
}
constexpr quint8 kPingOpcode = 0x9;
constexpr quint8 kPongOpcode = 0xa;

// A loopback address of its own for client `index` (127.0.1.1 on), so that
// many clients are not one address to the server.
QHostAddress sourceOf(int index)
{
    return QHostAddress(quint32(0x7f000101 + index));
}

// Binds the client `socket` to `source`, its address reusable: once it has
// closed, its TIME_WAIT keeps no later server from listening on every
// address (0.0.0.0) at its port.
void bindTo(QAbstractSocket &socket, const QHostAddress &source)
{
    socket.bind(source, 0, QAbstractSocket::ReuseAddressHint);
}

QByteArray loginBytes(const QByteArray &user, const QByteArray &password)
{
    const QByteArray credentials = R"({"user":")" + user + R"(","password":")" + password + "\"}";
    return "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(credentials.size()) + "\r\n\r\n" + credentials;
}

// A client guessing alice's password from an address of its own: one login
// at a time, each on a connection of its own, the next a moment after each
// answer, until it is refused for its failures (429) or deleted.
class Guesser : public QObject
{
public:
    // Between an answer and the next guess.
    static constexpr int kPauseMs = 20;

    Guesser(quint16 port, const QHostAddress &source)
        : m_port(port)
        , m_source(source)
    {
        guess();
    }
    // Each answer's status, in the order they came; 0: the connection
    // closed unanswered.
    const QList<int> &statuses() const { return m_statuses; }

private:
    void guess()
    {
        auto *socket = new QTcpSocket(this);
        auto got = std::make_shared<QByteArray>();
        const auto answered = [this, socket](int status) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            m_statuses.append(status);
            if (status != 429)
                QTimer::singleShot(kPauseMs, this, &Guesser::guess);
        };
        connect(socket, &QTcpSocket::readyRead, this, [socket, got, answered] {
            *got += socket->readAll();
            if (got->contains("\r\n\r\n"))
                answered(got->mid(9, 3).toInt());
        });
        connect(socket, &QTcpSocket::disconnected, this, [answered] { answered(0); });
        bindTo(*socket, m_source);
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        socket->write(loginBytes("alice", "guess"));
    }

    quint16 m_port;
    QHostAddress m_source;
    QList<int> m_statuses;
};

} // namespace

class TestWebServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void api_data();
    void api();
    void turnReachesTheLine_data();
    void turnReachesTheLine();
    void locatorsAreMaidenhead_data();
    void locatorsAreMaidenhead();
    void callsAndPresets_data();
    void callsAndPresets();
    void track_data();
    void track();
    void trackingWaitsAndEndsInState();
    void followedBodyIsInState();
    void elevationInState();
    void rotorField_data();
    void rotorField();
    void map_data();
    void map();
    void mapIsKeptForItsMinute();
    void mapChildOutlivesItsClient();
    void oneControllerAtATime();
    void controlBelongsToItsUser();
    void controlLapsesWhenIdle();
    void refusedCommandTakesNoControl_data();
    void refusedCommandTakesNoControl();
    void sessionTableIsBounded();
    void sessionsAreBoundedPerUser();
    void auditNamesTheAddressAfterAReset();
    void failedLoginsAreThrottled();
    void logoutEndsTheSessionOnTheServer();
    void sessionsOutlastARestart();
    void sessionsFileKeepsNoTokenAndExpires();
    void damagedSessionsFileIsIgnored_data();
    void damagedSessionsFileIsIgnored();
    void removedAccountEndsItsSession();
    void liveStateFollowsTheStation();
    void staleHeadingIsSaid();
    void liveRefusesForeignOriginsAndStrangers();
    void stationEndsWithViewersConnected();
    void pipelinedRequestsAreAnsweredInOrder();
    void hostileRequests_data();
    void hostileRequests();
    void floodingWebSocketIsClosed();
    void viewerThatNeverReadsIsClosed();
    void connectionsAreCapped_data();
    void connectionsAreCapped();
    void halfOpenConnectionIsClosed();
    void unfinishedRequestsAreClosedFirst();
    void rightPasswordIsCheckedWhileOthersGuess();
    void noLoopbackMeansTls();
    void hostMustBeServed_data();
    void hostMustBeServed();
    void certificateAndKeyMustBelongTogether_data();
    void certificateAndKeyMustBelongTogether();
    void selfSignedCertificateNamesThePage();

private:
    // A station of `rotors` rotors (1 or 2), the second on m_line2.
    void start(const QString &listen, const QString &locator = QString::fromLatin1(kStationLocator),
               int rotors = 1);
    // A station with no page of its own, and a web server that draws maps
    // with `program`, listening on m_port.
    std::unique_ptr<WebServer> startMapServer(const QString &program);
    // One request on a fresh connection from `source`; the cookie of
    // `account`'s session (logged in on first use) goes with it.
    Answer request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                   const QString &account = {}, const QByteArray &origin = {},
                   const QHostAddress &source = QHostAddress::LocalHost);
    Answer login(const QString &account, const QByteArray &password,
                 const QHostAddress &source = QHostAddress::LocalHost);
    QByteArray cookie(const QString &account);
    // The token of a new session of `account`'s.
    QByteArray newSession(const QString &account);
    // Who holds control, as the state says.
    QString controller();
    QByteArray readLine(std::size_t count, Pty *line = nullptr);
    QByteArray selfOrigin() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }
    // The upgrade to the live state's WebSocket, with the cookie of
    // `account`'s session unless it is empty.
    QNetworkRequest liveRequest(const QString &account);
    // The same upgrade as a raw client sends it.
    QByteArray rawLiveRequest(const QString &account);
    // Opens `page` as a live page of `account`'s; whether its first state
    // came.
    bool openLivePage(QWebSocket &page, const QString &account);
    // Upgrades `socket` to a live viewer of `account`'s session that never
    // answers a ping.
    void openSilentViewer(QTcpSocket &socket, const QString &account);

    QTemporaryDir m_dir;
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<Pty> m_line2;
    std::unique_ptr<Station> m_station;
    bool m_readHeading = false; // start() asks the first rotor's controller for its heading
    bool m_openLink = true;     // start() opens the controller's link
    bool m_elevation = false;   // start()'s first rotor turns in elevation too
    std::optional<std::chrono::seconds> m_controlIdle; // start()'s [web] controlIdle
    QList<HeadingPreset> m_presets;                    // start()'s [presets]
    quint16 m_port = 0;
    QHash<QString, QByteArray> m_cookies;
};

void TestWebServer::initTestCase()
{
    // The server's lines, as the program writes them.
    installVurnMessageHandler();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    // A station reads its country file on a worker thread a moment after
    // it starts; the calls asked of it here come after that moment.
    CountryFile::cached(kDefaultCountryFile);
    WebAccounts accounts;
    for (const auto &[name, role] : {std::pair{"alice", WebRole::Control},
                                     {"carol", WebRole::Control},
                                     {"vera", WebRole::View},
                                     {"ada", WebRole::Admin}}) {
        const QString user = QString::fromLatin1(name);
        QCOMPARE(accounts.store(
                     {user, role, WebAccounts::hashPassword(user.toUtf8() + "-password")}),
                 QString());
    }
    // An account from before passwords had to be 8 characters long.
    QCOMPARE(accounts.store(
                 {QStringLiteral("sam"), WebRole::View, WebAccounts::hashPassword("sam1")}),
             QString());
    QFile users(WebAccounts::filePath());
    QCOMPARE(users.permissions()
                 & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    QVERIFY(!users.open(QIODevice::ReadOnly) || !users.readAll().contains("alice-password"));
}

void TestWebServer::init()
{
    m_line = std::make_unique<Pty>();
    m_line2 = std::make_unique<Pty>();
    m_readHeading = false;
    m_openLink = true;
    m_elevation = false;
    m_controlIdle.reset();
    m_presets.clear();
    m_cookies.clear();
}

void TestWebServer::cleanup()
{
    m_station.reset();
    m_line.reset();
    m_line2.reset();
    // Each test starts with no session of an earlier one's.
    QFile::remove(WebSessions::filePath());
}

void TestWebServer::start(const QString &listen, const QString &locator, int rotors)
{
    StationSettings settings;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    settings.controller.readHeading = m_readHeading;
    settings.controller.elevation = m_elevation;
    if (rotors > 1) {
        ControllerChoice second = settings.controller;
        second.port = QString::fromStdString(m_line2->slavePath());
        second.name = QStringLiteral("Tower");
        settings.moreRotors = {second};
    }
    settings.web.controlIdle = m_controlIdle;
    settings.locator = locator;
    settings.presets = m_presets;
    const QString report = startOnFreePorts([&](int attempt) {
        settings.web.listen =
            attempt == 0 ? listen : listenOnAnotherFreePort(settings.web.listen, m_port);
        m_station.reset();
        m_station = std::make_unique<Station>(settings, networkModule());
        if (m_openLink) {
            if (QString linkReport = m_station->openLink({}); !linkReport.isEmpty())
                return linkReport;
        }
        return m_station->openNetwork();
    });
    QCOMPARE(report, QString());
}

Answer TestWebServer::request(const QByteArray &method, const QByteArray &path,
                              const QByteArray &body, const QString &account,
                              const QByteArray &origin, const QHostAddress &source)
{
    QByteArray head =
        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    if (!account.isEmpty())
        head += "Cookie: vurn_session=" + cookie(account) + "\r\n";
    if (!origin.isEmpty())
        head += "Origin: " + origin + "\r\n";
    if (!body.isEmpty() || method == "POST")
        head += "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n";
    QTcpSocket client;
    bindTo(client, source);
    client.connectToHost(QHostAddress::LocalHost, m_port);
    client.write(head + "\r\n" + body);
    return readAnswer(client);
}

Answer TestWebServer::login(const QString &account, const QByteArray &password,
                            const QHostAddress &source)
{
    return request("POST", "/api/login",
                   "{\"user\":\"" + account.toUtf8() + "\",\"password\":\"" + password + "\"}", {},
                   {}, source);
}

QByteArray TestWebServer::cookie(const QString &account)
{
    if (!m_cookies.contains(account))
        m_cookies.insert(account, newSession(account));
    return m_cookies.value(account);
}

QByteArray TestWebServer::newSession(const QString &account)
{
    const Answer answer = login(account, account.toUtf8() + "-password");
    const QString setCookie = headerValue(answer, "Set-Cookie");
    return setCookie.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('='), 1).toLatin1();
}

QString TestWebServer::controller()
{
    return QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera"))
                                       .body)[QStringLiteral("controlledBy")]
        .toString();
}

QNetworkRequest TestWebServer::liveRequest(const QString &account)
{
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(m_port)));
    if (!account.isEmpty())
        upgrade.setRawHeader("Cookie", "vurn_session=" + cookie(account));
    return upgrade;
}

QByteArray TestWebServer::rawLiveRequest(const QString &account)
{
    return "GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Cookie: vurn_session="
           + cookie(account) + "\r\n\r\n";
}

bool TestWebServer::openLivePage(QWebSocket &page, const QString &account)
{
    QSignalSpy messages(&page, &QWebSocket::textMessageReceived);
    page.open(liveRequest(account));
    return QTest::qWaitFor([&messages] { return !messages.isEmpty(); }, kAnswerMs);
}

void TestWebServer::openSilentViewer(QTcpSocket &socket, const QString &account)
{
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    socket.write(rawLiveRequest(account));
    QTRY_VERIFY_WITH_TIMEOUT(socket.peek(12) == "HTTP/1.1 101", kAnswerMs);
}

QByteArray TestWebServer::readLine(std::size_t count, Pty *line)
{
    std::string got;
    QDeadlineTimer deadline(kAnswerMs);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += (line ? line : m_line.get())->read(count - got.size(), 10ms);
    }
    return QByteArray::fromStdString(got);
}

std::unique_ptr<WebServer> TestWebServer::startMapServer(const QString &program)
{
    m_port = freePort();
    start({});
    auto web = std::make_unique<WebServer>(m_station.get());
    web->setMapProgram(program);
    NetworkPlan plan;
    plan.webAddress = QStringLiteral("127.0.0.1");
    plan.webPort = m_port;
    if (const QString report = web->listen(plan); !report.isEmpty())
        qWarning() << report;
    return web;
}

void TestWebServer::api_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("origin"); // "self": this server's own
    QTest::addColumn<int>("status");

    const QByteArray none;
    QTest::newRow("login") << QString() << QByteArray("POST") << QByteArray("/api/login")
                           << QByteArray(R"({"user":"alice","password":"alice-password"})") << none
                           << 200;
    QTest::newRow("login, a short password from before")
        << QString() << QByteArray("POST") << QByteArray("/api/login")
        << QByteArray(R"({"user":"sam","password":"sam1"})") << none << 200;
    QTest::newRow("login, wrong password")
        << QString() << QByteArray("POST") << QByteArray("/api/login")
        << QByteArray(R"({"user":"alice","password":"nope"})") << none << 401;
    QTest::newRow("login, no such user")
        << QString() << QByteArray("POST") << QByteArray("/api/login")
        << QByteArray(R"({"user":"mallory","password":"x"})") << none << 401;
    QTest::newRow("login, not JSON") << QString() << QByteArray("POST") << QByteArray("/api/login")
                                     << QByteArray("user=alice") << none << 400;
    QTest::newRow("login from another site")
        << QString() << QByteArray("POST") << QByteArray("/api/login")
        << QByteArray(R"({"user":"alice","password":"alice-password"})")
        << QByteArray("http://evil.example") << 403;
    QTest::newRow("state, no session")
        << QString() << QByteArray("GET") << QByteArray("/api/state") << none << none << 401;
    QTest::newRow("state") << "vera" << QByteArray("GET") << QByteArray("/api/state") << none
                           << none << 200;
    QTest::newRow("turn to an azimuth")
        << "alice" << QByteArray("POST") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":42})") << QByteArray("self") << 200;
    QTest::newRow("turn to a locator") << "alice" << QByteArray("POST") << QByteArray("/api/turn")
                                       << QByteArray(R"({"locator":"FN42"})") << none << 200;
    QTest::newRow("turn, bad locator") << "alice" << QByteArray("POST") << QByteArray("/api/turn")
                                       << QByteArray(R"({"locator":"F"})") << none << 400;
    // Every finite azimuth is a bearing: 999 is 279.
    QTest::newRow("turn past a whole turn")
        << "alice" << QByteArray("POST") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":999})") << none << 200;
    QTest::newRow("turn, azimuth not a number")
        << "alice" << QByteArray("POST") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":"42"})") << none << 400;
    QTest::newRow("turn, bad JSON") << "alice" << QByteArray("POST") << QByteArray("/api/turn")
                                    << QByteArray("{\"azimuth\":") << none << 400;
    QTest::newRow("turn, JSON not an object")
        << "alice" << QByteArray("POST") << QByteArray("/api/turn") << QByteArray("[42]") << none
        << 400;
    QTest::newRow("turn, 5 KiB body") << "alice" << QByteArray("POST") << QByteArray("/api/turn")
                                      << QByteArray(5 * 1024, ' ') << none << 413;
    QTest::newRow("turn, 1 MB body") << "alice" << QByteArray("POST") << QByteArray("/api/turn")
                                     << QByteArray(1024 * 1024, ' ') << none << 413;
    QTest::newRow("turn from another site")
        << "alice" << QByteArray("POST") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":42})") << QByteArray("http://evil.example") << 403;
    QTest::newRow("turn by a view account")
        << "vera" << QByteArray("POST") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":42})") << none << 403;
    QTest::newRow("stop by a view account")
        << "vera" << QByteArray("POST") << QByteArray("/api/stop") << none << none << 403;
    QTest::newRow("control by a view account")
        << "vera" << QByteArray("POST") << QByteArray("/api/control")
        << QByteArray(R"({"action":"take"})") << none << 403;
    QTest::newRow("turn, no session") << QString() << QByteArray("POST") << QByteArray("/api/turn")
                                      << QByteArray(R"({"azimuth":42})") << none << 401;
    QTest::newRow("stop") << "alice" << QByteArray("POST") << QByteArray("/api/stop") << none
                          << QByteArray("self") << 200;
    QTest::newRow("park") << "alice" << QByteArray("POST") << QByteArray("/api/park") << none
                          << none << 200;
    QTest::newRow("jog") << "alice" << QByteArray("POST") << QByteArray("/api/jog")
                         << QByteArray(R"({"direction":"cw"})") << none << 200;
    QTest::newRow("jog, no direction") << "alice" << QByteArray("POST") << QByteArray("/api/jog")
                                       << QByteArray("{}") << none << 400;
    QTest::newRow("long path") << "alice" << QByteArray("POST") << QByteArray("/api/longpath")
                               << none << none << 200;
    QTest::newRow("control, bad action")
        << "alice" << QByteArray("POST") << QByteArray("/api/control")
        << QByteArray(R"({"action":"grab"})") << none << 400;
    QTest::newRow("turn with GET")
        << "alice" << QByteArray("GET") << QByteArray("/api/turn") << none << none << 405;
    QTest::newRow("no such call") << "alice" << QByteArray("GET") << QByteArray("/api/files")
                                  << none << none << 404;
    QTest::newRow("the page") << QString() << QByteArray("GET") << QByteArray("/") << none << none
                              << 200;
    QTest::newRow("the page's script")
        << QString() << QByteArray("GET") << QByteArray("/app.js") << none << none << 200;
    QTest::newRow("the page's icon")
        << QString() << QByteArray("GET") << QByteArray("/favicon.svg") << none << none << 200;
}

void TestWebServer::api()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const Answer answer =
        request(method, path, body, account, origin == "self" ? selfOrigin() : origin);
    QCOMPARE(answer.status, status);
    if (path.startsWith("/api/")) {
        QCOMPARE(headerValue(answer, "Content-Type"), QStringLiteral("application/json"));
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(reply.contains(QStringLiteral("error")), status != 200);
    }
    if (path == "/api/login" && status == 200) {
        const QString setCookie = headerValue(answer, "Set-Cookie");
        QVERIFY(setCookie.contains(QStringLiteral("HttpOnly")));
        QVERIFY(setCookie.contains(QStringLiteral("SameSite=Strict")));
        QVERIFY(!setCookie.contains(QStringLiteral("Secure")));
    }
}

void TestWebServer::turnReachesTheLine_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("target");
    QTest::newRow("azimuth") << QByteArray("/api/turn") << QByteArray(R"({"azimuth":42.4})")
                             << QByteArray("M042\r") << 42.0;
    // The bearing Calculate gives from JO65HP to FN42.
    QTest::newRow("locator") << QByteArray("/api/turn") << QByteArray(R"({"locator":"fn42"})")
                             << QByteArray("M293\r") << 293.0;
    QTest::newRow("park") << QByteArray("/api/park") << QByteArray() << QByteArray("M000\r") << 0.0;
    QTest::newRow("jog anticlockwise")
        << QByteArray("/api/jog") << QByteArray(R"({"direction":"ccw"})") << QByteArray("M358\r")
        << 358.0;
    QTest::newRow("long path") << QByteArray("/api/longpath") << QByteArray()
                               << QByteArray("M180\r") << 180.0;
}

void TestWebServer::turnReachesTheLine()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, bytes);
    QFETCH(double, target);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const Answer answer = request("POST", path, body, QStringLiteral("alice"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(readLine(kCommandBytes), bytes);
    QCOMPARE(m_station->target(), target);
    QCOMPARE(QJsonDocument::fromJson(answer.body)[QStringLiteral("target")].toDouble(), target);
    QCOMPARE(QJsonDocument::fromJson(answer.body)[QStringLiteral("controlledBy")].toString(),
             QStringLiteral("alice"));
}

void TestWebServer::locatorsAreMaidenhead_data()
{
    QTest::addColumn<QByteArray>("locator"); // the JSON value sent
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes"); // the line's first bytes; after a refusal, Stop's
    QTest::addColumn<QString>("aimed");    // the state's aimedLocator then

    // From JO65HP: Calculate's bearing to FN42, and the one to the centre
    // of the field FN (45 N, 70 W).
    QTest::newRow("white space around it")
        << QByteArray(R"(" fn42 ")") << 200 << QByteArray("M293\r") << QStringLiteral("FN42");
    QTest::newRow("a field") << QByteArray(R"("fn")") << 200 << QByteArray("M295\r")
                             << QStringLiteral("FN");
    QTest::newRow("an extended square")
        << QByteArray(R"("FN42LL55")") << 200 << QByteArray("M293\r") << QStringLiteral("FN42LL55");
    for (const char *bad :
         {R"("ZZ99ZZ")", R"("EM13N")", R"("EM13NY")", R"("EM 13")", R"("FN42LL5A")",
          R"("FN42LL55AA")", R"("")", R"("F")", R"("FN42\u0000")"})
        QTest::addRow("not a locator: %s", bad)
            << QByteArray(bad) << 400 << QByteArray("S\r") << QString();
}

void TestWebServer::locatorsAreMaidenhead()
{
    QFETCH(QByteArray, locator);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, aimed);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const Answer answer =
        request("POST", "/api/turn", R"({"locator":)" + locator + "}", QStringLiteral("alice"));
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY(QJsonDocument::fromJson(answer.body)[QStringLiteral("error")].toString().contains(
            QStringLiteral("2, 4, 6 or 8 characters")));
        // Nothing was sent: Stop's bytes are the first on the line.
        QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("alice")).status, 200);
    }
    QCOMPARE(readLine(std::size_t(bytes.size())), bytes);
    const QJsonObject state =
        QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
            .object();
    QCOMPARE(state[QStringLiteral("aimedLocator")].toString(), aimed);
    // The bearing of the locator named is the one the rotor was turned to.
    if (status == 200)
        QCOMPARE(state[QStringLiteral("aimedAzimuth")].toDouble(),
                 state[QStringLiteral("target")].toDouble());
}

void TestWebServer::callsAndPresets_data()
{
    QTest::addColumn<QString>("locator"); // the station's
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes"); // the line's first bytes; after a refusal, Stop's
    QTest::addColumn<QString>("entity");   // the state's aimedCall's then
    QTest::addColumn<QString>("error");    // what the error says, in part

    const QString home = QString::fromLatin1(kStationLocator);
    // From JO65HP, the bearing of Japan's point in the country file (36.40 N,
    // 138.38 E), and the long path: the short one turned round.
    QTest::newRow("a call") << home << QByteArray(R"({"call":"JA1XYZ"})") << 200
                            << QByteArray("M042\r") << QStringLiteral("Japan") << QString();
    QTest::newRow("in lower case, the short path")
        << home << QByteArray(R"({"call":" ja1xyz ","path":"short"})") << 200
        << QByteArray("M042\r") << QStringLiteral("Japan") << QString();
    QTest::newRow("the long path")
        << home << QByteArray(R"({"call":"JA1XYZ","path":"long"})") << 200 << QByteArray("M222\r")
        << QStringLiteral("Japan") << QString();
    QTest::newRow("a preset") << home << QByteArray(R"({"preset":"Long Way"})") << 200
                              << QByteArray("M300\r") << QString() << QString();
    QTest::newRow("maritime mobile: no entity")
        << home << QByteArray(R"({"call":"JA1XYZ/MM"})") << 404 << QByteArray("S\r") << QString()
        << QStringLiteral("JA1XYZ/MM");
    QTest::newRow("no such preset")
        << home << QByteArray(R"({"preset":"Mars"})") << 404 << QByteArray("S\r") << QString()
        << QStringLiteral("no preset");
    QTest::newRow("no station locator")
        << QString() << QByteArray(R"({"call":"JA1XYZ"})") << 400 << QByteArray("S\r") << QString()
        << QStringLiteral("locator");
    const QString badCall = QStringLiteral("letters, digits and /");
    for (const char *bad : {R"({"call":"JA1 XYZ"})", R"({"call":""})", R"({"call":"JA1\u0000XYZ"})",
                            R"({"call":"JA1XYZ/ABCDEFGHIJKLMNO"})", R"({"call":"JA1XYZ<"})"})
        QTest::addRow("not a call: %s", bad)
            << home << QByteArray(bad) << 400 << QByteArray("S\r") << QString() << badCall;
    QTest::newRow("a path that is neither")
        << home << QByteArray(R"({"call":"JA1XYZ","path":"west"})") << 400 << QByteArray("S\r")
        << QString() << QStringLiteral("short or long");
    const QString oneOfThem = QStringLiteral("Give an azimuth");
    for (const char *bad :
         {R"({"call":5})", R"({"preset":7})", R"({"call":"JA1XYZ","locator":"FN42"})",
          R"({"preset":"Long Way","azimuth":42})"})
        QTest::addRow("not one turn: %s", bad)
            << home << QByteArray(bad) << 400 << QByteArray("S\r") << QString() << oneOfThem;
}

void TestWebServer::callsAndPresets()
{
    QFETCH(QString, locator);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, entity);
    QFETCH(QString, error);
    m_port = freePort();
    m_presets = {{QStringLiteral("Long Way"), 300.0}, {QStringLiteral("Europe"), 45.0}};
    start(QStringLiteral("127.0.0.1:%1").arg(m_port), locator);
    const Answer answer = request("POST", "/api/turn", body, QStringLiteral("alice"));
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY2(QJsonDocument::fromJson(answer.body)[QStringLiteral("error")].toString().contains(
                     error),
                 answer.body.constData());
        // Nothing was sent, and nobody took control: Stop's bytes are the
        // first on the line.
        QCOMPARE(controller(), QString());
        QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("alice")).status, 200);
    }
    QCOMPARE(readLine(std::size_t(bytes.size())), bytes);
    const QJsonObject state =
        QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
            .object();
    QCOMPARE(state[QStringLiteral("aimedCall")][QStringLiteral("entity")].toString(), entity);
    if (!entity.isEmpty())
        QCOMPARE(state[QStringLiteral("aimedCall")][QStringLiteral("call")].toString(),
                 QStringLiteral("JA1XYZ"));
    const QJsonArray presets = state[QStringLiteral("presets")].toArray();
    QCOMPARE(presets.size(), 2);
    QCOMPARE(presets[0][QStringLiteral("name")].toString(), QStringLiteral("Long Way"));
    QCOMPARE(presets[0][QStringLiteral("azimuth")].toDouble(), 300.0);
    QCOMPARE(presets[1][QStringLiteral("name")].toString(), QStringLiteral("Europe"));
}

void TestWebServer::rotorField_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("line"); // the rotor whose line gets `bytes`
    QTest::addColumn<QByteArray>("bytes");
    // The station's selected rotor is the second, "Tower".
    QTest::newRow("turn, no rotor: the selected one")
        << QByteArray("/api/turn") << QByteArray(R"({"azimuth":42})") << 200 << 1
        << QByteArray("M042\r");
    QTest::newRow("turn, rotor 0")
        << QByteArray("/api/turn") << QByteArray(R"({"azimuth":42,"rotor":0})") << 200 << 0
        << QByteArray("M042\r");
    QTest::newRow("turn, rotor 1")
        << QByteArray("/api/turn") << QByteArray(R"({"azimuth":42,"rotor":1})") << 200 << 1
        << QByteArray("M042\r");
    QTest::newRow("turn to a locator, rotor 0")
        << QByteArray("/api/turn") << QByteArray(R"({"locator":"FN42","rotor":0})") << 200 << 0
        << QByteArray("M293\r");
    QTest::newRow("jog, rotor 0") << QByteArray("/api/jog")
                                  << QByteArray(R"({"direction":"cw","rotor":0})") << 200 << 0
                                  << QByteArray("M002\r");
    QTest::newRow("long path, rotor 0")
        << QByteArray("/api/longpath") << QByteArray(R"({"rotor":0})") << 200 << 0
        << QByteArray("M180\r");
    QTest::newRow("park, rotor 0") << QByteArray("/api/park") << QByteArray(R"({"rotor":0})") << 200
                                   << 0 << QByteArray("M000\r");
    QTest::newRow("stop, rotor 0")
        << QByteArray("/api/stop") << QByteArray(R"({"rotor":0})") << 200 << 0 << QByteArray("S\r");
    const QByteArray nothing;
    for (const char *rotor : {R"("1")", "1.5", "-1", "2", "null", "true", "[1]"}) {
        QTest::addRow("turn, rotor %s", rotor)
            << QByteArray("/api/turn")
            << QByteArray(R"({"azimuth":42,"rotor":)" + QByteArray(rotor) + "}") << 400 << -1
            << nothing;
    }
    QTest::newRow("stop, rotor 2")
        << QByteArray("/api/stop") << QByteArray(R"({"rotor":2})") << 400 << -1 << nothing;
    QTest::newRow("jog, rotor \"0\"")
        << QByteArray("/api/jog") << QByteArray(R"({"direction":"cw","rotor":"0"})") << 400 << -1
        << nothing;
    QTest::newRow("park, rotor -0.5")
        << QByteArray("/api/park") << QByteArray(R"({"rotor":-0.5})") << 400 << -1 << nothing;
    QTest::newRow("long path, rotor 1e9")
        << QByteArray("/api/longpath") << QByteArray(R"({"rotor":1e9})") << 400 << -1 << nothing;
}

void TestWebServer::rotorField()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, line);
    QFETCH(QByteArray, bytes);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port), QString::fromLatin1(kStationLocator), 2);
    m_station->selectRotor(1);
    const Answer answer = request("POST", path, body, QStringLiteral("alice"));
    QCOMPARE(answer.status, status);
    if (status == 200) {
        const QJsonObject state = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(state[QStringLiteral("selectedRotor")].toInt(), 1);
        const QJsonArray rotors = state[QStringLiteral("rotors")].toArray();
        QCOMPARE(rotors.size(), 2);
        QCOMPARE(rotors[1][QStringLiteral("name")].toString(), QStringLiteral("Tower"));
        QCOMPARE(rotors[line][QStringLiteral("link")].toString(), QStringLiteral("open"));
        // The top-level fields stay the selected rotor's.
        QCOMPARE(state[QStringLiteral("target")].toDouble(),
                 rotors[1][QStringLiteral("target")].toDouble());
    }
    // A marker turn on each line: whatever the request sent comes before it.
    for (int rotor : {0, 1}) {
        QCOMPARE(request("POST", "/api/turn",
                         R"({"azimuth":7,"rotor":)" + QByteArray::number(rotor) + "}",
                         QStringLiteral("alice"))
                     .status,
                 200);
        const QByteArray expected = (rotor == line ? bytes : QByteArray()) + "M007\r";
        QCOMPARE(readLine(std::size_t(expected.size()), rotor == 0 ? m_line.get() : m_line2.get()),
                 expected);
    }
}

void TestWebServer::map_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("aimAt"); // a locator turned to first, or none
    QTest::addColumn<int>("status");
    const QByteArray none;
    const QByteArray fn42 = "FN42";
    QTest::newRow("no session") << QString() << QByteArray("size=200") << fn42 << 401;
    for (const char *query :
         {"", "size=", "size=99", "size=8193", "size=abc", "size=-200", "size=200.5", "size=%20200",
          "size=0x100", "size=200&size=300", "size=200&units=ft", "size=200&units=km&units=mi",
          "size=400&scale=", "size=400&scale=0.5", "size=400&scale=5", "size=400&scale=1.234",
          "size=400&scale=2&scale=3", "size=400&scale=two", "size=150&scale=2"})
        QTest::addRow("query %s", query)
            << QStringLiteral("vera") << QByteArray(query) << fn42 << 400;
    QTest::newRow("nothing aimed at")
        << QStringLiteral("vera") << QByteArray("size=200") << none << 404;
    QTest::newRow("a map") << QStringLiteral("vera") << QByteArray("size=200") << fn42 << 200;
    QTest::newRow("a map in km, of the size asked")
        << QStringLiteral("vera") << QByteArray("size=173&units=km&aim=FN42") << fn42 << 200;
    QTest::newRow("a map for a phone's screen, of the size asked")
        << QStringLiteral("vera") << QByteArray("size=933&scale=3") << fn42 << 200;
    QTest::newRow("a map for a screen of 2.63 pixels a pixel")
        << QStringLiteral("vera") << QByteArray("size=818&scale=2.63") << fn42 << 200;
}

void TestWebServer::map()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, aimAt);
    QFETCH(int, status);
    const auto web = startMapServer(QStringLiteral(VURN_PROGRAM));
    const Answer before = request("GET", "/api/state", {}, QStringLiteral("vera"));
    QCOMPARE(QJsonDocument::fromJson(before.body)[QStringLiteral("map")].toBool(), false);
    if (!aimAt.isEmpty()) {
        QCOMPARE(request("POST", "/api/turn", R"({"locator":")" + aimAt + "\"}",
                         QStringLiteral("alice"))
                     .status,
                 200);
        const QJsonObject state =
            QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
                .object();
        QCOMPARE(state[QStringLiteral("aimedLocator")].toString(), QString::fromLatin1(aimAt));
        QCOMPARE(state[QStringLiteral("map")].toBool(), true);
    }
    const Answer answer = request("GET", "/api/map.png?" + query, {}, account);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY(QJsonDocument::fromJson(answer.body).object().contains(QStringLiteral("error")));
        return;
    }
    QCOMPARE(headerValue(answer, "Content-Type"), QStringLiteral("image/png"));
    QVERIFY(answer.body.startsWith("\x89PNG\r\n\x1a\n"));
    // The IHDR chunk comes first: width and height, big-endian.
    QCOMPARE(answer.body.mid(12, 4), QByteArray("IHDR"));
    const int sizePx =
        QUrlQuery(QString::fromLatin1(query)).queryItemValue(QStringLiteral("size")).toInt();
    QCOMPARE(qFromBigEndian<quint32>(answer.body.constData() + 16), quint32(sizePx));
    QCOMPARE(qFromBigEndian<quint32>(answer.body.constData() + 20), quint32(sizePx));
}

void TestWebServer::mapIsKeptForItsMinute()
{
    const auto web = startMapServer(QStringLiteral(VURN_PROGRAM));
    QCOMPARE(request("POST", "/api/turn", R"({"locator":"FN42"})", QStringLiteral("alice")).status,
             200);
    const QString missing = m_dir.filePath(QStringLiteral("no-such-program"));
    // The second request is answered without the program (which is gone),
    // unless a new minute began between the two.
    for (int attempt = 0;; ++attempt) {
        QVERIFY(attempt < 3);
        const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
        web->setMapProgram(QStringLiteral(VURN_PROGRAM));
        const Answer drawn = request("GET", "/api/map.png?size=120", {}, QStringLiteral("vera"));
        QCOMPARE(drawn.status, 200);
        web->setMapProgram(missing);
        const Answer kept = request("GET", "/api/map.png?size=120", {}, QStringLiteral("vera"));
        if (QDateTime::currentSecsSinceEpoch() / 60 != minute)
            continue;
        QCOMPARE(kept.status, 200);
        QCOMPARE(kept.body, drawn.body);
        break;
    }
    // Another size needs the program: it cannot start, and that is said.
    QCOMPARE(request("GET", "/api/map.png?size=121", {}, QStringLiteral("vera")).status, 503);
}

void TestWebServer::mapChildOutlivesItsClient()
{
    // A program that never draws: it holds the one child until killed.
    const QString hanging = m_dir.filePath(QStringLiteral("hanging-map"));
    {
        QFile script(hanging);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 60\n");
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    const auto web = startMapServer(hanging);
    QCOMPARE(request("POST", "/api/turn", R"({"locator":"FN42"})", QStringLiteral("alice")).status,
             200);
    const QByteArray get =
        "GET /api/map.png?size=300 HTTP/1.1\r\nHost: localhost\r\nCookie: vurn_session="
        + cookie(QStringLiteral("vera")) + "\r\n\r\n";
    auto leaving = std::make_unique<QTcpSocket>();
    leaving->connectToHost(QHostAddress::LocalHost, m_port);
    leaving->write(get);
    QTRY_VERIFY_WITH_TIMEOUT(web->findChild<QProcess *>() != nullptr, kAnswerMs);
    // One more for the same map waits for it; one for another is refused.
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    waiting.write(get);
    QCOMPARE(request("GET", "/api/map.png?size=301", {}, QStringLiteral("vera")).status, 503);
    // The first client goes while the child runs.
    leaving->abort();
    leaving.reset();
    // The child is killed after its time, and the one still waiting told.
    const auto timeoutMs = int(std::chrono::milliseconds(WebServer::kMapTimeout).count());
    QCOMPARE(readAnswer(waiting, timeoutMs + kAnswerMs).status, 503);
    QTRY_VERIFY_WITH_TIMEOUT(web->findChild<QProcess *>() == nullptr, kAnswerMs);
    // And the next map is drawn.
    web->setMapProgram(QStringLiteral(VURN_PROGRAM));
    QCOMPARE(request("GET", "/api/map.png?size=300", {}, QStringLiteral("vera")).status, 200);
}

void TestWebServer::oneControllerAtATime()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QByteArray turn = R"({"azimuth":10})";
    QCOMPARE(request("POST", "/api/turn", turn, QStringLiteral("alice")).status, 200);
    // Another control account is refused, and told who holds control.
    const Answer refused = request("POST", "/api/turn", turn, QStringLiteral("carol"));
    QCOMPARE(refused.status, 409);
    QCOMPARE(QJsonDocument::fromJson(refused.body)[QStringLiteral("controlledBy")].toString(),
             QStringLiteral("alice"));
    QCOMPARE(
        request("POST", "/api/control", R"({"action":"take"})", QStringLiteral("carol")).status,
        409);
    QCOMPARE(
        request("POST", "/api/control", R"({"action":"release"})", QStringLiteral("carol")).status,
        409);
    // Stop is a safety command: anyone who may control may stop.
    QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("carol")).status, 200);
    // Everyone sees who holds it.
    QCOMPARE(QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera"))
                                         .body)[QStringLiteral("controlledBy")]
                 .toString(),
             QStringLiteral("alice"));
    // An admin takes it.
    QCOMPARE(request("POST", "/api/control", R"({"action":"take"})", QStringLiteral("ada")).status,
             200);
    QCOMPARE(request("POST", "/api/turn", turn, QStringLiteral("alice")).status, 409);
    QCOMPARE(
        request("POST", "/api/control", R"({"action":"release"})", QStringLiteral("ada")).status,
        200);
    const Answer free = request("GET", "/api/state", {}, QStringLiteral("vera"));
    QVERIFY(QJsonDocument::fromJson(free.body)[QStringLiteral("controlledBy")].isNull());
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("carol")).status,
             200);
    QCOMPARE(readLine(3 * kCommandBytes - 3), QByteArray("M010\rS\rM020\r"));
}

// Control is its user's, whichever browser they use: one who closed the
// browser and logs in again still has it, and may release it.
void TestWebServer::controlBelongsToItsUser()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);
    const QJsonObject held =
        QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
            .object();
    QCOMPARE(held[QStringLiteral("controlledBy")].toString(), QStringLiteral("alice"));
    const QDateTime since =
        QDateTime::fromString(held[QStringLiteral("controlledSince")].toString(), Qt::ISODate);
    QVERIFY(since.isValid());
    QCOMPARE(since.timeSpec(), Qt::UTC);
    // Each rotor says its own holder, and since when.
    const QJsonObject rotor = held[QStringLiteral("rotors")][0].toObject();
    QCOMPARE(rotor[QStringLiteral("controlledBy")].toString(), QStringLiteral("alice"));
    QCOMPARE(rotor[QStringLiteral("controlledSince")], held[QStringLiteral("controlledSince")]);

    // The browser is closed, its cookie gone; alice logs in again.
    m_cookies.insert(QStringLiteral("alice"), newSession(QStringLiteral("alice")));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("alice")).status,
             200);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":30})", QStringLiteral("carol")).status,
             409);
    QCOMPARE(
        request("POST", "/api/control", R"({"action":"release"})", QStringLiteral("alice")).status,
        200);
    const QJsonObject free =
        QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
            .object();
    QVERIFY(free[QStringLiteral("controlledBy")].isNull());
    QVERIFY(free[QStringLiteral("controlledSince")].isNull());
    QVERIFY(free[QStringLiteral("rotors")][0][QStringLiteral("controlledSince")].isNull());
    QCOMPARE(readLine(2 * kCommandBytes), QByteArray("M010\rM020\r"));
}

// Control lapses after the quiet time when its holder sends nothing, but
// not while a live page of theirs is open.
void TestWebServer::controlLapsesWhenIdle()
{
    m_port = freePort();
    m_controlIdle = 1s;
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    ErrorLog log;
    QWebSocket page(QString::fromLatin1(selfOrigin()));
    QVERIFY(openLivePage(page, QStringLiteral("alice")));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);
    QTest::qWait(int(std::chrono::milliseconds(3 * *m_controlIdle).count()));
    QCOMPARE(controller(), QStringLiteral("alice"));

    // The page closes: the quiet time runs out.
    page.close();
    QTRY_VERIFY_WITH_TIMEOUT(controller().isEmpty(), kAnswerMs);
    QCOMPARE(log.lines(QStringLiteral("alice gives up control")).size(), 1);
    // Without a page: from the command on.
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("carol")).status,
             200);
    QCOMPARE(controller(), QStringLiteral("carol"));
    QTRY_VERIFY_WITH_TIMEOUT(controller().isEmpty(), kAnswerMs);
}

void TestWebServer::track_data()
{
    QTest::addColumn<QString>("locator"); // the station's
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("first"); // a track asked for before, or none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("tracking"); // the state's then; empty: null
    QTest::addColumn<QString>("error");    // what the error says, in part

    const QString home = QString::fromLatin1(kStationLocator);
    const QString alice = QStringLiteral("alice");
    const QByteArray none;
    QTest::newRow("the Sun") << home << alice << none << QByteArray(R"({"body":"sun"})") << 200
                             << QStringLiteral("sun") << QString();
    QTest::newRow("the Moon, in capitals, rotor 0")
        << home << alice << none << QByteArray(R"({"body":"Moon","rotor":0})") << 200
        << QStringLiteral("moon") << QString();
    QTest::newRow("off after the Sun")
        << home << alice << QByteArray(R"({"body":"sun"})") << QByteArray(R"({"body":"off"})")
        << 200 << QString() << QString();
    QTest::newRow("the Moon after the Sun")
        << home << alice << QByteArray(R"({"body":"sun"})") << QByteArray(R"({"body":"moon"})")
        << 200 << QStringLiteral("moon") << QString();
    QTest::newRow("no station locator")
        << QString() << alice << none << QByteArray(R"({"body":"sun"})") << 400 << QString()
        << QStringLiteral("locator");
    QTest::newRow("by a view account")
        << home << QStringLiteral("vera") << none << QByteArray(R"({"body":"sun"})") << 403
        << QString() << QStringLiteral("watch");
    const QString sunOrMoon = QStringLiteral("sun or moon");
    for (const char *bad : {"{}", R"({"body":"mars"})", R"({"body":5})", R"({"body":null})",
                            R"({"body":"sun "})", R"({"body":["sun"]})"})
        QTest::addRow("not a body: %s", bad)
            << home << alice << none << QByteArray(bad) << 400 << QString() << sunOrMoon;
    QTest::newRow("no such rotor")
        << home << alice << none << QByteArray(R"({"body":"sun","rotor":1})") << 400 << QString()
        << QStringLiteral("rotor");
}

// A track is a turning command: it takes control when carried out, and a
// refused one neither sends nor takes anything.
void TestWebServer::track()
{
    QFETCH(QString, locator);
    QFETCH(QString, account);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, tracking);
    QFETCH(QString, error);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port), locator);
    if (!first.isEmpty())
        QCOMPARE(request("POST", "/api/track", first, QStringLiteral("alice")).status, 200);
    const Answer answer = request("POST", "/api/track", body, account);
    QCOMPARE(answer.status, status);
    const QJsonObject state =
        QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera")).body)
            .object();
    const QJsonObject rotor = state[QStringLiteral("rotors")][0].toObject();
    QCOMPARE(rotor[QStringLiteral("tracking")].isNull(), tracking.isEmpty());
    QCOMPARE(rotor[QStringLiteral("tracking")].toString(), tracking);
    QCOMPARE(m_station->rotorState(0).tracking.has_value(), !tracking.isEmpty());
    // An azimuth-only rotor says so, and has no elevation to show.
    QCOMPARE(rotor[QStringLiteral("hasElevation")], QJsonValue(false));
    QVERIFY(!rotor.contains(QStringLiteral("elevation")));
    if (status == 200) {
        QCOMPARE(QJsonDocument::fromJson(
                     answer.body)[QStringLiteral("rotors")][0][QStringLiteral("tracking")]
                     .toString(),
                 tracking);
        QCOMPARE(controller(), QStringLiteral("alice"));
        return;
    }
    QVERIFY2(QJsonDocument::fromJson(answer.body)[QStringLiteral("error")].toString().contains(
                 error),
             answer.body.constData());
    QCOMPARE(controller(), QString());
    // Nothing was sent: Stop's bytes are the first on the line.
    QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("alice")).status, 200);
    QCOMPARE(readLine(2), QByteArray("S\r"));
}

// Following the Sun at night: the state says when and where it rises
// while the rotor waits, and once a stop ends it, why.
void TestWebServer::followedBodyIsInState()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    // A January noon at JO65HP: the Sun low in the south.
    const auto noon = std::chrono::system_clock::from_time_t(1799064000); // 2027-01-04 12:00 UTC
    m_station->rotor(0)->setTrackClock([noon] { return noon; });
    const vurn::GeoPoint here = vurn::DecodeLocator("JO65HP");
    const vurn::SkyPosition sun =
        vurn::SkyPositionOf(vurn::SkyBody::Sun, here.latitude, here.longitude, noon);
    QVERIFY2(sun.elevationDeg > 1.0, "the Sun is up at noon");
    const auto rotorState = [this] {
        return QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera"))
                                           .body)[QStringLiteral("rotors")][0]
            .toObject();
    };
    QCOMPARE(rotorState()[QStringLiteral("body")], QJsonValue(QJsonValue::Null));
    QCOMPARE(request("POST", "/api/track", R"({"body":"sun"})", QStringLiteral("alice")).status,
             200);
    const QJsonObject body = rotorState()[QStringLiteral("body")].toObject();
    QCOMPARE(body[QStringLiteral("azimuth")].toDouble(), std::round(sun.azimuthDeg));
    QCOMPARE(body[QStringLiteral("elevation")].toDouble(), std::round(sun.elevationDeg));
    // The map's corner says where it stands too.
    QCOMPARE(m_station->rotorState(0).trackingLine(),
             QStringLiteral("Following the Sun at %1°, %2° up")
                 .arg(std::round(sun.azimuthDeg))
                 .arg(std::round(sun.elevationDeg)));
    QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("alice")).status, 200);
    QCOMPARE(rotorState()[QStringLiteral("body")], QJsonValue(QJsonValue::Null));
}

void TestWebServer::trackingWaitsAndEndsInState()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    // A January night at JO65HP: the Sun rises at 07:40 UTC at 132°.
    m_station->rotor(0)->setTrackClock(
        [] { return std::chrono::system_clock::from_time_t(1799028000); }); // 2027-01-04 02:00 UTC
    const auto rotorState = [this] {
        return QJsonDocument::fromJson(request("GET", "/api/state", {}, QStringLiteral("vera"))
                                           .body)[QStringLiteral("rotors")][0]
            .toObject();
    };
    QCOMPARE(request("POST", "/api/track", R"({"body":"sun"})", QStringLiteral("alice")).status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(!rotorState()[QStringLiteral("trackingNote")].toString().isEmpty(),
                             kHangGuardMs);
    QJsonObject rotor = rotorState();
    QCOMPARE(rotor[QStringLiteral("tracking")].toString(), QStringLiteral("sun"));
    QVERIFY2(QRegularExpression(QStringLiteral("^the Sun rises at 07:[34]\\d UTC at 13[123]°\\.$"))
                 .match(rotor[QStringLiteral("trackingNote")].toString())
                 .hasMatch(),
             qPrintable(rotor[QStringLiteral("trackingNote")].toString()));
    QCOMPARE(rotor[QStringLiteral("trackingEnded")].toString(), QString());

    QCOMPARE(request("POST", "/api/stop", {}, QStringLiteral("alice")).status, 200);
    rotor = rotorState();
    QCOMPARE(rotor[QStringLiteral("tracking")], QJsonValue(QJsonValue::Null));
    QCOMPARE(rotor[QStringLiteral("trackingNote")].toString(), QString());
    QCOMPARE(rotor[QStringLiteral("trackingEnded")].toString(),
             QStringLiteral("Rotor 1 no longer follows the Sun: it was stopped."));
}

// An azimuth-elevation rotor's state: its elevation (the target's while
// none is read) and range, what was sent and whether it is stopped.
void TestWebServer::elevationInState()
{
    m_port = freePort();
    m_elevation = true;
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const auto rotorOf = [](const QByteArray &body) {
        return QJsonDocument::fromJson(body)[QStringLiteral("rotors")][0].toObject();
    };
    QJsonObject rotor = rotorOf(request("GET", "/api/state", {}, QStringLiteral("vera")).body);
    QCOMPARE(rotor[QStringLiteral("hasElevation")], QJsonValue(true));
    QCOMPARE(rotor[QStringLiteral("elevation")].toDouble(-1.0), 0.0);
    QCOMPARE(rotor[QStringLiteral("elevationRange")], QJsonValue(QJsonArray{0.0, 90.0}));
    QCOMPARE(rotor[QStringLiteral("tracking")], QJsonValue(QJsonValue::Null));
    QCOMPARE(rotor[QStringLiteral("sent")], QJsonValue(QJsonValue::Null));

    const Answer answer =
        request("POST", "/api/turn", R"({"azimuth":42,"elevation":30.4})", QStringLiteral("alice"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(readLine(9), QByteArray("W042 030\r"));
    rotor = rotorOf(answer.body);
    QCOMPARE(rotor[QStringLiteral("elevation")].toDouble(), 30.0);
    QCOMPARE(rotor[QStringLiteral("target")].toDouble(), 42.0);
    QCOMPARE(rotor[QStringLiteral("sent")].toDouble(), 42.0);
    QCOMPARE(rotor[QStringLiteral("stopped")], QJsonValue(false));

    rotor = rotorOf(request("POST", "/api/stop", {}, QStringLiteral("alice")).body);
    // A stop while the turn may still be on the line first ends it with a CR.
    QByteArray stop = readLine(2);
    if (stop == "\rS")
        stop += readLine(1);
    QVERIFY2(stop == "S\r" || stop == "\rS\r", stop.constData());
    QCOMPARE(rotor[QStringLiteral("stopped")], QJsonValue(true));
    QCOMPARE(rotor[QStringLiteral("sent")], QJsonValue(QJsonValue::Null));
}

void TestWebServer::refusedCommandTakesNoControl_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QString alice = QStringLiteral("alice");
    QTest::newRow("turn, no link")
        << false << alice << QByteArray("/api/turn") << QByteArray(R"({"azimuth":42})") << 503;
    QTest::newRow("turn to a locator, no link")
        << false << alice << QByteArray("/api/turn") << QByteArray(R"({"locator":"FN42"})") << 503;
    QTest::newRow("jog, no link") << false << alice << QByteArray("/api/jog")
                                  << QByteArray(R"({"direction":"cw"})") << 503;
    QTest::newRow("long path, no link")
        << false << alice << QByteArray("/api/longpath") << QByteArray() << 503;
    QTest::newRow("park, no link")
        << false << alice << QByteArray("/api/park") << QByteArray() << 503;
    QTest::newRow("turn out of range") << true << alice << QByteArray("/api/turn")
                                       << QByteArray(R"({"azimuth":42,"elevation":95})") << 400;
    QTest::newRow("turn by a view account")
        << true << QStringLiteral("vera") << QByteArray("/api/turn")
        << QByteArray(R"({"azimuth":42})") << 403;
    QTest::newRow("turn to a call, no link")
        << false << alice << QByteArray("/api/turn") << QByteArray(R"({"call":"JA1XYZ"})") << 503;
    QTest::newRow("turn to a call by a view account")
        << true << QStringLiteral("vera") << QByteArray("/api/turn")
        << QByteArray(R"({"call":"JA1XYZ"})") << 403;
    QTest::newRow("turn to a call of no entity")
        << true << alice << QByteArray("/api/turn") << QByteArray(R"({"call":"JA1XYZ/MM"})") << 404;
}

void TestWebServer::refusedCommandTakesNoControl()
{
    QFETCH(bool, link);
    QFETCH(QString, account);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    m_port = freePort();
    m_openLink = link;
    // An azimuth-elevation rotor: the station refuses an elevation past 90.
    m_elevation = true;
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("POST", path, body, account).status, status);
    QCOMPARE(controller(), QString());
}

// Each user keeps kMaxSessionsPerUser sessions, the table kMaxSessions in
// all: past them the oldest of that user goes, or of the one who has the
// most.
void TestWebServer::sessionTableIsBounded()
{
    WebSessions sessions;
    QList<quint64> ended;
    QList<quint64> alices;
    for (int i = 0; i < WebSessions::kMaxSessionsPerUser; ++i)
        alices << sessions.start(QStringLiteral("alice"), WebRole::Control, &ended).id;
    const QByteArray vera = sessions.start(QStringLiteral("vera"), WebRole::View, &ended).token;
    QVERIFY(ended.isEmpty());
    alices << sessions.start(QStringLiteral("alice"), WebRole::Control, &ended).id;
    QCOMPARE(ended, QList<quint64>{alices.takeFirst()});
    QVERIFY(sessions.find(vera));

    ended.clear();
    for (int user = 0; user < WebSessions::kMaxSessions - WebSessions::kMaxSessionsPerUser - 1;
         ++user)
        sessions.start(QStringLiteral("user%1").arg(user), WebRole::View, &ended);
    QVERIFY(ended.isEmpty());
    // Full: a newcomer ends the oldest session of alice, who has the most.
    sessions.start(QStringLiteral("newcomer"), WebRole::View, &ended);
    QCOMPARE(ended, QList<quint64>{alices.takeFirst()});
    QVERIFY(sessions.find(vera));
    QVERIFY(sessions.hasSession(QStringLiteral("alice")));
}

// One account logging in over and over ends only its own oldest sessions,
// and their live pages; control stays with its user while they have a
// session, and goes with the last.
void TestWebServer::sessionsAreBoundedPerUser()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QVERIFY(!cookie(QStringLiteral("vera")).isEmpty());
    QVERIFY(!cookie(QStringLiteral("ada")).isEmpty());
    QWebSocket page(QString::fromLatin1(selfOrigin()));
    QVERIFY(openLivePage(page, QStringLiteral("alice")));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);

    QList<QByteArray> tokens;
    for (int i = 0; i < WebSessions::kMaxSessionsPerUser; ++i)
        tokens << newSession(QStringLiteral("alice"));
    QTRY_COMPARE_WITH_TIMEOUT(page.state(), QAbstractSocket::UnconnectedState, kAnswerMs);
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("alice")).status, 401);
    for (const char *other : {"vera", "ada"})
        QCOMPARE(request("GET", "/api/state", {}, QString::fromLatin1(other)).status, 200);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("carol")).status,
             409);

    // Her sessions end one by one: control stays hers until the last goes.
    ErrorLog log;
    for (const QByteArray &token : std::as_const(tokens)) {
        QCOMPARE(controller(), QStringLiteral("alice"));
        m_cookies.insert(QStringLiteral("alice"), token);
        QCOMPARE(request("POST", "/api/logout", {}, QStringLiteral("alice")).status, 200);
    }
    QCOMPARE(controller(), QString());
    QCOMPARE(log.lines(QStringLiteral("alice (127.0.0.1) logs out")).size(), tokens.size());
    QCOMPARE(log.lines(QStringLiteral("alice (127.0.0.1) gives up control")).size(), 1);
}

// Qt's server reads one request of several sent at once and the next after
// a turn of the event loop: a client that reset the connection meanwhile
// has no address any more. The audit line names the one it came from.
void TestWebServer::auditNamesTheAddressAfterAReset()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QHostAddress source(QStringLiteral("127.0.0.5"));
    const QByteArray session = cookie(QStringLiteral("alice"));
    QTcpSocket client;
    client.bind(source);
    client.connectToHost(QHostAddress::LocalHost, m_port);
    // Taken by the server before anything else happens to it.
    client.write("GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QCOMPARE(readAnswer(client).status, 401);
    ErrorLog log;
    QByteArray turns;
    for (int azimuthDeg = 11; azimuthDeg <= 14; ++azimuthDeg) {
        const QByteArray body = R"({"azimuth":)" + QByteArray::number(azimuthDeg) + "}";
        turns += "POST /api/turn HTTP/1.1\r\nHost: localhost\r\nCookie: vurn_session=" + session
                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    client.write(turns);
    QVERIFY(client.waitForBytesWritten(kAnswerMs));
    // Closed with a reset (RST), not a FIN.
    const linger reset{1, 0};
    QCOMPARE(setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                        sizeof reset),
             0);
    client.abort();
    // By the answer to a request after them, the server has read them.
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
    const QStringList audited = log.lines(QStringLiteral(") turn to"));
    QVERIFY(audited.size() >= 2);
    for (const QString &line : audited)
        QVERIFY2(line.contains(QStringLiteral("alice (127.0.0.5) turn to")), qPrintable(line));
}

void TestWebServer::failedLoginsAreThrottled()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QHostAddress guesser(QStringLiteral("127.0.0.3"));
    ErrorLog log;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(login(QStringLiteral("alice"), "guess", guesser).status, 401);
    // Even the right password is not looked at now.
    QCOMPARE(login(QStringLiteral("alice"), "alice-password", guesser).status, 429);
    // Each is written with the user and the address, never the password;
    // a name that would forge a line of its own is not written as it is.
    QCOMPARE(log.lines(QStringLiteral(R"(login as "alice" (127.0.0.3) failed)")).size(), 5);
    QCOMPARE(log.lines(QStringLiteral(R"(login as "alice" (127.0.0.3) refused)")).size(), 1);
    // (login() puts the name in the JSON as it is: \u000a is a line break.)
    QCOMPARE(login(QStringLiteral("mallory\\u000avurn: web: ada"), "x").status, 401);
    QCOMPARE(
        log.lines(QStringLiteral(R"(login as "mallory?vurn: web: ada" (127.0.0.1) failed)")).size(),
        1);
    QVERIFY(log.lines(QStringLiteral("guess")).isEmpty()
            && log.lines(QStringLiteral("-password")).isEmpty());
    // Another address is not held back.
    QCOMPARE(login(QStringLiteral("alice"), "alice-password").status, 200);
}

void TestWebServer::logoutEndsTheSessionOnTheServer()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);
    ErrorLog log;
    const Answer logout = request("POST", "/api/logout", {}, QStringLiteral("alice"));
    QCOMPARE(logout.status, 200);
    QCOMPARE(log.lines(QStringLiteral("alice (127.0.0.1) logs out")).size(), 1);
    QCOMPARE(log.lines(QStringLiteral("alice (127.0.0.1) gives up control")).size(), 1);
    QVERIFY(headerValue(logout, "Set-Cookie").contains(QStringLiteral("Max-Age=0")));
    // The old cookie, kept by a client that ignores the answer, is worth nothing.
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("alice")).status, 401);
    // And control went with the session.
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("carol")).status,
             200);
}

// A station restarted (a service restart, an update) keeps its sessions:
// the cookie of a page logged in before still works, with its role; one
// logged out before does not. The file holds no token, and only the
// station's user may read it.
void TestWebServer::sessionsOutlastARestart()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("alice")).status, 200);
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
    const QByteArray carol = cookie(QStringLiteral("carol"));
    QCOMPARE(request("POST", "/api/logout", {}, QStringLiteral("carol")).status, 200);

    m_station.reset();
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const Answer state = request("GET", "/api/state", {}, QStringLiteral("alice"));
    QCOMPARE(state.status, 200);
    QCOMPARE(QJsonDocument::fromJson(state.body)[QStringLiteral("user")].toString(),
             QStringLiteral("alice"));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("vera")).status, 403);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);
    m_cookies.insert(QStringLiteral("carol"), carol);
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("carol")).status, 401);

    QFile file(WebSessions::filePath());
    QCOMPARE(file.permissions()
                 & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains(" alice\n"));
    for (const QByteArray &token : std::as_const(m_cookies))
        QVERIFY2(!text.contains(token), token.constData());
}

// The table and its file: a token is found again from the file, never
// written there, and a session whose lifetime ended while the station was
// down is not taken back.
void TestWebServer::sessionsFileKeepsNoTokenAndExpires()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("web-sessions"));
    QByteArray kept;
    QByteArray lapsed;
    {
        WebSessions sessions;
        QCOMPARE(sessions.keepIn(path), QString());
        QList<quint64> ended;
        kept = sessions.start(QStringLiteral("alice"), WebRole::Control, &ended).token;
        lapsed = sessions.start(QStringLiteral("vera"), WebRole::View, &ended).token;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    QVERIFY(!text.contains(kept));
    QVERIFY(!text.contains(lapsed));
    // Vera's session ended an hour ago.
    QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 4); // the header, two sessions, and the last line's end
    QList<QByteArray> vera = lines[2].split(' ');
    QCOMPARE(vera.value(3), QByteArray("vera"));
    vera[1] = QByteArray::number(QDateTime::currentSecsSinceEpoch() - 3600);
    lines[2] = vera.join(' ');
    QCOMPARE(writePrivateFile(path, lines.join('\n')), QString());

    WebSessions restarted;
    QCOMPARE(restarted.keepIn(path), QString());
    const WebSession *alice = restarted.find(kept);
    QVERIFY(alice);
    QCOMPARE(alice->user, QStringLiteral("alice"));
    QCOMPARE(alice->role, WebRole::Control);
    QVERIFY(alice->expiry.remainingTime() > 0);
    QVERIFY(!restarted.find(lapsed));
    QVERIFY(!restarted.hasSession(QStringLiteral("vera")));
}

void TestWebServer::damagedSessionsFileIsIgnored_data()
{
    QTest::addColumn<QByteArray>("contents"); // what the file holds
    QTest::addColumn<QString>("kind");        // or what is there in its place

    const QByteArray hash(64, 'a');
    const QByteArray later = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600);
    QTest::newRow("not a sessions file") << QByteArray("[web]\nlisten=8443\n") << QString();
    QTest::newRow("a line cut short")
        << QByteArray("vurn-sessions 1\n" + hash + " " + later + " control alice\n" + hash)
        << QString();
    QTest::newRow("an unknown role")
        << QByteArray("vurn-sessions 1\n" + hash + " " + later + " root alice\n") << QString();
    QTest::newRow("a hash that is none")
        << QByteArray("vurn-sessions 1\nzz " + later + " control alice\n") << QString();
    QTest::newRow("zeros") << QByteArray(4096, '\0') << QString();
    QTest::newRow("a FIFO in its place") << QByteArray() << QStringLiteral("fifo");
    QTest::newRow("a folder in its place") << QByteArray() << QStringLiteral("folder");
}

// A sessions file the station cannot use is said, names the file, and
// keeps no session: the station starts all the same, logins work, and the
// next one writes the file anew. A FIFO in its place is never waited on.
void TestWebServer::damagedSessionsFileIsIgnored()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, kind);
    const QString path = WebSessions::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        QCOMPARE(writePrivateFile(path, contents), QString());

    ErrorLog log;
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(log.lines(path).size(), 1);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("alice")).status,
             200);
    if (!kind.isEmpty()) {
        QDir(path).removeRecursively();
        QFile::remove(path);
        return;
    }
    // Rewritten whole: the next start takes the session back.
    m_station.reset();
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("alice")).status, 200);
}

void TestWebServer::removedAccountEndsItsSession()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":10})", QStringLiteral("carol")).status,
             200);
    // vurn --remove-user, while the station runs.
    WebAccounts accounts;
    accounts.refresh();
    const WebAccount carol = *accounts.find(QStringLiteral("carol"));
    QCOMPARE(accounts.remove(carol.name), QString());
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("carol")).status, 401);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":20})", QStringLiteral("alice")).status,
             200);
    QCOMPARE(accounts.store(carol), QString());
}

void TestWebServer::liveStateFollowsTheStation()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QNetworkRequest upgrade = liveRequest(QStringLiteral("vera"));
    QWebSocket viewer(QString::fromLatin1(selfOrigin()));
    QSignalSpy messages(&viewer, &QWebSocket::textMessageReceived);
    viewer.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, kAnswerMs);
    QCOMPARE(QJsonDocument::fromJson(
                 messages.last().at(0).toString().toUtf8())[QStringLiteral("link")]
                 .toString(),
             QStringLiteral("open"));
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":77})", QStringLiteral("alice")).status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(
        QJsonDocument::fromJson(messages.last().at(0).toString().toUtf8())[QStringLiteral("target")]
                .toDouble()
            == 77.0,
        kAnswerMs);
    QCOMPARE(QJsonDocument::fromJson(
                 messages.last().at(0).toString().toUtf8())[QStringLiteral("controlledBy")]
                 .toString(),
             QStringLiteral("alice"));
    // Its session ends: so does the socket.
    QCOMPARE(request("POST", "/api/logout", {}, QStringLiteral("vera")).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QAbstractSocket::UnconnectedState, kAnswerMs);
}

// A heading that no reading has followed for the stale time is said to be
// stale, in the state and to a viewer, with nothing else happening.
void TestWebServer::staleHeadingIsSaid()
{
    m_port = freePort();
    m_readHeading = true;
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const auto stateOf = [](const QByteArray &json) {
        return QJsonDocument::fromJson(json).object();
    };
    const auto staleIn = [](const QJsonObject &state) {
        return std::pair{
            state[QStringLiteral("headingStale")].toBool(),
            state[QStringLiteral("rotors")][0][QStringLiteral("headingStale")].toBool()};
    };
    QCOMPARE(staleIn(stateOf(request("GET", "/api/state", {}, QStringLiteral("vera")).body)),
             std::pair(false, false)); // nothing read is not stale

    const QNetworkRequest upgrade = liveRequest(QStringLiteral("vera"));
    QWebSocket viewer(QString::fromLatin1(selfOrigin()));
    QSignalSpy messages(&viewer, &QWebSocket::textMessageReceived);
    viewer.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, kAnswerMs);
    const auto lastPushed = [&] { return stateOf(messages.last().at(0).toString().toUtf8()); };

    // The controller answers its first question for the heading, no more.
    QCOMPARE(readLine(2), QByteArray("C\r"));
    m_line->write("+0225\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(lastPushed()[QStringLiteral("heading")].toDouble(), 225.0, kAnswerMs);
    QCOMPARE(staleIn(lastPushed()), std::pair(false, false));

    QTRY_COMPARE_WITH_TIMEOUT(staleIn(lastPushed()), std::pair(true, true),
                              20 * StationAccess::kHeadingStaleMs);
    const QJsonObject state =
        stateOf(request("GET", "/api/state", {}, QStringLiteral("vera")).body);
    QCOMPARE(staleIn(state), std::pair(true, true));
    QCOMPARE(state[QStringLiteral("heading")].toDouble(), 225.0);

    // The next reading makes it fresh again.
    m_line->write("+0226\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(staleIn(lastPushed()), std::pair(false, false), kAnswerMs);
}

void TestWebServer::liveRefusesForeignOriginsAndStrangers()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    for (const auto &[origin, withCookie] :
         {std::pair{QByteArray("http://evil.example"), true}, {selfOrigin(), false}}) {
        const QNetworkRequest upgrade =
            liveRequest(withCookie ? QStringLiteral("vera") : QString());
        QWebSocket viewer(QString::fromLatin1(origin));
        QSignalSpy messages(&viewer, &QWebSocket::textMessageReceived);
        QSignalSpy errors(&viewer, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        viewer.open(upgrade);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty()
                                     || viewer.state() == QAbstractSocket::UnconnectedState,
                                 kAnswerMs);
        QVERIFY(messages.isEmpty());
    }
}

void TestWebServer::stationEndsWithViewersConnected()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    std::vector<std::unique_ptr<QWebSocket>> viewers;
    int received = 0;
    for (int i = 0; i < 3; ++i) {
        const QNetworkRequest upgrade = liveRequest(QStringLiteral("vera"));
        viewers.push_back(std::make_unique<QWebSocket>());
        connect(viewers.back().get(), &QWebSocket::textMessageReceived, this,
                [&received] { ++received; });
        viewers.back()->open(upgrade);
    }
    QTRY_COMPARE_WITH_TIMEOUT(received, 3, kAnswerMs);
    // The station goes (SIGTERM to a headless one) while they watch.
    m_station.reset();
    for (const auto &viewer : viewers)
        QTRY_COMPARE_WITH_TIMEOUT(viewer->state(), QAbstractSocket::UnconnectedState, kAnswerMs);
}

// A client may send requests without waiting for each answer; it gets the
// answers in the order it sent the requests, even when the first, a login,
// waits for its password check while the next are answered at once. One
// that leaves too many unanswered is cut off, and the station goes on.
void TestWebServer::pipelinedRequestsAreAnsweredInOrder()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QByteArray loggingIn = loginBytes("alice", "alice-password");
    const QByteArray state = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const QByteArray page = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    client.write(loggingIn + state + page);
    const QList<Answer> answers = readAnswers(client, 3);
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers[0].status, 200);
    QVERIFY(headerValue(answers[0], "Set-Cookie").startsWith(QStringLiteral("vurn_session=")));
    QCOMPARE(answers[1].status, 401);
    QVERIFY(headerValue(answers[1], "Set-Cookie").isEmpty());
    QCOMPARE(answers[2].status, 200);
    QVERIFY(answers[2].body.contains("<html"));
    // The connection serves the next request as ever.
    client.write(page);
    QCOMPARE(readAnswer(client).status, 200);

    QTcpSocket greedy;
    greedy.connectToHost(QHostAddress::LocalHost, m_port);
    greedy.write(loggingIn + state.repeated(AnswerOrder::kMaxUnanswered));
    QVERIFY(readAnswers(greedy, AnswerOrder::kMaxUnanswered + 1).isEmpty());
    QCOMPARE(greedy.state(), QAbstractSocket::UnconnectedState);
    // Its login's check ends with nobody to answer.
    QCOMPARE(login(QStringLiteral("alice"), "alice-password").status, 200);
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
}

void TestWebServer::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::newRow("path up and out")
        << QByteArray("GET /../../../etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n") << 404;
    QTest::newRow("path up, encoded")
        << QByteArray("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n") << 404;
    QTest::newRow("path past a file")
        << QByteArray("GET /app.js/../../../etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n") << 404;
    QTest::newRow("headers of 17 KiB")
        << QByteArray("GET /api/state HTTP/1.1\r\nHost: localhost\r\nX-Pad: "
                      + QByteArray(17 * 1024, 'a') + "\r\n\r\n")
        << 431;
    QTest::newRow("headers of 1 MiB")
        << QByteArray("GET /api/state HTTP/1.1\r\nHost: localhost\r\nX-Pad: "
                      + QByteArray(1024 * 1024, 'a') + "\r\n\r\n")
        << 413;
    QTest::newRow("endless header line")
        << QByteArray("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(64 * 1024, 'a')) << 413;
    QTest::newRow("body longer than it says") << QByteArray(
        "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000000000\r\n\r\n"
        + QByteArray(100 * 1024, '{')) << 413;
    QTest::newRow("not HTTP") << QByteArray(
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n")
                              << 0;
}

void TestWebServer::hostileRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    client.write(bytes);
    const Answer answer = readAnswer(client);
    QCOMPARE(answer.status, status);
    QVERIFY(!answer.body.contains("root:"));
    // The station goes on serving everyone else.
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
}

void TestWebServer::floodingWebSocketIsClosed()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QNetworkRequest upgrade = liveRequest(QStringLiteral("vera"));
    QWebSocket flooder(QString::fromLatin1(selfOrigin()));
    QSignalSpy messages(&flooder, &QWebSocket::textMessageReceived);
    flooder.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, kAnswerMs);
    for (int i = 0; i < 10000; ++i)
        flooder.sendTextMessage(QStringLiteral("flood %1").arg(i));
    flooder.sendBinaryMessage(QByteArray(1024 * 1024, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(flooder.state(), QAbstractSocket::UnconnectedState, kAnswerMs);
    QCOMPARE(request("POST", "/api/turn", R"({"azimuth":33})", QStringLiteral("alice")).status,
             200);
    QCOMPARE(readLine(kCommandBytes), QByteArray("M033\r"));
}

// Qt answers every ping a viewer sends with a pong; one that reads none of
// them is closed before they take more memory than the bound.
void TestWebServer::viewerThatNeverReadsIsClosed()
{
    const auto web = startMapServer(QStringLiteral(VURN_PROGRAM));
    QTcpSocket flooder;
    flooder.connectToHost(QHostAddress::LocalHost, m_port);
    flooder.write(rawLiveRequest(QStringLiteral("vera")));
    QTRY_VERIFY_WITH_TIMEOUT(flooder.peek(12) == "HTTP/1.1 101", kAnswerMs);
    QTRY_COMPARE_WITH_TIMEOUT(web->findChildren<QWebSocket *>().size(), 1, kAnswerMs);
    // From here on it reads nothing: its buffer is full already.
    flooder.setReadBufferSize(1);
    const QByteArray pings = clientFrame(kPingOpcode, QByteArray(125, 'p')).repeated(512);
    // Far more than the kernel's buffers on both ends hold.
    constexpr qint64 kMaxFloodBytes = 64 * 1024 * 1024;
    qint64 sent = 0;
    qint64 mostUnsent = 0;
    QDeadlineTimer deadline(6 * kAnswerMs);
    while (flooder.state() == QAbstractSocket::ConnectedState && sent < kMaxFloodBytes
           && mostUnsent <= WebServer::kSlowViewerBytes && !deadline.hasExpired()) {
        if (flooder.bytesToWrite() < pings.size()) {
            flooder.write(pings);
            sent += pings.size();
        }
        QCoreApplication::processEvents();
        for (const QWebSocket *viewer : web->findChildren<QWebSocket *>())
            mostUnsent = std::max(mostUnsent, viewer->bytesToWrite());
    }
    QVERIFY2(mostUnsent <= WebServer::kSlowViewerBytes, qPrintable(QString::number(mostUnsent)));
    QTRY_COMPARE_WITH_TIMEOUT(flooder.state(), QAbstractSocket::UnconnectedState, kAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT(web->findChildren<QWebSocket *>().isEmpty(), kAnswerMs);
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
}

void TestWebServer::connectionsAreCapped_data()
{
    // The connections that fill the server hold a place each, all from one
    // address or spread over a few within each one's share.
    QTest::addColumn<int>("holders");
    QTest::addColumn<bool>("oneAddress");
    QTest::newRow("one more in all") << ConnectionGuard::kMaxConnections << false;
    QTest::newRow("one more from one address")
        << ConnectionGuard::kMaxConnectionsPerAddress << true;
}

void TestWebServer::connectionsAreCapped()
{
    QFETCH(int, holders);
    QFETCH(bool, oneAddress);
    // Well within ConnectionGuard::kRequestTimeout.
    constexpr int kKeepUpMs = 1000;
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QVERIFY(!cookie(QStringLiteral("vera")).isEmpty());
    const auto holderSource = [&](int index) {
        return sourceOf(oneAddress ? 0 : index / ConnectionGuard::kMaxConnectionsPerAddress);
    };
    // The one refused comes from the holders' address, or from one of its own.
    const QHostAddress refusedSource = oneAddress ? sourceOf(0) : sourceOf(holders);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < holders; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        bindTo(*held.back(), holderSource(i));
        held.back()->connectToHost(QHostAddress::LocalHost, m_port);
    }
    // Each sends a whole request now and then, as a browser that keeps its
    // connection does, so that none is closed meanwhile for want of one.
    const QByteArray ask = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    QTimer keepUp;
    connect(&keepUp, &QTimer::timeout, this, [&] {
        for (const auto &socket : held)
            socket->write(ask);
    });
    keepUp.start(kKeepUpMs);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(),
                                         [](const auto &socket) {
                                             return socket->state()
                                                    == QAbstractSocket::ConnectedState;
                                         }),
                             kAnswerMs);
    // Each is taken by the server: a request on one of them is answered.
    held.back()->write(ask);
    QCOMPARE(readAnswer(*held.back()).status, 401);
    // One more is let in by the kernel and closed by the server.
    QTcpSocket extra;
    bindTo(extra, refusedSource);
    extra.connectToHost(QHostAddress::LocalHost, m_port);
    QTRY_COMPARE_WITH_TIMEOUT(extra.state(), QAbstractSocket::UnconnectedState, kAnswerMs);
    for (const auto &socket : held)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    // One address holds no more than its share: others are served.
    if (oneAddress)
        QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
    // They go: the server takes connections again.
    keepUp.stop();
    held.clear();
    QTRY_COMPARE_WITH_TIMEOUT(
        request("GET", "/api/state", {}, QStringLiteral("vera"), {}, refusedSource).status, 200,
        kAnswerMs);
}

void TestWebServer::halfOpenConnectionIsClosed()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    const QByteArray session = "vurn_session=" + cookie(QStringLiteral("vera"));
    // A request that never ends.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_port);
    slow.write("GET /api/state HTTP/1.1\r\nHost: localhost\r\n");
    // A viewer that upgrades and then never answers a ping.
    QTcpSocket silent;
    openSilentViewer(silent, QStringLiteral("vera"));
    // And one that answers none either, but sends pongs of its own unasked.
    QTcpSocket chatty;
    openSilentViewer(chatty, QStringLiteral("vera"));
    QTimer pongs;
    connect(&pongs, &QTimer::timeout, &chatty, [&chatty] {
        if (chatty.state() == QAbstractSocket::ConnectedState)
            chatty.write(clientFrame(kPongOpcode, "alive"));
    });
    pongs.start(1s);
    // And a browser's viewer, which answers pings by itself.
    QNetworkRequest upgrade = liveRequest({});
    upgrade.setRawHeader("Cookie", session);
    QWebSocket viewer;
    viewer.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QAbstractSocket::ConnectedState, kAnswerMs);
    // Served meanwhile.
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);

    const auto idleMs = int(std::chrono::milliseconds(ConnectionGuard::kIdleTimeout).count());
    QTRY_VERIFY_WITH_TIMEOUT(slow.state() == QAbstractSocket::UnconnectedState
                                 && silent.state() == QAbstractSocket::UnconnectedState
                                 && chatty.state() == QAbstractSocket::UnconnectedState,
                             idleMs * 2);
    QVERIFY(slow.readAll().isEmpty());
    QCOMPARE(viewer.state(), QAbstractSocket::ConnectedState);
}

// Connections that have not sent a whole request go a few seconds after
// they opened or had their last answer: before a viewer opened ahead of
// them that stopped answering pings, which is given
// ConnectionGuard::kIdleTimeout.
void TestWebServer::unfinishedRequestsAreClosedFirst()
{
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    QTcpSocket silent;
    openSilentViewer(silent, QStringLiteral("vera"));

    const QByteArray whole = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The first is answered, the last sends a byte now and then.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"a request answered, then nothing", whole},
        {"nothing sent", {}},
        {"a request line", "GET /api/state HTTP/1.1\r\n"},
        {"headers without their end", "GET /api/state HTTP/1.1\r\nHost: localhost\r\n"},
        {"a body short of its length",
         "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Length: 40\r\n\r\n{}"},
        {"a byte now and then", {}},
    };
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const auto &[name, bytes] : cases) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_port);
        clients.back()->write(bytes);
    }
    QCOMPARE(readAnswer(*clients.front()).status, 401);
    // A request line a byte a second, never ending.
    QTcpSocket &trickling = *clients.back();
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&trickling] {
        if (trickling.state() == QAbstractSocket::ConnectedState)
            trickling.write("G");
    });
    trickle.start(1000);

    const auto idleMs = int(std::chrono::milliseconds(ConnectionGuard::kIdleTimeout).count());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QTRY_VERIFY2_WITH_TIMEOUT(clients[i]->state() == QAbstractSocket::UnconnectedState,
                                  cases[i].first, 2 * idleMs);
        QVERIFY2(clients[i]->readAll().isEmpty(), cases[i].first);
    }
    QCOMPARE(silent.state(), QAbstractSocket::ConnectedState);
    // Served meanwhile, and after.
    QCOMPARE(request("GET", "/api/state", {}, QStringLiteral("vera")).status, 200);
}

// Wrong passwords from many addresses keep the password checks busy: a
// right one from another network, where nothing failed, still gets a
// check, every time.
void TestWebServer::rightPasswordIsCheckedWhileOthersGuess()
{
    // Enough guessers to keep every check they may take busy for longer
    // than the logins below take (each address has kMaxFailures), within
    // ConnectionGuard::kMaxConnections with the logins' own connection.
    constexpr int kGuessers = 32;
    constexpr int kLogins = 5;
    m_port = freePort();
    start(QStringLiteral("127.0.0.1:%1").arg(m_port));
    // A guess from their network (127.0.1.0/24) has failed: every guesser
    // is suspect from its first guess on.
    QCOMPARE(login(QStringLiteral("alice"), "guess", sourceOf(kGuessers)).status, 401);
    std::vector<std::unique_ptr<Guesser>> guessers;
    for (int i = 0; i < kGuessers; ++i)
        guessers.push_back(std::make_unique<Guesser>(m_port, sourceOf(i)));
    const auto busy = [&] {
        return std::accumulate(guessers.begin(), guessers.end(), qsizetype(0),
                               [](qsizetype sum, const auto &guesser) {
                                   return sum + guesser->statuses().count(503);
                               });
    };
    const qsizetype busyBefore = busy();
    for (int i = 0; i < kLogins; ++i)
        QCOMPARE(login(QStringLiteral("alice"), "alice-password").status, 200);
    // The guesses found every check they may take busy meanwhile.
    QVERIFY(busy() > busyBefore);
}

void TestWebServer::noLoopbackMeansTls()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    // Every address: the test still only ever connects to 127.0.0.1.
    m_port = freePort();
    start(QStringLiteral("0.0.0.0:%1").arg(m_port));
    // The self-signed pair was made, its key for the owner's eyes only.
    const QString key = m_dir.filePath(QStringLiteral("vurn/web-key.pem"));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("vurn/web-certificate.pem"))));
    QCOMPARE(QFile(key).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // Plain HTTP gets no answer.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, m_port);
    plain.write("GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QCOMPARE(readAnswer(plain).status, 0);

    QSslSocket secure;
    secure.setPeerVerifyMode(QSslSocket::VerifyNone);
    secure.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    QTRY_VERIFY_WITH_TIMEOUT(secure.isEncrypted(), kAnswerMs);
    const QByteArray credentials = R"({"user":"alice","password":"alice-password"})";
    secure.write("POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Length: "
                 + QByteArray::number(credentials.size()) + "\r\n\r\n" + credentials);
    const Answer answer = readAnswer(secure);
    QCOMPARE(answer.status, 200);
    QVERIFY(headerValue(answer, "Set-Cookie").contains(QStringLiteral("; Secure")));
}

// DNS rebinding: another site's page, its own name resolving to this
// station, sends requests whose Origin and Host both name that site. Only
// the names the station is served as are answered, the live feed's upgrade
// included.
void TestWebServer::hostMustBeServed_data()
{
    QTest::addColumn<QString>("address");   // listened on, and connected to
    QTest::addColumn<QStringList>("hosts"); // [web] hosts=
    QTest::addColumn<QByteArray>("host");   // the Host header; PORT: the port
    QTest::addColumn<int>("status");        // of a login with a matching Origin
    const QStringList none;
    const QStringList named = {QStringLiteral("station.example.org"), QStringLiteral("10.1.2.3")};
    const QString v4 = QStringLiteral("127.0.0.1");
    const QString v6 = QStringLiteral("::1");
    QTest::newRow("its address and port") << v4 << none << QByteArray("127.0.0.1:PORT") << 200;
    QTest::newRow("its address") << v4 << none << QByteArray("127.0.0.1") << 200;
    QTest::newRow("localhost") << v4 << none << QByteArray("localhost:PORT") << 200;
    QTest::newRow("LocalHost.") << v4 << none << QByteArray("LocalHost.:PORT") << 200;
    QTest::newRow("another site") << v4 << none << QByteArray("evil.example:PORT") << 421;
    QTest::newRow("another site, no port") << v4 << none << QByteArray("evil.example") << 421;
    QTest::newRow("another site ending in localhost")
        << v4 << none << QByteArray("evil.localhost:PORT") << 421;
    QTest::newRow("another loopback address") << v4 << none << QByteArray("127.0.0.2:PORT") << 421;
    QTest::newRow("IPv6 loopback on IPv4") << v4 << none << QByteArray("[::1]:PORT") << 421;
    QTest::newRow("user and host") << v4 << none << QByteArray("127.0.0.1@evil.example") << 421;
    QTest::newRow("two ports") << v4 << none << QByteArray("127.0.0.1:PORT:80") << 421;
    QTest::newRow("two hosts") << v4 << none << QByteArray("127.0.0.1, evil.example") << 421;
    QTest::newRow("empty Host") << v4 << none << QByteArray("") << 400;
    QTest::newRow("a name given") << v4 << named << QByteArray("station.example.org:PORT") << 200;
    QTest::newRow("a name given, other case")
        << v4 << named << QByteArray("Station.EXAMPLE.org") << 200;
    QTest::newRow("an address given") << v4 << named << QByteArray("10.1.2.3:8443") << 200;
    QTest::newRow("a name not given") << v4 << named << QByteArray("example.org:PORT") << 421;
    QTest::newRow("a name given, as a subdomain")
        << v4 << named << QByteArray("evil.station.example.org") << 421;
    if (QHostAddress(v6).isLoopback() && QTcpServer().listen(QHostAddress(v6))) {
        QTest::newRow("IPv6: its address") << v6 << none << QByteArray("[::1]:PORT") << 200;
        QTest::newRow("IPv6: its address, written long")
            << v6 << none << QByteArray("[0:0::1]:PORT") << 200;
        QTest::newRow("IPv6: localhost") << v6 << none << QByteArray("localhost:PORT") << 200;
        QTest::newRow("IPv6: without brackets") << v6 << none << QByteArray("::1") << 421;
        QTest::newRow("IPv6: IPv4 in brackets")
            << v6 << none << QByteArray("[127.0.0.1]:PORT") << 421;
        QTest::newRow("IPv6: another site") << v6 << none << QByteArray("evil.example:PORT") << 421;
    }
}

void TestWebServer::hostMustBeServed()
{
    QFETCH(QString, address);
    QFETCH(QStringList, hosts);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    m_port = freePort();
    const QHostAddress served(address);
    {
        StationSettings settings;
        settings.controller.port = QString::fromStdString(m_line->slavePath());
        settings.web.listen =
            (served.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2")
                                                                : QStringLiteral("%1:%2"))
                .arg(address)
                .arg(m_port);
        settings.web.hosts = hosts;
        m_station = std::make_unique<Station>(settings, networkModule());
        QCOMPARE(m_station->openNetwork(), QString());
    }
    host.replace("PORT", QByteArray::number(m_port));
    const QByteArray hostLine = host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n";
    const auto ask = [&](const QByteArray &head) {
        QTcpSocket client;
        client.connectToHost(served, m_port);
        client.write(head);
        return readAnswer(client);
    };
    const QByteArray credentials = R"({"user":"alice","password":"alice-password"})";
    const Answer login = ask("POST /api/login HTTP/1.1\r\n" + hostLine + "Origin: http://" + host
                             + "\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(credentials.size()) + "\r\n\r\n" + credentials);
    QCOMPARE(login.status, status);
    QCOMPARE(QJsonDocument::fromJson(login.body).object().contains(QStringLiteral("error")),
             status != 200);
    // The live feed: with the session just made where the name is served
    // (the upgrade is taken), without one elsewhere (refused for the name
    // before the missing session counts).
    const QByteArray session =
        headerValue(login, "Set-Cookie").section(QLatin1Char(';'), 0, 0).toLatin1();
    QByteArray upgrade =
        "GET /api/live HTTP/1.1\r\n" + hostLine
        + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!session.isEmpty())
        upgrade += "Cookie: " + session + "\r\n";
    QTcpSocket viewer;
    viewer.connectToHost(served, m_port);
    viewer.write(upgrade + "\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(viewer.bytesAvailable() >= 12, kAnswerMs);
    QCOMPARE(viewer.peek(12), "HTTP/1.1 " + QByteArray::number(status == 200 ? 101 : status));
}

void TestWebServer::certificateAndKeyMustBelongTogether_data()
{
    QTest::addColumn<QString>("certificate"); // of the pairs made here: "first", "second"
    QTest::addColumn<QString>("key");         // or "missing"
    QTest::addColumn<QStringList>("named");   // what the report names; none: no report
    QTest::newRow("a pair") << "first"
                            << "first" << QStringList();
    QTest::newRow("the key of another certificate") << "first"
                                                    << "second" << QStringList{"first", "second"};
    QTest::newRow("the certificate of another key") << "second"
                                                    << "first" << QStringList{"second", "first"};
    QTest::newRow("no key") << "first"
                            << "missing" << QStringList{"missing"};
}

// The operator's own certificate and key: the server listens only with a
// pair whose key is the certificate's, and says which files are wrong
// otherwise; no handshake could succeed with them.
void TestWebServer::certificateAndKeyMustBelongTogether()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QStringList, named);
    QTemporaryDir pairs;
    for (const QString &which : {QStringLiteral("first"), QStringLiteral("second")})
        QCOMPARE(loadWebCertificate({}, {}, pairs.filePath(which), {}).report, QString());
    const auto certificatePath = [&](const QString &which) {
        return pairs.filePath(which + QStringLiteral("/web-certificate.pem"));
    };
    const auto keyPath = [&](const QString &which) {
        return which == QLatin1String("first") || which == QLatin1String("second")
                   ? pairs.filePath(which + QStringLiteral("/web-key.pem"))
                   : pairs.filePath(which);
    };
    m_port = freePort();
    StationSettings settings;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    settings.web.listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    settings.web.certificate = certificatePath(certificate);
    settings.web.key = keyPath(key);
    m_station = std::make_unique<Station>(settings, networkModule());
    const QString report = m_station->openNetwork();
    if (named.isEmpty()) {
        QCOMPARE(report, QString());
        QSslSocket secure;
        secure.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        QTRY_VERIFY_WITH_TIMEOUT(secure.isEncrypted(), kAnswerMs);
        return;
    }
    QVERIFY(!report.isEmpty());
    QVERIFY2(named.size() == 1 || report.contains(certificatePath(named.front())),
             qPrintable(report));
    QVERIFY2(report.contains(keyPath(named.back())), qPrintable(report));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(!client.waitForConnected(1000));
}

// The self-signed certificate names the addresses the page is served on and
// the names given, so that a browser warns only that nobody signed it; a
// pair made before without them is made anew, once.
void TestWebServer::selfSignedCertificateNamesThePage()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QStringList hosts = {QStringLiteral("station.example.org"), QStringLiteral("10.1.2.3")};
    const auto served = [&] {
        m_port = freePort();
        StationSettings settings;
        settings.controller.port = QString::fromStdString(m_line->slavePath());
        settings.web.listen = QStringLiteral("0.0.0.0:%1").arg(m_port);
        settings.web.hosts = hosts;
        m_station = std::make_unique<Station>(settings, networkModule());
        if (const QString report = m_station->openNetwork(); !report.isEmpty())
            qWarning() << report;
        QSslSocket secure;
        secure.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        QDeadlineTimer deadline(kAnswerMs);
        while (!secure.isEncrypted() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return secure.peerCertificate();
    };
    // A pair of the folder that names none of them.
    for (const char *file : {"vurn/web-certificate.pem", "vurn/web-key.pem"})
        QFile::remove(m_dir.filePath(QString::fromLatin1(file)));
    QCOMPARE(loadWebCertificate({}, {}, m_dir.filePath(QStringLiteral("vurn")), {}).report,
             QString());
    const QSslCertificate certificate = served();
    QVERIFY(!certificate.isNull());
    const auto names = certificate.subjectAlternativeNames();
    QVERIFY2(names.values(QSsl::DnsEntry).contains(hosts[0]), qPrintable(certificate.toText()));
    QStringList addresses = {hosts[1]};
    for (const QHostAddress &local : QNetworkInterface::allAddresses()) {
        if (!local.isLinkLocal())
            addresses << local.toString();
    }
    for (const QString &address : addresses) {
        const QStringList named = names.values(QSsl::IpAddressEntry);
        QVERIFY2(std::any_of(named.begin(), named.end(),
                             [&](const QString &entry) {
                                 return QHostAddress(entry) == QHostAddress(address);
                             }),
                 qPrintable(address + QLatin1Char('\n') + certificate.toText()));
    }
    // The next start keeps it.
    m_station.reset();
    QCOMPARE(served(), certificate);
}

QTEST_GUILESS_MAIN(TestWebServer)
#include "tst_webserver.moc"
