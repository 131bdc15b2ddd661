/*
 * Opens a pseudo-terminal pair and works it through the master descriptor, the slave's line
 * settings included. That descriptor is non-blocking, so write() returns at once, while read()
 * gets its waiting from waitFor(), which polls against a deadline fixed at the start. Once
 * closeMaster() has set the descriptor to -1, write() and the settings calls throw, and read()
 * waits out its timeout and returns nothing.
 */
#include "pty.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwSystemError(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Waits for `events` on `fd` until `deadline`; false when it passed first.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        // Worked out afresh on each pass, so signals cannot stretch the wait. A deadline 5 ms gone
        // gives -5, raised to 0 because poll() takes a negative timeout as forever.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(std::max<milliseconds::rep>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            throwSystemError("poll");
    }
}

} // namespace

Pty::Pty()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0)
        throwSystemError("posix_openpt");
    char *path = nullptr;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || !(path = ::ptsname(master_))) {
        // Saved first, since close() may change errno. The close is done by hand because the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(master_);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal slave");
    }
    slavePath_ = path;
}

Pty::~Pty()
{
    closeMaster();
}

void Pty::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // Makes a second call, such as the destructor's after a hang-up, do nothing.
    master_ = -1;
}

std::size_t Pty::write(std::string_view bytes)
{
    for (;;) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written >= 0)
            return std::size_t(written);
        if (errno == EAGAIN)
            return 0;
        if (errno != EINTR)
            throwSystemError("write to pseudo-terminal master");
    }
}

std::string Pty::read(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes;
    while (bytes.size() < count && waitFor(master_, POLLIN, deadline)) {
        char chunk[256];
        // With 600 bytes wanted and full chunks coming in, this asks for 256, 256 and then 88.
        const ssize_t got = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (got > 0)
            bytes.append(chunk, std::size_t(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break; // the slave end hung up
    }
    return bytes;
}

termios Pty::slaveTermios() const
{
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0)
        throwSystemError("tcgetattr");
    return settings;
}

void Pty::setSlaveTermios(const termios &settings)
{
    if (::tcsetattr(master_, TCSANOW, &settings) != 0)
        throwSystemError("tcsetattr");
}
