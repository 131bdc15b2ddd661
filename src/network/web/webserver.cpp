#include "network/web/webserver.h"

#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "network/web/connectionguard.h"
#include "network/web/webcertificate.h"
#include "station/skyposition.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

const QByteArray kCookieName = "vurn_session";
const QByteArray kJson = "application/json";
const QByteArray kPng = "image/png";

// The page, compiled in: request path, resource, type. Nothing else is
// served, whatever the path asks for.
struct PageFile {
    const char *path;
    const char *resource;
    const char *type;
};
constexpr PageFile kPageFiles[] = {
    {"/", ":/vurn/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/vurn/web/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/vurn/web/style.css", "text/css; charset=utf-8"},
    {"/favicon.svg", ":/vurn/web/favicon.svg", "image/svg+xml"},
};

// Headers of every answer: nothing is cached, sniffed, framed or referred.
const QList<std::pair<QByteArray, QByteArray>> kCommonHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
     "form-action 'self'; base-uri 'none'"},
};

QJsonObject error(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

// The address as the log and the login throttle name it: IPv4 addresses
// that came over an IPv6 socket as plain IPv4.
QString addressText(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

QByteArray cookieValue(const QByteArray &header)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(kCookieName + '='))
            return pair.mid(kCookieName.size() + 1);
    }
    return {};
}

qint64 headerBytes(const QHttpServerRequest &request)
{
    qint64 bytes = request.url().toEncoded().size();
    for (const auto &[name, value] : request.headers())
        bytes += name.size() + value.size() + 4;
    return bytes;
}

QJsonValue headingValue(const std::optional<double> &heading)
{
    return heading ? QJsonValue(*heading) : QJsonValue(QJsonValue::Null);
}

QString degrees(double azimuthDeg)
{
    return QStringLiteral("%1 degrees").arg(azimuthDeg);
}

// A user name as a client sent it, for the log: quoted, its first
// kLoggedNameChars characters, and '?' for each that is no printable one
// (a line break would forge a line of its own).
constexpr qsizetype kLoggedNameChars = 64;
std::string loggedName(const QString &name)
{
    QString shown = name.left(kLoggedNameChars);
    for (QChar &character : shown) {
        if (!character.isPrint() || character == QLatin1Char('"'))
            character = QLatin1Char('?');
    }
    return '"' + shown.toStdString() + '"';
}

} // namespace

WebServer::WebServer(StationAccess *station, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_station(station)
    , m_live(new LiveFeed([this] { return state(); }, this))
    , m_map(new MapRenderer(this))
{
    m_sessionCheck.setInterval(kSessionCheckInterval);
    connect(&m_sessionCheck, &QTimer::timeout, this, &WebServer::pruneSessions);
    m_sessionCheck.start();
    m_controlIdle.setSingleShot(true);
    connect(&m_controlIdle, &QTimer::timeout, this, [this] {
        // A live page of theirs keeps it: its closing starts the time again.
        if (!m_controller.isEmpty() && !m_live->watches(m_controller))
            releaseControl({}, QStringLiteral("no command and no page open for %1 s")
                                   .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                            m_controlIdle.intervalAsDuration())
                                            .count()));
    });
    connect(m_live, &LiveFeed::viewerLeft, this, &WebServer::viewerLeft);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::takeViewers);
    m_checkers.setMaxThreadCount(1);
    refreshAccounts();
}

WebServer::~WebServer()
{
    m_checkers.waitForDone();
}

void WebServer::setMapProgram(const QString &path)
{
    m_map->setProgram(path);
}

void WebServer::setControlIdle(std::chrono::milliseconds idle)
{
    m_controlIdle.setInterval(idle);
}

