#include "network/web/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

QString writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QString error = QStringLiteral("Cannot write %1.").arg(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return error;
    // A temporary of this writer's own beside the file, made with the
    // owner's bits only (QTemporaryFile's 0600): never readable by others,
    // not even between its creation and a later chmod, and never another
    // writer's. Removed with `file` unless it became the file.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return error;
    const bool written =
        file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written
        || std::rename(QFile::encodeName(file.fileName()).constData(),
                       QFile::encodeName(path).constData())
               != 0)
        return error;
    file.setAutoRemove(false);
    return {};
}
