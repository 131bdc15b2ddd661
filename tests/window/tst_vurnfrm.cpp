// The main window, driven through its own controls, with its serial port on a
// pseudo-terminal whose master end stands in for the rotator controller.

#include "window/vurnfrm.h"

#include "logging/logging.h"
#include "pty.h"
#include "rotator/rotatorport.h"
#include "standarderror.h"

#include "hangguard.h"

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The longer complaints are built on this text, so a change here shifts the expected wording in
// each row that complains.
const QString kFormMessage =
    QStringLiteral("Grids are less than 6 characters long and should be in the form EM13NA");
const QString kFromDigitComplaint =
    kFormMessage + QStringLiteral(" The third and fourth characters are numeric");
// The To-side text is the whole From-side text plus a suffix, so a "contains" test could not tell
// the two apart; calculate() compares complete strings.
const QString kToDigitComplaint = kFromDigitComplaint + QStringLiteral(" in 2nd Grid");
const QString kBothBoxesComplaint = QStringLiteral("Please enter Grid data in both boxes.");

// Long enough for a command to cross the pseudo-terminal on a loaded machine.
constexpr auto kLineTimeout = kHangGuard;
// How long a line that should stay silent is watched.
constexpr auto kSilenceWatch = 200ms;
constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
// How long a hung-up line may take to be noticed.
constexpr int kHangupTimeoutMs = kHangGuardMs;
// Short against the waits above, so answering a box adds little to a test's running time.
constexpr int kBoxPollMs = 10;

// One message box as it was shown.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A button outside the standard set is recorded as NoButton, so it still shows up in a
    // comparison.
    QList<QMessageBox::StandardButton> buttons;
    QString azimuthBoxMeanwhile; // Text1 while the box was up
};

// Answers every modal message box with its OK button, recording what each
// one showed. Boxes are found the way a user meets them: as the active
// modal widget.
class BoxAnswerer : public QObject
{
public:
    // Polling starts at once, so construct it before the call that may raise a box. Pass null
    // where the azimuth box does not matter; otherwise the line edit must outlive this object.
    explicit BoxAnswerer(const QLineEdit *azimuthBox)
        : azimuthBox_(azimuthBox)
    {
        // A modal box runs its own event loop inside the call that raised it. The timer keeps
        // firing in that loop, which is how a box gets answered while the test itself is blocked.
        connect(&poll_, &QTimer::timeout, this, &BoxAnswerer::answer);
        poll_.start(kBoxPollMs);
    }

    // In the order shown. The entries are copies, so they stay valid after the boxes are
    // destroyed.
    QList<SeenBox> seen;

private:
    void answer()
    {
        // Null when no modal widget is up, and also when the modal widget is something other than
        // a message box.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A later tick may still find the box that was just answered; without this check it would
        // be recorded twice.
        if (!box || box == answered_)
            return;
        // Set before the click, so that a tick arriving while the click is handled finds the box
        // already marked.
        answered_ = box;
        // The last two fields start empty and are filled in below.
        SeenBox one{box->windowTitle(), box->text(), box->icon(), {}, {}};
        for (QAbstractButton *button : box->buttons())
            one.buttons << box->standardButton(button);
        // Read before the click, while the caller is still held up by the box, so it shows what
        // the user saw behind it.
        if (azimuthBox_)
            one.azimuthBoxMeanwhile = azimuthBox_->text();
        // Recorded before answering, because the answer ends the box and its contents may go with
        // it.
        seen << one;
        // Answer as a user would; a box without OK is closed all the same so
        // that the test fails on its record instead of hanging.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(0);
    }

    const QLineEdit *azimuthBox_;
    // Becomes null when the box is destroyed, so a new box that happens to get the same address is
    // still answered.
    QPointer<QMessageBox> answered_;
    QTimer poll_;
};

} // namespace

// Each test function, and each data row, gets a fresh pseudo-terminal, station and window from
// init(), so the stored azimuth and the text boxes never carry over from one to the next.
class TestVURNFrm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void calculate_data();
    void calculate();
    void calculateAfterErrorComplainsAgain();
    void inputBoxesTakeSixCharacters();

    void rotateBeforeCalculateSendsZero();
    void jogsMoveStoredAzimuthAndLeaveScreen();
    void jogWrapsFromDueNorth_data();
    void jogWrapsFromDueNorth();

    void controls_data();
    void controls();
    void captionNamesPort11AsCOM11();
    void fixedSizeWithCaptionAndCloseOnly();
    void tabOrderSkipsLabels();
    void enterAndEscapeTriggerNoButton();
    void fontsFallBackToArialMetrics();
    void everyTextFitsItsControl();
    void boxesAreDarkWithLightText();

    void closingReleasesPort();
    void missingPortIsReportedOnceAtLoad();
    void lostLineIsReportedOnce();

