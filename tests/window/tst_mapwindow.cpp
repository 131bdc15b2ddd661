// The map window, shown offscreen: it draws the path it is given, repaints
// when a heading comes, greys the needle when the readings stop, asks for a
// stop on Escape, keeps its size between runs and opens beside the main
// window, draws in the unit chosen, and marks a clicked place and asks to
// turn there.

#include "window/mapwindow.h"

#include "map/azimuthalprojection.h"
#include "map/mappicture.h"

#include "mappixels.h"
#include "station/settings.h"

#include "hangguard.h"

#include <QtTest>

#include <QTemporaryDir>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>

Q_DECLARE_METATYPE(QRgb)
Q_DECLARE_METATYPE(vurn::DistanceUnit)

namespace {

// Far longer than the stale time, for a loaded machine; only a broken
// window waits this long.
constexpr int kStaleWaitMs = kHangGuardMs;
constexpr int kPaintWaitMs = kHangGuardMs;
// How long a window that should not repaint is watched.
constexpr int kQuietWatchMs = 200;
constexpr double kHeadingDeg = 200.0;
// The map's radius, centre to antipode, and a statute mile, in metres.
constexpr double kRimMetres = 20'003'931.459;
constexpr double kMetresPerMile = 1609.344;

// The night moves on at the start of each minute, and the window with it.
// A test that compares pictures or counts repaints starts early enough in
// a minute to end within it.
void awayFromTheNextMinute()
{
    constexpr qint64 kRoomMs = 10'000;
    constexpr qint64 kMinuteMs = 60'000;
    const qint64 left = kMinuteMs - QDateTime::currentMSecsSinceEpoch() % kMinuteMs;
    if (left < kRoomMs)
        QTest::qWait(int(left + 100));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestMapWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void isItsOwnWindow();
    void drawsThePath();
    void goingBackRedrawsTheSamePath();
    void rejectedLocatorsKeepTheLastPath_data();
    void rejectedLocatorsKeepTheLastPath();
    void repaintsOnlyOnChange();
    void repaintsAfterHeading();
    void needleGoesGreyAfterSilence();
    void otherRotorsGoGreyAfterSilence();
    void stoppedShowsWhereTheRotorStopped();
    void escapeRequestsStop();
    void remembersItsGeometry();
    void placedBesideTheMainWindow_data();
    void placedBesideTheMainWindow();
    void rememberedPlaceWins();
    void clickMarksAPlace_data();
    void clickMarksAPlace();
    void clickOffTheDiscMarksNothing();
    void askingToTurn_data();
    void askingToTurn();
    void turnEntriesOnlyWithAMarker();
    void homeBeforeAnyPath();
    void unitFromTheSettings_data();
    void unitFromTheSettings();
    void menuChoosesTheUnit();
    void oldMapFileMovesIn();

private:
    // The settings file, where the map keeps its values; and the file of
    // their own they were once kept in.
    static QSettings settingsFile() { return QSettings(settingsFilePath(), QSettings::IniFormat); }
    static QString oldMapFile()
    {
        return QFileInfo(settingsFilePath()).dir().filePath(QStringLiteral("vurn.ini"));
    }

    // The settings and cache folders, this run's own: another run of the
    // test beside this one keeps its map geometry elsewhere.
    QTemporaryDir m_home;
};

void TestMapWindow::initTestCase()
{
    // As the program sets them, with the settings file in a folder of the
    // test's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
    QCoreApplication::setOrganizationName(QStringLiteral("vurn"));
    QCoreApplication::setApplicationName(QStringLiteral("vurn"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestMapWindow::init()
{
    QSettings(settingsFilePath(), QSettings::IniFormat).remove(QStringLiteral("map"));
    QFile::remove(oldMapFile());
}

void TestMapWindow::isItsOwnWindow()
{
    QWidget owner;
    MapWindow window(&owner);
    QCOMPARE(window.objectName(), QStringLiteral("MapWindow"));
    QVERIFY(window.isWindow());
    QCOMPARE(window.windowTitle(), QStringLiteral("VURN map"));
}

void TestMapWindow::drawsThePath()
{
    MapWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRgb before = pixelAlong(window, 0.0, 0.0);
    QCOMPARE_NE(before, vurn::MapColours::kPath);

    window.setPath(QStringLiteral("em13na"), QStringLiteral("JO01AA"));
    QCOMPARE(pixelAlong(window, 0.0, 0.0), vurn::MapColours::kPath);
    // The first third of the way to England, about 4700 of 12,430 miles.
    const vurn::AzimuthalProjection projection({33.0208333, -96.875});
    const double heading = projection.headingTo({51.0208333, 0.0416667});
    QCOMPARE(pixelAlong(window, heading, 0.1), vurn::MapColours::kPath);
}

// The window keeps the geography of recent centres: going back to a path,
// at the same size or after a resize, shows it as it was.
void TestMapWindow::goingBackRedrawsTheSamePath()
{
    awayFromTheNextMinute();
    MapWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    const QImage texas = window.grab().toImage();
    window.setPath(QStringLiteral("RE78IR"), QStringLiteral("JO01AA"));
    const QImage zealand = window.grab().toImage();
    QCOMPARE_NE(zealand, texas);

    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    QCOMPARE(window.grab().toImage(), texas);

    const QSize before = window.size();
    window.resize(before + QSize(40, 40));
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), before + QSize(40, 40), kHangGuardMs);
    window.setPath(QStringLiteral("RE78IR"), QStringLiteral("JO01AA"));
    window.resize(before);
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), before, kHangGuardMs);
    QCOMPARE(window.grab().toImage(), zealand);
}

