// A satellite tracker's soak of the station: vurn --headless with one
// azimuth-elevation rotor (tolerance 1 degree, its heading read) on a
// pseudo-terminal, and a client that does what gpredict's rotator
// controller does, on one kept rotctld session on loopback. Once a second
// it aims at the next point of a simulated pass, as gpredict writes it
// ("P " then azimuth and elevation each as "%7.2f", a space between them,
// LF) and reads the reply, then, once the controller has been asked its
// position since, sends "p" LF and reads the position answered.
//
// This program plays the controller at the far end of the line: it counts
// the W commands, and answers each C2 with the position of the last W, as
// a GS-232B at rest there would ("AZ=aaa  EL=eee" CR LF).
//
// It reports the aims sent, the W commands seen on the line, the aims
// answered RPRT 0, and the largest difference between an aim and the
// position p answered after it: the angle between the two directions on
// the sky, which the station's tolerance is measured in, and the largest
// difference on each axis (the azimuth's grows towards the zenith, where
// it turns the beam less). It measures; it exits non-zero only on a fault:
// a P not answered RPRT 0, or an aim that p does not reflect within the
// tolerance on the sky and the rounding of the rotctld server's whole
// degrees.
//
// Usage: bench_gpredict VURN [SECONDS] (600 unless given). Prints a row of
// a Markdown table (Benchmark | Result | Notes) on stdout, each fault on
// standard error.

#include "headless.h"
#include "pty.h"
#include "rotctlclient.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDefaultSeconds = 600;
// gpredict's rotator controller asks once a second unless told otherwise.
constexpr auto kCycle = 1s;
// The station's tolerance, degrees: an aim within it of the last one sent
// is not sent.
constexpr double kToleranceDeg = 1.0;
// The rotctld server takes whole degrees: up to half a degree on each
// axis more.
const double kReflectedWithinDeg = kToleranceDeg + std::hypot(0.5, 0.5);
// The simulated pass: from azimuth 300 across north to 60, up to 75
// degrees high at its middle.
constexpr double kPassStartAzimuthDeg = 300.0;
constexpr double kPassSweepDeg = 120.0;
constexpr double kPassPeakElevationDeg = 75.0;
constexpr double kFullCircleDeg = 360.0;
// A reading comes once a second.
constexpr auto kReadingWait = 3s;
// Time for a command to cross the line, and for a reading to reach the
// station, before the next step counts on it.
constexpr auto kLineSettle = 20ms;
constexpr auto kStartWait = 10s;
// Far longer than any line of the controller's side, bytes.
constexpr std::size_t kMaxLineBytes = 64;

// The controller at the far end of the line, on a thread of its own.
class Controller
{
public:
    Controller()
        : m_thread([this] { run(); })
    {
    }
    ~Controller()
    {
        m_stop = true;
        m_thread.join();
    }

