/*
 * Serves the station's web page, its JSON API and its live WebSocket, and decides which web user
 * may turn the rotors. handleRequest() passes a request through the size and host checks to
 * serveStatic() or serveApi(), where screen() holds it against kRoutes before its handler runs.
 * Handlers of rotor commands only check the order and fill in the Call; carryOut() then settles
 * control, acts and logs. Answers go out through tickets of m_answers, so that one may come after
 * its handler has returned. m_controller, empty while no web user has control, ties together
 * commands, idle timer and ending sessions.
 */
#include "network/web/webserver.h"

#include "geometry/locator.h"
#include "network/statejson.h"
#include "network/turnaim.h"
#include "network/turnorder.h"
#include "network/turnanswer.h"
#include "network/web/connectionguard.h"
#include "network/web/webcertificate.h"
#include "logging/logging.h"
#include "station/settingschecks.h"
#include "sky/skyposition.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {

const QByteArray kJson = "application/json";
const QByteArray kPng = "image/png";

// The page, compiled in: request path, resource, type. Nothing else is
// served, whatever the path asks for.
struct PageFile {
    const char *path;
    const char *resource;
    const char *type;
};
// A path matches a row whole or not at all: "/" gives the page, "/index.html" is not found.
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

// The address as the log and the login throttle name it: IPv4 addresses
// that came over an IPv6 socket as plain IPv4.
QString addressText(const QHostAddress &address)
{
    // The flag decides, not the number: 0 is an IPv4 address as well as the result of a failed
    // conversion.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// The size of the request's head, nearly: the encoded URL and each header with 4 bytes for its
// colon, space and line end. "Host: a.b" counts 4 + 3 + 4 = 11. The method and the HTTP version
// are left out.
qint64 headerBytes(const QHttpServerRequest &request)
{
    qint64 bytes = request.url().toEncoded().size();
    for (const auto &[name, value] : request.headers())
        bytes += name.size() + value.size() + 4;
    return bytes;
}

QString degrees(double azimuthDeg)
{
    return QStringLiteral("%1 degrees").arg(azimuthDeg);
}

constexpr QHttpServerRequest::Method kGet = QHttpServerRequest::Method::Get;
constexpr QHttpServerRequest::Method kPost = QHttpServerRequest::Method::Post;

} // namespace

// The API. Its paths are written here only: the answers before a handler
// runs (routeStatus()), the WebSocket's upgrade and the dispatch all read
// this table.
const WebServer::Route WebServer::kRoutes[] = {
    {kPost, "/api/login", Caller::Anyone, RotorUse::None, &WebServer::login},
    {kPost, "/api/logout", Caller::Viewer, RotorUse::None, &WebServer::logout},
    {kGet, "/api/state", Caller::Viewer, RotorUse::None, &WebServer::serveState},
    {kGet, "/api/live", Caller::Live, RotorUse::None, nullptr},
    {kGet, "/api/map.png", Caller::Viewer, RotorUse::None, &WebServer::serveMap},
    {kPost, "/api/turn", Caller::Operator, RotorUse::Turn, &WebServer::turn},
    {kPost, "/api/jog", Caller::Operator, RotorUse::Turn, &WebServer::jog},
    {kPost, "/api/longpath", Caller::Operator, RotorUse::Turn, &WebServer::longPath},
    {kPost, "/api/park", Caller::Operator, RotorUse::Turn, &WebServer::park},
    {kPost, "/api/track", Caller::Operator, RotorUse::Turn, &WebServer::track},
    {kPost, "/api/stop", Caller::Operator, RotorUse::Stop, &WebServer::stop},
    {kPost, "/api/control", Caller::Operator, RotorUse::None, &WebServer::control},
};