private:
    template <typename T>
    T *control(const char *name) const;
    // Types `text` into a box key by key, accented letters included.
    void type(const char *box, const QString &text);
    // Clicks `button` and answers the message boxes it raises.
    QList<SeenBox> click(const char *button);
    // The next command on the line, or what came before the line timed out.
    QByteArray nextCommand();
    bool lineStaysSilent();

    // Declared in the order they depend on each other: the station holds the line's path and the
    // window is built from the station. Destruction runs in reverse, as cleanup() does explicitly.
    std::unique_ptr<Pty> line_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<VURNFrm> form_;
};

// Finds a child by object name and by type. It never returns null, so callers use the result
// unchecked.
template <typename T>
T *TestVURNFrm::control(const char *name) const
{
    auto *found = form_->findChild<T *>(QLatin1String(name));
    // Ends the whole run: a missing control would otherwise turn up as a null dereference in
    // whichever test touched it first.
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void TestVURNFrm::type(const char *box, const QString &text)
{
    // The character travels as the event's text with no key code, which is what lets "é" through.
    // Going through key events also keeps the box's own rules in force: a read-only box ignores
    // them, whereas setText() would fill it.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, control<QLineEdit>(box), Qt::Key_unknown,
                            QString(character), Qt::NoModifier);
}

// Returns the boxes in the order they appeared, or an empty list when the click raised none, which
// many tests assert directly.
QList<SeenBox> TestVURNFrm::click(const char *button)
{
    // Must exist before the click: mouseClick() does not return until the slot is done, and a
    // modal box inside that slot waits for an answer.
    BoxAnswerer answerer(control<QLineEdit>("Text1"));
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    return answerer.seen;
}

