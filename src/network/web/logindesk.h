#pragma once

// The web page's logins and sessions: a login's password checked against
// the accounts file (webaccounts.h) off the event loop, the session it
// starts (websessions.h) and its cookie, the addresses refused after too
// many failures (loginthrottle.h), and the sessions that end by
// themselves. The server asks it who a request's cookie names.
//
// Every failed or throttled login is written to standard error with the
// name tried and the address.

#include "network/web/loginthrottle.h"
#include "network/web/webaccounts.h"
#include "network/web/webreply.h"
#include "network/web/websessions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class LoginDesk : public QObject
{
    Q_OBJECT

public:
    // Expired sessions end, and give up control, even when nobody asks:
    // looked for this often.
    static constexpr std::chrono::seconds kSessionCheckInterval{10};
    // Logins refused by the throttle are written at most this often.
    static constexpr std::chrono::seconds kThrottleNoteInterval{1};
    // Passwords checked at once (each takes argon2id's memory and time off
    // the event loop); a login past that is answered 503.
    static constexpr int kMaxLoginChecks = 4;
    // Of those, the checks only an address may take that is not suspect to
    // the login throttle and has no check under way: guesses from addresses
    // that failed (or their networks) cannot keep a right password from
    // elsewhere from being checked.
    static constexpr int kKeptLoginChecks = 1;

    explicit LoginDesk(QObject *parent = nullptr);
    // Waits for the password checks under way.
    ~LoginDesk() override;

    // The session cookie is sent only over TLS.
    void setSecure(bool secure) { m_secure = secure; }
    // Sessions outlast a restart in `path` (WebSessions::keepIn()).
    QString keepSessionsIn(const QString &path) { return m_sessions.keepIn(path); }

    // Whether a password check of the client's is still to be answered.
    using Waiting = std::function<bool()>;
    using Answer = std::function<void(const WebReply &)>;
    // POST /api/login with `body` from `address`: its answer now (400, 429,
    // 503), or none while the password is checked; `answer` is then called
    // with it on this thread, if `waiting` says the client still waits (200
    // {user, role} and the session cookie, or 401). No session starts for a
    // client that went.
    std::optional<WebReply> login(const QByteArray &body, const QString &address, Waiting waiting,
                                  Answer answer);
    // The session the request's Cookie header names, after the accounts
    // file was read again if it changed and the sessions pruned.
    const WebSession *sessionOf(const QByteArray &cookieHeader);
    // Ends the session the Cookie header names: the Set-Cookie header that
    // clears it in the browser too. sessionEnded() is not emitted for it.
    std::pair<QByteArray, QByteArray> logout(const QByteArray &cookieHeader);
    // Whether `user` has a session that has not expired.
    bool hasSession(const QString &user) const { return m_sessions.hasSession(user); }

signals:
    // The session `id` ended by itself: expired, its account gone or
    // changed, or pushed out of the table by a newer one.
    void sessionEnded(quint64 id);

private:
    struct Check {
        QString user;
        QString address;
        std::optional<WebRole> role; // none: no such account
        Waiting waiting;
        Answer answer;
    };
    // The check `id` done: the password matched or not.
    void checked(quint64 id, bool matches);
    // The accounts file read again if it changed (webaccounts.h); what is
    // wrong with it is written to standard error, once a change.
    void refreshAccounts();
    // Ends the expired sessions and those whose account went or changed.
    void pruneSessions();
    // A login refused while its address is throttled, written at most once
    // per kThrottleNoteInterval (an address hammering on is answered, but
    // does not flood the log).
    void noteThrottled(const QString &user, const QString &address);
    bool checking(const QString &address) const;

    bool m_secure = false;
    WebAccounts m_accounts;
    WebSessions m_sessions;
    LoginThrottle m_throttle;
    QTimer m_sessionCheck;
    // Since the last throttled login was written, and those not written.
    QElapsedTimer m_throttleNoted;
    int m_throttledUnnoted = 0;
    // The password checks under way, by a number of their own.
    QHash<quint64, Check> m_checks;
    quint64 m_lastCheck = 0;
    QThreadPool m_checkers; // last: waited for before anything else goes
};
