// The UDP rotor listener between real datagrams on loopback and the GS-232
// link on a pseudo-terminal, connected as the window connects them. A
// datagram that must not act is followed by a fence, a packet that turns
// to 301: the fence's command must be the first on the line.

#include "network/rotorpacket.h"
#include "network/udprotorlistener.h"

#include "pty.h"
#include "rotator/rotatorport.h"

#include "printable.h"

#include <QUdpSocket>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kArrivalMs = 5000;

enum class Port { N1mm, Pst };

const QByteArray kFence = "<PST><AZIMUTH>301</AZIMUTH></PST>";
const std::string kFenceCommand = "M301\r";
// More datagrams at once than the listener reads in one turn of the event
// loop, and the single ones that follow them.
constexpr int kBurstDatagrams = 100;
constexpr int kSingleDatagrams = 5;
// What the test waits between the single ones, so that each comes on its
// own.
constexpr int kSingleSpacingMs = 50;
// N1MM Logger+'s packets byte for byte: an XML declaration, CRLF line ends,
// indentation; its stop names the rotor (and the band) inside <stop>.
const QByteArray kN1mmTurnAsSent =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <rotor>Tower 1</rotor>\r\n"
    "  <goazi>123.4</goazi>\r\n  <offset>0</offset>\r\n  <bidirectional>0</bidirectional>\r\n"
    "  <freqband>14</freqband>\r\n</N1MMRotor>";
const QByteArray kN1mmStopAsSent =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <stop>\r\n"
    "    <rotor>Tower 1</rotor>\r\n    <freqband>21.0</freqband>\r\n  </stop>\r\n</N1MMRotor>";

// A turn in the form N1MM's documentation shows.
QByteArray n1mm(const char *rotor, const char *goazi, const char *offset = "0")
{
    return QByteArray("<N1MMRotor><rotor>") + rotor + "</rotor><goazi>" + goazi
           + "</goazi><offset>" + offset
           + "</offset><bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>";
}

} // namespace

Q_DECLARE_METATYPE(Port)

class TestUdpRotorListener : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void packets_data();
    void packets();
    void rotorNameAnyWhenEmpty();
    void burstThenSingles_data();
    void burstThenSingles();
    void requestHandlerEndsListener_data();
    void requestHandlerEndsListener();
    void bindFailureIsReported();

private:
    void send(Port port, const QByteArray &datagram);
    // What comes on the line, `count` bytes, with the event loop turning.
    std::string lineBytes(std::size_t count);

    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<RotatorPort> m_link;
    std::unique_ptr<UdpRotorListener> m_listener;
    QUdpSocket m_sender;
};

void TestUdpRotorListener::init()
{
    m_pty = std::make_unique<Pty>();
    m_link = std::make_unique<RotatorPort>(QString::fromStdString(m_pty->slavePath()),
                                           RotatorPort::kDefaultBaudRate);
    QVERIFY(m_link->openLink());
    // Any free ports.
    m_listener = std::make_unique<UdpRotorListener>(0, 0);
    m_listener->setRotorName(QStringLiteral("Tower 1"));
    QCOMPARE(m_listener->listen(), QString());
    QVERIFY(m_listener->n1mmPort() != 0 && m_listener->pstPort() != 0);
    connect(m_listener.get(), &UdpRotorListener::turnRequested, m_link.get(), &RotatorPort::turnTo);
    connect(m_listener.get(), &UdpRotorListener::stopRequested, m_link.get(), &RotatorPort::stop);
}

void TestUdpRotorListener::cleanup()
{
    m_listener.reset();
    m_link.reset();
    m_pty.reset();
}

void TestUdpRotorListener::send(Port port, const QByteArray &datagram)
{
    const quint16 number = port == Port::N1mm ? m_listener->n1mmPort() : m_listener->pstPort();
    QCOMPARE(m_sender.writeDatagram(datagram, QHostAddress::LocalHost, number),
             qint64(datagram.size()));
}

std::string TestUdpRotorListener::lineBytes(std::size_t count)
{
    std::string got;
    // Short of `count` is what the caller compares and reports.
    (void)QTest::qWaitFor(
        [&] {
            got += m_pty->read(count - got.size(), std::chrono::milliseconds(0));
            return got.size() >= count;
        },
        kArrivalMs);
    return got;
}