void TestMapWindow::rejectedLocatorsKeepTheLastPath_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("letters for digits") << "EMNA13"
                                        << "JO01AA";
    QTest::newRow("To empty") << "EM13NA"
                              << "";
    QTest::newRow("too long") << "EM13NAA"
                              << "JO01AA";
}

void TestMapWindow::rejectedLocatorsKeepTheLastPath()
{
    awayFromTheNextMinute();
    QFETCH(QString, from);
    QFETCH(QString, to);

    MapWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    const QImage good = window.grab().toImage();

    window.setPath(from, to);
    QCOMPARE(window.grab().toImage(), good);
}

void TestMapWindow::repaintsOnlyOnChange()
{
    awayFromTheNextMinute();
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.setStoredAzimuth(42.0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter paints(&window);

    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.setStoredAzimuth(42.0);
    QTest::qWait(kQuietWatchMs);
    QCOMPARE(paints.count, 0);

    window.setStoredAzimuth(44.0);
    QVERIFY(QTest::qWaitFor([&] { return paints.count > 0; }, kPaintWaitMs));
}

void TestMapWindow::repaintsAfterHeading()
{
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE_NE(pixelAlong(window, kHeadingDeg, 0.5), vurn::MapColours::kHeading);
    PaintCounter paints(&window);

    window.setHeading(kHeadingDeg);
    QVERIFY(QTest::qWaitFor([&] { return paints.count > 0; }, kPaintWaitMs));
    QVERIFY(!window.headingStale());
    QCOMPARE(pixelAlong(window, kHeadingDeg, 0.5), vurn::MapColours::kHeading);

    // A new heading moves the needle.
    const int paintsSoFar = paints.count;
    window.setHeading(kHeadingDeg + 60.0);
    QVERIFY(QTest::qWaitFor([&] { return paints.count > paintsSoFar; }, kPaintWaitMs));
    QCOMPARE(pixelAlong(window, kHeadingDeg + 60.0, 0.5), vurn::MapColours::kHeading);
    QCOMPARE_NE(pixelAlong(window, kHeadingDeg, 0.5), vurn::MapColours::kHeading);
}

void TestMapWindow::needleGoesGreyAfterSilence()
{
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.headingStale()); // nothing read yet is not stale

    window.setHeading(kHeadingDeg);
    QVERIFY(!window.headingStale());
    QVERIFY(QTest::qWaitFor([&] { return window.headingStale(); }, kStaleWaitMs));
    QCOMPARE(pixelAlong(window, kHeadingDeg, 0.5), vurn::MapColours::kStaleHeading);

    // The next reading brings the colour back.
    window.setHeading(kHeadingDeg);
    QVERIFY(!window.headingStale());
    QCOMPARE(pixelAlong(window, kHeadingDeg, 0.5), vurn::MapColours::kHeading);
}