QString WebServer::listen(const NetworkPlan &plan)
{
    const QHostAddress address(plan.webAddress);
    const QString where = plan.webListenText.isEmpty()
                              ? QStringLiteral("%1:%2").arg(plan.webAddress).arg(plan.webPort)
                              : plan.webListenText;
    if (address.isNull())
        return QStringLiteral("Cannot serve the web page on %1: not an IP address.").arg(where);
    setControlIdle(plan.webControlIdle);
    // Passwords and session cookies cross no network in the clear: plain
    // HTTP only where nothing leaves this computer.
    m_tls = !address.isLoopback() || !plan.webCertificate.isEmpty();
    m_hostCheck = HostCheck(plan.webHosts);
    QTcpServer *server = nullptr;
    if (m_tls) {
        // The names the page is served as: its address, or on every address
        // those this computer has now (a link-local one is never named).
        QStringList names;
        if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
            for (const QHostAddress &local : QNetworkInterface::allAddresses()) {
                if (!local.isLinkLocal() && !local.isLoopback())
                    names << local.toString();
            }
        } else {
            names << address.toString();
        }
        const WebCertificate pair = loadWebCertificate(
            plan.webCertificate, plan.webKey,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/vurn"),
            names + plan.webHosts);
        if (!pair.report.isEmpty())
            return QStringLiteral("Cannot serve the web page on %1: %2").arg(where, pair.report);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(pair.certificate);
        configuration.setPrivateKey(pair.key);
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        auto *sslServer = new GuardedServer<QSslServer>();
        sslServer->setSslConfiguration(configuration);
        sslServer->setHandshakeTimeout(
            int(std::chrono::milliseconds(ConnectionGuard::kIdleTimeout).count()));
        server = sslServer;
        std::cerr << "vurn: the web page's certificate"
                  << (pair.made ? " (self-signed, made now)" : "") << " has the SHA-256 fingerprint "
                  << fingerprint(pair.certificate).toStdString() << std::endl;
    } else {
        server = new GuardedServer<QTcpServer>();
    }
    if (!server->listen(address, plan.webPort)) {
        const QString report = QStringLiteral("Cannot serve the web page on %1: %2")
                                   .arg(where, server->errorString());
        delete server;
        return report;
    }
    bind(server);
    std::cerr << "vurn: serving the web page on " << (m_tls ? "https" : "http") << "://"
              << where.toStdString() << "/" << std::endl;
    return {};
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ConnectionGuard::requestRead(socket);
    const QString path = request.url().path();
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        if (!acceptUpgrade(request, socket))
            return false;
        ConnectionGuard::upgraded(socket);
        m_live->expect(socket);
        return true;
    }
    const AnswerOrder::Ticket ticket = m_answers.take(socket, makeResponder(request, socket));
    if (!ticket)
        return true;
    if (headerBytes(request) > ConnectionGuard::kMaxHeaderBytes) {
        sendJson(ticket, {431, error(QStringLiteral("The headers are too large."))});
        return true;
    }
    if (request.body().size() > ConnectionGuard::kMaxBodyBytes) {
        sendJson(ticket, {413, error(QStringLiteral("The request is too large."))});
        return true;
    }
    if (const int refusal = hostRefusal(request.value("host"), socket->localAddress()); refusal != 0) {
        sendJson(ticket, {refusal, error(QStringLiteral("Not a name this station is served as."))});
        return true;
    }
    if (path == QLatin1String("/api/map.png")) {
        serveMap(request, ticket);
        return true;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        if (path == QLatin1String("/api/login") && request.method() == QHttpServerRequest::Method::Post
            && !foreignOrigin(request.value("origin"), request.value("host"))) {
            login(request, ticket);
            return true;
        }
        const Reply reply = serveApi(request, path);
        // A logout's cookie is cleared in the browser as on the server.
        if (path == QLatin1String("/api/logout") && reply.status == 200)
            sendJson(ticket, reply,
                     {{"Set-Cookie", kCookieName + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"
                                         + (m_tls ? "; Secure" : "")}});
        else
            sendJson(ticket, reply);
        return true;
    }
    if (!serveStatic(request, ticket, path))
        send(ticket, 404, "text/plain; charset=utf-8", "Not found.\n");
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    sendJson(m_answers.take(socket, makeResponder(request, socket)),
             {m_upgradeRefusal, error(QStringLiteral("No WebSocket here."))});
}

bool WebServer::acceptUpgrade(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The connection becomes the WebSocket's: not while answers to requests
    // sent before it are still to come on it.
    m_upgradeRefusal = 400;
    if (m_answers.unanswered(socket))
        return false;
    m_upgradeRefusal = hostRefusal(request.value("host"), socket->localAddress());
    if (m_upgradeRefusal != 0)
        return false;
    m_upgradeRefusal = 404;
    if (request.url().path() != QLatin1String("/api/live")
        || request.method() != QHttpServerRequest::Method::Get)
        return false;
    m_upgradeRefusal = 403;
    if (foreignOrigin(request.value("origin"), request.value("host")))
        return false;
    m_upgradeRefusal = 401;
    return sessionOf(request.value("cookie")) != nullptr;
}

void WebServer::takeViewers()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> viewer = nextPendingWebSocketConnection();
        // The same checks as its upgrade request had, on the same headers.
        const QNetworkRequest &upgrade = viewer->request();
        const WebSession *session = sessionOf(upgrade.rawHeader("Cookie"));
        const bool admitted = session && !foreignOrigin(upgrade.rawHeader("Origin"), upgrade.rawHeader("Host"))
                              && hostRefusal(upgrade.rawHeader("Host"), viewer->localAddress()) == 0;
        m_live->take(std::move(viewer), admitted ? session : nullptr);
    }
}

