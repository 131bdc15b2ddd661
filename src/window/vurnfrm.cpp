#include "window/vurnfrm.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "logging/logging.h"
#include "window/calldialog.h"
#include "window/controllerdialog.h"
#include "window/linknotices.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include <iterator>

namespace {

// Caption of every message box: the application title.
const QString kApplicationTitle = QStringLiteral("TAVELON");
const QString kCaptionPrefix = QStringLiteral("VURN   V" VURN_VERSION "   ");
// Serial port number 11 as operators know it, whatever the device is called
// on this system.
const QString kDefaultPortName = QStringLiteral("COM11");
const QString kCreditLine = QStringLiteral("VURN by the team");
const QString kErrorText = QStringLiteral("Error");
// Where the user names another device, from where each report is read.
const QString kAdviceAtStart =
    QStringLiteral("Connect the controller, or choose another with Choose controller….");
const QString kAdviceInDialog = QStringLiteral("Connect the controller, or choose another port.");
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

    buildMenu();
    m_notices = new LinkNotices(*m_station, *this);
    connect(m_station, &Station::linkFailed, this, &VURNFrm::handleLinkFailure);
    connect(m_station, &Station::settingsChanged, this, &VURNFrm::updateCaption);
    connect(m_station, &Station::settingsChanged, this, &VURNFrm::updateRotorMenu);
    connect(m_station, &Station::settingsChanged, this, &VURNFrm::updatePresetMenu);
    connect(m_station, &Station::selectedRotorChanged, this, &VURNFrm::updateRotorMenu);
    connect(m_station, &Station::selectedRotorChanged, this, &VURNFrm::updateCaption);
    connect(m_station, &Station::dxChanged, this, &VURNFrm::updateDxEntry);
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
    if (!m_station->rotor(rotor)->linkAvailable())
        m_notices->notSent(rotor, QStringLiteral("Stop was not sent: the line is down."));
    m_station->stopRotator();
}

void VURNFrm::ReportPortFailure(const QString &report)
{
    qCWarning(lcWindow).noquote() << report;
    ShowMessage(report);
    emit PortFailed();
}

void VURNFrm::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->exec(event->globalPos());
}

void VURNFrm::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("contextMenu"));
    addMenuAction(QStringLiteral("Controller…"), QKeySequence(Qt::CTRL | Qt::Key_K),
                  &VURNFrm::openControllerDialog)
        ->setObjectName(QStringLiteral("controllerAction"));
    QAction *map = addMenuAction(QStringLiteral("Map…"), QKeySequence(Qt::CTRL | Qt::Key_M),
                                 &VURNFrm::openMap);
    map->setObjectName(QStringLiteral("mapAction"));
    m_rotorMenu = std::make_unique<QMenu>(QStringLiteral("Rotor"));
    m_rotorMenu->setObjectName(QStringLiteral("rotorMenu"));
    m_rotorMenuAfter = m_menu->addSeparator();
    updateRotorMenu();
    // Aim at the station a digital-mode program works: in the menu only
    // while one is known, like the Rotor submenu.
    m_aimAtDx = new QAction(this);
    m_aimAtDx->setObjectName(QStringLiteral("aimAtDxAction"));
    m_aimAtDx->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_aimAtDx->setShortcutContext(Qt::WindowShortcut);
    connect(m_aimAtDx, &QAction::triggered, this, &VURNFrm::aimAtDx);
    addAction(m_aimAtDx);
    updateDxEntry();
    addMenuAction(QStringLiteral("Aim at callsign…"), QKeySequence(Qt::CTRL | Qt::Key_J),
                  &VURNFrm::aimAtCall)
        ->setObjectName(QStringLiteral("aimAtCallAction"));
    addMenuAction(QStringLiteral("Long path to callsign…"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), &VURNFrm::longPathToCall)
        ->setObjectName(QStringLiteral("longPathToCallAction"));
    m_presetMenuAfter = addMenuAction(QStringLiteral("Rotate long path"),
                                      QKeySequence(Qt::CTRL | Qt::Key_L), &VURNFrm::rotateLongPath);
    m_presetMenuAfter->setObjectName(QStringLiteral("longPathAction"));
    m_presetMenu = std::make_unique<QMenu>(QStringLiteral("Presets"));
    m_presetMenu->setObjectName(QStringLiteral("presetMenu"));
    updatePresetMenu();
    m_trackSun = addMenuAction(QStringLiteral("Track the Sun"), {}, &VURNFrm::trackSun);
    m_trackSun->setObjectName(QStringLiteral("trackSunAction"));
    m_trackMoon = addMenuAction(QStringLiteral("Track the Moon"), {}, &VURNFrm::trackMoon);
    m_trackMoon->setObjectName(QStringLiteral("trackMoonAction"));
    for (QAction *track : {m_trackSun, m_trackMoon})
        track->setCheckable(true);
    connect(m_station, &Station::trackingChanged, this, &VURNFrm::updateTrackEntries);
    connect(m_station, &Station::selectedRotorChanged, this, &VURNFrm::updateTrackEntries);
    addMenuAction(QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_S), &VURNFrm::stopRotator)
        ->setObjectName(QStringLiteral("stopAction"));
    // The Menu key reaches contextMenuEvent() by itself; Shift+F10 is the
    // other key desktops open a context menu with.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, &VURNFrm::showMenuAtFocus);
}