// Sent to 225 and stopped on the way at 120: the window's sent needle goes
// from the target it never reached to where the rotor stopped, and its
// figure says so.
void TestMapWindow::stoppedShowsWhereTheRotorStopped()
{
    constexpr double kTargetDeg = 225.0;
    constexpr double kStoppedDeg = 120.0;
    MapViewRotor rotor;
    rotor.name = QStringLiteral("Tribander");
    rotor.targetDeg = kTargetDeg;
    rotor.headingDeg = kStoppedDeg;
    rotor.headingAgeMs = 0;
    rotor.sentDeg = kTargetDeg;
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setStoredAzimuth(kTargetDeg);
    window.setRotors({rotor}, 0);
    window.setHeading(kStoppedDeg);
    QCOMPARE(pixelAlong(window, kTargetDeg, 0.6), vurn::MapColours::kSent);

    rotor.sentDeg.reset();
    rotor.stopped = true;
    window.setRotors({rotor}, 0);
    QCOMPARE(window.storedAzimuthText(), QStringLiteral("Stopped at 120°"));
    QCOMPARE(pixelsAlong(window, kTargetDeg, 0.6, vurn::MapColours::kSent), 0);
    QCOMPARE(pixelAlong(window, kStoppedDeg, 0.6), vurn::MapColours::kSent);
}

// Each other rotor's needle is grey once its heading has gone unread for
// the stale time, as the selected one's is; and a rotor selected long after
// its last reading shows that heading grey at once.
void TestMapWindow::otherRotorsGoGreyAfterSilence()
{
    constexpr double kReadDeg = 135.0;    // read just now
    constexpr double kLongAgoDeg = 315.0; // read long ago
    constexpr qint64 kLongAgoMs = 10 * MapWindow::kHeadingStaleMs;
    const auto rotors = [&](qint64 readAgeMs) {
        const auto rotor = [](const QString &name, double targetDeg,
                              std::optional<double> headingDeg, std::optional<qint64> ageMs) {
            MapViewRotor shown;
            shown.name = name;
            shown.targetDeg = targetDeg;
            shown.headingDeg = headingDeg;
            shown.headingAgeMs = ageMs;
            return shown;
        };
        return QList<MapViewRotor>{rotor(QStringLiteral("HF"), 42.0, std::nullopt, std::nullopt),
                                   rotor(QStringLiteral("VHF"), 0.0, kReadDeg, readAgeMs),
                                   rotor(QStringLiteral("UHF"), 0.0, kLongAgoDeg, kLongAgoMs)};
    };
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRotors(rotors(0), 0);
    QCOMPARE_GE(pixelsAlong(window, kReadDeg, 0.5, vurn::MapColours::kOtherRotor), 2);
    QCOMPARE(pixelsAlong(window, kReadDeg, 0.5, vurn::MapColours::kStaleHeading), 0);
    QCOMPARE_GE(pixelsAlong(window, kLongAgoDeg, 0.5, vurn::MapColours::kStaleHeading), 2);
    QCOMPARE(pixelsAlong(window, kLongAgoDeg, 0.5, vurn::MapColours::kOtherRotor), 0);

    // Nothing more read: grey after the stale time, with no call to tell it.
    QVERIFY(QTest::qWaitFor(
        [&] { return pixelsAlong(window, kReadDeg, 0.5, vurn::MapColours::kStaleHeading) >= 2; },
        kStaleWaitMs));
    // The next reading brings the colour back.
    window.setRotors(rotors(0), 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return pixelsAlong(window, kReadDeg, 0.5, vurn::MapColours::kOtherRotor) >= 2; },
        kPaintWaitMs));

    QVERIFY(!window.headingStale());
    window.setRotors(rotors(0), 2);
    QVERIFY(window.headingStale());
    QVERIFY(QTest::qWaitFor(
        [&] { return pixelAlong(window, kLongAgoDeg, 0.5) == vurn::MapColours::kStaleHeading; },
        kPaintWaitMs));
    window.setRotors(rotors(0), 1);
    QVERIFY(!window.headingStale());
}

void TestMapWindow::escapeRequestsStop()
{
    MapWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy stops(&window, &MapWindow::stopRequested);
    QTest::keyClick(&window, Qt::Key_A);
    QCOMPARE(stops.count(), 0);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(stops.count(), 1);
}

void TestMapWindow::remembersItsGeometry()
{
    const QSize chosen(520, 410);
    {
        MapWindow window;
        QCOMPARE_NE(window.size(), chosen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(chosen);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), chosen, kHangGuardMs);
        window.close();
    }
    QVERIFY(settingsFile().contains(QStringLiteral("map/geometry")));
    MapWindow again;
    QCOMPARE(again.size(), chosen);

    // Still open when the program ends: kept all the same.
    const QSize other(450, 470);
    {
        MapWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(other);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), other, kHangGuardMs);
    }
    QCOMPARE(MapWindow().size(), other);
}

