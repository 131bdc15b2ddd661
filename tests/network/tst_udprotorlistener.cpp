// The UDP rotor listener between real datagrams on loopback and a real
// station whose rotors' GS-232 lines are pseudo-terminals. A datagram that
// must not act is followed by a fence, a packet that turns to 301: the
// fence's command must be the first on the line.

#include "network/rotorpacket.h"
#include "network/udprotorlistener.h"
#include "linebytes.h"

#include "pty.h"
#include "station/station.h"

#include "peerpackets.h"
#include "printable.h"

#include "hangguard.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kArrivalMs = kHangGuardMs;

enum class Port { N1mm, Pst };

const QByteArray kFence = "<PST><AZIMUTH>301</AZIMUTH></PST>";
const QByteArray kFenceCommand = "M301\r";
// More datagrams at once than the listener reads in one turn of the event
// loop, and the single ones that follow them.
constexpr int kBurstDatagrams = 100;
constexpr int kSingleDatagrams = 5;
// What the test waits between the single ones, so that each comes on its
// own.
constexpr int kSingleSpacingMs = 50;
// The station's own locator; JO01AA lies at 42 degrees from it.
const QString kStationLocator = QStringLiteral("EM13NA");

// A turn in the form N1MM's documentation shows.
QByteArray n1mm(const char *rotor, const char *goazi, const char *offset = "0",
                const char *band = "14", const char *bidirectional = "0")
{
    return QByteArray("<N1MMRotor><rotor>") + rotor + "</rotor><goazi>" + goazi + "</goazi><offset>"
           + offset + "</offset><bidirectional>" + bidirectional + "</bidirectional><freqband>"
           + band + "</freqband></N1MMRotor>";
}

ControllerChoice rotor(const QString &name, const QStringList &bands = {})
{
    ControllerChoice choice;
    choice.name = name;
    choice.bands = bands;
    return choice;
}

// Three rotors: two named, one by its stand-in name "Rotor 3"; band 21 is
// claimed by the first and the third.
const QList<ControllerChoice> kThreeRotors = {
    rotor(QStringLiteral("Tribander"), {"14", "21", "28"}),
    rotor(QStringLiteral("40m Yagi"), {"7"}),
    rotor(QString(), {"21", "50"}),
};
const QList<QByteArray> kThreeNames = {"Tribander", "40m Yagi", "Rotor 3"};

} // namespace

Q_DECLARE_METATYPE(Port)

class TestUdpRotorListener : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void packets_data();
    void packets();
    void rotorChoiceOnTheLine_data();
    void rotorChoiceOnTheLine();
    void plainStationTakesAnyRotor();
    void statusToN1mm();
    void statusRepeatedWhileStill();
    void pstQuestionsAnsweredToTheSender();
    void burstThenSingles_data();
    void burstThenSingles();
    void requestHandlerEndsListener_data();
    void requestHandlerEndsListener();
    void bindFailureIsReported();
    void portsAreHeldAlone_data();
    void portsAreHeldAlone();

private:
    // A station of `rotors`, each on a pseudo-terminal of its own, and the
    // listener serving it on free ports of `address`.
    void start(const QList<ControllerChoice> &rotors, quint16 pstPort = 0,
               const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    void send(Port port, const QByteArray &datagram);
    // What comes on rotor `index`'s line, `count` bytes, with the event
    // loop turning.
    QByteArray lineBytes(std::size_t count, int index = 0);

    std::vector<std::unique_ptr<Pty>> m_lines;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<UdpRotorListener> m_listener;
    QUdpSocket m_sender;
};

