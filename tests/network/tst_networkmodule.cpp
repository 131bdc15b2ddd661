// The loggers' side of a station as the program runs it: the settings file
// read, the station's rotors on pseudo-terminals, the network module loaded
// from the build tree, and N1MM Logger+, QLog and WSJT-X on loopback.
//
// The UDP rotor ports are free ports the test chooses ([network] n1mmPort
// and pstPort), opened on 127.0.0.2 ([network] udpAddress), as for a logger
// that reaches the station by another address than loopback's first.

#include "app/modules.h"
#include "station/commandlinechoice.h"
#include "station/settingsreader.h"
#include "station/settingswriter.h"
#include "station/station.h"

#include "network/wsjtxmessage.h"
#include "freeport.h"
#include "linebytes.h"
#include "logging/logging.h"
#include "pty.h"
#include "standarderror.h"
#include "wsjtxpackets.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

// The network module, loaded as the program loads it.
NetworkServiceLoader networkModule()
{
    // The `Modules` object is a temporary that ends with this statement, so the loader it returns
    // is used after the object is gone. The directory comes from a compile definition.
    return Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
}

// An upper bound on a wait, not a delay: `QTest::qWaitFor` returns as soon as its condition holds,
// so a passing test does not spend this time.
constexpr int kArrivalMs = kHangGuardMs;
const QHostAddress kUdpAddress(QStringLiteral("127.0.0.2"));

// A JTDX Status, schema 2, without the fields later versions add.
QByteArray wsjtxStatus(const QByteArray &dxCall, const QByteArray &dxGrid)
{
    // From EM13NA to JO01AA the bearing is 42 degrees, which the tests see as `M042` on the
    // rotor's line. The dial is on 7 MHz, the band of the second rotor in the settings file, while
    // the first rotor is expected to turn: following goes by the selected rotor, not by the dial's
    // band.
    WsjtxStatus status;
    status.schema = 2;
    status.id = "JTDX";
    status.dialHz = 7074000;
    status.dxCall = dxCall;
    status.deGrid = "EM13NA";
    status.dxGrid = dxGrid;
    status.laterFields = false;
    return wsjtxDatagram(status);
}

} // namespace

// Runs one `Station` per test against sockets and pseudo-terminals that play the loggers and the
// controllers. Qt Test calls `initTestCase()` once, and `init()` and `cleanup()` around each test
// function and each data row, so no station, socket or settings file passes from one to the next.
// A test that needs a running station calls `start()`, then sends datagrams and compares the bytes
// that come out on a rotor's line or a logger's socket.
class TestNetworkModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsAreRead();
    void unusableSettingsAreReported_data();
    void unusableSettingsAreReported();
    void commandLineOverridesTheFile();
    void settingsAreWrittenBack();
    void loggersAimTheStation();
    void choiceThatCannotListenChangesNothing();
    void wsjtxMovesToAnotherPort();
    void udpPortsMoveToOthers();
    void heldUdpPortNamesItsSetting();
    void followingAGroupIsWarnedAbout();

private:
    // Checks with `QVERIFY`, which leaves this function but not its caller: after a failure the
    // test is marked failed and its caller still runs on.
    void writeFile(const QByteArray &text);
    // The station of the settings file, its rotors' lines on ptys.
    void start();
    // One start of the station on ports found free: its report, empty when
    // all went well.
    QString startOnPortsFoundFree();
    // Waits for `count` bytes on the line of a rotor, counted from 0: index 1 is the rotor of
    // `[rotator2]`. A turn command such as `M055\r` is 5 bytes.
    QByteArray lineBytes(int rotor, std::size_t count);

    // Stands in for the user's configuration folder during the whole run, and is removed with the
    // test object.
    QTemporaryDir m_config;
    // The controllers' ends of the serial lines. The settings file names their slave paths, so
    // they have to exist before the station opens its link and outlive the station.
    std::vector<std::unique_ptr<Pty>> m_lines;
    std::unique_ptr<Station> m_station;
    quint16 m_statusPort = 0;
    quint16 m_wsjtxPort = 0;
    quint16 m_n1mmPort = 0;
    quint16 m_pstPort = 0;
    // Receives the position reports the station sends to N1MM, such as `Tribander @ 420`.
    std::unique_ptr<QUdpSocket> m_n1mmLogger;
    // QLog's socket for the answers, on the port after the PST port.
    std::unique_ptr<QUdpSocket> m_pstAnswers;
};