void TestMapWindow::placedBesideTheMainWindow_data()
{
    // The main window's frame as offsets into the screen's available area,
    // a negative one counting from its right or bottom edge; where the map
    // window's frame goes, as a place relative to that frame.
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("mapSize");
    QTest::addColumn<QString>("place");

    const QSize map(250, 250);
    QTest::newRow("room on the right") << QRect(20, 30, 300, 200) << map << "right";
    QTest::newRow("room only on the left") << QRect(-300, 40, 280, 200) << map << "left";
    QTest::newRow("too little room on either side: smaller, on the roomier one")
        << QRect(150, 30, -230, 200) << map << "right, smaller";
    QTest::newRow("room on neither side: against the right edge")
        << QRect(10, 50, -10, 200) << map << "screen's right edge";
    QTest::newRow("low on the screen: lifted to its bottom edge")
        << QRect(20, -100, 300, 200) << map << "right, on the screen's bottom edge";
    QTest::newRow("larger than the screen, no room beside: shrunk to it")
        << QRect(10, 30, -10, 200) << QSize(5000, 5000) << "the whole screen";
    QTest::newRow("larger than the screen, room beside: beside, smaller")
        << QRect(20, 30, 300, 200) << QSize(5000, 5000) << "right, smaller";
}

// Beside the main window's frame, inside the screen's available area.
void TestMapWindow::placedBesideTheMainWindow()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, mapSize);
    QFETCH(QString, place);

    MapWindow window;
    const QRect available = window.screen()->availableGeometry();
    QWidget main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The anchor's frame where the row puts it.
    const int left = anchor.left() >= 0 ? available.left() + anchor.left()
                                        : available.right() + 1 + anchor.left();
    const int top =
        anchor.top() >= 0 ? available.top() + anchor.top() : available.bottom() + 1 + anchor.top();
    const int width =
        anchor.width() > 0 ? anchor.width() : available.right() + 1 + anchor.width() - left;
    const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                         main.geometry().top() - main.frameGeometry().top(),
                         main.frameGeometry().right() - main.geometry().right(),
                         main.frameGeometry().bottom() - main.geometry().bottom());
    main.setGeometry(QRect(left, top, width, anchor.height()).marginsRemoved(frame));
    QTRY_COMPARE_WITH_TIMEOUT(main.frameGeometry(), QRect(left, top, width, anchor.height()),
                              kHangGuardMs);

    window.resize(mapSize);
    window.placeBeside(&main);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect beside = main.frameGeometry();
    const QRect placed = window.frameGeometry();
    constexpr int kGapPx = 8;
    QVERIFY2(available.contains(placed), qPrintable(place));
    if (place == QLatin1String("right")) {
        QCOMPARE(placed.topLeft(), QPoint(beside.right() + 1 + kGapPx, beside.top()));
    } else if (place == QLatin1String("left")) {
        QCOMPARE(placed.topRight(), QPoint(beside.left() - 1 - kGapPx, beside.top()));
    } else if (place == QLatin1String("right, smaller")) {
        QCOMPARE(placed.topLeft(), QPoint(beside.right() + 1 + kGapPx, beside.top()));
        QVERIFY(!placed.intersects(beside));
        QVERIFY(window.width() < mapSize.width());
    } else if (place == QLatin1String("screen's right edge")) {
        QCOMPARE(placed.topRight(), QPoint(available.right(), beside.top()));
    } else if (place == QLatin1String("right, on the screen's bottom edge")) {
        QCOMPARE(placed.left(), beside.right() + 1 + kGapPx);
        QCOMPARE(placed.bottom(), available.bottom());
    } else {
        QCOMPARE(placed, available);
    }
}