void TestUdpRotorListener::start(const QList<ControllerChoice> &rotors, quint16 pstPort,
                                 const QHostAddress &address)
{
    StationSettings settings;
    settings.locator = kStationLocator;
    for (const ControllerChoice &choice : rotors) {
        m_lines.push_back(std::make_unique<Pty>());
        ControllerChoice linked = choice;
        linked.port = QString::fromStdString(m_lines.back()->slavePath());
        if (m_lines.size() == 1)
            settings.controller = linked;
        else
            settings.moreRotors << linked;
    }
    m_station = std::make_unique<Station>(settings);
    QCOMPARE(m_station->openLink({}), QString());
    for (int index = 0; index < m_station->rotorCount(); ++index)
        QTRY_VERIFY_WITH_TIMEOUT(m_station->rotorState(index).linkAvailable, kHangGuardMs);
    m_listener = std::make_unique<UdpRotorListener>(m_station.get(), 0, pstPort);
    QCOMPARE(m_listener->listen(address), QString());
    QVERIFY(m_listener->n1mmPort() != 0 && m_listener->pstPort() != 0);
}

void TestUdpRotorListener::cleanup()
{
    m_listener.reset();
    m_station.reset();
    m_lines.clear();
}

void TestUdpRotorListener::send(Port port, const QByteArray &datagram)
{
    const quint16 number = port == Port::N1mm ? m_listener->n1mmPort() : m_listener->pstPort();
    QCOMPARE(m_sender.writeDatagram(datagram, QHostAddress::LocalHost, number),
             qint64(datagram.size()));
}

QByteArray TestUdpRotorListener::lineBytes(std::size_t count, int index)
{
    return LineBytes(*m_lines[std::size_t(index)], count, kArrivalMs);
}

