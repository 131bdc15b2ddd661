#pragma once

// The station's web page and its JSON API, served to browsers with Qt's
// HTTP server, over TLS on any address but a loopback one.
//
// The API (request and answer bodies are JSON objects):
//   POST /api/login {user, password}  200 {user, role} and the session
//                                     cookie; 401; 429 after
//                                     LoginThrottle::kMaxFailures;
//                                     503 while every password check it
//                                     may take is busy
//                                     (LoginDesk::kMaxLoginChecks)
//   POST /api/logout                  200; the session ends here too
//   GET  /api/state                   200 {target, heading|null,
//                                     headingStale, link,
//                                     controlledBy|null,
//                                     controlledSince|null, locator, rotors,
//                                     selectedRotor, aimedLocator|null,
//                                     aimedAzimuth|null, aimedCall|null,
//                                     presets, map, user, role};
//                                     aimedCall: the call last aimed at
//                                     {call, entity, latitude, longitude},
//                                     north and east positive; presets:
//                                     the named headings {name, azimuth},
//                                     in the settings file's order;
//                                     target, heading,
//                                     headingStale and link are the selected
//                                     rotor's, rotors lists
//                                     every rotor {name, target, heading|null,
//                                     headingStale, link, minAzimuth,
//                                     maxAzimuth, sent|null, stopped,
//                                     tracking: "sun"|"moon"|null,
//                                     controlledBy|null,
//                                     controlledSince|null, station,
//                                     hasElevation} and for an
//                                     azimuth-elevation rotor also
//                                     {elevation, elevationRange: [min, max]}
//                                     (RotorState::elevation(): the one read,
//                                     else the one asked for); sent: the
//                                     azimuth last sent, none before any and
//                                     since a stop; headingStale: a heading
//                                     was read, but none again for
//                                     StationAccess::kHeadingStaleMs;
//                                     aimedAzimuth: the bearing a turn to
//                                     aimedLocator sends (a rotor whose
//                                     target it is points along the map's
//                                     path); map says whether /api/map.png
//                                     has a map to draw; controlledBy and
//                                     controlledSince: who holds the rotor
//                                     (the selected one's at the top), and
//                                     since when, ISO 8601 UTC; station:
//                                     the station on the shack network that
//                                     owns the rotor, empty for the
//                                     station's own
//   POST /api/turn {azimuth}|{locator}|{call[, path]}|{preset}
//                                     (read as turnorder.h says, aimed as
//                                     turnaim.h) 200 state; a locator is a
//                                     Maidenhead one of 2, 4, 6 or 8
//                                     characters (StrictLocator(); 400
//                                     otherwise, nothing sent), its bearing
//                                     from the station's own locator, for 4
//                                     and 6 characters the one Calculate
//                                     gives; a call is 1 to 20 letters,
//                                     digits and "/" (400 otherwise), aimed
//                                     at the entity the country file places
//                                     it in (404 with the reason when it
//                                     places it nowhere or there is no
//                                     country file), path "short" (the
//                                     default) or "long"; a preset is the
//                                     name of a named heading (404 for no
//                                     such name); each takes an optional
//                                     elevation for an azimuth-elevation
//                                     rotor, whole degrees within its range
//                                     (400 otherwise or for another rotor)
//   POST /api/jog {direction: cw|ccw} 200 state; 2 degrees
//   POST /api/longpath                200 state
//   POST /api/park                    200 state
//   POST /api/stop                    200 state
//   POST /api/track {body: sun|moon|off} 200 state; the rotor follows the
//                                     body from the station's locator until
//                                     another aim or a stop (off: no longer);
//                                     400 with the station's reason when it
//                                     refuses (no station locator)
//   POST /api/control {action: take|release} 200 state
//   GET  /api/live                    a WebSocket: the state on every change
//                                     (livefeed.h)
//   GET  /api/map.png?size=N[&units=km|mi] 200 image/png: the great-circle
//                                     map from the station's locator to the
//                                     last one aimed at (maprenderer.h);
//                                     404 before either is known; 503 while
//                                     another map is drawn or when drawing
//                                     failed or took over kMapTimeout
// turn, jog, longpath, park, track and stop take an optional
// {rotor: index}, from 0; without it they act on the station's selected
// rotor.
// Each route is one row of kRoutes (webserver.cpp): its method and path,
// who may call it (Caller) and what it does to a rotor (RotorUse); the
// answers a request gets before its handler runs come from that row
// (routeStatus()).
// Errors answer {error: text}: 400 a body that is no JSON object or a bad
// value, or no Host header, 401 no session, 403 a view account's command or
// a foreign Origin, 404, 405, 409 another user holds control, 413 a body
// over 4 KiB, 421 a Host this page is not served as (hostcheck.h), 431
// headers over 16 KiB, 503 no controller link.
//
// A client may send requests without waiting for the answers; they go back
// in the order the requests came (answerorder.h), a login's and a map's
// too, which wait for work done elsewhere.
//
// Control: one user at a time holds it, from any of their sessions; their
// name is shown to all. A turn, jog, long path, park or track by a control
// or admin account that the controller carries out takes it when nobody
// holds it; one is refused (409) while another user holds it, and an
// admin may take it from them. Control ends when its holder releases it, when their last
// session ends, or after the control idle time (setControlIdle) with no
// command from them and no live page of theirs open. Stop is a safety
// command: any control or admin account may stop at any time, holding
// control or not. Every command, every change of control, every logout and
// every failed or throttled login is written to standard error with the
// user and the address (a command's with the azimuth too).

