// The main window's context menu (FormMenu) at work on a real
// pseudo-terminal: the map that follows the window, the controllers and the
// DX station, Stop and the long path, aiming at a call sign and the named
// headings.

#include "window/mapwindow.h"

#include "station/countryfile.h"
#include "station/settings.h"

#include "app/modules.h"
#include "window/linknotices.h"

#include "map/mappicture.h"
#include "window/calldialog.h"
#include "window/mapfollower.h"
#include "window/vurnfrm.h"

#include "mappixels.h"
#include "pty.h"
#include "rotctld.h"

#include "hangguard.h"
#include "linebytes.h"
#ifdef VURN_MOSQUITTO
#include "mqttbroker.h"
#endif

#include <QtTest>

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Answers every modal message box as it comes up, keeping its text: a
// modal box would hold up everything, so each is recorded and closed.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(0);
            }
        });
        m_poll.start(10);
    }

    QStringList texts;

private:
    QTimer m_poll;
};

constexpr auto kLineTimeout = kHangGuard;

} // namespace

class TestFormMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mapFollowsTheWindowAndTheController();
    void stopAndLongPath_data();
    void stopAndLongPath();
    void hamlibRefusalKeepsStoredAzimuth();
    void deadHamlibLineLeavesWindowServing();
    void closingTheWindowClosesTheMap();
    void reconnectKeepsTheWindowThroughALostLine();
    void lostLineIsThatRotorsAlone_data();
    void lostLineIsThatRotorsAlone();
    void rotorMenuChoosesTheRotorTheButtonsDrive();
    void clickOnTheMapTurnsTheRotor();
    void aimAtTheDxAWsjtxReports();
    void aimAtACallsign_data();
    void aimAtACallsign();
    void callDialogShowsItsWholeAnswerAndTheRotor_data();
    void callDialogShowsItsWholeAnswerAndTheRotor();
    void presetsTurnTheRotor();
    void mapSaysWhatFollowingComesTo();
    void listenerReportNamesItsSetting_data();
    void listenerReportNamesItsSetting();
    void missingLocatorNamesTheFileAndTheField();
    void mapMarksTheEntityOfTheCallAimedAt();
    void mapShowsEveryRotorAndTheDx();
    void holderIsShownWhereverTheRotorIs_data();
    void holderIsShownWhereverTheRotorIs();
    void positionDrivesAnotherStationsRotor();
    void positionSaysWhoHoldsAndWhatWasRefused();
    void positionWithNoRotorOfItsOwn();

private:
    void start(bool readHeading);
    void startOn(const StationSettings &station);
    // Clicks `button` and closes the message boxes it brings, returning
    // their texts.
    QStringList clickAnswering(const char *button);
    void trigger(const char *action);
    // One of the window's entries, by name: each works on the window, with
    // or without its menu.
    QAction *formAction(const QString &name) const;
    void calculate(const QString &from, const QString &to);
    // Reads from the controller's end while the window's event loop runs.
    QByteArray readLine(std::size_t count, std::chrono::milliseconds timeout = kLineTimeout);
    QByteArray readFrom(Pty &line, std::size_t count,
                        std::chrono::milliseconds timeout = kLineTimeout);
    MapWindow *map() const;
    // A station that owns two rotors, "Tribander" and "40m Yagi", on
    // pseudo-terminals, on a broker of the test's as shack-1; and this
    // window's station an operating position on it, as op1, with one rotor
    // of its own (the test's line). Whether both are up and the position
    // lists the owner's rotors after its own.
    bool startShack();
    // Its parts: the broker with both accounts, the owner, and this
    // window's station as op1 (with the test's line as its rotor, or with
    // no rotor of its own), each whether it started.
    bool startBroker();
    bool startOwner();
    bool startPosition(bool ownRotor);
    // The message boxes up, modal or not.
    QList<QMessageBox *> notices() const;

    QTemporaryDir m_config;
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<VURNFrm> m_form;
    std::unique_ptr<MapFollower> m_map;
#ifdef VURN_MOSQUITTO
    std::unique_ptr<MqttBroker> m_broker;
#endif
    std::vector<std::unique_ptr<Pty>> m_ownerLines;
    std::unique_ptr<Station> m_owner;
};

void TestFormMenu::initTestCase()
{
    // The map window remembers its size in the settings file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // A station reads its country file on a worker thread a moment after
    // it starts; the calls asked of it here come after that moment.
    CountryFile::cached(kDefaultCountryFile);
}

void TestFormMenu::init()
{
    m_line = std::make_unique<Pty>();
}

void TestFormMenu::cleanup()
{
    m_map.reset();
    m_form.reset();
    m_station.reset();
    m_line.reset();
    m_owner.reset();
    m_ownerLines.clear();
#ifdef VURN_MOSQUITTO
    m_broker.reset();
#endif
}

void TestFormMenu::start(bool readHeading)
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.controller.readHeading = readHeading;
    startOn(station);
}

QStringList TestFormMenu::clickAnswering(const char *button)
{
    BoxAnswerer answerer;
    m_form->findChild<QPushButton *>(QLatin1String(button))->click();
    return answerer.texts;
}

void TestFormMenu::startOn(const StationSettings &station)
{
    m_map.reset();
    m_form.reset();
    m_station = std::make_unique<Station>(station);
    m_form = std::make_unique<VURNFrm>(*m_station);
    // The map made in process, not by its module, so that the test reaches it.
    m_map = std::make_unique<MapFollower>(*m_station, *m_form,
                                          [](QString *) { return std::make_unique<MapWindow>(); });
    QVERIFY(m_form->Load());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

QAction *TestFormMenu::formAction(const QString &name) const
{
    for (QAction *action : m_form->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

void TestFormMenu::trigger(const char *action)
{
    QAction *found = formAction(QLatin1String(action));
    QVERIFY2(found, action);
    // Through the shortcut, as the user presses it on the main window (the
    // offscreen platform activates every window shown, notices too).
    m_form->activateWindow();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keySequence(m_form.get(), found->shortcut());
}

void TestFormMenu::calculate(const QString &from, const QString &to)
{
    m_form->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(from);
    m_form->findChild<QLineEdit *>(QStringLiteral("Text5"))->setText(to);
    m_form->findChild<QPushButton *>(QStringLiteral("Command3"))->click();
}

QByteArray TestFormMenu::readLine(std::size_t count, std::chrono::milliseconds timeout)
{
    return readFrom(*m_line, count, timeout);
}

QByteArray TestFormMenu::readFrom(Pty &line, std::size_t count, std::chrono::milliseconds timeout)
{
    std::string got;
    QDeadlineTimer deadline(timeout);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += line.read(count - got.size(), 10ms);
    }
    return QByteArray::fromStdString(got);
}

MapWindow *TestFormMenu::map() const
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *map = qobject_cast<MapWindow *>(window); map && map->isVisible())
            return map;
    }
    return nullptr;
}