void TestNetworkModule::initTestCase()
{
    // Has to come before the first look-up of the settings path. Otherwise the tests would remove
    // and overwrite the settings of the user who runs them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The module's warnings reach standard error as the program writes them.
    installVurnMessageHandler();
}

void TestNetworkModule::init()
{
    // Starts each test without a settings file, so one that saves or loads does not see keys of
    // the test before. The result is ignored because the file is often not there.
    QFile::remove(settingsFilePath());
}

void TestNetworkModule::cleanup()
{
    // The station goes first, while the other ends of its lines and its loggers' sockets are still
    // open. The other way round it would see its controllers vanish as it closes.
    m_station.reset();
    m_lines.clear();
    m_n1mmLogger.reset();
    m_pstAnswers.reset();
}

void TestNetworkModule::writeFile(const QByteArray &text)
{
    // The folder below the temporary one does not exist at the first call; `mkpath()` also
    // succeeds when it does.
    QDir().mkpath(QFileInfo(settingsFilePath()).path());
    QFile file(settingsFilePath());
    // `Truncate` matters where a test writes the file twice: keys of the first text must not
    // remain behind a shorter second one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text reaches the disk when `file` closes at the end of this function, so a
    // `loadSettings()` after the call reads all of it.
    file.write(text);
}

void TestNetworkModule::start()
{
    // The lines are made once, outside the attempts below, so their paths stay the same while the
    // UDP ports change from one attempt to the next.
    for (int rotor = 0; rotor < 2; ++rotor)
        m_lines.push_back(std::make_unique<Pty>());
    m_n1mmLogger = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose. The socket stays bound from here on, so this port, unlike
    // those merely found free, cannot be lost to another program.
    QVERIFY(m_n1mmLogger->bind(QHostAddress::LocalHost, 0));
    m_statusPort = m_n1mmLogger->localPort();
    // A port found free is not held until the station binds it, and another program may take it in
    // between. The attempt is therefore passed as a function that chooses ports and writes the
    // file anew each time it is called.
    const QString report = startOnFreePorts([this](int) { return startOnPortsFoundFree(); });
    // A failure here returns from `start()` alone, which is why its callers ask
    // `QTest::currentTestFailed()` before they go on.
    QCOMPARE(report, QString());
}

