// The one judge of every turn, asked directly: the rotor normalises,
// checks, plans once and sends (or holds back, and says so), whoever asks.
// The built-in GS-232 line on a real pseudo-terminal; no network.

#include "station/settingsreader.h"
#include "station/settingswriter.h"
#include "sky/skyposition.h"
#include "station/station.h"

#include "linebytes.h"
#include "pty.h"

#include "hangguard.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr int kLineMs = kHangGuardMs;
// Long enough for a command that is not coming to have shown up.
constexpr int kNothingMs = 300;

// Records what the station tells its network service.
class RecordingService : public NetworkService
{
public:
    QString apply(const NetworkPlan &) override { return {}; }
    void stationChanged() override { ++whole; }
    void rotorChanged(int rotor) override { rotors << rotor; }

    int whole = 0;
    QList<int> rotors;
};

class RecordingFactory : public NetworkServiceFactory
{
public:
    std::unique_ptr<NetworkService> createService(StationAccess *) override
    {
        auto service = std::make_unique<RecordingService>();
        made = service.get();
        return service;
    }
    RecordingService *made = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(TurnCode)

class TestJudge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyFiniteAzimuthIsABearing_data();
    void everyFiniteAzimuthIsABearing();
    void overTheTopIsTheAskersSide();
    void azimuthAloneKeepsTheElevationAsked();
    void readingsOutsideTheRangeAreDropped();
    void readingsWithinTheControllersRangeAreBelieved();
    void identicalAimsAreHeldBack();
    void followedBodyIsNotSentAgain();
    void parkPosition_data();
    void parkPosition();
    void parkIsKeptInTheFile();
    void lostTurnIsResumed_data();
    void lostTurnIsResumed();
    void leaseHoldsOtherHolders();
    void leaseLapses();
    void rotorIds();
    void changeSaysWhichRotor();

private:
    void start(const ControllerChoice &rotor);
    QByteArray nextBytes(std::size_t count) { return LineBytes(*m_line, count, kLineMs); }
    // Nothing more on the line (heading queries aside).
    QByteArray rest();

    QTemporaryDir m_dir;
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<Station> m_station;
};

void TestJudge::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

void TestJudge::init()
{
    m_line = std::make_unique<Pty>();
}

void TestJudge::cleanup()
{
    m_station.reset();
    m_line.reset();
}

void TestJudge::start(const ControllerChoice &rotor)
{
    StationSettings settings;
    settings.controller = rotor;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    m_station = std::make_unique<Station>(settings);
    QCOMPARE(m_station->openLink({}), QString());
}

QByteArray TestJudge::rest()
{
    QByteArray got = LineBytes(*m_line, 64, kNothingMs);
    got.replace("C2\r", "");
    got.replace("C\r", "");
    return got;
}

void TestJudge::everyFiniteAzimuthIsABearing_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<double>("target");
    QTest::addColumn<TurnCode>("code");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("-5 is 355") << -5.0 << QByteArray("M355\r") << 355.0 << TurnCode::Sent;
    QTest::newRow("1000 is 280") << 1000.0 << QByteArray("M280\r") << 280.0 << TurnCode::Sent;
    QTest::newRow("370 is 10") << 370.0 << QByteArray("M010\r") << 10.0 << TurnCode::Sent;
    QTest::newRow("360 stays 360") << 360.0 << QByteArray("M360\r") << 360.0 << TurnCode::Sent;
    QTest::newRow("-0.4 is 0") << -0.4 << QByteArray("M000\r") << 0.0 << TurnCode::Sent;
    QTest::newRow("359.6 is 360") << 359.6 << QByteArray("M360\r") << 360.0 << TurnCode::Sent;
    QTest::newRow("not a number") << nan << QByteArray() << 0.0 << TurnCode::NotFinite;
    QTest::newRow("infinite") << inf << QByteArray() << 0.0 << TurnCode::NotFinite;
}

