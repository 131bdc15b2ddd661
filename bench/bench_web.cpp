// The station's web page, against vurn --headless as the program runs:
//   - a heading read from the controller to the WebSocket message that
//     carries it, at a viewer on loopback (the benchmark is the controller
//     on a pseudo-terminal, and answers the station's once-a-second heading
//     query with a new heading each time);
//   - the station's peak resident set while the heading moves, with 50
//     viewers connected against none (the peak is reset after the login,
//     whose argon2id check takes far more memory for a moment than either).
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "headless.h"
#include "pty.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLatencySamples = 100;
constexpr int kViewers = 50;
// Headings read while the memory is watched (one a second).
constexpr int kMemoryHeadings = 8;
constexpr auto kWait = 10s;
const QByteArray kPassword = "bench-password";

class Station
{
public:
    Station(const QString &vurn, const QString &config)
        : m_port(freePort())
    {
        m_process.setProcessEnvironment(configEnvironment(config));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(vurn,
                        {QStringLiteral("--headless"), QStringLiteral("--read-heading"),
                         QStringLiteral("--port"), QString::fromStdString(m_line.slavePath()),
                         QStringLiteral("--web"), QStringLiteral("127.0.0.1:%1").arg(m_port)});
    }
    ~Station()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    // Logs in once the page is served; the session cookie, or nothing.
    QByteArray logIn()
    {
        const QByteArray body = R"({"user":"bench","password":")" + kPassword + "\"}";
        QByteArray reply;
        runUntil([&] {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, m_port);
            if (!client.waitForConnected(100))
                return false;
            client.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            while (!reply.contains("\r\n\r\n{") && client.waitForReadyRead(5000))
                reply += client.readAll();
            return true;
        });
        const qsizetype at = reply.indexOf("vurn_session=");
        return at < 0 ? QByteArray() : reply.mid(at, reply.indexOf(';', at) - at);
    }

    quint16 port() const { return m_port; }

    std::unique_ptr<QWebSocket> viewer(const QByteArray &cookie)
    {
        QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(m_port)));
        upgrade.setRawHeader("Cookie", cookie);
        auto socket = std::make_unique<QWebSocket>();
        socket->open(upgrade);
        return socket;
    }

    // Waits for the station's heading query and answers it with `heading`
    // as a GS-232A does; the moment the answer was written, or nothing.
    std::optional<Clock::time_point> answerQuery(int heading)
    {
        std::string query;
        QDeadlineTimer deadline(kWait);
        while (query.find("C\r") == std::string::npos && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            query += m_line.read(2, 1ms);
        }
        if (query.find("C\r") == std::string::npos)
            return std::nullopt;
        char answer[16];
        std::snprintf(answer, sizeof answer, "+0%03d\r\n", heading);
        const Clock::time_point written = Clock::now();
        m_line.write(answer);
        return written;
    }

    void resetPeak() const { ::resetPeak(m_process.processId()); }
    double peakMiB() const { return statusMiB(m_process.processId(), "VmHWM:"); }

private:
    Pty m_line;
    quint16 m_port;
    QProcess m_process;
};

double headingOf(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8())[QStringLiteral("heading")].toDouble(-1);
}

// Peak resident set, MiB, while kMemoryHeadings headings go out to `viewers`.
double peakWith(const QString &vurn, const QString &config, int viewers)
{
    Station station(vurn, config);
    const QByteArray cookie = station.logIn();
    if (cookie.isEmpty())
        return -1;
    station.resetPeak();
    // Each from a loopback address of its own (127.0.2.1 on).
    std::vector<std::unique_ptr<CountingViewer>> sockets;
    int received = 0;
    for (int i = 0; i < viewers; ++i)
        sockets.push_back(std::make_unique<CountingViewer>(station.port(),
                                                           QHostAddress(quint32(0x7f000201 + i)),
                                                           cookie, &received));
    if (!runUntil([&] { return received >= viewers; }))
        return -1;
    for (int i = 0; i < kMemoryHeadings; ++i) {
        if (!station.answerQuery(100 + i))
            return -1;
    }
    runUntil([&] { return received >= viewers * (1 + kMemoryHeadings); }, 2s);
    return station.peakMiB();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_web VURN\n");
        return 2;
    }
    const QString vurn = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir config;
    if (!addViewAccount(vurn, config.path(), QStringLiteral("bench"), kPassword)) {
        std::fprintf(stderr, "vurn --add-user failed\n");
        return 1;
    }

    std::vector<double> latencyMs;
    {
        Station station(vurn, config.path());
        const QByteArray cookie = station.logIn();
        std::unique_ptr<QWebSocket> viewer = station.viewer(cookie);
        QString last;
        QObject::connect(viewer.get(), &QWebSocket::textMessageReceived,
                         [&](const QString &message) { last = message; });
        if (cookie.isEmpty() || !runUntil([&] { return !last.isEmpty(); })) {
            std::fprintf(stderr, "no live state\n");
            return 1;
        }
        for (int i = 0; i < kLatencySamples; ++i) {
            const int heading = 10 + i % 300;
            const auto written = station.answerQuery(heading);
            if (!written || !runUntil([&] { return headingOf(last) == heading; })) {
                std::fprintf(stderr, "heading %d never reached the viewer\n", heading);
                return 1;
            }
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - *written).count());
        }
    }
    std::printf(
        "| Web page: heading read to the WebSocket message at a viewer on loopback (%d readings) "
        "| median %.2f ms, p99 %.2f ms | goal: p99 at most 5 ms; vurn --headless, GS-232A "
        "answers on a pseudo-terminal |\n",
        kLatencySamples, median(latencyMs), percentile(latencyMs, 0.99));

    const double none = peakWith(vurn, config.path(), 0);
    const double fifty = peakWith(vurn, config.path(), kViewers);
    if (none <= 0 || fifty <= 0) {
        std::fprintf(stderr, "cannot measure the memory\n");
        return 1;
    }
    std::printf(
        "| Web page: peak RSS of vurn --headless with %d viewers connected | %.1f MiB against "
        "%.1f MiB with none (%.2f x) | goal: at most 1.20 x; peak reset after the login, over "
        "%d headings pushed |\n",
        kViewers, fifty, none, fifty / none, kMemoryHeadings);
    return 0;
}
