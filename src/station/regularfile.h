#pragma once

// Reading one of the small files the station reads (the settings file, the
// web page's accounts, its certificate and key) without ever waiting on it:
// a FIFO or a device in its place would hold the reading thread in open()
// or read() until something else wrote to it. Such a path is refused, not
// opened; the file is opened without blocking and without being inherited
// by children, checked again on the open descriptor to be a regular file,
// and read whole from that descriptor.

#include <QByteArray>
#include <QString>

struct RegularFile {
    enum class Outcome {
        Read,       // `bytes` holds the whole file
        Missing,    // nothing at the path
        NotRegular, // a folder, FIFO, socket or device
        TooLarge,   // over the limit given: not one of ours
        Failed,     // it could not be opened or read
    };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    // Why it was not read, as the end of a sentence naming the file ("it is
    // not a regular file"); empty when it was.
    QString reason;
};

RegularFile readRegularFile(const QString &path, qint64 maxBytes);
