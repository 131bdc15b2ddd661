// The shack network as it is deployed, every part a process of its own:
// Debian's mosquitto with the README's configuration (TLS with client
// certificates, the password file, the %u ACL) on a free loopback port, two
// vurn --headless stations of two rotors each whose GS-232 lines are
// pseudo-terminals held here, and operating positions that are libmosquitto
// clients over TLS with broker accounts of their own. Measured:
//
// - a turn published at a position until all bytes of M and CR are readable
//   on the owning station's line, and one asked of a position that is a
//   vurn --headless of its own, by N1MM Logger+'s packet to its door,
//   rounds of each alternating with rotctld's P to the station's own door;
// - a control take published at one position until both other positions
//   hold a state naming it the holder;
// - the broker stopped and started again until a position connecting anew
//   has every station online and every rotor's state.
//
// bench_mqtt measures the same in one process over plain MQTT: the
// difference is what TLS, the processes and the second station cost.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "peerpackets.h"
#include "mqttheadless.h"
#include "network/mqtt/mqttconnection.h"
#include "network/mqtt/mqttstation.h"
#include "rotator/rotatorcommand.h"
#include "rotctlclient.h"
#include "stats.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCommands = 500;
constexpr int kRounds = 10;
constexpr int kTakes = 50;
constexpr int kRestarts = 5;
// Past the station's shortest time between two states of a rotor, so that
// each take is published as it happens.
constexpr std::chrono::milliseconds kBetweenTakes{MqttStation::kMinStateIntervalMs + 50};
constexpr std::chrono::seconds kArrivalTimeout{10};
constexpr std::chrono::seconds kReconnectTimeout{90};
constexpr int kFullCircleDeg = 360;
constexpr int kKeepAliveS = 10;
const std::string kTurnTopic = "vurn/shack-1/rotor/tribander/turn/op1";
const std::string kControlTopic = "vurn/shack-1/rotor/tribander/control/op1";
const std::string kHeldState = "vurn/shack-1/rotor/tribander/state";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void waitForTheWire(std::size_t bytes)
{
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
        double(bytes) * kBitsPerByte / kLineBaud * 1000.0));
}

// An operating position: a libmosquitto client over TLS on a thread of its
// own, keeping the newest payload of each topic it receives.
class Position
{
public:
    Position(const MqttBroker &broker, const QString &name)
        : m_broker(broker)
    {
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        const MqttChoice account = broker.account(name);
        QFile secret(account.passwordFile);
        secret.open(QIODevice::ReadOnly);
        mosquitto_username_pw_set(m_client, qPrintable(name),
                                  secret.readAll().trimmed().constData());
        mosquitto_tls_set(m_client, qPrintable(account.cafile), nullptr,
                          qPrintable(account.certfile), qPrintable(account.keyfile), nullptr);
        mosquitto_message_v5_callback_set(m_client, [](mosquitto *, void *self,
                                                       const mosquitto_message *message,
                                                       const mosquitto_property *) {
            static_cast<Position *>(self)->received(message);
        });
        mosquitto_subscribe_v5_callback_set(m_client, [](mosquitto *, void *self, int, int,
                                                         const int *, const mosquitto_property *) {
            auto *position = static_cast<Position *>(self);
            const std::lock_guard lock(position->m_mutex);
            position->m_subscribed = true;
            position->m_changed.notify_all();
        });
    }
    ~Position()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    // Connects, subscribes to every station's status and states, and waits
    // for the broker's SUBACK; false when that does not happen.
    bool start()
    {
        if (mosquitto_connect(m_client, "127.0.0.1", m_broker.port(), kKeepAliveS)
                != MOSQ_ERR_SUCCESS
            || mosquitto_subscribe_multiple(m_client, nullptr, 2,
                                            const_cast<char *const *>(kFilters), 0, 0, nullptr)
                   != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
            return false;
        return waitFor([this] { return m_subscribed; }, kArrivalTimeout);
    }
    void publish(const std::string &topic, const std::string &payload)
    {
        mosquitto_publish(m_client, nullptr, topic.c_str(), int(payload.size()), payload.data(), 0,
                          false);
    }
    // Waits until `done` holds of what was received (called under the lock).
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, done);
    }
    // The newest payload on `topic`; call under waitFor's lock.
    const std::string &last(const std::string &topic) { return m_last[topic]; }
    // Whether every station of `stations` is online and each rotor has a
    // state; call under waitFor's lock.
    bool seesWholeShack(const std::vector<const HeadlessStation *> &stations)
    {
        for (const HeadlessStation *station : stations) {
            const std::string prefix = "vurn/" + station->name().toStdString() + '/';
            if (m_last[prefix + "status"].find("\"online\":true") == std::string::npos)
                return false;
            for (const QString &rotor : station->rotorNames()) {
                const std::string id =
                    rotor.toLower().replace(QLatin1Char(' '), QLatin1Char('-')).toStdString();
                if (m_last[prefix + "rotor/" + id + "/state"].empty())
                    return false;
            }
        }
        return true;
    }
    bool holderIs(const char *position)
    {
        return m_last[kHeldState].find(std::string("\"controlledBy\":\"") + position + '"')
               != std::string::npos;
    }