// A plain rotor: Station::turn(-5) sent M005 (the antenna went to 5 for
// 355), 1000 answered Done and sent nothing, 370 stayed 370 as the target.
void TestJudge::everyFiniteAzimuthIsABearing()
{
    QFETCH(double, azimuth);
    QFETCH(QByteArray, sent);
    QFETCH(double, target);
    QFETCH(TurnCode, code);
    start({});
    const TurnResult result = m_station->turn(0, Aim{azimuth});
    QCOMPARE(result.code, code);
    QCOMPARE(result.sent, code == TurnCode::Sent);
    QCOMPARE(result.reason.isEmpty(), result.done());
    QCOMPARE(m_station->rotorState(0).targetDeg, target);
    QCOMPARE(rest(), sent);
}

// An elevation past 90 is the asker's position over the top: sent as
// asked, and the state holds the antenna's bearing and says which side.
void TestJudge::overTheTopIsTheAskersSide()
{
    ControllerChoice rotor;
    rotor.elevation = true;
    rotor.maxElevationDeg = 180.0;
    start(rotor);
    QCOMPARE(m_station->turn(0, Aim{144.80, 156.35}).code, TurnCode::Sent);
    QCOMPARE(nextBytes(9), QByteArray("W145 156\r"));
    StationAccess::RotorState state = m_station->rotorState(0);
    QCOMPARE(state.targetDeg, 325.0);
    QCOMPARE(state.targetElevationDeg, std::optional(24.0));
    QVERIFY(state.overTheTop);

    QCOMPARE(m_station->turn(0, Aim{100.0, 170.0}).code, TurnCode::Sent);
    QCOMPARE(nextBytes(9), QByteArray("W100 170\r"));
    state = m_station->rotorState(0);
    QCOMPARE(state.targetDeg, 280.0);
    QCOMPARE(state.targetElevationDeg, std::optional(10.0));

    // An over-the-top rotor that starts past the zenith reaches 80 by its
    // flip: 280, 100.
    ControllerChoice high = rotor;
    high.minElevationDeg = 100.0;
    cleanup();
    init();
    start(high);
    QCOMPARE(m_station->turn(0, Aim{100.0, 80.0}).code, TurnCode::Sent);
    QCOMPARE(nextBytes(9), QByteArray("W280 100\r"));
    QCOMPARE(m_station->turn(0, Aim{100.0, 95.0}).code, TurnCode::ElevationOutOfRange);
    QCOMPARE(rest(), QByteArray());
}

// A jog after an aim with an elevation keeps that elevation, not the one
// read in the middle of the move (it sent W282 156, and the antenna stopped
// at 24 degrees).
void TestJudge::azimuthAloneKeepsTheElevationAsked()
{
    ControllerChoice rotor;
    rotor.elevation = true;
    rotor.readHeading = true;
    rotor.maxElevationDeg = 180.0;
    start(rotor);
    QVERIFY(m_station->turn(0, Aim{100.0, 60.0}).sent);
    QByteArray sent = rest();
    QCOMPARE(sent, QByteArray("W100 060\r"));
    // On its way: read at 24 degrees of elevation.
    m_line->write("AZ=090EL=024\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).elevationDeg, std::optional(24.0),
                              kHangGuardMs);
    QVERIFY(m_station->jog(0, true).sent);
    QCOMPARE(rest(), QByteArray("W102 060\r"));
}

// A controller answering an elevation it cannot be at is not believed
// (the page showed 999, and every azimuth-only aim was refused).
void TestJudge::readingsOutsideTheRangeAreDropped()
{
    ControllerChoice rotor;
    rotor.elevation = true;
    rotor.readHeading = true;
    start(rotor);
    QVERIFY(m_station->turn(0, Aim{33.0, 20.0}).sent);
    QCOMPARE(rest(), QByteArray("W033 020\r"));
    m_line->write("+0033+0999\r+0034+0021\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).headingDeg, std::optional(34.0),
                              kHangGuardMs);
    QCOMPARE(m_station->rotor(0)->droppedReadings(), quint64(1));
    QCOMPARE(m_station->rotorState(0).elevationDeg, std::optional(21.0));
    QCOMPARE(m_station->turn(0, Aim{40.0}).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray("W040 020\r"));
}

