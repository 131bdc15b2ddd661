#pragma once

// The station's web page and its JSON API, served to browsers with Qt's
// HTTP server, over TLS on any address but a loopback one.
//
// The API (request and answer bodies are JSON objects):
//   POST /api/login {user, password}  200 {user, role} and the session
//                                     cookie; 401; 429 after kMaxFailures;
//                                     503 while every password check it
//                                     may take is busy (kMaxLoginChecks)
//   POST /api/logout                  200; the session ends here too
//   GET  /api/state                   200 {target, heading|null,
//                                     headingStale, link,
//                                     controlledBy|null, locator, rotors,
//                                     selectedRotor, aimedLocator|null, map,
//                                     user, role}; target, heading,
//                                     headingStale and link are the selected
//                                     rotor's, rotors lists
//                                     every rotor {name, target, heading|null,
//                                     headingStale, link, minAzimuth,
//                                     maxAzimuth}; headingStale: a heading
//                                     was read, but none again for
//                                     StationAccess::kHeadingStaleMs; map says
//                                     whether /api/map.png has a map to draw
//   POST /api/turn {azimuth}|{locator} 200 state; the bearing to a locator
//                                     is the one Calculate gives from the
//                                     station's own locator
//   POST /api/jog {direction: cw|ccw} 200 state; 2 degrees
//   POST /api/longpath                200 state
//   POST /api/park                    200 state
//   POST /api/stop                    200 state
//   POST /api/control {action: take|release} 200 state
//   GET  /api/live                    a WebSocket: the state (as /api/state,
//                                     without user and role) on every change,
//                                     at most once per kPushInterval
//   GET  /api/map.png?size=N[&units=km|mi] 200 image/png: the great-circle
//                                     map from the station's locator to the
//                                     last one aimed at, N pixels a side;
//                                     404 before either is known; 503 while
//                                     another map is drawn or when drawing
//                                     failed or took over kMapTimeout
// turn, jog, longpath, park and stop take an optional {rotor: index}, from
// 0; without it they act on the station's selected rotor.
// Errors answer {error: text}: 400 a body that is no JSON object or a bad
// value, 401 no session, 403 a view account's command or a foreign Origin,
// 404, 405, 409 another session holds control, 413 a body over 4 KiB,
// 431 headers over 16 KiB, 503 no controller link.
//
// The map is drawn by the program itself in a child process (vurn --map),
// so that the station never loads Qt's GUI library: one child at a time,
// given only checked values as an argument list. A request for the map
// being drawn waits for it; one for another map meanwhile is answered 503.
// The last map is kept for the minute it shows.
//
// A client may send requests without waiting for the answers; they go back
// in the order the requests came (answerorder.h), a login's and a map's
// too, which wait for work done elsewhere.
//
// Control: one session at a time holds it; its user's name is shown to all.
// A turn, jog, long path or park by a control or admin account takes it
// when nobody holds it, and is refused (409) when another session does; an
// admin may take it from that session. Stop is a safety command: any
// control or admin account may stop at any time, holding control or not.
// Every command and every change of control is written to standard error
// with the user, the address and the azimuth.

#include "network/web/answerorder.h"
#include "network/web/loginthrottle.h"
#include "network/web/webaccounts.h"
#include "network/web/websessions.h"
#include "station/networkservice.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QProcess;
class QWebSocket;