// A size and place kept from an earlier run are the user's: no placing.
void TestMapWindow::rememberedPlaceWins()
{
    const QRect chosen(30, 40, 300, 280);
    {
        MapWindow window;
        window.setGeometry(chosen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget main;
    main.setGeometry(200, 100, 200, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    MapWindow window;
    window.placeBeside(&main);
    QCOMPARE(window.geometry(), chosen);
}

void TestMapWindow::clickMarksAPlace_data()
{
    QTest::addColumn<QPoint>("offset"); // from the disc's centre, pixels
    QTest::addColumn<int>("bearing");

    QTest::newRow("east") << QPoint(135, 0) << 90;
    QTest::newRow("north") << QPoint(0, -100) << 0;
    QTest::newRow("south-west") << QPoint(-100, 100) << 225;
    QTest::newRow("west-north-west") << QPoint(-200, -60) << 287; // 286.70
    QTest::newRow("just east of north") << QPoint(2, -250) << 0;  // 0.46
}

// A click on the map marks the place: its bearing from the centre in whole
// degrees, and its distance, the map's radius being the way to the antipode.
void TestMapWindow::clickMarksAPlace()
{
    QFETCH(QPoint, offset);
    QFETCH(int, bearing);

    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.markerText(), QString());

    const vurn::MapDisc disc = vurn::MapLayout::discIn(window.size());
    const QPoint centre = disc.centre.toPoint();
    QCOMPARE(QPointF(centre), disc.centre);
    const QImage before = window.grab().toImage();
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre + offset);
    const double metres = std::hypot(offset.x(), offset.y()) / disc.radius * kRimMetres;
    const QString expected =
        QStringLiteral("Marker %1° %2 mi").arg(bearing).arg(std::llround(metres / kMetresPerMile));
    QCOMPARE(window.markerText(), expected);
    QCOMPARE_NE(window.grab().toImage(), before);
}

void TestMapWindow::clickOffTheDiscMarksNothing()
{
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy aims(&window, &MapWindow::aimRequested);
    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(3, window.height() - 3));
    QCOMPARE(window.markerText(), QString());
    QCOMPARE(aims.count(), 0);
}

void TestMapWindow::askingToTurn_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QString>("how");
    QTest::addColumn<double>("azimuth");

    QTest::newRow("double-click east") << QPoint(135, 0) << "double-click" << 90.0;
    QTest::newRow("click, then Enter") << QPoint(135, 0) << "Enter" << 90.0;
    QTest::newRow("click, then Return") << QPoint(-100, 100) << "Return" << 225.0;
    QTest::newRow("Turn here") << QPoint(-100, 100) << "turnHereAction" << 225.0;
    QTest::newRow("Long path here") << QPoint(135, 0) << "longPathHereAction" << 270.0;
    QTest::newRow("Long path here, round past north")
        << QPoint(-100, 100) << "longPathHereAction" << 45.0;
}

// Each way of asking to turn there asks once, for the marker's bearing or
// its long path.
void TestMapWindow::askingToTurn()
{
    QFETCH(QPoint, offset);
    QFETCH(QString, how);
    QFETCH(double, azimuth);

    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy aims(&window, &MapWindow::aimRequested);
    const QPoint point = vurn::MapLayout::discIn(window.size()).centre.toPoint() + offset;
    if (how == QLatin1String("double-click")) {
        QTest::mouseDClick(&window, Qt::LeftButton, {}, point);
    } else {
        QTest::mouseClick(&window, Qt::LeftButton, {}, point);
        QCOMPARE(aims.count(), 0);
        if (how == QLatin1String("Enter"))
            QTest::keyClick(&window, Qt::Key_Enter);
        else if (how == QLatin1String("Return"))
            QTest::keyClick(&window, Qt::Key_Return);
        else
            window.findChild<QAction *>(how)->trigger();
    }
    QCOMPARE(aims.count(), 1);
    QCOMPARE(aims.at(0).at(0).toDouble(), azimuth);
}

// Before a click the context menu has no Turn here and Long path here, and
// Enter asks for nothing.
void TestMapWindow::turnEntriesOnlyWithAMarker()
{
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy aims(&window, &MapWindow::aimRequested);
    QTest::keyClick(&window, Qt::Key_Enter);
    QCOMPARE(aims.count(), 0);

    auto *turn = window.findChild<QAction *>(QStringLiteral("turnHereAction"));
    auto *longPath = window.findChild<QAction *>(QStringLiteral("longPathHereAction"));
    QVERIFY(turn && longPath);
    const auto openMenu = [&] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                window.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&window, &event);
        auto *menu = window.findChild<QMenu *>();
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kHangGuardMs);
        menu->close();
    };
    openMenu();
    QVERIFY(!turn->isVisible() && !longPath->isVisible());

    QTest::mouseClick(&window, Qt::LeftButton, {},
                      vurn::MapLayout::discIn(window.size()).centre.toPoint() + QPoint(50, 0));
    openMenu();
    QVERIFY(turn->isVisible() && longPath->isVisible());
}

