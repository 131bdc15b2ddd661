// How long a rotctld client's P request takes to become the controller's
// command on the serial line: VURN's server (in this process, its requests
// driving the built-in GS-232 link on a pseudo-terminal) against Hamlib's
// own rotctld on another pseudo-terminal. Two pairs, on the same requests
// ("P 42 17"):
//   - an azimuth-only rotor: VURN's "M042" CR against rotctld's GS-232A
//     backend (-m 601), which writes "W042 017" CR;
//   - an azimuth-elevation rotor: VURN's "W042 017" CR against rotctld's
//     GS-232B backend (-m 603), which writes "W042 017" CR and then one
//     more CR of its own.
// One kept session each, from a client thread; each request timed from its
// send to all of its command's bytes being readable on the master, then its
// reply read (and whatever else the command brought to the line) before
// the next. Rounds of the four alternate.
//
// Also the server's peak resident set with 16 idle clients connected
// against none, in a process of its own ("bench_rotctld serve").
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "network/rotctldserver.h"
#include "pty.h"
#include "rotator/rotatorport.h"
#include "rotctlclient.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr int kRounds = 10;
constexpr int kIdleClients = RotctldServer::kMaxClients;
constexpr std::chrono::seconds kArrivalTimeout{5};
constexpr int kStartMs = 10000;
// Time for connections to settle before the resident set is read.
constexpr std::chrono::milliseconds kSettle{500};
constexpr double kTargetLatencyRatio = 0.5;
constexpr double kTargetMemoryRatio = 1.10;
constexpr int kFullCircleDeg = 360;
// The requests' elevations go round 0 to 90 degrees.
constexpr int kElevationSpanDeg = 91;

// A free loopback port, for rotctld.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Target {
    int socket;
    Pty *pty;
    // The controller's command for an azimuth and elevation.
    std::string (*command)(int azimuth, int elevation);
    // What else each command brings to the line, after its reply.
    std::string trailer;
    std::vector<double> ms;
};

std::string gs232Move(int azimuth, int /*elevation*/)
{
    char text[8];
    std::snprintf(text, sizeof text, "M%03d\r", azimuth);
    return text;
}

std::string gs232MoveWithElevation(int azimuth, int elevation)
{
    char text[16];
    std::snprintf(text, sizeof text, "W%03d %03d\r", azimuth, elevation);
    return text;
}

// One round of requests on a target; false when something did not arrive.
bool round(Target &target, int requests, int offset)
{
    for (int i = 0; i < requests; ++i) {
        const int azimuth = (offset + i) % kFullCircleDeg;
        const int elevation = (offset + i) % kElevationSpanDeg;
        const std::string request =
            "P " + std::to_string(azimuth) + " " + std::to_string(elevation) + "\n";
        const std::string expected = target.command(azimuth, elevation);
        const auto start = Clock::now();
        if (!sendAll(target.socket, request))
            return false;
        const std::string arrived = target.pty->read(expected.size(), kArrivalTimeout);
        const auto end = Clock::now();
        if (arrived != expected) {
            std::fprintf(stderr, "expected %s on the line, got %s\n", expected.c_str(),
                         arrived.c_str());
            return false;
        }
        if (readLine(target.socket) != "RPRT 0")
            return false;
        if (!target.trailer.empty()
            && target.pty->read(target.trailer.size(), kArrivalTimeout) != target.trailer) {
            std::fprintf(stderr, "no %zu-byte trailer after %s\n", target.trailer.size(),
                         expected.c_str());
            return false;
        }
        target.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // The next request once the line has carried this command: the
        // built-in link sends no faster than the line does.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
            double(expected.size()) * kBitsPerByte / kLineBaud * 1000.0));
    }
    return true;
}

long statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The server alone, as the program would run it: prints its port, then
// serves until its input closes.
int serve(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Pty pty;
    RotatorPort port(QString::fromStdString(pty.slavePath()), RotatorPort::kDefaultBaudRate);
    if (!port.openLink())
        return 1;
    RotctldServer server;
    if (!server.listen(QHostAddress::LocalHost, 0).isEmpty())
        return 1;
    QObject::connect(&server, &RotctldServer::turnRequested, &port,
                     qOverload<double>(&RotatorPort::turnTo));
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    // Drain the controller's line now and then, as a controller would.
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, &app,
                     [&pty] { pty.read(4096, std::chrono::milliseconds(0)); });
    drain.start(100);
    std::thread watch([&app] {
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {}
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int status = app.exec();
    watch.join();
    return status;
}

// Peak resident set of a serving process with no client, then with 16 idle.
bool memoryRows(const char *self)
{
    QProcess server;
    server.start(QString::fromLocal8Bit(self), QStringList{QStringLiteral("serve")});
    if (!server.waitForReadyRead(kStartMs))
        return false;
    const auto port = quint16(server.readLine().trimmed().toUInt());
    std::this_thread::sleep_for(kSettle);
    const long noneKiB = statusKiB(server.processId(), "VmHWM:");

    std::vector<int> clients;
    for (int i = 0; i < kIdleClients; ++i) {
        const int fd = connectTo(port, INADDR_LOOPBACK + 0x100 + in_addr_t(i) + 1);
        if (fd < 0 || !sendAll(fd, "p\n") || readLine(fd).empty() || readLine(fd).empty())
            return false;
        clients.push_back(fd);
    }
    std::this_thread::sleep_for(kSettle);
    const long idleKiB = statusKiB(server.processId(), "VmHWM:");
    for (const int fd : clients)
        ::close(fd);
    server.closeWriteChannel();
    server.waitForFinished(kStartMs);

    const double ratio = double(idleKiB) / double(noneKiB);
    std::printf("| rotctld server, peak resident set with %d idle clients | %.3f x none "
                "(%.1f MiB against %.1f MiB) | the server and its GS-232 link on a "
                "pseudo-terminal in a process of their own; VmHWM with no client, then with %d "
                "clients connected that have each had one p answered; target at most %.2f |\n",
                kIdleClients, ratio, double(idleKiB) / 1024, double(noneKiB) / 1024, kIdleClients,
                kTargetMemoryRatio);
    return true;
}

} // namespace

