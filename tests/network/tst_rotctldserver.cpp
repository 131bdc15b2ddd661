// The rotctld server with real parts around it: Hamlib's own client
// (rotctl, model 2 "NET rotctl") and the built-in GS-232 link on a
// pseudo-terminal, connected to the server's signals as the window connects
// them; its limits; and sixteen clients in other processes at full speed.

#include "network/rotctldserver.h"

#include "pty.h"
#include "rotator/rotatorport.h"

#include "printable.h"

#include "hangguard.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kArrivalMs = kHangGuardMs;
// Hamlib's client, a whole process: start, connect, three exchanges.
constexpr int kRotctlMs = kHangGuardMs;
constexpr int kLoadClients = RotctldServer::kMaxClients;
constexpr int kLoadRequests = 1000;
constexpr int kLoadLastAzimuth = 123;
constexpr int kWarmUpRequests = 20;
// The whole load, under sanitizers on a shared machine.
constexpr int kLoadMs = 240000;
// How much the resident set may have grown once the load is over.
constexpr double kRssGrowthLimit = 1.10;
// AddressSanitizer holds freed memory in quarantine, so there the resident
// set grows with every allocation and says nothing of what is kept; its
// leak checker watches that instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSetTellsWhatIsKept = false;
#else
constexpr bool kResidentSetTellsWhatIsKept = true;
#endif
// The test's own timer asks to be served on every turn of the event loop
// while the load runs.
constexpr int kTickIntervalMs = 0;
// Long enough for a stale command to follow the newest onto the line.
constexpr int kSettleMs = 100;

// The resident set of this process, bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Clients that go while their requests are being answered: how many in all,
// and how many at a time (within the server's limit, so that none is refused).
constexpr int kVanishingClients = 72;
constexpr int kVanishingAtOnce = 8;
// Pipelined requests each sends before it goes, without reading a reply.
constexpr int kVanishingRequests = 40;

// How a client goes.
enum class Going { Close, Reset };

// A loopback address of its own for client `index` (127.0.1.1 on), so that
// many clients are not one address to the server.
QHostAddress sourceOf(int index)
{
    return QHostAddress(quint32(0x7f000101 + index));
}

// Connects to the server on loopback from `source`, writes `request`
// without reading anything, and goes: a close (FIN), or a reset (RST, by
// lingering zero seconds). A plain socket, so that nothing of Qt's stands
// between the client's going and the server.
bool connectWriteAndGo(quint16 port, const QByteArray &request, Going going,
                       const QHostAddress &source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source.toIPv4Address());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                && ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL)
                       == request.size();
    if (going == Going::Reset) {
        const linger abortive{1, 0};
        sent = sent && ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) == 0;
    }
    ::close(fd);
    return sent;
}

// Reads what has come on the pty's master without waiting.
std::string drain(Pty &pty)
{
    return pty.read(4096, 0ms);
}

// The controller's end of the line during the load: reads whatever comes,
// as it comes, on a thread of its own, as a controller takes bytes off the
// wire whatever the program is doing.
class LineReader
{
public:
    explicit LineReader(Pty &pty)
        : m_thread([this, &pty] {
            while (!m_stop) {
                const std::string got = pty.read(4096, 10ms);
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes += got;
            }
        })
    {
    }
    ~LineReader()
    {
        m_stop = true;
        m_thread.join();
    }
    std::string bytes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(Going)

class TestRotctldServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hamlibClient_data();
    void hamlibClient();
    void listenFailureIsReported();
    void clientPastTheLimitIsRefused_data();
    void clientPastTheLimitIsRefused();
    void silentClientIsDropped();
    void clientsThatNeverSpeakGoSooner();
    void clientsGoMidRequest_data();
    void clientsGoMidRequest();
    void requestHandlerEndsServer_data();
    void requestHandlerEndsServer();
    void sixteenClientsAtFullSpeed();

private:
    bool connectClient(QTcpSocket &socket,
                       const QHostAddress &source = QHostAddress(QHostAddress::LocalHost));
    QByteArray exchange(QTcpSocket &socket, const QByteArray &request, qsizetype replyBytes);
    // Runs the load client `clients` times at once; every one must succeed.
    struct LoadFigures {
        int ticks = 0;
        qint64 longestGapMs = 0;
    };
    void runLoad(int clients, int requests, LoadFigures *figures);

    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<RotatorPort> m_port;
    std::unique_ptr<RotctldServer> m_server;
};