// Before any path the map shows the home locator at its centre, no path,
// and takes clicks from there; a path then takes over.
void TestMapWindow::homeBeforeAnyPath()
{
    MapWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setHomeLocator(QStringLiteral("EMNA13")); // rejected: still no map
    QCOMPARE_NE(pixelAlong(window, 0.0, 0.0), vurn::MapColours::kPath);

    window.setHomeLocator(QStringLiteral("jo01aa"));
    QCOMPARE(pixelAlong(window, 0.0, 0.0), vurn::MapColours::kPath);
    // No path: nothing of the path's colour a little way out.
    for (double heading = 0.0; heading < 360.0; heading += 10.0)
        QCOMPARE_NE(pixelAlong(window, heading, 0.2), vurn::MapColours::kPath);

    const vurn::MapDisc disc = vurn::MapLayout::discIn(window.size());
    QTest::mouseClick(&window, Qt::LeftButton, {}, disc.centre.toPoint() + QPoint(0, -100));
    QVERIFY(window.markerText().startsWith(QStringLiteral("Marker 0° ")));

    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    const vurn::AzimuthalProjection projection({33.0208333, -96.875});
    const double heading = projection.headingTo({51.0208333, 0.0416667});
    QCOMPARE(pixelAlong(window, heading, 0.1), vurn::MapColours::kPath);
}

void TestMapWindow::unitFromTheSettings_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<vurn::DistanceUnit>("unit");

    QTest::newRow("none") << QVariant() << vurn::DistanceUnit::Miles;
    QTest::newRow("mi") << QVariant("mi") << vurn::DistanceUnit::Miles;
    QTest::newRow("km") << QVariant("km") << vurn::DistanceUnit::Kilometres;
    QTest::newRow("anything else") << QVariant("furlongs") << vurn::DistanceUnit::Miles;
}

void TestMapWindow::unitFromTheSettings()
{
    QFETCH(QVariant, setting);
    QFETCH(vurn::DistanceUnit, unit);

    if (setting.isValid())
        settingsFile().setValue(QStringLiteral("map/units"), setting);
    MapWindow window;
    QCOMPARE(window.unit(), unit);
    const auto *kilometres = window.findChild<QAction *>(QStringLiteral("kilometresAction"));
    QVERIFY(kilometres);
    QCOMPARE(kilometres->isChecked(), unit == vurn::DistanceUnit::Kilometres);
}

// Kilometres and Miles in the context menu redraw the rings and keep the
// choice for the next start.
void TestMapWindow::menuChoosesTheUnit()
{
    awayFromTheNextMinute();
    MapWindow window;
    window.setPath(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage inMiles = window.grab().toImage();

    auto *kilometres = window.findChild<QAction *>(QStringLiteral("kilometresAction"));
    auto *miles = window.findChild<QAction *>(QStringLiteral("milesAction"));
    QVERIFY(kilometres && miles && miles->isChecked());
    kilometres->trigger();
    QCOMPARE(window.unit(), vurn::DistanceUnit::Kilometres);
    QVERIFY(kilometres->isChecked() && !miles->isChecked());
    QCOMPARE(settingsFile().value(QStringLiteral("map/units")).toString(), QStringLiteral("km"));
    QCOMPARE_NE(window.grab().toImage(), inMiles);

    miles->trigger();
    QCOMPARE(window.unit(), vurn::DistanceUnit::Miles);
    QCOMPARE(settingsFile().value(QStringLiteral("map/units")).toString(), QStringLiteral("mi"));
    QCOMPARE(window.grab().toImage(), inMiles);
}

// Values an older VURN kept in vurn.ini move into the settings file once,
// beside the station's own keys; vurn.ini is never written again.
void TestMapWindow::oldMapFileMovesIn()
{
    QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).path()));
    {
        QSettings old(oldMapFile(), QSettings::IniFormat);
        old.setValue(QStringLiteral("map/units"), QStringLiteral("km"));
    }
    {
        QSettings file = settingsFile();
        file.setValue(QStringLiteral("station/locator"), QStringLiteral("EM13NA"));
    }
    {
        MapWindow window;
        QCOMPARE(window.unit(), vurn::DistanceUnit::Kilometres);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    QVERIFY(!QFile::exists(oldMapFile()));
    const QSettings file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("map/units")).toString(), QStringLiteral("km"));
    QVERIFY(file.contains(QStringLiteral("map/geometry")));
    QCOMPARE(file.value(QStringLiteral("station/locator")).toString(), QStringLiteral("EM13NA"));
}

QTEST_MAIN(TestMapWindow)
#include "tst_mapwindow.moc"