QByteArray TestVURNFrm::nextCommand()
{
    // Read while the event loop runs: a command that waited for the line to
    // carry the one before it goes out from there.
    std::string bytes;
    (void)QTest::qWaitFor(
        [&] {
            // Asks just for what is missing, so the bytes of a following command stay on the line
            // for the next call: with 2 bytes in hand it requests 3. The zero timeout hands
            // control straight back to the event loop between attempts.
            bytes += line_->read(kCommandBytes - bytes.size(), 0ms);
            return bytes.size() >= kCommandBytes;
        },
        int(std::chrono::milliseconds(kLineTimeout).count()));
    // After a timeout this may be short or empty; the caller's comparison then fails and shows
    // what did arrive.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// One byte is enough to break the silence, so it returns early on failure and takes the full watch
// time on success.
bool TestVURNFrm::lineStaysSilent()
{
    return line_->read(1, kSilenceWatch).empty();
}

void TestVURNFrm::initTestCase()
{
    // The window's reports reach standard error as the program writes them.
    installVurnMessageHandler();
}

void TestVURNFrm::init()
{
    // The line comes first because its slave path goes into the station settings, and the window
    // is built from those.
    line_ = std::make_unique<Pty>();
    station_ = std::make_unique<Station>(builtinLineOn(QString::fromStdString(line_->slavePath())));
    form_ = std::make_unique<VURNFrm>(*station_);
    QVERIFY(form_->Load());
    form_->show();
    // Clicks and focus changes need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes before the line, since a window that outlived it would see a hang-up and report
// it. reset() on an empty pointer does nothing, so a test may already have dropped the window and
// station itself.
void TestVURNFrm::cleanup()
{
    form_.reset();
    station_.reset();
    line_.reset();
}

// Results carry a leading blank on screen (" 42") but three padded digits on the line ("M042"). In
// the rows that complain, both results read "Error" and both grid boxes end up empty, yet Rotate
// still sends a bearing worked out from what was typed, not the M000 of a fresh window.
void TestVURNFrm::calculate_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Complaints in the order they must appear; empty when none is expected.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("azimuth");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("fromAfter");
    QTest::addColumn<QString>("toAfter");
    QTest::addColumn<QByteArray>("rotate"); // what Rotate sends afterwards

    const QString error = QStringLiteral("Error");
    QTest::newRow("EM13NA to JO01AA") << "EM13NA"
                                      << "JO01AA" << QStringList() << " 42"
                                      << " 4749"
                                      << "EM13NA"
                                      << "JO01AA" << QByteArray("M042\r");
    // em12 lies one degree of latitude south of em13: bearing 180 and about 69 miles. The lower
    // case must survive in the boxes.
    QTest::newRow("four-character squares keep their case on screen")
        << "em13"
        << "em12" << QStringList() << " 180"
        << " 69"
        << "em13"
        << "em12" << QByteArray("M180\r");
    // Two equal grids have no direction between them; the expected reading is 270, not 0 or an
    // error.
    QTest::newRow("same square reads 270 and 0 miles") << "EM13NA"
                                                       << "EM13NA" << QStringList() << " 270"
                                                       << " 0"
                                                       << "EM13NA"
                                                       << "EM13NA" << QByteArray("M270\r");
    // North is shown and sent as 360, never as 0. The jog tests start from this value to cross the
    // wrap.
    QTest::newRow("due north reads 360") << "EM13NA"
                                         << "EM14NA" << QStringList() << " 360"
                                         << " 69"
                                         << "EM13NA"
                                         << "EM14NA" << QByteArray("M360\r");
    // Six typed characters, seven bytes of UTF-8: the checks count characters.
    QTest::newRow("accented subsquare letter is one character")
        << "EM13Né"
        << "EM13NA" << QStringList() << " 180"
        << " 391"
        << "EM13Né"
        << "EM13NA" << QByteArray("M180\r");
    // An empty box draws two complaints, first about the digits and then about the missing entry.
    QTest::newRow("empty From") << ""
                                << "EM13NA" << QStringList{kFromDigitComplaint, kBothBoxesComplaint}
                                << error << error << ""
                                << "" << QByteArray("M322\r");
    // Six characters long, but the third and fourth are "N" and "A", so it is the digit check that
    // fails and not the length.
    QTest::newRow("letters and digits swapped")
        << "EMNA13"
        << "EM13NA" << QStringList{kFromDigitComplaint} << error << error << ""
        << "" << QByteArray("M273\r");
    QTest::newRow("To side complaint")
        << "EM13NA"
        << "EMNA13" << QStringList{kToDigitComplaint} << error << error << ""
        << "" << QByteArray("M055\r");
    // "E" has no third or fourth character at all. That counts as a digit complaint, while the
    // both-boxes complaint stays away because neither box is empty.
    QTest::newRow("one letter and a square")
        << "E"
        << "EM13" << QStringList{kFromDigitComplaint} << error << error << ""
        << "" << QByteArray("M273\r");
    // The longest sequence: From, then To, then both boxes. The bearing left behind is 270, as for
    // two equal grids.
    QTest::newRow("both empty") << ""
                                << ""
                                << QStringList{kFromDigitComplaint, kToDigitComplaint,
                                               kBothBoxesComplaint}
                                << error << error << ""
                                << "" << QByteArray("M270\r");
}

void TestVURNFrm::calculate()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, messages);
    QFETCH(QString, azimuth);
    QFETCH(QString, distance);
    QFETCH(QString, fromAfter);
    QFETCH(QString, toAfter);
    QFETCH(QByteArray, rotate);

    type("Text3", from);
    type("Text5", to);
    // The fields are checked after the last box has been answered, when the calculation has run to
    // its end.
    const QList<SeenBox> boxes = click("Command3");

    QStringList texts;
    for (const SeenBox &box : boxes) {
        texts << box.text;
        QCOMPARE(box.caption, QStringLiteral("TAVELON"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
        // Text1 starts empty in a fresh window, so any text seen here means the result was written
        // before the complaint.
        QVERIFY2(box.azimuthBoxMeanwhile.isEmpty(), "a result was shown before a complaint");
    }
    // Comparing whole lists covers wording, number and order together; an unexpected box in a good
    // row fails with its text on display.
    QCOMPARE(texts, messages);
    QCOMPARE(control<QLineEdit>("Text1")->text(), azimuth);
    QCOMPARE(control<QLineEdit>("Text6")->text(), distance);
    QCOMPARE(control<QLineEdit>("Text3")->text(), fromAfter);
    QCOMPARE(control<QLineEdit>("Text5")->text(), toAfter);
    // Has to come before the Rotate click, after which bytes on the line are expected.
    QVERIFY2(lineStaysSilent(), "Calculate wrote to the rotator");

    QVERIFY(click("Command1").isEmpty());
    QCOMPARE(nextCommand(), rotate);
}

// The first Calculate raises one complaint and empties both grid boxes, so the second one works on
// empty input and goes through the full three. Unlike in calculate(), "Error" is already on screen
// while those boxes are up.
void TestVURNFrm::calculateAfterErrorComplainsAgain()
{
    type("Text3", QStringLiteral("EMNA13"));
    type("Text5", QStringLiteral("EM13NA"));
    QCOMPARE(click("Command3").size(), 1);

    QList<SeenBox> boxes = click("Command3");
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.at(2).text, kBothBoxesComplaint);
    QCOMPARE(boxes.at(2).azimuthBoxMeanwhile, QStringLiteral("Error"));
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("Error"));
    QCOMPARE(control<QLineEdit>("Text6")->text(), QStringLiteral("Error"));
}

