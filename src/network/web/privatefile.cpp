#include "network/web/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

QString writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QString error = QStringLiteral("Cannot write %1.").arg(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return error;
    const QString temporary = path + QStringLiteral(".new");
    QFile::remove(temporary);
    QFile file(temporary);
    // Created with the owner's bits only: never readable by others, not even
    // between its creation and a later chmod.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return error;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written
        || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
               != 0) {
        QFile::remove(temporary);
        return error;
    }
    return {};
}
