// A long run of the shack network, for memory: a station of eight rotors,
// each turned once a second as a tracker turns it, published through a
// Debian mosquitto on loopback to three operating positions watching every
// rotor. Prints the resident memory before and after, how many states the
// positions took and whether any was refused. Meant to run under
// AddressSanitizer (build/asan), for the leaks and errors it reports at exit.
//
//   bench_mqtt_soak [SECONDS]     default 600
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "network/mqtt/mqttposition.h"
#include "network/mqtt/mqttstation.h"
#include "pty.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRotors = 8;
constexpr int kPositions = 3;
constexpr int kDefaultSeconds = 600;
constexpr int kTurnIntervalMs = 1000;
// Each tick moves every rotor on by this much, as a slow satellite pass.
constexpr double kStepDeg = 1.0;
constexpr int kFullCircleDeg = 360;

// The resident set, KiB, from /proc/self/status.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultSeconds;

    QTemporaryDir dir;
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay "
                                "true\n")
                     .arg(port)
                     .toUtf8());
    config.close();
    QProcess broker;
    broker.setProcessChannelMode(QProcess::MergedChannels);
    broker.setStandardOutputFile(QProcess::nullDevice());
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", config.fileName()});
    bool listening = false;
    for (int attempt = 0; attempt < 200 && !listening; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        listening = socket.waitForConnected(100);
        if (!listening)
            QThread::msleep(20);
    }
    if (!listening) {
        std::fprintf(stderr, "cannot start mosquitto\n");
        return 1;
    }

    std::vector<std::unique_ptr<Pty>> lines;
    StationSettings settings;
    for (int rotor = 0; rotor < kRotors; ++rotor) {
        lines.push_back(std::make_unique<Pty>());
        ControllerChoice choice;
        choice.name = QStringLiteral("Rotor %1").arg(rotor + 1);
        choice.port = QString::fromStdString(lines.back()->slavePath());
        if (rotor == 0)
            settings.controller = choice;
        else
            settings.moreRotors << choice;
    }
    Station station(settings);
    if (!station.openLink({}).isEmpty()) {
        std::fprintf(stderr, "cannot open the rotors' lines\n");
        return 1;
    }
    NetworkPlan plan;
    plan.mqtt.host = QStringLiteral("127.0.0.1");
    plan.mqtt.port = port;
    plan.mqttStation = QStringLiteral("shack-1");
    MqttStation door(&station);
    QObject::connect(&station, &Station::rotorChanged, &door, &MqttStation::rotorChanged);
    if (!door.start(plan).isEmpty())
        return 1;
    std::vector<std::unique_ptr<MqttPosition>> positions;
    int states = 0;
    for (int index = 0; index < kPositions; ++index) {
        positions.push_back(std::make_unique<MqttPosition>());
        QObject::connect(positions.back().get(), &MqttPosition::rotorsChanged,
                         [&states] { ++states; });
        if (!positions.back()->start(plan, QStringLiteral("op%1").arg(index + 1)).isEmpty())
            return 1;
    }

    long before = -1;
    int tick = 0;
    int refused = 0;
    QTimer turns;
    turns.setInterval(kTurnIntervalMs);
    QElapsedTimer clock;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (before < 0)
            before = residentKiB();
        for (int rotor = 0; rotor < kRotors; ++rotor) {
            const double azimuthDeg = std::fmod(rotor * 45.0 + tick * kStepDeg, kFullCircleDeg);
            if (!station.turn(rotor, Aim{azimuthDeg}).done())
                ++refused;
            // What went on the line is read, as a controller would.
            (void)lines[std::size_t(rotor)]->read(64, std::chrono::milliseconds(0));
        }
        ++tick;
        if (clock.elapsed() >= seconds * 1000LL)
            app.quit();
    });
    // The first round once everyone is connected.
    QTimer::singleShot(2000, [&] {
        clock.start();
        turns.start();
    });
    app.exec();
    const long after = residentKiB();
    int listed = 0;
    int bad = 0;
    for (const auto &position : positions) {
        listed += int(position->rotors().size());
        for (const int count : position->badInput())
            bad += count;
    }
    broker.terminate();
    broker.waitForFinished();
    std::printf("| Shack network soak: %d rotors turned at 1 Hz, %d positions watching, %d s | RSS "
                "%ld KiB after the first second, %ld KiB at the end | %d turns (%d refused), %d "
                "state changes taken by the positions, %d rotors listed at the end (of %d), %d "
                "messages left out |\n",
                kRotors, kPositions, seconds, before, after, tick * kRotors, refused, states,
                listed, kRotors * kPositions, bad);
    return refused == 0 && bad == 0 && listed == kRotors * kPositions ? 0 : 1;
}