void TestVURNFrm::inputBoxesTakeSixCharacters()
{
    // The seventh character is dropped and the first six stay.
    type("Text3", QStringLiteral("EM13NAX"));
    QCOMPARE(control<QLineEdit>("Text3")->text(), QStringLiteral("EM13NA"));
    // Text1 is a read-only result box, so typing leaves it empty.
    type("Text1", QStringLiteral("42"));
    QCOMPARE(control<QLineEdit>("Text1")->text(), QString());
}

// The stored azimuth starts at 0, and Rotate sends it without asking for a Calculate first.
void TestVURNFrm::rotateBeforeCalculateSendsZero()
{
    QVERIFY(click("Command1").isEmpty());
    QCOMPARE(nextCommand(), QByteArray("M000\r"));
}

void TestVURNFrm::jogsMoveStoredAzimuthAndLeaveScreen()
{
    type("Text3", QStringLiteral("EM13NA"));
    type("Text5", QStringLiteral("JO01AA"));
    QVERIFY(click("Command3").isEmpty());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral(" 42"));

    // A snapshot of name=text pairs, so a failure names the box that changed.
    QStringList screen;
    for (const QLineEdit *box : form_->findChildren<QLineEdit *>())
        screen << box->objectName() + '=' + box->text();

    // The stored azimuth goes 42, 44, 46 and back to 44. Each command is read off the line before
    // the next click, so every answer belongs to its own button.
    QVERIFY(click("Command2").isEmpty());
    QCOMPARE(nextCommand(), QByteArray("M044\r"));
    QVERIFY(click("Command2").isEmpty());
    QCOMPARE(nextCommand(), QByteArray("M046\r"));
    QVERIFY(click("Command4").isEmpty());
    QCOMPARE(nextCommand(), QByteArray("M044\r"));
    // Rotate sends the jogged value: reading the azimuth from the screen would give M042 here.
    QVERIFY(click("Command1").isEmpty());
    QCOMPARE(nextCommand(), QByteArray("M044\r"));

    QStringList after;
    for (const QLineEdit *box : form_->findChildren<QLineEdit *>())
        after << box->objectName() + '=' + box->text();
    QCOMPARE(after, screen);
}

void TestVURNFrm::jogWrapsFromDueNorth_data()
{
    QTest::addColumn<QByteArray>("jog");
    QTest::addColumn<QByteArray>("command");
    // 360 + 2 = 362, which must wrap to 002.
    QTest::newRow("clockwise past north") << QByteArray("Command2") << QByteArray("M002\r");
    // 360 - 2 = 358, with no wrap needed; a north stored as 0 would have to wrap to get here.
    QTest::newRow("counter-clockwise") << QByteArray("Command4") << QByteArray("M358\r");
}

void TestVURNFrm::jogWrapsFromDueNorth()
{
    QFETCH(QByteArray, jog);
    QFETCH(QByteArray, command);

    type("Text3", QStringLiteral("EM13NA"));
    type("Text5", QStringLiteral("EM14NA"));
    QVERIFY(click("Command3").isEmpty());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral(" 360"));

    QVERIFY(click(jog.constData()).isEmpty());
    QCOMPARE(nextCommand(), command);
}