void VURNFrm::updateDxEntry()
{
    const Station::Dx &dx = m_station->dx();
    m_menu->removeAction(m_aimAtDx);
    m_aimAtDx->setEnabled(!dx.grid.isEmpty());
    if (dx.grid.isEmpty())
        return;
    m_aimAtDx->setText(QStringLiteral("Aim at DX %1 (%2)").arg(dx.call, dx.grid));
    m_menu->insertAction(m_rotorMenuAfter, m_aimAtDx);
}

void VURNFrm::aimAtDx()
{
    // From the locator the reporting program has for this station, else
    // the station's own, as Calculate computes it.
    const Station::Dx &dx = m_station->dx();
    const QString from = dx.deGrid.isEmpty() ? m_station->settings().locator : dx.deGrid;
    if (const auto bearing = vurn::LocatorBearing(from.toStdString(), dx.grid.toStdString()))
        ShowRefusal(
            m_station->turnSelected(Aim{*bearing, std::nullopt, Aim::Path::Short, dx.grid}));
    else
        ShowMessage(QStringLiteral("Cannot aim at %1 (%2) from %3: give the station's locator in "
                                   "the Controller dialog.")
                        .arg(dx.call, dx.grid, from.isEmpty() ? QStringLiteral("here") : from));
}

void VURNFrm::trackBody(vurn::SkyBody body)
{
    const int rotor = m_station->selectedRotor();
    const bool following = m_station->rotorState(rotor).tracking == body;
    const TurnResult result =
        m_station->track(rotor, following ? std::nullopt : std::optional(body));
    updateTrackEntries();
    if (!result.done() && !vurn::StrictLocator(m_station->settings().locator.toStdString()))
        ShowMessage(noLocatorAdvice());
    else
        ShowRefusal(result);
}

QString VURNFrm::noLocatorAdvice()
{
    return QStringLiteral("The station's own locator is not set: give it in the Controller "
                          "dialog's Station locator field (Ctrl+K), or add [station] locator= to "
                          "%1.")
        .arg(settingsFilePath());
}

void VURNFrm::updateTrackEntries()
{
    const std::optional<vurn::SkyBody> following =
        m_station->rotorState(m_station->selectedRotor()).tracking;
    m_trackSun->setChecked(following == vurn::SkyBody::Sun);
    m_trackMoon->setChecked(following == vurn::SkyBody::Moon);
}

void VURNFrm::updateRotorMenu()
{
    // A station with one rotor has nothing to choose: the menu is then as
    // it always was.
    m_menu->removeAction(m_rotorMenu->menuAction());
    // The entries work on the window, as every entry of its menu does; the
    // group owns them, and takes them out of the menus as it goes.
    m_rotorGroup.reset();
    const int count = m_station->rotorCount();
    if (count < 2)
        return;
    m_rotorGroup = std::make_unique<QActionGroup>(nullptr);
    for (int index = 0; index < count; ++index) {
        auto *action = new QAction(m_station->rotor(index)->name(), m_rotorGroup.get());
        action->setObjectName(QStringLiteral("rotorAction%1").arg(index + 1));
        action->setCheckable(true);
        action->setChecked(index == m_station->selectedRotor());
        action->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + index)));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setActionGroup(m_rotorGroup.get());
        connect(action, &QAction::triggered, this,
                [this, index] { m_station->selectRotor(index); });
        m_rotorMenu->addAction(action);
        addAction(action);
    }
    m_menu->insertMenu(m_rotorMenuAfter, m_rotorMenu.get());
}

