// How long a command takes from SendText to the far end of the line: the
// time from the call to all five bytes being readable on a pseudo-terminal
// master, beside the time the same bytes take on a real 38400-baud line.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "pty.h"
#include "rotator/rotatorcommand.h"
#include "rotator/rotatorport.h"
#include "stats.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSends = 1000;
constexpr std::chrono::seconds kArrivalTimeout{5};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    Pty pty;
    RotatorPort port;
    if (!port.OpenPort(QString::fromStdString(pty.slavePath()))) {
        std::fprintf(stderr, "cannot open %s\n", pty.slavePath().c_str());
        return 1;
    }

    std::vector<double> arrivalMs;
    std::vector<double> callMs;
    arrivalMs.reserve(kSends);
    callMs.reserve(kSends);
    for (int i = 0; i < kSends; ++i) {
        const std::string command = *vurn::RotateCommand(i % 360);
        const auto start = std::chrono::steady_clock::now();
        port.SendText(command);
        const auto returned = std::chrono::steady_clock::now();
        const std::string arrived = pty.read(kCommandBytes, kArrivalTimeout);
        const auto end = std::chrono::steady_clock::now();
        if (arrived != command) {
            std::fprintf(stderr, "send %d: wrong bytes arrived\n", i);
            return 1;
        }
        arrivalMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        callMs.push_back(std::chrono::duration<double, std::milli>(returned - start).count());
        // Between clicks the window's event loop runs; let it.
        QCoreApplication::processEvents();
    }

    // The time past the SendText call is the kernel carrying the bytes across
    // the pseudo-terminal, which a loaded machine delays by running its
    // worker late.
    std::fprintf(stderr, "SendText call alone: median %.4f ms, p99 %.4f ms, max %.4f ms\n",
                 percentile(callMs, 0.5), percentile(callMs, 0.99), percentile(callMs, 1.0));
    std::fprintf(stderr, "SendText to arrival: max %.4f ms\n", percentile(arrivalMs, 1.0));

    std::printf(
        "| SendText to the line, median | %.3f ms | %d five-byte commands, each until all its "
        "bytes are readable on a pseudo-terminal master; the bytes take %.3f ms on a "
        "38400-baud line |\n",
        percentile(arrivalMs, 0.5), kSends, kWireTimeMs);
    std::printf("| SendText to the line, p99 | %.3f ms | same sends; target at most %.3f ms, a "
                "quarter of the line's %.3f ms |\n",
                percentile(arrivalMs, 0.99), kTargetMs, kWireTimeMs);
    return 0;
}
