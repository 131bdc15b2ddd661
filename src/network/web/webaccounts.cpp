/*
 * Keeps the accounts in memory and in a text file, and hashes and checks their passwords. The file
 * is parsed by read(), which refresh() runs on another thread when the file's time or size has
 * changed, and which update() calls directly while holding the lock. store() and remove() hand
 * update() a function that edits the list just read; the file is then rewritten whole and the list
 * becomes m_accounts. find() looks in m_accounts alone, so a change made by another program shows
 * only after a refresh() has taken it in.
 */
#include "network/web/webaccounts.h"

#include "network/web/privatefile.h"
#include "station/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <thread>

namespace {

// Neither a valid name, a role nor an argon2id string contains a colon, so an account line splits
// into exactly three fields.
const QLatin1Char kSeparator(':');

} // namespace

QString roleName(WebRole role)
{
    switch (role) {
    case WebRole::Admin:
        return QStringLiteral("admin");
    case WebRole::Control:
        return QStringLiteral("control");
    case WebRole::View:
        break;
    }
    return QStringLiteral("view");
}

// Compares with roleName(), so the two cannot drift apart. The match is exact: "admin" is a role,
// "Admin" is none.
std::optional<WebRole> parseRole(const QString &text)
{
    for (const WebRole role : {WebRole::View, WebRole::Control, WebRole::Admin}) {
        if (text == roleName(role))
            return role;
    }
    return std::nullopt;
}

QString WebAccounts::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/vurn/users");
}

bool WebAccounts::validName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
    return pattern.match(name).hasMatch();
}

WebAccounts::Contents WebAccounts::read(const QString &path)
{
    Contents contents;
    const RegularFile file = readRegularFile(path, kMaxPrivateFileBytes);
    // A missing file still counts as readable, which lets update() create the first one; the
    // failure below clears the flag, and update() then refuses to write.
    if (file.outcome == RegularFile::Outcome::Missing)
        return contents;
    if (file.outcome != RegularFile::Outcome::Read) {
        contents.readable = false;
        contents.problems
            << QStringLiteral("cannot read the accounts file %1: %2.").arg(path, file.reason);
        return contents;
    }
    if (QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        contents.problems << QStringLiteral(
                                 "the accounts file %1 can be read by others: chmod 600 it.")
                                 .arg(path);
    int lineNumber = 0;
    // Blank lines are counted too, so the number reported is the one an editor shows. The text
    // after the last line break is an empty piece and is skipped.
    for (const QByteArray &bytes : file.bytes.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(kSeparator);
        const std::optional<WebRole> role = parseRole(fields.value(1));
        // The field count is tested first, as the indexing after it relies on three fields;
        // value(1) above gives an empty text when there is no second one.
        if (fields.size() != 3 || !validName(fields[0]) || !role
            || !fields[2].startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX))) {
            contents.problems << QStringLiteral(
                                     "the accounts file %1 line %2 is no account; skipped.")
                                     .arg(path)
                                     .arg(lineNumber);
            continue;
        }
        contents.accounts.append({fields[0], *role, fields[2].toLatin1()});
    }
    return contents;
}

bool WebAccounts::refresh(QStringList *problems)
{
    // A valid future means a read is still under way: no second one is started, and this call just
    // polls it with a wait of 0.
    const bool started = !m_reading.valid();
    if (started) {
        const QFileInfo info(filePath());
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        const qint64 size = info.exists() ? info.size() : -1;
        if (m_read && modified == m_readModified && size == m_readSize)
            return false;
        // Noted before the read begins, so a change made to the file during it differs from these
        // values and leads to another read later.
        m_read = true;
        m_readModified = modified;
        m_readSize = size;
        // The task holds its own copy of the path and uses no member, so the detached thread may
        // outlive this object.
        std::packaged_task<Contents()> reading([path = info.filePath()] { return read(path); });
        m_reading = reading.get_future();
        // Left to end by itself: a read that never ends holds up nobody.
        std::thread(std::move(reading)).detach();
    }
    // A read just started is waited for a moment, so that a request right
    // after a change is answered by the new accounts.
    if (m_reading.wait_for(started ? std::chrono::milliseconds(kReadWait)
                                   : std::chrono::milliseconds(0))
        != std::future_status::ready)
        return false;
    // get() also makes the future invalid, which lets the next call look at the file again. A file
    // that could not be read yields an empty list, and that replaces the accounts as well.
    Contents contents = m_reading.get();
    m_accounts = contents.accounts;
    if (problems)
        *problems << contents.problems;
    return true;
}

// The pointer leads into m_accounts and must not be kept across refresh(), store() or remove(). If
// a name occurs twice, the first entry is found.
const WebAccount *WebAccounts::find(const QString &name) const
{
    for (const WebAccount &account : m_accounts) {
        if (account.name == name)
            return &account;
    }
    return nullptr;
}

QString WebAccounts::store(const WebAccount &account)
{
    return update([&account](QList<WebAccount> &accounts) {
        for (WebAccount &known : accounts) {
            if (known.name == account.name) {
                known = account;
                return true;
            }
        }
        accounts.append(account);
        return true;
    });
}

QString WebAccounts::remove(const QString &name, bool *found)
{
    return update([&name, found](QList<WebAccount> &accounts) {
        const bool removed = accounts.removeIf([&name](const WebAccount &account) {
            return account.name == name;
        }) > 0;
        // Set only when the change runs: if update() fails before that, `found` keeps the caller's
        // value.
        if (found)
            *found = removed;
        return removed;
    });
}

QString WebAccounts::update(const std::function<bool(QList<WebAccount> &)> &change)
{
    const QString path = filePath();
    // The folder comes before the lock, because the lock file lies in it. The lock is held until
    // this function returns, so it covers the read, the change and the write.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot write %1.").arg(path);
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(int(std::chrono::milliseconds(kLockWait).count())))
        return QStringLiteral("Cannot lock %1: another program holds %1.lock; nothing changed.")
            .arg(path);
    // Read under the lock: what another writer stored just before is kept.
    Contents contents = read(path);
    if (!contents.readable)
        return contents.problems.join(QLatin1Char(' ')) + QStringLiteral(" Nothing changed.");
    if (!change(contents.accounts))
        return {};
    QByteArray text;
    for (const WebAccount &account : contents.accounts)
        text += account.name.toUtf8() + ':' + roleName(account.role).toUtf8() + ':' + account.hash
                + '\n';
    if (const QString error = writePrivateFile(path, text); !error.isEmpty())
        return error;
    // Taken over only after the write succeeded, so a failed one leaves the accounts in memory as
    // they were.
    m_accounts = contents.accounts;
    return {};
}

qsizetype WebAccounts::characterCount(const QByteArray &password)
{
    // Each code point has one lead byte; the rest of its bytes are
    // 10xxxxxx. Counted in place, so that no copy of the password is made.
    return std::count_if(password.begin(), password.end(), [](char byte) {
        // For "é", bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which makes
        // one character.
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
}

QByteArray WebAccounts::hashPassword(const QByteArray &password)
{
    if (sodium_init() < 0)
        return {};
    char hash[crypto_pwhash_STRBYTES];
    // The string carries its own random salt and cost limits. Hashing one password twice therefore
    // gives different texts, to be compared through verifyPassword(), and hashes made under other
    // limits still verify.
    if (crypto_pwhash_str_alg(hash, password.constData(), size_t(password.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return QByteArray(hash);
}

bool WebAccounts::verifyPassword(const QByteArray &hash, const QByteArray &password)
{
    if (sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(), size_t(password.size()))
           == 0;
}