// A range narrowed for the aims (no elevation below 5 degrees, no azimuth
// past 300) is no range the controller's readings must keep to: resting at
// the horizon, or turned by hand past the limit, it is where it says.
void TestJudge::readingsWithinTheControllersRangeAreBelieved()
{
    ControllerChoice rotor;
    rotor.elevation = true;
    rotor.readHeading = true;
    rotor.minElevationDeg = 5.0;
    rotor.maxDeg = 300.0;
    start(rotor);
    m_line->write("+0033+0000\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).elevationDeg, std::optional(0.0),
                              kHangGuardMs);
    QCOMPARE(m_station->rotorState(0).headingDeg, std::optional(33.0));
    m_line->write("+0340+0010\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).headingDeg, std::optional(340.0),
                              kHangGuardMs);
    QCOMPARE(m_station->rotor(0)->droppedReadings(), quint64(0));
    // The aims keep to the rotor's own range.
    QCOMPARE(m_station->turn(0, Aim{40.0, 2.0}).code, TurnCode::ElevationOutOfRange);
    QCOMPARE(m_station->turn(0, Aim{320.0, 20.0}).code, TurnCode::AzimuthOutOfRange);
}

// An aim equal to the last one sent is not sent again unless the rotor was
// stopped since or its heading shows it standing elsewhere; the window's own
// click always goes out.
void TestJudge::identicalAimsAreHeldBack()
{
    ControllerChoice rotor;
    rotor.elevation = true;
    rotor.readHeading = true;
    rotor.maxElevationDeg = 180.0;
    start(rotor);
    QCOMPARE(m_station->turn(0, Aim{162.59, 180.0}).code, TurnCode::Sent);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_station->turn(0, Aim{162.59, 180.0}).code, TurnCode::Held);
    // Within the line's step: the same command.
    QCOMPARE(m_station->turn(0, Aim{163.2, 179.6}).code, TurnCode::Held);
    QCOMPARE(rest(), QByteArray("W163 180\r"));

    m_station->stopRotor(0);
    QCOMPARE(rest(), QByteArray("S\r"));
    QCOMPARE(m_station->turn(0, Aim{162.59, 180.0}).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray("W163 180\r"));

    // Read twice standing somewhere else: a hand on the controller.
    QSignalSpy readings(m_station->rotor(0), &Rotor::headingChanged);
    m_line->write("AZ=100EL=050\r");
    QTRY_COMPARE_WITH_TIMEOUT(readings.count(), 1, kHangGuardMs);
    QCOMPARE(m_station->turn(0, Aim{162.59, 180.0}).code, TurnCode::Held);
    m_line->write("AZ=100EL=050\r");
    QTRY_COMPARE_WITH_TIMEOUT(readings.count(), 2, kHangGuardMs);
    QCOMPARE(m_station->turn(0, Aim{162.59, 180.0}).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray("W163 180\r"));

    // The window's Rotate goes out every time.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_station->turnSelected(Aim{162.59, 180.0}).sent);
        QCOMPARE(rest(), QByteArray("W163 180\r"));
    }
}