void TestUdpRotorListener::packets_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<QByteArray>("datagram");
    // The bytes on the line, before the fence's; empty: nothing.
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::addColumn<bool>("malformed");
    // Well-formed, but not acted on.
    QTest::addColumn<bool>("ignored");

    const Port n = Port::N1mm;
    const Port p = Port::Pst;
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    const QByteArray nothing;

    // N1MM Logger+, to the one rotor, named "Tower 1".
    row("N1MM turn") << n << n1mm("Tower 1", "55") << QByteArray("M055\r") << false << false;
    row("N1MM with a declaration")
        << n << "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + n1mm("Tower 1", "55")
        << QByteArray("M055\r") << false << false;
    row("N1MM offset added") << n << n1mm("Tower 1", "55", "10") << QByteArray("M065\r") << false
                             << false;
    row("N1MM fraction rounded") << n << n1mm("Tower 1", "123.5") << QByteArray("M124\r") << false
                                 << false;
    row("N1MM decimal comma") << n << n1mm("Tower 1", "123,4") << QByteArray("M123\r") << false
                              << false;
    row("N1MM wrapped past 360") << n << n1mm("Tower 1", "350", "20") << QByteArray("M010\r")
                                 << false << false;
    row("N1MM negative offset wrapped")
        << n << n1mm("Tower 1", "5", "-10") << QByteArray("M355\r") << false << false;
    row("N1MM 360 is north") << n << n1mm("Tower 1", "360") << QByteArray("M000\r") << false
                             << false;
    row("N1MM without offset")
        << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi>77</goazi></N1MMRotor>")
        << QByteArray("M077\r") << false << false;
    row("N1MM white space around")
        << n
        << QByteArray(
               "\n<N1MMRotor>\n <rotor>Tower 1</rotor>\n <goazi> 42 </goazi>\n</N1MMRotor>\n")
        << QByteArray("M042\r") << false << false;
    row("N1MM turn as N1MM sends it")
        << n << kN1mmTurnAsSent << QByteArray("M123\r") << false << false;
    // Both ways, the lower of 200 and 20 (nothing sent before).
    row("N1MM bidirectional") << n << n1mm("Tower 1", "200", "0", "14", "1") << QByteArray("M020\r")
                              << false << false;
    row("N1MM not bidirectional") << n << n1mm("Tower 1", "200", "0", "14", "0")
                                  << QByteArray("M200\r") << false << false;
    row("N1MM stop") << n << QByteArray("<N1MMRotor><stop>Tower 1</stop></N1MMRotor>")
                     << QByteArray("S\r") << false << false;
    row("N1MM stop as N1MM sends it")
        << n << kN1mmStopAsSent << QByteArray("S\r") << false << false;
    row("N1MM stop naming the rotor inside, one line")
        << n
        << QByteArray(
               "<N1MMRotor><stop><rotor>Tower 1</rotor><freqband>21.0</freqband></stop></N1MMRotor>")
        << QByteArray("S\r") << false << false;
    row("N1MM stop naming the rotor inside, for another rotor")
        << n
        << QByteArray(
               "<N1MMRotor><stop><rotor>Tower 2</rotor><freqband>21.0</freqband></stop></N1MMRotor>")
        << nothing << false << true;
    row("N1MM stop naming the rotor inside, name differs in case")
        << n << QByteArray(kN1mmStopAsSent).replace("Tower 1", "tower 1") << nothing << false
        << true;
    row("N1MM another rotor") << n << n1mm("Tower 2", "55") << nothing << false << true;
    row("N1MM stop for another rotor")
        << n << QByteArray("<N1MMRotor><stop>Tower 2</stop></N1MMRotor>") << nothing << false
        << true;
    row("N1MM rotor name differs in case")
        << n << n1mm("tower 1", "55") << nothing << false << true;
    row("N1MM without goazi") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor></N1MMRotor>")
                              << nothing << false << false;

    // Malformed: never acted on, counted.
    row("N1MM goazi not a number") << n << n1mm("Tower 1", "east") << nothing << true << false;
    row("N1MM goazi empty") << n << n1mm("Tower 1", "") << nothing << true << false;
    row("N1MM goazi nan") << n << n1mm("Tower 1", "nan") << nothing << true << false;
    row("N1MM goazi inf") << n << n1mm("Tower 1", "inf") << nothing << true << false;
    row("N1MM goazi too large") << n << n1mm("Tower 1", "1e999") << nothing << true << false;
    row("N1MM offset not a number") << n << n1mm("Tower 1", "55", "x") << nothing << true << false;
    row("N1MM bidirectional not a flag")
        << n << n1mm("Tower 1", "55", "0", "14", "yes") << nothing << true << false;
    row("N1MM unclosed") << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi>55</goazi>")
                         << nothing << true << false;
    row("N1MM mismatched tags") << n << QByteArray("<N1MMRotor><goazi>55</rotor></N1MMRotor>")
                                << nothing << true << false;
    row("N1MM nested element")
        << n << QByteArray("<N1MMRotor><rotor>Tower 1</rotor><goazi><b>55</b></goazi></N1MMRotor>")
        << nothing << true << false;
    row("N1MM stop with both a name and fields")
        << n << QByteArray("<N1MMRotor><stop>Tower 1<rotor>Tower 1</rotor></stop></N1MMRotor>")
        << nothing << true << false;
    row("N1MM stop with a field nested deeper")
        << n << QByteArray("<N1MMRotor><stop><rotor><b>Tower 1</b></rotor></stop></N1MMRotor>")
        << nothing << true << false;
    row("N1MM stop unclosed") << n
                              << QByteArray("<N1MMRotor><stop><rotor>Tower 1</rotor></N1MMRotor>")
                              << nothing << true << false;
    row("N1MM second root") << n << n1mm("Tower 1", "55") + "<N1MMRotor/>" << nothing << true
                            << false;
    row("N1MM text after the root")
        << n << n1mm("Tower 1", "55") + "junk" << nothing << true << false;
    row("N1MM text beside the fields")
        << n << QByteArray("<N1MMRotor>go<rotor>Tower 1</rotor><goazi>55</goazi></N1MMRotor>")
        << nothing << true << false;
    row("N1MM other root") << n << QByteArray("<RadioInfo><goazi>55</goazi></RadioInfo>") << nothing
                           << true << false;
    row("N1MM plain text") << n << QByteArray("M055") << nothing << true << false;
    row("N1MM empty datagram") << n << QByteArray() << nothing << true << false;
    row("N1MM NUL bytes") << n << QByteArray("<N1MMRotor>\0<goazi>55</goazi></N1MMRotor>", 40)
                          << nothing << true << false;
    row("N1MM oversize") << n << n1mm("Tower 1", "55") + QByteArray(2000, ' ') << nothing << true
                         << false;
    row("PST packet on the N1MM port")
        << n << QByteArray("<PST><AZIMUTH>55</AZIMUTH></PST>") << nothing << true << false;

    // PstRotator-style, to the selected rotor.
    row("PST turn") << p << QByteArray("<PST><AZIMUTH>200</AZIMUTH></PST>") << QByteArray("M200\r")
                    << false << false;
    row("PST turn as QLog sends it") << p << kQlogTurn << QByteArray("M042\r") << false << false;
    row("PST turn with a declaration")
        << p << QByteArray("<?xml version=\"1.0\"?><PST><AZIMUTH>7</AZIMUTH></PST>")
        << QByteArray("M007\r") << false << false;
    row("PST fraction") << p << QByteArray("<PST><AZIMUTH>199.6</AZIMUTH></PST>")
                        << QByteArray("M200\r") << false << false;
    row("PST stop") << p << QByteArray("<PST><STOP>1</STOP></PST>") << QByteArray("S\r") << false
                    << false;
    row("PST stop 0") << p << QByteArray("<PST><STOP>0</STOP></PST>") << nothing << false << false;
    // GS-232 has no park position: north.
    row("PST park") << p << QByteArray("<PST><PARK>1</PARK></PST>") << QByteArray("M000\r") << false
                    << false;
    row("PST locator") << p << QByteArray("<PST><QRA>JO01AA</QRA></PST>") << QByteArray("M042\r")
                       << false << false;
    row("PST locator in lower case") << p << QByteArray("<PST><QRA>jo01aa</QRA></PST>")
                                     << QByteArray("M042\r") << false << false;
    row("PST locator with white space around it")
        << p << QByteArray("<PST><QRA> jo01aa </QRA></PST>") << QByteArray("M042\r") << false
        << false;
    // Only a real Maidenhead locator aims: anything else is malformed,
    // whether Calculate takes it (ZZ99ZZ) or not.
    row("PST locator that fails the checks")
        << p << QByteArray("<PST><QRA>12AB</QRA></PST>") << nothing << true << false;
    row("PST locator beyond the alphabet")
        << p << QByteArray("<PST><QRA>ZZ99ZZ</QRA></PST>") << nothing << true << false;
    row("PST empty locator") << p << QByteArray("<PST><QRA></QRA></PST>") << nothing << true
                             << false;
    row("PST asks the azimuth") << p << kQlogAskAzimuth << nothing << false << false;
    row("PST asks the elevation") << p << kQlogAskElevation << nothing << false << false;
    row("PST other command") << p << QByteArray("<PST><TRACK>1</TRACK></PST>") << nothing << false
                             << false;
    // An elevation alone means nothing to this rotor, turned in azimuth only.
    row("PST elevation alone") << p << QByteArray("<PST><ELEVATION>30</ELEVATION></PST>") << nothing
                               << false << true;
    row("PST elevation not a number")
        << p << QByteArray("<PST><AZIMUTH>7</AZIMUTH><ELEVATION>up</ELEVATION></PST>") << nothing
        << true << false;
    row("PST azimuth not a number")
        << p << QByteArray("<PST><AZIMUTH>x</AZIMUTH></PST>") << nothing << true << false;
    row("PST unclosed") << p << QByteArray("<PST><AZIMUTH>200</AZIMUTH>") << nothing << true
                        << false;
    row("PST oversize") << p
                        << QByteArray("<PST><AZIMUTH>200</AZIMUTH></PST>") + QByteArray(1100, ' ')
                        << nothing << true << false;
    row("N1MM packet on the PST port") << p << n1mm("Tower 1", "55") << nothing << true << false;
}