void TestUdpRotorListener::packets_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<QByteArray>("datagram");
    // The bytes on the line, before the fence's; empty: nothing.
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::addColumn<bool>("malformed");

    const Port n = Port::N1mm;
    const Port p = Port::Pst;
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    const QByteArray nothing;

    // N1MM Logger+.
    row("N1MM turn") << n << n1mm("Tower 1", "55") << QByteArray("M055\r") << false;
    row("N1MM with a declaration") << n << "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + n1mm("Tower 1", "55")
                                   << QByteArray("M055\r") << false;
    row("N1MM offset added") << n << n1mm("Tower 1", "55", "10") << QByteArray("M065\r") << false;
    row("N1MM fraction rounded") << n << n1mm("Tower 1", "123.5") << QByteArray("M124\r") << false;
    row("N1MM decimal comma") << n << n1mm("Tower 1", "123,4") << QByteArray("M123\r") << false;
    row("N1MM wrapped past 360") << n << n1mm("Tower 1", "350", "20") << QByteArray("M010\r")
                                 << false;
    row("N1MM negative offset wrapped") << n << n1mm("Tower 1", "5", "-10")
                                        << QByteArray("M355\r") << false;
    row("N1MM 360 is north") << n << n1mm("Tower 1", "360") << QByteArray("M000\r") << false;
    row("N1MM without offset") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi>77</goazi></N1MMRotor>")
                               << QByteArray("M077\r") << false;
    row("N1MM white space around") << n << QByteArray("\n<N1MMRotor>\n <rotor>Tower 1</rotor>\n <goazi> 42 </goazi>\n</N1MMRotor>\n")
                                   << QByteArray("M042\r") << false;
    row("N1MM turn as N1MM sends it") << n << kN1mmTurnAsSent << QByteArray("M123\r") << false;
    row("N1MM stop") << n << QByteArray("<N1MMRotor><stop>Tower 1</stop></N1MMRotor>")
                     << QByteArray("S\r") << false;
    row("N1MM stop as N1MM sends it") << n << kN1mmStopAsSent << QByteArray("S\r") << false;
    row("N1MM stop naming the rotor inside, one line") << n
        << QByteArray("<N1MMRotor><stop><rotor>Tower 1</rotor><freqband>21.0</freqband></stop></N1MMRotor>")
        << QByteArray("S\r") << false;
    row("N1MM stop naming the rotor inside, for another rotor") << n
        << QByteArray("<N1MMRotor><stop><rotor>Tower 2</rotor><freqband>21.0</freqband></stop></N1MMRotor>")
        << nothing << false;
    row("N1MM stop naming the rotor inside, name differs in case") << n
        << QByteArray(kN1mmStopAsSent).replace("Tower 1", "tower 1") << nothing << false;
    row("N1MM another rotor") << n << n1mm("Tower 2", "55") << nothing << false;
    row("N1MM stop for another rotor") << n << QByteArray("<N1MMRotor><stop>Tower 2</stop></N1MMRotor>")
                                       << nothing << false;
    row("N1MM rotor name differs in case") << n << n1mm("tower 1", "55") << nothing << false;
    row("N1MM without goazi") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor></N1MMRotor>")
                              << nothing << false;

    // Malformed: never acted on, counted.
    row("N1MM goazi not a number") << n << n1mm("Tower 1", "east") << nothing << true;
    row("N1MM goazi empty") << n << n1mm("Tower 1", "") << nothing << true;
    row("N1MM goazi nan") << n << n1mm("Tower 1", "nan") << nothing << true;
    row("N1MM goazi inf") << n << n1mm("Tower 1", "inf") << nothing << true;
    row("N1MM goazi too large") << n << n1mm("Tower 1", "1e999") << nothing << true;
    row("N1MM offset not a number") << n << n1mm("Tower 1", "55", "x") << nothing << true;
    row("N1MM unclosed") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi>55</goazi>")
                         << nothing << true;
    row("N1MM mismatched tags") << n << QByteArray("<N1MMRotor><goazi>55</rotor></N1MMRotor>")
                                << nothing << true;
    row("N1MM nested element") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi><b>55</b></goazi></N1MMRotor>")
                               << nothing << true;
    row("N1MM stop with both a name and fields") << n
        << QByteArray("<N1MMRotor><stop>Tower 1<rotor>Tower 1</rotor></stop></N1MMRotor>") << nothing
        << true;
    row("N1MM stop with a field nested deeper") << n
        << QByteArray("<N1MMRotor><stop><rotor><b>Tower 1</b></rotor></stop></N1MMRotor>") << nothing
        << true;
    row("N1MM stop unclosed") << n
        << QByteArray("<N1MMRotor><stop><rotor>Tower 1</rotor></N1MMRotor>") << nothing << true;
    row("N1MM second root") << n << n1mm("Tower 1", "55") + "<N1MMRotor/>" << nothing << true;
    row("N1MM text after the root") << n << n1mm("Tower 1", "55") + "junk" << nothing << true;
    row("N1MM other root") << n << QByteArray("<RadioInfo><goazi>55</goazi></RadioInfo>") << nothing
                           << true;
    row("N1MM plain text") << n << QByteArray("M055") << nothing << true;
    row("N1MM empty datagram") << n << QByteArray() << nothing << true;
    row("N1MM NUL bytes") << n << QByteArray("<N1MMRotor>\0<goazi>55</goazi></N1MMRotor>", 40)
                          << nothing << true;
    row("N1MM oversize") << n << n1mm("Tower 1", "55") + QByteArray(2000, ' ') << nothing << true;
    row("PST packet on the N1MM port") << n << QByteArray("<PST><AZIMUTH>55</AZIMUTH></PST>")
                                       << nothing << true;

    // PstRotator-style.
    row("PST turn") << p << QByteArray("<PST><AZIMUTH>200</AZIMUTH></PST>") << QByteArray("M200\r")
                    << false;
    row("PST turn with a declaration") << p << QByteArray("<?xml version=\"1.0\"?><PST><AZIMUTH>7</AZIMUTH></PST>")
                                       << QByteArray("M007\r") << false;
    row("PST fraction") << p << QByteArray("<PST><AZIMUTH>199.6</AZIMUTH></PST>")
                        << QByteArray("M200\r") << false;
    row("PST stop") << p << QByteArray("<PST><STOP>1</STOP></PST>") << QByteArray("S\r") << false;
    row("PST stop 0") << p << QByteArray("<PST><STOP>0</STOP></PST>") << nothing << false;
    row("PST other command") << p << QByteArray("<PST><PARK>1</PARK></PST>") << nothing << false;
    row("PST azimuth not a number") << p << QByteArray("<PST><AZIMUTH>x</AZIMUTH></PST>") << nothing
                                    << true;
    row("PST unclosed") << p << QByteArray("<PST><AZIMUTH>200</AZIMUTH>") << nothing << true;
    row("PST oversize") << p << QByteArray("<PST><AZIMUTH>200</AZIMUTH></PST>") + QByteArray(1100, ' ')
                        << nothing << true;
    row("N1MM packet on the PST port") << p << n1mm("Tower 1", "55") << nothing << true;
}

