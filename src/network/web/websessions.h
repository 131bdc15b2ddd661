#pragma once

// The web page's sessions: who logged in, from a random token the browser
// keeps in a cookie. A session ends at logout, when its account goes or
// changes, or kLifetime after the login, whichever is first; and when the
// table is full, as start() says.
//
// Only a hash of each token is kept, never the token: the table, and the
// file it is kept in across restarts (keepIn()), name no session a reader
// could present. The file, written whole (mode 0600) after every change on
// a thread of its own, is a first line "vurn-sessions 1" and then a line a
// session, oldest first:
//   HASH EXPIRY ROLE USER
// HASH the token's BLAKE2b-256 in hex, EXPIRY the end of its lifetime in
// seconds since 1970 UTC, ROLE view, control or admin, USER the account.

#include "network/web/webaccounts.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <chrono>

struct WebSession {
    QByteArray digest; // the hash of its token: hex text of kDigestBytes bytes
    QString user;
    WebRole role = WebRole::View;
    QDeadlineTimer expiry;
    qint64 expiresAtSecs = 0; // the same moment, seconds since 1970 UTC, for the file
    quint64 id = 0;           // names the session without its secret (the control lock)
};

// A session just started: its token, for the cookie, and its id.
struct WebLogin {
    QByteArray token; // hex text of kTokenBytes random bytes
    quint64 id = 0;
};

class WebSessions
{
public:
    static constexpr std::chrono::hours kLifetime{12};
    static constexpr int kTokenBytes = 32;
    static constexpr int kDigestBytes = 32;
    // Sessions one user keeps at once (browsers and scripts, each logged
    // in); their oldest ends when another would exceed it, so that one
    // account logging in over and over ends nobody else's session.
    static constexpr int kMaxSessionsPerUser = 16;
    // Sessions kept at once, whoever they are: the memory of a station with
    // many accounts stays small. When another would exceed it, the oldest
    // session of the user who holds the most ends.
    static constexpr int kMaxSessions = 1024;

    WebSessions() = default;
    WebSessions(const WebSessions &) = delete;
    WebSessions &operator=(const WebSessions &) = delete;
    // Waits for the file's last write.
    ~WebSessions();

    // The sessions file in the settings folder, beside the accounts.
    static QString filePath();

    // Keeps the sessions in `path` from now on, taking those it holds that
    // have not expired in place of any in the table. A file that cannot be
    // read, or is not wholly a sessions file, keeps none: what is wrong is
    // returned (empty when nothing is), and the next change writes it anew.
    QString keepIn(const QString &path);

    // A new session for `user`; its token goes in the cookie. The ids of
    // the sessions it ended to stay within the bounds are added to `ended`.
    WebLogin start(const QString &user, WebRole role, QList<quint64> *ended);
    // The session whose token is `token`, its hash compared in constant
    // time; nothing when there is none or it expired.
    const WebSession *find(const QByteArray &token) const;
    // Ends the session of `token`; whether there was one.
    bool end(const QByteArray &token);
    // Ends the expired sessions and those whose account went or changed
    // role; returns the ids of the sessions ended.
    QList<quint64> prune(const WebAccounts &accounts);
    // Whether `user` has a session that has not expired.
    bool hasSession(const QString &user) const;

private:
    // The table to the file, when there is one, on the writer's thread.
    void save();

    QList<WebSession> m_sessions;
    quint64 m_lastId = 0;
    QString m_path;
    QThreadPool m_writer; // one thread: writes land in their order
};
