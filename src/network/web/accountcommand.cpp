// vurn --add-user and --remove-user (station/accountcommands.h).

#include "station/accountcommands.h"

#include "network/web/webaccounts.h"

#include <QByteArray>

#include <iostream>
#include <string>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace {

void say(const QString &text)
{
    std::cerr << "vurn: " << text.toStdString() << std::endl;
}

// One line of standard input without its line end; on a terminal, typed
// without echo after `prompt`. Nothing at the end of the input.
std::optional<QByteArray> readPassword(const char *prompt)
{
    // Piped input gets no prompt, and its terminal settings are left alone.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        // Echo is cleared in a copy, so `saved` can be put back unchanged. TCSAFLUSH also discards
        // what was typed before the switch.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so the line is ended here.
        std::cerr << std::endl;
    }
    // Tested only after the terminal is restored, so end of input leaves echo on as well. An empty
    // line is not the end: it gives an empty password.
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QByteArray password = QByteArray::fromStdString(line);
    // sodium_memzero() is used because a compiler may drop a plain clearing of memory that is not
    // read again.
    sodium_memzero(line.data(), line.size());
    return password;
}

} // namespace

// Name and role are checked before the password is asked for, so a mistyped argument costs no
// typing. Nothing is stored until every check has passed and the hash exists; the exit code tells
// wrong arguments, a refused password and a failed hash or store apart.
extern "C" Q_DECL_EXPORT int vurnAddUser(const char *name, const char *role)
{
    const QString user = QString::fromUtf8(name);
    if (!WebAccounts::validName(user)) {
        say(QStringLiteral("an account name is 1 to 32 of the letters A-Z and a-z, digits, '.', "
                           "'_' and '-'."));
        return kExitAccountUsage;
    }
    const std::optional<WebRole> webRole = parseRole(QString::fromUtf8(role));
    if (!webRole) {
        say(QStringLiteral("--role takes view, control or admin."));
        return kExitAccountUsage;
    }
    std::optional<QByteArray> password = readPassword("Password: ");
    // Only a person typing unseen is asked twice; a pipe needs to supply just one line.
    if (password && ::isatty(STDIN_FILENO)) {
        const std::optional<QByteArray> again = readPassword("The same password again: ");
        if (!again || *again != *password) {
            say(QStringLiteral("the two passwords differ; nothing changed."));
            return kExitAccountRefused;
        }
    }
    // End of input is tested first, which keeps the dereferences valid. The maximum is in bytes,
    // the minimum in characters, and these differ for UTF-8 text beyond ASCII.
    if (!password || password->size() > WebAccounts::kMaxPasswordBytes
        || WebAccounts::characterCount(*password) < WebAccounts::kMinPasswordCharacters) {
        say(QStringLiteral("give a password of at least %1 characters (and at most %2 bytes) on "
                           "standard input; nothing changed.")
                .arg(WebAccounts::kMinPasswordCharacters)
                .arg(WebAccounts::kMaxPasswordBytes));
        if (password)
            sodium_memzero(password->data(), size_t(password->size()));
        return kExitAccountRefused;
    }
    const QByteArray hash = WebAccounts::hashPassword(*password);
    // Only the hash is needed from here on, so the plain text is wiped before the result is even
    // looked at.
    sodium_memzero(password->data(), size_t(password->size()));
    if (hash.isEmpty()) {
        say(QStringLiteral("cannot hash the password (out of memory?)."));
        return kExitAccountFile;
    }
    WebAccounts accounts;
    if (const QString error = accounts.store({user, *webRole, hash}); !error.isEmpty()) {
        say(error);
        return kExitAccountFile;
    }
    say(QStringLiteral("the account %1 (%2) is in %3.")
            .arg(user, roleName(*webRole), WebAccounts::filePath()));
    return 0;
}

extern "C" Q_DECL_EXPORT int vurnRemoveUser(const char *name)
{
    const QString user = QString::fromUtf8(name);
    WebAccounts accounts;
    bool found = false;
    // An error text means the removal failed; no error with `found` still false means there was no
    // such account, which exits as a usage mistake.
    if (const QString error = accounts.remove(user, &found); !error.isEmpty()) {
        say(error);
        return kExitAccountFile;
    }
    if (!found) {
        say(QStringLiteral("there is no account %1 in %2.").arg(user, WebAccounts::filePath()));
        return kExitAccountUsage;
    }
    say(QStringLiteral("the account %1 is removed.").arg(user));
    return 0;
}

// C linkage carries no parameter types, so a signature that drifted from the header's function
// type would not show at link time; here it stops the build.
static_assert(std::is_same_v<decltype(&vurnAddUser), VurnAddUserFunction>);
static_assert(std::is_same_v<decltype(&vurnRemoveUser), VurnRemoveUserFunction>);
