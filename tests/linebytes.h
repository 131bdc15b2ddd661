#pragma once

// What reaches a controller's line in a test, read while Qt's event loop
// turns, so that the code under test can send meanwhile.

#include "pty.h"

#include <QByteArray>
#include <QtTest>

#include <chrono>
#include <string>

// The next `count` bytes on `line`, waiting at most `timeoutMs`; fewer when
// they do not all come, for the caller to compare and report.
inline QByteArray LineBytes(Pty &line, std::size_t count, int timeoutMs)
{
    std::string got;
    (void)QTest::qWaitFor(
        [&] {
            got += line.read(count - got.size(), std::chrono::milliseconds(0));
            return got.size() >= count;
        },
        timeoutMs);
    return QByteArray::fromStdString(got);
}