void TestUdpRotorListener::packets()
{
    QFETCH(Port, port);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, onTheLine);
    QFETCH(bool, malformed);
    QFETCH(bool, ignored);

    start({rotor(QStringLiteral("Tower 1"))});
    if (QTest::currentTestFailed())
        return;
    send(port, datagram);
    send(Port::Pst, kFence);
    const QByteArray expected = onTheLine + kFenceCommand;
    QCOMPARE(lineBytes(std::size_t(expected.size())), expected);
    QCOMPARE(m_listener->malformedCount(), malformed ? quint64(1) : quint64(0));
    QCOMPARE(m_listener->ignoredCount(), ignored ? quint64(1) : quint64(0));
    // A QRA turn made is the last locator aimed at (the web page's map).
    const bool aimed = datagram.contains("<QRA>") && !onTheLine.isEmpty();
    QCOMPARE(m_station->aimedLocator(), aimed ? QStringLiteral("JO01AA") : QString());
}

void TestUdpRotorListener::rotorChoiceOnTheLine_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("onTheLine");
    // The rotor whose line it comes on; -1: none.
    QTest::addColumn<int>("chosen");

    QTest::newRow("by name") << n1mm("40m Yagi", "55", "0", "14") << QByteArray("M055\r") << 1;
    QTest::newRow("by the stand-in name")
        << n1mm("Rotor 3", "55", "0", "7") << QByteArray("M055\r") << 2;
    QTest::newRow("unknown name, by band")
        << n1mm("Tower 9", "66", "0", "7") << QByteArray("M066\r") << 1;
    QTest::newRow("band two rotors claim: the first")
        << n1mm("Tower 9", "77", "0", "21") << QByteArray("M077\r") << 0;
    QTest::newRow("band as N1MM writes it")
        << n1mm("", "88", "0", "50.0") << QByteArray("M088\r") << 2;
    QTest::newRow("stop as N1MM sends it, by name")
        << QByteArray(kN1mmStopAsSent).replace("Tower 1", "40m Yagi") << QByteArray("S\r") << 1;
    QTest::newRow("stop as N1MM sends it, by band")
        << QByteArray(kN1mmStopAsSent).replace("Tower 1", "Tower 9").replace("21.0", "50")
        << QByteArray("S\r") << 2;
    QTest::newRow("bidirectional, to the second rotor")
        << n1mm("40m Yagi", "200", "0", "7", "1") << QByteArray("M020\r") << 1;
    QTest::newRow("unknown name and band")
        << n1mm("Tower 9", "55", "0", "3.5") << QByteArray() << -1;
    QTest::newRow("stop for no rotor here")
        << QByteArray(kN1mmStopAsSent).replace("Tower 1", "Tower 9").replace("21.0", "3.5")
        << QByteArray() << -1;
}