// Asked to follow the Sun again and again (300 /api/track requests sent
// dozens of identical turns), the rotor sends the Sun's place once while it
// has not moved a degree.
void TestJudge::followedBodyIsNotSentAgain()
{
    // A square on the equator where the Sun stands well up now, away from
    // the zenith (its azimuth moves slowly there).
    QString locator;
    for (int field = 0; field < 18 && locator.isEmpty(); ++field) {
        for (int square = 0; square < 10 && locator.isEmpty(); ++square) {
            const double longitudeDeg = field * 20.0 + square * 2.0 - 180.0 + 1.0;
            const vurn::SkyPosition sun = vurn::SkyPositionOf(vurn::SkyBody::Sun, 0.5, longitudeDeg,
                                                              std::chrono::system_clock::now());
            if (sun.elevationDeg > 30.0 && sun.elevationDeg < 60.0)
                locator = QChar('A' + field) + QStringLiteral("J") + QString::number(square)
                          + QStringLiteral("0");
        }
    }
    QVERIFY(!locator.isEmpty());
    StationSettings settings;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    settings.locator = locator;
    m_station = std::make_unique<Station>(settings);
    QCOMPARE(m_station->openLink({}), QString());
    QCOMPARE(m_station->track(0, vurn::SkyBody::Sun).code, TurnCode::Sent);
    const QByteArray first = rest();
    QCOMPARE(first.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_station->track(0, vurn::SkyBody::Sun).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray());
    QCOMPARE(m_station->rotorState(0).sentDeg, std::optional(first.mid(1, 3).toDouble()));
}

void TestJudge::parkPosition_data()
{
    QTest::addColumn<bool>("elevation");
    QTest::addColumn<double>("minElevation");
    QTest::addColumn<QString>("park");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("azimuth only") << false << 0.0 << QString() << QByteArray("M000\r");
    QTest::newRow("azimuth only, its own")
        << false << 0.0 << QStringLiteral("180") << QByteArray("M180\r");
    // Over the top it sent W180 170, and rotctld's K W000 008: the
    // elevation it happened to have.
    QTest::newRow("lowest elevation") << true << 5.0 << QString() << QByteArray("W000 005\r");
    QTest::newRow("its own") << true << 0.0 << QStringLiteral("180,10") << QByteArray("W180 010\r");
    QTest::newRow("its own azimuth")
        << true << 0.0 << QStringLiteral("90") << QByteArray("W090 000\r");
}

// park=AZ or park=AZ,EL in the rotor's section, read from the file.
void TestJudge::parkPosition()
{
    QFETCH(bool, elevation);
    QFETCH(double, minElevation);
    QFETCH(QString, park);
    QFETCH(QByteArray, sent);
    QFile file(settingsFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text = "[rotator]\nport=" + QByteArray::fromStdString(m_line->slavePath()) + "\n";
    if (elevation)
        text += "elevation=true\nelmax=180\nelmin=" + QByteArray::number(minElevation) + "\n";
    if (!park.isEmpty())
        text += "park=" + park.toLatin1() + "\n";
    file.write(text);
    file.close();
    const LoadedSettings loaded = loadSettings();
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(loaded.problems.value(0).second));
    m_station = std::make_unique<Station>(loaded.settings);
    QCOMPARE(m_station->openLink({}), QString());
    if (elevation) {
        QVERIFY(m_station->turn(0, Aim{200.0, 170.0}).sent);
        QCOMPARE(nextBytes(9), QByteArray("W200 170\r"));
    }
    QVERIFY(m_station->park(0).sent);
    QCOMPARE(rest(), sent);
    QFile::remove(settingsFilePath());
}