// The feed is given a function rather than a value, so that the state is composed when it is asked
// for. The station must outlive the server: timers and requests read it at any time.
WebServer::WebServer(StationAccess *station, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_station(station)
    , m_live(new LiveFeed([this] { return state(); }, this))
    , m_map(new MapRenderer(this))
{
    // A session the desk reports ended comes without an address; logout() calls endSession()
    // itself and gives the client's.
    connect(&m_logins, &LoginDesk::sessionEnded, this, [this](quint64 id) { endSession(id); });
    // Single shot: each start() begins the whole interval again, so it runs out only after a
    // stretch with no command from the holder and no live page of theirs closing.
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
}

WebServer::~WebServer() = default;

void WebServer::setMapProgram(const QString &path)
{
    m_map->setProgram(path);
}

// With an interval of 0 control would end at the next turn of the event loop, unless the holder
// has a live page open.
void WebServer::setControlIdle(std::chrono::milliseconds idle)
{
    m_controlIdle.setInterval(idle);
}

// Returns an error text, or an empty one when the page is being served. The order matters: m_tls
// picks the cookies' setting, the kind of server and the origin foreignOrigin() expects, and the
// certificate must be there before the port is opened. Each return with an error leaves nothing
// listening.
QString WebServer::listen(const NetworkPlan &plan)
{
    const QHostAddress address(plan.webAddress);
    // The name of the place in every message below: the plan's own text where it has one, else
    // address and port.
    const QString where = plan.webListenText.isEmpty()
                              ? QStringLiteral("%1:%2").arg(plan.webAddress).arg(plan.webPort)
                              : plan.webListenText;
    if (address.isNull())
        return QStringLiteral("Cannot serve the web page on %1: not an IP address.").arg(where);
    setControlIdle(plan.webControlIdle);
    // Passwords and session cookies cross no network in the clear: plain
    // HTTP only where nothing leaves this computer.
    m_tls = !address.isLoopback() || !plan.webCertificate.isEmpty();
    m_logins.setSecure(m_tls);
    m_hostCheck = HostCheck(plan.webHosts);
    QTcpServer *server = nullptr;
    if (m_tls) {
        // The names the page is served as: its address, or on every address
        // those this computer has now (a link-local one is never named).
        QStringList names;
        // The "any" address is none a browser can open, so a certificate naming it would match no
        // request; the addresses of the interfaces stand in for it.
        if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
            // An address this computer gets later is not among these. The next listen() finds it
            // missing from the self-signed pair, which is then made anew.
            for (const QHostAddress &local : QNetworkInterface::allAddresses()) {
                if (!local.isLinkLocal() && !local.isLoopback())
                    names << local.toString();
            }
        } else {
            names << address.toString();
        }
        const WebCertificate pair = loadWebCertificate(plan.webCertificate, plan.webKey,
                                                       QStandardPaths::writableLocation(
                                                           QStandardPaths::GenericConfigLocation)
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
        // A client that connects and never finishes its handshake is held no longer than an idle
        // connection.
        sslServer->setHandshakeTimeout(
            int(std::chrono::milliseconds(ConnectionGuard::kIdleTimeout).count()));
        server = sslServer;
        // Logged so that whoever is asked by a browser to trust the certificate can compare the
        // fingerprint it shows with this one.
        qCInfo(lcWeb).noquote().nospace()
            << "the web page's certificate" << (pair.made ? " (self-signed, made now)" : "")
            << " has the SHA-256 fingerprint " << fingerprint(pair.certificate);
    } else {
        server = new GuardedServer<QTcpServer>();
    }
    // The server has no parent until bind() takes it over, so it is deleted here by hand, after
    // its error text has been read.
    if (!server->listen(address, plan.webPort)) {
        const QString report =
            QStringLiteral("Cannot serve the web page on %1: %2").arg(where, server->errorString());
        delete server;
        return report;
    }
    // QAbstractHttpServer takes only a server that is listening already, and owns it from here on.
    bind(server);
    // Sessions outlast a restart; a sessions file that cannot be used only
    // has everyone log in again.
    if (const QString problem = m_logins.keepSessionsIn(WebSessions::filePath());
        !problem.isEmpty())
        qCWarning(lcWeb).noquote() << problem;
    qCInfo(lcWeb).noquote().nospace()
        << "serving the web page on " << (m_tls ? "https" : "http") << "://" << where << "/";
    return {};
}

// Returns false only for a refused WebSocket upgrade, which missingHandler() then answers.
// Whatever else comes in is dealt with here, its refusals included.
bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Told of every request before any of the returns below; send() tells the guard again once the
    // connection has nothing left to answer.
    ConnectionGuard::requestRead(socket);
    const QString path = request.url().path();
    // Settled before a ticket is taken: an accepted upgrade gets no answer through m_answers, and
    // its WebSocket turns up later in takeViewers().
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        if (!acceptUpgrade(request, socket))
            return false;
        ConnectionGuard::upgraded(socket);
        m_live->expect(socket);
        return true;
    }
    // Taken ahead of the checks, so that a refusal too is answered in its turn. Without a ticket
    // there is nothing to answer through, and the request is done with.
    const AnswerOrder::Ticket ticket = m_answers.take(socket, makeResponder(request, socket));
    if (!ticket)
        return true;
    // Sizes are judged before the host or the path is looked at, so the limits hold for the page
    // and the API alike. A request of exactly the limit passes.
    if (headerBytes(request) > ConnectionGuard::kMaxHeaderBytes) {
        sendJson(ticket, {431, errorBody(QStringLiteral("The headers are too large."))});
        return true;
    }
    if (request.body().size() > ConnectionGuard::kMaxBodyBytes) {
        sendJson(ticket, {413, errorBody(QStringLiteral("The request is too large."))});
        return true;
    }
    // Ahead of the split between API and page: a foreign domain name made to point at this
    // computer (DNS rebinding) gets neither.
    if (const int refusal = hostRefusal(request.value("host"), socket->localAddress());
        refusal != 0) {
        sendJson(ticket,
                 {refusal, errorBody(QStringLiteral("Not a name this station is served as."))});
        return true;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        serveApi(request, ticket, path);
        return true;
    }
    // False means that no file has this path or that its resource did not open. Nothing has been
    // sent then, and the ticket still needs its answer.
    if (!serveStatic(request, ticket, path))
        send(ticket, 404, "text/plain; charset=utf-8", "Not found.\n");
    return true;
}

