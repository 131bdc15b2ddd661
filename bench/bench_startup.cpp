// How fast VURN starts and how much memory it takes, against a bare Qt
// Widgets program with a window of the same size (barewindow.cpp).
//
// Each run times one program from just before it is spawned to the first
// frame of its window: exposed, painted and handed to the window system.
// VURN runs as shipped, on the rotator simulator's pseudo-terminal, so its
// port is open by then. Neither program knows it is timed: the firstframe
// plugin, loaded into both through QT_QPA_GENERIC_PLUGINS, writes the time of
// the first frame to a pipe and ends the program, and its peak resident set
// comes from wait4(). The two programs run in pairs, so that a noisy moment
// slows both, in an order drawn at random for each pair: a neighbour on the
// machine busy at a steady beat would otherwise fall on the same member of
// every pair. Each figure is the median of the per-pair ratios.
//
//   bench_startup PLATFORM    offscreen, or xcb (needs an X server in DISPLAY)
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "stats.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 40;
// Runs of each program before the timed ones, to fill the page cache and
// font caches as an everyday start finds them.
constexpr int kWarmUpPairs = 2;
// Fixed, so that every run draws the same order.
constexpr std::mt19937::result_type kOrderSeed = 0x56'55'52'4E; // "VURN"
constexpr double kTargetRatio = 1.10;
// Far beyond any start-up; only a broken run waits this long.
constexpr std::chrono::seconds kRunTimeout{30};
constexpr double kKiBPerMiB = 1024.0;

const char kBareTitle[] = "Bare Qt Widgets";
const char kVurnTitlePrefix[] = "VURN   V";

[[noreturn]] void throwSystemError(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads a line from `fd` (blocking until `deadline`); nullopt on end of file
// or timeout before a newline.
std::optional<std::string> readLine(int fd, Clock::time_point deadline)
{
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throwSystemError("poll");
        if (ready == 0)
            return std::nullopt;
        char byte;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (byte == '\n')
            return line;
        line += byte;
    }
}

// A child process with its standard output on a pipe and its standard error
// in a temporary file, shown if something goes wrong.
class Child
{
public:
    // Descriptors the caller opened without O_CLOEXEC are passed on as well.
    Child(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throwSystemError("pipe");
        stdout_ = out[0];
        std::FILE *log = std::tmpfile();
        if (!log)
            throwSystemError("tmpfile");
        log_ = log;
        ::fcntl(fileno(log), F_SETFD, FD_CLOEXEC);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fileno(log), STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const std::string &variable : environment)
            envp.push_back(const_cast<char *>(variable.c_str()));
        envp.push_back(nullptr);

        start_ = Clock::now();
        const int error =
            ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (error != 0) {
            errno = error;
            throwSystemError("spawn " + arguments[0]);
        }
        name_ = arguments[0];
    }

    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        std::fclose(log_);
    }

    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    Clock::time_point start() const { return start_; }
    int output() const { return stdout_; }

    // Waits for the child to end; its peak resident set in KiB. Throws if it
    // did not end well.
    long waitForExit()
    {
        int status = 0;
        rusage usage{};
        if (::wait4(pid_, &status, 0, &usage) != pid_)
            throwSystemError("wait4");
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("ended with status " + std::to_string(status));
        return usage.ru_maxrss;
    }

    void terminate()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    [[noreturn]] void fail(const std::string &what)
    {
        std::string message = name_ + ": " + what;
        std::rewind(log_);
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, log_)) > 0)
            message.append(chunk, got);
        throw std::runtime_error(message);
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::FILE *log_ = nullptr;
    std::string name_;
    Clock::time_point start_;
};

// This process's environment with `settings` ("NAME=value") in place of any
// variables of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string> &settings)
{
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &setting : settings)
            replaced = replaced || startsWith(setting, name);
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

struct Run {
    double startupMs;
    double peakRssMiB;
};