class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPushInterval{100};
    // Viewers are pinged this often, and closed when no answer came for
    // ConnectionGuard::kIdleTimeout.
    static constexpr std::chrono::seconds kPingInterval{10};
    // A heading going stale is no change the station announces: while
    // viewers watch, the state is looked at this often and pushed when it
    // differs.
    static constexpr std::chrono::milliseconds kStaleCheckInterval{500};
    // A viewer this far behind in reading is closed rather than queued for.
    static constexpr qint64 kSlowViewerBytes = 64 * 1024;
    // Passwords checked at once (each takes argon2id's memory and time off
    // the event loop); a login past that is answered 503.
    static constexpr int kMaxLoginChecks = 4;
    // Of those, the checks only an address may take that is not suspect to
    // the login throttle and has no check under way: guesses from addresses
    // that failed (or their networks) cannot keep a right password from
    // elsewhere from being checked.
    static constexpr int kKeptLoginChecks = 1;
    // The map's side, pixels: the bounds vurn --map takes (kMapSmallestPx
    // and kMapLargestPx in window/mapcommand.h, the program's header, which
    // the network module does not include; the tests check they agree).
    static constexpr int kMapSmallestPx = 100;
    static constexpr int kMapLargestPx = 8192;
    // A child drawing the map for longer is killed, and the request
    // answered 503.
    static constexpr std::chrono::seconds kMapTimeout{10};
    // More output than this is no map of ours: the child is killed.
    static constexpr qint64 kMaxMapBytes = 64 * 1024 * 1024;

    explicit WebServer(StationAccess *station, QObject *parent = nullptr);
    ~WebServer() override;

    // Listens as the plan's web part says: plain HTTP on a loopback address
    // without a certificate, HTTPS otherwise. Returns an error text, or an
    // empty one.
    QString listen(const NetworkPlan &plan);

    void stationChanged();

    // The program that draws the map (vurn --map); this program by default.
    void setMapProgram(const QString &path);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply {
        int status = 200;
        QJsonObject body;
    };

    Reply serveApi(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    void login(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket);
    Reply command(const QString &path, const QJsonObject &body, const WebSession &session,
                  const QString &address);
    Reply rotorOrder(const QJsonObject &body, int *rotor) const;
    Reply turnOrder(const QJsonObject &body, int rotor, double *azimuthDeg, QString *locator) const;
    Reply control(const QJsonObject &body, const WebSession &session, const QString &address);
    bool serveStatic(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket,
                     const QString &path);
    bool acceptUpgrade(const QHttpServerRequest &request, QTcpSocket *socket);

    // What one map shows: its request, its locators and the minute of its
    // night; the cache and the child are keyed by it.
    struct MapKey {
        int sizePx = 0;
        QString units;
        QString from;
        QString to;
        qint64 minute = 0;
        bool operator==(const MapKey &other) const
        {
            return sizePx == other.sizePx && units == other.units && from == other.from
                   && to == other.to && minute == other.minute;
        }
    };
    void serveMap(const QHttpServerRequest &request, const AnswerOrder::Ticket &ticket);
    void startMap(const MapKey &key);
    // The child ended, or never started: its map to everyone waiting, or
    // 503.
    void finishMap(bool drawn);
    // Both locators, when the station has them and they pass Calculate's
    // checks.
    std::optional<std::pair<QString, QString>> mapLocators() const;
    void takeViewer();

    // The session the request's cookie names, after the accounts file was
    // read again if it changed and the sessions pruned.
    const WebSession *sessionOf(const QByteArray &cookieHeader);
    // Ends the expired sessions and those whose account went or changed.
    void pruneSessions();
    bool foreignOrigin(const QByteArray &origin, const QByteArray &host) const;
    void endSession(quint64 id);
    void audit(const WebSession &session, const QString &address, const QString &what) const;
    void setController(const WebSession *session, const QString &address);

    // The 409 of a command while another session holds control.
    Reply heldByAnother() const;

    // The state every viewer is sent; and with the session's user and role.
    QJsonObject state() const;
    QJsonObject stateFor(const WebSession &session) const;
    void push();
    // Answers the ticket's request, in its turn on its connection.
    void send(const AnswerOrder::Ticket &ticket, int status, const QByteArray &type,
              const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &extra = {});
    void sendJson(const AnswerOrder::Ticket &ticket, const Reply &reply,
                  const QList<std::pair<QByteArray, QByteArray>> &extra = {});
    static void writeAnswer(QHttpServerResponder &responder, const AnswerOrder::Answer &answer);

    StationAccess *m_station;
    bool m_tls = false;
    WebAccounts m_accounts;
    WebSessions m_sessions;
    LoginThrottle m_throttle;
    // The session holding control (0: none) and its user's name.
    quint64 m_controllerId = 0;
    QString m_controller;
    // The status an upgrade that handleRequest refused is answered with.
    int m_upgradeRefusal = 404;

    AnswerOrder m_answers{&WebServer::writeAnswer};
    QHash<QWebSocket *, quint64> m_viewers;  // each live viewer's session
    QTimer m_pushTimer;
    bool m_pushPending = false;
    QByteArray m_lastPushed;
    QTimer m_pingTimer;
    QTimer m_staleTimer;

    QString m_mapProgram;
    QProcess *m_mapChild = nullptr;
    MapKey m_mapChildKey;
    QByteArray m_mapOutput;
    bool m_mapTimedOut = false;
    QTimer m_mapTimer;
    QList<AnswerOrder::Ticket> m_mapWaiters; // requests waiting for the child's map
    MapKey m_mapCachedKey;
    QByteArray m_mapCached;

    QStringList m_checking;  // the address of each password check under way
    QThreadPool m_checkers;  // last: waited for before anything else goes
};