void TestVURNFrm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // pixels at 96 dpi
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("alignment");

    const int centred = int(Qt::AlignHCenter);
    QTest::newRow("Text3") << "Text3" << QRect(64, 16, 89, 28) << ""
                           << "From grid" << 12.0 << true << centred;
    QTest::newRow("Label5") << "Label5" << QRect(96, 48, 25, 17) << "to"
                            << "" << 8.25 << false << centred;
    QTest::newRow("Text5") << "Text5" << QRect(64, 64, 89, 28) << ""
                           << "To grid" << 12.0 << true << centred;
    QTest::newRow("Text1") << "Text1" << QRect(8, 112, 57, 28) << ""
                           << "Grid to grid azimuth" << 12.0 << true << centred;
    QTest::newRow("Label7") << "Label7" << QRect(64, 112, 9, 25) << "°"
                            << "" << 13.5 << false << int(Qt::AlignLeft);
    QTest::newRow("Command3") << "Command3" << QRect(80, 112, 57, 28) << "Calculate"
                              << "Calculate grid to grid" << 8.25 << false << centred;
    QTest::newRow("Text6") << "Text6" << QRect(152, 112, 57, 28) << ""
                           << "Grid to grid distance" << 12.0 << true << centred;
    QTest::newRow("Label2") << "Label2" << QRect(4, 144, 65, 17) << "Azimuth"
                            << "" << 8.25 << false << centred;
    QTest::newRow("Label4") << "Label4" << QRect(160, 144, 41, 17) << "Miles"
                            << "" << 8.25 << false << centred;
    QTest::newRow("Command2") << "Command2" << QRect(8, 168, 57, 28) << "Jog CW"
                              << "Jog 2° CW" << 8.25 << false << centred;
    QTest::newRow("Command1") << "Command1" << QRect(80, 168, 57, 28) << "Rotate"
                              << "Rotate to azimuth" << 8.25 << false << centred;
    QTest::newRow("Command4") << "Command4" << QRect(152, 168, 57, 28) << "Jog CCW"
                              << "Jog 2° CCW" << 8.25 << false << centred;
    QTest::newRow("Label6") << "Label6" << QRect(60, 208, 97, 17) << "VURN by the team"
                            << "" << 8.25 << false << centred;
}

void TestVURNFrm::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(int, alignment);

    // Looked up as a plain QWidget so that one function serves all rows; the casts below pick the
    // checks for the actual type.
    auto *widget = form_->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->toolTip(), toolTip);
    // This is the family asked for, not the one drawn; fontsFallBackToArialMetrics() checks the
    // latter.
    QCOMPARE(widget->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(widget->font().pointSizeF(), points);
    QCOMPARE(widget->font().bold(), bold);

    if (auto *box = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(box->text(), text);
        // The mask drops the vertical bits, so vertical centring does not disturb the comparison.
        QCOMPARE(int(box->alignment() & Qt::AlignHorizontal_Mask), alignment);
        const bool result = name == QLatin1String("Text1") || name == QLatin1String("Text6");
        QCOMPARE(box->isReadOnly(), result);
        // The result boxes keep Qt's default limit, read from a fresh QLineEdit so that no number
        // is written here; the grid boxes stop at 6.
        QCOMPARE(box->maxLength(), result ? QLineEdit().maxLength() : 6);
        // The read-only boxes take focus too: Text1 and Text6 are stops in the tab order.
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QVERIFY(!label->buddy());
    } else {
        auto *button = qobject_cast<QPushButton *>(widget);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        // Qt turns "&" in a button text into an Alt shortcut. The text was just found equal to the
        // button's own, so testing either will do.
        QVERIFY2(!text.contains('&'), "a caption with an access key");
        QVERIFY(button->shortcut().isEmpty());
    }
}

void TestVURNFrm::captionNamesPort11AsCOM11()
{
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("VURN   V1.0.0   ") + QString::fromStdString(line_->slavePath()));
    Station onPort11(builtinLineOn(RotatorPort::defaultDevice()));
    // Neither loaded nor shown: the caption must be right from construction alone, and the default
    // device is not opened for it.
    const VURNFrm port11(onPort11);
    QCOMPARE(port11.windowTitle(), QStringLiteral("VURN   V1.0.0   COM11"));
}

