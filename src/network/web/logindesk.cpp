#include "network/web/logindesk.h"

#include "logging/logging.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

const QByteArray kCookieName = "vurn_session";

QByteArray cookieValue(const QByteArray &header)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(kCookieName + '='))
            return pair.mid(kCookieName.size() + 1);
    }
    return {};
}

// A user name as a client sent it, for the log: quoted, its first
// kLoggedNameChars characters, and '?' for each that is no printable one
// (a line break would forge a line of its own).
constexpr qsizetype kLoggedNameChars = 64;
QString loggedName(const QString &name)
{
    QString shown = name.left(kLoggedNameChars);
    for (QChar &character : shown) {
        if (!character.isPrint() || character == QLatin1Char('"'))
            character = QLatin1Char('?');
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

} // namespace

LoginDesk::LoginDesk(QObject *parent)
    : QObject(parent)
{
    m_sessionCheck.setInterval(kSessionCheckInterval);
    connect(&m_sessionCheck, &QTimer::timeout, this, &LoginDesk::pruneSessions);
    m_sessionCheck.start();
    m_checkers.setMaxThreadCount(1);
    refreshAccounts();
}

LoginDesk::~LoginDesk()
{
    m_checkers.waitForDone();
}

std::optional<WebReply> LoginDesk::login(const QByteArray &body, const QString &address,
                                         Waiting waiting, Answer answer)
{
    const QJsonObject fields = QJsonDocument::fromJson(body).object();
    const QString user = fields.value(QStringLiteral("user")).toString();
    if (m_throttle.blocked(address)) {
        noteThrottled(user, address);
        return WebReply{429, errorBody(QStringLiteral("Too many failed logins; wait a minute."))};
    }
    const QByteArray password = fields.value(QStringLiteral("password")).toString().toUtf8();
    if (user.isEmpty() || password.isEmpty() || password.size() > WebAccounts::kMaxPasswordBytes)
        return WebReply{400, errorBody(QStringLiteral("Give a user and a password."))};
    // The last check is kept for an address that is not suspect and waits
    // for no check of its own.
    const bool suspect = m_throttle.suspect(address) || checking(address);
    if (m_checks.size() >= kMaxLoginChecks - (suspect ? kKeptLoginChecks : 0))
        return WebReply{503, errorBody(QStringLiteral("Busy; try again."))};
    refreshAccounts();
    const WebAccount *account = m_accounts.find(user);
    const QByteArray hash = account ? account->hash : QByteArray();
    const quint64 id = ++m_lastCheck;
    m_checks.insert(id, Check{user, address, account ? std::optional(account->role) : std::nullopt,
                              std::move(waiting), std::move(answer)});
    // The check takes argon2id's time and memory: off the event loop, so
    // that the station serves everyone else meanwhile. What the client is
    // answered with stays on this thread. The pool runs the higher priority
    // first: a check for an address that is not suspect goes ahead of the
    // suspects' waiting.
    constexpr int kCleanPriority = 1;
    constexpr int kSuspectPriority = 0;
    m_checkers.start(
        [this, id, hash, password] {
            // An unknown user costs the same check as a known one, so that the
            // time taken does not tell which names exist.
            static const QByteArray unknownHash = WebAccounts::hashPassword("no account has this");
            const bool matches =
                WebAccounts::verifyPassword(hash.isEmpty() ? unknownHash : hash, password);
            QMetaObject::invokeMethod(
                this, [this, id, matches] { checked(id, matches); }, Qt::QueuedConnection);
        },
        suspect ? kSuspectPriority : kCleanPriority);
    return std::nullopt;
}

void LoginDesk::checked(quint64 id, bool matches)
{
    const Check check = m_checks.take(id);
    const bool valid = matches && check.role.has_value();
    if (!valid) {
        m_throttle.fail(check.address);
        qCWarning(lcWeb).noquote().nospace() << "web: login as " << loggedName(check.user) << " ("
                                             << check.address << ") failed: wrong user or password";
    }
    if (!check.waiting())
        return;
    WebReply reply{401, errorBody(QStringLiteral("Wrong user or password."))};
    QList<quint64> ended;
    if (valid) {
        const WebLogin session = m_sessions.start(check.user, *check.role, &ended);
        reply = {
            200,
            {{QStringLiteral("user"), check.user}, {QStringLiteral("role"), roleName(*check.role)}},
            {{"Set-Cookie",
              kCookieName + '=' + session.token + "; Path=/; Max-Age="
                  + QByteArray::number(qint64(std::chrono::seconds(WebSessions::kLifetime).count()))
                  + "; HttpOnly; SameSite=Strict" + (m_secure ? "; Secure" : "")}}};
    }
    check.answer(reply);
    // Sessions the new one pushed out of the table end like any.
    for (const quint64 gone : ended)
        emit sessionEnded(gone);
}

bool LoginDesk::checking(const QString &address) const
{
    return std::any_of(m_checks.cbegin(), m_checks.cend(),
                       [&address](const Check &check) { return check.address == address; });
}

const WebSession *LoginDesk::sessionOf(const QByteArray &cookieHeader)
{
    pruneSessions();
    return m_sessions.find(cookieValue(cookieHeader));
}

std::pair<QByteArray, QByteArray> LoginDesk::logout(const QByteArray &cookieHeader)
{
    m_sessions.end(cookieValue(cookieHeader));
    return {"Set-Cookie", kCookieName + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"
                              + (m_secure ? "; Secure" : "")};
}

void LoginDesk::refreshAccounts()
{
    QStringList problems;
    m_accounts.refresh(&problems);
    for (const QString &problem : problems)
        qCWarning(lcWeb).noquote() << problem;
}

void LoginDesk::pruneSessions()
{
    refreshAccounts();
    for (const quint64 id : m_sessions.prune(m_accounts))
        emit sessionEnded(id);
}

void LoginDesk::noteThrottled(const QString &user, const QString &address)
{
    if (m_throttleNoted.isValid()
        && !m_throttleNoted.hasExpired(std::chrono::milliseconds(kThrottleNoteInterval).count())) {
        ++m_throttledUnnoted;
        return;
    }
    m_throttleNoted.start();
    const QString since = m_throttledUnnoted > 0
                              ? QStringLiteral(" (and %1 more since the last such line)")
                                    .arg(std::exchange(m_throttledUnnoted, 0))
                              : QString();
    qCWarning(lcWeb).noquote().nospace() << "web: login as " << loggedName(user) << " (" << address
                                         << ") refused: too many failed logins" << since;
}
