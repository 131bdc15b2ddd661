// Choosing the rotator controller from the main window: the context menu,
// the Controller dialog on the real window, and the choice the window offers
// when the controller fails at start-up. Real pseudo-terminals stand in for
// the serial lines; the settings file lives in a scratch folder.

#include "window/controllerdialog.h"
#include "station/commandlinechoice.h"
#include "station/settingsreader.h"
#include "window/vurnfrm.h"

#include "pty.h"
#include "rotator/rotatorport.h"
#include "rotctld.h"

#include "hangguard.h"

#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Long enough for a command to cross the pseudo-terminal on a loaded machine.
constexpr auto kLineTimeout = kHangGuard;
// How long a line that should stay silent is watched.
constexpr auto kSilenceWatch = 200ms;
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
// How often the answerer looks for a window the user would have to answer.
constexpr int kPollMs = 10;

const QString kCaptionPrefix = QStringLiteral("VURN   V1.0.0   ");
// Of this process's own: the serial port's lock file for the name is this
// test's alone, even beside another run of it.
const QString kMissingDevice =
    QStringLiteral("/dev/vurn-no-such-port-%1").arg(QCoreApplication::applicationPid());
const QString kChooseButton = QStringLiteral("Choose controller…");
const QString kQuitButton = QStringLiteral("Quit");

// The device the user names in the dialog; the test's ptys stand for serial
// lines.
enum class Port { First, FirstByLink, Second, Missing, RegularFile, None };

// Answers each modal window and popup menu as it comes up, in order, the way
// a user would: each answer gets the window and acts on it (types, clicks).
// A window still up after its answer, or one no answer was left for, is
// closed so that the test fails on its record instead of hanging.
class Answerer : public QObject
{
public:
    using Answer = std::function<void(QWidget *)>;

    explicit Answerer(QList<Answer> answers)
        : m_answers(std::move(answers))
    {
        connect(&m_poll, &QTimer::timeout, this, &Answerer::poll);
        m_poll.start(kPollMs);
    }

    // The class of every window met, answered or not, in order.
    QStringList met;

private:
    void poll()
    {
        QWidget *window = QApplication::activePopupWidget();
        if (!window)
            window = QApplication::activeModalWidget();
        if (!window)
            return;
        if (window == m_current) {
            if (!m_answering.contains(window))
                window->close();
            return;
        }
        m_current = window;
        met << QString::fromLatin1(window->metaObject()->className());
        if (m_answers.isEmpty()) {
            window->close();
            return;
        }
        // Acted on from the event loop, not from here: an answer may open
        // another window and wait in it, and this poll has to go on
        // meanwhile (a timer does not fire again inside its own handler).
        m_answering.insert(window);
        QTimer::singleShot(0, this,
                           [this, answer = m_answers.takeFirst(), window,
                            target = QPointer<QWidget>(window)] {
                               if (target)
                                   answer(target);
                               m_answering.remove(window);
                           });
    }

    QList<Answer> m_answers;
    QPointer<QWidget> m_current;
    // Windows whose answer is still at work; compared, never used.
    QSet<const QWidget *> m_answering;
    QTimer m_poll;
};

template <typename T>
T *part(const QWidget *window, const char *name)
{
    auto *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s in %s", name, window->metaObject()->className());
    return found;
}

// Replaces what a box holds by typing, as a user who selected it all.
void typeOver(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

void clickDialogButton(const QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
}

// The Controller dialog as the user met it and left it.
struct DialogVisit {
    QString portAtOpen;
    qint32 speedAtOpen = -1;
    bool reportShownAtOpen = true;
    // After each OK: whether the dialog stayed up, and the report it showed.
    QList<bool> stayedOpen;
    QStringList reports;
};

// Types each of `ports` in turn into the Controller dialog and clicks OK, at
// `speed` baud (0: as the dialog offers); cancels the dialog if it is still
// up after the last (at once when there are none).
Answerer::Answer chooseIn(DialogVisit &visit, const QStringList &ports, qint32 speed = 0)
{
    return [&visit, ports, speed](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        auto *port = part<QComboBox>(dialog, "port");
        auto *speedBox = part<QComboBox>(dialog, "speed");
        auto *report = part<QLabel>(dialog, "report");
        visit.portAtOpen = port->currentText();
        visit.speedAtOpen = speedBox->currentData().toInt();
        visit.reportShownAtOpen = report->isVisible();
        for (const QString &device : ports) {
            typeOver(port->lineEdit(), device);
            if (speed != 0)
                speedBox->setCurrentIndex(speedBox->findData(speed));
            clickDialogButton(dialog, QDialogButtonBox::Ok);
            visit.stayedOpen << dialog->isVisible();
            visit.reports << (report->isVisible() ? report->text() : QString());
        }
        if (dialog->isVisible())
            clickDialogButton(dialog, QDialogButtonBox::Cancel);
    };
}

// A message box as the user met it.
struct BoxVisit {
    QString caption;
    QString text;
    QStringList buttons;
};

// Clicks the button of a message box that reads `button`.
Answerer::Answer pressInBox(QList<BoxVisit> &visits, const QString &button)
{
    return [&visits, button](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box)
            return;
        BoxVisit visit{box->windowTitle(), box->text(), {}};
        QAbstractButton *pressed = nullptr;
        for (QAbstractButton *one : box->buttons()) {
            visit.buttons << one->text();
            if (one->text() == button)
                pressed = one;
        }
        visits << visit;
        if (pressed)
            QTest::mouseClick(pressed, Qt::LeftButton);
    };
}