void TestRotctldServer::init()
{
    m_pty = std::make_unique<Pty>();
    m_port = std::make_unique<RotatorPort>(QString::fromStdString(m_pty->slavePath()),
                                           RotatorPort::kDefaultBaudRate);
    QVERIFY(m_port->openLink());
    m_server = std::make_unique<RotctldServer>();
    QCOMPARE(m_server->listen(QHostAddress::LocalHost, 0), QString());
    // As the window wires them.
    connect(m_server.get(), &RotctldServer::turnRequested, m_port.get(),
            qOverload<double>(&RotatorPort::turnTo));
    connect(m_server.get(), &RotctldServer::stopRequested, m_port.get(), &RotatorPort::stop);
    connect(m_server.get(), &RotctldServer::moveRequested, m_port.get(),
            [this](int direction, int speed) {
                m_port->move(vurn::MoveDirection(direction), speed);
            });
}

void TestRotctldServer::cleanup()
{
    m_server.reset();
    m_port.reset();
    m_pty.reset();
}

bool TestRotctldServer::connectClient(QTcpSocket &socket, const QHostAddress &source)
{
    socket.bind(source);
    socket.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                           kArrivalMs);
}

QByteArray TestRotctldServer::exchange(QTcpSocket &socket, const QByteArray &request,
                                       qsizetype replyBytes)
{
    socket.write(request);
    QByteArray reply;
    // A reply that falls short is what the caller compares and reports.
    (void)QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return reply.size() >= replyBytes || socket.state() != QAbstractSocket::ConnectedState;
        },
        kArrivalMs);
    return reply;
}

void TestRotctldServer::hamlibClient_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::addColumn<QByteArray>("printed");

    QTest::newRow("P 42 0") << QStringList{"P", "42", "0"} << QByteArray("M042\r") << QByteArray();
    QTest::newRow("P 359.6 0") << QStringList{"P", "359.6", "0"} << QByteArray("M360\r")
                               << QByteArray();
    QTest::newRow("p") << QStringList{"p"} << QByteArray() << QByteArray("42.00\n0.00\n");
    QTest::newRow("S") << QStringList{"S"} << QByteArray("S\r") << QByteArray();
    // rotctl sends its move as netrotctl writes it, "M 8 50": the line
    // moves until the next turn or stop.
    QTest::newRow("M LEFT 50") << QStringList{"M", "LEFT", "50"} << QByteArray("L\r")
                               << QByteArray();
    QTest::newRow("M CW, then a turn") << QStringList{"M", "CW", "-1", "P", "100", "0"}
                                       << QByteArray("R\rA\rM100\r") << QByteArray();
}

void TestRotctldServer::hamlibClient()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, onTheLine);
    QFETCH(QByteArray, printed);

    m_server->setHeading(42);
    QProcess rotctl;
    rotctl.start(QStringLiteral("rotctl"),
                 QStringList{"-m", "2", "-r",
                             QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort())}
                     + command);
    // Waiting with the event loop turning: the server lives in this process.
    QVERIFY2(QTest::qWaitFor([&] { return rotctl.state() == QProcess::NotRunning; }, kRotctlMs),
             "rotctl did not finish");
    QCOMPARE(rotctl.exitStatus(), QProcess::NormalExit);
    QVERIFY2(rotctl.exitCode() == 0, rotctl.readAllStandardError().constData());
    QCOMPARE(rotctl.readAllStandardOutput(), printed);

    const std::string expected = onTheLine.toStdString();
    if (!expected.empty())
        QCOMPARE(m_pty->read(expected.size(), std::chrono::milliseconds(kArrivalMs)), expected);
    // Nothing more, nothing else.
    QCOMPARE(drain(*m_pty), std::string());
    // rotctl said goodbye ("q"): the server holds no connection.
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == 0; }, kArrivalMs));
}