// The status is what acceptUpgrade() last left in m_upgradeRefusal, so this has to run for the
// same request, before another upgrade is looked at.
void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    sendJson(m_answers.take(socket, makeResponder(request, socket)),
             {m_upgradeRefusal, errorBody(QStringLiteral("No WebSocket here."))});
}

// m_upgradeRefusal is set ahead of each check, so that whichever one fails leaves its own status
// for missingHandler(): 400 with answers outstanding, then the host's, 404 for the path, 403 for
// the origin, 401 without a session. After a success its value means nothing.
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
    const QString path = request.url().path();
    // Only a row marked Live with the request's method will do: GET on /api/live. An upgrade asked
    // of any other path gets the 404.
    if (std::none_of(std::cbegin(kRoutes), std::cend(kRoutes), [&](const Route &route) {
            return route.caller == Caller::Live && route.method == request.method()
                   && path == QLatin1String(route.path);
        }))
        return false;
    m_upgradeRefusal = 403;
    // Browsers do not hold WebSockets to the same-origin rule and send the cookie along, so a
    // valid session does not show that the page asking is ours.
    if (foreignOrigin(request.value("origin"), request.value("host")))
        return false;
    m_upgradeRefusal = 401;
    // Any session will do, whatever its role: watching needs no more than a login.
    return m_logins.sessionOf(request.value("cookie")) != nullptr;
}

void WebServer::takeViewers()
{
    // One signal may stand for several connections, so all that are pending are taken.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> viewer = nextPendingWebSocketConnection();
        // The same checks as its upgrade request had, on the same headers.
        const QNetworkRequest &upgrade = viewer->request();
        // Looked up again because the session may have ended between the upgrade and now.
        const WebSession *session = m_logins.sessionOf(upgrade.rawHeader("Cookie"));
        const bool admitted =
            session && !foreignOrigin(upgrade.rawHeader("Origin"), upgrade.rawHeader("Host"))
            && hostRefusal(upgrade.rawHeader("Host"), viewer->localAddress()) == 0;
        // A viewer not admitted is handed over as well, with a null session: the feed was told to
        // expect its socket, and it owns the WebSocket either way.
        m_live->take(std::move(viewer), admitted ? session : nullptr);
    }
}

// Nothing changes when the page was another user's, or when the holder still has one open.
void WebServer::viewerLeft(const QString &user)
{
    // The holder's last page closed: their quiet time starts now.
    if (!m_controller.isEmpty() && user == m_controller && !m_live->watches(m_controller))
        m_controlIdle.start();
}

// 0 for a host that is accepted, else the status to refuse with: 400 without the header, 421 for a
// name the station is not served as. `local` is the address the connection came in on.
int WebServer::hostRefusal(const QByteArray &host, const QHostAddress &local) const
{
    // HTTP/1.1 requires the header (RFC 9112 3.2).
    if (host.isEmpty())
        return 400;
    return m_hostCheck.accepts(host, local) ? 0 : 421;
}

// The origin is compared whole, scheme and port included: with TLS, a Host of station:8443 matches
// only that same text behind the https scheme. The "null" some pages send is foreign, and so is an
// origin without a Host to hold it against.
bool WebServer::foreignOrigin(const QByteArray &origin, const QByteArray &host) const
{
    // Browsers name the page a request comes from; one of ours comes from
    // this very server. Programs other than browsers name none.
    if (origin.isEmpty())
        return false;
    return host.isEmpty() || origin != (m_tls ? "https://" : "http://") + host;
}

// The session must be gone from m_logins before this runs, or hasSession() would still find it and
// the holder would keep control. It is the holder who is asked about, whoever's session ended: a
// user logged in on two browsers keeps control when one of them logs out.
void WebServer::endSession(quint64 id, const QString &address)
{
    m_live->closeSession(id);
    if (!m_controller.isEmpty() && !m_logins.hasSession(m_controller))
        releaseControl(address, QStringLiteral("their last session ended"));
}