void TestUdpRotorListener::rotorChoiceOnTheLine()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, onTheLine);
    QFETCH(int, chosen);

    start(kThreeRotors);
    if (QTest::currentTestFailed())
        return;
    send(Port::N1mm, datagram);
    // A fence for each rotor, by its name.
    for (const QByteArray &name : kThreeNames)
        send(Port::N1mm, n1mm(name.constData(), "301"));
    for (int index = 0; index < kThreeNames.size(); ++index) {
        const QByteArray expected = (index == chosen ? onTheLine : QByteArray()) + kFenceCommand;
        QCOMPARE(lineBytes(std::size_t(expected.size()), index), expected);
    }
    QCOMPARE(m_listener->ignoredCount(), chosen < 0 ? quint64(1) : quint64(0));
    QCOMPARE(m_listener->malformedCount(), quint64(0));
}

void TestUdpRotorListener::plainStationTakesAnyRotor()
{
    // One rotor with no name of its own, no bands and no alias: as before
    // rotors had names, every N1MM packet is its.
    start({rotor(QString())});
    if (QTest::currentTestFailed())
        return;
    send(Port::N1mm, n1mm("Whatever", "33", "0", "144"));
    QCOMPARE(lineBytes(5), QByteArray("M033\r"));
    send(Port::N1mm, QByteArray("<N1MMRotor><stop>Else</stop></N1MMRotor>"));
    QCOMPARE(StopOnLine(*m_lines[0], kArrivalMs), QByteArray("S\r"));
    send(Port::N1mm, QByteArray(kN1mmStopAsSent).replace("Tower 1", "Other"));
    QCOMPARE(StopOnLine(*m_lines[0], kArrivalMs), QByteArray("S\r"));

    // With an alias, that name only.
    m_listener->setRotorAlias(QStringLiteral("Tower 1"));
    send(Port::N1mm, n1mm("Whatever", "34"));
    send(Port::N1mm, n1mm("Tower 1", "35"));
    QCOMPARE(lineBytes(5), QByteArray("M035\r"));
    QCOMPARE(m_listener->ignoredCount(), quint64(1));
}

