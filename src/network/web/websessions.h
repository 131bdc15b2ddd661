#pragma once

// The web page's sessions: who logged in, from a random token the browser
// keeps in a cookie. A session ends at logout, when its account goes or
// changes, or kLifetime after the login, whichever is first.

#include "network/web/webaccounts.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>

struct WebSession {
    QByteArray token;   // hex text of kTokenBytes random bytes
    QString user;
    WebRole role = WebRole::View;
    QDeadlineTimer expiry;
    quint64 id = 0;     // names the session without its secret (the control lock)
};

class WebSessions
{
public:
    static constexpr std::chrono::hours kLifetime{12};
    static constexpr int kTokenBytes = 32;
    // Sessions kept at once; the oldest ends when another would exceed it.
    static constexpr int kMaxSessions = 256;

    // A new session for `user`; its token goes in the cookie.
    const WebSession &start(const QString &user, WebRole role);
    // The session whose token is `token`, compared in constant time; nothing
    // when there is none or it expired.
    const WebSession *find(const QByteArray &token) const;
    // Ends the session of `token`; whether there was one.
    bool end(const QByteArray &token);
    // Ends the expired sessions and those whose account went or changed
    // role; returns the ids of the sessions ended.
    QList<quint64> prune(const WebAccounts &accounts);

private:
    QList<WebSession> m_sessions;
    quint64 m_lastId = 0;
};