// Reports failures as text because `QVERIFY` and `QCOMPARE` return without a value and cannot be
// used in a function that returns a `QString`.
QString TestNetworkModule::startOnPortsFoundFree()
{
    m_wsjtxPort = freeUdpPort();
    m_n1mmPort = freeUdpPort(kUdpAddress);
    // A new socket for each attempt; the assignment closes the one that an earlier attempt left
    // bound.
    m_pstAnswers = std::make_unique<QUdpSocket>();
    m_pstPort = freeUdpPortBefore(*m_pstAnswers, kUdpAddress);
    // 0 means that no port was found. The two must also differ, since the settings reader refuses
    // a PST port that equals the N1MM port.
    if (m_n1mmPort == 0 || m_pstPort == 0 || m_n1mmPort == m_pstPort)
        return QStringLiteral("No two UDP ports free.");
    // The bands decide which line a packet with a `freqband` moves: 14 goes to the first rotor,
    // `m_lines[0]`, and 7 to the second, `m_lines[1]`.
    writeFile("[rotator]\nport=" + QByteArray::fromStdString(m_lines[0]->slavePath())
              + "\nname=Tribander\nbands=14,21,28\n"
                "[rotator2]\nport="
              + QByteArray::fromStdString(m_lines[1]->slavePath())
              + "\nname=40m Yagi\nbands=7\n"
                "[station]\nlocator=EM13NA\n"
                "[network]\nudp=true\nudpAddress=127.0.0.2\nn1mmStatus=127.0.0.1:"
              + QByteArray::number(m_statusPort) + "\nn1mmPort=" + QByteArray::number(m_n1mmPort)
              + "\npstPort=" + QByteArray::number(m_pstPort) + "\n[wsjtx]\nlisten=127.0.0.1:"
              + QByteArray::number(m_wsjtxPort) + "\nfollow=true\n");
    const LoadedSettings loaded = loadSettings();
    if (!loaded.problems.isEmpty())
        return QStringLiteral("%1 problems in the settings file.").arg(loaded.problems.size());
    // Destroys the station of an earlier attempt before the next is built. With the assignment
    // alone the new one would be constructed while the old still held its lines and ports.
    m_station.reset();
    m_station = std::make_unique<Station>(loaded.settings, networkModule());
    // The rotors' link is opened before the network, and the first report that is not empty ends
    // the attempt.
    if (QString linkReport = m_station->openLink({}); !linkReport.isEmpty())
        return linkReport;
    return m_station->openNetwork();
}

QByteArray TestNetworkModule::lineBytes(int rotor, std::size_t count)
{
    return LineBytes(*m_lines[std::size_t(rotor)], count, kArrivalMs);
}

void TestNetworkModule::settingsAreRead()
{
    // Absent keys: no WSJT-X, the positions to N1MM on this computer.
    writeFile("[network]\nudp=true\n");
    LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 0);
    QCOMPARE(loaded.settings.network.udpAddress, QString());
    QCOMPARE(loaded.settings.network.n1mmStatus, QStringLiteral("127.0.0.1:13010"));
    QCOMPARE(loaded.settings.network.n1mmPort, quint16(12040));
    QCOMPARE(loaded.settings.network.pstPort, quint16(12000));
    QCOMPARE(loaded.settings.wsjtx.listen, QString());
    QCOMPARE(loaded.settings.wsjtx.follow, false);
    // Without the key there is no idle time at all, rather than a default number of seconds.
    QVERIFY(!loaded.settings.web.controlIdle.has_value());

    writeFile("[network]\nudpAddress=192.0.2.5\nn1mmStatus=\nn1mmPort=12050\npstPort=12041\n"
              "[wsjtx]\nlisten=224.0.0.73:2237\nfollow=true\n[web]\ncontrolIdle=90\n");
    loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 0);
    QCOMPARE(loaded.settings.web.controlIdle, std::optional(std::chrono::seconds(90)));
    QCOMPARE(loaded.settings.network.udpAddress, QStringLiteral("192.0.2.5"));
    QCOMPARE(loaded.settings.network.n1mmStatus, QString());
    QCOMPARE(loaded.settings.network.n1mmPort, quint16(12050));
    QCOMPARE(loaded.settings.network.pstPort, quint16(12041));
    QCOMPARE(loaded.settings.wsjtx.listen, QStringLiteral("224.0.0.73:2237"));
    QCOMPARE(loaded.settings.wsjtx.follow, true);
}

