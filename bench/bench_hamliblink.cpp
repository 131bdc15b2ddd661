// How long a turn takes from HamlibLink::turnTo() (what a Rotate click
// calls) to its request reaching a rotctld on the loopback interface,
// beside Hamlib's own rotctl client making the same request: one process
// per request, and one process kept running with its requests on standard
// input.
//
// The daemon is Hamlib's `rotctld -m 1` (its dummy rotator). A relay in
// this process sits between the client and the daemon, passes every byte
// on, and notes the time each `P` line (rotctld's set-position request)
// arrives from the client and each answer leaves the daemon.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "rotator/hamliblink.h"
#include "stats.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr int kWarmUpRequests = 20;
// Long enough for any request to arrive; a request that takes longer ends
// the benchmark with an error.
constexpr auto kArrivalTimeout = std::chrono::seconds(10);
// Time for a fresh daemon or relay to take connections.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// rotctld's set-position request begins with this; every answer it sends
// to a set-position request ends with an "RPRT n" line.
constexpr char kRequestStart[] = "P ";
constexpr char kAnswerStart[] = "RPRT ";

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A TCP listener on 127.0.0.1 at a port the system picks.
int listenOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The relay: passes bytes between each client and its own connection to
// the daemon, and notes when a request line comes in and an answer goes
// out.
class Relay
{
public:
    explicit Relay(quint16 daemonPort)
        : m_daemonPort(daemonPort)
        , m_listener(listenOnLoopback(m_port))
    {
        if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
            std::exit(1);
        m_thread = std::thread(&Relay::run, this);
    }
    ~Relay()
    {
        const char stop = 0;
        if (::write(m_stopPipe[1], &stop, 1) != 1)
            std::perror("relay stop");
        m_thread.join();
        for (const Pair &pair : m_pairs) {
            ::close(pair.client.fd);
            ::close(pair.daemon.fd);
        }
        ::close(m_listener);
        ::close(m_stopPipe[0]);
        ::close(m_stopPipe[1]);
    }

    quint16 port() const { return m_port; }

    // Forgets what has been noted so far.
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_answers = 0;
    }

    // When the `count`-th request line since reset() arrived, and its text.
    bool waitForRequest(std::size_t count, Clock::time_point &at, std::string &line)
    {
        std::unique_lock lock(m_mutex);
        if (!m_noted.wait_for(lock, kArrivalTimeout, [&] { return m_requests.size() >= count; }))
            return false;
        at = m_requests[count - 1].at;
        line = m_requests[count - 1].line;
        return true;
    }

    // Waits for the `count`-th answer since reset() to have left.
    bool waitForAnswer(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_noted.wait_for(lock, kArrivalTimeout, [&] { return m_answers >= count; });
    }