void TestFormMenu::mapFollowsTheWindowAndTheController()
{
    start(true);
    QCOMPARE(readLine(2), QByteArray("C\r"));
    m_line->write("+0123\r\n");

    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    // The heading reported before the map opened is on it at once.
    QTRY_COMPARE_WITH_TIMEOUT(shown->reportedHeading().value_or(-1), 123.0, kHangGuardMs);
    QCOMPARE(shown->storedAzimuth(), 42.0);
    // Calculate sends nothing, and the map does not say it did.
    QCOMPARE(shown->storedAzimuthText(), QStringLiteral("Target 42° (not sent)"));

    // Every second another C; each answer moves the needle, in either form.
    QCOMPARE(readLine(2, 3s), QByteArray("C\r"));
    m_line->write("AZ=124\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(shown->reportedHeading().value_or(-1), 124.0, kHangGuardMs);
    QVERIFY(!shown->headingStale());

    // A jog moves the sent needle with the line.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(shown->storedAzimuth(), 44.0);
    QByteArray sent;
    QTRY_VERIFY_WITH_TIMEOUT((sent += readLine(5, 100ms)).contains("M044\r"), kHangGuardMs);
    QCOMPARE(shown->storedAzimuthText(), QStringLiteral("Sent 44°"));

    // Escape in the map stops the rotator, where the heading last read.
    QTest::keyClick(shown, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT((sent += readLine(2, 100ms)).endsWith("S\r") || sent.contains("S\r"),
                             kHangGuardMs);
    QCOMPARE(shown->storedAzimuthText(), QStringLiteral("Stopped at 124°"));
}

void TestFormMenu::stopAndLongPath_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Stop") << QByteArray("stopAction") << QByteArray("S\r");
    QTest::newRow("long path after 42") << QByteArray("longPathAction") << QByteArray("M222\r");
}

void TestFormMenu::stopAndLongPath()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, bytes);

    start(false);
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(),
             QStringLiteral(" 42"));
    trigger(action.constData());
    QCOMPARE(readLine(std::size_t(bytes.size())), bytes);

    // The long path is the stored azimuth now: Rotate sends it again, and a
    // jog starts from it. The result box still shows the short path.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(readLine(5), action == "stopAction" ? QByteArray("M044\r") : QByteArray("M224\r"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(),
             QStringLiteral(" 42"));
}

void TestFormMenu::hamlibRefusalKeepsStoredAzimuth()
{
    // A rotator that turns through half a circle only.
    Rotctld daemon({QStringLiteral("min_az=0"), QStringLiteral("max_az=180")});
    QVERIFY(daemon.start());
    StationSettings station;
    station.controller.model = QStringLiteral("2");
    station.controller.port = daemon.address();
    startOn(station);

    calculate(QStringLiteral("EM13NA"), QStringLiteral("EM13NA")); // 270
    const QStringList refused = clickAnswering("Command1");
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().contains(QStringLiteral("270")), qPrintable(refused.first()));
    QTest::qWait(500);
    QCOMPARE(daemon.reading(), 0.0);

    // Still 270 stored: its long path, 90, is one the rotator takes.
    trigger("longPathAction");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.reading() > 0.0, kHangGuardMs);
}

void TestFormMenu::deadHamlibLineLeavesWindowServing()
{
    // Hamlib's GS-232A model on a line nobody answers: reading the heading
    // times out again and again, on the link's own thread.
    StationSettings station;
    station.controller.model = QStringLiteral("601");
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.controller.readHeading = true;
    startOn(station);

    // Turns and a Calculate while the link waits for its answer: the window
    // shows the result before the link has given up even once.
    BoxAnswerer answerer;
    const QStringList &reports = answerer.texts;
    auto *azimuth = m_form->findChild<QLineEdit *>(QStringLiteral("Text1"));
    for (const char *button : {"Command1", "Command2", "Command2", "Command4"})
        m_form->findChild<QPushButton *>(QLatin1String(button))->click();
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    QCOMPARE(azimuth->text(), QStringLiteral(" 42"));
    QVERIFY(reports.isEmpty());
    // The turns do reach the line, between the link's tries at the heading.
    QByteArray line;
    QTRY_VERIFY_WITH_TIMEOUT((line += readLine(64, 100ms)).contains("W0"), kHangGuardMs);
}

void TestFormMenu::closingTheWindowClosesTheMap()
{
    start(false);
    trigger("mapAction");
    QVERIFY(map());
    // Closing the main window leaves no window up, so the program ends, map
    // or no map.
    QVERIFY(m_form->close());
    QVERIFY(!map());
}

QList<QMessageBox *> TestFormMenu::notices() const
{
    QList<QMessageBox *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            shown << box;
    }
    return shown;
}

void TestFormMenu::reconnectKeepsTheWindowThroughALostLine()
{
    // The line behind a name of its own, as a USB adapter's by-id name.
    const QString name = m_config.filePath(QStringLiteral("adapter"));
    QVERIFY(QFile::link(QString::fromStdString(m_line->slavePath()), name));
    StationSettings station;
    station.controller.port = name;
    station.controller.reconnect = true;
    startOn(station);
    QSignalSpy ended(m_form.get(), &VURNFrm::PortFailed);
    BoxAnswerer modalBoxes;

    // Pulled and plugged in again, twice: each time one notice, named by the
    // rotor, beside the window and not in its way, and gone by itself once
    // the line is back; the next Rotate goes out.
    for (int pull = 0; pull < 2; ++pull) {
        QFile::remove(name);
        m_line.reset();
        QTRY_VERIFY_WITH_TIMEOUT(m_form->linkNotices().notice(0), kHangGuardMs);
        QCOMPARE(notices().size(), 1);
        const QString text = notices().first()->text();
        QVERIFY2(text.startsWith(QStringLiteral("Rotor 1: Lost the rotator port")),
                 qPrintable(text));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(ended.count(), 0);
        QVERIFY(m_form->isVisible());

        m_line = std::make_unique<Pty>();
        QVERIFY(QFile::link(QString::fromStdString(m_line->slavePath()), name));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->stationCore()->linkState(), Station::LinkState::Open,
                                  kHangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(notices().isEmpty(), kHangGuardMs);
        calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
        m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        QCOMPARE(readLine(5), QByteArray("M042\r"));
    }
    QCOMPARE(ended.count(), 0);
    QCOMPARE(modalBoxes.texts, QStringList());
    QFile::remove(name);
}

