#pragma once

// The station's web page and its JSON API, served to browsers with Qt's
// HTTP server, over TLS on any address but a loopback one.
//
// The API (request and answer bodies are JSON objects):
//   POST /api/login {user, password}  200 {user, role} and the session
//                                     cookie; 401; 429 after kMaxFailures
//   POST /api/logout                  200; the session ends here too
//   GET  /api/state                   200 {target, heading|null, link,
//                                     controlledBy|null, rotors, user, role}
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
// Errors answer {error: text}: 400 a body that is no JSON object or a bad
// value, 401 no session, 403 a view account's command or a foreign Origin,
// 404, 405, 409 another session holds control, 413 a body over 4 KiB,
// 431 headers over 16 KiB, 503 no controller link.
//
// Control: one session at a time holds it; its user's name is shown to all.
// A turn, jog, long path or park by a control or admin account takes it
// when nobody holds it, and is refused (409) when another session does; an
// admin may take it from that session. Stop is a safety command: any
// control or admin account may stop at any time, holding control or not.
// Every command and every change of control is written to standard error
// with the user, the address and the azimuth.

#include "network/web/loginthrottle.h"
#include "network/web/webaccounts.h"
#include "network/web/websessions.h"
#include "station/networkservice.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

class QHttpServerResponder;
class QWebSocket;

class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPushInterval{100};
    // Viewers are pinged this often, and closed when no answer came for
    // ConnectionGuard::kIdleTimeout.
    static constexpr std::chrono::seconds kPingInterval{10};
    // A viewer this far behind in reading is closed rather than queued for.
    static constexpr qint64 kSlowViewerBytes = 64 * 1024;
    // Passwords checked at once (each takes argon2id's memory and time off
    // the event loop); a login past that is answered 503.
    static constexpr int kMaxLoginChecks = 4;

    explicit WebServer(StationAccess *station, QObject *parent = nullptr);
    ~WebServer() override;

    // Listens as the plan's web part says: plain HTTP on a loopback address
    // without a certificate, HTTPS otherwise. Returns an error text, or an
    // empty one.
    QString listen(const NetworkPlan &plan);

    void stationChanged();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply {
        int status = 200;
        QJsonObject body;
    };

    Reply serveApi(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    void login(const QHttpServerRequest &request, QTcpSocket *socket);
    Reply command(const QString &path, const QJsonObject &body, const WebSession &session,
                  const QString &address);
    Reply turnOrder(const QJsonObject &body, double *azimuthDeg) const;
    Reply control(const QJsonObject &body, const WebSession &session, const QString &address);
    bool serveStatic(const QHttpServerRequest &request, QTcpSocket *socket, const QString &path);
    bool acceptUpgrade(const QHttpServerRequest &request);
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
    void send(QTcpSocket *socket, const QHttpServerRequest &request, int status,
              const QByteArray &type, const QByteArray &body,
              const QList<std::pair<QByteArray, QByteArray>> &extra = {});
    static void respond(QHttpServerResponder &responder, int status, const QByteArray &type,
                        const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &extra);
    void sendJson(QTcpSocket *socket, const QHttpServerRequest &request, const Reply &reply,
                  const QList<std::pair<QByteArray, QByteArray>> &extra = {});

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

    QHash<QWebSocket *, quint64> m_viewers;  // each live viewer's session
    QTimer m_pushTimer;
    bool m_pushPending = false;
    QByteArray m_lastPushed;
    QTimer m_pingTimer;

    int m_loginChecks = 0;
    QThreadPool m_checkers;  // last: waited for before anything else goes
};