#include "network/web/answerorder.h"
#include "network/web/hostcheck.h"
#include "network/web/livefeed.h"
#include "network/web/logindesk.h"
#include "network/web/maprenderer.h"
#include "network/web/webreply.h"
#include "station/networkservice.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QHttpServerResponder;

class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // The live feed's and the map's limits, as the server's tests name them.
    static constexpr qint64 kSlowViewerBytes = LiveFeed::kSlowViewerBytes;
    static constexpr int kMapSmallestPx = MapRenderer::kMapSmallestPx;
    static constexpr int kMapLargestPx = MapRenderer::kMapLargestPx;
    static constexpr std::chrono::seconds kMapTimeout = MapRenderer::kMapTimeout;
    // Who may send an API route's requests, by the session they come with.
    enum class Caller : quint8 {
        Anyone,   // no session needed: the login
        Viewer,   // any account's session, a view account's too
        Operator, // a control or admin account's session (403 for a view
                  // account's); its body, when it has one, a JSON object
        Live,     // the live state's WebSocket (livefeed.h); a plain request
                  // is refused 400
    };
    // What an operator's command does to the rotor it names ({rotor} in its
    // body, else the selected one).
    enum class RotorUse : quint8 {
        None, // it names none
        Stop, // stops it: any operator at any time, holding control or not
        Turn, // turns it: takes control when nobody holds it, 409 while
              // another user holds it
    };

    // The status the API's routes answer a request for `path` with `method`
    // before its route's handler runs, for a POST from a foreign Origin or
    // not, from a session of `role` (none: no session), checked in this
    // order: 404 no such route, 405 not with that method, 403 a POST from
    // another site, 400 a plain request for the WebSocket, 401 no session
    // where one is needed, 403 a view account's command; 200 when the
    // handler takes it.
    static int routeStatus(QHttpServerRequest::Method method, const QString &path,
                           bool foreignOrigin, std::optional<WebRole> role);

    explicit WebServer(StationAccess *station, QObject *parent = nullptr);
    ~WebServer() override;

    // Listens as the plan's web part says: plain HTTP on a loopback address
    // without a certificate, HTTPS otherwise. Returns an error text, or an
    // empty one.
    QString listen(const NetworkPlan &plan);

    void stationChanged();

    // The program that draws the map (vurn --map); this program by default.
    void setMapProgram(const QString &path);
    // How long control stays with a user who sends no command and has no
    // live page open (listen() takes the plan's).
    void setControlIdle(std::chrono::milliseconds idle);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    using Reply = WebReply;
    // One API request as its route's handler takes it.
    struct Call {
        const QHttpServerRequest &request;
        AnswerOrder::Ticket ticket;
        const WebSession *session = nullptr; // none for Caller::Anyone
        // The address as the connection was taken: a client that reset it
        // since has none any more.
        QString address;
        QJsonObject body{}; // an operator's
        // A rotor command's rotor, its state before the command, and its
        // name for the log (empty at a station of one rotor).
        int rotor = 0;
        StationAccess::RotorState before{};
        QString which{};
        // Set by a rotor command's handler: what it does once control
        // allows it, and the words the log names it with.
        std::function<TurnResult()> act{};
        QString what{};
    };
    // A route's handler: its reply, or none when it answers the ticket
    // itself (a login's and a map's, later). A rotor command's answers 200
    // when it read its order and set the call's act, which is then carried
    // out as the route's RotorUse says.
    using Handler = std::optional<Reply> (WebServer::*)(Call &call);
    struct Route {
        QHttpServerRequest::Method method;
        const char *path;
        Caller caller;
        RotorUse rotorUse;
        Handler handler; // none for the WebSocket's
    };
    // The API, a row a route.
    static const Route kRoutes[];
    // The row of `path` and `method` (to `route`), or what refuses the
    // request first, as routeStatus() says; `role` is asked for only where
    // a session is needed.
    static Reply screen(QHttpServerRequest::Method method, const QString &path, bool foreignOrigin,
                        const std::function<std::optional<WebRole>()> &role, const Route **route);

    void serveApi(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                  const QString &path);
    // An operator's request: its body read and its rotor named, then the
    // handler, then for a rotor command its act.
    std::optional<Reply> command(const Route &route, Call &call);
    Reply carryOut(const Route &route, const Call &call);

    // The handlers of the routes.
    std::optional<Reply> login(Call &call);
    std::optional<Reply> logout(Call &call);
    std::optional<Reply> serveState(Call &call);
    std::optional<Reply> serveMap(Call &call);
    std::optional<Reply> turn(Call &call);
    std::optional<Reply> jog(Call &call);
    std::optional<Reply> longPath(Call &call);
    std::optional<Reply> park(Call &call);
    std::optional<Reply> track(Call &call);
    std::optional<Reply> stop(Call &call);
    std::optional<Reply> control(Call &call);

    bool serveStatic(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                     const QString &path);
    bool acceptUpgrade(const QHttpServerRequest &request, QTcpSocket *socket);

    // Both locators, when the station has them and they pass Calculate's
    // checks.
    std::optional<std::pair<QString, QString>> mapLocators() const;
    // The viewers whose upgrade went through, to the live feed with their
    // session when the checks of their upgrade still pass.
    void takeViewers();

    // The status a request with this Host header, on a connection to
    // `local`, is refused with: 400 without one, 421 for a name this page is
    // not served as (DNS rebinding); 0 when it is served as that.
    int hostRefusal(const QByteArray &host, const QHostAddress &local) const;
    bool foreignOrigin(const QByteArray &origin, const QByteArray &host) const;
    // The session `id` ended (at a request from `address`, when there is
    // one): its viewers close, and control goes with its user's last session.
    void endSession(quint64 id, const QString &address = {});
    void audit(const WebSession &session, const QString &address, const QString &what) const;
    // Control to `session`'s user, who took it with the antenna at `atDeg`
    // (the line written names `address`).
    void takeControl(const WebSession &session, const QString &address, double atDeg);
    // Control to nobody; the line written names `address` when there is
    // one, and `why` it was given up.
    void releaseControl(const QString &address, const QString &why = {});
    // A live page of `user`'s closed: the holder's last one starts their
    // quiet time.
    void viewerLeft(const QString &user);

    // The 409 of a command while `holder` holds control: `why` in the
    // station's words, else that they hold it.
    static Reply heldBy(const QString &holder, const QString &why = QString());
    // The answer to a command the station did not carry out: its code's
    // status, its own words.
    static Reply refusal(const TurnResult &result);
    static QString outcomeWord(const TurnResult &result);
    // The station's leases to `user` (from the web user who held them when
    // `takeOver`), or given up again, without a line in the log.
    void grantControl(const QString &user, bool takeOver);
    void withdrawControl();

    // The state every viewer is sent (statejson.h); and with the session's
    // user and role.
    QJsonObject state() const;
    QJsonObject stateFor(const WebSession &session) const;
    // Answers the ticket's request, in its turn on its connection.
    void send(const AnswerOrder::Ticket &ticket, int status, const QByteArray &type,
              const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &extra = {});
    void sendJson(const AnswerOrder::Ticket &ticket, const Reply &reply);
    static void writeAnswer(QHttpServerResponder &responder, const AnswerOrder::Answer &answer);

    StationAccess *m_station;
    bool m_tls = false;
    HostCheck m_hostCheck;
    // The web user holding control (empty: none), since when, and the
    // quiet time after which their control lapses; the station's leases
    // (StationAccess::ControlLease) say so to every other door.
    QString m_controller;
    QDateTime m_controlSince;
    QTimer m_controlIdle;
    // The status an upgrade that handleRequest refused is answered with.
    int m_upgradeRefusal = 404;

    AnswerOrder m_answers{&WebServer::writeAnswer};
    LiveFeed *m_live;   // a child
    MapRenderer *m_map; // a child

    LoginDesk m_logins; // last: its password checks are waited for first
};