void TestFormMenu::lostLineIsThatRotorsAlone_data()
{
    QTest::addColumn<int>("rotors");
    QTest::addColumn<int>("lost");     // the rotor whose line goes
    QTest::addColumn<bool>("rotctld"); // the station lets rotctld clients in

    QTest::newRow("the first of two") << 2 << 0 << false;
    QTest::newRow("the second of two") << 2 << 1 << false;
    QTest::newRow("a lone rotor serving rotctld clients") << 1 << 0 << true;
}

void TestFormMenu::lostLineIsThatRotorsAlone()
{
    QFETCH(int, rotors);
    QFETCH(int, lost);
    QFETCH(bool, rotctld);

    // Every line behind a name of its own; none reconnects by its setting.
    std::vector<std::unique_ptr<Pty>> lines;
    QStringList names;
    StationSettings station;
    for (int index = 0; index < rotors; ++index) {
        lines.push_back(std::make_unique<Pty>());
        names << m_config.filePath(QStringLiteral("rotor%1").arg(index + 1));
        QFile::remove(names.last());
        QVERIFY(QFile::link(QString::fromStdString(lines.back()->slavePath()), names.last()));
        ControllerChoice rotor;
        rotor.port = names.last();
        rotor.name = index == 0 ? QStringLiteral("Tribander") : QStringLiteral("40m beam");
        if (index == 0)
            station.controller = rotor;
        else
            station.moreRotors << rotor;
    }
    // A free port for the rotctld-compatible server.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    if (rotctld)
        station.network.listen = QStringLiteral("127.0.0.1:%1").arg(port);
    m_map.reset();
    m_form.reset();
    m_station = std::make_unique<Station>(station,
                                          Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader());
    m_form = std::make_unique<VURNFrm>(*m_station);
    QVERIFY(m_form->Load());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QSignalSpy ended(m_form.get(), &VURNFrm::PortFailed);
    const QString lostName = m_station->rotor(lost)->name();
    BoxAnswerer modalBoxes;

    QFile::remove(names[lost]);
    lines[std::size_t(lost)].reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->linkNotices().notice(lost), kHangGuardMs);
    QCOMPARE(notices().size(), 1);
    QVERIFY2(notices().first()->text().startsWith(lostName
                                                  + QStringLiteral(": Lost the rotator port")),
             qPrintable(notices().first()->text()));
    // Not modal: nothing waits for it to be answered.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(ended.count(), 0);
    QVERIFY(m_form->isVisible());
    // Beside the window, not over its boxes and buttons.
    QVERIFY2(!notices().first()->frameGeometry().intersects(m_form->frameGeometry()),
             qPrintable(QStringLiteral("the notice at %1,%2 covers the window at %3,%4")
                            .arg(notices().first()->x())
                            .arg(notices().first()->y())
                            .arg(m_form->x())
                            .arg(m_form->y())));

    // The other rotor turns at once, notice or no notice.
    const auto select = [this](int index) {
        if (m_station->rotorCount() > 1)
            trigger(qPrintable(QStringLiteral("rotorAction%1").arg(index + 1)));
    };
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    if (rotors > 1) {
        const int other = 1 - lost;
        select(other);
        m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        QCOMPARE(readFrom(*lines[std::size_t(other)], 5), QByteArray("M042\r"));
    }
    if (rotctld) {
        // And so do the programs it serves: a rotctld client is answered.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write("p\n");
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), kHangGuardMs);
    }
    // A Rotate for the rotor whose line is down says so at once.
    select(lost);
    QVERIFY(!m_form->linkNotices().notice(lost)->text().contains(QStringLiteral("not sent")));
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(m_form->linkNotices().notice(lost)->text().contains(
                 QStringLiteral("The turn was not sent: the line is down.")),
             qPrintable(m_form->linkNotices().notice(lost)->text()));
    QCOMPARE(notices().size(), 1);
    // And so does a Stop.
    trigger("stopAction");
    QVERIFY(m_form->linkNotices().notice(lost)->text().endsWith(
        QStringLiteral("Stop was not sent: the line is down.")));
    QCOMPARE(notices().size(), 1);

    // Back: its notice goes by itself, and it turns again.
    lines[std::size_t(lost)] = std::make_unique<Pty>();
    QVERIFY(
        QFile::link(QString::fromStdString(lines[std::size_t(lost)]->slavePath()), names[lost]));
    QTRY_VERIFY_WITH_TIMEOUT(notices().isEmpty(), kHangGuardMs);
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QCOMPARE(readFrom(*lines[std::size_t(lost)], 5), QByteArray("M044\r"));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(modalBoxes.texts, QStringList());
    for (const QString &name : names)
        QFile::remove(name);
}