private:
    struct Side {
        int fd = -1;
        std::string line; // bytes since the last line end
    };
    struct Pair {
        Side client;
        Side daemon;
    };
    struct Request {
        Clock::time_point at;
        std::string line;
    };

    void run()
    {
        for (;;) {
            std::vector<pollfd> watched{{m_stopPipe[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Pair &pair : m_pairs) {
                watched.push_back({pair.client.fd, POLLIN, 0});
                watched.push_back({pair.daemon.fd, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            const Clock::time_point now = Clock::now();
            if (watched[0].revents)
                return;
            for (std::size_t i = 0; i < m_pairs.size(); ++i) {
                Pair &pair = m_pairs[i];
                const bool fromClient = watched[2 + 2 * i].revents != 0;
                const bool fromDaemon = watched[3 + 2 * i].revents != 0;
                if ((fromClient && !pass(pair.client, pair.daemon, now, true))
                    || (fromDaemon && !pass(pair.daemon, pair.client, now, false))) {
                    ::close(pair.client.fd);
                    ::close(pair.daemon.fd);
                    pair.client.fd = pair.daemon.fd = -1;
                }
            }
            m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(),
                                         [](const Pair &pair) { return pair.client.fd < 0; }),
                          m_pairs.end());
            if (watched[1].revents) {
                Pair pair;
                pair.client.fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                pair.daemon.fd = connectToLoopback(m_daemonPort);
                const int on = 1;
                ::setsockopt(pair.client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                if (pair.client.fd >= 0 && pair.daemon.fd >= 0)
                    m_pairs.push_back(pair);
            }
        }
    }

    // Passes what `from` has to `to`, noting requests or answers; false
    // when either end has closed.
    bool pass(Side &from, Side &to, Clock::time_point now, bool fromClient)
    {
        char chunk[4096];
        const ssize_t got = ::read(from.fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n') {
                from.line += chunk[i];
                continue;
            }
            note(from.line, now, fromClient);
            from.line.clear();
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to.fd, chunk + written, std::size_t(got - written));
            if (put <= 0)
                return false;
            written += put;
        }
        return true;
    }

    void note(const std::string &line, Clock::time_point now, bool fromClient)
    {
        const char *start = fromClient ? kRequestStart : kAnswerStart;
        if (line.compare(0, std::strlen(start), start) != 0)
            return;
        {
            const std::lock_guard lock(m_mutex);
            if (fromClient)
                m_requests.push_back({now, line});
            else
                ++m_answers;
        }
        m_noted.notify_all();
    }

    quint16 m_daemonPort;
    quint16 m_port = 0;
    int m_listener;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::vector<Pair> m_pairs; // relay thread only

    std::mutex m_mutex;
    std::condition_variable m_noted;
    std::vector<Request> m_requests;
    std::size_t m_answers = 0;
};

pid_t spawn(const std::vector<std::string> &arguments, int stdinFd = -1)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The azimuth of request `i`, whole degrees, changing every time.
int azimuthOf(int i)
{
    return i % 360;
}

// "P 42.000000 ..." asks for 42 degrees.
bool asksFor(const std::string &line, int azimuthDeg)
{
    char expected[32];
    std::snprintf(expected, sizeof expected, "P %d.", azimuthDeg);
    return line.rfind(expected, 0) == 0;
}

[[noreturn]] void failBenchmark(const char *what, int i)
{
    std::fprintf(stderr, "%s: request %d did not arrive\n", what, i);
    std::exit(1);
}

// Times one request: from calling `send` to the request for `azimuthDeg`
// reaching the daemon, as the relay's `count`-th since its reset; then
// waits for the answer to have gone back. Milliseconds.
template <typename Send>
double timeRequest(Relay &relay, std::size_t count, int azimuthDeg, const char *what, Send send)
{
    const Clock::time_point start = Clock::now();
    send();
    Clock::time_point arrived;
    std::string line;
    if (!relay.waitForRequest(count, arrived, line) || !asksFor(line, azimuthDeg)
        || !relay.waitForAnswer(count))
        failBenchmark(what, int(count));
    return msBetween(start, arrived);
}

// HamlibLink and one rotctl process kept running, request for request in turns, so
// that both see the same machine.
void timeLinkAndKeptRotctl(Relay &relay, std::vector<double> &linkMs, std::vector<double> &keptMs)
{
    HamlibLink link(HamlibLink::kNetworkModel, QStringLiteral("127.0.0.1:%1").arg(relay.port()), 0);
    if (!link.openLink()) {
        std::fprintf(stderr, "HamlibLink did not open\n");
        std::exit(1);
    }

    // Only rotctl's standard input is left open in rotctl, so that closing
    // this end ends it.
    int toRotctl[2];
    if (::pipe2(toRotctl, O_CLOEXEC) != 0)
        std::exit(1);
    const std::string address = "127.0.0.1:" + std::to_string(relay.port());
    const pid_t rotctl = spawn({"rotctl", "-m", "2", "-r", address}, toRotctl[0]);
    ::close(toRotctl[0]);
    if (rotctl < 0) {
        std::fprintf(stderr, "cannot run rotctl\n");
        std::exit(1);
    }

    relay.reset();
    std::size_t count = 0;
    for (int i = -kWarmUpRequests; i < kRequests; ++i) {
        const int azimuthDeg = azimuthOf(i + kWarmUpRequests);
        const double linkSample =
            timeRequest(relay, ++count, azimuthDeg, "HamlibLink", [&] { link.turnTo(azimuthDeg); });
        // Between clicks the window's event loop runs; let it.
        QCoreApplication::processEvents();
        const std::string command = "P " + std::to_string(azimuthDeg) + " 0\n";
        const double keptSample =
            timeRequest(relay, ++count, azimuthDeg, "rotctl, kept running", [&] {
                if (::write(toRotctl[1], command.data(), command.size()) != ssize_t(command.size()))
                    failBenchmark("rotctl, kept running", i);
            });
        if (i >= 0) {
            linkMs.push_back(linkSample);
            keptMs.push_back(keptSample);
        }
    }
    ::close(toRotctl[1]);
    ::waitpid(rotctl, nullptr, 0);
    link.closeLink();
}

std::vector<double> timeRotctlPerRequest(Relay &relay)
{
    const std::string address = "127.0.0.1:" + std::to_string(relay.port());
    std::vector<double> samples;
    relay.reset();
    for (int i = -kWarmUpRequests; i < kRequests; ++i) {
        const std::size_t count = std::size_t(i + kWarmUpRequests + 1);
        const int azimuthDeg = azimuthOf(i + kWarmUpRequests);
        const Clock::time_point start = Clock::now();
        const pid_t rotctl =
            spawn({"rotctl", "-m", "2", "-r", address, "P", std::to_string(azimuthDeg), "0"});
        Clock::time_point arrived;
        std::string line;
        const bool ok =
            rotctl >= 0 && relay.waitForRequest(count, arrived, line) && asksFor(line, azimuthDeg);
        int status = 0;
        if (rotctl >= 0)
            ::waitpid(rotctl, &status, 0);
        if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failBenchmark("rotctl, one process per request", i);
        if (i >= 0)
            samples.push_back(msBetween(start, arrived));
    }
    return samples;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // The daemon's port: one the system gave out and took back.
    quint16 daemonPort = 0;
    ::close(listenOnLoopback(daemonPort));
    const pid_t daemon =
        spawn({"rotctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(daemonPort)});
    if (daemon < 0) {
        std::fprintf(stderr, "cannot run rotctld\n");
        return 1;
    }
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    int probe = -1;
    while ((probe = connectToLoopback(daemonPort)) < 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "rotctld does not take connections\n");
            ::kill(daemon, SIGTERM);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(probe);

    std::vector<double> link;
    std::vector<double> kept;
    std::vector<double> perRequest;
    {
        Relay relay(daemonPort);
        timeLinkAndKeptRotctl(relay, link, kept);
        perRequest = timeRotctlPerRequest(relay);
    }
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);

    const double linkP99 = percentile(link, 0.99);
    const double keptP99 = percentile(kept, 0.99);
    std::printf(
        "| HamlibLink turnTo to the request at rotctld | median %.3f ms, p99 %.3f ms | "
        "%d turns through Hamlib's NET rotctl model (2) to `rotctld -m 1` on loopback, each "
        "from the call to its `P` line reaching the daemon (a timestamping relay in front "
        "of it); target p99 at most the p99 of rotctl kept running: %s |\n",
        median(link), linkP99, kRequests, linkP99 <= keptP99 ? "met" : "missed");
    std::printf("| Hamlib `rotctl -m 2` kept running, `P` to the request | median %.3f ms, "
                "p99 %.3f ms | the same requests written to one rotctl process's standard input, "
                "in turns with HamlibLink's, same daemon and relay |\n",
                median(kept), keptP99);
    std::printf(
        "| Hamlib `rotctl -m 2 P`, one process per request | median %.1f ms, p99 %.1f ms | "
        "the same requests, each from spawning rotctl to its `P` line reaching the daemon |\n",
        median(perRequest), percentile(perRequest, 0.99));
    return 0;
}