// The context menu as the user met it.
struct MenuVisit {
    QString name;
    QStringList entries; // text and shortcut of each
    QStringList actionNames;
};

// Picks the menu's first entry with the keyboard.
Answerer::Answer pickFirstEntry(MenuVisit &visit)
{
    return [&visit](QWidget *window) {
        auto *menu = qobject_cast<QMenu *>(window);
        if (!menu)
            return;
        visit.name = menu->objectName();
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            visit.entries << action->text() + QLatin1Char('\t') + action->shortcut().toString();
            visit.actionNames << action->objectName();
        }
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    };
}

} // namespace

Q_DECLARE_METATYPE(Port)

class TestControllerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choiceFromTheWindow_data();
    void choiceFromTheWindow();
    void contextMenuOpensTheDialog_data();
    void contextMenuOpensTheDialog();
    void failureAtStartOffersAChoice_data();
    void failureAtStartOffersAChoice();
    void rotctldIsChosenByItsAddress();
    void dialogAddsAndRemovesRotors();
    void addedRotorThatCannotOpenIsRefused();
    void rotorFieldsVurnCannotUse_data();
    void rotorFieldsVurnCannotUse();
    void rangeOfOneEndStaysSo();
    void azimuthElevationFieldsAndHeadings();
    void azimuthElevationFieldsVurnCannotUse_data();
    void azimuthElevationFieldsVurnCannotUse();
    void headingsFromTheDialogReachTheFileAndTheMenu();
    void okKeepsTheFilesPresets();
    void rotorsThatClash();
    void positionWithNoRotorOfItsOwnKeepsIt();

private:
    QString path(Port port) const;
    Pty &line(Port port) const;
    template <typename T>
    T *control(const char *name) const
    {
        return part<T>(m_form.get(), name);
    }
    void openForm();
    // Clicks a button of the form; no window may come up.
    void click(const char *button);
    // Opens the Controller dialog with Ctrl+K in the From box, and answers
    // it with `answer`; no other window may come up.
    void runControllerDialog(const Answerer::Answer &answer);
    QByteArray nextCommand(Port port);

    QTemporaryDir m_home;
    std::unique_ptr<Pty> m_first;
    std::unique_ptr<Pty> m_second;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<VURNFrm> m_form;
};

QString TestControllerDialog::path(Port port) const
{
    switch (port) {
    case Port::First:
        return QString::fromStdString(m_first->slavePath());
    case Port::FirstByLink:
        return m_home.filePath(QStringLiteral("first-line"));
    case Port::Second:
        return QString::fromStdString(m_second->slavePath());
    case Port::Missing:
        return kMissingDevice;
    case Port::RegularFile:
        return m_home.filePath(QStringLiteral("not-a-port"));
    case Port::None:
        break;
    }
    return {};
}

Pty &TestControllerDialog::line(Port port) const
{
    return port == Port::Second ? *m_second : *m_first; // a link's line is the first
}

void TestControllerDialog::initTestCase()
{
    QVERIFY(m_home.isValid());
    // settingsFilePath() looks the folder up on every call.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    QCOMPARE(settingsFilePath(), m_home.filePath(QStringLiteral("vurn/vurn.conf")));
    QFile regular(path(Port::RegularFile));
    QVERIFY(regular.open(QIODevice::WriteOnly));
}

void TestControllerDialog::init()
{
    QVERIFY(QDir(m_home.filePath(QStringLiteral("vurn"))).removeRecursively());
    m_first = std::make_unique<Pty>();
    m_second = std::make_unique<Pty>();
    // Another name of the first line, as /dev/serial/by-id names an adapter.
    QFile::remove(path(Port::FirstByLink));
    QVERIFY(QFile::link(path(Port::First), path(Port::FirstByLink)));
}

void TestControllerDialog::cleanup()
{
    m_form.reset();
    m_station.reset();
    m_first.reset();
    m_second.reset();
}