void TestUdpRotorListener::packets()
{
    QFETCH(Port, port);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, onTheLine);
    QFETCH(bool, malformed);

    send(port, datagram);
    send(Port::Pst, kFence);
    const std::string expected = onTheLine.toStdString() + kFenceCommand;
    QCOMPARE(lineBytes(expected.size()), expected);
    QCOMPARE(m_listener->malformedCount(), malformed ? quint64(1) : quint64(0));
}

void TestUdpRotorListener::rotorNameAnyWhenEmpty()
{
    m_listener->setRotorName(QString());
    send(Port::N1mm, n1mm("Whatever", "33"));
    QCOMPARE(lineBytes(5), std::string("M033\r"));
    // Past the turn's 1.3 ms on the line: a stop within it would discard
    // what is left of the turn and send a CR ahead of the S.
    QTest::qWait(10);
    send(Port::N1mm, QByteArray("<N1MMRotor><stop>Else</stop></N1MMRotor>"));
    QCOMPARE(lineBytes(2), std::string("S\r"));
    QTest::qWait(10);
    send(Port::N1mm, QByteArray(kN1mmStopAsSent).replace("Tower 1", "Other"));
    QCOMPARE(lineBytes(2), std::string("S\r"));
}

void TestUdpRotorListener::burstThenSingles_data()
{
    // The handler of each request turns the event loop, as a modal dialog
    // does, while the listener reads.
    QTest::addColumn<bool>("handlerTurnsEventLoop");

    QTest::newRow("plain handler") << false;
    QTest::newRow("handler turns the event loop") << true;
}