void TestRotctldServer::listenFailureIsReported()
{
    RotctldServer second;
    const quint16 taken = m_server->serverPort();
    QCOMPARE(second.listen(QHostAddress::LocalHost, taken),
             QStringLiteral("Cannot listen for rotctld clients on 127.0.0.1:%1: "
                            "The bound address is already in use")
                 .arg(taken));
    QVERIFY(!second.isListening());
    QCOMPARE(second.serverPort(), quint16(0));
    // The first one goes on serving.
    QTcpSocket client;
    QVERIFY(connectClient(client));
    QCOMPARE(exchange(client, "_\n", 5), QByteArray("VURN\n"));
}

void TestRotctldServer::clientPastTheLimitIsRefused_data()
{
    // The clients that fill the server hold a place each, all from one
    // address or each from its own.
    QTest::addColumn<int>("holders");
    QTest::addColumn<bool>("oneAddress");

    QTest::newRow("seventeenth client") << RotctldServer::kMaxClients << false;
    QTest::newRow("one more from one address") << RotctldServer::kMaxClientsPerAddress << true;
}

void TestRotctldServer::clientPastTheLimitIsRefused()
{
    QFETCH(int, holders);
    QFETCH(bool, oneAddress);

    const QHostAddress oneSource(QHostAddress::LocalHost);
    // The one refused comes from the holders' address, or from one of its own.
    const QHostAddress refusedSource = oneAddress ? oneSource : sourceOf(holders);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < holders; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectClient(*clients.back(), oneAddress ? oneSource : sourceOf(i)));
    }
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == holders; }, kArrivalMs));

    // The one more is accepted by the system, then closed, told nothing.
    QTcpSocket refused;
    QByteArray toRefused;
    connect(&refused, &QTcpSocket::readyRead, this, [&] { toRefused += refused.readAll(); });
    refused.bind(refusedSource);
    refused.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(QTest::qWaitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; },
                            kArrivalMs));
    QCOMPARE(toRefused, QByteArray());
    QCOMPARE(m_server->clientCount(), holders);

    // The holders are still served.
    for (auto &client : clients)
        QCOMPARE(exchange(*client, "P 10 0\n", 7), QByteArray("RPRT 0\n"));
    // One address holds no more than its share: another still gets in.
    if (oneAddress) {
        QTcpSocket other;
        QVERIFY(connectClient(other, sourceOf(0)));
        QCOMPARE(exchange(other, "p\n", 10), QByteArray("0.00\n0.00\n"));
    }

    // One leaves: a new client takes its place.
    clients.front()->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == holders - 1; }, kArrivalMs));
    QTcpSocket next;
    QVERIFY(connectClient(next, refusedSource));
    QCOMPARE(exchange(next, "p\n", 10), QByteArray("0.00\n0.00\n"));
}

void TestRotctldServer::silentClientIsDropped()
{
    // Short enough for a test; a talking client sends every tenth of it.
    constexpr auto kIdle = 1500ms;
    constexpr auto kTalkInterval = 100ms;
    constexpr int kTalks = 30;
    m_server->setIdleTimeout(kIdle);

    QTcpSocket talking;
    QTcpSocket silent;
    QVERIFY(connectClient(talking));
    QVERIFY(connectClient(silent));
    QByteArray toTalking;
    connect(&talking, &QTcpSocket::readyRead, this, [&] { toTalking += talking.readAll(); });

    bool silentDropped = false;
    connect(&silent, &QTcpSocket::disconnected, this, [&] { silentDropped = true; });
    // Talking past twice the idle time, and on until the silent one has gone
    // however late a loaded machine's timer comes.
    QDeadlineTimer guard(kArrivalMs);
    for (int i = 0; i < kTalks || (!silentDropped && !guard.hasExpired()); ++i) {
        talking.write("p\n");
        QTest::qWait(int(kTalkInterval.count()));
    }
    QVERIFY(silentDropped);
    QCOMPARE(talking.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(silent.readAll(), QByteArray());

    // Once the talking one falls silent too, it goes the same way.
    QVERIFY(QTest::qWaitFor([&] { return talking.state() == QAbstractSocket::UnconnectedState; },
                            kArrivalMs));
    QVERIFY(toTalking.startsWith("0.00\n0.00\n"));
    QCOMPARE(m_server->clientCount(), 0);
}

// Clients that connect and never send a whole line fill the server: they
// go long before the idle timeout, and a client that has spoken stays.
void TestRotctldServer::clientsThatNeverSpeakGoSooner()
{
    QTcpSocket talking;
    QVERIFY(connectClient(talking));
    QCOMPARE(exchange(talking, "p\n", 10), QByteArray("0.00\n0.00\n"));
    // The rest of the places, from addresses of their own; one sends part
    // of a line and no more.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 1; i < RotctldServer::kMaxClients; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectClient(*silent.back(), sourceOf(i)));
    }
    silent.back()->write("P 1");
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == RotctldServer::kMaxClients; },
                            kArrivalMs));
    const auto firstLineMs =
        int(std::chrono::milliseconds(RotctldServer::kFirstLineTimeout).count());
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == 1; },
                            2 * firstLineMs + kArrivalMs));
    for (const auto &client : silent) {
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kArrivalMs);
        QCOMPARE(client->readAll(), QByteArray());
    }
    // The one that spoke is still served, and a newcomer gets in.
    QCOMPARE(talking.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(exchange(talking, "P 20 0\n", 7), QByteArray("RPRT 0\n"));
    QTcpSocket next;
    QVERIFY(connectClient(next, sourceOf(0)));
    QCOMPARE(exchange(next, "p\n", 10), QByteArray("0.00\n0.00\n"));
}