void TestControllerDialog::openForm()
{
    m_form.reset();
    m_station = std::make_unique<Station>(builtinLineOn(path(Port::First)));
    m_form = std::make_unique<VURNFrm>(*m_station);
    QVERIFY(m_form->Load());
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestControllerDialog::click(const char *button)
{
    Answerer none({});
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    QVERIFY2(none.met.isEmpty(), qPrintable(none.met.join(QLatin1Char(' '))));
}

void TestControllerDialog::runControllerDialog(const Answerer::Answer &answer)
{
    Answerer answerer({answer});
    auto *from = control<QLineEdit>("Text3");
    from->setFocus();
    QTest::keyClick(from, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(answerer.met, QStringList{QStringLiteral("ControllerDialog")});
}

QByteArray TestControllerDialog::nextCommand(Port port)
{
    return QByteArray::fromStdString(line(port).read(kCommandBytes, kLineTimeout));
}

void TestControllerDialog::choiceFromTheWindow_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<qint32>("speed");      // chosen in the dialog, baud; 0 leaves it
    QTest::addColumn<QString>("report");    // a part of the dialog's report; empty: taken
    QTest::addColumn<Port>("lineAfter");    // the line the next Rotate reaches
    QTest::addColumn<speed_t>("lineSpeed"); // that line's speed by then

    QTest::newRow("another pty") << Port::Second << 0 << "" << Port::Second << speed_t(B38400);
    // The link lets go of the device before it opens it again.
    QTest::newRow("the same pty at 9600")
        << Port::First << 9600 << "" << Port::First << speed_t(B9600);
    QTest::newRow("the same pty by another name at 9600")
        << Port::FirstByLink << 9600 << "" << Port::First << speed_t(B9600);
    QTest::newRow("a missing device")
        << Port::Missing << 0 << "there is no such device" << Port::First << speed_t(B38400);
    QTest::newRow("a regular file")
        << Port::RegularFile << 0 << "it is not a serial device" << Port::First << speed_t(B38400);
    QTest::newRow("no port") << Port::None << 0 << "Name the controller's port." << Port::First
                             << speed_t(B38400);
}

void TestControllerDialog::choiceFromTheWindow()
{
    QFETCH(Port, port);
    QFETCH(qint32, speed);
    QFETCH(QString, report);
    QFETCH(Port, lineAfter);
    QFETCH(speed_t, lineSpeed);
    const bool taken = report.isEmpty();

    openForm();
    auto *from = control<QLineEdit>("Text3");
    QTest::keyClicks(from, QStringLiteral("EM13NA"));
    QTest::keyClicks(control<QLineEdit>("Text5"), QStringLiteral("JO01AA"));
    // Ctrl+K with the cursor at the start of the From box: the window's
    // shortcut, not the box's delete-to-end-of-line.
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Home);
    DialogVisit visit;
    {
        Answerer answerer({chooseIn(visit, {path(port)}, speed)});
        QTest::keyClick(from, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(answerer.met, QStringList{QStringLiteral("ControllerDialog")});
    }
    QCOMPARE(from->text(), QStringLiteral("EM13NA"));

    // The dialog opens on the line in use, with no report yet.
    QCOMPARE(visit.portAtOpen, path(Port::First));
    QCOMPARE(visit.speedAtOpen, RotatorPort::kDefaultBaudRate);
    QVERIFY(!visit.reportShownAtOpen);
    QCOMPARE(visit.stayedOpen, QList<bool>{!taken});
    if (taken) {
        QCOMPARE(visit.reports, QStringList{QString()});
    } else {
        const QString shown = visit.reports.value(0);
        QVERIFY2(shown.contains(report), qPrintable(shown));
        QVERIFY2(shown.contains(path(port)), qPrintable(shown));
    }

    const QString inUse = path(taken ? port : Port::First);
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + inUse);
    QCOMPARE(m_form->station().controller.device(), inUse);

    // The file is written when a choice is taken, and only then.
    QCOMPARE(QFile::exists(settingsFilePath()), taken);
    if (taken) {
        const QSettings file(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("rotator/port")).toString(), inUse);
        QCOMPARE(file.value(QStringLiteral("rotator/speed")).toInt(),
                 speed != 0 ? speed : RotatorPort::kDefaultBaudRate);
        QCOMPARE(file.value(QStringLiteral("rotator/model")).toString(), kBuiltinModel);
        QCOMPARE(file.value(QStringLiteral("rotator/heading")).toBool(), false);
        QCOMPARE(file.value(QStringLiteral("network/listen")).toString(), QString());
        const LoadedSettings back = loadSettings();
        QVERIFY(back.warnings.isEmpty() && back.problems.isEmpty());
        QCOMPARE(back.settings.controller.device(), inUse);
    }

    click("Command3");
    click("Command1");
    QCOMPARE(nextCommand(lineAfter), QByteArray("M042\r"));
    const Port other = lineAfter == Port::First ? Port::Second : Port::First;
    QVERIFY2(line(other).read(1, kSilenceWatch).empty(), "the other line got a command");
    const termios settings = line(lineAfter).slaveTermios();
    QCOMPARE(cfgetospeed(&settings), lineSpeed);

    // The line given up is free for another program; the one in use is not.
    RotatorPort probe(path(Port::First), RotatorPort::kDefaultBaudRate);
    QCOMPARE(probe.openLink(), lineAfter != Port::First);
}

void TestControllerDialog::contextMenuOpensTheDialog_data()
{
    QTest::addColumn<QString>("widget"); // where the user points; empty: the form itself
    QTest::addColumn<bool>("keyboard");  // Shift+F10 with the focus there, else a right click

    QTest::newRow("right click on a label") << "Label2" << false;
    QTest::newRow("right click on a button") << "Command1" << false;
    QTest::newRow("right click on the background") << "" << false;
    QTest::newRow("Shift+F10 in the From box") << "Text3" << true;
    QTest::newRow("Shift+F10 on Calculate") << "Command3" << true;
}