std::optional<WebServer::Reply> WebServer::login(Call &call)
{
    // Answered in its turn once the password is checked, if the client is
    // still there.
    const AnswerOrder::Ticket ticket = call.ticket;
    // What is returned is an answer known at once; nothing is returned while the password is being
    // checked, and the last function sends the answer then. Both functions copy the ticket, since
    // `call` ends with serveApi().
    return m_logins.login(
        call.request.body(), call.address,
        [ticket] {
            return ticket->client && ticket->client->state() == QAbstractSocket::ConnectedState;
        },
        [this, ticket](const Reply &reply) { sendJson(ticket, reply); });
}

// The decision of screen() for a role given outright, with no request or session needed; 200 means
// that the handler would run.
int WebServer::routeStatus(QHttpServerRequest::Method method, const QString &path,
                           bool foreignOrigin, std::optional<WebRole> role)
{
    const Route *route = nullptr;
    return screen(
               method, path, foreignOrigin, [role] { return role; }, &route)
        .status;
}

// Checks in a fixed order: path (404), method (405), origin (403), WebSocket route (400), session
// (401), role (403). A reply of 200 means go on, with *route set. *route must come in null, as it
// is written only on a match. `role` is a function so that a session is looked up only where the
// route needs one; a login never calls it.
WebServer::Reply WebServer::screen(QHttpServerRequest::Method method, const QString &path,
                                   bool foreignOrigin,
                                   const std::function<std::optional<WebRole>()> &role,
                                   const Route **route)
{
    bool known = false;
    // The path and the method are matched apart, so that a known path with the wrong method gives
    // 405 rather than 404: GET on /api/turn, for one. The walk goes on after a path matches, as a
    // later row could have the same path with another method.
    for (const Route &row : kRoutes) {
        if (path != QLatin1String(row.path))
            continue;
        known = true;
        if (row.method == method)
            *route = &row;
    }
    if (!known)
        return {404, errorBody(QStringLiteral("No such thing."))};
    if (!*route)
        return {405, errorBody(QStringLiteral("Not with that method."))};
    // A browser may send the session cookie with a form posted from any site, so a POST must also
    // come from our own page. The GET routes give no orders to the station and are not held to it.
    if (method == kPost && foreignOrigin)
        return {403, errorBody(QStringLiteral("Not from another site."))};
    const Caller caller = (*route)->caller;
    // Reached by a plain GET only: a real upgrade was settled in handleRequest(). It also keeps
    // serveApi() from calling this row's null handler.
    if (caller == Caller::Live)
        return {400, errorBody(QStringLiteral("This is a WebSocket."))};
    if (caller == Caller::Anyone)
        return {};
    const std::optional<WebRole> sessionRole = role();
    if (!sessionRole)
        return {401, errorBody(QStringLiteral("Log in first."))};
    // Control and Admin both pass; what sets an Admin apart is decided in control().
    if (caller == Caller::Operator && *sessionRole == WebRole::View)
        return {403, errorBody(QStringLiteral("This account may only watch."))};
    return {};
}

void WebServer::serveApi(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                         const QString &path)
{
    const Route *route = nullptr;
    const WebSession *session = nullptr;
    // The role function also fills `session`, so that the handler works with the very session that
    // was checked. It stays null for a route open to anyone.
    const Reply refusal = screen(
        request.method(), path, foreignOrigin(request.value("origin"), request.value("host")),
        [&]() -> std::optional<WebRole> {
            session = m_logins.sessionOf(request.value("cookie"));
            return session ? std::optional(session->role) : std::nullopt;
        },
        &route);
    if (refusal.status != 200) {
        sendJson(ticket, refusal);
        return;
    }
    // Lives only until this function returns. A handler that answers later, as login() and
    // serveMap() do, copies the ticket out of it.
    Call call{request, ticket, session, addressText(request.remoteAddress())};
    // Operator routes go through command(), which reads the body and the rotor first; the others
    // get the call as it is.
    const std::optional<Reply> reply =
        route->caller == Caller::Operator ? command(*route, call) : (this->*route->handler)(call);
    // No reply means that the handler has kept the ticket and sends the answer itself.
    if (reply)
        sendJson(ticket, *reply);
}

