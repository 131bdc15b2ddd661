#pragma once

// A pseudo-terminal pair standing in for a serial line: the slave is the
// device a program opens, the master is the controller's end of the cable.
// Used by the controller simulator, the serial link's tests and its
// benchmark.

#include <chrono>
#include <string>
#include <string_view>

#include <termios.h>

class Pty
{
public:
    // Opens a fresh pair. Throws std::system_error if the system has none to give.
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // The device path of the slave end, e.g. /dev/pts/3.
    const std::string &slavePath() const { return slavePath_; }
    // Non-blocking descriptor of the master end; -1 once closed.
    int master() const { return master_; }

    // Hangs up the line, as an unplugged adapter does to the program.
    void closeMaster();

    // Writes what the slave's input queue has room for, without waiting;
    // returns how many bytes that was. Throws std::system_error when the
    // write fails.
    std::size_t write(std::string_view bytes);

    // Reads from the master until `count` bytes have come or `timeout` has
    // passed, whichever is first; returns what came.
    std::string read(std::size_t count, std::chrono::milliseconds timeout);

    // The slave's line settings. On Linux the master's termios calls act on
    // the slave, so these work while a program holds the slave exclusively.
    termios slaveTermios() const;
    void setSlaveTermios(const termios &settings);

private:
    int master_ = -1;
    std::string slavePath_;
};
