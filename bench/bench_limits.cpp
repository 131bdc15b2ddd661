// Soaks of the limits that keep one client from taking every place on the
// station's listeners, against vurn --headless as the program runs, all on
// loopback. In each case a hostile load runs for kCaseTime while a
// legitimate client asks once every kLegitInterval, on a connection of its
// own from 127.0.0.1, and waits up to kLegitWait for each answer (a login
// kLoginWait):
//   - idle web connections: kIdleWeb from one address that send nothing,
//     each opened again kReopen after it closes; the legitimate client asks
//     for /api/state with its session;
//   - idle rotctld clients: kIdleRotctld from one address, the same; the
//     legitimate client connects and asks p;
//   - wrong passwords: kGuessers guessers, each logging in with a wrong
//     password from an address of its own and moving to a new one (from
//     127.2.0.1 on) once that address is refused; the legitimate client
//     logs in with the right password;
//   - a live viewer that floods pings (kPingBytes at most) and never reads
//     the answers; the legitimate client asks for /api/state.
// Each row gives the legitimate requests answered, and the station's
// resident set before the case, at its peak during it and after it (the
// hostile clients gone, kSettle later).
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "headless.h"
#include "pty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kCaseTime = 25s;
constexpr auto kLegitInterval = 1500ms;
constexpr auto kLegitWait = 2s;
// A login waits for its password check, queued behind others on a busy
// station.
constexpr auto kLoginWait = 10s;
constexpr auto kReopen = 5s;
constexpr auto kSettle = 1s;
constexpr auto kStartWait = 10s;
// Every place of each listener, were it not for the per-address limits.
constexpr int kIdleWeb = 64;
constexpr int kIdleRotctld = 16;
constexpr int kGuessers = 32;
// Between an answer to a guess and the next.
constexpr auto kGuessPause = 20ms;
constexpr qint64 kPingBytes = 256LL * 1024 * 1024;
// Pings written ahead at most, so that the flood waits on the station, not
// on this program's memory.
constexpr qint64 kPingsAhead = 256 * 1024;
// A ping as a browser would mask it (with a key of zeros), 125 bytes of
// payload, the most a control frame carries.
constexpr int kPingPayload = 125;
const QByteArray kPassword = "bench-password";
const QHostAddress kLegitSource(QHostAddress::LocalHost);
const QHostAddress kHostileSource(QStringLiteral("127.0.9.1"));

void runFor(std::chrono::milliseconds time)
{
    runUntil([] { return false; }, time);
}

// `bytes` to 127.0.0.1:`port` on a new connection from `source`; what came
// back until `enough` says it is all there, the connection closed or `wait`
// passed.
QByteArray exchange(quint16 port, const QHostAddress &source, const QByteArray &bytes,
                    const std::function<bool(const QByteArray &)> &enough,
                    std::chrono::milliseconds wait = kLegitWait)
{
    QTcpSocket socket;
    socket.bind(source);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(bytes);
    QByteArray got;
    runUntil(
        [&] {
            got += socket.readAll();
            return enough(got) || socket.state() == QAbstractSocket::UnconnectedState;
        },
        wait);
    return got;
}

bool wholeHead(const QByteArray &got)
{
    return got.contains("\r\n\r\n");
}

int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") && wholeHead(answer) ? answer.mid(9, 3).toInt() : 0;
}

