#pragma once

// Files only their owner may read (mode 0600): the web page's accounts and
// its private key.

#include <QByteArray>
#include <QString>

// A private file of the web page is small; a larger one is not one of ours.
constexpr qint64 kMaxPrivateFileBytes = 1024 * 1024;

// Writes `bytes` as the whole of `path`, creating its folder: a temporary
// file of its own made with mode 0600, synced and renamed over the old one,
// so that the text is never readable by others, an interrupted write leaves
// the old file and writers at once never take each other's temporary.
// Returns an error text, or an empty one.
QString writePrivateFile(const QString &path, const QByteArray &bytes);