void WebServer::viewerLeft(const QString &user)
{
    // The holder's last page closed: their quiet time starts now.
    if (!m_controller.isEmpty() && user == m_controller && !m_live->watches(m_controller))
        m_controlIdle.start();
}

const WebSession *WebServer::sessionOf(const QByteArray &cookieHeader)
{
    pruneSessions();
    return m_sessions.find(cookieValue(cookieHeader));
}

void WebServer::refreshAccounts()
{
    QStringList problems;
    m_accounts.refresh(&problems);
    for (const QString &problem : problems)
        std::cerr << "vurn: " << problem.toStdString() << std::endl;
}

void WebServer::pruneSessions()
{
    refreshAccounts();
    for (const quint64 id : m_sessions.prune(m_accounts))
        endSession(id);
}

int WebServer::hostRefusal(const QByteArray &host, const QHostAddress &local) const
{
    // HTTP/1.1 requires the header (RFC 9112 3.2).
    if (host.isEmpty())
        return 400;
    return m_hostCheck.accepts(host, local) ? 0 : 421;
}

bool WebServer::foreignOrigin(const QByteArray &origin, const QByteArray &host) const
{
    // Browsers name the page a request comes from; one of ours comes from
    // this very server. Programs other than browsers name none.
    if (origin.isEmpty())
        return false;
    return host.isEmpty() || origin != (m_tls ? "https://" : "http://") + host;
}

void WebServer::endSession(quint64 id, const QString &address)
{
    m_live->closeSession(id);
    if (!m_controller.isEmpty() && !m_sessions.hasSession(m_controller))
        releaseControl(address, QStringLiteral("their last session ended"));
}

void WebServer::login(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket)
{
    const QString address = addressText(request.remoteAddress());
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString user = body.value(QStringLiteral("user")).toString();
    if (m_throttle.blocked(address)) {
        noteThrottled(user, address);
        sendJson(ticket, {429, error(QStringLiteral("Too many failed logins; wait a minute."))});
        return;
    }
    const QByteArray password = body.value(QStringLiteral("password")).toString().toUtf8();
    if (user.isEmpty() || password.isEmpty() || password.size() > WebAccounts::kMaxPasswordBytes) {
        sendJson(ticket, {400, error(QStringLiteral("Give a user and a password."))});
        return;
    }
    // The last check is kept for an address that is not suspect and waits
    // for no check of its own.
    const bool suspect = m_throttle.suspect(address) || m_checking.contains(address);
    if (m_checking.size() >= kMaxLoginChecks - (suspect ? kKeptLoginChecks : 0)) {
        sendJson(ticket, {503, error(QStringLiteral("Busy; try again."))});
        return;
    }
    refreshAccounts();
    const WebAccount *account = m_accounts.find(user);
    const QByteArray hash = account ? account->hash : QByteArray();
    const std::optional<WebRole> role = account ? std::optional(account->role) : std::nullopt;
    const bool tls = m_tls;
    m_checking.append(address);
    // The check takes argon2id's time and memory: off the event loop, so
    // that the station serves everyone else meanwhile. The answer is written
    // in its turn when it is done, if the client is still there; the ticket
    // goes back with the result, so that it is let go on this thread. The
    // pool runs the higher priority first: a check for an address that is
    // not suspect goes ahead of the suspects' waiting.
    constexpr int kCleanPriority = 1;
    constexpr int kSuspectPriority = 0;
    m_checkers.start([this, hash, password, role, user, address, tls, ticket]() mutable {
        // An unknown user costs the same check as a known one, so that the
        // time taken does not tell which names exist.
        static const QByteArray unknownHash = WebAccounts::hashPassword("no account has this");
        const bool matches = WebAccounts::verifyPassword(hash.isEmpty() ? unknownHash : hash, password);
        QMetaObject::invokeMethod(this, [=, ticket = std::move(ticket)] {
            m_checking.removeOne(address);
            const bool valid = matches && role.has_value();
            if (!valid) {
                m_throttle.fail(address);
                std::cerr << "vurn: web: login as " << loggedName(user) << " (" << address.toStdString()
                          << ") failed: wrong user or password" << std::endl;
            }
            if (!ticket->client || ticket->client->state() != QAbstractSocket::ConnectedState)
                return;
            Reply reply{401, error(QStringLiteral("Wrong user or password."))};
            QByteArray cookie;
            QList<quint64> ended;
            if (valid) {
                const WebSession &session = m_sessions.start(user, *role, &ended);
                reply = {200, {{QStringLiteral("user"), user}, {QStringLiteral("role"), roleName(*role)}}};
                cookie = kCookieName + '=' + session.token + "; Path=/; Max-Age="
                         + QByteArray::number(qint64(std::chrono::seconds(WebSessions::kLifetime).count()))
                         + "; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : "");
            }
            QList<std::pair<QByteArray, QByteArray>> extra;
            if (!cookie.isEmpty())
                extra.append({"Set-Cookie", cookie});
            sendJson(ticket, reply, extra);
            // Sessions the new one pushed out of the table end like any.
            for (const quint64 id : ended)
                endSession(id);
        }, Qt::QueuedConnection);
    }, suspect ? kSuspectPriority : kCleanPriority);
}

