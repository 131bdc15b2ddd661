#include "network/web/webaccounts.h"

#include "network/web/privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sodium.h>

namespace {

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

bool WebAccounts::refresh(QStringList *problems)
{
    const QFileInfo info(filePath());
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (m_read && modified == m_readModified && size == m_readSize)
        return false;
    m_read = true;
    m_readModified = modified;
    m_readSize = size;
    m_accounts.clear();
    if (!info.exists())
        return true;
    QFile file(info.filePath());
    if (size > kMaxPrivateFileBytes || !file.open(QIODevice::ReadOnly)) {
        if (problems)
            *problems << QStringLiteral("cannot read the accounts file %1.").arg(file.fileName());
        return true;
    }
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther) && problems)
        *problems << QStringLiteral("the accounts file %1 can be read by others: chmod 600 it.")
                         .arg(file.fileName());
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(kSeparator);
        const std::optional<WebRole> role = parseRole(fields.value(1));
        if (fields.size() != 3 || !validName(fields[0]) || !role
            || !fields[2].startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX))) {
            if (problems)
                *problems << QStringLiteral("the accounts file %1 line %2 is no account; skipped.")
                                 .arg(file.fileName())
                                 .arg(lineNumber);
            continue;
        }
        m_accounts.append({fields[0], *role, fields[2].toLatin1()});
    }
    return true;
}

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
    refresh();
    for (WebAccount &known : m_accounts) {
        if (known.name == account.name) {
            known = account;
            return write();
        }
    }
    m_accounts.append(account);
    return write();
}

QString WebAccounts::remove(const QString &name)
{
    refresh();
    m_accounts.removeIf([&name](const WebAccount &account) { return account.name == name; });
    return write();
}

QString WebAccounts::write() const
{
    QByteArray text;
    for (const WebAccount &account : m_accounts)
        text += account.name.toUtf8() + ':' + roleName(account.role).toUtf8() + ':' + account.hash + '\n';
    return writePrivateFile(filePath(), text);
}

QByteArray WebAccounts::hashPassword(const QByteArray &password)
{
    if (sodium_init() < 0)
        return {};
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.constData(), size_t(password.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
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
