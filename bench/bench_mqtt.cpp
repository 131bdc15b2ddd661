// The shack network's cost: a turn published by an operating position to
// the bytes on the owning station's serial line, beside rotctld's P to the
// same line in the same run; a lease taken at one position until two others
// see it; and how long after its broker comes back a station's whole state
// is on it again.
//
// A Debian mosquitto runs on a free loopback port (plain MQTT, anonymous: the
// cost of TLS is the broker's and the kernel's, not VURN's), with
// set_tcp_nodelay as the README's configuration has it. The station,
// its MQTT door and a rotctld server run in this process on its event loop,
// as the network module runs them; its rotor's built-in GS-232 link is on a
// pseudo-terminal. A client thread, with libmosquitto clients of their own
// (the positions) and a plain rotctld socket, sends each command and times it
// until all bytes of M and CR are readable on the master, then waits for the
// line to carry them. Rounds of the two alternate.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "network/mqtt/mqttstation.h"
#include "network/rotctldserver.h"
#include "pty.h"
#include "rotator/rotatorcommand.h"
#include "rotctlclient.h"
#include "station/station.h"
#include "stats.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A position watching the rotor's state: whether it last saw the lease held by op1.
struct Watcher {
    mosquitto *client = nullptr;
    std::atomic<bool> held{false};
    std::atomic<int> states{0};
};

void watchState(mosquitto *, void *watcher, const mosquitto_message *message)
{
    auto *self = static_cast<Watcher *>(watcher);
    const std::string payload(static_cast<const char *>(message->payload),
                              std::size_t(message->payloadlen));
    self->held = payload.find("\"controlledBy\":\"op1\"") != std::string::npos;
    ++self->states;
}

void subscribeState(mosquitto *client, void *, int)
{
    mosquitto_subscribe(client, nullptr, "vurn/shack-1/rotor/+/state", 0);
}

// A position's libmosquitto client on a thread of its own, as any client may run it.
bool connectWatcher(Watcher &watcher, const char *id, quint16 port)
{
    watcher.client = mosquitto_new(id, true, &watcher);
    mosquitto_int_option(watcher.client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(watcher.client, watchState);
    mosquitto_connect_callback_set(watcher.client, subscribeState);
    return mosquitto_connect(watcher.client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS
           && mosquitto_loop_start(watcher.client) == MOSQ_ERR_SUCCESS;
}

using Clock = std::chrono::steady_clock;

constexpr int kCommands = 1000;
constexpr int kRounds = 10;
constexpr int kRestarts = 5;
constexpr int kTakes = 50;
// Past the station's shortest time between two states of a rotor, so that
// each take is published as it happens.
constexpr std::chrono::milliseconds kBetweenTakes{MqttStation::kMinStateIntervalMs + 50};
constexpr std::chrono::seconds kArrivalTimeout{5};
constexpr int kFullCircleDeg = 360;
// One broker hop on loopback should cost well under this, p99.
constexpr double kTargetHopMs = 1.0;
const char *const kStation = "shack-1";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void waitForTheWire(const std::string &command)
{
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
        double(command.size()) * kBitsPerByte / kLineBaud * 1000.0));
}