WebServer::Reply WebServer::serveApi(const QHttpServerRequest &request, const QString &path)
{
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    static const QStringList commands = {
        QStringLiteral("/api/turn"), QStringLiteral("/api/jog"), QStringLiteral("/api/longpath"),
        QStringLiteral("/api/park"), QStringLiteral("/api/stop"), QStringLiteral("/api/track"),
        QStringLiteral("/api/control"), QStringLiteral("/api/logout")};
    const bool isCommand = commands.contains(path);
    if (!isCommand && path != QLatin1String("/api/state") && path != QLatin1String("/api/login")
        && path != QLatin1String("/api/live"))
        return {404, error(QStringLiteral("No such thing."))};
    if ((isCommand || path == QLatin1String("/api/login")) ? !post : !get)
        return {405, error(QStringLiteral("Not with that method."))};
    if (post && foreignOrigin(request.value("origin"), request.value("host")))
        return {403, error(QStringLiteral("Not from another site."))};
    if (path == QLatin1String("/api/live"))
        return {400, error(QStringLiteral("This is a WebSocket."))};
    const WebSession *session = sessionOf(request.value("cookie"));
    if (!session)
        return {401, error(QStringLiteral("Log in first."))};
    if (path == QLatin1String("/api/state"))
        return {200, stateFor(*session)};
    // The address as the connection was taken: a client that reset it
    // since has none any more.
    const QString address = addressText(request.remoteAddress());
    if (path == QLatin1String("/api/logout")) {
        const quint64 id = session->id;
        audit(*session, address, QStringLiteral("logs out"));
        m_sessions.end(cookieValue(request.value("cookie")));
        endSession(id, address);
        return {200, QJsonObject()};
    }
    if (session->role == WebRole::View)
        return {403, error(QStringLiteral("This account may only watch."))};
    QJsonObject body;
    if (!request.body().trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return {400, error(QStringLiteral("The body is no JSON object."))};
        body = document.object();
    }
    return command(path, body, *session, address);
}