void TestControllerDialog::contextMenuOpensTheDialog()
{
    QFETCH(QString, widget);
    QFETCH(bool, keyboard);

    openForm();
    QStringList controls;
    for (const QWidget *child : m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        controls << child->objectName();

    QWidget *target = widget.isEmpty() ? m_form.get() : control<QWidget>(qPrintable(widget));
    // A spot of the background: left of the From box, above Azimuth.
    const QPoint backgroundSpot(8, 40);
    QVERIFY(widget.isEmpty() ? !m_form->childAt(backgroundSpot) : bool(target));
    MenuVisit menu;
    DialogVisit dialog;
    {
        Answerer answerer({pickFirstEntry(menu), chooseIn(dialog, {})});
        if (keyboard) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // Through the window, as the window system delivers a click: the
            // form finds the control under the mouse.
            const QPoint spot = widget.isEmpty()
                                    ? backgroundSpot
                                    : target->mapTo(m_form.get(), target->rect().center());
            QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, spot);
        }
        QCOMPARE(answerer.met,
                 (QStringList{QStringLiteral("QMenu"), QStringLiteral("ControllerDialog")}));
    }
    QCOMPARE(menu.name, QStringLiteral("contextMenu"));
    QCOMPARE(menu.entries,
             (QStringList{QStringLiteral("Controller…\tCtrl+K"), QStringLiteral("Map…\tCtrl+M"),
                          QStringLiteral("Aim at callsign…\tCtrl+J"),
                          QStringLiteral("Long path to callsign…\tCtrl+Shift+J"),
                          QStringLiteral("Rotate long path\tCtrl+L"),
                          QStringLiteral("Track the Sun\t"), QStringLiteral("Track the Moon\t"),
                          QStringLiteral("Stop\tCtrl+S")}));
    QCOMPARE(menu.actionNames,
             (QStringList{QStringLiteral("controllerAction"), QStringLiteral("mapAction"),
                          QStringLiteral("aimAtCallAction"), QStringLiteral("longPathToCallAction"),
                          QStringLiteral("longPathAction"), QStringLiteral("trackSunAction"),
                          QStringLiteral("trackMoonAction"), QStringLiteral("stopAction")}));
    QCOMPARE(dialog.portAtOpen, path(Port::First));

    // Cancelled: nothing changed, nothing written, and the menu added no
    // control to the form.
    QVERIFY(!QFile::exists(settingsFilePath()));
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + path(Port::First));
    QStringList after;
    for (const QWidget *child : m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        after << child->objectName();
    QCOMPARE(after, controls);
    QCOMPARE(controls.size(), 13);
    click("Command1");
    QCOMPARE(nextCommand(Port::First), QByteArray("M000\r"));
}

void TestControllerDialog::failureAtStartOffersAChoice_data()
{
    // What the user does, one entry per window: a message box button, or in
    // the dialog the devices typed before each OK (none: Cancel).
    QTest::addColumn<QList<QStringList>>("answers");
    QTest::addColumn<bool>("loaded");

    const QString pty = QStringLiteral("pty");
    QTest::newRow("Quit") << QList<QStringList>{{kQuitButton}} << false;
    QTest::newRow("choose a pty") << QList<QStringList>{{kChooseButton}, {pty}} << true;
    QTest::newRow("cancel asks again")
        << QList<QStringList>{{kChooseButton}, {}, {kQuitButton}} << false;
    QTest::newRow("a choice that fails keeps the dialog")
        << QList<QStringList>{{kChooseButton}, {kMissingDevice, pty}} << true;
}

void TestControllerDialog::failureAtStartOffersAChoice()
{
    QFETCH(QList<QStringList>, answers);
    QFETCH(bool, loaded);

    StationSettings station;
    station.controller.port = kMissingDevice;
    m_form.reset();
    m_station = std::make_unique<Station>(station);
    m_form = std::make_unique<VURNFrm>(*m_station);
    m_form->setChoiceAtStart(true);
    QSignalSpy ended(m_form.get(), &VURNFrm::PortFailed);

    QList<BoxVisit> boxes;
    std::deque<DialogVisit> dialogs; // the answers hold on to their entries
    QList<Answerer::Answer> steps;
    QStringList expectedWindows;
    for (const QStringList &answer : answers) {
        if (answer == QStringList{kChooseButton} || answer == QStringList{kQuitButton}) {
            steps << pressInBox(boxes, answer.first());
            expectedWindows << QStringLiteral("QMessageBox");
            continue;
        }
        QStringList devices;
        for (const QString &device : answer)
            devices << (device == QLatin1String("pty") ? path(Port::First) : device);
        dialogs.emplace_back();
        steps << chooseIn(dialogs.back(), devices);
        expectedWindows << QStringLiteral("ControllerDialog");
    }
    bool result = !loaded;
    {
        Answerer answerer(steps);
        result = m_form->Load();
        QCOMPARE(answerer.met, expectedWindows);
    }
    QCOMPARE(result, loaded);
    QCOMPARE(ended.size(), loaded ? 0 : 1);

    for (const BoxVisit &box : boxes) {
        QCOMPARE(box.caption, QStringLiteral("TAVELON"));
        QVERIFY2(box.text.contains(kMissingDevice), qPrintable(box.text));
        QVERIFY2(box.text.contains(kChooseButton), qPrintable(box.text));
        QCOMPARE(box.buttons, (QStringList{kChooseButton, kQuitButton}));
    }
    for (const DialogVisit &dialog : dialogs) {
        QCOMPARE(dialog.portAtOpen, kMissingDevice);
        // Every choice but the pty is refused with a report that names it.
        for (qsizetype i = 0; i < dialog.stayedOpen.size(); ++i) {
            const bool refused = i + 1 < dialog.stayedOpen.size() || !loaded;
            QCOMPARE(dialog.stayedOpen.at(i), refused);
            QCOMPARE(dialog.reports.at(i).contains(kMissingDevice), refused);
        }
    }

    QCOMPARE(QFile::exists(settingsFilePath()), loaded);
    if (!loaded) {
        QVERIFY(m_first->read(1, kSilenceWatch).empty());
        return;
    }
    QCOMPARE(loadSettings().settings.controller.port, path(Port::First));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + path(Port::First));
    click("Command1");
    QCOMPARE(nextCommand(Port::First), QByteArray("M000\r"));
}