QByteArray loginRequest(const QByteArray &password)
{
    const QByteArray body = R"({"user":"bench","password":")" + password + "\"}";
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class Station
{
public:
    explicit Station(const QString &vurn, const QString &config)
        : m_web(freePort())
        , m_rotctld(freePort())
    {
        m_process.setProcessEnvironment(configEnvironment(config));
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(vurn,
                        {QStringLiteral("--headless"), QStringLiteral("--port"),
                         QString::fromStdString(m_line.slavePath()), QStringLiteral("--web"),
                         QStringLiteral("127.0.0.1:%1").arg(m_web), QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:%1").arg(m_rotctld)});
    }
    ~Station()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    // Logs in once the page is served: the session cookie, or nothing.
    QByteArray logIn()
    {
        QByteArray answer;
        runUntil(
            [&] {
                answer = exchange(m_web, kLegitSource, loginRequest(kPassword), wholeHead);
                return statusOf(answer) == 200;
            },
            kStartWait);
        const qsizetype at = answer.indexOf("vurn_session=");
        return at < 0 ? QByteArray() : answer.mid(at, answer.indexOf(';', at) - at);
    }

    quint16 webPort() const { return m_web; }
    quint16 rotctldPort() const { return m_rotctld; }

    double residentMiB() const { return statusMiB(m_process.processId(), "VmRSS:"); }
    double peakMiB() const { return statusMiB(m_process.processId(), "VmHWM:"); }
    void resetPeak() const { ::resetPeak(m_process.processId()); }

private:
    Pty m_line;
    quint16 m_web;
    quint16 m_rotctld;
    QProcess m_process;
};

// `count` connections from `source` that send nothing; each one closed is
// opened again kReopen later.
class IdleClients : public QObject
{
public:
    IdleClients(quint16 port, const QHostAddress &source, int count)
        : m_port(port)
        , m_source(source)
    {
        for (int i = 0; i < count; ++i)
            open();
    }
    int opened() const { return m_opened; }

private:
    void open()
    {
        ++m_opened;
        auto *socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            QTimer::singleShot(kReopen, this, &IdleClients::open);
        });
        socket->bind(m_source);
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QHostAddress m_source;
    int m_opened = 0;
};

// kGuessers clients logging in with a wrong password, one login at a time
// each, every one from an address of its own until that is refused (429).
class Guessers : public QObject
{
public:
    explicit Guessers(quint16 port)
        : m_port(port)
    {
        for (int i = 0; i < kGuessers; ++i)
            guess(nextAddress());
    }
    ~Guessers() override { m_stopped = true; }
    int checked() const { return m_checked; }
    int busy() const { return m_busy; }
    int addresses() const { return m_addresses; }

private:
    QHostAddress nextAddress()
    {
        // 127.2.0.1 on, 250 to a /24.
        const int index = m_addresses++;
        return QHostAddress((quint32(127) << 24) | (quint32(2) << 16) | quint32(index / 250) << 8
                            | quint32(index % 250 + 1));
    }

    void guess(const QHostAddress &source)
    {
        if (m_stopped)
            return;
        auto *socket = new QTcpSocket(this);
        auto got = std::make_shared<QByteArray>();
        const auto answered = [this, socket, source](int status) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            m_checked += status == 401 ? 1 : 0;
            m_busy += status == 503 ? 1 : 0;
            const QHostAddress next = status == 429 ? nextAddress() : source;
            QTimer::singleShot(kGuessPause, this, [this, next] { guess(next); });
        };
        connect(socket, &QTcpSocket::readyRead, this, [socket, got, answered] {
            *got += socket->readAll();
            if (wholeHead(*got))
                answered(statusOf(*got));
        });
        connect(socket, &QTcpSocket::disconnected, this, [answered] { answered(0); });
        socket->bind(source);
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        socket->write(loginRequest("guess"));
    }

    quint16 m_port;
    bool m_stopped = false;
    int m_addresses = 0;
    int m_checked = 0;
    int m_busy = 0;
};

