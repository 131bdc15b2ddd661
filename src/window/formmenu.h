#pragma once

// The main window's context menu (right mouse button, the Menu key or
// Shift+F10) and the choices it grew beyond the form's buttons: the
// Controller dialog, the map, the Rotor and Presets submenus, the aims at
// a DX station or a callsign, the long path, tracking the Sun or the Moon,
// and Stop. Each entry is also a shortcut of the window's own, so that it
// works without the menu being open. The entries that turn a rotor turn
// the station's selected rotor, and say a refusal through the form.

#include "sky/skyposition.h"

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QActionGroup;
class QKeySequence;
class QMenu;
class QPoint;
class Station;
class VURNFrm;

class FormMenu : public QObject
{
    Q_OBJECT

public:
    // The menu of `form`, a view of `station`; both must outlive it.
    FormMenu(Station &station, VURNFrm &form);
    ~FormMenu() override;

    // Opens the menu at `globalPos` and returns once it has closed.
    void exec(const QPoint &globalPos);

    // Runs the Controller dialog; true when the user put a choice in use.
    bool chooseController();

signals:
    // "Map…" was chosen.
    void mapWanted();

private:
    QAction *addMenuAction(const QString &text, const QKeySequence &shortcut,
                           void (FormMenu::*slot)());
    // The menu's entries run from the menu and their shortcuts alike.
    void openControllerDialog() { chooseController(); }
    void openMap() { emit mapWanted(); }
    void rotateLongPath();
    void stopRotator();
    void showAtFocus();
    // The Rotor submenu: one entry for each rotor, its own and other
    // stations' (Ctrl+1 … Ctrl+9 for the first nine), there only when the
    // station has more than one. Each entry names its rotor, and who holds
    // it or that it cannot be reached (rotorTitle()).
    void updateRotorMenu();
    // Rotor `index`'s entry says who holds it now.
    void updateRotorEntry(int index);
    // The Presets submenu: one entry for each named heading (the first nine
    // with Alt+1 … Alt+9), there only when the settings file names any.
    // Each turns the selected rotor, as Aim at DX does.
    void updatePresetMenu();
    // "Aim at callsign…" (Ctrl+J) and "Long path to callsign…"
    // (Ctrl+Shift+J): a call asked for (CallDialog), and the selected rotor
    // turned to its entity, as Aim at DX turns it.
    void aimAtCall() { askForCall(false); }
    void longPathToCall() { askForCall(true); }
    void askForCall(bool longPath);
    // The locator a call is aimed from: the station's own, else the From
    // box's when it passes Calculate's checks; empty for none.
    QString callOrigin() const;
    // What to do when the station's own locator is missing: where to give it.
    static QString noLocatorAdvice();
    // "Aim at DX CALL (GRID)" (Ctrl+D), in the menu while a digital-mode
    // program reports a DX station: the selected rotor turns to it.
    void updateDxEntry();
    void aimAtDx();
    // "Track the Sun" and "Track the Moon": the selected rotor follows the
    // body until another aim or a stop; chosen again, it stops following.
    void trackSun() { trackBody(vurn::SkyBody::Sun); }
    void trackMoon() { trackBody(vurn::SkyBody::Moon); }
    void trackBody(vurn::SkyBody body);
    // The two entries ticked for the body the selected rotor follows.
    void updateTrackEntries();

    Station &m_station;
    VURNFrm &m_form;

    // A window of its own, not a child: it looks like the desktop's menus,
    // not like the form.
    std::unique_ptr<QMenu> m_menu;
    // Its own window, as the menu is.
    std::unique_ptr<QMenu> m_rotorMenu;
    // The Rotor and Presets submenus' entries, remade whole when the
    // rotors or the presets change; each group owns its entries.
    std::unique_ptr<QActionGroup> m_rotorGroup;
    QAction *m_aimAtDx = nullptr;
    QAction *m_rotorMenuAfter = nullptr;
    QAction *m_trackSun = nullptr;
    QAction *m_trackMoon = nullptr;
    std::unique_ptr<QMenu> m_presetMenu;
    std::unique_ptr<QActionGroup> m_presetGroup;
    QAction *m_presetMenuAfter = nullptr;
};