void TestControllerDialog::rotctldIsChosenByItsAddress()
{
    Rotctld rotctld;
    QVERIFY(rotctld.start());
    openForm();

    // Hamlib's network model, its rotctld named as HOST:PORT; then the same
    // choice once more, unchanged.
    QStringList reports;
    const auto chooseRotctld = [&reports, &rotctld](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        auto *model = part<QComboBox>(dialog, "model");
        model->setCurrentIndex(model->findData(QStringLiteral("2")));
        typeOver(part<QComboBox>(dialog, "port")->lineEdit(), rotctld.address());
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        reports << part<QLabel>(dialog, "report")->text();
        if (dialog->isVisible())
            clickDialogButton(dialog, QDialogButtonBox::Cancel);
    };
    for (int visit = 0; visit < 2; ++visit) {
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        Answerer answerer({chooseRotctld});
        auto *from = control<QLineEdit>("Text3");
        from->setFocus();
        QTest::keyClick(from, Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(
            answerer.met == QStringList{QStringLiteral("ControllerDialog")},
            qPrintable(
                QStringLiteral("visit %1: %2").arg(visit).arg(reports.join(QLatin1Char('|')))));
    }
    QCOMPARE(reports, QStringList(2, QString()));
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + rotctld.address());
    QCOMPARE(m_form->station().controller.port, rotctld.address());

    click("Command2");
    QTRY_COMPARE_WITH_TIMEOUT(rotctld.reading(), 2.0, kHangGuardMs);
}

void TestControllerDialog::dialogAddsAndRemovesRotors()
{
    openForm();
    // Add a second rotor on the second line, named, with an offset.
    const auto addSecond = [this](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        QTest::mouseClick(part<QPushButton>(dialog, "addRotor"), Qt::LeftButton);
        QCOMPARE(part<QComboBox>(dialog, "rotor")->currentIndex(), 1);
        typeOver(part<QLineEdit>(dialog, "name"), QStringLiteral("40m beam"));
        typeOver(part<QComboBox>(dialog, "port")->lineEdit(), path(Port::Second));
        part<QDoubleSpinBox>(dialog, "offset")->setValue(30.0);
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    };
    runControllerDialog(addSecond);
    QCOMPARE(m_form->station().moreRotors.size(), 1);
    const QSettings file(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("rotator2/name")).toString(), QStringLiteral("40m beam"));
    QCOMPARE(file.value(QStringLiteral("rotator2/offset")).toDouble(), 30.0);
    // The second rotor's antenna at 42: its controller 30 degrees less.
    m_form->stationCore()->selectRotor(1);
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + QStringLiteral("40m beam"));
    m_form->stationCore()->turnSelected(Aim{42});
    QCOMPARE(nextCommand(Port::Second), QByteArray("M012\r"));

    // Removing it leaves the first rotor alone, and the file says so.
    const auto removeSecond = [](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        part<QComboBox>(dialog, "rotor")->setCurrentIndex(1);
        QTest::mouseClick(part<QPushButton>(dialog, "removeRotor"), Qt::LeftButton);
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    };
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    runControllerDialog(removeSecond);
    QVERIFY(m_form->station().moreRotors.isEmpty());
    QVERIFY(!QSettings(settingsFilePath(), QSettings::IniFormat)
                 .contains(QStringLiteral("rotator2/port")));
    // The window's one stored azimuth, 42 since the beam was turned there,
    // outlives the rotor it was last sent to.
    QCOMPARE(m_form->windowTitle(), kCaptionPrefix + path(Port::First));
    click("Command1");
    QCOMPARE(nextCommand(Port::First), QByteArray("M042\r"));
}

void TestControllerDialog::addedRotorThatCannotOpenIsRefused()
{
    openForm();
    // A second rotor on a device that is not there: refused as the first
    // rotor's would be, with the reason in the dialog.
    DialogVisit visit;
    const auto addMissing = [this, &visit](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        QTest::mouseClick(part<QPushButton>(dialog, "addRotor"), Qt::LeftButton);
        typeOver(part<QComboBox>(dialog, "port")->lineEdit(), path(Port::Missing));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
        visit.stayedOpen << dialog->isVisible();
        visit.reports << part<QLabel>(dialog, "report")->text();
        if (dialog->isVisible())
            clickDialogButton(dialog, QDialogButtonBox::Cancel);
    };
    runControllerDialog(addMissing);
    QCOMPARE(visit.stayedOpen, QList<bool>{true});
    QVERIFY2(visit.reports.value(0).contains(kMissingDevice), qPrintable(visit.reports.value(0)));
    QVERIFY(m_form->station().moreRotors.isEmpty());
    QVERIFY(!QSettings(settingsFilePath(), QSettings::IniFormat)
                 .contains(QStringLiteral("rotator2/port")));
    // The first rotor goes on as it was.
    click("Command1");
    QCOMPARE(nextCommand(Port::First), QByteArray("M000\r"));
}