void TestRotctldServer::clientsGoMidRequest_data()
{
    QTest::addColumn<Going>("going");
    // What follows the whole requests: a line the client never finishes.
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("close") << Going::Close << QByteArray();
    QTest::newRow("reset") << Going::Reset << QByteArray();
    QTest::newRow("close mid-line") << Going::Close << QByteArray("P 12");
    QTest::newRow("reset mid-line") << Going::Reset << QByteArray("+\\get_p");
}

void TestRotctldServer::clientsGoMidRequest()
{
    QFETCH(Going, going);
    QFETCH(QByteArray, tail);

    // Replies are being written when the server learns that the client has
    // gone, from the writing itself.
    QByteArray request;
    for (int i = 0; i < kVanishingRequests; ++i)
        request += "p\n";
    request += tail;

    // A well-behaved client meanwhile, connected first: it is served between
    // the rounds, and its reply tells that the round's connections, accepted
    // before, have been dealt with.
    QTcpSocket steady;
    QVERIFY(connectClient(steady));
    for (int gone = 0; gone < kVanishingClients; gone += kVanishingAtOnce) {
        for (int i = 0; i < kVanishingAtOnce; ++i)
            QVERIFY(connectWriteAndGo(m_server->serverPort(), request, going, sourceOf(i)));
        QCOMPARE(exchange(steady, "_\n", 5), QByteArray("VURN\n"));
        QVERIFY2(QTest::qWaitFor([&] { return m_server->clientCount() == 1; }, kArrivalMs),
                 qPrintable(QStringLiteral("%1 connections open after %2 clients went")
                                .arg(m_server->clientCount())
                                .arg(gone + kVanishingAtOnce)));
    }
    // The server is whole: it goes on serving, and takes new clients.
    QCOMPARE(exchange(steady, "p\n", 10), QByteArray("0.00\n0.00\n"));
    QTcpSocket next;
    QVERIFY(connectClient(next));
    QCOMPARE(exchange(next, "P 42 0\n", 7), QByteArray("RPRT 0\n"));
    QCOMPARE(m_pty->read(5, std::chrono::milliseconds(kArrivalMs)), std::string("M042\r"));
}

void TestRotctldServer::requestHandlerEndsServer_data()
{
    // The handler of the first request deletes the server rather than
    // closing it.
    QTest::addColumn<bool>("deletes");

    QTest::newRow("closes the server") << false;
    QTest::newRow("deletes the server") << true;
}