void TestUdpRotorListener::statusToN1mm()
{
    QUdpSocket n1mmLogger;
    QVERIFY(n1mmLogger.bind(QHostAddress::LocalHost, 0));
    const auto next = [this, &n1mmLogger]() -> QByteArray {
        if (!QTest::qWaitFor([&] { return n1mmLogger.hasPendingDatagrams(); }, kArrivalMs))
            return "(nothing)";
        const QNetworkDatagram status = n1mmLogger.receiveDatagram();
        // Sent from the N1MM port: VURN opens no other.
        return status.senderPort() == m_listener->n1mmPort() ? status.data() : "(another port)";
    };
    start({rotor(QString()), rotor(QStringLiteral("Yagi"))});
    if (QTest::currentTestFailed())
        return;
    // What the station tells the network module, the listener follows.
    connect(m_station.get(), &Station::rotorChanged, m_listener.get(),
            &UdpRotorListener::stationChanged);

    // A new target: every rotor's position, at once.
    m_listener->setStatusTarget(QHostAddress::LocalHost, n1mmLogger.localPort());
    QCOMPARE(next(), QByteArray("Rotor 1 @ 0"));
    QCOMPARE(next(), QByteArray("Yagi @ 0"));

    // A turn: that rotor's position. A change that moves no rotor sends
    // nothing: the next datagram is the next turn's.
    send(Port::N1mm, n1mm("Rotor 1", "146"));
    QCOMPARE(lineBytes(5, 0), QByteArray("M146\r"));
    QCOMPARE(next(), QByteArray("Rotor 1 @ 1460"));
    m_listener->stationChanged();
    send(Port::N1mm, n1mm("Yagi", "36"));
    QCOMPARE(lineBytes(5, 1), QByteArray("M036\r"));
    QCOMPARE(next(), QByteArray("Yagi @ 360"));

    // The first rotor, which has no name of its own, is known to N1MM by
    // the alias once there is one.
    m_listener->setRotorAlias(QStringLiteral("Mast"));
    m_listener->stationChanged();
    QCOMPARE(next(), QByteArray("Mast @ 1460"));
    QVERIFY(!n1mmLogger.hasPendingDatagrams());

    // No target: nothing.
    m_listener->setStatusTarget(QHostAddress(), 0);
    send(Port::N1mm, n1mm("Yagi", "10"));
    QCOMPARE(lineBytes(5, 1), QByteArray("M010\r"));
    QVERIFY(!n1mmLogger.hasPendingDatagrams());
}

