#pragma once

// The web page's sessions: who logged in, from a random token the browser
// keeps in a cookie. A session ends at logout, when its account goes or
// changes, or kLifetime after the login, whichever is first; and when the
// table is full, as start() says.

#include "network/web/webaccounts.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>

struct WebSession {
    QByteArray token; // hex text of kTokenBytes random bytes
    QString user;
    WebRole role = WebRole::View;
    QDeadlineTimer expiry;
    quint64 id = 0; // names the session without its secret (the control lock)
};

class WebSessions
{
public:
    static constexpr std::chrono::hours kLifetime{12};
    static constexpr int kTokenBytes = 32;
    // Sessions one user keeps at once (browsers and scripts, each logged
    // in); their oldest ends when another would exceed it, so that one
    // account logging in over and over ends nobody else's session.
    static constexpr int kMaxSessionsPerUser = 16;
    // Sessions kept at once, whoever they are: the memory of a station with
    // many accounts stays small. When another would exceed it, the oldest
    // session of the user who holds the most ends.
    static constexpr int kMaxSessions = 1024;

    // A new session for `user`; its token goes in the cookie. The ids of
    // the sessions it ended to stay within the bounds are added to `ended`.
    const WebSession &start(const QString &user, WebRole role, QList<quint64> *ended);
    // The session whose token is `token`, compared in constant time; nothing
    // when there is none or it expired.
    const WebSession *find(const QByteArray &token) const;
    // Ends the session of `token`; whether there was one.
    bool end(const QByteArray &token);
    // Ends the expired sessions and those whose account went or changed
    // role; returns the ids of the sessions ended.
    QList<quint64> prune(const WebAccounts &accounts);
    // Whether `user` has a session that has not expired.
    bool hasSession(const QString &user) const;

private:
    QList<WebSession> m_sessions;
    quint64 m_lastId = 0;
};
