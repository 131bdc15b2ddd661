/*
 * Fills a context menu with actions that are also registered on the form, so a menu click and a
 * shortcut run the same slot. The constructor adds the fixed entries and keeps two of them, a
 * separator and the long-path entry, as the marks before which changing parts are inserted.
 * Station signals then rebuild, relabel or tick those parts from the station's current state,
 * which the menu reads afresh instead of keeping a copy. Entries that aim or track ask the station
 * directly and pass its result to the form, while the long path and Stop are left to the form
 * itself.
 */
#include "window/formmenu.h"

#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "station/station.h"
#include "window/calldialog.h"
#include "window/controllerdialog.h"
#include "window/rotorwords.h"
#include "window/vurnfrm.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QShortcut>

namespace {

// Where the user names another device, read in the Controller dialog.
const QString kAdviceInDialog = QStringLiteral("Connect the controller, or choose another port.");

} // namespace

// The submenus are filled by the same update methods that the signals connected at the end call
// later, so the menu is right before the first signal arrives.
FormMenu::FormMenu(Station &station, VURNFrm &form)
    : m_station(station)
    , m_form(form)
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("contextMenu"));
    addMenuAction(QStringLiteral("Controller…"), QKeySequence(Qt::CTRL | Qt::Key_K),
                  &FormMenu::openControllerDialog)
        ->setObjectName(QStringLiteral("controllerAction"));
    QAction *map = addMenuAction(QStringLiteral("Map…"), QKeySequence(Qt::CTRL | Qt::Key_M),
                                 &FormMenu::openMap);
    map->setObjectName(QStringLiteral("mapAction"));
    m_rotorMenu = std::make_unique<QMenu>(QStringLiteral("Rotor"));
    m_rotorMenu->setObjectName(QStringLiteral("rotorMenu"));
    // This mark must be set before updateRotorMenu() and updateDxEntry() run, as both insert in
    // front of it.
    m_rotorMenuAfter = m_menu->addSeparator();
    updateRotorMenu();
    // Aim at the station a digital-mode program works: in the menu only
    // while one is known, like the Rotor submenu.
    m_aimAtDx = new QAction(&m_form);
    m_aimAtDx->setObjectName(QStringLiteral("aimAtDxAction"));
    m_aimAtDx->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_aimAtDx->setShortcutContext(Qt::WindowShortcut);
    connect(m_aimAtDx, &QAction::triggered, this, &FormMenu::aimAtDx);
    // Registered on the form only. addMenuAction() would also put it in the menu at once, and that
    // is for updateDxEntry() to decide.
    m_form.addAction(m_aimAtDx);
    updateDxEntry();
    addMenuAction(QStringLiteral("Aim at callsign…"), QKeySequence(Qt::CTRL | Qt::Key_J),
                  &FormMenu::aimAtCall)
        ->setObjectName(QStringLiteral("aimAtCallAction"));
    addMenuAction(QStringLiteral("Long path to callsign…"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), &FormMenu::longPathToCall)
        ->setObjectName(QStringLiteral("longPathToCallAction"));
    // Kept because updatePresetMenu() inserts the Presets submenu directly in front of this entry,
    // so it must exist before that call.
    m_presetMenuAfter =
        addMenuAction(QStringLiteral("Rotate long path"), QKeySequence(Qt::CTRL | Qt::Key_L),
                      &FormMenu::rotateLongPath);
    m_presetMenuAfter->setObjectName(QStringLiteral("longPathAction"));
    m_presetMenu = std::make_unique<QMenu>(QStringLiteral("Presets"));
    m_presetMenu->setObjectName(QStringLiteral("presetMenu"));
    updatePresetMenu();
    m_trackSun = addMenuAction(QStringLiteral("Track the Sun"), {}, &FormMenu::trackSun);
    m_trackSun->setObjectName(QStringLiteral("trackSunAction"));
    m_trackMoon = addMenuAction(QStringLiteral("Track the Moon"), {}, &FormMenu::trackMoon);
    m_trackMoon->setObjectName(QStringLiteral("trackMoonAction"));
    for (QAction *track : {m_trackSun, m_trackMoon})
        track->setCheckable(true);
    connect(&m_station, &Station::trackingChanged, this, &FormMenu::updateTrackEntries);
    connect(&m_station, &Station::selectedRotorChanged, this, &FormMenu::updateTrackEntries);
    addMenuAction(QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_S),
                  &FormMenu::stopRotator)
        ->setObjectName(QStringLiteral("stopAction"));
    // The Menu key reaches contextMenuEvent() by itself; Shift+F10 is the
    // other key desktops open a context menu with.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &m_form);
    connect(menuKey, &QShortcut::activated, this, &FormMenu::showAtFocus);

    connect(&m_station, &Station::settingsChanged, this, &FormMenu::updateRotorMenu);
    // One change of settings can touch both the rotors and the presets, so it rebuilds both
    // submenus.
    connect(&m_station, &Station::settingsChanged, this, &FormMenu::updatePresetMenu);
    connect(&m_station, &Station::selectedRotorChanged, this, &FormMenu::updateRotorMenu);
    connect(&m_station, &Station::rotorChanged, this, &FormMenu::updateRotorEntry);
    connect(&m_station, &Station::dxChanged, this, &FormMenu::updateDxEntry);
}