void TestNetworkModule::unusableSettingsAreReported_data()
{
    // Each row's file holds one unusable setting, named by `key` as group/name. A second problem
    // in a row would fail the count in `unusableSettingsAreReported()`.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");

    QTest::newRow("UDP address not an IP address")
        << QByteArray("[network]\nudpAddress=shack-pc\n") << "network/udpAddress";
    QTest::newRow("N1MM status to a host name")
        << QByteArray("[network]\nn1mmStatus=n1mm-pc:13010\n") << "network/n1mmStatus";
    QTest::newRow("N1MM status without a port")
        << QByteArray("[network]\nn1mmStatus=127.0.0.1\n") << "network/n1mmStatus";
    QTest::newRow("N1MM port not a number")
        << QByteArray("[network]\nn1mmPort=n1mm\n") << "network/n1mmPort";
    QTest::newRow("N1MM port 0") << QByteArray("[network]\nn1mmPort=0\n") << "network/n1mmPort";
    // One more than the largest 16-bit port: cut down to 16 bits it would be 0.
    QTest::newRow("N1MM port too large")
        << QByteArray("[network]\nn1mmPort=65536\n") << "network/n1mmPort";
    QTest::newRow("PST port negative")
        << QByteArray("[network]\npstPort=-1\n") << "network/pstPort";
    // 65535 is itself a valid port, but QLog's answers go to the port after it, and there is no
    // 65536.
    QTest::newRow("PST port without one after it for answers")
        << QByteArray("[network]\npstPort=65535\n") << "network/pstPort";
    // Each number is fine alone. The clash is reported for the PST port, and both ports are
    // expected to fall back to their defaults, 12040 and 12000.
    QTest::newRow("PST port the N1MM port")
        << QByteArray("[network]\nn1mmPort=13000\npstPort=13000\n") << "network/pstPort";
    QTest::newRow("WSJT-X port not a number")
        << QByteArray("[wsjtx]\nlisten=127.0.0.1:wsjt\n") << "wsjtx/listen";
    QTest::newRow("follow neither true nor false")
        << QByteArray("[wsjtx]\nfollow=sometimes\n") << "wsjtx/follow";
    // The value is a whole number of seconds, so `1.5` is refused like a word. 43201 is one second
    // more than twelve hours.
    for (const char *idle : {"0", "-5", "five", "1.5", "43201"})
        QTest::addRow("control idle %s", idle) << QByteArray("[web]\ncontrolIdle=") + idle + "\n"
                                               << "web/controlIdle";
}

void TestNetworkModule::unusableSettingsAreReported()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    writeFile(file);
    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 1);
    QCOMPARE(loaded.problems.first().first, key);
    // An empty choice overrides nothing, so the file's problem remains in the report.
    const QString report = remainingProblems(loaded, CommandLineChoice{});
    // The key is split at its slash: `network/n1mmPort` is looked for as `[network] n1mmPort: `.
    QVERIFY2(report.contains(
                 QStringLiteral("[%1] %2: ").arg(key.section('/', 0, 0), key.section('/', 1))),
             qPrintable(report));
    // What is left in use is the default.
    QCOMPARE(loaded.settings.network.udpAddress, QString());
    QCOMPARE(loaded.settings.network.n1mmStatus, QStringLiteral("127.0.0.1:13010"));
    QCOMPARE(loaded.settings.network.n1mmPort, quint16(12040));
    QCOMPARE(loaded.settings.network.pstPort, quint16(12000));
    QCOMPARE(loaded.settings.wsjtx.listen, QString());
    QCOMPARE(loaded.settings.wsjtx.follow, false);
    QVERIFY(!loaded.settings.web.controlIdle.has_value());
}

void TestNetworkModule::commandLineOverridesTheFile()
{
    writeFile("[wsjtx]\nlisten=wsjt\nfollow=sometimes\n");
    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 2);
    CommandLineChoice commandLine;
    commandLine.wsjtx = QStringLiteral("224.0.0.73:2237");
    commandLine.followDx = true;
    // Both bad keys are given on the command line, so neither value of the file would be used and
    // nothing is left to report.
    QCOMPARE(remainingProblems(loaded, commandLine), QString());
    const StationSettings settings = applyCommandLine(loaded.settings, commandLine);
    QCOMPARE(settings.wsjtx.listen, QStringLiteral("224.0.0.73:2237"));
    QCOMPARE(settings.wsjtx.follow, true);
}