// N1MM shows a rotor as gone when it hears nothing for a while: every
// position goes out again at each interval, though nothing moved.
void TestUdpRotorListener::statusRepeatedWhileStill()
{
    QUdpSocket n1mmLogger;
    QVERIFY(n1mmLogger.bind(QHostAddress::LocalHost, 0));
    start({rotor(QString()), rotor(QStringLiteral("Yagi"))});
    if (QTest::currentTestFailed())
        return;
    send(Port::N1mm, n1mm("Yagi", "146"));
    QCOMPARE(lineBytes(5, 1), QByteArray("M146\r"));

    constexpr std::chrono::milliseconds kShortIntervalMs{50};
    m_listener->setStatusInterval(kShortIntervalMs);
    m_listener->setStatusTarget(QHostAddress::LocalHost, n1mmLogger.localPort());
    // The first round answers the new target; the rest are the repeats.
    constexpr int kRounds = 3;
    QByteArrayList heard;
    while (heard.size() < 2 * kRounds
           && QTest::qWaitFor([&] { return n1mmLogger.hasPendingDatagrams(); }, kArrivalMs))
        heard << n1mmLogger.receiveDatagram().data();
    QByteArrayList expected;
    for (int round = 0; round < kRounds; ++round)
        expected << "Rotor 1 @ 0"
                 << "Yagi @ 1460";
    QCOMPARE(heard, expected);

    // Closed: no more repeats.
    m_listener->close();
    while (n1mmLogger.hasPendingDatagrams())
        n1mmLogger.receiveDatagram();
    QTest::qWait(4 * int(kShortIntervalMs.count()));
    QVERIFY(!n1mmLogger.hasPendingDatagrams());
}

void TestUdpRotorListener::pstQuestionsAnsweredToTheSender()
{
    // The asking program on another loopback address, listening on the
    // port after the listener's PST port, as QLog does.
    const QHostAddress program(QStringLiteral("127.0.0.2"));
    QUdpSocket answers;
    QVERIFY(answers.bind(program, 0));
    const quint16 answerPort = answers.localPort();
    start({rotor(QStringLiteral("Tower 1"))}, quint16(answerPort - 1));
    if (QTest::currentTestFailed())
        return;
    QUdpSocket asker;
    QVERIFY(asker.bind(program, 0));
    const auto ask = [&](const QByteArray &question) -> QByteArray {
        asker.writeDatagram(question, QHostAddress::LocalHost, m_listener->pstPort());
        if (!QTest::qWaitFor([&] { return answers.hasPendingDatagrams(); }, kArrivalMs))
            return "(nothing)";
        const QNetworkDatagram answer = answers.receiveDatagram();
        // From the PST port.
        return answer.senderPort() == m_listener->pstPort() ? answer.data() : "(another port)";
    };

    QCOMPARE(ask(kQlogAskAzimuth), QByteArray("AZ:0"));
    QCOMPARE(ask(kQlogAskElevation), QByteArray("EL:0"));
    asker.writeDatagram(kQlogTurn, QHostAddress::LocalHost, m_listener->pstPort());
    QCOMPARE(lineBytes(5), QByteArray("M042\r"));
    QCOMPARE(ask(kQlogAskAzimuth), QByteArray("AZ:42"));
    // Nothing else went to the asking program.
    QCoreApplication::processEvents();
    QVERIFY(!answers.hasPendingDatagrams());
    QCOMPARE(m_listener->ignoredCount(), quint64(0));
}

void TestUdpRotorListener::burstThenSingles_data()
{
    // A slot on each turn turns the event loop, as a modal dialog does,
    // while the listener reads.
    QTest::addColumn<bool>("handlerTurnsEventLoop");

    QTest::newRow("plain handler") << false;
    QTest::newRow("handler turns the event loop") << true;
}

