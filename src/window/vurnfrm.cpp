#include "window/vurnfrm.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "logging/logging.h"
#include "station/controllercatalogue.h"
#include "window/applicationtitle.h"
#include "window/formmenu.h"
#include "window/linknotices.h"
#include "window/rotorwords.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <iterator>

namespace {

const QString kCaptionPrefix = QStringLiteral("VURN   V" VURN_VERSION "   ");
// Serial port number 11 as operators know it, whatever the device is called
// on this system.
const QString kDefaultPortName = QStringLiteral("COM11");
const QString kCreditLine = QStringLiteral("VURN by the team");
const QString kErrorText = QStringLiteral("Error");
// Where the user names another device, from where each report is read (the
// Controller dialog has its own).
const QString kAdviceAtStart =
    QStringLiteral("Connect the controller, or choose another with Choose controller….");
const QString kAdviceOnCommandLine =
    QStringLiteral("Connect the controller, or name its device with --port.");

// The layout is drawn in twips: 1440 to the inch, so 15 to the pixel at 96 dpi.
// Qt's high-dpi scaling takes the pixels from there on other screens.
constexpr int kTwipsPerPixel = 15;
constexpr int kClientWidthTwips = 3255;
constexpr int kClientHeightTwips = 3450;

constexpr int kLocatorMaxChars = 6; // a six-character subsquare, e.g. EM13NA

// Every font is MS Sans Serif. Where it is missing (anything but Windows) it
// gives way to Liberation Sans, which has Arial's metrics and so comes
// closest to MS Sans Serif's widths; the point sizes stay.
const QString kFontFamily = QStringLiteral("MS Sans Serif");
const QString kSubstituteFamily = QStringLiteral("Liberation Sans");
constexpr qreal kDefaultPointSize = 8.25; // MS Sans Serif's 11 px size at 96 dpi
constexpr qreal kBoxPointSize = 12.0;
constexpr qreal kDegreeSignPointSize = 13.5;

QRect FromTwips(int left, int top, int width, int height)
{
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
            height / kTwipsPerPixel};
}

