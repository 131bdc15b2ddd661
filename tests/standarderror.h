#pragma once

// What the process writes to standard error while it lives, or until its
// text is read. The descriptor itself is sent to a file, so that whatever
// writes to it is caught: a stream, a message handler or a module.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

class StandardError
{
public:
    StandardError()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardError() { restore(); }
    StandardError(const StandardError &) = delete;
    StandardError &operator=(const StandardError &) = delete;

    // All that was written so far; what comes next is caught as well.
    QByteArray soFar() const
    {
        std::fflush(stderr);
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

    // All that was written; standard error is the process's own again.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};