void TestFormMenu::rotorMenuChoosesTheRotorTheButtonsDrive()
{
    Pty second;
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    ControllerChoice mast;
    mast.port = QString::fromStdString(second.slavePath());
    mast.name = QStringLiteral("40m beam");
    mast.offsetDeg = 10.0;
    station.moreRotors << mast;
    startOn(station);
    const QString caption = QStringLiteral("VURN   V1.0.0   ");
    // With several rotors the caption names the one the buttons drive.
    QCOMPARE(m_form->windowTitle(), caption + QStringLiteral("Rotor 1"));

    QCOMPARE(formAction(QStringLiteral("rotorAction2"))->text(), mast.name);
    calculate(QStringLiteral("EM13NA"), QStringLiteral("PM95TQ"));
    auto *azimuth = m_form->findChild<QLineEdit *>(QStringLiteral("Text1"));
    QCOMPARE(azimuth->text(), QStringLiteral(" 317"));
    // Ctrl+2: the buttons drive the 40 m beam, and Rotate sends what the box
    // shows, less the beam's offset; choosing it left the stored azimuth.
    trigger("rotorAction2");
    QCOMPARE(m_form->windowTitle(), caption + mast.name);
    QCOMPARE(m_form->storedAzimuth(), 317.0);
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QCOMPARE(readFrom(second, 5), QByteArray("M307\r"));
    // Ctrl+1: back to the first rotor, with the same stored azimuth.
    trigger("rotorAction1");
    QCOMPARE(m_form->windowTitle(), caption + QStringLiteral("Rotor 1"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QCOMPARE(readLine(5), QByteArray("M317\r"));
    QVERIFY(second.read(1, 200ms).empty());

    // Another program turning a rotor not selected leaves the stored
    // azimuth; turning the selected one moves it, and a jog goes on from there.
    QCOMPARE(m_form->stationCore()->turn(1, Aim{100.0}).outcome, StationAccess::Outcome::Done);
    QCOMPARE(readFrom(second, 5), QByteArray("M090\r"));
    QCOMPARE(m_form->storedAzimuth(), 317.0);
    trigger("rotorAction2");
    QCOMPARE(m_form->storedAzimuth(), 317.0);
    QCOMPARE(m_form->stationCore()->turn(1, Aim{120.0}).outcome, StationAccess::Outcome::Done);
    QCOMPARE(readFrom(second, 5), QByteArray("M110\r"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(readFrom(second, 5), QByteArray("M112\r"));
    QCOMPARE(azimuth->text(), QStringLiteral(" 317"));
    QVERIFY(m_line->read(1, 200ms).empty());
}

void TestFormMenu::clickOnTheMapTurnsTheRotor()
{
    start(false);
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // A click to the right of the centre marks a place due east, more or
    // less; Enter turns the antenna to the bearing the map writes.
    const QPoint centre = shown->rect().center();
    QTest::mouseClick(shown, Qt::LeftButton, {}, centre + QPoint(shown->width() / 5, 0));
    const QString marker = shown->markerText();
    const QRegularExpressionMatch bearing =
        QRegularExpression(QStringLiteral("(\\d+)°")).match(marker);
    QVERIFY2(bearing.hasMatch(), qPrintable(marker));
    const int azimuth = bearing.captured(1).toInt();
    QVERIFY2(azimuth > 45 && azimuth < 135, qPrintable(marker));
    QTest::keyClick(shown, Qt::Key_Return);
    QCOMPARE(readLine(5), QStringLiteral("M%1\r").arg(azimuth, 3, 10, QLatin1Char('0')).toLatin1());

    // The stored azimuth followed: a jog starts from there, and the result
    // box still shows the Calculate's.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(readLine(5),
             QStringLiteral("M%1\r").arg(azimuth + 2, 3, 10, QLatin1Char('0')).toLatin1());
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(),
             QStringLiteral(" 42"));
}

void TestFormMenu::aimAtTheDxAWsjtxReports()
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.locator = QStringLiteral("EM13NA");
    startOn(station);
    auto *aim = formAction(QStringLiteral("aimAtDxAction"));
    QVERIFY(aim);
    QVERIFY(!aim->isEnabled());

    // As WSJT-X reports it, with no locator of its own for this station:
    // the bearing from the station's locator, as Calculate finds it.
    m_form->stationCore()->reportDx(QStringLiteral("G4ABC"), QStringLiteral("JO01AA"), QString());
    QCOMPARE(aim->text(), QStringLiteral("Aim at DX G4ABC (JO01AA)"));
    QVERIFY(m_form->stationCore()->aimedLocator().isEmpty());
    trigger("aimAtDxAction");
    QCOMPARE(readLine(5), QByteArray("M042\r"));
    QCOMPARE(m_form->stationCore()->target(), 42.0);
    // The web page's map is drawn to it.
    QCOMPARE(m_form->stationCore()->aimedLocator(), QStringLiteral("JO01AA"));
}

void TestFormMenu::aimAtACallsign_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("call");     // as typed
    QTest::addColumn<QString>("answer");   // what the dialog says of it
    QTest::addColumn<QByteArray>("bytes"); // on the line after OK; Stop's where OK is off

    // Japan's point in the country file (36.40 N, 138.38 E) from EM13NA, as
    // vurn --bearing gives it; the long path the other way round, the rest
    // of the way round the earth.
    QTest::newRow("short path") << QByteArray("aimAtCallAction") << QStringLiteral("ja1xyz")
                                << QStringLiteral("Japan: 319° short path 6447 miles")
                                << QByteArray("M319\r");
    QTest::newRow("long path") << QByteArray("longPathToCallAction") << QStringLiteral("JA1XYZ")
                               << QStringLiteral("Japan: 139° long path 18454 miles")
                               << QByteArray("M139\r");
    QTest::newRow("no entity")
        << QByteArray("aimAtCallAction") << QStringLiteral("JA1XYZ/MM")
        << QStringLiteral("No entity: JA1XYZ/MM is maritime mobile, at sea in no entity.")
        << QByteArray("S\r");
}

void TestFormMenu::aimAtACallsign()
{
    QFETCH(QByteArray, action);
    QFETCH(QString, call);
    QFETCH(QString, answer);
    QFETCH(QByteArray, bytes);
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.locator = QStringLiteral("EM13NA");
    startOn(station);

    // The dialog, once it is up: the call typed, what it says read, and OK
    // clicked where it can be.
    QString said;
    bool okEnabled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CallDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("callEdit")), call);
        said = dialog->findChild<QLabel *>(QStringLiteral("callAnswer"))->text();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        okEnabled = ok->isEnabled();
        if (okEnabled)
            ok->click();
        else
            dialog->reject();
    });
    poll.start(10);
    trigger(action.constData());
    QCOMPARE(said, answer);
    const bool found = bytes != "S\r";
    QCOMPARE(okEnabled, found);
    // Nothing sent for a call of no entity: Stop's bytes come first.
    if (!found)
        trigger("stopAction");
    QCOMPARE(readLine(std::size_t(bytes.size())), bytes);

    // As after Aim at DX: the stored azimuth is the call's bearing, the
    // boxes show what they showed, and the call is the last one aimed at.
    const std::optional<StationAccess::AimedCall> aimed = m_form->stationCore()->aimedCall();
    QCOMPARE(aimed.has_value(), found);
    if (found) {
        QCOMPARE(aimed->entity, QStringLiteral("Japan"));
        QCOMPARE(QStringLiteral("M%1\r")
                     .arg(m_form->stationCore()->target(), 3, 'f', 0, QLatin1Char('0'))
                     .toLatin1(),
                 bytes);
    }
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QString());
}