// Written as it was read, and left out where the rotor has none.
void TestJudge::parkIsKeptInTheFile()
{
    StationSettings settings;
    settings.controller.parkAzimuthDeg = 180.0;
    settings.controller.parkElevationDeg = 10.0;
    ControllerChoice second;
    second.parkAzimuthDeg = 90.0;
    ControllerChoice third;
    settings.moreRotors = {second, third};
    QCOMPARE(saveSettings(settings), QString());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("park="), 2);
    file.close();
    const LoadedSettings loaded = loadSettings();
    QVERIFY(loaded.problems.isEmpty());
    const QList<ControllerChoice> rotors = loaded.settings.rotors();
    QCOMPARE(rotors.size(), 3);
    QCOMPARE(rotors[0].parkAzimuthDeg, std::optional(180.0));
    QCOMPARE(rotors[0].parkElevationDeg, std::optional(10.0));
    QCOMPARE(rotors[1].parkAzimuthDeg, std::optional(90.0));
    QCOMPARE(rotors[1].parkElevationDeg, std::nullopt);
    QCOMPARE(rotors[2].parkAzimuthDeg, std::nullopt);

    // A position no rotor parks at is reported, and none is used.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[rotator]\npark=400,10\n");
    file.close();
    const LoadedSettings wrong = loadSettings();
    QCOMPARE(wrong.problems.size(), 1);
    QCOMPARE(wrong.problems.first().first, QStringLiteral("rotator/park"));
    QCOMPARE(wrong.settings.controller.parkAzimuthDeg, std::nullopt);
    QFile::remove(settingsFilePath());
}

void TestJudge::lostTurnIsResumed_data()
{
    QTest::addColumn<bool>("stopInBetween");
    QTest::newRow("resumed") << false;
    QTest::newRow("a stop came in between") << true;
}

// The line went while the antenna turned; once it is back, the target goes
// out again (it said target 45, sent 45, heading 10, and nothing more went).
void TestJudge::lostTurnIsResumed()
{
    QFETCH(bool, stopInBetween);
    const QString device = m_dir.filePath(QStringLiteral("adapter"));
    QFile::remove(device);
    QVERIFY(QFile::link(QString::fromStdString(m_line->slavePath()), device));
    ControllerChoice rotor;
    rotor.reconnect = true;
    StationSettings settings;
    settings.controller = rotor;
    settings.controller.port = device;
    m_station = std::make_unique<Station>(settings);
    QCOMPARE(m_station->openLink({}), QString());
    QVERIFY(m_station->turn(0, Aim{45.0}).sent);
    QCOMPARE(nextBytes(5), QByteArray("M045\r"));

    QFile::remove(device);
    m_line.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_station->linkState(), Station::LinkState::Lost, kHangGuardMs);
    if (stopInBetween)
        QCOMPARE(m_station->stopRotor(0).code, TurnCode::NoLink);
    m_line = std::make_unique<Pty>();
    QVERIFY(QFile::link(QString::fromStdString(m_line->slavePath()), device));
    QTRY_COMPARE_WITH_TIMEOUT(m_station->linkState(), Station::LinkState::Open, kHangGuardMs);
    QCOMPARE(rest(), stopInBetween ? QByteArray() : QByteArray("M045\r"));
    QCOMPARE(m_station->rotorState(0).sentDeg, stopInBetween ? std::nullopt : std::optional(45.0));
}