// The broker, on a port that stays the same across restarts.
class Broker
{
public:
    bool start()
    {
        if (m_port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            m_port = probe.serverPort();
        }
        QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(
            QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay true\n")
                .arg(m_port)
                .toUtf8());
        config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", config.fileName()});
        if (!m_process.waitForStarted())
            return false;
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    mosquitto_lib_init();
    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "cannot start mosquitto\n");
        return 1;
    }

    Pty line;
    StationSettings settings;
    settings.controller.name = QStringLiteral("Tribander");
    settings.controller.port = QString::fromStdString(line.slavePath());
    Station station(settings);
    if (!station.openLink({}).isEmpty() || !station.rotorState(0).linkAvailable) {
        std::fprintf(stderr, "cannot open the rotor's line\n");
        return 1;
    }
    RotctldServer rotctld;
    if (!rotctld.listen(QHostAddress(QHostAddress::LocalHost), 0).isEmpty()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    QObject::connect(&rotctld, &RotctldServer::turnRequested, &station,
                     [&station](double azimuthDeg, std::optional<double> elevationDeg) {
                         station.turn(0, Aim{azimuthDeg, elevationDeg});
                     });
    MqttStation door(&station);
    NetworkPlan plan;
    plan.mqtt.host = QStringLiteral("127.0.0.1");
    plan.mqtt.port = broker.port();
    plan.mqttStation = QString::fromLatin1(kStation);
    if (!door.start(plan).isEmpty()) {
        std::fprintf(stderr, "cannot start the MQTT door\n");
        return 1;
    }
    QObject::connect(&station, &Station::rotorChanged, &door, &MqttStation::stationChanged);

    // Three positions: op1 commands, op2 and op3 watch.
    Watcher positions[3];
    const char *const ids[3] = {"bench-op1", "bench-op2", "bench-op3"};
    for (int index = 0; index < 3; ++index) {
        if (!connectWatcher(positions[index], ids[index], broker.port())) {
            std::fprintf(stderr, "a position cannot connect\n");
            return 1;
        }
    }
    mosquitto *position = positions[0].client;
    std::atomic<int> &stateArrivals = positions[0].states;

    std::vector<double> mqttMs;
    std::vector<double> rotctldMs;
    std::vector<double> restartS;
    std::vector<double> takeMs;
    bool ok = true;
    std::thread client([&] {
        // The station connected and its state retained: the position has it.
        const auto ready = Clock::now();
        while (stateArrivals == 0 && msSince(ready) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int rotctl = connectTo(rotctld.serverPort());
        ok = rotctl >= 0 && stateArrivals > 0;
        const int perRound = kCommands / kRounds;
        for (int round = 0; round < kRounds && ok; ++round) {
            for (int i = 0; i < perRound && ok; ++i) {
                const int azimuth = (round * perRound + i) % kFullCircleDeg;
                const std::string command = *vurn::RotateCommand(azimuth);
                const std::string body = "{\"azimuth\":" + std::to_string(azimuth) + "}";
                const auto start = Clock::now();
                mosquitto_publish(position, nullptr, "vurn/shack-1/rotor/tribander/turn/op1",
                                  int(body.size()), body.data(), 0, false);
                ok = line.read(command.size(), kArrivalTimeout) == command;
                mqttMs.push_back(msSince(start));
                waitForTheWire(command);
            }
            for (int i = 0; i < perRound && ok; ++i) {
                // Another azimuth than the MQTT round's, so that each is sent.
                const int azimuth = (round * perRound + i + 180) % kFullCircleDeg;
                const std::string command = *vurn::RotateCommand(azimuth);
                const std::string request = "P " + std::to_string(azimuth) + " 0\n";
                const auto start = Clock::now();
                ok = ::write(rotctl, request.data(), request.size()) == ssize_t(request.size())
                     && line.read(command.size(), kArrivalTimeout) == command;
                rotctldMs.push_back(msSince(start));
                ok = ok && readLine(rotctl).rfind("RPRT 0", 0) == 0;
                waitForTheWire(command);
            }
        }
        ::close(rotctl);
        // The lease taken at op1, until both other positions have seen it.
        const auto bothSee = [&](bool held) {
            return positions[1].held == held && positions[2].held == held;
        };
        const auto control = [&](const char *word) {
            mosquitto_publish(position, nullptr, "vurn/shack-1/rotor/tribander/control/op1",
                              int(std::strlen(word)), word, 0, false);
        };
        for (int take = 0; take < kTakes && ok; ++take) {
            std::this_thread::sleep_for(kBetweenTakes);
            const auto start = Clock::now();
            control("take");
            while (!bothSee(true) && msSince(start) < 5000)
                std::this_thread::yield();
            ok = bothSee(true);
            takeMs.push_back(msSince(start));
            std::this_thread::sleep_for(kBetweenTakes);
            control("release");
            const auto released = Clock::now();
            while (!bothSee(false) && msSince(released) < 5000)
                std::this_thread::yield();
            ok = ok && bothSee(false);
        }
        // The broker restarted: from listening again until the station's
        // state is retained on it again (a subscriber that joins then gets it).
        for (int restart = 0; restart < kRestarts && ok; ++restart) {
            QMetaObject::invokeMethod(
                &app, [&] { broker.stop(); }, Qt::BlockingQueuedConnection);
            bool started = false;
            QMetaObject::invokeMethod(
                &app, [&] { started = broker.start(); }, Qt::BlockingQueuedConnection);
            const auto start = Clock::now();
            const int before = stateArrivals;
            // The position reconnects by itself; its subscription brings the
            // retained state once the station has published it again.
            mosquitto_reconnect(position);
            while (stateArrivals == before && msSince(start) < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ok = started && stateArrivals > before;
            restartS.push_back(msSince(start) / 1000.0);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    for (Watcher &watcher : positions) {
        mosquitto_loop_stop(watcher.client, true);
        mosquitto_destroy(watcher.client);
    }
    if (!ok) {
        std::fprintf(stderr, "a command or a state did not arrive\n");
        return 1;
    }

    const double hopP50 = percentile(mqttMs, 0.5) - percentile(rotctldMs, 0.5);
    const double hopP99 = percentile(mqttMs, 0.99) - percentile(rotctldMs, 0.99);
    std::printf("| MQTT turn from a position to the station's line | median %.3f ms, p99 %.3f ms "
                "| %d turns {\"azimuth\": N} published at QoS 0 by a libmosquitto client through "
                "Debian's mosquitto on loopback, each until the 5 bytes of M and CR are readable "
                "on the rotor's pseudo-terminal master; rounds of %d alternating with the next "
                "row |\n",
                percentile(mqttMs, 0.5), percentile(mqttMs, 0.99), kCommands, kCommands / kRounds);
    std::printf("| rotctld P to the same line, same run | median %.3f ms, p99 %.3f ms | the broker "
                "hop costs %.3f ms at the median, %.3f ms at p99; target under %.0f ms (%s) |\n",
                percentile(rotctldMs, 0.5), percentile(rotctldMs, 0.99), hopP50, hopP99,
                kTargetHopMs, hopP99 < kTargetHopMs ? "met" : "not met");
    std::printf("| Broker restarted to the station's state on it again | median %.2f s, max %.2f s "
                "| %d restarts of mosquitto (no persistence: it keeps nothing), from listening "
                "again until a position subscribed to the state receives it; the station retries "
                "after %d ms, doubling |\n",
                median(restartS), percentile(restartS, 1.0), kRestarts,
                MqttConnection::kFirstRetryMs);
    std::printf("| Lease taken at one position to seen at both others | median %.3f ms, p99 %.3f "
                "ms | %d control take commands from op1, each until op2 and op3 (libmosquitto "
                "clients subscribed to the state) both have a state naming op1 as the holder; "
                "%lld ms apart, past the station's %d ms between two states of a rotor |\n",
                median(takeMs), percentile(takeMs, 0.99), kTakes,
                static_cast<long long>(kBetweenTakes.count()), MqttStation::kMinStateIntervalMs);
    return 0;
}