// A live viewer that writes pings as fast as the station takes them, up to
// kPingBytes, and never reads what comes back.
class PingFlood : public QObject
{
public:
    PingFlood(quint16 port, const QByteArray &cookie)
    {
        QByteArray ping;
        ping.append(char(0x89))
            .append(char(0x80 | kPingPayload))
            .append(4, '\0')
            .append(kPingPayload, 'p');
        m_pings = ping.repeated(kPingsAhead / ping.size());
        // Qt stops reading once this much waits unread: the rest stays with
        // the station.
        m_socket.setReadBufferSize(1024);
        connect(&m_socket, &QTcpSocket::bytesWritten, this, &PingFlood::write);
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            if (!m_upgraded && m_socket.peek(12) == "HTTP/1.1 101") {
                m_upgraded = true;
                write();
            }
        });
        m_socket.bind(kHostileSource);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(liveUpgradeRequest(cookie));
    }
    qint64 sent() const { return m_sent; }
    bool closedByStation() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    void write()
    {
        if (!m_upgraded || m_sent >= kPingBytes || m_socket.bytesToWrite() > 0)
            return;
        m_socket.write(m_pings);
        m_sent += m_pings.size();
    }

    QTcpSocket m_socket;
    QByteArray m_pings;
    bool m_upgraded = false;
    qint64 m_sent = 0;
};

struct Outcome {
    int asked = 0;
    int answered = 0;
    double beforeMiB = 0;
    double peakMiB = 0;
    double afterMiB = 0;
};

// Runs `hostile` (made now, gone at the end) for kCaseTime while `legit`
// asks once every kLegitInterval; `legit` says whether it was answered.
template <class Hostile>
Outcome soak(Station &station, const std::function<std::unique_ptr<Hostile>()> &hostile,
             const std::function<bool()> &legit, const std::function<void(const Hostile &)> &report)
{
    Outcome outcome;
    runFor(kSettle);
    outcome.beforeMiB = station.residentMiB();
    station.resetPeak();
    {
        const std::unique_ptr<Hostile> load = hostile();
        QDeadlineTimer end(kCaseTime);
        while (!end.hasExpired()) {
            QDeadlineTimer next(kLegitInterval);
            ++outcome.asked;
            outcome.answered += legit() ? 1 : 0;
            runUntil([&] { return next.hasExpired(); }, kLegitInterval);
        }
        outcome.peakMiB = station.peakMiB();
        report(*load);
    }
    runFor(kSettle);
    outcome.afterMiB = station.residentMiB();
    return outcome;
}