// One lease per rotor: a holder's turn is refused with the holder's name
// while another holds it; the station's own doors and Stop are not held.
void TestJudge::leaseHoldsOtherHolders()
{
    start({});
    QCOMPARE(m_station->takeLease(0, QStringLiteral("position 2")).code, TurnCode::Sent);
    const StationAccess::ControlLease lease = m_station->rotorState(0).lease;
    QCOMPARE(lease.holder, QStringLiteral("position 2"));
    QVERIFY(lease.since.isValid());

    Aim aim{42.0};
    aim.holder = QStringLiteral("position 1");
    const TurnResult refused = m_station->turn(0, aim);
    QCOMPARE(refused.code, TurnCode::LeaseHeld);
    QCOMPARE(refused.holder, QStringLiteral("position 2"));
    QVERIFY2(refused.reason.contains(QStringLiteral("position 2")), qPrintable(refused.reason));
    QCOMPARE(m_station->jog(0, true, QStringLiteral("position 1")).code, TurnCode::LeaseHeld);
    QCOMPARE(m_station->park(0, QStringLiteral("position 1")).code, TurnCode::LeaseHeld);
    QCOMPARE(m_station->takeLease(0, QStringLiteral("position 1")).code, TurnCode::LeaseHeld);
    QCOMPARE(rest(), QByteArray());

    QCOMPARE(m_station->stopRotor(0).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray("S\r"));
    aim.holder = QStringLiteral("position 2");
    QCOMPARE(m_station->turn(0, aim).code, TurnCode::Sent);
    QCOMPARE(rest(), QByteArray("M042\r"));
    QVERIFY(!m_station->releaseLease(0, QStringLiteral("position 1")));
    QVERIFY(m_station->releaseLease(0, QStringLiteral("position 2")));

    // Nobody holds it: a holder's turn claims it, a refused one does not.
    aim.holder = QStringLiteral("position 1");
    aim.azimuthDeg = std::nan("");
    QCOMPARE(m_station->turn(0, aim).code, TurnCode::NotFinite);
    QVERIFY(!m_station->rotorState(0).lease.held());
    aim.azimuthDeg = 43.0;
    QCOMPARE(m_station->turn(0, aim).code, TurnCode::Sent);
    QCOMPARE(m_station->rotorState(0).lease.holder, QStringLiteral("position 1"));
    QCOMPARE(m_station->takeLease(0, QStringLiteral("position 2"), std::nullopt, true).code,
             TurnCode::Sent);
    QCOMPARE(m_station->rotorState(0).lease.holder, QStringLiteral("position 2"));
}

void TestJudge::leaseLapses()
{
    start({});
    QSignalSpy changes(m_station.get(), &Station::leaseChanged);
    QCOMPARE(
        m_station->takeLease(0, QStringLiteral("position 2"), std::chrono::milliseconds(50)).code,
        TurnCode::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->rotorState(0).lease.held(), kHangGuardMs);
    QCOMPARE(changes.count(), 2);
}

// Ids from the names, else the section; another rotor's name is no id.
void TestJudge::rotorIds()
{
    StationSettings settings;
    settings.controller.name = QStringLiteral("Tower 2 (40m)");
    ControllerChoice unnamed;
    ControllerChoice again;
    again.name = QStringLiteral("tower 2 40M");
    ControllerChoice odd;
    odd.name = QStringLiteral("--!!");
    settings.moreRotors = {unnamed, again, odd};
    const Station station(settings);
    QStringList ids;
    for (int rotor = 0; rotor < station.rotorCount(); ++rotor)
        ids << station.rotorState(rotor).id;
    QCOMPARE(ids, (QStringList{"tower-2-40m", "rotor2", "rotor3", "rotor4"}));
    QCOMPARE(station.rotorWithId(QStringLiteral("rotor3")), std::optional(2));
    QCOMPARE(station.rotorWithId(QStringLiteral("rotor9")), std::nullopt);
}

// A reading of one rotor tells the network that rotor alone.
void TestJudge::changeSaysWhichRotor()
{
    Pty second;
    RecordingFactory factory;
    StationSettings settings;
    settings.controller.port = QString::fromStdString(m_line->slavePath());
    ControllerChoice other;
    other.port = QString::fromStdString(second.slavePath());
    other.readHeading = true;
    settings.moreRotors = {other};
    // Something to listen on, so that the service is made.
    settings.network.listen = QStringLiteral("127.0.0.1:1");
    m_station =
        std::make_unique<Station>(settings, [&factory](QString *) -> NetworkServiceFactory * {
            return &factory;
        });
    QCOMPARE(m_station->openLink({}), QString());
    QCOMPARE(m_station->openNetwork(), QString());
    QVERIFY(factory.made);
    const int whole = factory.made->whole;
    factory.made->rotors.clear();
    second.write("+0123\r");
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(1).headingDeg, std::optional(123.0),
                              kHangGuardMs);
    QCOMPARE(factory.made->rotors, QList<int>{1});
    QCOMPARE(factory.made->whole, whole);
}

QTEST_GUILESS_MAIN(TestJudge)
#include "tst_judge.moc"
