// How long Stop takes to reach the controller after a burst of turns on a
// slow line: the built-in link at 1200 baud on a pseudo-terminal, 300 turns
// as fast as they can be asked for, then stop() at a random moment up to two
// command times later; timed from the stop() call to the S command's CR
// having crossed the line to the far end.
//
// A pseudo-terminal carries bytes as fast as they are written, so a reader
// thread plays the line at 1200 baud: it takes one byte off the master per
// byte time (10 bits). Two such lines:
// - the system's output queue: the reader drains the master at once into a
//   queue of its own and sends from it a byte per byte time; in packet mode
//   the master reports the port's flush, and the queue is emptied then
//   (the byte under way still completes), as a UART driver does;
// - a bare reader that reads the master a byte per byte time: the flush
//   cannot reach what the pseudo-terminal has passed to the master side,
//   so a command under way arrives whole before the stop.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.
// An optional argument sets the number of runs of each.

#include "pty.h"
#include "rotator/rotatorport.h"
#include "stats.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr qint32 kBaud = 1200;
// Each byte on the wire is a start bit, 8 data bits and a stop bit.
constexpr qint64 kBitsPerByte = 10;
constexpr microseconds kByteTime{kBitsPerByte * 1'000'000 / kBaud};
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
// The port's stop when a command is under way: a CR ending it, then S CR.
constexpr char kStopAfterCut[] = "\rS\r";
constexpr microseconds kCommandTime = kByteTime * qint64(kCommandBytes);
// The goal: the stop at the far end within the time of the command under
// way, and a margin.
constexpr double kGoalSlackMs = 10.0;
const double kGoalMs =
    std::chrono::duration<double, std::milli>(kCommandTime).count() + kGoalSlackMs;

constexpr int kDefaultRuns = 200;
constexpr int kTurnsPerBurst = 300;
constexpr int kFullCircleDeg = 360;
// The stop comes this long after the burst at the most.
constexpr microseconds kLongestPause = 2 * kCommandTime;
// Long enough for a stop to arrive on any line this plays.
constexpr std::chrono::seconds kStopTimeout{5};
// After the stop's CR, how long the far end is watched for a turn that
// should not come: past the time the port would send the next one.
constexpr microseconds kAfterStopWatch = 3 * kCommandTime;
// The line at rest between runs.
constexpr milliseconds kSettle{100};

// The far end of a 1200-baud line on the master of a pseudo-terminal.
class LineReader
{
public:
    LineReader(int master, bool systemQueue)
        : m_master(master)
        , m_systemQueue(systemQueue)
    {
        if (m_systemQueue) {
            int on = 1;
            ::ioctl(m_master, TIOCPKT, &on);
        }
        m_thread = std::thread(&LineReader::run, this);
    }
    ~LineReader()
    {
        m_quit = true;
        m_thread.join();
    }

    // Forgets what arrived so far.
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_arrived.clear();
        m_stopArrived.reset();
    }
    // When the CR of the first S command since reset() arrived, if it has.
    std::optional<Clock::time_point> stopArrived() const
    {
        const std::lock_guard lock(m_mutex);
        return m_stopArrived;
    }
    // What arrived after that S command.
    std::string afterStop() const
    {
        const std::lock_guard lock(m_mutex);
        const std::size_t stop = m_arrived.find("S\r");
        return stop == std::string::npos ? std::string() : m_arrived.substr(stop + 2);
    }

private:
    void arrive(char byte, Clock::time_point at)
    {
        const std::lock_guard lock(m_mutex);
        m_arrived += byte;
        if (!m_stopArrived && m_arrived.size() >= 2
            && m_arrived.compare(m_arrived.size() - 2, 2, "S\r") == 0)
            m_stopArrived = at;
    }

    // Waits for the master to have something to read, up to `until`.
    bool readable(Clock::time_point until) const
    {
        const auto left = std::max(until - Clock::now(), Clock::duration::zero());
        const auto leftNs = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{time_t(leftNs / 1'000'000'000), long(leftNs % 1'000'000'000)};
        pollfd watched{m_master, POLLIN, 0};
        return ::ppoll(&watched, 1, &timeout, nullptr) > 0;
    }

    void run()
    {
        // When the byte on the wire has crossed, and which byte it is.
        std::optional<std::pair<Clock::time_point, char>> onWire;
        std::string queue;
        Clock::time_point lastEnd;
        while (!m_quit) {
            const Clock::time_point wake = onWire ? onWire->first : Clock::now() + milliseconds(10);
            if (m_systemQueue) {
                if (readable(wake)) {
                    char chunk[512];
                    const ssize_t got = ::read(m_master, chunk, sizeof chunk);
                    // Packet mode: a data packet starts with TIOCPKT_DATA;
                    // otherwise the one byte is the line's status.
                    if (got > 1 && chunk[0] == TIOCPKT_DATA)
                        queue.append(chunk + 1, std::size_t(got - 1));
                    else if (got == 1 && (chunk[0] & TIOCPKT_FLUSHWRITE))
                        queue.clear();
                }
            } else if (onWire) {
                std::this_thread::sleep_until(onWire->first);
            } else if (readable(wake)) {
                // The byte goes on the wire as it comes, or once the one
                // before it has crossed; it is read off the master when it
                // has crossed.
                const Clock::time_point start = std::max(Clock::now(), lastEnd);
                onWire = {start + kByteTime, '\0'};
            }
            const Clock::time_point now = Clock::now();
            if (onWire && now >= onWire->first) {
                char byte = onWire->second;
                if (!m_systemQueue && ::read(m_master, &byte, 1) != 1)
                    continue;
                arrive(byte, onWire->first);
                lastEnd = onWire->first;
                onWire.reset();
            }
            if (m_systemQueue && !onWire && !queue.empty()) {
                onWire = {std::max(now, lastEnd) + kByteTime, queue.front()};
                queue.erase(0, 1);
            }
        }
    }

    const int m_master;
    const bool m_systemQueue;
    std::atomic<bool> m_quit{false};
    mutable std::mutex m_mutex;
    std::string m_arrived;
    std::optional<Clock::time_point> m_stopArrived;
    std::thread m_thread;
};