// One start of `arguments`, until its first frame and then its end.
Run timeStart(const std::vector<std::string> &arguments, const std::string &platform,
              const std::string &titlePrefix)
{
    int report[2];
    if (::pipe(report) != 0)
        throwSystemError("pipe");
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);

    Child child(arguments, environmentWith({
                               "QT_QPA_PLATFORM=" + platform,
                               "QT_QPA_GENERIC_PLUGINS=firstframe",
                               "QT_PLUGIN_PATH=" VURN_BENCH_PLUGIN_DIR,
                               "VURN_FIRST_FRAME_FD=" + std::to_string(report[1]),
                           }));
    ::close(report[1]);
    const std::optional<std::string> line = readLine(report[0], Clock::now() + kRunTimeout);
    ::close(report[0]);
    if (!line)
        child.fail("showed no window");

    char *titleStart = nullptr;
    const long long shownNs = std::strtoll(line->c_str(), &titleStart, 10);
    const std::string title = *titleStart == ' ' ? std::string(titleStart + 1) : std::string();
    if (!startsWith(title, titlePrefix))
        child.fail("first showed the window '" + title + "'");
    const long peakKiB = child.waitForExit();

    const auto shown = Clock::time_point(std::chrono::nanoseconds(shownNs));
    return {std::chrono::duration<double, std::milli>(shown - child.start()).count(),
            double(peakKiB) / kKiBPerMiB};
}

// The rotator controller simulator; its device for VURN's --port.
class Simulator
{
public:
    Simulator()
        : child_({VURN_BENCH_ROTSIM}, environmentWith({}))
    {
        const std::optional<std::string> line =
            readLine(child_.output(), Clock::now() + kRunTimeout);
        if (!line || !startsWith(*line, "device "))
            child_.fail("gave no device");
        device_ = line->substr(std::strlen("device "));
    }
    ~Simulator() { child_.terminate(); }

    const std::string &device() const { return device_; }

private:
    Child child_;
    std::string device_;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s offscreen|xcb\n", argv[0]);
        return 2;
    }
    const std::string platform = argv[1];
    const std::string where = platform == "xcb" ? "Xvfb" : platform;

    try {
        Simulator simulator;
        const std::vector<std::string> vurn{VURN_BENCH_VURN, "--port", simulator.device()};
        const std::vector<std::string> bare{VURN_BENCH_BARE};

        std::mt19937 order(kOrderSeed);
        std::bernoulli_distribution vurnFirst;
        std::vector<double> vurnMs, bareMs, startupRatios, vurnMiB, bareMiB, memoryRatios;
        for (int pair = 0; pair < kWarmUpPairs + kPairs; ++pair) {
            Run vurnRun{}, bareRun{};
            if (vurnFirst(order)) {
                vurnRun = timeStart(vurn, platform, kVurnTitlePrefix);
                bareRun = timeStart(bare, platform, kBareTitle);
            } else {
                bareRun = timeStart(bare, platform, kBareTitle);
                vurnRun = timeStart(vurn, platform, kVurnTitlePrefix);
            }
            std::fprintf(stderr, "%s pair %d: VURN %.1f ms %.1f MiB, bare %.1f ms %.1f MiB\n",
                         where.c_str(), pair, vurnRun.startupMs, vurnRun.peakRssMiB,
                         bareRun.startupMs, bareRun.peakRssMiB);
            if (pair < kWarmUpPairs)
                continue;
            vurnMs.push_back(vurnRun.startupMs);
            bareMs.push_back(bareRun.startupMs);
            startupRatios.push_back(vurnRun.startupMs / bareRun.startupMs);
            vurnMiB.push_back(vurnRun.peakRssMiB);
            bareMiB.push_back(bareRun.peakRssMiB);
            memoryRatios.push_back(vurnRun.peakRssMiB / bareRun.peakRssMiB);
        }

        std::printf("| Start-up to the first frame, %s | %.2f × the bare program (VURN %.1f ms, "
                    "bare %.1f ms) | from spawning the program to its window's first frame "
                    "painted and handed to the window system, VURN with its port open on the "
                    "simulator's pseudo-terminal; against a bare Qt Widgets window of the same "
                    "size with four line edits and four buttons; %d runs of each in pairs; "
                    "median of the per-pair ratios and of the times (fastest runs: VURN %.1f ms, "
                    "bare %.1f ms); target at most %.2f |\n",
                    where.c_str(), median(startupRatios), median(vurnMs), median(bareMs), kPairs,
                    percentile(vurnMs, 0.0), percentile(bareMs, 0.0), kTargetRatio);
        std::printf("| Peak resident set, %s | %.2f × the bare program (VURN %.1f MiB, bare "
                    "%.1f MiB) | the same runs, each ended at its first frame; peak resident set "
                    "from wait4(); target at most %.2f |\n",
                    where.c_str(), median(memoryRatios), median(vurnMiB), median(bareMiB),
                    kTargetRatio);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 1;
    }
    return 0;
}
