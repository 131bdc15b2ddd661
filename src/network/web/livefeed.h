#pragma once

// The web page's live state: the viewers of GET /api/live, a WebSocket
// each, and what they are sent.
//
// The protocol: the server sends the state (as /api/state, without user and
// role) as one text message when the viewer is taken, and again on every
// change, at most once per kPushInterval; the viewer sends nothing. A
// message from it is a client misbehaving: read no further than
// kMaxViewerMessageBytes, and the viewer closed (Policy Violated).
//
// A live viewer is held to what it reads: its unsent bytes are looked at
// after every write to it (a state, a ping, Qt's answer to its pings) and
// it is closed past kSlowViewerBytes; it is closed when no answer to the
// server's own ping, which carries a random payload, came for
// ConnectionGuard::kIdleTimeout.
//
// The feed owns the viewers (its children) and the connections' bookkeeping
// until each is taken; who may watch is the web server's to say
// (webserver.h), as it is who the viewers' sessions belong to.

#include "network/web/websessions.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;
class QWebSocket;

class LiveFeed : public QObject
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
    // Viewers send no messages; what one sends is refused, and read no
    // further than this.
    static constexpr quint64 kMaxViewerMessageBytes = 1024;
    // What is read from a viewer at a time: Qt answers each ping it sends,
    // so its unsent bytes grow by at most this before they are looked at.
    // More than the largest frame a viewer may send (kMaxViewerMessageBytes
    // and its header, at most 14 bytes).
    static constexpr qint64 kViewerReadBytes = 4 * 1024;

    // `state` is what every viewer is sent.
    explicit LiveFeed(std::function<QJsonObject()> state, QObject *parent = nullptr);

    // An upgrade was accepted on `socket`: the viewer made from it comes to
    // take() next.
    void expect(QTcpSocket *socket);
    // Takes `viewer` as one of `session`'s, and sends it the state; closes
    // it (Policy Violated) without a session or when its upgrade's
    // connection was never expected.
    void take(std::unique_ptr<QWebSocket> viewer, const WebSession *session);
    // The state may have changed: it is pushed when it did, the first change
    // at once, those within kPushInterval after it together at its end.
    void stateChanged();
    // Closes the viewers of the session `id`.
    void closeSession(quint64 id);
    // Whether `user` has a live page open.
    bool watches(const QString &user) const;

signals:
    // A viewer of `user`'s closed.
    void viewerLeft(const QString &user);

private:
    struct Viewer {
        quint64 sessionId = 0;
        QString user;
        // The connection below it, whose unsent bytes are the viewer's.
        QPointer<QTcpSocket> socket;
        // The last ping's: only a viewer that read the ping can echo it.
        QByteArray pingPayload;
    };

    QByteArray stateBytes() const;
    void push();
    void ping();
    // Closes `viewer` when it is too far behind in reading.
    void checkBacklog(QWebSocket *viewer);

    std::function<QJsonObject()> m_state;
    QHash<QWebSocket *, Viewer> m_viewers;
    // Connections whose upgrade was accepted, until their viewer is taken.
    QList<QPointer<QTcpSocket>> m_upgrading;
    QTimer m_pushTimer;
    bool m_pushPending = false;
    QByteArray m_lastPushed;
    QTimer m_pingTimer;
    QTimer m_staleTimer;
};