// Hamlib's rotctld with backend `model` on `line`, and a kept session to
// it; -1 when it does not start.
int startRotctld(QProcess &rotctld, const char *model, const Pty &line)
{
    const quint16 port = freePort();
    rotctld.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rotctld.start(QStringLiteral("rotctld"),
                  QStringList{"-m", model, "-r", QString::fromStdString(line.slavePath()), "-s",
                              "38400", "-T", "127.0.0.1", "-t", QString::number(port)});
    if (!rotctld.waitForStarted(kStartMs))
        return -1;
    int socket = -1;
    for (int i = 0; i < kStartMs / 10 && socket < 0; ++i) {
        socket = connectTo(port);
        if (socket < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return socket;
}

void stopRotctld(QProcess &rotctld, int socket)
{
    ::close(socket);
    rotctld.terminate();
    rotctld.waitForFinished(kStartMs);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == "serve")
        return serve(argc, argv);

    if (!memoryRows(argv[0])) {
        std::fprintf(stderr, "memory measurement failed\n");
        return 1;
    }

    QCoreApplication app(argc, argv);

    // VURN: a server and its built-in link for each rotor, on this thread's
    // event loop; the azimuth-elevation rotor's server told its elevations.
    Pty vurnPty;
    RotatorPort port(QString::fromStdString(vurnPty.slavePath()), RotatorPort::kDefaultBaudRate);
    Pty vurnElevationPty;
    RotatorPort elevationPort(QString::fromStdString(vurnElevationPty.slavePath()),
                              RotatorPort::kDefaultBaudRate);
    elevationPort.setElevation(true);
    if (!port.openLink() || !elevationPort.openLink())
        return 1;
    RotctldServer server;
    RotctldServer elevationServer;
    if (!server.listen(QHostAddress::LocalHost, 0).isEmpty()
        || !elevationServer.listen(QHostAddress::LocalHost, 0).isEmpty())
        return 1;
    QObject::connect(&server, &RotctldServer::turnRequested, &port,
                     qOverload<double>(&RotatorPort::turnTo));
    elevationServer.setElevation(0.0, 0.0, kElevationSpanDeg - 1);
    QObject::connect(&elevationServer, &RotctldServer::turnRequested, &elevationPort,
                     [&elevationPort](double azimuthDeg, std::optional<double> elevationDeg) {
                         elevationPort.turnTo(azimuthDeg, elevationDeg.value_or(0.0));
                     });

    // Hamlib's rotctld, GS-232A and GS-232B backends, each on its own
    // pseudo-terminal.
    Pty gs232aPty;
    QProcess gs232a;
    const int gs232aSocket = startRotctld(gs232a, "601", gs232aPty);
    Pty gs232bPty;
    QProcess gs232b;
    const int gs232bSocket = startRotctld(gs232b, "603", gs232bPty);
    const int vurnSocket = connectTo(server.serverPort());
    const int vurnElevationSocket = connectTo(elevationServer.serverPort());
    if (gs232aSocket < 0 || gs232bSocket < 0 || vurnSocket < 0 || vurnElevationSocket < 0)
        return 1;

    Target vurn{vurnSocket, &vurnPty, gs232Move, {}, {}};
    Target hamlibA{gs232aSocket, &gs232aPty, gs232MoveWithElevation, {}, {}};
    Target vurnElevation{vurnElevationSocket, &vurnElevationPty, gs232MoveWithElevation, {}, {}};
    // Hamlib's GS-232B backend ends each command with a CR of its own.
    Target hamlibB{gs232bSocket, &gs232bPty, gs232MoveWithElevation, "\r", {}};
    bool ok = true;
    std::thread client([&] {
        const int perRound = kRequests / kRounds;
        for (int r = 0; r < kRounds && ok; ++r) {
            const int offset = r * perRound;
            ok = round(vurn, perRound, offset) && round(hamlibA, perRound, offset)
                 && round(vurnElevation, perRound, offset) && round(hamlibB, perRound, offset);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    ::close(vurnSocket);
    ::close(vurnElevationSocket);
    stopRotctld(gs232a, gs232aSocket);
    stopRotctld(gs232b, gs232bSocket);
    if (!ok) {
        std::fprintf(stderr, "a request did not arrive\n");
        return 1;
    }

    const double vurnP99 = percentile(vurn.ms, 0.99);
    const double hamlibP99 = percentile(hamlibA.ms, 0.99);
    const double elevationP99 = percentile(vurnElevation.ms, 0.99);
    const double gs232bP99 = percentile(hamlibB.ms, 0.99);
    std::fprintf(stderr,
                 "P to the line, max: VURN %.3f ms, rotctld -m 601 %.3f ms, VURN az-el "
                 "%.3f ms, rotctld -m 603 %.3f ms\n",
                 percentile(vurn.ms, 1.0), percentile(hamlibA.ms, 1.0),
                 percentile(vurnElevation.ms, 1.0), percentile(hamlibB.ms, 1.0));
    std::printf("| rotctld P request to the line, VURN | median %.3f ms, p99 %.3f ms | %d requests "
                "on one kept session from a client thread, each from its send until the 5 bytes "
                "of M and CR are readable on the pseudo-terminal master of the built-in link; "
                "rounds of %d alternating with the next three rows |\n",
                percentile(vurn.ms, 0.5), vurnP99, kRequests, kRequests / kRounds);
    std::printf("| rotctld P request to the line, Hamlib `rotctld -m 601` | median %.3f ms, p99 "
                "%.3f ms | the same requests to Hamlib's rotctld with its GS-232A backend, until "
                "its 9-byte W command is readable on its pseudo-terminal; ratio of the p99s VURN "
                "/ rotctld %.2f (target at most %.2f: %s) |\n",
                percentile(hamlibA.ms, 0.5), hamlibP99, vurnP99 / hamlibP99, kTargetLatencyRatio,
                vurnP99 / hamlibP99 <= kTargetLatencyRatio ? "met" : "not met");
    std::printf("| rotctld P az el request to the line, VURN azimuth-elevation rotor | median "
                "%.3f ms, p99 %.3f ms | the same requests (elevations 0 to 90) to a server of an "
                "azimuth-elevation rotor, each until the 9 bytes of W, azimuth, space, elevation "
                "and CR are readable on its built-in link's master |\n",
                percentile(vurnElevation.ms, 0.5), elevationP99);
    std::printf("| rotctld P az el request to the line, Hamlib `rotctld -m 603` | median %.3f ms, "
                "p99 %.3f ms | the same requests to Hamlib's rotctld with its GS-232B backend, "
                "until its 9-byte W command is readable on its pseudo-terminal (it writes a "
                "further CR after each, read before the next request); ratio of the p99s VURN / "
                "rotctld %.2f |\n",
                percentile(hamlibB.ms, 0.5), gs232bP99, elevationP99 / gs232bP99);
    return 0;
}