void printRow(const char *name, const Outcome &outcome, const QString &notes)
{
    std::printf(
        "| Soak: %s, %lld s | %d of %d legitimate requests answered; RSS %.1f MiB before, %.1f MiB "
        "peak, %.1f MiB after | %s |\n",
        name, qint64(std::chrono::seconds(kCaseTime).count()), outcome.answered, outcome.asked,
        outcome.beforeMiB, outcome.peakMiB, outcome.afterMiB, qPrintable(notes));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_limits VURN\n");
        return 2;
    }
    const QString vurn = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir config;
    if (!addViewAccount(vurn, config.path(), QStringLiteral("bench"), kPassword)) {
        std::fprintf(stderr, "vurn --add-user failed\n");
        return 1;
    }

    Station station(vurn, config.path());
    QByteArray cookie = station.logIn();
    if (cookie.isEmpty()) {
        std::fprintf(stderr, "cannot log in to the station\n");
        return 1;
    }
    const auto stateRequest = [](const QByteArray &session) {
        return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + session + "\r\n\r\n";
    };
    QByteArray state = stateRequest(cookie);
    const auto askState = [&] {
        return statusOf(exchange(station.webPort(), kLegitSource, state, wholeHead)) == 200;
    };
    const auto askHeading = [&] {
        // p answers two lines, the azimuth and the elevation.
        return exchange(station.rotctldPort(), kLegitSource, "p\n",
                        [](const QByteArray &got) { return got.count('\n') >= 2; })
                   .count('\n')
               >= 2;
    };

    int opened = 0;
    const auto countOpened = [&](const IdleClients &clients) { opened = clients.opened(); };
    const Outcome web = soak<IdleClients>(
        station,
        [&] { return std::make_unique<IdleClients>(station.webPort(), kHostileSource, kIdleWeb); },
        askState, countOpened);
    printRow("idle web connections", web,
             QStringLiteral(
                 "%1 connections from 127.0.9.1 that send nothing, each opened again %2 s after it "
                 "closes (%3 opened in all); a GET /api/state with a session from 127.0.0.1 every "
                 "%4 ms, each waited for %5 ms")
                 .arg(kIdleWeb)
                 .arg(std::chrono::seconds(kReopen).count())
                 .arg(opened)
                 .arg(std::chrono::milliseconds(kLegitInterval).count())
                 .arg(std::chrono::milliseconds(kLegitWait).count()));

    const Outcome rotctld = soak<IdleClients>(
        station,
        [&] {
            return std::make_unique<IdleClients>(station.rotctldPort(), kHostileSource,
                                                 kIdleRotctld);
        },
        askHeading, countOpened);
    printRow("idle rotctld clients", rotctld,
             QStringLiteral(
                 "%1 clients from 127.0.9.1 that send nothing, each opened again %2 s after it "
                 "closes (%3 opened in all); a new client from 127.0.0.1 asks p every %4 ms, each "
                 "waited for %5 ms")
                 .arg(kIdleRotctld)
                 .arg(std::chrono::seconds(kReopen).count())
                 .arg(opened)
                 .arg(std::chrono::milliseconds(kLegitInterval).count())
                 .arg(std::chrono::milliseconds(kLegitWait).count()));

    int guessesChecked = 0;
    int guessesBusy = 0;
    int guessAddresses = 0;
    int loginsBusy = 0;
    const Outcome logins = soak<Guessers>(
        station, [&] { return std::make_unique<Guessers>(station.webPort()); },
        [&] {
            const int status = statusOf(exchange(station.webPort(), kLegitSource,
                                                 loginRequest(kPassword), wholeHead, kLoginWait));
            loginsBusy += status == 503 ? 1 : 0;
            return status == 200;
        },
        [&](const Guessers &guessers) {
            guessesChecked = guessers.checked();
            guessesBusy = guessers.busy();
            guessAddresses = guessers.addresses();
        });
    printRow("wrong passwords from many addresses", logins,
             QStringLiteral(
                 "%1 guessers at once, each from an address of its own until it is refused, then "
                 "from the next (127.2.0.1 on): %2 addresses, %3 wrong passwords checked, %4 "
                 "answered 503; the right password from 127.0.0.1 every %5 ms at most, each "
                 "waited for %6 ms, a 200 counts (%7 answered 503)")
                 .arg(kGuessers)
                 .arg(guessAddresses)
                 .arg(guessesChecked)
                 .arg(guessesBusy)
                 .arg(std::chrono::milliseconds(kLegitInterval).count())
                 .arg(std::chrono::milliseconds(kLoginWait).count())
                 .arg(loginsBusy));

    // The logins above were the same user's, who keeps 16 sessions: the
    // first one has ended.
    cookie = station.logIn();
    state = stateRequest(cookie);
    qint64 pingBytes = 0;
    bool pingClosed = false;
    const Outcome pings = soak<PingFlood>(
        station, [&] { return std::make_unique<PingFlood>(station.webPort(), cookie); }, askState,
        [&](const PingFlood &flood) {
            pingBytes = flood.sent();
            pingClosed = flood.closedByStation();
        });
    printRow("a live viewer flooding pings", pings,
             QStringLiteral(
                 "one viewer from 127.0.9.1 writes %1-byte pings as fast as the station reads "
                 "them (%2 MiB at most; %3 MiB written) and reads nothing; %4 by the station; "
                 "GET /api/state every %5 ms")
                 .arg(kPingPayload + 6)
                 .arg(kPingBytes >> 20)
                 .arg(double(pingBytes) / (1 << 20), 0, 'f', 1)
                 .arg(pingClosed ? QStringLiteral("closed") : QStringLiteral("not closed"))
                 .arg(std::chrono::milliseconds(kLegitInterval).count()));
    return 0;
}
