/*
 * Keeps the table of logged-in web sessions in memory, oldest first, and mirrors it to a file so
 * that logins outlast a restart. keepIn() loads the table and sets the path; until it has run,
 * save() writes nothing and sessions live in memory alone. start() appends a session and hands out
 * its random token, and find() hashes a presented token to look it up again. start(), end() and
 * prune() each save after changing the table, handing a finished text to a one-thread pool, so
 * callers don't wait for the disk.
 */
#include "network/web/websessions.h"

#include "logging/logging.h"
#include "network/web/privatefile.h"
#include "station/regularfile.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>

namespace {

const QByteArray kFileHeader = "vurn-sessions 1";

// The hash a token is kept as, in hex.
QByteArray digestOf(const QByteArray &token)
{
    unsigned char digest[WebSessions::kDigestBytes];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       size_t(token.size()), nullptr, 0);
    // Two hex digits a byte and the closing null that sodium_bin2hex() writes: 32 bytes make 65
    // chars, and the returned array holds the 64 digits.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return QByteArray(hex);
}

qint64 lifetimeSecs()
{
    return std::chrono::seconds(WebSessions::kLifetime).count();
}

} // namespace

WebSessions::~WebSessions()
{
    // Writes still queued finish here, so the file ends with the last saved table.
    m_writer.waitForDone();
}

QString WebSessions::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/vurn/web-sessions");
}

QString WebSessions::keepIn(const QString &path)
{
    // Set before the file is read, so that after a failed load the next save still goes to this
    // path.
    m_path = path;
    // With a single thread, queued writes run in the order they were started, and an older table
    // can't overwrite a newer one.
    m_writer.setMaxThreadCount(1);
    const RegularFile file = readRegularFile(path, kMaxPrivateFileBytes);
    if (file.outcome == RegularFile::Outcome::Missing)
        return {};
    if (file.outcome != RegularFile::Outcome::Read)
        return QStringLiteral("cannot read the sessions file %1: %2; every user logs in again.")
            .arg(path, file.reason);
    const auto damaged = [&](int lineNumber) {
        return QStringLiteral("the sessions file %1 is damaged at line %2; every user logs in "
                              "again.")
            .arg(path)
            .arg(lineNumber);
    };
    QList<QByteArray> lines = file.bytes.split('\n');
    if (lines.value(0) != kFileHeader)
        return damaged(1);
    // A file ending in a newline splits into one empty last piece, which is not a session line.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    static const QRegularExpression digestForm(
        QStringLiteral("^[0-9a-f]{%1}$").arg(kDigestBytes * 2));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<WebSession> kept;
    QHash<QString, int> counts;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const int lineNumber = int(index) + 1;
        const QList<QByteArray> fields = lines[index].split(' ');
        bool number = false;
        const qint64 expiresAt = fields.value(1).toLongLong(&number);
        const std::optional<WebRole> role = parseRole(QString::fromLatin1(fields.value(2)));
        const QString user = QString::fromUtf8(fields.value(3));
        // The size is tested first because fields[0] needs a field to exist, while value() above
        // gives an empty one for those missing. Expired lines count towards their user's bound
        // too: a 17th line for one user is damage even if the first 16 have expired.
        if (fields.size() != 4 || !digestForm.match(QString::fromLatin1(fields[0])).hasMatch()
            || !number || !role || !WebAccounts::validName(user)
            || ++counts[user] > kMaxSessionsPerUser || kept.size() >= kMaxSessions)
            return damaged(lineNumber);
        if (expiresAt <= now)
            continue;
        // A clock set back never lengthens a session past its lifetime.
        const qint64 leftSecs = std::min(expiresAt - now, lifetimeSecs());
        kept.append({fields[0], user, *role, QDeadlineTimer(std::chrono::seconds(leftSecs)),
                     now + leftSecs, 0});
    }
    // Ids are not in the file. They are given out only once every line has passed, so a damaged
    // file uses up none and leaves the table as it was.
    for (WebSession &session : kept)
        session.id = ++m_lastId;
    m_sessions = std::move(kept);
    return {};
}