void TestVURNFrm::fixedSizeWithCaptionAndCloseOnly()
{
    // The rightmost controls end at 152 + 57 = 209, which leaves the same 8 pixels as on the left.
    QCOMPARE(form_->size(), QSize(217, 230));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    QCOMPARE(form_->minimumSize(), form_->size());
    QCOMPARE(form_->maximumSize(), form_->size());
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void TestVURNFrm::tabOrderSkipsLabels()
{
    // Without an active window focusWidget() is null, and the key clicks below would have no
    // target.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Focus starts on Calculate, so the cycle below begins with the box after it and ends back on
    // it.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("Command3"));

    const QStringList cycle{"Text3", "Text5",    "Text1",    "Command1",
                            "Text6", "Command2", "Command4", "Command3"};
    QStringList visited;
    for (int i = 0; i < cycle.size(); ++i) {
        // Sent to whichever control has focus now, so each step continues from the last. A label
        // in the chain would show up by name and push the rest along.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, cycle);
}

void TestVURNFrm::enterAndEscapeTriggerNoButton()
{
    // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in a text box
    // would then press one.
    for (const QPushButton *button : form_->findChildren<QPushButton *>()) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    }
    // With both boxes empty a Calculate would complain; Rotate would send.
    BoxAnswerer answerer(nullptr);
    // Return and the keypad's Enter are separate keys in Qt, so both are tried.
    QTest::keyClick(control<QLineEdit>("Text3"), Qt::Key_Return);
    QTest::keyClick(control<QLineEdit>("Text5"), Qt::Key_Enter);
    QTest::keyClick(control<QLineEdit>("Text5"), Qt::Key_Escape);
    QVERIFY(answerer.seen.isEmpty());
    // Escape closes a plain QDialog, so the window must still be there.
    QVERIFY(form_->isVisible());
    QVERIFY(lineStaysSilent());
}

void TestVURNFrm::fontsFallBackToArialMetrics()
{
#ifdef Q_OS_WIN
    QSKIP("MS Sans Serif is installed on Windows");
#endif
    // QFontInfo gives the font really used after substitution. Liberation Sans has the same
    // character widths as Arial, so the fixed pixel layout depends on it being installed.
    for (const QWidget *widget : form_->findChildren<QWidget *>())
        QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Liberation Sans"));
}

void TestVURNFrm::everyTextFitsItsControl()
{
    // The widest result: 12406 miles, nearly half the earth round.
    auto *distance = control<QLineEdit>("Text6");
    // QLineEdit keeps its own initStyleOption() protected, so the option is filled in by hand.
    QStyleOptionFrame option;
    option.initFrom(distance);
    option.rect = distance->rect();
    // The style takes this width off each side to get the contents; left at zero, the frame itself
    // would count as room for text.
    option.lineWidth =
        distance->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, distance);
    // QLineEdit keeps 2 px clear on either side of its text.
    constexpr int kLineEditMarginPx = 2;
    // For the 57-pixel box, a frame of 1 pixel would leave 57 - 2 - 4 = 51 pixels for the text.
    const QRect contents = distance->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, distance)
                               .marginsRemoved(distance->textMargins())
                               .adjusted(kLineEditMarginPx, 0, -kLineEditMarginPx, 0);
    const QFontMetrics boxMetrics(distance->font());
    // The leading blank is measured too, as the results are shown with one.
    QVERIFY2(boxMetrics.horizontalAdvance(QStringLiteral(" 12406")) <= contents.width(),
             qPrintable(QStringLiteral("%1 px for %2 px")
                            .arg(boxMetrics.horizontalAdvance(QStringLiteral(" 12406")))
                            .arg(contents.width())));
    QVERIFY(boxMetrics.height() <= contents.height());

    for (const QLabel *label : form_->findChildren<QLabel *>()) {
        const QRect needed = QFontMetrics(label->font()).boundingRect(label->text());
        QVERIFY2(needed.width() <= label->contentsRect().width(), qPrintable(label->text()));
    }
    for (const QPushButton *button : form_->findChildren<QPushButton *>()) {
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // Strictly less, so a caption as wide as its button already fails.
        QVERIFY2(needed < button->width(), qPrintable(button->text()));
    }
}