// The common part of the operator's routes: reads the body, then the rotor, has the handler check
// the order and passes it to carryOut(). An empty body counts as an empty object, so a command
// that needs no values can be sent without one.
std::optional<WebServer::Reply> WebServer::command(const Route &route, Call &call)
{
    QString why;
    if (!call.request.body().trimmed().isEmpty()) {
        const std::optional<QJsonObject> body = vurn::ParseJsonObject(call.request.body(), &why);
        if (!body)
            return Reply{400, errorBody(why)};
        call.body = *body;
    }
    // Whatever the holder sends keeps control theirs for another quiet time.
    if (call.session->user == m_controller)
        m_controlIdle.start();
    // Only /api/control ends here: control is over all rotors at once, so none is read from the
    // body, and its handler does the work itself.
    if (route.rotorUse == RotorUse::None)
        return (this->*route.handler)(call);
    const std::optional<int> rotor =
        vurn::ParseRotorIndex(call.body, m_station->rotorCount(), m_station->selectedRotor(), &why);
    if (!rotor)
        return Reply{400, errorBody(why)};
    call.rotor = *rotor;
    // The rotor as it was before the command. The handlers take targets and positions from it, so
    // that the log tells where the rotor stood or was headed when the order came.
    call.before = m_station->rotorState(call.rotor);
    // A station of several rotors names the one each line is about.
    call.which =
        m_station->rotorCount() > 1 ? QStringLiteral(" (%1)").arg(call.before.name) : QString();
    // A rotor handler moves nothing: it fills call.what and call.act and returns 200 as its
    // go-ahead. Any other status is the answer, and control has not been claimed by then.
    if (const std::optional<Reply> order = (this->*route.handler)(call);
        order && order->status != 200)
        return order;
    return carryOut(route, call);
}

// The outcome is logged whether or not the station did as told; only a turn refused because
// another web user has control returns before that line.
WebServer::Reply WebServer::carryOut(const Route &route, const Call &call)
{
    const WebSession &session = *call.session;
    // A turn claims control while it goes when no web user holds it, so
    // that the state the station's change pushes names the holder; the
    // claim is kept only when the controller carries the command out. A
    // stop needs no control.
    bool claiming = false;
    // Read before the action, so that the line about taking control tells the position from before
    // the rotor moves.
    const double claimedAtDeg = m_station->position();
    if (route.rotorUse == RotorUse::Turn) {
        if (!m_controller.isEmpty() && m_controller != session.user)
            return heldBy(m_controller);
        claiming = m_controller.isEmpty();
        // grantControl() alone, without the log line, the push or the idle timer that
        // takeControl() adds: the command may still fail, and then withdrawControl() undoes it.
        if (claiming)
            grantControl(session.user, false);
    }
    const TurnResult result = call.act();
    if (claiming) {
        // m_controller is this user already, so takeControl() takes no lease again and only starts
        // the timer, logs and pushes the state.
        if (result.done())
            takeControl(session, call.address, claimedAtDeg);
        else
            withdrawControl();
    }
    audit(session, call.address, QStringLiteral("%1: %2").arg(call.what, outcomeWord(result)));
    // Read after the claim is settled, so that the answer shows control as it now stands.
    if (result.done())
        return {200, stateFor(session)};
    return refusal(result);
}

QString WebServer::outcomeWord(const TurnResult &result)
{
    const QString word = vurn::AnswerOf(result).outcome;
    return result.code == TurnCode::Held ? word + QStringLiteral(" (held back: already sent)")
                                         : word;
}

// For results that are not done(). A lease held by someone gets the same kind of body as a turn
// refused before acting, with the holder's name in a field of its own.
WebServer::Reply WebServer::refusal(const TurnResult &result)
{
    // The station's own words, with the status its code means.
    // A rotor's lease: the station's words name the rotor too.
    if (result.code == TurnCode::LeaseHeld)
        return heldBy(result.holder, result.reason);
    const vurn::TurnAnswer answer = vurn::AnswerOf(result);
    return {answer.status, errorBody(answer.reason)};
}

std::optional<WebServer::Reply> WebServer::logout(Call &call)
{
    // The id is copied and the log line written while the session still stands; after
    // m_logins.logout() call.session must not be used.
    const quint64 id = call.session->id;
    audit(*call.session, call.address, QStringLiteral("logs out"));
    // The cookie is cleared in the browser as on the server.
    const std::pair<QByteArray, QByteArray> cleared = m_logins.logout(call.request.value("cookie"));
    // Only now that the desk has dropped the session does hasSession() count the user's others
    // alone.
    endSession(id, call.address);
    return Reply{200, QJsonObject(), {cleared}};
}

std::optional<WebServer::Reply> WebServer::serveState(Call &call)
{
    return Reply{200, stateFor(*call.session)};
}