WebServer::Reply WebServer::command(const QString &path, const QJsonObject &body,
                                    const WebSession &session, const QString &address)
{
    using Outcome = StationAccess::Outcome;
    // Whatever the holder sends keeps control theirs for another quiet time.
    if (session.user == m_controller)
        m_controlIdle.start();
    if (path == QLatin1String("/api/control"))
        return control(body, session, address);
    // A turn, jog, long path, park or track claims control while it goes
    // when nobody holds it, so that the state the station's change pushes
    // names the holder; the claim is kept only when the controller carries the
    // command out.
    bool claiming = false;
    const double claimedAtDeg = m_station->position();
    // `why`: the station's reason for a refusal, where it gives one.
    const auto answer = [&](Outcome outcome, const QString &what, const QString &why = QString()) -> Reply {
        if (std::exchange(claiming, false)) {
            m_controller.clear();
            m_controlSince = QDateTime();
            if (outcome == Outcome::Done)
                takeControl(session, address, claimedAtDeg);
            else
                stationChanged();
        }
        static const QMap<Outcome, QString> words = {{Outcome::Done, QStringLiteral("done")},
                                                      {Outcome::Refused, QStringLiteral("refused")},
                                                      {Outcome::NoLink, QStringLiteral("no link")}};
        audit(session, address, QStringLiteral("%1: %2").arg(what, words.value(outcome)));
        if (outcome == Outcome::NoLink)
            return {503, error(QStringLiteral("The controller is not connected."))};
        if (outcome == Outcome::Refused)
            return {400, error(why.isEmpty() ? QStringLiteral("The controller cannot point there.") : why)};
        return {200, stateFor(session)};
    };
    int rotor = 0;
    if (const Reply refusal = rotorOrder(body, &rotor); refusal.status != 200)
        return refusal;
    const StationAccess::RotorState before = m_station->rotorState(rotor);
    // A station of several rotors names the one each line is about.
    const QString which = m_station->rotorCount() > 1 ? QStringLiteral(" (%1)").arg(before.name)
                                                      : QString();
    if (path == QLatin1String("/api/stop"))
        return answer(m_station->stopRotor(rotor).outcome,
                      QStringLiteral("stop at %1%2").arg(degrees(before.position()), which));

    // The rest turn the antenna: read the order, then take control.
    TurnOrder order;
    bool clockwise = true;
    std::optional<vurn::SkyBody> followed; // for a track: the body, nothing for "off"
    if (path == QLatin1String("/api/turn")) {
        if (const Reply refusal = turnOrder(body, rotor, &order); refusal.status != 200)
            return refusal;
    } else if (path == QLatin1String("/api/jog")) {
        const QString direction = body.value(QStringLiteral("direction")).toString();
        if (direction != QLatin1String("cw") && direction != QLatin1String("ccw"))
            return {400, error(QStringLiteral("Give the direction, cw or ccw."))};
        clockwise = direction == QLatin1String("cw");
    } else if (path == QLatin1String("/api/track")) {
        const QString name = body.value(QStringLiteral("body")).toString();
        followed = vurn::SkyBodyNamed(name.toStdString());
        if (!followed && name != QLatin1String("off"))
            return {400, error(QStringLiteral("Give the body, sun or moon, or off."))};
    }
    if (!m_controller.isEmpty() && m_controller != session.user)
        return heldByAnother();
    claiming = m_controller.isEmpty();
    if (claiming) {
        m_controller = session.user;
        m_controlSince = QDateTime::currentDateTimeUtc();
    }
    if (path == QLatin1String("/api/turn") && order.call)
        return answer(m_station->aimRotorAtCall(rotor, *order.call).outcome,
                      QStringLiteral("turn to %1 (%2, %3, %4 path)%5")
                          .arg(degrees(order.aim.azimuthDeg), order.call->call, order.call->entity,
                               order.call->longPath ? QStringLiteral("long") : QStringLiteral("short"),
                               which));
    if (path == QLatin1String("/api/turn") && !order.preset.isEmpty())
        return answer(m_station->turnRotorToPreset(rotor, order.preset).outcome,
                      QStringLiteral("turn to %1 (preset %2)%3").arg(degrees(order.aim.azimuthDeg), order.preset, which));
    if (path == QLatin1String("/api/turn")) {
        QString what = degrees(order.aim.azimuthDeg);
        if (order.aim.elevationDeg)
            what += QStringLiteral(" at %1 elevation").arg(degrees(*order.aim.elevationDeg));
        if (!order.aim.locator.isEmpty())
            what += QStringLiteral(" (%1)").arg(order.aim.locator);
        return answer(m_station->turn(rotor, order.aim).outcome, QStringLiteral("turn to %1%2").arg(what, which));
    }
    if (path == QLatin1String("/api/track")) {
        const TurnResult result = m_station->track(rotor, followed);
        const char *name = followed ? vurn::SkyBodyName(*followed) : "off";
        return answer(result.outcome, QStringLiteral("track %1%2").arg(QLatin1String(name), which), result.reason);
    }
    if (path == QLatin1String("/api/park"))
        return answer(m_station->turn(rotor, Aim{StationAccess::kParkAzimuthDeg}).outcome,
                      QStringLiteral("park%1").arg(which));
    if (path == QLatin1String("/api/longpath"))
        return answer(m_station->turn(rotor, Aim{before.targetDeg, std::nullopt, Aim::Path::Long}).outcome,
                      QStringLiteral("long path from %1%2").arg(degrees(before.targetDeg), which));
    return answer(m_station->jog(rotor, clockwise).outcome,
                  QStringLiteral("jog %1 from %2%3")
                      .arg(clockwise ? QStringLiteral("clockwise") : QStringLiteral("anticlockwise"),
                           degrees(before.targetDeg), which));
}

WebServer::Reply WebServer::rotorOrder(const QJsonObject &body, int *rotor) const
{
    const QJsonValue value = body.value(QStringLiteral("rotor"));
    if (value.isUndefined()) {
        *rotor = m_station->selectedRotor();
        return {};
    }
    // JSON has one kind of number: 1 and 1.0 are the same rotor, 1.5 none.
    const double index = value.toDouble(-1.0);
    if (!value.isDouble() || index != std::floor(index) || index < 0 || index >= m_station->rotorCount())
        return {400, error(QStringLiteral("The rotor must be a number from 0 to %1.")
                               .arg(m_station->rotorCount() - 1))};
    *rotor = int(index);
    return {};
}

