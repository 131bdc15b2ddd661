#include "station/regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFile failure(RegularFile::Outcome outcome, const QString &reason)
{
    RegularFile file;
    file.outcome = outcome;
    file.reason = reason;
    return file;
}

RegularFile systemFailure(int error)
{
    if (error == ENOENT)
        return failure(RegularFile::Outcome::Missing, QStringLiteral("there is no such file"));
    return failure(RegularFile::Outcome::Failed, QString::fromLocal8Bit(std::strerror(error)));
}

RegularFile notRegular()
{
    return failure(RegularFile::Outcome::NotRegular, QStringLiteral("it is not a regular file"));
}

RegularFile tooLarge(qint64 maxBytes)
{
    return failure(RegularFile::Outcome::TooLarge,
                   QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
}

} // namespace

RegularFile readRegularFile(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may itself act (a
    // serial line raises its control lines), and a FIFO is never ours.
    struct stat status {
    };
    if (::stat(name.constData(), &status) != 0)
        return systemFailure(errno);
    if (!S_ISREG(status.st_mode))
        return notRegular();
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return systemFailure(errno);
    RegularFile file;
    // The path may have been replaced since: what counts is what was opened.
    if (::fstat(descriptor, &status) != 0) {
        file = systemFailure(errno);
    } else if (!S_ISREG(status.st_mode)) {
        file = notRegular();
    } else if (status.st_size > maxBytes) {
        file = tooLarge(maxBytes);
    } else {
        // Read to the end, or one byte past the limit: a file that grew
        // since fstat is still caught.
        file.outcome = RegularFile::Outcome::Read;
        file.bytes.resize(qsizetype(status.st_size) + 1);
        qsizetype got = 0;
        while (got <= maxBytes) {
            if (got == file.bytes.size())
                file.bytes.resize(qsizetype(std::min<qint64>(2 * got, maxBytes + 1)));
            const ssize_t count =
                ::read(descriptor, file.bytes.data() + got, size_t(file.bytes.size() - got));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                file = systemFailure(errno);
                break;
            }
            if (count == 0)
                break;
            got += count;
        }
        if (file.outcome == RegularFile::Outcome::Read && got > maxBytes)
            file = tooLarge(maxBytes);
        else if (file.outcome == RegularFile::Outcome::Read)
            file.bytes.truncate(got);
    }
    ::close(descriptor);
    return file;
}