void TestFormMenu::callDialogShowsItsWholeAnswerAndTheRotor_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("countryFile"); // Debian's; else one that is not there
    QTest::addColumn<QString>("answer");   // how the dialog's answer begins

    QTest::newRow("a call placed")
        << QStringLiteral("G4ABC") << true << QStringLiteral("England: 41° short path 4639 miles");
    QTest::newRow("no entity") << QStringLiteral("JA1XYZ/MM") << true
                               << QStringLiteral("No entity: JA1XYZ/MM is maritime mobile");
    QTest::newRow("no country file")
        << QStringLiteral("G4ABC") << false << QStringLiteral("No country file: ");
    // Where the station's own locator is given, with no From box to stand in.
    QTest::newRow("no locator") << QStringLiteral("G4ABC") << true
                                << QStringLiteral("The station's own locator is not set: give it "
                                                  "in the Controller dialog's Station locator "
                                                  "field (Ctrl+K), or add [station] locator= to ");
}

void TestFormMenu::callDialogShowsItsWholeAnswerAndTheRotor()
{
    QFETCH(QString, call);
    QFETCH(bool, countryFile);
    QFETCH(QString, answer);
    Pty second;
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    if (QByteArray(QTest::currentDataTag()) != "no locator")
        station.locator = QStringLiteral("EM13NA");
    if (!countryFile)
        station.countryFile = m_config.filePath(QStringLiteral("a/folder/nobody/made/cty.dat"));
    ControllerChoice mast;
    mast.port = QString::fromStdString(second.slavePath());
    mast.name = QStringLiteral("40m beam");
    station.moreRotors << mast;
    startOn(station);
    trigger("rotorAction2");

    QString said;
    QString rotor;
    QStringList cut;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CallDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("callEdit")), call);
        // Laid out as the user sees it, after the answer changed.
        dialog->layout()->activate();
        auto *shown = dialog->findChild<QLabel *>(QStringLiteral("callAnswer"));
        said = shown->text();
        rotor = dialog->findChild<QLabel *>(QStringLiteral("callRotor"))->text();
        // Every line of the answer within its label, and the label within
        // the dialog and clear of the buttons.
        if (shown->heightForWidth(shown->width()) > shown->height())
            cut << QStringLiteral("the answer needs %1 px, has %2")
                       .arg(shown->heightForWidth(shown->width()))
                       .arg(shown->height());
        if (!dialog->rect().contains(shown->geometry()))
            cut << QStringLiteral("the answer leaves the dialog");
        if (shown->geometry().intersects(dialog->findChild<QDialogButtonBox *>()->geometry()))
            cut << QStringLiteral("the answer runs under the buttons");
        dialog->reject();
    });
    poll.start(10);
    trigger("aimAtCallAction");
    QVERIFY2(said.startsWith(answer), qPrintable(said));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    QCOMPARE(rotor, QStringLiteral("Rotor to turn: 40m beam"));
}

void TestFormMenu::listenerReportNamesItsSetting_data()
{
    QTest::addColumn<int>("rotor"); // whose rotctld-compatible server cannot listen
    QTest::addColumn<QString>("setting");

    QTest::newRow("the first rotor's")
        << 0 << QStringLiteral("listen= in [network] of FILE, or --listen");
    QTest::newRow("the second rotor's") << 1 << QStringLiteral("listen= in [rotator2] of FILE");
}

void TestFormMenu::listenerReportNamesItsSetting()
{
    QFETCH(int, rotor);
    QFETCH(QString, setting);
    // Another program holds the address.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(holder.serverPort());
    Pty second;
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    ControllerChoice mast;
    mast.port = QString::fromStdString(second.slavePath());
    station.moreRotors << mast;
    (rotor == 0 ? station.network.listen : station.moreRotors[0].listen) = address;
    m_station = std::make_unique<Station>(station,
                                          Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader());
    m_form = std::make_unique<VURNFrm>(*m_station);
    BoxAnswerer answerer;
    const QStringList &reports = answerer.texts;
    // The window goes on without the server, and says why and what to do.
    QVERIFY(m_form->Load());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first(),
             QStringLiteral("Cannot listen for rotctld clients on %1: The bound address is already "
                            "in use. It is %2: close the program that holds that address, or give "
                            "another [ADDRESS:]PORT there.")
                 .arg(address,
                      QString(setting).replace(QStringLiteral("FILE"), settingsFilePath())));
}

void TestFormMenu::missingLocatorNamesTheFileAndTheField()
{
    start(false);
    BoxAnswerer answerer;
    const QStringList &reports = answerer.texts;
    // The entry has no shortcut: from the menu.
    formAction(QStringLiteral("trackSunAction"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, kHangGuardMs);
    QCOMPARE(reports.first(),
             QStringLiteral("The station's own locator is not set: give it in the Controller "
                            "dialog's Station locator field (Ctrl+K), or add [station] locator= "
                            "to %1.")
                 .arg(settingsFilePath()));
}

// The map's corner says what the rotor's following of a body comes to:
// waiting for it to rise, when and where, and why the following ended.
void TestFormMenu::mapSaysWhatFollowingComesTo()
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.locator = QStringLiteral("JO65HP");
    startOn(station);
    // A January night in Copenhagen: the Sun 45° below the horizon.
    m_station->rotor(0)->setTrackClock(
        [] { return std::chrono::system_clock::from_time_t(1799028000); }); // 2027-01-04 02:00 UTC
    calculate(QStringLiteral("JO65HP"), QStringLiteral("JO01AA"));
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    formAction(QStringLiteral("trackSunAction"))->trigger();
    const auto tracking = [shown] { return shown->figureTexts().last(); };
    QTRY_VERIFY2_WITH_TIMEOUT(tracking().startsWith(
                                  QStringLiteral("Waiting: the Sun rises at 07:")),
                              qPrintable(tracking()), kHangGuardMs);
    QVERIFY2(tracking().endsWith(QStringLiteral("UTC at 132°.")), qPrintable(tracking()));
    // Nothing is sent while it waits hours away.
    QCOMPARE(readLine(1, 200ms), QByteArray());
    // Another aim ends the following, and the corner says so.
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(tracking(),
                              QStringLiteral(
                                  "Rotor 1 no longer follows the Sun: another aim arrived."),
                              kHangGuardMs);
}