    std::string slavePath() const { return m_line.slavePath(); }
    int commands() const { return m_commands; }
    int readings() const { return m_readings; }
    int others() const { return m_others; }

private:
    void run()
    {
        std::string pending;
        while (!m_stop) {
            pending += m_line.read(kMaxLineBytes, 20ms);
            for (std::size_t end; (end = pending.find('\r')) != std::string::npos;) {
                take(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            if (pending.size() > kMaxLineBytes)
                pending.clear();
        }
    }

    void take(const std::string &command)
    {
        int azimuth = 0;
        int elevation = 0;
        char end = 0;
        if (std::sscanf(command.c_str(), "W%3d %3d%c", &azimuth, &elevation, &end) == 2
            && command.size() == 8) {
            m_azimuthDeg = azimuth;
            m_elevationDeg = elevation;
            ++m_commands;
        } else if (command == "C2") {
            char answer[32];
            std::snprintf(answer, sizeof answer, "AZ=%03d  EL=%03d\r\n", m_azimuthDeg,
                          m_elevationDeg);
            m_line.write(answer);
            ++m_readings;
        } else if (!command.empty()) {
            std::fprintf(stderr, "unexpected on the line: %s\n", command.c_str());
            ++m_others;
        }
    }

    Pty m_line;
    int m_azimuthDeg = 0;
    int m_elevationDeg = 0;
    std::atomic<int> m_commands{0};
    std::atomic<int> m_readings{0};
    std::atomic<int> m_others{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Aim {
    double azimuthDeg;
    double elevationDeg;
};

// The pass at `fraction` (0 to 1) of its length.
Aim passAt(double fraction)
{
    return {std::fmod(kPassStartAzimuthDeg + kPassSweepDeg * fraction, kFullCircleDeg),
            kPassPeakElevationDeg * std::sin(M_PI * fraction)};
}

double azimuthApart(double a, double b)
{
    const double apart = std::fmod(std::fabs(a - b), kFullCircleDeg);
    return std::min(apart, kFullCircleDeg - apart);
}

// The angle between two directions on the sky, degrees (haversine).
double skyApart(const Aim &a, const Aim &b)
{
    constexpr double kRadPerDeg = M_PI / 180.0;
    const double halfEl = std::sin((b.elevationDeg - a.elevationDeg) * kRadPerDeg / 2);
    const double halfAz = std::sin((b.azimuthDeg - a.azimuthDeg) * kRadPerDeg / 2);
    const double h = halfEl * halfEl
                     + std::cos(a.elevationDeg * kRadPerDeg) * std::cos(b.elevationDeg * kRadPerDeg)
                           * halfAz * halfAz;
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / kRadPerDeg;
}

// The rotor's settings, as its operator would write them.
void writeSettings(const QString &config)
{
    QDir(config).mkpath(QStringLiteral("vurn"));
    QSettings ini(config + QStringLiteral("/vurn/vurn.conf"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("rotator/elevation"), true);
    ini.setValue(QStringLiteral("rotator/tolerance"), kToleranceDeg);
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VURN [SECONDS]\n", argv[0]);
        return 2;
    }
    const QString vurn = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : kDefaultSeconds;
    if (seconds <= 0) {
        std::fprintf(stderr, "SECONDS must be a whole number above 0\n");
        return 2;
    }

    QTemporaryDir config;
    writeSettings(config.path());
    Controller controller;
    const quint16 port = freePort();
    QProcess station;
    station.setProcessEnvironment(configEnvironment(config.path()));
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(vurn,
                  {QStringLiteral("--headless"), QStringLiteral("--port"),
                   QString::fromStdString(controller.slavePath()), QStringLiteral("--read-heading"),
                   QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    int client = -1;
    waitFor([&] { return (client = connectTo(port)) >= 0; }, kStartWait);
    if (client < 0) {
        std::fprintf(stderr, "the station did not listen\n");
        return 1;
    }
    const double startMiB = statusMiB(station.processId(), "VmRSS:");

    int sent = 0;
    int answered = 0;
    int positions = 0;
    int faults = 0;
    double largestSkyDeg = 0.0;
    double largestAzimuthDeg = 0.0;
    double largestElevationDeg = 0.0;
    const auto start = Clock::now();
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_until(start + i * kCycle);
        const Aim aim = passAt(double(i) / double(seconds));
        char request[48];
        std::snprintf(request, sizeof request, "P %7.2f %7.2f\n", aim.azimuthDeg, aim.elevationDeg);
        ++sent;
        if (!sendAll(client, request)) {
            std::fprintf(stderr, "the station closed the session\n");
            ++faults;
            break;
        }
        const std::string reply = readLine(client);
        if (reply != "RPRT 0") {
            std::fprintf(stderr, "%.*s answered \"%s\"\n", int(std::strlen(request)) - 1, request,
                         reply.c_str());
            ++faults;
            continue;
        }
        ++answered;

        // p once the controller has answered a C2 after the W went out.
        std::this_thread::sleep_for(kLineSettle);
        const int before = controller.readings();
        waitFor([&] { return controller.readings() > before; }, kReadingWait);
        std::this_thread::sleep_for(kLineSettle);
        const std::string azimuth = sendAll(client, "p\n") ? readLine(client) : std::string();
        const std::string elevation = readLine(client);
        bool azimuthOk = false;
        bool elevationOk = false;
        const double azimuthDeg = QByteArray::fromStdString(azimuth).toDouble(&azimuthOk);
        const double elevationDeg = QByteArray::fromStdString(elevation).toDouble(&elevationOk);
        if (!azimuthOk || !elevationOk) {
            std::fprintf(stderr, "p answered \"%s\" \"%s\" after %s", azimuth.c_str(),
                         elevation.c_str(), request);
            ++faults;
            continue;
        }
        ++positions;
        const double apartDeg = skyApart(aim, {azimuthDeg, elevationDeg});
        largestSkyDeg = std::max(largestSkyDeg, apartDeg);
        largestAzimuthDeg = std::max(largestAzimuthDeg, azimuthApart(aim.azimuthDeg, azimuthDeg));
        largestElevationDeg =
            std::max(largestElevationDeg, std::fabs(aim.elevationDeg - elevationDeg));
        if (apartDeg > kReflectedWithinDeg) {
            std::fprintf(stderr, "p answered %.2f %.2f after %s", azimuthDeg, elevationDeg,
                         request);
            ++faults;
        }
    }
    const double elapsedS = std::chrono::duration<double>(Clock::now() - start).count();
    const double endMiB = statusMiB(station.processId(), "VmRSS:");
    ::close(client);
    station.terminate();
    station.waitForFinished();
    const bool stationEnded =
        station.exitStatus() == QProcess::NormalExit && station.exitCode() == 0;
    if (!stationEnded) {
        std::fprintf(stderr, "the station ended with status %d\n", station.exitCode());
        ++faults;
    }

    std::printf("| Soak: a satellite tracker on an azimuth-elevation rotor, %.0f s | %d aims sent, "
                "%d answered RPRT 0, %d W commands on the line, %d positions read back with p; "
                "largest aim to position %.2f degrees on the sky (%.2f in azimuth, %.2f in "
                "elevation); RSS %.1f MiB at the start, %.1f MiB at "
                "the end | vurn --headless, tolerance %.0f degree, heading read; once a second "
                "P as gpredict writes it (%%7.2f) along a pass from azimuth %.0f across north, up "
                "to %.0f degrees, then p once the controller (played on the pseudo-terminal, C2 "
                "answered with the last W) has been read; %d faults (%d C2 readings, %d other "
                "commands on the line) |\n",
                elapsedS, sent, answered, controller.commands(), positions, largestSkyDeg,
                largestAzimuthDeg, largestElevationDeg, startMiB, endMiB, kToleranceDeg,
                kPassStartAzimuthDeg, kPassPeakElevationDeg, faults, controller.readings(),
                controller.others());
    return faults == 0 ? 0 : 1;
}
