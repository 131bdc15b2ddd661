#include "logging/logging.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <unistd.h>

// Debug messages are off by default: a service's log holds what its
// operator reads.
Q_LOGGING_CATEGORY(lcStation, "vurn.station", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "vurn.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeb, "vurn.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWindow, "vurn.window", QtInfoMsg)

namespace {

constexpr char kVurnCategoryPrefix[] = "vurn.";

QtMessageHandler previousHandler = nullptr;

bool isVurnCategory(const char *category)
{
    return category
           && std::strncmp(category, kVurnCategoryPrefix, sizeof kVurnCategoryPrefix - 1) == 0;
}

// The whole line in as few write() calls as the kernel takes (one, for a
// line of a log): a line from another thread never lands inside it, as it
// could between the pieces of a stream. Nothing is buffered, so nothing is
// lost when the program ends abruptly.
void writeToStandardError(const QByteArray &line)
{
    const char *data = line.constData();
    size_t left = size_t(line.size());
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // no standard error to tell of it either
        }
        data += written;
        left -= size_t(written);
    }
}

void vurnMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isVurnCategory(context.category))
        writeToStandardError("vurn: " + message.toUtf8() + '\n');
    else
        previousHandler(type, context, message);
}

} // namespace

void installVurnMessageHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = qInstallMessageHandler(vurnMessageHandler); });
}