void TestFormMenu::presetsTurnTheRotor()
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.presets = {{QStringLiteral("Japan"), 319.0}, {QStringLiteral("Europe"), 45.0}};
    startOn(station);
    auto *europe = formAction(QStringLiteral("presetAction2"));
    QVERIFY(europe);
    QCOMPARE(europe->text(), QStringLiteral("Europe (45°)"));
    QCOMPARE(europe->shortcut(), QKeySequence(Qt::ALT | Qt::Key_2));
    trigger("presetAction2");
    QCOMPARE(readLine(5), QByteArray("M045\r"));
    // The stored azimuth followed: a jog starts from there.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(readLine(5), QByteArray("M047\r"));
}

void TestFormMenu::mapMarksTheEntityOfTheCallAimedAt()
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.locator = QStringLiteral("EM13NA");
    startOn(station);
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const auto entityPixels = [shown] {
        const QImage image = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == vurn::MapColours::kEntity ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(entityPixels(), 0);

    Station *core = m_form->stationCore();
    QCOMPARE(core->turnSelectedToCall(core->callBearing(QStringLiteral("JA1XYZ"))).reason,
             QString());
    QCOMPARE(readLine(5), QByteArray("M319\r"));
    QTRY_COMPARE_GE(entityPixels(), 40);
    // A locator aimed at in its place: the mark goes.
    QCOMPARE(
        core->turn(0, Aim{42.0, std::nullopt, Aim::Path::Short, QStringLiteral("JO01AA")}).outcome,
        StationAccess::Outcome::Done);
    QTRY_COMPARE_WITH_TIMEOUT(entityPixels(), 0, kHangGuardMs);
}