void TestVURNFrm::boxesAreDarkWithLightText()
{
    // Expected colours come from the application's palette rather than fixed values, so the test
    // holds under different themes.
    const QPalette system = QApplication::palette();
    for (const char *name : {"Text1", "Text3", "Text5", "Text6"}) {
        const QPalette box = control<QLineEdit>(name)->palette();
        QCOMPARE(box.color(QPalette::Base), system.color(QPalette::Shadow));
        QCOMPARE(box.color(QPalette::Text), system.color(QPalette::Window));
        // The role checks above would pass even if a theme had Shadow lighter than Window; this
        // one insists on light text over dark.
        QVERIFY2(box.color(QPalette::Base).lightness() < box.color(QPalette::Text).lightness(),
                 name);
    }
    QCOMPARE(form_->palette().color(QPalette::Window), system.color(QPalette::Button));
    for (const char *name : {"Label2", "Label4", "Label5"})
        QCOMPARE(control<QLabel>(name)->palette().color(QPalette::WindowText),
                 system.color(QPalette::ButtonText));
    // These two follow the window text colour, while the labels above follow the button text
    // colour, although all of them sit on the button-coloured form.
    for (const char *name : {"Label6", "Label7"})
        QCOMPARE(control<QLabel>(name)->palette().color(QPalette::WindowText),
                 system.color(QPalette::WindowText));
}

// A second port on the same device must be refused while the window lives, and accepted once
// window and station are gone. The pseudo-terminal stays open throughout, so the refusal can't
// come from a missing device.
void TestVURNFrm::closingReleasesPort()
{
    const QString device = QString::fromStdString(line_->slavePath());
    RotatorPort second;
    QSignalSpy refused(&second, &RotatorPort::failed);
    QVERIFY2(!second.OpenPort(device), "the window does not hold its port");
    QCOMPARE(refused.size(), 1);

    // The window goes first because it was built from the station.
    form_.reset();
    station_.reset();
    RotatorPort next;
    QVERIFY(next.OpenPort(device));
}

void TestVURNFrm::missingPortIsReportedOnceAtLoad()
{
    // Of this process's own, as its lock file is.
    const QString missing =
        QStringLiteral("/dev/vurn-no-such-port-%1").arg(QCoreApplication::applicationPid());
    // A station and window of its own, beside the ones from init(), which stay on their working
    // line.
    Station station(builtinLineOn(missing));
    VURNFrm form(station);
    // Spy, standard error capture and answerer must all be in place before Load(), because the
    // failure is reported during that call.
    QSignalSpy ended(&form, &VURNFrm::PortFailed);
    StandardError stderrText;
    QList<SeenBox> boxes;
    {
        BoxAnswerer answerer(nullptr);
        QVERIFY(!form.Load());
        // Copied out before the answerer goes at the end of the block.
        boxes = answerer.seen;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("TAVELON"));
    QVERIFY2(boxes.at(0).text.contains(missing), qPrintable(boxes.at(0).text));
    QCOMPARE(ended.size(), 1);
    // The whole captured output is compared, so a second line on standard error fails the test as
    // well. The box and the log must carry the same wording.
    QCOMPARE(QString::fromUtf8(stderrText.text()).trimmed(),
             QStringLiteral("vurn: ") + boxes.at(0).text);
}

void TestVURNFrm::lostLineIsReportedOnce()
{
    QSignalSpy ended(form_.get(), &VURNFrm::PortFailed);
    StandardError stderrText;
    // The report comes out of the event loop at a moment the test does not choose, so the answerer
    // stays alive to the end.
    BoxAnswerer answerer(nullptr);

    line_->closeMaster();
    // Runs the event loop while waiting, which is what lets the window notice the hang-up.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kHangupTimeoutMs);
    // Whatever the user still clicks on the way out reports nothing more.
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    // Gives a second report that is still queued the chance to arrive before the counts are
    // checked.
    QCoreApplication::processEvents();

    QCOMPARE(ended.size(), 1);
    QCOMPARE(answerer.seen.size(), 1);
    const QString report = answerer.seen.at(0).text;
    QVERIFY2(report.contains(QString::fromStdString(line_->slavePath())), qPrintable(report));
    QCOMPARE(QString::fromUtf8(stderrText.text()).trimmed(), QStringLiteral("vurn: ") + report);
}

QTEST_MAIN(TestVURNFrm)
#include "tst_vurnfrm.moc"