void FormMenu::updateDxEntry()
{
    const Station::Dx &dx = m_station.dx();
    // Taken out first whether or not it is there: removing an absent action does nothing, and a
    // repeated report then cannot list the entry twice.
    m_menu->removeAction(m_aimAtDx);
    // The action stays on the form after it leaves the menu, so Ctrl+D would still fire; disabling
    // it is what silences the shortcut.
    m_aimAtDx->setEnabled(!dx.grid.isEmpty());
    if (dx.grid.isEmpty())
        return;
    // Call "K1ABC" with grid "FN42" reads "Aim at DX K1ABC (FN42)". Both go in through one arg()
    // call, so a percent sign in the first is not taken for a placeholder.
    m_aimAtDx->setText(QStringLiteral("Aim at DX %1 (%2)").arg(dx.call, dx.grid));
    m_menu->insertAction(m_rotorMenuAfter, m_aimAtDx);
}

void FormMenu::aimAtDx()
{
    // From the locator the reporting program has for this station, else
    // the station's own, as Calculate computes it.
    const Station::Dx &dx = m_station.dx();
    const QString from = dx.deGrid.isEmpty() ? m_station.settings().locator : dx.deGrid;
    // Without a bearing no command is given, and the message names the locator that was tried, or
    // "here" when both sources were empty.
    if (const auto bearing = vurn::LocatorBearing(from.toStdString(), dx.grid.toStdString()))
        m_form.ShowRefusal(
            m_station.turnSelected(Aim{*bearing, std::nullopt, Aim::Path::Short, dx.grid}));
    else
        m_form.ShowMessage(
            QStringLiteral("Cannot aim at %1 (%2) from %3: give the station's locator in "
                           "the Controller dialog.")
                .arg(dx.call, dx.grid, from.isEmpty() ? QStringLiteral("here") : from));
}

// Works as a toggle on the selected rotor. While it follows the Sun, choosing the Sun again passes
// an empty body to track(), which ends the tracking; choosing the Moon passes the Moon.
void FormMenu::trackBody(vurn::SkyBody body)
{
    const int rotor = m_station.selectedRotor();
    const bool following = m_station.rotorState(rotor).tracking == body;
    const TurnResult result =
        m_station.track(rotor, following ? std::nullopt : std::optional(body));
    // Qt flips a checkable action's tick before its slot runs, so a refused request would leave a
    // false tick. The ticks are set again from what the station really follows.
    updateTrackEntries();
    // A failure while the station's locator does not parse is answered with where to enter it, in
    // place of the result's own words.
    if (!result.done() && !vurn::StrictLocator(m_station.settings().locator.toStdString()))
        m_form.ShowMessage(noLocatorAdvice());
    else
        m_form.ShowRefusal(result);
}