void TestControllerDialog::rotorFieldsVurnCannotUse_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // What the report names; empty where OK takes the choice.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("built-in, south stop") << kBuiltinModel << "range"
                                          << "-180-180"
                                          << "0 to 450";
    QTest::newRow("built-in, beyond 450") << kBuiltinModel << "range"
                                          << "0-540"
                                          << "0 to 450";
    QTest::newRow("built-in, overlap") << kBuiltinModel << "range"
                                       << "0-450" << QString();
    QTest::newRow("Hamlib keeps its own") << "601"
                                          << "range"
                                          << "-180-180" << QString();
    QTest::newRow("a band that is none") << kBuiltinModel << "bands"
                                         << "14,foo"
                                         << "'foo'";
    QTest::newRow("a range the wrong way round")
        << kBuiltinModel << "range"
        << "500-100"
        << "Range: min (500 degrees) is above max (100 degrees); min must be below max";
    QTest::newRow("a Hamlib range the wrong way round") << "601"
                                                        << "range"
                                                        << "90-90"
                                                        << "Range: min and max are both 90 degrees";
    // The station's locator, checked as the settings file's is.
    QTest::newRow("a subsquare past X")
        << kBuiltinModel << "locator"
        << "EM13ZZ"
        << "Station locator: 'EM13ZZ' is no Maidenhead locator of four or six characters";
    QTest::newRow("a field past R") << kBuiltinModel << "locator"
                                    << "ZZ99"
                                    << "Station locator: 'ZZ99' is no Maidenhead locator";
    QTest::newRow("a field alone") << kBuiltinModel << "locator"
                                   << "JO"
                                   << "'JO' is no Maidenhead locator";
    QTest::newRow("a square") << kBuiltinModel << "locator"
                              << "jo01" << QString();
    // No rotor of its own turns only through the shack network.
    QTest::newRow("no rotor, and no broker") << kNoRotorModel << "locator"
                                             << "jo01"
                                             << "set [mqtt] broker=";
}

void TestControllerDialog::rotorFieldsVurnCannotUse()
{
    QFETCH(QString, model);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);

    StationSettings current;
    current.controller.model = model;
    current.controller.port = path(Port::First);
    const ControllerKind kind = model == kBuiltinModel
                                    ? builtinControllerKind()
                                    : hamlibControllerKind(601, "GS-232A", 0, 360);
    int tried = 0;
    ControllerDialog dialog(current, {kind}, [&tried](const StationSettings &) {
        ++tried;
        return QString();
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    typeOver(part<QLineEdit>(&dialog, field.toLatin1().constData()), text);
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    const QString report = part<QLabel>(&dialog, "report")->text();
    QCOMPARE(dialog.isVisible(), !refusal.isEmpty());
    QCOMPARE(tried, refusal.isEmpty() ? 1 : 0);
    if (!refusal.isEmpty())
        QVERIFY2(report.contains(refusal), qPrintable(report));
}

void TestControllerDialog::rangeOfOneEndStaysSo()
{
    // A file's max=450 alone: the dialog shows the whole range, and OK
    // leaves the other end the model's own.
    StationSettings current;
    current.controller.port = path(Port::First);
    current.controller.maxDeg = 450.0;
    ControllerDialog dialog(current, {builtinControllerKind()},
                            [](const StationSettings &) { return QString(); });
    QCOMPARE(part<QLineEdit>(&dialog, "range")->text(), QStringLiteral("0-450"));
    const ControllerChoice chosen = dialog.choice().controller;
    QVERIFY(!chosen.minDeg);
    QCOMPARE(chosen.maxDeg, std::optional<double>(450.0));

    // The label of the rotor row (a row of several fields) gives its
    // shortcut to the rotor list, as every other label of the form does.
    auto *rotor = part<QComboBox>(&dialog, "rotor");
    QLabel *label = nullptr;
    for (const QFormLayout *form : dialog.findChildren<QFormLayout *>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
            if (field && field->layout() && field->layout()->indexOf(rotor) >= 0)
                label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        }
    }
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("R&otor:"));
    QCOMPARE(label->buddy(), rotor);
}