private:
    static constexpr const char *kFilters[] = {"vurn/+/status", "vurn/+/rotor/+/state"};

    void received(const mosquitto_message *message)
    {
        const std::lock_guard lock(m_mutex);
        m_last[message->topic].assign(static_cast<const char *>(message->payload),
                                      std::size_t(message->payloadlen));
        m_changed.notify_all();
    }

    const MqttBroker &m_broker;
    mosquitto *m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_subscribed = false;
    std::map<std::string, std::string> m_last;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    mosquitto_lib_init();
    MqttBroker broker;
    for (const char *name : {"shack-1", "shack-2", "op1", "op2", "op3"})
        broker.addAccount(QString::fromLatin1(name));
    if (!broker.start()) {
        std::fprintf(stderr, "cannot start mosquitto: %s\n", broker.log().constData());
        return 1;
    }
    HeadlessStation first(QStringLiteral("shack-1"), {"Tribander", "40m Yagi"});
    HeadlessStation second(QStringLiteral("shack-2"), {"Hexbeam", "2m Yagi"});
    const std::vector<const HeadlessStation *> shack{&first, &second};
    for (HeadlessStation *station : {&first, &second}) {
        if (!station->start(broker)) {
            std::fprintf(stderr, "%s did not start: %s\n", qPrintable(station->name()),
                         station->log().constData());
            return 1;
        }
    }
    std::vector<std::unique_ptr<Position>> positions;
    for (const char *name : {"op1", "op2", "op3"}) {
        positions.push_back(std::make_unique<Position>(broker, QString::fromLatin1(name)));
        if (!positions.back()->start()
            || !positions.back()->waitFor([&] { return positions.back()->seesWholeShack(shack); },
                                          kArrivalTimeout)) {
            std::fprintf(stderr, "position %s does not see the shack\n", name);
            return 1;
        }
    }
    Position &op1 = *positions[0];

    // A position that is a VURN of its own (one rotor of its own), its
    // N1MM Logger+ door asked to turn shack-1's tribander: once it lists
    // the rotor, a packet gets its bytes to the line (one resent meanwhile
    // is the aim already sent, and sends nothing).
    HeadlessStation desk(QStringLiteral("op1"), {"Mast"});
    desk.serveUdp();
    if (!desk.start(broker)) {
        std::fprintf(stderr, "the position did not start: %s\n", desk.log().constData());
        return 1;
    }
    QUdpSocket logger;
    const auto viaLogger = [&](int azimuth) {
        const QByteArray packet =
            QByteArray(kN1mmTurnAsSent)
                .replace("<rotor>Tower 1</rotor>", "<rotor>Tribander at shack-1</rotor>")
                .replace("<goazi>123.4</goazi>",
                         "<goazi>" + QByteArray::number(azimuth) + ".0</goazi>");
        return logger.writeDatagram(packet, QHostAddress::LocalHost, desk.n1mmPort())
               == packet.size();
    };
    Pty &line = first.line(0);
    bool ok = false;
    const std::string listed = *vurn::RotateCommand(kFullCircleDeg / 2 - 1);
    for (const auto start = Clock::now(); !ok && Clock::now() - start < kReconnectTimeout;)
        ok = viaLogger(kFullCircleDeg / 2 - 1)
             && line.read(listed.size(), kArrivalTimeout / 10) == listed;
    if (!ok) {
        std::fprintf(stderr, "the position does not turn shack-1's rotors\n");
        return 1;
    }

    // Turns through the broker from a position, through a position's
    // logger door and through the station's own rotctld, alternating
    // rounds, each turn until its bytes are readable on the line.
    const int rotctl = connectTo(first.rotctldPort(0));
    ok = rotctl >= 0;
    const int perRound = kCommands / kRounds;
    int turned = 0;
    const auto round = [&](std::vector<double> &samples, const std::function<bool(int)> &send,
                           const std::function<bool()> &answered) {
        for (int i = 0; i < perRound && ok; ++i) {
            // Each azimuth another than the one before, so that each is sent.
            const int azimuth = turned++ % kFullCircleDeg;
            const std::string command = *vurn::RotateCommand(azimuth);
            const auto start = Clock::now();
            ok = send(azimuth) && line.read(command.size(), kArrivalTimeout) == command;
            samples.push_back(msSince(start));
            ok = ok && answered();
            waitForTheWire(command.size());
        }
    };
    std::vector<double> mqttMs;
    std::vector<double> loggerMs;
    std::vector<double> rotctldMs;
    const auto nothingMore = [] { return true; };
    for (int rounds = 0; rounds < kRounds && ok; ++rounds) {
        round(
            mqttMs,
            [&](int azimuth) {
                op1.publish(kTurnTopic, "{\"azimuth\":" + std::to_string(azimuth) + "}");
                return true;
            },
            nothingMore);
        round(loggerMs, viaLogger, nothingMore);
        round(
            rotctldMs,
            [&](int azimuth) { return sendAll(rotctl, "P " + std::to_string(azimuth) + " 0\n"); },
            [&] { return readLine(rotctl).rfind("RPRT 0", 0) == 0; });
    }
    ::close(rotctl);
    if (!ok) {
        std::fprintf(stderr, "a turn did not reach the line\n");
        return 1;
    }

    // The lease taken at op1 until op2 and op3 both see it. op1's turns
    // took it: released first.
    const auto bothSee = [&](const char *holder, Clock::time_point start) {
        for (int other = 1; other < 3; ++other) {
            Position &position = *positions[std::size_t(other)];
            const auto left = kArrivalTimeout - (Clock::now() - start);
            if (!position.waitFor(
                    [&] {
                        return holder ? position.holderIs(holder)
                                      : position.last(kHeldState).find("\"controlledBy\":null")
                                            != std::string::npos;
                    },
                    std::chrono::duration_cast<std::chrono::milliseconds>(left)))
                return false;
        }
        return true;
    };
    std::vector<double> takeMs;
    op1.publish(kControlTopic, "release");
    ok = bothSee(nullptr, Clock::now());
    for (int take = 0; take < kTakes && ok; ++take) {
        std::this_thread::sleep_for(kBetweenTakes);
        const auto start = Clock::now();
        op1.publish(kControlTopic, "take");
        ok = bothSee("op1", start);
        takeMs.push_back(msSince(start));
        std::this_thread::sleep_for(kBetweenTakes);
        op1.publish(kControlTopic, "release");
        ok = ok && bothSee(nullptr, Clock::now());
    }
    if (!ok) {
        std::fprintf(stderr, "a take or a release was not seen\n");
        return 1;
    }

    // The broker restarted, keeping nothing: from listening again until a
    // position connecting then has every station and rotor again.
    positions.clear();
    std::vector<double> restartS;
    for (int restart = 0; restart < kRestarts && ok; ++restart) {
        broker.stop();
        ok = broker.start();
        const auto start = Clock::now();
        Position late(broker, QStringLiteral("op2"));
        ok = ok && late.start()
             && late.waitFor([&] { return late.seesWholeShack(shack); }, kReconnectTimeout);
        restartS.push_back(msSince(start) / 1000.0);
    }
    if (!ok) {
        std::fprintf(stderr, "the shack was not back on the broker\n");
        return 1;
    }

    const double hopP50 = percentile(mqttMs, 0.5) - percentile(rotctldMs, 0.5);
    const double hopP99 = percentile(mqttMs, 0.99) - percentile(rotctldMs, 0.99);
    std::printf("| Turn published at a position to the owning station's line, TLS, separate "
                "processes | median %.3f ms, p99 %.3f ms | %d turns {\"azimuth\": N} at QoS 0 "
                "from a libmosquitto position over TLS through the README's broker to vurn "
                "--headless (two stations of two rotors each running), each until the 5 bytes "
                "of M and CR are readable on the rotor's pseudo-terminal master; rounds of %d "
                "alternating with the next two rows |\n",
                percentile(mqttMs, 0.5), percentile(mqttMs, 0.99), kCommands, perRound);
    std::printf("| Turn asked of a position VURN's N1MM door to the owning station's line, same "
                "run | median %.3f ms, p99 %.3f ms | %d N1MM Logger+ rotor packets to vurn "
                "--headless as position op1 naming \"Tribander at shack-1\", passed on through the "
                "broker to shack-1 |\n",
                percentile(loggerMs, 0.5), percentile(loggerMs, 0.99), int(loggerMs.size()));
    std::printf("| rotctld P to the same station's line, same run | median %.3f ms, p99 %.3f ms "
                "| the broker hop over TLS between processes costs %.3f ms at the median, %.3f "
                "ms at p99 |\n",
                percentile(rotctldMs, 0.5), percentile(rotctldMs, 0.99), hopP50, hopP99);
    std::printf("| Holder taken at one position to seen at both others, TLS | median %.3f ms, "
                "p99 %.3f ms | %d control take commands from op1, each until op2 and op3 both "
                "hold a state naming op1; %lld ms apart |\n",
                median(takeMs), percentile(takeMs, 0.99), kTakes,
                static_cast<long long>(kBetweenTakes.count()));
    std::printf("| Broker restarted to every rotor's state back | median %.2f s, max %.2f s | %d "
                "restarts of the README's broker (it keeps nothing), from listening again until "
                "a position connecting then has both stations online and all %d rotors' states; "
                "the stations retry after %d ms, doubling |\n",
                median(restartS), percentile(restartS, 1.0), kRestarts, 4,
                MqttConnection::kFirstRetryMs);
    mosquitto_lib_cleanup();
    return 0;
}
