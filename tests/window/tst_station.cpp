// The main window's context menu at work on a real pseudo-terminal: the
// map that follows the window and the controller, Stop and the long path.

#include "window/mapwindow.h"
#include "window/vurnfrm.h"

#include "pty.h"

#include <QtTest>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kLineTimeout = 5s;

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mapFollowsTheWindowAndTheController();
    void stopAndLongPath_data();
    void stopAndLongPath();

private:
    void start(bool readHeading);
    void trigger(const char *action);
    void calculate(const QString &from, const QString &to);
    // Reads from the controller's end while the window's event loop runs.
    QByteArray readLine(std::size_t count, std::chrono::milliseconds timeout = kLineTimeout);
    MapWindow *map() const;

    QTemporaryDir m_config;
    std::unique_ptr<Pty> m_line;
    std::unique_ptr<VURNFrm> m_form;
};

void TestStation::initTestCase()
{
    // The map window remembers its size in the settings file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void TestStation::init()
{
    m_line = std::make_unique<Pty>();
}

void TestStation::cleanup()
{
    m_form.reset();
    m_line.reset();
}

void TestStation::start(bool readHeading)
{
    StationSettings station;
    station.controller.port = QString::fromStdString(m_line->slavePath());
    station.controller.readHeading = readHeading;
    m_form = std::make_unique<VURNFrm>(station);
    QVERIFY(m_form->Load());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestStation::trigger(const char *action)
{
    auto *found = m_form->findChild<QAction *>(QLatin1String(action));
    QVERIFY2(found, action);
    // Through the shortcut, as the user presses it on the main window.
    QTest::keySequence(m_form.get(), found->shortcut());
}

void TestStation::calculate(const QString &from, const QString &to)
{
    m_form->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(from);
    m_form->findChild<QLineEdit *>(QStringLiteral("Text5"))->setText(to);
    m_form->findChild<QPushButton *>(QStringLiteral("Command3"))->click();
}

QByteArray TestStation::readLine(std::size_t count, std::chrono::milliseconds timeout)
{
    std::string got;
    QDeadlineTimer deadline(timeout);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += m_line->read(count - got.size(), 10ms);
    }
    return QByteArray::fromStdString(got);
}

MapWindow *TestStation::map() const
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *map = qobject_cast<MapWindow *>(window); map && map->isVisible())
            return map;
    }
    return nullptr;
}

void TestStation::mapFollowsTheWindowAndTheController()
{
    start(true);
    QCOMPARE(readLine(2), QByteArray("C\r"));
    m_line->write("+0123\r\n");

    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    trigger("mapAction");
    MapWindow *shown = map();
    QVERIFY(shown);
    // The heading reported before the map opened is on it at once.
    QTRY_COMPARE(shown->reportedHeading().value_or(-1), 123.0);
    QCOMPARE(shown->storedAzimuth(), 42.0);

    // Every second another C; each answer moves the needle, in either form.
    QCOMPARE(readLine(2, 3s), QByteArray("C\r"));
    m_line->write("AZ=124\r\n");
    QTRY_COMPARE(shown->reportedHeading().value_or(-1), 124.0);
    QVERIFY(!shown->headingStale());

    // A jog moves the sent needle with the line.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(shown->storedAzimuth(), 44.0);
    QByteArray sent;
    QTRY_VERIFY((sent += readLine(5, 100ms)).contains("M044\r"));

    // Escape in the map stops the rotator.
    QTest::keyClick(shown, Qt::Key_Escape);
    QTRY_VERIFY((sent += readLine(2, 100ms)).endsWith("S\r") || sent.contains("S\r"));
}

void TestStation::stopAndLongPath_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Stop") << QByteArray("stopAction") << QByteArray("S\r");
    QTest::newRow("long path after 42") << QByteArray("longPathAction") << QByteArray("M222\r");
}

void TestStation::stopAndLongPath()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, bytes);

    start(false);
    calculate(QStringLiteral("EM13NA"), QStringLiteral("JO01AA"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QStringLiteral(" 42"));
    trigger(action.constData());
    QCOMPARE(readLine(std::size_t(bytes.size())), bytes);

    // The long path is the stored azimuth now: Rotate sends it again, and a
    // jog starts from it. The result box still shows the short path.
    m_form->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    QCOMPARE(readLine(5), action == "stopAction" ? QByteArray("M044\r") : QByteArray("M224\r"));
    QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QStringLiteral(" 42"));
}

QTEST_MAIN(TestStation)
#include "tst_station.moc"
