/*
 * Keeps login sessions in one in-memory list, appended in login order, and looks them up by random
 * token. find() and hasSession() pass over expired sessions but leave them in the list, so they
 * count towards the limits until prune() or start() removes them. start() and prune() report the
 * ids they ended, while end() only says whether it ended one.
 */
#include "network/web/websessions.h"

#include <QHash>

#include <sodium.h>

#include <algorithm>

const WebSession &WebSessions::start(const QString &user, WebRole role, QList<quint64> *ended)
{
    // Sessions are kept oldest first: the first of a user is their oldest.
    QHash<QString, int> counts;
    for (const WebSession &session : std::as_const(m_sessions))
        ++counts[session.user];
    const auto oldestWhere = [this](const auto &belongs) {
        return std::find_if(m_sessions.cbegin(), m_sessions.cend(), belongs);
    };
    auto leaving = m_sessions.cend();
    // The user's own limit is tested first, so a user with 16 sessions loses their own oldest even
    // when the table is full too.
    if (counts.value(user) >= kMaxSessionsPerUser) {
        leaving = oldestWhere([&](const WebSession &session) { return session.user == user; });
    } else if (m_sessions.size() >= kMaxSessions) {
        // The table is full here, so counts has entries and max_element() has something to point
        // at.
        const int most = *std::max_element(counts.cbegin(), counts.cend());
        // With two users tied at the most, the older of their first sessions goes.
        leaving = oldestWhere(
            [&](const WebSession &session) { return counts.value(session.user) == most; });
    }
    if (leaving != m_sessions.cend()) {
        ended->append(leaving->id);
        m_sessions.erase(leaving);
    }
    unsigned char random[kTokenBytes];
    randombytes_buf(random, sizeof random);
    char hex[kTokenBytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    sodium_memzero(random, sizeof random);
    m_sessions.append({QByteArray(hex), user, role, QDeadlineTimer(kLifetime), ++m_lastId});
    sodium_memzero(hex, sizeof hex);
    // The reference points into the list, so it holds only until the list next changes.
    return m_sessions.constLast();
}

const WebSession *WebSessions::find(const QByteArray &token) const
{
    // sodium_memcmp() below reads 64 characters from both tokens, so other lengths must be turned
    // away first.
    if (token.size() != kTokenBytes * 2)
        return nullptr;
    // Every session is compared, each in constant time: neither the time
    // taken nor the order tells a guesser how close a token came.
    const WebSession *found = nullptr;
    for (const WebSession &session : m_sessions) {
        if (sodium_memcmp(session.token.constData(), token.constData(), size_t(token.size())) == 0)
            found = &session;
    }
    return found && !found->expiry.hasExpired() ? found : nullptr;
}

bool WebSessions::end(const QByteArray &token)
{
    const WebSession *session = find(token);
    if (!session)
        return false;
    // The id is copied because removeIf() moves or destroys what session points to.
    const quint64 id = session->id;
    m_sessions.removeIf([id](const WebSession &one) { return one.id == id; });
    return true;
}

QList<quint64> WebSessions::prune(const WebAccounts &accounts)
{
    QList<quint64> ended;
    m_sessions.removeIf([&](const WebSession &session) {
        const WebAccount *account = accounts.find(session.user);
        const bool gone = session.expiry.hasExpired() || !account || account->role != session.role;
        if (gone)
            ended << session.id;
        return gone;
    });
    return ended;
}

bool WebSessions::hasSession(const QString &user) const
{
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(), [&](const WebSession &session) {
        return session.user == user && !session.expiry.hasExpired();
    });
}