QString FormMenu::noLocatorAdvice()
{
    return QStringLiteral("The station's own locator is not set: give it in the Controller "
                          "dialog's Station locator field (Ctrl+K), or add [station] locator= to "
                          "%1.")
        .arg(settingsFilePath());
}

void FormMenu::updateTrackEntries()
{
    const std::optional<vurn::SkyBody> following =
        m_station.rotorState(m_station.selectedRotor()).tracking;
    // An empty tracking value equals neither body, so both ticks clear when the rotor follows
    // nothing. setChecked() does not emit triggered(), so this cannot start a tracking request.
    m_trackSun->setChecked(following == vurn::SkyBody::Sun);
    m_trackMoon->setChecked(following == vurn::SkyBody::Moon);
}

// Rebuilds the submenu from nothing. With fewer than two rotors it stops early, leaving
// m_rotorGroup null, which updateRotorEntry() checks for.
void FormMenu::updateRotorMenu()
{
    // A station with one rotor has nothing to choose: the menu is then as
    // it always was.
    m_menu->removeAction(m_rotorMenu->menuAction());
    // The entries work on the window, as every entry of its menu does; the
    // group owns them, and takes them out of the menus as it goes.
    m_rotorGroup.reset();
    const int count = m_station.rotorCount();
    if (count < 2)
        return;
    // Ctrl+1 … Ctrl+9 for the first nine.
    constexpr int kRotorShortcuts = 9;
    m_rotorGroup = std::make_unique<QActionGroup>(nullptr);
    // Entries are created in rotor order, and updateRotorEntry() relies on that: an entry's
    // position in the group is its rotor's index.
    for (int index = 0; index < count; ++index) {
        auto *action = new QAction(rotorTitle(m_station.rotorState(index)), m_rotorGroup.get());
        action->setObjectName(QStringLiteral("rotorAction%1").arg(index + 1));
        action->setCheckable(true);
        action->setChecked(index == m_station.selectedRotor());
        // Key codes run on from Key_1, so index 0 gives Ctrl+1 and index 8 Ctrl+9. Index 9 would
        // run past the digit keys, hence the limit.
        if (index < kRotorShortcuts)
            action->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + index)));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setActionGroup(m_rotorGroup.get());
        connect(action, &QAction::triggered, this, [this, index] { m_station.selectRotor(index); });
        m_rotorMenu->addAction(action);
        // The form needs the action too, or its shortcut would not work while the menu is closed.
        m_form.addAction(action);
    }
    m_menu->insertMenu(m_rotorMenuAfter, m_rotorMenu.get());
}

// Changes one title in place, without remaking the group. The bounds check covers an index the
// present entries do not include, such as a rotor added before the submenu was rebuilt.
void FormMenu::updateRotorEntry(int index)
{
    if (!m_rotorGroup || index < 0 || index >= m_rotorGroup->actions().size())
        return;
    QAction *entry = m_rotorGroup->actions().at(index);
    if (const QString title = rotorTitle(m_station.rotorState(index)); entry->text() != title)
        entry->setText(title);
}