void TestNetworkModule::settingsAreWrittenBack()
{
    StationSettings settings;
    settings.network.udpAddress = QStringLiteral("192.0.2.5");
    // Empty on purpose: it has to come back empty. If saving left the key out, loading would put
    // the default address in its place.
    settings.network.n1mmStatus = QString();
    settings.network.n1mmPort = 12050;
    settings.network.pstPort = 12060;
    settings.wsjtx.listen = QStringLiteral("127.0.0.1:2238");
    settings.wsjtx.follow = true;
    QCOMPARE(saveSettings(settings), QString());
    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.problems.size(), 0);
    QCOMPARE(loaded.settings.network.udpAddress, settings.network.udpAddress);
    QCOMPARE(loaded.settings.network.n1mmStatus, QString());
    QCOMPARE(loaded.settings.network.n1mmPort, quint16(12050));
    QCOMPARE(loaded.settings.network.pstPort, quint16(12060));
    QCOMPARE(loaded.settings.wsjtx.listen, settings.wsjtx.listen);
    QCOMPARE(loaded.settings.wsjtx.follow, true);
}

void TestNetworkModule::loggersAimTheStation()
{
    start();
    // Without this a failed start would go on to use a station that may not exist.
    if (QTest::currentTestFailed())
        return;
    // Takes one datagram at a time, in order of arrival. After a timeout it returns a text that
    // matches no report, so the comparison fails and shows that nothing came.
    const auto nextStatus = [this]() -> QByteArray {
        if (!QTest::qWaitFor([&] { return m_n1mmLogger->hasPendingDatagrams(); }, kArrivalMs))
            return "(nothing)";
        return m_n1mmLogger->receiveDatagram().data();
    };
    // At the start each rotor reports once, in the order of the settings. Positions are in tenths
    // of a degree: 55 degrees appears as 550 further down.
    QCOMPARE(nextStatus(), QByteArray("Tribander @ 0"));
    QCOMPARE(nextStatus(), QByteArray("40m Yagi @ 0"));

    // N1MM Logger+, on another address than loopback's first: the 40 m
    // band's rotor, and its position back.
    QUdpSocket logger;
    QVERIFY(logger.bind(kUdpAddress, 0));
    // `Tower 9` is the name of neither rotor, so the band alone can lead this packet to the 40 m
    // Yagi.
    const QByteArray turn = "<N1MMRotor><rotor>Tower 9</rotor><goazi>55</goazi><offset>0</offset>"
                            "<bidirectional>0</bidirectional><freqband>7</freqband></N1MMRotor>";
    logger.writeDatagram(turn, kUdpAddress, m_n1mmPort);
    QCOMPARE(lineBytes(1, 5), QByteArray("M055\r"));
    QCOMPARE(nextStatus(), QByteArray("40m Yagi @ 550"));

    // WSJT-X: the station learns the DX, and the selected rotor (the first)
    // follows it.
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    logger.writeDatagram(wsjtxStatus("G4ABC", "JO01AA"), QHostAddress::LocalHost, m_wsjtxPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M042\r"));
    // The turn has already arrived on the line, so the signal has been emitted by now; exactly one
    // is expected for one Status.
    QCOMPARE(learnt.size(), 1);
    QCOMPARE(m_station->dx().call, QStringLiteral("G4ABC"));
    QCOMPARE(nextStatus(), QByteArray("Tribander @ 420"));

    // QLog asks where the selected rotor points; the answer goes to its
    // address, on the port after the PST port.
    logger.writeDatagram("<PST>AZ?</PST>", kUdpAddress, m_pstPort);
    QVERIFY(QTest::qWaitFor([&] { return m_pstAnswers->hasPendingDatagrams(); }, kArrivalMs));
    // Whole degrees here, where N1MM is told tenths. The answer comes to this socket and not to
    // the port the question was sent from.
    QCOMPARE(m_pstAnswers->receiveDatagram().data(), QByteArray("AZ:42"));
    // A question turns nothing, so no new position may have been reported.
    QVERIFY(!m_n1mmLogger->hasPendingDatagrams());
}

void TestNetworkModule::choiceThatCannotListenChangesNothing()
{
    start();
    if (QTest::currentTestFailed())
        return;
    // Both the settings in use and the bytes of the file are kept, to be compared after the two
    // refused changes.
    const StationSettings before = m_station->settings();
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray fileBefore = file.readAll();
    file.close();

    StationSettings badAddress = before;
    badAddress.network.udpAddress = QStringLiteral("shack-pc");
    QCOMPARE(m_station->apply(badAddress, {}),
             QStringLiteral("Cannot listen for rotor packets on shack-pc: not an IP address."));

    // WSJT-X's port held by another program: the UDP listener moved to
    // another address is taken back too.
    QUdpSocket holder;
    // `DontShareAddress` keeps the port from being bound a second time, so the station's attempt
    // has to fail.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    StationSettings heldPort = before;
    // This half of the change could succeed by itself. Together with the held WSJT-X port it tests
    // that `apply()` undoes a part already done when a later part fails.
    heldPort.network.udpAddress = QStringLiteral("127.0.0.3");
    heldPort.wsjtx.listen = QStringLiteral("127.0.0.1:%1").arg(holder.localPort());
    // Compares the beginning alone, because the system's reason follows it.
    QVERIFY(m_station->apply(heldPort, {})
                .startsWith(QStringLiteral("Cannot listen for WSJT-X on 127.0.0.1:%1: ")
                                .arg(holder.localPort())));

    // Everything is as it was: the packets on 127.0.0.2, WSJT-X on its port.
    QCOMPARE(m_station->settings().network.udpAddress, QStringLiteral("127.0.0.2"));
    QUdpSocket logger;
    logger.writeDatagram("<PST><AZIMUTH>123</AZIMUTH></PST>", kUdpAddress, m_pstPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M123\r"));
    logger.writeDatagram(wsjtxStatus("G4ABC", "JO01AA"), QHostAddress::LocalHost, m_wsjtxPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M042\r"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), fileBefore);
}

void TestNetworkModule::wsjtxMovesToAnotherPort()
{
    start();
    if (QTest::currentTestFailed())
        return;
    const quint16 oldPort = m_wsjtxPort;
    StationSettings next = m_station->settings();
    const quint16 newPort = freeUdpPort();
    next.wsjtx.listen = QStringLiteral("127.0.0.1:%1").arg(newPort);
    QCOMPARE(m_station->apply(next, {}), QString());

    // The old port is let go: another program may have it now.
    QUdpSocket other;
    // An exclusive bind succeeds only when the station's socket on the old port is closed.
    QVERIFY(other.bind(QHostAddress::LocalHost, oldPort, QAbstractSocket::DontShareAddress));
    QSignalSpy learnt(m_station.get(), &Station::dxChanged);
    QUdpSocket wsjtx;
    wsjtx.writeDatagram(wsjtxStatus("G4ABC", "JO01AA"), QHostAddress::LocalHost, newPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M042\r"));
    QCOMPARE(learnt.size(), 1);
}

void TestNetworkModule::udpPortsMoveToOthers()
{
    start();
    if (QTest::currentTestFailed())
        return;
    // Ports another program may hold: the station is told other ones.
    StationSettings next = m_station->settings();
    const quint16 oldN1mm = m_n1mmPort;
    const quint16 oldPst = m_pstPort;
    // The station still holds its old ports at this point, so the ports found free differ from
    // them.
    next.network.n1mmPort = freeUdpPort(kUdpAddress);
    next.network.pstPort = freeUdpPort(kUdpAddress);
    // Checked before `apply()`, since equal ports are refused as a setting and would fail this
    // test for another reason.
    QVERIFY(next.network.n1mmPort != 0 && next.network.pstPort != 0
            && next.network.n1mmPort != next.network.pstPort);
    QCOMPARE(m_station->apply(next, {}), QString());

    // The old ports are let go; the packets come in on the new ones.
    QUdpSocket other;
    QVERIFY(other.bind(kUdpAddress, oldN1mm, QAbstractSocket::DontShareAddress));
    QUdpSocket otherPst;
    QVERIFY(otherPst.bind(kUdpAddress, oldPst, QAbstractSocket::DontShareAddress));
    QUdpSocket logger;
    // Band 14 belongs to the Tribander, as does the name, so the command is expected on the first
    // line.
    logger.writeDatagram("<N1MMRotor><rotor>Tribander</rotor><goazi>77</goazi><offset>0</offset>"
                         "<bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>",
                         kUdpAddress, next.network.n1mmPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M077\r"));
    logger.writeDatagram("<PST><AZIMUTH>123</AZIMUTH></PST>", kUdpAddress, next.network.pstPort);
    QCOMPARE(lineBytes(0, 5), QByteArray("M123\r"));
}

void TestNetworkModule::heldUdpPortNamesItsSetting()
{
    // Another program (N1MM's own rotor program, another VURN) holds the
    // N1MM port: the report says which settings choose the ports.
    start();
    if (QTest::currentTestFailed())
        return;
    QUdpSocket holder;
    QVERIFY(holder.bind(kUdpAddress, 0, QAbstractSocket::DontShareAddress));
    StationSettings held = m_station->settings();
    held.network.n1mmPort = holder.localPort();
    // The whole text is compared, with Qt's own words for an address in use in its middle. `%1` is
    // the held port and `%2` the path of the settings file.
    QCOMPARE(m_station->apply(held, {}),
             QStringLiteral("Cannot listen for rotor packets on 127.0.0.2:%1: The bound address is "
                            "already in use. The ports are n1mmPort= and pstPort= in [network] of "
                            "%2: close the program that holds that address, or give others "
                            "there, and the same in the logger.")
                 .arg(holder.localPort())
                 .arg(settingsFilePath()));
}

void TestNetworkModule::followingAGroupIsWarnedAbout()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Listening to a group needs an interface that can join it. Without one `apply()` could not
    // succeed, so the test is skipped rather than failed.
    if (std::none_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface &i) {
            return i.flags().testFlag(QNetworkInterface::IsUp)
                   && i.flags().testFlag(QNetworkInterface::CanMulticast);
        }))
        QSKIP("This computer has no interface up that takes multicast.");
    start();
    if (QTest::currentTestFailed())
        return;
    // A multicast group reaches beyond this computer: following the DX
    // from it is said once, when it is put in use.
    StationSettings group = m_station->settings();
    group.wsjtx.listen = QStringLiteral("224.0.0.73:%1").arg(freeUdpPort());
    // Collects standard error from here on, after `start()`, so what is compared below comes from
    // the three `apply()` calls.
    StandardError written;
    QCOMPARE(m_station->apply(group, {}), QString());
    // The same settings again: a second warning would make the text below differ.
    QCOMPARE(m_station->apply(group, {}), QString());
    StationSettings back = group;
    back.wsjtx.listen = QStringLiteral("127.0.0.1:%1").arg(m_wsjtxPort);
    // Following continues, but from loopback, which other computers cannot reach, so this adds no
    // warning.
    QCOMPARE(m_station->apply(back, {}), QString());
    QCOMPARE(written.text(),
             QStringLiteral(
                 "vurn: warning: listening for WSJT-X on %1 and following the DX: anyone "
                 "who can reach that address can turn the antenna.\n")
                 .arg(group.wsjtx.listen)
                 .toUtf8());
}

// Runs the tests with a `QCoreApplication`: the sockets need its event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TestNetworkModule)
#include "tst_networkmodule.moc"