void VURNFrm::updatePresetMenu()
{
    // Alt+1 … Alt+9 for the first nine.
    constexpr int kPresetShortcuts = 9;
    m_menu->removeAction(m_presetMenu->menuAction());
    m_presetGroup = std::make_unique<QActionGroup>(nullptr);
    m_presetGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    const QList<HeadingPreset> &presets = m_station->settings().presets;
    for (int index = 0; index < presets.size(); ++index) {
        const HeadingPreset &preset = presets[index];
        // An "&" in the name is shown, not taken for a mnemonic.
        auto *action = new QAction(
            QStringLiteral("%1 (%2°)")
                .arg(QString(preset.name).replace(QLatin1Char('&'), QStringLiteral("&&")),
                     QString::number(preset.azimuthDeg)),
            m_presetGroup.get());
        action->setObjectName(QStringLiteral("presetAction%1").arg(index + 1));
        if (index < kPresetShortcuts) {
            action->setShortcut(QKeySequence(Qt::ALT | (Qt::Key_1 + index)));
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        const double azimuthDeg = preset.azimuthDeg;
        connect(action, &QAction::triggered, this,
                [this, azimuthDeg] { ShowRefusal(m_station->turnSelected(Aim{azimuthDeg})); });
        m_presetMenu->addAction(action);
    }
    if (!presets.isEmpty())
        m_menu->insertMenu(m_presetMenuAfter, m_presetMenu.get());
}

QString VURNFrm::callOrigin() const
{
    const QString home = m_station->settings().locator;
    if (!home.trimmed().isEmpty())
        return home;
    const std::string typed = vurn::ToLocatorBytes(Text3->text().toStdString());
    return vurn::CheckLocators(typed, typed).failed ? QString() : Text3->text();
}

void VURNFrm::askForCall(bool longPath)
{
    const QString from = callOrigin();
    CallDialog dialog(
        longPath, m_station->rotor(m_station->selectedRotor())->name(),
        [this, from, longPath](const QString &call) {
            StationAccess::CallBearing bearing = m_station->callBearing(call, longPath, from);
            if (bearing.problem == StationAccess::CallBearing::Problem::NoLocator && from.isEmpty())
                bearing.why = noLocatorAdvice();
            return bearing;
        },
        this);
    if (dialog.exec() == QDialog::Accepted && dialog.bearing().found())
        ShowRefusal(m_station->turnSelectedToCall(dialog.bearing()));
}

QAction *VURNFrm::addMenuAction(const QString &text, const QKeySequence &shortcut,
                                void (VURNFrm::*slot)())
{
    auto *action = new QAction(text, this);
    action->setShortcut(shortcut);
    // The window's own shortcut: it works without the menu being open, and
    // wins over the boxes' editing keys.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    m_menu->addAction(action);
    return action;
}

void VURNFrm::showMenuAtFocus()
{
    const QWidget *anchor = focusWidget() ? focusWidget() : this;
    m_menu->exec(anchor->mapToGlobal(anchor->rect().center()));
}

bool VURNFrm::chooseController()
{
    ControllerDialog dialog(
        m_station->settings(), controllerCatalogue(),
        [this](const StationSettings &station) {
            return m_station->apply(station, kAdviceInDialog);
        },
        this);
    return dialog.exec() == QDialog::Accepted;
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
        if (chooseController())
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
    if (m_station->rotorCount() > 1) {
        setWindowTitle(kCaptionPrefix + m_station->rotor(m_station->selectedRotor())->name());
        return;
    }
    const QString device = m_station->device();
    setWindowTitle(kCaptionPrefix
                   + (device == builtinControllerKind().defaultPort ? kDefaultPortName : device));
}

void VURNFrm::ShowRefusal(const TurnResult &result)
{
    if (result.outcome == TurnOutcome::NoLink)
        m_notices->notSent(m_station->selectedRotor(),
                           QStringLiteral("The turn was not sent: the line is down."));
    else if (!result.reason.isEmpty())
        ShowMessage(result.reason);
}

void VURNFrm::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