void TestControllerDialog::okKeepsTheFilesPresets()
{
    // Named headings as hams write them, and one VURN cannot use.
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("vurn"))));
    {
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[rotator]\nport=" + path(Port::First).toUtf8()
                   + "\n\n[presets]\nEurope=45\nJapan=330\nVK/ZL=240\nBad=400\n");
    }
    const LoadedSettings loaded = loadSettings();
    // The bad one is reported with its file and line, and the start goes on.
    QCOMPARE(remainingProblems(loaded, {}), QString());
    QCOMPARE(loaded.warnings.size(), 1);
    QVERIFY2(loaded.warnings.first().contains(settingsFilePath() + QStringLiteral(", line 8")),
             qPrintable(loaded.warnings.first()));
    m_station = std::make_unique<Station>(applyCommandLine(loaded.settings, {}));
    m_form = std::make_unique<VURNFrm>(*m_station);
    QVERIFY(m_form->Load());
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));

    DialogVisit dialog;
    runControllerDialog(chooseIn(dialog, {path(Port::First)}));
    QCOMPARE(dialog.stayedOpen, QList<bool>{false});
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("[presets]\nEurope=45\nJapan=330\nVK/ZL=240\nBad=400\n"),
             text.constData());
    const QList<HeadingPreset> expected = {{QStringLiteral("Europe"), 45},
                                           {QStringLiteral("Japan"), 330},
                                           {QStringLiteral("VK/ZL"), 240}};
    QCOMPARE(loadSettings().settings.presets, expected);
}

void TestControllerDialog::azimuthElevationFieldsAndHeadings()
{
    // An az/el rotor from the file: its fields show what the file says, and
    // the built-in line is named by the command it sends such a rotor.
    StationSettings current;
    current.controller.port = path(Port::First);
    current.controller.elevation = true;
    current.controller.maxElevationDeg = 180.0;
    current.controller.toleranceDeg = 1.5;
    current.controller.parkAzimuthDeg = 180.0;
    current.controller.parkElevationDeg = 10.0;
    current.presets = {{QStringLiteral("Europe"), 45.0}};
    StationSettings tried;
    ControllerDialog dialog(current, {builtinControllerKind()},
                            [&tried](const StationSettings &chosen) {
                                tried = chosen;
                                return QString();
                            });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *model = part<QComboBox>(&dialog, "model");
    auto *elevation = part<QCheckBox>(&dialog, "elevation");
    auto *elevationRange = part<QLineEdit>(&dialog, "elevationRange");
    QVERIFY(elevation->isChecked());
    QCOMPARE(elevationRange->text(), QStringLiteral("0-180"));
    QCOMPARE(part<QDoubleSpinBox>(&dialog, "tolerance")->value(), 1.5);
    QCOMPARE(part<QLineEdit>(&dialog, "park")->text(), QStringLiteral("180,10"));
    QCOMPARE(part<QPlainTextEdit>(&dialog, "presets")->toPlainText(), QStringLiteral("Europe=45"));
    QCOMPARE(model->currentText(), QStringLiteral("Built-in GS-232 (W command)"));

    // Azimuth alone: M, and no elevation range to give.
    QTest::mouseClick(elevation, Qt::LeftButton);
    QCOMPARE(model->currentText(), QStringLiteral("Built-in GS-232 (M command)"));
    QVERIFY(!elevationRange->isEnabled());
    QTest::mouseClick(elevation, Qt::LeftButton);
    QCOMPARE(model->currentText(), QStringLiteral("Built-in GS-232 (W command)"));

    typeOver(elevationRange, QStringLiteral("5-90"));
    typeOver(part<QLineEdit>(&dialog, "park"), QStringLiteral("90,45"));
    auto *tolerance = part<QDoubleSpinBox>(&dialog, "tolerance");
    tolerance->setValue(2.0);
    auto *presets = part<QPlainTextEdit>(&dialog, "presets");
    presets->setFocus();
    presets->moveCursor(QTextCursor::End);
    QTest::keyClick(presets, Qt::Key_Return);
    QTest::keyClicks(presets, QStringLiteral("VK/ZL = 240"));
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QVERIFY(!dialog.isVisible());
    const ControllerChoice &chosen = tried.controller;
    QVERIFY(chosen.elevation);
    QCOMPARE(chosen.minElevationDeg, std::optional<double>(5.0));
    QCOMPARE(chosen.maxElevationDeg, std::optional<double>(90.0));
    QCOMPARE(chosen.toleranceDeg, 2.0);
    QCOMPARE(chosen.parkAzimuthDeg, std::optional<double>(90.0));
    QCOMPARE(chosen.parkElevationDeg, std::optional<double>(45.0));
    QCOMPARE(chosen.model, kBuiltinModel);
    QCOMPARE(tried.presets, (QList<HeadingPreset>{{QStringLiteral("Europe"), 45.0},
                                                  {QStringLiteral("VK/ZL"), 240.0}}));
}

void TestControllerDialog::positionWithNoRotorOfItsOwnKeepsIt()
{
    // A position's computer without a rotor: its locator and headings are
    // set here too, and OK keeps it without one, asking for no port.
    StationSettings current;
    current.controller.model = kNoRotorModel;
    current.mqtt.host = QStringLiteral("127.0.0.1");
    current.mqtt.port = 1883;
    StationSettings tried;
    ControllerDialog dialog(current, {builtinControllerKind()},
                            [&tried](const StationSettings &chosen) {
                                tried = chosen;
                                return QString();
                            });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    typeOver(part<QLineEdit>(&dialog, "locator"), QStringLiteral("FN31PR"));
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QVERIFY2(!dialog.isVisible(), qPrintable(part<QLabel>(&dialog, "report")->text()));
    QCOMPARE(tried.controller.model, kNoRotorModel);
    QVERIFY(tried.ownRotors().isEmpty());
    QCOMPARE(tried.locator, QStringLiteral("FN31PR"));
}