WebServer::Reply WebServer::turnOrder(const QJsonObject &body, int rotor, TurnOrder *order) const
{
    const QJsonValue azimuth = body.value(QStringLiteral("azimuth"));
    const QJsonValue locator = body.value(QStringLiteral("locator"));
    const QJsonValue call = body.value(QStringLiteral("call"));
    const QJsonValue preset = body.value(QStringLiteral("preset"));
    const QJsonValue elevation = body.value(QStringLiteral("elevation"));
    // Exactly one of the four, of its own type.
    const int given = int(azimuth.isDouble()) + int(locator.isString()) + int(call.isString())
                      + int(preset.isString());
    if (given != 1)
        return {400, error(QStringLiteral("Give an azimuth (a number), or a locator, a call or a "
                                          "preset (a text)."))};
    const StationAccess::RotorState state = m_station->rotorState(rotor);
    if (!elevation.isUndefined()) {
        // Whole degrees, within the rotor's elevation range.
        const auto [minDeg, maxDeg] = state.elevationRange;
        const double elevationDeg = std::round(elevation.toDouble(std::nan("")));
        if (!state.hasElevation)
            return {400, error(QStringLiteral("This rotor turns in azimuth only."))};
        if (!elevation.isDouble() || !(elevationDeg >= minDeg && elevationDeg <= maxDeg))
            return {400, error(QStringLiteral("The elevation must be %1 to %2 degrees.").arg(minDeg).arg(maxDeg))};
        order->aim.elevationDeg = elevationDeg;
    }
    if (call.isString())
        return callOrder(body, order);
    if (preset.isString())
        return presetOrder(preset, order);
    if (azimuth.isDouble()) {
        // Whole degrees, as the window sends them.
        order->aim.azimuthDeg = std::round(azimuth.toDouble());
        const auto [minDeg, maxDeg] = state.range;
        if (!std::isfinite(order->aim.azimuthDeg) || order->aim.azimuthDeg < minDeg || order->aim.azimuthDeg > maxDeg)
            return {400, error(QStringLiteral("The azimuth must be %1 to %2 degrees.").arg(minDeg).arg(maxDeg))};
        return {};
    }
    const QString home = m_station->stationLocator();
    if (home.isEmpty())
        return {400, error(QStringLiteral("The station's own locator is not set: add [station] "
                                          "locator= to the settings file."))};
    // A real Maidenhead locator only, trimmed: its bearing from the
    // station's locator (Calculate's for 4 and 6 characters).
    const std::optional<std::string> aimed = vurn::StrictLocator(locator.toString().toStdString());
    if (!aimed)
        return {400, error(QStringLiteral("The locator must be 2, 4, 6 or 8 characters: pairs of "
                                          "letters A-R, digits, letters A-X, digits."))};
    const std::optional<double> bearing = vurn::RemoteLocatorBearing(home.toStdString(), *aimed);
    if (!bearing)
        return {400, error(QStringLiteral("The station's own locator %1 is no locator to aim from.").arg(home))};
    order->aim.azimuthDeg = *bearing;
    order->aim.locator = QString::fromStdString(*aimed);
    return {};
}

WebServer::Reply WebServer::callOrder(const QJsonObject &body, TurnOrder *order) const
{
    using Problem = StationAccess::CallBearing::Problem;
    const QString call = body.value(QStringLiteral("call")).toString().trimmed().toUpper();
    if (!StationAccess::isCallText(call))
        return {400, error(QStringLiteral("The call must be 1 to %1 letters, digits and /.")
                               .arg(StationAccess::kMaxCallChars))};
    const QJsonValue path = body.value(QStringLiteral("path"));
    if (!path.isUndefined() && path != QJsonValue(QStringLiteral("short"))
        && path != QJsonValue(QStringLiteral("long")))
        return {400, error(QStringLiteral("The path must be short or long."))};
    const StationAccess::CallBearing bearing =
        m_station->callBearing(call, path == QJsonValue(QStringLiteral("long")));
    switch (bearing.problem) {
    case Problem::None:
        break;
    case Problem::NoLocator:
        return {400, error(bearing.why)};
    case Problem::UnknownCall:
    case Problem::NoCountryFile:
        return {404, error(bearing.why)};
    }
    order->aim.azimuthDeg = bearing.azimuthDeg;
    order->call = bearing;
    return {};
}

WebServer::Reply WebServer::presetOrder(const QJsonValue &preset, TurnOrder *order) const
{
    const QString name = preset.toString();
    for (const StationAccess::Preset &named : m_station->presets()) {
        if (named.name == name) {
            order->aim.azimuthDeg = named.azimuthDeg;
            order->preset = name;
            return {};
        }
    }
    return {404, error(QStringLiteral("There is no preset of that name."))};
}

WebServer::Reply WebServer::control(const QJsonObject &body, const WebSession &session,
                                    const QString &address)
{
    const QString action = body.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("take")) {
        if (!m_controller.isEmpty() && m_controller != session.user && session.role != WebRole::Admin)
            return heldByAnother();
        if (m_controller != session.user)
            takeControl(session, address, m_station->position());
    } else if (action == QLatin1String("release")) {
        if (!m_controller.isEmpty() && m_controller != session.user)
            return heldByAnother();
        if (!m_controller.isEmpty())
            releaseControl(address);
    } else {
        return {400, error(QStringLiteral("Give the action, take or release."))};
    }
    return {200, state()};
}