// A turn to the heading of the longest name fits in a request body, every
// character of the name escaped as JSON may write it (\uXXXX), beside the
// rotor and the elevation: a heading the file takes can always be turned to.
constexpr qint64 kJsonEscapeBytes = 6;
// sizeof counts the closing zero too: 46 characters and 1 make 47. A name of 10 characters thus
// needs at most 10 * 6 + 47 = 107 bytes.
constexpr qint64 kPresetTurnBytes = sizeof(R"({"preset":"","rotor":7,"elevation":180.000000})");
static_assert(kMaxPresetNameChars * kJsonEscapeBytes + kPresetTurnBytes
                  <= ConnectionGuard::kMaxBodyBytes,
              "the longest heading name must fit in a turn request's body");

// Makes an aim of the body and leaves the turning to call.act. Whatever can be refused without
// moving is refused here: a body that does not read (400), an aim the station cannot take (the
// status AimTurnOrder() gives) and an unknown preset (404).
std::optional<WebServer::Reply> WebServer::turn(Call &call)
{
    QString why;
    const std::optional<vurn::TurnOrder> order = vurn::ParseTurnOrder(call.body, &why);
    if (!order)
        return Reply{400, errorBody(why)};
    vurn::TurnAim turn;
    if (const std::optional<vurn::OrderRefusal> refused =
            vurn::AimTurnOrder(*m_station, call.rotor, *order, &turn))
        return Reply{refused->status, errorBody(refused->text)};
    if (turn.preset) {
        // Its heading, for the log; a name the station has no heading of
        // is refused before control is claimed.
        const QList<StationAccess::Preset> presets = m_station->presets();
        // Names are compared exactly, upper and lower case included.
        const auto named = std::find_if(presets.cbegin(), presets.cend(), [&](const auto &preset) {
            return preset.name == *turn.preset;
        });
        if (named == presets.cend())
            return Reply{404, errorBody(QStringLiteral("There is no preset of that name."))};
        turn.aim.azimuthDeg = named->azimuthDeg;
    }
    // The holder comes from the session, whatever the body says, and is set before the function
    // below copies `turn`.
    turn.aim.holder = call.session->user;
    const QString azimuth = degrees(turn.aim.azimuthDeg);
    if (turn.call) {
        call.what = QStringLiteral("turn to %1 (%2, %3, %4 path)%5")
                        .arg(azimuth, turn.call->call, turn.call->entity,
                             turn.call->longPath ? QStringLiteral("long") : QStringLiteral("short"),
                             call.which);
    } else if (turn.preset) {
        call.what =
            QStringLiteral("turn to %1 (preset %2)%3").arg(azimuth, *turn.preset, call.which);
    } else {
        // Built up from what the order gave: azimuth 120 and elevation 30 on a station of one
        // rotor log as "turn to 120 degrees at 30 degrees elevation".
        QString what = azimuth;
        if (turn.aim.elevationDeg)
            what += QStringLiteral(" at %1 elevation").arg(degrees(*turn.aim.elevationDeg));
        if (!turn.aim.locator.isEmpty())
            what += QStringLiteral(" (%1)").arg(turn.aim.locator);
        call.what = QStringLiteral("turn to %1%2").arg(what, call.which);
    }
    // Captured by value, since it runs in carryOut() when the locals here are gone.
    call.act = [this, rotor = call.rotor, turn] {
        return vurn::CarryOutTurn(*m_station, rotor, turn);
    };
    return Reply{};
}

std::optional<WebServer::Reply> WebServer::jog(Call &call)
{
    // A direction that is missing or not a string reads as an empty text and is refused like any
    // other wrong one.
    const QString direction = call.body.value(QStringLiteral("direction")).toString();
    if (direction != QLatin1String("cw") && direction != QLatin1String("ccw"))
        return Reply{400, errorBody(QStringLiteral("Give the direction, cw or ccw."))};
    const bool clockwise = direction == QLatin1String("cw");
    // Named from the target, not the position: a rotor still turning is logged with the heading it
    // was on its way to.
    call.what = QStringLiteral("jog %1 from %2%3")
                    .arg(clockwise ? QStringLiteral("clockwise") : QStringLiteral("anticlockwise"),
                         degrees(call.before.targetDeg), call.which);
    call.act = [this, rotor = call.rotor, clockwise, user = call.session->user] {
        return m_station->jog(rotor, clockwise, user);
    };
    return Reply{};
}

std::optional<WebServer::Reply> WebServer::longPath(Call &call)
{
    // The same target once more, by the long path. Taken from the target, not the position, so
    // that a rotor still moving goes to where it was headed.
    Aim aim{call.before.targetDeg, std::nullopt, Aim::Path::Long};
    aim.holder = call.session->user;
    call.what =
        QStringLiteral("long path from %1%2").arg(degrees(call.before.targetDeg), call.which);
    call.act = [this, rotor = call.rotor, aim] { return m_station->turn(rotor, aim); };
    return Reply{};
}