void FormMenu::updatePresetMenu()
{
    // Alt+1 … Alt+9 for the first nine.
    constexpr int kPresetShortcuts = 9;
    m_menu->removeAction(m_presetMenu->menuAction());
    // Replacing the group deletes the old entries, which also takes them out of the submenu and
    // off the form.
    m_presetGroup = std::make_unique<QActionGroup>(nullptr);
    // Presets are commands, not a choice with one ticked; the group serves to own them.
    m_presetGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    const QList<HeadingPreset> &presets = m_station.settings().presets;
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
            m_form.addAction(action);
        }
        // Copied for the lambda, since `preset` refers into the settings' list, which may change
        // while the entry lives.
        const double azimuthDeg = preset.azimuthDeg;
        connect(action, &QAction::triggered, this, [this, azimuthDeg] {
            m_form.ShowRefusal(m_station.turnSelected(Aim{azimuthDeg}));
        });
        m_presetMenu->addAction(action);
    }
    if (!presets.isEmpty())
        m_menu->insertMenu(m_presetMenuAfter, m_presetMenu.get());
}

// The station's locator is returned as it stands, without a check, once it holds more than blanks.
// The From text is passed as both ends, because CheckLocators() takes a pair, and is returned as
// typed.
QString FormMenu::callOrigin() const
{
    const QString home = m_station.settings().locator;
    if (!home.trimmed().isEmpty())
        return home;
    const std::string typed = vurn::ToLocatorBytes(m_form.fromText().toStdString());
    return vurn::CheckLocators(typed, typed).failed ? QString() : m_form.fromText();
}

// The origin is settled once, before the dialog opens, and each lookup in it uses that same value.
// The rotor turns only when the dialog was accepted and its bearing was found.
void FormMenu::askForCall(bool longPath)
{
    const QString from = callOrigin();
    CallDialog dialog(
        longPath, m_station.rotorState(m_station.selectedRotor()).name,
        [this, from, longPath](const QString &call) {
            StationAccess::CallBearing bearing = m_station.callBearing(call, longPath, from);
            // The general advice replaces the reason only when there was no origin at all; an
            // origin that was given but did not serve keeps the station's own explanation.
            if (bearing.problem == StationAccess::CallBearing::Problem::NoLocator && from.isEmpty())
                bearing.why = noLocatorAdvice();
            return bearing;
        },
        &m_form);
    if (dialog.exec() == QDialog::Accepted && dialog.bearing().found())
        m_form.ShowRefusal(m_station.turnSelectedToCall(dialog.bearing()));
}

// The form owns the action. An empty `shortcut`, as the two tracking entries pass, leaves it
// reachable from the menu alone. The action is returned so that the caller can name it or keep it
// as a mark.
QAction *FormMenu::addMenuAction(const QString &text, const QKeySequence &shortcut,
                                 void (FormMenu::*slot)())
{
    auto *action = new QAction(text, &m_form);
    action->setShortcut(shortcut);
    // The window's own shortcut: it works without the menu being open, and
    // wins over the boxes' editing keys.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, slot);
    m_form.addAction(action);
    m_menu->addAction(action);
    return action;
}

// A key press has no mouse position, so the menu opens at the centre of the focused widget, or of
// the form when nothing has the focus.
void FormMenu::showAtFocus()
{
    const QWidget *anchor = m_form.focusWidget() ? m_form.focusWidget() : &m_form;
    m_menu->exec(anchor->mapToGlobal(anchor->rect().center()));
}

// The dialog runs the lambda to try a choice, and an empty text from apply() means it is in use.
// Accepted therefore means the settings have already been applied, and the caller has nothing left
// to do.
bool FormMenu::chooseController()
{
    ControllerDialog dialog(
        m_station.settings(), controllerCatalogue(),
        [this](const StationSettings &station) {
            return m_station.apply(station, kAdviceInDialog);
        },
        &m_form);
    return dialog.exec() == QDialog::Accepted;
}

// Defined here because the header only declares QMenu and QActionGroup, and the unique_ptr members
// need the full types to delete them. The groups are declared after their submenus, so the entries
// go first.
FormMenu::~FormMenu() = default;

void FormMenu::exec(const QPoint &globalPos)
{
    m_menu->exec(globalPos);
}

void FormMenu::rotateLongPath()
{
    m_form.rotateLongPath();
}

void FormMenu::stopRotator()
{
    m_form.stopRotator();
}