void TestControllerDialog::azimuthElevationFieldsVurnCannotUse_data()
{
    QTest::addColumn<QString>("elevationRange");
    QTest::addColumn<QString>("park");
    QTest::addColumn<QString>("presets");
    QTest::addColumn<QString>("refusal"); // a part of the report

    const QString parkForm = QStringLiteral("Park at: write the park position as AZ or AZ,EL");
    QTest::newRow("past over the top")
        << "0-200"
        << ""
        << "" << QStringLiteral("Axes: the elevation range is 0 to 90");
    QTest::newRow("no range") << "high"
                              << ""
                              << "" << QStringLiteral("Write the elevation range as MIN-MAX");
    QTest::newRow("park past the far horizon") << ""
                                               << "180,200"
                                               << "" << parkForm;
    QTest::newRow("park of three numbers") << ""
                                           << "1,2,3"
                                           << "" << parkForm;
    QTest::newRow("a heading without its azimuth")
        << ""
        << ""
        << "Europe=45\nJapan" << QStringLiteral("Named headings, line 2: write NAME=AZIMUTH");
    QTest::newRow("a heading past north")
        << ""
        << ""
        << "Europe=400" << QStringLiteral("Named headings, line 1: ");
    QTest::newRow("a heading twice")
        << ""
        << ""
        << "Europe=45\nEurope=50" << QStringLiteral("there is a heading named Europe already.");
}

void TestControllerDialog::azimuthElevationFieldsVurnCannotUse()
{
    QFETCH(QString, elevationRange);
    QFETCH(QString, park);
    QFETCH(QString, presets);
    QFETCH(QString, refusal);
    StationSettings current;
    current.controller.port = path(Port::First);
    current.controller.elevation = true;
    int tried = 0;
    ControllerDialog dialog(current, {builtinControllerKind()}, [&tried](const StationSettings &) {
        ++tried;
        return QString();
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    typeOver(part<QLineEdit>(&dialog, "elevationRange"), elevationRange);
    typeOver(part<QLineEdit>(&dialog, "park"), park);
    part<QPlainTextEdit>(&dialog, "presets")->setPlainText(presets);
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QVERIFY(dialog.isVisible());
    QCOMPARE(tried, 0);
    const QString report = part<QLabel>(&dialog, "report")->text();
    QVERIFY2(report.contains(refusal), qPrintable(report));
}

void TestControllerDialog::headingsFromTheDialogReachTheFileAndTheMenu()
{
    openForm();
    const auto addHeading = [](QWidget *window) {
        auto *dialog = qobject_cast<ControllerDialog *>(window);
        if (!dialog)
            return;
        part<QPlainTextEdit>(dialog, "presets")->setPlainText(QStringLiteral("Japan=330"));
        part<QDoubleSpinBox>(dialog, "tolerance")->setValue(3.0);
        typeOver(part<QLineEdit>(dialog, "park"), QStringLiteral("270"));
        clickDialogButton(dialog, QDialogButtonBox::Ok);
    };
    runControllerDialog(addHeading);
    const QSettings file(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("presets/Japan")).toInt(), 330);
    QCOMPARE(file.value(QStringLiteral("rotator/tolerance")).toDouble(), 3.0);
    QCOMPARE(file.value(QStringLiteral("rotator/park")).toString(), QStringLiteral("270"));
    // Alt+1: the heading's entry in the Presets menu turns the rotor.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_1, Qt::AltModifier);
    QCOMPARE(nextCommand(Port::First), QByteArray("M330\r"));
}

void TestControllerDialog::rotorsThatClash()
{
    // Two rotors of one name are refused as the settings file's are; a band
    // both claim is told once, and OK again takes it.
    StationSettings current;
    current.controller.port = path(Port::First);
    current.controller.name = QStringLiteral("Tribander");
    current.controller.bands = QStringList{QStringLiteral("14")};
    ControllerChoice second;
    second.port = path(Port::Second);
    second.name = QStringLiteral("Tribander");
    current.moreRotors = {second};
    int tried = 0;
    ControllerDialog dialog(current, {builtinControllerKind()}, [&tried](const StationSettings &) {
        ++tried;
        return QString();
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *report = part<QLabel>(&dialog, "report");
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QVERIFY2(report->text().contains(QStringLiteral(
                 "Tribander is also the name of [rotator]; each rotor needs a name of its own")),
             qPrintable(report->text()));
    QVERIFY(dialog.isVisible());

    auto *rotor = part<QComboBox>(&dialog, "rotor");
    rotor->setCurrentIndex(1);
    typeOver(part<QLineEdit>(&dialog, "name"), QStringLiteral("Monobander"));
    typeOver(part<QLineEdit>(&dialog, "bands"), QStringLiteral("7,14"));
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QVERIFY2(report->text().contains(QStringLiteral(
                 "band 14 is claimed by [rotator] (Tribander) too; its packets go to [rotator] "
                 "(Tribander), the first that claims it, never to [rotator2] (Monobander).")),
             qPrintable(report->text()));
    QVERIFY(dialog.isVisible());
    QCOMPARE(tried, 0);
    clickDialogButton(&dialog, QDialogButtonBox::Ok);
    QCOMPARE(tried, 1);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestControllerDialog)
#include "tst_controllerdialog.moc"