void TestUdpRotorListener::burstThenSingles()
{
    QFETCH(bool, handlerTurnsEventLoop);

    start({rotor(QStringLiteral("Tower 1"))});
    if (QTest::currentTestFailed())
        return;
    // Each turn is to a new azimuth, so each changes the target once.
    QList<double> turns;
    connect(m_station.get(), &Station::targetChanged, this, [&](double azimuth) {
        turns << azimuth;
        if (handlerTurnsEventLoop) {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
    QList<double> expected;
    for (int i = 1; i <= kBurstDatagrams; ++i) {
        send(Port::N1mm, n1mm("Tower 1", QByteArray::number(i).constData()));
        expected << i;
    }
    QVERIFY2(QTest::qWaitFor([&] { return turns.size() == kBurstDatagrams; }, kArrivalMs),
             qPrintable(QStringLiteral("%1 of the burst acted on").arg(turns.size())));
    // Each one after the burst is still heard.
    for (int i = 1; i <= kSingleDatagrams; ++i) {
        QTest::qWait(kSingleSpacingMs);
        const int azimuth = kBurstDatagrams + i;
        send(Port::N1mm, n1mm("Tower 1", QByteArray::number(azimuth).constData()));
        expected << azimuth;
        QVERIFY2(QTest::qWaitFor([&] { return turns.size() == expected.size(); }, kArrivalMs),
                 qPrintable(QStringLiteral("single packet %1 not acted on").arg(i)));
    }
    QCOMPARE(turns, expected);
    QCOMPARE(m_listener->malformedCount(), quint64(0));
}

void TestUdpRotorListener::requestHandlerEndsListener_data()
{
    // The slot of the first turn deletes the listener rather than closing it.
    QTest::addColumn<bool>("deletes");

    QTest::newRow("closes the listener") << false;
    QTest::newRow("deletes the listener") << true;
}

void TestUdpRotorListener::requestHandlerEndsListener()
{
    QFETCH(bool, deletes);
    // Nothing is read of a socket that is closed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    start({rotor(QStringLiteral("Tower 1"))});
    if (QTest::currentTestFailed())
        return;
    QList<double> turns;
    // Only the first turn ends it.
    bool ended = false;
    connect(m_station.get(), &Station::targetChanged, this, [&](double azimuth) {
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
    StationSettings settings;
    Station station(settings);
    UdpRotorListener other(&station, holder.localPort(), 0);
    const QString report = other.listen();
    QVERIFY2(report.startsWith(QStringLiteral("Cannot listen for rotor packets on 127.0.0.1:%1: ")
                                   .arg(holder.localPort())),
             qPrintable(report));
    QVERIFY(!other.isListening());
    QCOMPARE(other.n1mmPort(), quint16(0));
}

void TestUdpRotorListener::portsAreHeldAlone_data()
{
    QTest::addColumn<bool>("anotherVurn"); // else a program that binds shared
    QTest::addColumn<bool>("n1mmPort");    // the port held: N1MM's, else PST's

    QTest::newRow("another VURN, N1MM's port") << true << true;
    QTest::newRow("another VURN, PST's port") << true << false;
    QTest::newRow("a sharing program, N1MM's port") << false << true;
}

void TestUdpRotorListener::portsAreHeldAlone()
{
    QFETCH(bool, anotherVurn);
    QFETCH(bool, n1mmPort);

    // A logger sends each packet to one address: of two programs sharing
    // a port only one would get it, and the other would never know.
    StationSettings settings;
    Station station(settings);
    UdpRotorListener first(&station, 0, 0);
    QUdpSocket sharing;
    quint16 held = 0;
    if (anotherVurn) {
        QCOMPARE(first.listen(), QString());
        held = n1mmPort ? first.n1mmPort() : first.pstPort();
    } else {
        QVERIFY(sharing.bind(QHostAddress::LocalHost, 0,
                             QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        held = sharing.localPort();
    }
    UdpRotorListener second(&station, n1mmPort ? held : 0, n1mmPort ? 0 : held);
    const QString report = second.listen();
    QVERIFY2(report.contains(QStringLiteral("127.0.0.1:%1").arg(held)), qPrintable(report));
    QVERIFY(!second.isListening());
}

QTEST_GUILESS_MAIN(TestUdpRotorListener)
#include "tst_udprotorlistener.moc"