void serveFor(microseconds span)
{
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(microseconds(100));
    }
}

struct Result {
    std::vector<double> stopMs;
    // Runs where a turn reached the far end after the stop.
    int staleTurns = 0;
};

// Runs of turns then stop, on `port` with `reader` at the far end; empty
// when a stop did not arrive.
std::optional<Result> measure(RotatorPort &port, LineReader &reader, int runs)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<qint64> pauseUs(0, kLongestPause.count());
    Result result;
    for (int run = 0; run < runs; ++run) {
        serveFor(kSettle);
        reader.reset();
        for (int i = 0; i < kTurnsPerBurst; ++i)
            port.turnTo((run * 7 + i) % kFullCircleDeg);
        serveFor(microseconds(pauseUs(random)));

        const auto start = Clock::now();
        port.stop();
        std::optional<Clock::time_point> arrived;
        while (!(arrived = reader.stopArrived()) && Clock::now() - start < kStopTimeout) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(microseconds(100));
        }
        if (!arrived) {
            std::fprintf(stderr, "run %d: the stop did not arrive\n", run);
            return std::nullopt;
        }
        result.stopMs.push_back(
            std::chrono::duration<double, std::milli>(*arrived - start).count());
        serveFor(kAfterStopWatch);
        if (reader.afterStop().find('M') != std::string::npos)
            ++result.staleTurns;
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;

    const double commandMs = std::chrono::duration<double, std::milli>(kCommandTime).count();
    for (const bool systemQueue : {true, false}) {
        Pty pty;
        RotatorPort port(QString::fromStdString(pty.slavePath()), kBaud);
        if (!port.openLink()) {
            std::fprintf(stderr, "cannot open %s\n", pty.slavePath().c_str());
            return 1;
        }
        std::optional<Result> result;
        {
            LineReader reader(pty.master(), systemQueue);
            result = measure(port, reader, runs);
        }
        if (!result)
            return 1;
        const double p50 = median(result->stopMs);
        const double p99 = percentile(result->stopMs, 0.99);
        std::fprintf(stderr, "%s: max %.1f ms\n", systemQueue ? "system queue" : "bare reader",
                     percentile(result->stopMs, 1.0));
        const std::string stale = result->staleTurns == 0
                                      ? std::string("no turn reached the far end after a stop")
                                      : std::to_string(result->staleTurns)
                                            + " runs had a turn reach the far end after the stop";
        if (systemQueue) {
            std::printf(
                "| Stop after a burst of turns to the line, 1200 baud | median %.1f ms, p99 %.1f ms "
                "| %d runs of %d turns as fast as asked for, then stop() at a random moment up to "
                "two command times later; from the call until the S command's CR has crossed a "
                "pseudo-terminal played as a 1200-baud line (a reader thread keeps the output "
                "queue, sends a byte per %.2f ms, and empties the queue when the port flushes it); "
                "%s; goal p99 at most %.1f ms, one %.1f ms command and 10 ms (%s) |\n",
                p50, p99, runs, kTurnsPerBurst,
                std::chrono::duration<double, std::milli>(kByteTime).count(), stale.c_str(),
                kGoalMs, commandMs, p99 <= kGoalMs ? "met" : "not met");
        } else {
            std::printf(
                "| Stop after a burst of turns, 1200 baud, bare reader | median %.1f ms, p99 %.1f ms "
                "| the same runs, the master read a byte per byte time: the flush cannot reach "
                "what the pseudo-terminal has handed to the master, so the command under way "
                "arrives whole before the stop (%.1f ms and the stop's own %.1f ms at the most, "
                "and however far the reader thread falls behind on a loaded machine); %s |\n",
                p50, p99, commandMs,
                std::chrono::duration<double, std::milli>(kByteTime).count()
                    * double(std::strlen(kStopAfterCut)),
                stale.c_str());
        }
    }
    return 0;
}