void TestFormMenu::mapShowsEveryRotorAndTheDx()
{
    Pty second;
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.controller.readHeading = true;
    ControllerChoice mast;
    mast.port = QString::fromStdString(second.slavePath());
    mast.name = QStringLiteral("40m beam");
    station.moreRotors << mast;
    startOn(station);
    // The first rotor reads 225 degrees, and is sent 42 by a Calculate.
    QCOMPARE(readLine(2), QByteArray("C\r"));
    m_line->write("+0225\r\n");
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    // A square window: the needles along the diagonals cross whole pixels.
    shown->resize(600, 600);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTRY_COMPARE_WITH_TIMEOUT(shown->reportedHeading().value_or(-1), 225.0, kHangGuardMs);
    const QRgb sent = vurn::MapColours::kSent;
    const QRgb other = vurn::MapColours::kOtherRotor;
    QCOMPARE_GE(pixelsAlong(*shown, 42.0, 0.8, sent), 3);
    QCOMPARE(pixelsAlong(*shown, 135.0, 0.8, other), 0);

    // The 40 m beam turned by another program: its needle goes there too,
    // and the selected rotor's stays.
    QCOMPARE(m_form->stationCore()->turn(1, Aim{135.0}).outcome, StationAccess::Outcome::Done);
    QCOMPARE(QByteArray::fromStdString(second.read(5, kLineTimeout)), QByteArray("M135\r"));
    QTRY_COMPARE_GE(pixelsAlong(*shown, 135.0, 0.8, other), 2);
    QCOMPARE_GE(pixelsAlong(*shown, 42.0, 0.8, sent), 3);

    // The beam selected: the stored azimuth stays the window's, not yet sent
    // to the beam, whose own needle stays where it was turned; the first
    // rotor's points where it reads; the beam reads no heading, so none is drawn.
    trigger("rotorAction2");
    QTRY_COMPARE_WITH_TIMEOUT(shown->storedAzimuthText(), QStringLiteral("Target 42° (not sent)"),
                              kHangGuardMs);
    QCOMPARE_GE(pixelsAlong(*shown, 42.0, 0.8, sent), 3);
    QCOMPARE_GE(pixelsAlong(*shown, 135.0, 0.8, other), 2);
    // The first rotor's needle stays where it last read; this line answered
    // only the first poll, so it is grey once the stale time has passed.
    QTRY_COMPARE_GE_WITH_TIMEOUT(pixelsAlong(*shown, 225.0, 0.8, vurn::MapColours::kStaleHeading),
                                 2, kHangGuardMs);
    QCOMPARE(pixelsAlong(*shown, 42.0, 0.8, other), 0);
    QVERIFY(!shown->reportedHeading());

    // A DX station WSJT-X reports, in Japan (6484 miles at 317.5 degrees on
    // a sphere): its path and its figures, gone again when WSJT-X clears it.
    const QRgb dx = vurn::MapColours::kDx;
    const QString dxFigure = QStringLiteral("DX JA1XYZ 318° 6498 mi");
    const double towardsDx = 318.0;
    QCOMPARE(pixelsAlong(*shown, towardsDx, 0.2, dx), 0);
    m_form->stationCore()->reportDx(QStringLiteral("JA1XYZ"), QStringLiteral("PM95"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(shown->dxText(), dxFigure, kHangGuardMs);
    QTRY_COMPARE_GE(pixelsAlong(*shown, towardsDx, 0.2, dx), 3);
    m_form->stationCore()->reportDx(QString(), QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(shown->dxText(), QString(), kHangGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(pixelsAlong(*shown, towardsDx, 0.2, dx), 0, kHangGuardMs);
}

void TestFormMenu::holderIsShownWhereverTheRotorIs_data()
{
    QTest::addColumn<int>("rotors");
    QTest::addColumn<int>("held");
    // The caption of a station of one rotor is the window's own: it says
    // the holder only while there is one.
    QTest::newRow("one rotor") << 1 << 0;
    QTest::newRow("the second of two") << 2 << 1;
}

void TestFormMenu::holderIsShownWhereverTheRotorIs()
{
    QFETCH(int, rotors);
    QFETCH(int, held);
    Pty second;
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.locator = QStringLiteral("EM13NA");
    if (rotors > 1) {
        ControllerChoice mast;
        mast.port = QString::fromStdString(second.slavePath());
        mast.name = QStringLiteral("40m beam");
        station.moreRotors << mast;
    }
    startOn(station);
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    shown->resize(600, 600);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    if (held != 0)
        trigger("rotorAction2");
    const QString free = m_form->windowTitle();
    const QString name = m_station->rotorState(held).name;
    const QStringList freeFigures = shown->figureTexts();
    QVERIFY(!free.contains(QStringLiteral("held")));

    // A web user takes control: the caption, the rotor's menu entry and
    // the map say who, and since when.
    QCOMPARE(m_station->takeLease(held, QStringLiteral("alice")).code, TurnCode::Sent);
    const QString since =
        m_station->rotorState(held).lease.since.toUTC().toString(QStringLiteral("HH:mm"));
    const QString heldBy = QStringLiteral("held by alice since %1 UTC").arg(since);
    QCOMPARE(m_form->windowTitle(), free + QStringLiteral("   ") + heldBy);
    QTRY_COMPARE_WITH_TIMEOUT(shown->figureTexts(),
                              freeFigures + QStringList{QStringLiteral("H") + heldBy.mid(1)},
                              kHangGuardMs);
    if (rotors > 1) {
        const QString title = name + QStringLiteral(" — held by alice");
        QCOMPARE(formAction(QStringLiteral("rotorAction2"))->text(), title);
        QCOMPARE(formAction(QStringLiteral("rotorAction1"))->text(), QStringLiteral("Rotor 1"));
        QVERIFY2(shown->rotorNameTexts().contains(title),
                 qPrintable(shown->rotorNameTexts().join(QStringLiteral(", "))));
    }

    // A command of the window's that the lease refuses: the rotor's notice
    // says who holds it, no box stops the window, nothing goes on the line.
    BoxAnswerer modalBoxes;
    formAction(QStringLiteral("trackSunAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->linkNotices().notice(held), kHangGuardMs);
    QCOMPARE(m_form->linkNotices().notice(held)->text(),
             QStringLiteral("%1: alice has control of %1.").arg(name));
    QVERIFY(!formAction(QStringLiteral("trackSunAction"))->isChecked());
    QCOMPARE(modalBoxes.texts, QStringList());

    // Given up: everything is as it was, and the notice goes by itself.
    QVERIFY(m_station->releaseLease(held, QStringLiteral("alice")));
    QCOMPARE(m_form->windowTitle(), free);
    QTRY_VERIFY_WITH_TIMEOUT(notices().isEmpty(), kHangGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(shown->figureTexts(), freeFigures, kHangGuardMs);
    if (rotors > 1)
        QCOMPARE(formAction(QStringLiteral("rotorAction2"))->text(), name);
    QCOMPARE(modalBoxes.texts, QStringList());
}

bool TestFormMenu::startShack()
{
    return startBroker() && startOwner() && startPosition(true)
           && QTest::qWaitFor(
               [this] {
                   return m_station->rotorCount() == 3
                          && m_station->rotorState(1).link == QLatin1String("open")
                          && m_station->rotorState(2).link == QLatin1String("open");
               },
               kHangGuardMs);
}

bool TestFormMenu::startBroker()
{
#ifndef VURN_MOSQUITTO
    return false;
#else
    m_broker = std::make_unique<MqttBroker>();
    for (const char *account : {"shack-1", "op1"})
        m_broker->addAccount(QString::fromLatin1(account));
    return m_broker->start();
#endif
}

bool TestFormMenu::startOwner()
{
#ifndef VURN_MOSQUITTO
    return false;
#else
    const NetworkServiceLoader network = Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
    StationSettings owner;
    for (const char *name : {"Tribander", "40m Yagi"}) {
        m_ownerLines.push_back(std::make_unique<Pty>());
        ControllerChoice rotor;
        rotor.name = QString::fromLatin1(name);
        rotor.port = QString::fromStdString(m_ownerLines.back()->slavePath());
        if (m_ownerLines.size() == 1)
            owner.controller = rotor;
        else
            owner.moreRotors << rotor;
    }
    owner.mqtt = m_broker->account(QStringLiteral("shack-1"));
    owner.mqtt.station = QStringLiteral("shack-1");
    m_owner = std::make_unique<Station>(owner, network);
    return m_owner->openLink({}).isEmpty() && m_owner->openNetwork().isEmpty();
#endif
}

bool TestFormMenu::startPosition(bool ownRotor)
{
#ifndef VURN_MOSQUITTO
    return false;
#else
    const NetworkServiceLoader network = Modules(QStringLiteral(VURN_MODULE_DIR)).networkLoader();
    StationSettings position;
    if (ownRotor)
        position.controller.port = QString::fromStdString(m_line->slavePath());
    else
        position.controller.model = kNoRotorModel;
    position.mqtt = m_broker->account(QStringLiteral("op1"));
    position.mqtt.station = QStringLiteral("op1");
    position.locator = QStringLiteral("EM13NA");
    m_station = std::make_unique<Station>(position, network);
    m_form = std::make_unique<VURNFrm>(*m_station);
    m_map = std::make_unique<MapFollower>(*m_station, *m_form,
                                          [](QString *) { return std::make_unique<MapWindow>(); });
    if (!m_form->Load())
        return false;
    m_form->show();
    return QTest::qWaitForWindowExposed(m_form.get());
#endif
}

void TestFormMenu::positionDrivesAnotherStationsRotor()
{
#ifndef VURN_MOSQUITTO
    QSKIP("mosquitto is missing");
#endif
    QVERIFY(startShack());
    Pty &tribander = *m_ownerLines[0];
    // The owner's rotors after the position's own, named with their station.
    QCOMPARE(formAction(QStringLiteral("rotorAction1"))->text(), QStringLiteral("Rotor 1"));
    QCOMPARE(formAction(QStringLiteral("rotorAction2"))->text(),
             QStringLiteral("Tribander at shack-1"));
    QCOMPARE(formAction(QStringLiteral("rotorAction3"))->text(),
             QStringLiteral("40m Yagi at shack-1"));
    trigger("rotorAction2");
    QCOMPARE(m_form->windowTitle(), QStringLiteral("VURN   V1.0.0   Tribander at shack-1"));

    // Rotate, a jog and Stop reach the owner's line, and nothing the
    // position's own.
    BoxAnswerer modalBoxes;
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QCOMPARE(LineBytes(tribander, 5, kHangGuardMs), QByteArray("M042\r"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(LineBytes(tribander, 5, kHangGuardMs), QByteArray("M044\r"));
    trigger("stopAction");
    QCOMPARE(StopOnLine(tribander, kHangGuardMs), QByteArray("S\r"));
    QVERIFY(m_line->read(1, 200ms).empty());
    QVERIFY(m_ownerLines[1]->read(1, 200ms).empty());

    // The owner's line to it pulled: the menu and the caption say so, and
    // the owner's answer to a turn is said in the rotor's notice.
    m_ownerLines[0].reset();
    QTRY_COMPARE_WITH_TIMEOUT(formAction(QStringLiteral("rotorAction2"))->text(),
                              QStringLiteral("Tribander at shack-1 — line lost"), kHangGuardMs);
    // (The position holds it since its turns: the caption says that too.)
    QVERIFY2(m_form->windowTitle().startsWith(
                 QStringLiteral("VURN   V1.0.0   Tribander at shack-1   line lost, held by op1")),
             qPrintable(m_form->windowTitle()));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->linkNotices().notice(1), kHangGuardMs);
    QCOMPARE(m_form->linkNotices().notice(1)->text(),
             QStringLiteral("Tribander at shack-1: The command was not sent: the line is down."));
    QCOMPARE(modalBoxes.texts, QStringList());
}

void TestFormMenu::positionWithNoRotorOfItsOwn()
{
#ifndef VURN_MOSQUITTO
    QSKIP("mosquitto is missing");
#else
    // The window of a position's computer that has no rotor, before any
    // station is on the broker: nothing to drive, and nothing breaks.
    QVERIFY(startBroker());
    QVERIFY(startPosition(false));
    QCOMPARE(m_station->rotorCount(), 0);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("VURN   V1.0.0   no rotor yet"));
    BoxAnswerer modalBoxes;
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    for (const char *button : {"Command1", "Command2", "Command4"})
        m_form->findChild<QPushButton *>(QLatin1String(button))->click();
    trigger("stopAction");
    trigger("mapAction");
    QVERIFY(map());
    // Rotate and the jogs say why nothing turned; Stop has nothing to stop.
    QTRY_COMPARE_WITH_TIMEOUT(modalBoxes.texts.size(), 3, kHangGuardMs);
    for (const QString &text : modalBoxes.texts)
        QVERIFY2(text.startsWith(QLatin1String("There is no rotor to turn yet")), qPrintable(text));
    QVERIFY(m_line->read(1, 200ms).empty());

    // A station comes: its rotor is the first, the one the buttons drive.
    QVERIFY(startOwner());
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorCount(), 2, kHangGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_station->rotorState(0).link, QStringLiteral("open"), kHangGuardMs);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("VURN   V1.0.0   Tribander at shack-1"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QCOMPARE(LineBytes(*m_ownerLines[0], 5, kHangGuardMs), QByteArray("M042\r"));
#endif
}

void TestFormMenu::positionSaysWhoHoldsAndWhatWasRefused()
{
#ifndef VURN_MOSQUITTO
    QSKIP("mosquitto is missing");
#endif
    QVERIFY(startShack());
    Pty &tribander = *m_ownerLines[0];
    trigger("rotorAction2");
    const QString caption = m_form->windowTitle();
    const QString name = QStringLiteral("Tribander at shack-1");
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    shown->resize(600, 600);
    BoxAnswerer modalBoxes;

    // A web user at the owner takes control: the position's caption and
    // menu say who, and its Rotate is refused at once, said in the
    // rotor's notice, and nothing reaches the line.
    QCOMPARE(m_owner->takeLease(0, QStringLiteral("alice")).code, TurnCode::Sent);
    QTRY_COMPARE_WITH_TIMEOUT(formAction(QStringLiteral("rotorAction2"))->text(),
                              name + QStringLiteral(" — held by alice"), kHangGuardMs);
    const QString since =
        m_owner->rotorState(0).lease.since.toUTC().toString(QStringLiteral("HH:mm"));
    QCOMPARE(m_form->windowTitle(),
             caption + QStringLiteral("   held by alice since %1 UTC").arg(since));
    QCOMPARE(shown->rotorNameTexts().first(), name + QStringLiteral(" — held by alice"));
    QCOMPARE(shown->figureTexts().last(), QStringLiteral("Held by alice since %1 UTC").arg(since));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QVERIFY(m_form->linkNotices().notice(1));
    QCOMPARE(m_form->linkNotices().notice(1)->text(),
             QStringLiteral("%1: alice has control of %1.").arg(name));
    // Given up: the notice goes by itself, and the next turn is the first
    // thing on the line.
    QVERIFY(m_owner->releaseLease(0, QStringLiteral("alice")));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), caption, kHangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->linkNotices().notice(1), kHangGuardMs);
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(LineBytes(tribander, 5, kHangGuardMs), QByteArray("M002\r"));

    // The owner's own refusal comes later, and is said in the notice: it
    // has no locator to follow the Sun from.
    formAction(QStringLiteral("trackSunAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->linkNotices().notice(1), kHangGuardMs);
    QVERIFY2(m_form->linkNotices().notice(1)->text().startsWith(name + QStringLiteral(": ")),
             qPrintable(m_form->linkNotices().notice(1)->text()));
    QVERIFY2(m_form->linkNotices().notice(1)->text().contains(QStringLiteral("locator")),
             qPrintable(m_form->linkNotices().notice(1)->text()));

    // The broker gone: the rotor is unreachable, in the menu and the
    // caption, and a turn says so at once.
#ifdef VURN_MOSQUITTO
    m_broker->stop();
#endif
    QTRY_COMPARE_WITH_TIMEOUT(formAction(QStringLiteral("rotorAction2"))->text(),
                              name + QStringLiteral(" — unreachable"), kHangGuardMs);
    QCOMPARE(m_form->windowTitle(), caption + QStringLiteral("   unreachable"));
    m_form->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QVERIFY2(m_form->linkNotices().notice(1)->text().contains(
                 QStringLiteral("The turn was not sent: its station cannot be reached.")),
             qPrintable(m_form->linkNotices().notice(1)->text()));
    QCOMPARE(modalBoxes.texts, QStringList());
}

QTEST_MAIN(TestFormMenu)
#include "tst_formmenu.moc"