void WebSessions::save()
{
    if (m_path.isEmpty())
        return;
    QByteArray text = kFileHeader + '\n';
    for (const WebSession &session : std::as_const(m_sessions))
        text += session.digest + ' ' + QByteArray::number(session.expiresAtSecs) + ' '
                + roleName(session.role).toLatin1() + ' ' + session.user.toUtf8() + '\n';
    // The text is built on the caller's thread and the task owns its copies, so the writer never
    // touches m_sessions while it changes.
    m_writer.start([path = m_path, text = std::move(text)] {
        if (const QString failure = writePrivateFile(path, text); !failure.isEmpty())
            qCWarning(lcWeb).noquote()
                << "web:" << failure << "Sessions may not outlast a restart.";
    });
}

WebLogin WebSessions::start(const QString &user, WebRole role, QList<quint64> *ended)
{
    // Sessions are kept oldest first: the first of a user is their oldest.
    QHash<QString, int> counts;
    for (const WebSession &session : std::as_const(m_sessions))
        ++counts[session.user];
    const auto oldestWhere = [this](const auto &belongs) {
        return std::find_if(m_sessions.cbegin(), m_sessions.cend(), belongs);
    };
    auto leaving = m_sessions.cend();
    // Tested before the table's bound: a user at 16 gives up their own oldest, which also keeps a
    // full table from growing.
    if (counts.value(user) >= kMaxSessionsPerUser) {
        leaving = oldestWhere([&](const WebSession &session) { return session.user == user; });
    } else if (m_sessions.size() >= kMaxSessions) {
        // The table isn't empty here, so there is a maximum. On a tie the oldest session among the
        // tied users goes: with counts 5, 5 and 3, the older of the first two users' oldest.
        const int most = *std::max_element(counts.cbegin(), counts.cend());
        leaving = oldestWhere(
            [&](const WebSession &session) { return counts.value(session.user) == most; });
    }
    if (leaving != m_sessions.cend()) {
        // The id is read before the erase, which invalidates the iterator.
        ended->append(leaving->id);
        m_sessions.erase(leaving);
    }
    unsigned char random[kTokenBytes];
    randombytes_buf(random, sizeof random);
    char hex[kTokenBytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    sodium_memzero(random, sizeof random);
    const QByteArray token(hex);
    sodium_memzero(hex, sizeof hex);
    m_sessions.append({digestOf(token), user, role, QDeadlineTimer(kLifetime),
                       QDateTime::currentSecsSinceEpoch() + lifetimeSecs(), ++m_lastId});
    save();
    return {token, m_lastId};
}

// The result points into m_sessions and holds only until the table next changes.
const WebSession *WebSessions::find(const QByteArray &token) const
{
    if (token.size() != kTokenBytes * 2)
        return nullptr;
    // Every session is compared, each in constant time: neither the time
    // taken nor the order tells a guesser how close a token came.
    const QByteArray digest = digestOf(token);
    const WebSession *found = nullptr;
    for (const WebSession &session : m_sessions) {
        // Both sides are 64 hex digits, as digestOf() makes them and keepIn() demands of the file,
        // so the compare stays within both arrays.
        if (sodium_memcmp(session.digest.constData(), digest.constData(), size_t(digest.size()))
            == 0)
            found = &session;
    }
    // An expired session can stay in the table until prune() runs, so expiry is checked here as
    // well.
    return found && !found->expiry.hasExpired() ? found : nullptr;
}

bool WebSessions::end(const QByteArray &token)
{
    const WebSession *session = find(token);
    if (!session)
        return false;
    // Copied first, because removing entries moves the one `session` points to.
    const quint64 id = session->id;
    m_sessions.removeIf([id](const WebSession &one) { return one.id == id; });
    save();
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
    // Nothing is written when nothing ended, so frequent calls cost no disk writes.
    if (!ended.isEmpty())
        save();
    return ended;
}

bool WebSessions::hasSession(const QString &user) const
{
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(), [&](const WebSession &session) {
        return session.user == user && !session.expiry.hasExpired();
    });
}