// Nothing in the body but the rotor matters here, so a refusal can come only from carryOut() or
// the station.
std::optional<WebServer::Reply> WebServer::park(Call &call)
{
    call.what = QStringLiteral("park%1").arg(call.which);
    call.act = [this, rotor = call.rotor, user = call.session->user] {
        return m_station->park(rotor, user);
    };
    return Reply{};
}

std::optional<WebServer::Reply> WebServer::track(Call &call)
{
    QString why;
    // Without a "body" text the parser gets an empty one and decides about it.
    const std::optional<vurn::TrackOrder> order =
        vurn::ParseTrackOrder(call.body.value(QStringLiteral("body")).toString(), &why);
    if (!order)
        return Reply{400, errorBody(why)};
    // Empty when the order is to follow nothing: the log then says "track off", and the station is
    // given the empty value.
    const std::optional<vurn::SkyBody> followed = order->body;
    call.what =
        QStringLiteral("track %1%2")
            .arg(QLatin1String(followed ? vurn::SkyBodyName(*followed) : "off"), call.which);
    call.act = [this, rotor = call.rotor, followed, user = call.session->user] {
        return m_station->track(rotor, followed, user);
    };
    return Reply{};
}

// The station is told no user, and RotorUse::Stop has carryOut() skip the check of control:
// whoever may operate can stop a rotor that another user is turning.
std::optional<WebServer::Reply> WebServer::stop(Call &call)
{
    call.what = QStringLiteral("stop at %1%2").arg(degrees(call.before.position()), call.which);
    call.act = [this, rotor = call.rotor] { return m_station->stopRotor(rotor); };
    return Reply{};
}

// Control can be taken when it is free, and from another user only by an Admin. It can be released
// only by its holder, an Admin included: an Admin who wants it free takes it first. Releasing what
// nobody holds succeeds and changes nothing.
std::optional<WebServer::Reply> WebServer::control(Call &call)
{
    const WebSession &session = *call.session;
    const QString &address = call.address;
    const QString action = call.body.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("take")) {
        if (!m_controller.isEmpty() && m_controller != session.user
            && session.role != WebRole::Admin)
            return heldBy(m_controller);
        // Taking what one has already adds no log line and no push; command() has started the
        // quiet time again.
        if (m_controller != session.user)
            takeControl(session, address, m_station->position());
    } else if (action == QLatin1String("release")) {
        if (!m_controller.isEmpty() && m_controller != session.user)
            return heldBy(m_controller);
        if (!m_controller.isEmpty())
            releaseControl(address);
    } else {
        return Reply{400, errorBody(QStringLiteral("Give the action, take or release."))};
    }
    return Reply{200, state()};
}

// The holder is named in a field of its own, so that a client need not pick the name out of the
// sentence. `why` replaces that sentence when there is one.
WebServer::Reply WebServer::heldBy(const QString &holder, const QString &why)
{
    return {409, QJsonObject{{QStringLiteral("error"),
                              why.isEmpty() ? QStringLiteral("%1 has control.").arg(holder) : why},
                             {QStringLiteral("controlledBy"), holder}}};
}

// Only sets the holder and takes the leases; the log, the push and the idle timer are the caller's
// part. A claim passes false for `takeOver`.
void WebServer::grantControl(const QString &user, bool takeOver)
{
    // The web page's control is the lease of every rotor no other door's
    // holder has (an admin takes them from a web user too).
    const QString before = std::exchange(m_controller, user);
    m_controlSince = QDateTime::currentDateTimeUtc();
    for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor) {
        // Whether the lease was the former web holder's. When an Admin takes over and that user
        // has rotor 0 while another door's holder has rotor 1, only rotor 0 is taken by force.
        const bool fromWeb =
            !before.isEmpty() && m_station->rotorState(rotor).lease.holder == before;
        m_station->takeLease(rotor, user, std::nullopt, takeOver && fromWeb);
    }
}

// The undoing of grantControl(), for a claim that failed as much as for a release. It neither logs
// nor stops the timer: a failed claim never started it, and releaseControl() does both.
void WebServer::withdrawControl()
{
    const QString before = std::exchange(m_controller, QString());
    m_controlSince = QDateTime();
    // All rotors are gone through under the former holder's name, as nothing here notes which
    // leases grantControl() obtained.
    for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor)
        m_station->releaseLease(rotor, before);
    stationChanged();
}

void WebServer::takeControl(const WebSession &session, const QString &address, double atDeg)
{
    // Read before grantControl() overwrites m_controller. It stays empty when the user is the
    // holder already, as after a claim, so the log does not say that they took control from
    // themselves.
    const QString before = m_controller == session.user ? QString() : m_controller;
    if (m_controller != session.user)
        grantControl(session.user, true);
    m_controlIdle.start();
    audit(session, address,
          before.isEmpty()
              ? QStringLiteral("takes control at %1").arg(degrees(atDeg))
              : QStringLiteral("takes control from %1 at %2").arg(before, degrees(atDeg)));
    stationChanged();
}