void TestRotctldServer::requestHandlerEndsServer()
{
    QFETCH(bool, deletes);

    // What is asked for, in order; the first request ends the server.
    QStringList requested;
    connect(m_server.get(), &RotctldServer::turnRequested, this, [&](double azimuth) {
        requested << QStringLiteral("turn %1").arg(azimuth);
        if (deletes)
            m_server.reset();
        else
            m_server->close();
    });
    connect(m_server.get(), &RotctldServer::stopRequested, this, [&] { requested << "stop"; });

    QTcpSocket client;
    QVERIFY(connectClient(client));
    bool ended = false;
    connect(&client, &QTcpSocket::disconnected, this, [&] { ended = true; });
    // Two turns and a stop on one line, more on the next: only the first is
    // taken.
    client.write("P 10 0 P 20 0 S\nP 30 0\nS\n");
    QVERIFY2(QTest::qWaitFor([&] { return ended; }, kArrivalMs), "connection not closed");
    QCOMPARE(requested, QStringList{"turn 10"});
    QCOMPARE(m_server == nullptr, deletes);
    if (m_server)
        QVERIFY(!m_server->isListening());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestRotctldServer::runLoad(int clients, int requests, LoadFigures *figures)
{
    // A plain event loop, as the program runs (QTest's waits sleep between
    // turns).
    QEventLoop loop;
    std::vector<std::unique_ptr<QProcess>> processes;
    int running = 0;
    for (int i = 0; i < clients; ++i) {
        auto process = std::make_unique<QProcess>();
        connect(process.get(), &QProcess::finished, &loop, [&running, &loop] {
            if (--running == 0)
                loop.quit();
        });
        process->start(QStringLiteral(VURN_ROTCTLLOAD),
                       QStringList{QString::number(m_server->serverPort()),
                                   QString::number(requests), QString::number(kLoadLastAzimuth),
                                   sourceOf(i).toString()});
        ++running;
        processes.push_back(std::move(process));
    }

    LineReader line(*m_pty);
    // The test's own timer is served meanwhile.
    QTimer ticker;
    int ticks = 0;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (m_server->clientCount() > 0) {
            ++ticks;
            if (sinceTick.isValid())
                longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
            sinceTick.start();
        }
    });
    ticker.start(kTickIntervalMs);
    bool timedOut = false;
    QTimer::singleShot(kLoadMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (running > 0)
        loop.exec();
    ticker.stop();
    QVERIFY2(!timedOut, "load clients did not finish");

    for (auto &process : processes) {
        const QByteArray counts = process->readAllStandardOutput().trimmed();
        QCOMPARE(counts, QByteArray::number(requests) + ' ' + QByteArray::number(requests));
        QCOMPARE(process->exitCode(), 0);
    }
    if (figures) {
        figures->ticks = ticks;
        figures->longestGapMs = longestGapMs;
    }

    // The newest target reaches the line last.
    const std::string last = "M123\r";
    auto lastOnLine = [&] {
        const std::string bytes = line.bytes();
        return bytes.size() >= last.size()
               && bytes.compare(bytes.size() - last.size(), last.size(), last) == 0;
    };
    const auto lineEnd = [&] {
        const std::string bytes = line.bytes();
        return bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 60));
    };
    QVERIFY2(QTest::qWaitFor(lastOnLine, kArrivalMs), lineEnd().c_str());
    // Nothing older comes after it.
    QTest::qWait(kSettleMs);
    QVERIFY2(lastOnLine(), line.bytes().c_str());
    QVERIFY(QTest::qWaitFor([&] { return m_server->clientCount() == 0; }, kArrivalMs));
    // Closed connections are deleted on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestRotctldServer::sixteenClientsAtFullSpeed()
{
    // A first, small round so that what the first connections allocate for
    // good (Qt's network internals) is in the starting figure.
    runLoad(kLoadClients, kWarmUpRequests, nullptr);
    if (QTest::currentTestFailed())
        return;
    const qint64 before = residentBytes();
    QVERIFY(before > 0);

    LoadFigures figures;
    QElapsedTimer elapsed;
    elapsed.start();
    runLoad(kLoadClients, kLoadRequests, &figures);
    if (QTest::currentTestFailed())
        return;
    const qint64 loadMs = elapsed.elapsed();
    const qint64 after = residentBytes();

    qInfo("%d clients x %d requests in %lld ms; the test's timer was served %d times meanwhile, "
          "at most %lld ms apart; resident set %.1f MiB before, %.1f MiB after (%.3f x)",
          kLoadClients, kLoadRequests, loadMs, figures.ticks, figures.longestGapMs,
          double(before) / (1 << 20), double(after) / (1 << 20), double(after) / double(before));
    QVERIFY2(figures.ticks > 0, "the event loop served nothing else during the load");
    QVERIFY2(!kResidentSetTellsWhatIsKept || double(after) <= double(before) * kRssGrowthLimit,
             qPrintable(
                 QStringLiteral("resident set grew from %1 to %2 bytes").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestRotctldServer)
#include "tst_rotctldserver.moc"