QFont SansSerif(qreal points, bool bold)
{
    QFont font(kFontFamily);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The layout's colours are system colours. Each is taken from the palette
// role closest in meaning, so the application's palette (and with it the
// desktop theme) decides them:
//
//   system colour   palette role   why
//   window frame    Shadow         the dark line styles draw around frames
//   menu            Window         the background menus are painted on
//   window text     WindowText     text on the window background
//   button text     ButtonText     text on buttons
//   button face     Button         the background of buttons
//
// With the default palettes this gives dark boxes with light text on a
// button-face window, as the layout intends.
QPalette BoxPalette(const QPalette &system)
{
    QPalette palette = system;
    palette.setColor(QPalette::Base, system.color(QPalette::Shadow));
    palette.setColor(QPalette::Text, system.color(QPalette::Window));
    return palette;
}

QPalette WindowPalette(const QPalette &system)
{
    QPalette palette = system;
    palette.setColor(QPalette::Window, system.color(QPalette::Button));
    return palette;
}

QPalette ButtonTextLabelPalette(const QPalette &window)
{
    QPalette palette = window;
    palette.setColor(QPalette::WindowText, window.color(QPalette::ButtonText));
    return palette;
}

QLineEdit *MakeBox(QWidget *form, const QString &name, const QRect &geometry,
                   const QString &toolTip)
{
    auto *box = new QLineEdit(form);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setToolTip(toolTip);
    box->setAlignment(Qt::AlignCenter);
    box->setFont(SansSerif(kBoxPointSize, true));
    box->setPalette(BoxPalette(QApplication::palette()));
    return box;
}

QLineEdit *MakeInputBox(QWidget *form, const QString &name, const QRect &geometry,
                        const QString &toolTip)
{
    QLineEdit *box = MakeBox(form, name, geometry, toolTip);
    box->setMaxLength(kLocatorMaxChars);
    return box;
}

QLineEdit *MakeResultBox(QWidget *form, const QString &name, const QRect &geometry,
                         const QString &toolTip)
{
    QLineEdit *box = MakeBox(form, name, geometry, toolTip);
    box->setReadOnly(true);
    return box;
}

QPushButton *MakeButton(QWidget *form, const QString &name, const QRect &geometry,
                        const QString &text, const QString &toolTip)
{
    auto *button = new QPushButton(text, form);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setToolTip(toolTip);
    button->setFont(SansSerif(kDefaultPointSize, false));
    // Enter and Escape belong to whichever control has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel *MakeLabel(QWidget *form, const QString &name, const QRect &geometry, const QString &text,
                  Qt::Alignment horizontal, qreal points = kDefaultPointSize)
{
    auto *label = new QLabel(text, form);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setFont(SansSerif(points, false));
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace

VURNFrm::VURNFrm(Station &station, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_station(&station)
{
    QFont::insertSubstitution(kFontFamily, kSubstituteFamily);

    setObjectName(QStringLiteral("VURNFrm"));
    updateCaption();
    setFixedSize(FromTwips(0, 0, kClientWidthTwips, kClientHeightTwips).size());
    setPalette(WindowPalette(QApplication::palette()));

    // Created in the order of keyboard focus; the labels take none.
    Command3 = MakeButton(this, QStringLiteral("Command3"), FromTwips(1200, 1680, 855, 420),
                          QStringLiteral("Calculate"), QStringLiteral("Calculate grid to grid"));
    Text3 = MakeInputBox(this, QStringLiteral("Text3"), FromTwips(960, 240, 1335, 420),
                         QStringLiteral("From grid"));
    Text5 = MakeInputBox(this, QStringLiteral("Text5"), FromTwips(960, 960, 1335, 420),
                         QStringLiteral("To grid"));
    Text1 = MakeResultBox(this, QStringLiteral("Text1"), FromTwips(120, 1680, 855, 420),
                          QStringLiteral("Grid to grid azimuth"));
    Command1 = MakeButton(this, QStringLiteral("Command1"), FromTwips(1200, 2520, 855, 420),
                          QStringLiteral("Rotate"), QStringLiteral("Rotate to azimuth"));
    Text6 = MakeResultBox(this, QStringLiteral("Text6"), FromTwips(2280, 1680, 855, 420),
                          QStringLiteral("Grid to grid distance"));
    Command2 = MakeButton(this, QStringLiteral("Command2"), FromTwips(120, 2520, 855, 420),
                          QStringLiteral("Jog CW"), QStringLiteral("Jog 2° CW"));
    Command4 = MakeButton(this, QStringLiteral("Command4"), FromTwips(2280, 2520, 855, 420),
                          QStringLiteral("Jog CCW"), QStringLiteral("Jog 2° CCW"));
    QWidget *focusOrder[] = {Command3, Text3, Text5, Text1, Command1, Text6, Command2, Command4};
    for (std::size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    Command3->setFocus();

    MakeLabel(this, QStringLiteral("Label6"), FromTwips(900, 3120, 1455, 255), kCreditLine,
              Qt::AlignHCenter);
    MakeLabel(this, QStringLiteral("Label7"), FromTwips(960, 1680, 135, 375), QStringLiteral("°"),
              Qt::AlignLeft, kDegreeSignPointSize);
    const QPalette buttonText = ButtonTextLabelPalette(palette());
    MakeLabel(this, QStringLiteral("Label2"), FromTwips(60, 2160, 975, 255),
              QStringLiteral("Azimuth"), Qt::AlignHCenter)
        ->setPalette(buttonText);
    MakeLabel(this, QStringLiteral("Label5"), FromTwips(1440, 720, 375, 255), QStringLiteral("to"),
              Qt::AlignHCenter)
        ->setPalette(buttonText);
    MakeLabel(this, QStringLiteral("Label4"), FromTwips(2400, 2160, 615, 255),
              QStringLiteral("Miles"), Qt::AlignHCenter)
        ->setPalette(buttonText);

    // The form's own font last: every control has its own by now, so none
    // lays out its text in a font it will never show. (Each font a window
    // uses costs a font-engine load at start-up.)
    setFont(SansSerif(kDefaultPointSize, true));

    m_menu = std::make_unique<FormMenu>(*m_station, *this);
    connect(m_menu.get(), &FormMenu::mapWanted, this, &VURNFrm::mapWanted);
    m_notices = new LinkNotices(*m_station, *this);
    connect(m_station, &Station::linkFailed, this, &VURNFrm::handleLinkFailure);
    // Another station's answer to a command passed on to it comes later:
    // a refusal is said in that rotor's notice, never in a box in the way.
    connect(m_station, &Station::remoteAnswered, this, &VURNFrm::showRotorRefusal);
    connect(m_station, &Station::settingsChanged, this, &VURNFrm::updateCaption);
    connect(m_station, &Station::selectedRotorChanged, this, &VURNFrm::updateCaption);
    // Who holds the selected rotor, and whether another station's can be
    // reached, change with the rest of its state.
    connect(m_station, &Station::rotorChanged, this, [this](int rotor) {
        if (rotor == m_station->selectedRotor())
            updateCaption();
    });
    connect(m_station, &Station::rotorChanged, this, &VURNFrm::followTarget);
    connect(m_station, &Station::settingsChanged, this, &VURNFrm::noteTargets);
    noteTargets();
    connect(Command3, &QPushButton::clicked, this, &VURNFrm::CalculateCommand);
    connect(Command1, &QPushButton::clicked, this, &VURNFrm::Command1Click);
    connect(Command2, &QPushButton::clicked, this, &VURNFrm::Command2Click);
    connect(Command4, &QPushButton::clicked, this, &VURNFrm::Command4Click);
}

VURNFrm::~VURNFrm() = default;

void VURNFrm::setChoiceAtStart(bool offer)
{
    m_choiceAtStart = offer;
}

void VURNFrm::setStartProblem(const QString &report)
{
    m_startProblem = report;
}

bool VURNFrm::Load()
{
    m_startReport = m_startProblem;
    if (m_startReport.isEmpty()) {
        m_starting = true;
        const QString report =
            m_station->openLink(m_choiceAtStart ? kAdviceAtStart : kAdviceOnCommandLine);
        m_starting = false;
        if (m_startReport.isEmpty())
            m_startReport = report;
        if (m_startReport.isEmpty()) {
            if (const QString network = m_station->openNetwork(); !network.isEmpty()) {
                // The window is of use without them: say so, and go on.
                qCWarning(lcWindow).noquote() << network;
                ShowMessage(network);
            }
            return true;
        }
    }
    if (m_choiceAtStart)
        return chooseControllerAtStart(m_startReport);
    ReportPortFailure(m_startReport);
    return false;
}

void VURNFrm::CalculateCommand()
{
    const QString from = Text3->text();
    const QString to = Text5->text();
    const vurn::LocatorCheck check = vurn::CheckLocators(vurn::ToLocatorBytes(from.toStdString()),
                                                         vurn::ToLocatorBytes(to.toStdString()));
    for (const std::string &message : check.messages)
        ShowMessage(QString::fromStdString(message));

    // Bad input is decoded and measured all the same: the stored azimuth is
    // what Rotate sends next, whatever the boxes show.
    const vurn::PathResult path =
        vurn::ComputePath(vurn::DecodeLocator(check.fromNorm), vurn::DecodeLocator(check.toNorm));
    storedDistance = path.distance;
    emit pathCalculated(from, to);
    store(path.azimuth);

    if (check.failed) {
        Text1->setText(kErrorText);
        Text6->setText(kErrorText);
        Text3->clear();
        Text5->clear();
    } else {
        Text1->setText(shownNumber(m_storedAzimuth));
        Text6->setText(shownNumber(storedDistance));
    }
}

void VURNFrm::Command1Click()
{
    storeAndRotate(m_storedAzimuth);
}

void VURNFrm::Command2Click()
{
    storeAndRotate(Station::jogged(m_storedAzimuth, true));
}

void VURNFrm::Command4Click()
{
    storeAndRotate(Station::jogged(m_storedAzimuth, false));
}

void VURNFrm::rotateLongPath()
{
    storeAndRotate(Station::turnedRound(m_storedAzimuth));
}

void VURNFrm::store(double azimuthDeg)
{
    if (azimuthDeg == m_storedAzimuth)
        return;
    m_storedAzimuth = azimuthDeg;
    emit storedAzimuthChanged(azimuthDeg);
}

void VURNFrm::followTarget(int rotor)
{
    // Rotors made anew (added or taken away) start from their targets.
    if (m_seenTargets.size() != m_station->rotorCount())
        noteTargets();
    const double targetDeg = m_station->rotorState(rotor).targetDeg;
    if (rotor >= m_seenTargets.size() || targetDeg == m_seenTargets[rotor])
        return; // its heading, its link: not a turn
    m_seenTargets[rotor] = targetDeg;
    if (rotor == m_station->selectedRotor())
        store(targetDeg);
}

void VURNFrm::noteTargets()
{
    m_seenTargets.clear();
    for (int index = 0; index < m_station->rotorCount(); ++index)
        m_seenTargets.append(m_station->rotorState(index).targetDeg);
}

void VURNFrm::storeAndRotate(double azimuthDeg)
{
    store(azimuthDeg);
    ShowRefusal(m_station->turnSelected(Aim{azimuthDeg}));
}

void VURNFrm::stopRotator()
{
    const int rotor = m_station->selectedRotor();
    const StationAccess::RotorState state = m_station->rotorState(rotor);
    if (!state.linkAvailable)
        m_notices->notSent(rotor, QStringLiteral("Stop was not sent: ") + whyNotSent(state));
    m_station->stopRotator();
}

QString VURNFrm::whyNotSent(const StationAccess::RotorState &state)
{
    return unreachable(state) ? QStringLiteral("its station cannot be reached.")
                              : QStringLiteral("the line is down.");
}

void VURNFrm::ReportPortFailure(const QString &report)
{
    qCWarning(lcWindow).noquote() << report;
    ShowMessage(report);
    emit PortFailed();
}

QString VURNFrm::fromText() const
{
    return Text3->text();
}

void VURNFrm::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->exec(event->globalPos());
}

bool VURNFrm::chooseControllerAtStart(const QString &report)
{
    qCWarning(lcWindow).noquote() << report;
    for (;;) {
        QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, report, QMessageBox::NoButton,
                        this);
        box.setTextFormat(Qt::PlainText);
        QPushButton *choose =
            box.addButton(QStringLiteral("Choose controller…"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() != choose) {
            emit PortFailed();
            return false;
        }
        if (m_menu->chooseController())
            return true;
    }
}

void VURNFrm::handleLinkFailure(const QString &report, bool final, int rotor)
{
    if (m_starting) {
        // Load() decides what to make of it once the open has returned.
        if (m_startReport.isEmpty())
            m_startReport = report;
        return;
    }
    if (final) {
        ReportPortFailure(report);
        return;
    }
    // The link comes back by itself; the window and every other rotor go on.
    qCWarning(lcWindow).noquote() << report;
    m_notices->lost(rotor, report);
}

void VURNFrm::updateCaption()
{
    // Where there are several rotors, the one the buttons drive; else the
    // line, serial port number 11 named the way operators know it.
    const int selected = m_station->selectedRotor();
    const StationAccess::RotorState state = m_station->rotorState(selected);
    QString caption = kCaptionPrefix;
    if (m_station->rotorCount() == 0) {
        // A position with no rotor of its own, before the broker lists any.
        caption += QStringLiteral("no rotor yet");
    } else if (m_station->rotorCount() > 1 || !m_station->rotor(selected)) {
        caption += state.name;
    } else {
        const QString device = m_station->device();
        caption += device == builtinControllerKind().defaultPort ? kDefaultPortName : device;
    }
    // Then who has control of it, or that it cannot be reached; nothing
    // while it is free, so that the caption is then as it always was.
    if (const QString status = rotorStatusLine(state); !status.isEmpty())
        caption += QStringLiteral("   ") + status;
    setWindowTitle(caption);
}

void VURNFrm::ShowRefusal(const TurnResult &result)
{
    const int rotor = m_station->selectedRotor();
    if (result.outcome == TurnOutcome::NoLink)
        m_notices->notSent(rotor, QStringLiteral("The turn was not sent: ")
                                      + whyNotSent(m_station->rotorState(rotor)));
    else if (result.code == TurnCode::LeaseHeld)
        showRotorRefusal(rotor, result);
    else if (!result.reason.isEmpty())
        ShowMessage(result.reason);
}

void VURNFrm::showRotorRefusal(int rotor, const TurnResult &result)
{
    if (result.done())
        return;
    // The line or the station away: said until it is back.
    if (result.outcome == TurnOutcome::NoLink) {
        m_notices->notSent(rotor, QStringLiteral("The command was not sent: ")
                                      + whyNotSent(m_station->rotorState(rotor)));
        return;
    }
    QString why = result.reason;
    if (why.isEmpty() && !result.holder.isEmpty())
        why = QStringLiteral("%1 has control of %2.")
                  .arg(result.holder, m_station->rotorState(rotor).name);
    if (why.isEmpty())
        why = QStringLiteral("The command was refused.");
    m_notices->refused(rotor, why, result.code == TurnCode::LeaseHeld ? result.holder : QString());
}

void VURNFrm::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
