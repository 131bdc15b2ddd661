#pragma once

// The web page's accounts, one per line in $XDG_CONFIG_HOME/vurn/users
// (mode 0600, written whole through a temporary file, under the lock
// users.lock beside it):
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

#include <chrono>
#include <functional>
#include <future>
#include <optional>

enum class WebRole {
    View,    // sees the station
    Control, // may also turn, stop and park
    Admin,   // may also take control from whoever holds it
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
    // The shortest password a new one may be, characters (NIST SP 800-63B
    // 5.1.1.2). Only new passwords are held to it: accounts already in the
    // file log in as before.
    static constexpr int kMinPasswordCharacters = 8;

    // A running station waits this long for the file to be read again;
    // a read that takes longer is taken in by a later refresh().
    static constexpr std::chrono::milliseconds kReadWait{100};
    // A writer waits this long for another to finish with the file.
    static constexpr std::chrono::seconds kLockWait{10};

    // What one reading of the accounts file found.
    struct Contents {
        QList<WebAccount> accounts;
        // Reports of lines skipped, or of a file that cannot be read.
        QStringList problems;
        // False: there is something at the path that cannot be read as the
        // accounts file (a FIFO, a folder, too large); it has no accounts.
        bool readable = true;
    };
    // Reads the file at `path` on the calling thread; nothing there is no
    // accounts. A FIFO or device in its place is reported, never waited on.
    static Contents read(const QString &path);

    // The accounts file in the settings folder.
    static QString filePath();

    // Reads the file again when it changed since the last look (or was
    // never read): on a thread of its own, never the caller's (which may
    // serve the rotors), waiting for it at most kReadWait; meanwhile the
    // accounts stay as last read. The reports of a reading go to `problems`
    // once. Returns whether anything changed.
    bool refresh(QStringList *problems = nullptr);

    const QList<WebAccount> &accounts() const { return m_accounts; }
    const WebAccount *find(const QString &name) const;

    // Adds or replaces `account` and writes the file; an error text, or an
    // empty one. The file is read, changed and written under its lock, so
    // that writers run at once lose none of each other's accounts.
    QString store(const WebAccount &account);
    // Removes `name` and writes the file, as store(); `found` says whether
    // there was such an account (when there was none, nothing is written).
    QString remove(const QString &name, bool *found = nullptr);

    // The characters (Unicode code points) of a password as typed, UTF-8:
    // "é" is one, as the person typing it counts.
    static qsizetype characterCount(const QByteArray &password);
    // Whether `name` may name an account.
    static bool validName(const QString &name);
    // The argon2id hash of `password`; empty when it cannot be made (out of memory).
    static QByteArray hashPassword(const QByteArray &password);
    // Whether `password` matches `hash`, in time independent of where they differ.
    static bool verifyPassword(const QByteArray &hash, const QByteArray &password);

private:
    // Reads the file under its lock, lets `change` change the accounts and,
    // when it says it did, writes them; an error text, or empty.
    QString update(const std::function<bool(QList<WebAccount> &)> &change);

    QList<WebAccount> m_accounts;
    bool m_read = false;
    QDateTime m_readModified;
    qint64 m_readSize = -1;
    std::future<Contents> m_reading; // valid while a read is under way
};