// Callers make sure first that someone has control; the log line would name nobody otherwise.
// `address` is empty when no request brought this about, as when the idle timer runs out.
void WebServer::releaseControl(const QString &address, const QString &why)
{
    // Copied for the log, since withdrawControl() empties m_controller.
    const QString before = m_controller;
    withdrawControl();
    m_controlIdle.stop();
    qCInfo(lcWeb).noquote().nospace()
        << "web: " << before
        << (address.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(address))
        << " gives up control at " << degrees(m_station->position())
        << (why.isEmpty() ? QString() : QStringLiteral(": %1").arg(why));
}

void WebServer::audit(const WebSession &session, const QString &address, const QString &what) const
{
    qCInfo(lcWeb).noquote().nospace() << "web: " << session.user << " (" << address << ") " << what;
}

// True once the ticket is answered, be it with 405; false with nothing sent. Only GET is served,
// so HEAD gets the 405 too.
bool WebServer::serveStatic(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                            const QString &path)
{
    for (const PageFile &file : kPageFiles) {
        if (path != QLatin1String(file.path))
            continue;
        if (request.method() != kGet) {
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

// Holds nothing about who is asking, so that one text suits every viewer. The flag for the map
// rests on the same check as serveMap(), so the page is not told of a map that would be refused
// for its locators.
QJsonObject WebServer::state() const
{
    return vurn::WebStateJson(*m_station, mapLocators().has_value());
}

// Adds the session's own user and role, so it belongs only in an answer to that session.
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
    // The guard hears of it only when nothing is left to answer: with two requests outstanding on
    // a connection, answering one of them is not enough. The ticket may be null here, as
    // missingHandler() does not check the one it takes.
    if (ticket && ticket->client && !m_answers.unanswered(ticket->client))
        ConnectionGuard::requestAnswered(ticket->client);
}

void WebServer::writeAnswer(QHttpServerResponder &responder, const AnswerOrder::Answer &answer)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    for (const auto &[name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", answer.type);
    // The length in bytes of the body as it is sent, already encoded; the client finds the start
    // of the next answer on the connection by it.
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    responder.writeBody(answer.body);
}

void WebServer::sendJson(const AnswerOrder::Ticket &ticket, const Reply &reply)
{
    send(ticket, reply.status, kJson, QJsonDocument(reply.body).toJson(QJsonDocument::Compact),
         reply.headers);
}

// Both locators or none: one that is empty or does not pass CheckLocators() means that there is no
// map. It keeps unchecked text from reaching the child's arguments.
std::optional<std::pair<QString, QString>> WebServer::mapLocators() const
{
    const QString from = m_station->stationLocator();
    const QString to = m_station->aimedLocator();
    if (from.isEmpty() || to.isEmpty()
        || vurn::CheckLocators(vurn::ToLocatorBytes(from.toStdString()),
                               vurn::ToLocatorBytes(to.toStdString()))
               .failed)
        return std::nullopt;
    return std::pair{from, to};
}

// Refuses a wrong query (400), then missing locators (404), and only then asks for the drawing. A
// kept map is answered before draw() returns, another when the child ends; in both cases the
// function given to draw() answers, and nothing is returned.
std::optional<WebServer::Reply> WebServer::serveMap(Call &call)
{
    MapRenderer::Key key;
    if (const QString wrong = MapRenderer::readQuery(QUrlQuery(call.request.url()), &key);
        !wrong.isEmpty())
        return Reply{400, errorBody(wrong)};
    const auto locators = mapLocators();
    if (!locators)
        return Reply{404, errorBody(QStringLiteral(
                              "No map before the station's locator and a locator aimed at "
                              "are known."))};
    key.from = locators->first;
    key.to = locators->second;
    // Whole minutes, so that requests close together share one map: seconds 120 to 179 all give 2.
    key.minute = QDateTime::currentSecsSinceEpoch() / 60;
    // A client that went meanwhile is not answered.
    const bool drawing =
        m_map->draw(key, [this, ticket = call.ticket](const QByteArray &png, const QString &why) {
            if (why.isEmpty())
                send(ticket, 200, kPng, png);
            else
                sendJson(ticket, {503, errorBody(why)});
        });
    // The function given to draw() is never called in this case, so the ticket is still there for
    // the reply returned here.
    if (!drawing)
        return Reply{503,
                     errorBody(QStringLiteral("Another map is being drawn: ask again.")),
                     {{"Retry-After", "1"}}};
    return std::nullopt;
}