WebServer::Reply WebServer::heldByAnother() const
{
    return {409, QJsonObject{{QStringLiteral("error"), QStringLiteral("%1 has control.").arg(m_controller)},
                             {QStringLiteral("controlledBy"), m_controller}}};
}

void WebServer::takeControl(const WebSession &session, const QString &address, double atDeg)
{
    const QString before = std::exchange(m_controller, session.user);
    m_controlSince = QDateTime::currentDateTimeUtc();
    m_controlIdle.start();
    audit(session, address,
          before.isEmpty() ? QStringLiteral("takes control at %1").arg(degrees(atDeg))
                           : QStringLiteral("takes control from %1 at %2").arg(before, degrees(atDeg)));
    stationChanged();
}

void WebServer::releaseControl(const QString &address, const QString &why)
{
    const QString before = std::exchange(m_controller, QString());
    m_controlSince = QDateTime();
    m_controlIdle.stop();
    std::cerr << "vurn: web: " << before.toStdString()
              << (address.isEmpty() ? std::string() : " (" + address.toStdString() + ")")
              << " gives up control at " << degrees(m_station->position()).toStdString()
              << (why.isEmpty() ? std::string() : ": " + why.toStdString()) << std::endl;
    stationChanged();
}

void WebServer::noteThrottled(const QString &user, const QString &address)
{
    if (m_throttleNoted.isValid()
        && !m_throttleNoted.hasExpired(std::chrono::milliseconds(kThrottleNoteInterval).count())) {
        ++m_throttledUnnoted;
        return;
    }
    m_throttleNoted.start();
    std::cerr << "vurn: web: login as " << loggedName(user) << " (" << address.toStdString()
              << ") refused: too many failed logins";
    if (m_throttledUnnoted > 0)
        std::cerr << " (and " << std::exchange(m_throttledUnnoted, 0) << " more since the last such line)";
    std::cerr << std::endl;
}

void WebServer::audit(const WebSession &session, const QString &address, const QString &what) const
{
    std::cerr << "vurn: web: " << session.user.toStdString() << " (" << address.toStdString()
              << ") " << what.toStdString() << std::endl;
}

