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

// A stop as the line carries it, "S\r". Ahead of it the line may carry a
// bare CR, which ends a command the stop cut short: whether one comes
// depends on how soon after the command before it the stop came, so both
// are right, and a test that is not about that CR reads the stop with
// this, which leaves it out.
inline QByteArray StopOnLine(Pty &line, int timeoutMs)
{
    QByteArray got = LineBytes(line, 2, timeoutMs);
    if (got.startsWith('\r'))
        got = got.mid(1) + LineBytes(line, 1, timeoutMs);
    return got;
}