void TestUdpRotorListener::burstThenSingles()
{
    QFETCH(bool, handlerTurnsEventLoop);

    QList<double> turns;
    connect(m_listener.get(), &UdpRotorListener::turnRequested, this, [&](double azimuth) {
        turns << azimuth;
        if (handlerTurnsEventLoop) {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
    QList<double> expected;
    for (int i = 0; i < kBurstDatagrams; ++i) {
        send(Port::N1mm, n1mm("Tower 1", "55"));
        expected << 55;
    }
    QVERIFY2(QTest::qWaitFor([&] { return turns.size() == kBurstDatagrams; }, kArrivalMs),
             qPrintable(QStringLiteral("%1 of the burst acted on").arg(turns.size())));
    // Each one after the burst is still heard.
    for (int i = 1; i <= kSingleDatagrams; ++i) {
        QTest::qWait(kSingleSpacingMs);
        send(Port::N1mm, n1mm("Tower 1", QByteArray::number(i).constData()));
        expected << i;
        QVERIFY2(QTest::qWaitFor([&] { return turns.size() == expected.size(); }, kArrivalMs),
                 qPrintable(QStringLiteral("single packet %1 not acted on").arg(i)));
    }
    QCOMPARE(turns, expected);
    QCOMPARE(m_listener->malformedCount(), quint64(0));
}

void TestUdpRotorListener::requestHandlerEndsListener_data()
{
    // The handler of the first request deletes the listener rather than
    // closing it.
    QTest::addColumn<bool>("deletes");

    QTest::newRow("closes the listener") << false;
    QTest::newRow("deletes the listener") << true;
}

void TestUdpRotorListener::requestHandlerEndsListener()
{
    QFETCH(bool, deletes);
    // Nothing is read of a socket that is closed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    QList<double> turns;
    // Only the first request ends it.
    bool ended = false;
    connect(m_listener.get(), &UdpRotorListener::turnRequested, this, [&](double azimuth) {
        turns << azimuth;
        if (ended)
            return;
        ended = true;
        if (deletes)
            m_listener.reset();
        else
            m_listener->close();
    });
    // Waiting together, read in one go: only the first is taken.
    for (int i = 1; i <= kSingleDatagrams; ++i)
        send(Port::N1mm, n1mm("Tower 1", QByteArray::number(i).constData()));
    // The others were read, had the listener gone on, before the first
    // turn is seen here.
    QVERIFY(QTest::qWaitFor([&] { return !turns.isEmpty(); }, kArrivalMs));
    // Whatever the listener left to be done later is done.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(turns, QList<double>{1});
    QCOMPARE(m_listener == nullptr, deletes);
    if (deletes)
        return;

    // Closed, it hears nothing; listening again, it hears once more.
    QVERIFY(!m_listener->isListening());
    QCOMPARE(m_listener->listen(), QString());
    send(Port::N1mm, n1mm("Tower 1", "77"));
    QVERIFY(QTest::qWaitFor([&] { return turns.size() == 2; }, kArrivalMs));
    QCOMPARE(turns, (QList<double>{1, 77}));
}

void TestUdpRotorListener::bindFailureIsReported()
{
    // A port held exclusively by another socket.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    UdpRotorListener other(holder.localPort(), 0);
    const QString report = other.listen();
    QVERIFY2(report.startsWith(QStringLiteral("Cannot listen for rotor packets on 127.0.0.1:%1: ")
                                   .arg(holder.localPort())),
             qPrintable(report));
    QVERIFY(!other.isListening());
    QCOMPARE(other.n1mmPort(), quint16(0));
}

QTEST_GUILESS_MAIN(TestUdpRotorListener)
#include "tst_udprotorlistener.moc"