bool WebServer::serveStatic(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                            const QString &path)
{
    for (const PageFile &file : kPageFiles) {
        if (path != QLatin1String(file.path))
            continue;
        if (request.method() != QHttpServerRequest::Method::Get) {
            send(ticket, 405, "text/plain; charset=utf-8", "Not with that method.\n");
            return true;
        }
        QFile resource(QString::fromLatin1(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        send(ticket, 200, file.type, resource.readAll());
        return true;
    }
    return false;
}

QJsonObject WebServer::state() const
{
    const QJsonValue controller = m_controller.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                         : QJsonValue(m_controller);
    QJsonArray rotors;
    for (int index = 0; index < m_station->rotorCount(); ++index) {
        const StationAccess::RotorState rotor = m_station->rotorState(index);
        const QJsonValue tracking = rotor.tracking ? QJsonValue(vurn::SkyBodyName(*rotor.tracking))
                                                   : QJsonValue(QJsonValue::Null);
        QJsonObject entry{{QStringLiteral("name"), rotor.name},
                          {QStringLiteral("target"), rotor.targetDeg},
                          {QStringLiteral("heading"), headingValue(rotor.headingDeg)},
                          {QStringLiteral("headingStale"), rotor.headingStale()},
                          {QStringLiteral("link"), rotor.link},
                          {QStringLiteral("minAzimuth"), rotor.range.first},
                          {QStringLiteral("maxAzimuth"), rotor.range.second},
                          {QStringLiteral("sent"), headingValue(rotor.sentDeg)},
                          {QStringLiteral("stopped"), rotor.stopped},
                          {QStringLiteral("tracking"), tracking},
                          {QStringLiteral("hasElevation"), rotor.hasElevation}};
        if (rotor.hasElevation) {
            entry.insert(QStringLiteral("elevation"), rotor.elevation());
            entry.insert(QStringLiteral("elevationRange"),
                         QJsonArray{rotor.elevationRange.first, rotor.elevationRange.second});
        }
        rotors.append(entry);
    }
    const QString aimed = m_station->aimedLocator();
    QJsonValue aimedCall(QJsonValue::Null);
    if (const std::optional<StationAccess::AimedCall> call = m_station->aimedCall())
        aimedCall = QJsonObject{{QStringLiteral("call"), call->call},
                                {QStringLiteral("entity"), call->entity},
                                {QStringLiteral("latitude"), call->latitudeDeg},
                                {QStringLiteral("longitude"), call->longitudeDeg}};
    QJsonArray presets;
    for (const StationAccess::Preset &preset : m_station->presets())
        presets.append(QJsonObject{{QStringLiteral("name"), preset.name},
                                   {QStringLiteral("azimuth"), preset.azimuthDeg}});
    return {{QStringLiteral("target"), m_station->target()},
            {QStringLiteral("heading"), headingValue(m_station->heading())},
            {QStringLiteral("headingStale"),
             m_station->rotorState(m_station->selectedRotor()).headingStale()},
            {QStringLiteral("link"), m_station->linkStateText()},
            {QStringLiteral("controlledBy"), controller},
            {QStringLiteral("controlledSince"), m_controlSince.isValid()
                                                    ? QJsonValue(m_controlSince.toString(Qt::ISODate))
                                                    : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("locator"), m_station->stationLocator()},
            {QStringLiteral("rotors"), rotors},
            {QStringLiteral("selectedRotor"), m_station->selectedRotor()},
            {QStringLiteral("aimedLocator"), aimed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(aimed)},
            {QStringLiteral("aimedAzimuth"), headingValue(aimedAzimuth())},
            {QStringLiteral("aimedCall"), aimedCall},
            {QStringLiteral("presets"), presets},
            {QStringLiteral("map"), mapLocators().has_value()}};
}

QJsonObject WebServer::stateFor(const WebSession &session) const
{
    QJsonObject body = state();
    body.insert(QStringLiteral("user"), session.user);
    body.insert(QStringLiteral("role"), roleName(session.role));
    return body;
}

void WebServer::stationChanged()
{
    m_live->stateChanged();
}

void WebServer::send(const AnswerOrder::Ticket &ticket, int status, const QByteArray &type,
                     const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &extra)
{
    m_answers.answer(ticket, {status, type, body, kCommonHeaders + extra});
    if (ticket && ticket->client && !m_answers.unanswered(ticket->client))
        ConnectionGuard::requestAnswered(ticket->client);
}

void WebServer::writeAnswer(QHttpServerResponder &responder, const AnswerOrder::Answer &answer)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    for (const auto &[name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", answer.type);
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    responder.writeBody(answer.body);
}

void WebServer::sendJson(const AnswerOrder::Ticket &ticket, const Reply &reply,
                         const QList<std::pair<QByteArray, QByteArray>> &extra)
{
    send(ticket, reply.status, kJson, QJsonDocument(reply.body).toJson(QJsonDocument::Compact), extra);
}

std::optional<double> WebServer::aimedAzimuth() const
{
    const std::string home = m_station->stationLocator().toStdString();
    const std::string aimed = m_station->aimedLocator().toStdString();
    if (const std::optional<double> bearing = vurn::RemoteLocatorBearing(home, aimed))
        return bearing;
    return vurn::LocatorBearing(home, aimed);
}

std::optional<std::pair<QString, QString>> WebServer::mapLocators() const
{
    const QString from = m_station->stationLocator();
    const QString to = m_station->aimedLocator();
    if (from.isEmpty() || to.isEmpty()
        || vurn::CheckLocators(vurn::ToLocatorBytes(from.toStdString()), vurn::ToLocatorBytes(to.toStdString()))
               .failed)
        return std::nullopt;
    return std::pair{from, to};
}

void WebServer::serveMap(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket)
{
    if (request.method() != QHttpServerRequest::Method::Get) {
        sendJson(ticket, {405, error(QStringLiteral("Not with that method."))});
        return;
    }
    if (!sessionOf(request.value("cookie"))) {
        sendJson(ticket, {401, error(QStringLiteral("Log in first."))});
        return;
    }
    MapRenderer::Key key;
    if (const QString wrong = MapRenderer::readQuery(QUrlQuery(request.url()), &key); !wrong.isEmpty()) {
        sendJson(ticket, {400, error(wrong)});
        return;
    }
    const auto locators = mapLocators();
    if (!locators) {
        sendJson(ticket, {404, error(QStringLiteral("No map before the station's locator and a "
                                                             "locator aimed at are known."))});
        return;
    }
    key.from = locators->first;
    key.to = locators->second;
    key.minute = QDateTime::currentSecsSinceEpoch() / 60;
    // A client that went meanwhile is not answered.
    const bool drawing = m_map->draw(key, [this, ticket](const QByteArray &png, const QString &why) {
        if (why.isEmpty())
            send(ticket, 200, kPng, png);
        else
            sendJson(ticket, {503, error(why)});
    });
    if (!drawing)
        sendJson(ticket, {503, error(QStringLiteral("Another map is being drawn: ask again."))},
                 {{"Retry-After", "1"}});
}
