#pragma once

// The web page's accounts, one per line in $XDG_CONFIG_HOME/vurn/users
// (mode 0600, written whole through a temporary file):
//
//   NAME:ROLE:HASH
//
// NAME is 1 to 32 of A-Z a-z 0-9 . _ -; ROLE is view, control or admin;
// HASH is libsodium's argon2id string ($argon2id$v=19$m=…). No password is
// ever stored. Lines that do not read so are reported and skipped.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class WebRole {
    View,     // sees the station
    Control,  // may also turn, stop and park
    Admin,    // may also take control from whoever holds it
};

QString roleName(WebRole role);
std::optional<WebRole> parseRole(const QString &text);

struct WebAccount {
    QString name;
    WebRole role = WebRole::View;
    QByteArray hash;
};

class WebAccounts
{
public:
    // The longest password taken, bytes: argon2 takes any length, but a
    // request body is small and a typed password smaller.
    static constexpr int kMaxPasswordBytes = 1024;

    // The accounts file in the settings folder.
    static QString filePath();

    // Reads the file again when it changed since the last read (or was
    // never read); the reports of lines skipped, or of a file that cannot
    // be read, go to `problems`. Returns whether anything changed.
    bool refresh(QStringList *problems = nullptr);

    const QList<WebAccount> &accounts() const { return m_accounts; }
    const WebAccount *find(const QString &name) const;

    // Adds or replaces `account` and writes the file; an error text, or an
    // empty one.
    QString store(const WebAccount &account);
    // Removes `name` and writes the file; an error text, or empty.
    QString remove(const QString &name);

    // Whether `name` may name an account.
    static bool validName(const QString &name);
    // The argon2id hash of `password`; empty when it cannot be made (out of memory).
    static QByteArray hashPassword(const QByteArray &password);
    // Whether `password` matches `hash`, in time independent of where they differ.
    static bool verifyPassword(const QByteArray &hash, const QByteArray &password);

private:
    QString write() const;

    QList<WebAccount> m_accounts;
    bool m_read = false;
    QDateTime m_readModified;
    qint64 m_readSize = -1;
};
