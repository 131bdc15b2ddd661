#pragma once

// The program's main window: two locator boxes, the azimuth and distance
// boxes, and the Calculate, Rotate and jog buttons. It owns the stored
// azimuth and distance and the link to the rotator controller. Everything
// beyond those controls is reached through its context menu (right mouse
// button, the Menu key or Shift+F10) and the menu's shortcuts.

#include "window/settings.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class MapWindow;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class RemoteControl;
class RotatorLink;

class VURNFrm : public QWidget
{
    Q_OBJECT

public:
    // Builds the window for the built-in GS-232 line on `device`; the port
    // stays closed until Load().
    explicit VURNFrm(const QString &device, QWidget *parent = nullptr);
    // Builds the window for the station's controller; nothing is opened
    // until Load().
    explicit VURNFrm(const StationSettings &station, QWidget *parent = nullptr);
    ~VURNFrm() override;

    // Whether a failure at Load() offers the user to choose another
    // controller ("Choose controller…" or "Quit") instead of ending with the
    // plain report. Off unless set.
    void setChoiceAtStart(bool offer);
    // A problem found before the link could be tried (a settings value VURN
    // cannot use); Load() reports it as it would a link that failed to open.
    void setStartProblem(const QString &report);

    // Opens the link; call it before the window is first shown. On failure
    // the report has been shown and PortFailed() emitted, and the result is
    // false.
    bool Load();

    // The station's settings in use.
    const StationSettings &station() const { return m_station; }

signals:
    // The link failed for good, at start-up or later. The report has been
    // shown to the user and written to standard error by then, and the link
    // is closed: the program has nothing left to do but end.
    void PortFailed();

    // What the map and other programs follow. A Calculate: the two typed
    // locators, before any complaint empties the boxes.
    void pathCalculated(const QString &fromLocator, const QString &toLocator);
    // The stored azimuth took a new value, whole degrees.
    void storedAzimuthChanged(double azimuthDeg);
    // The controller reported its heading, degrees.
    void headingReported(double azimuthDeg);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CalculateCommand();
    void Command1Click(); // Rotate
    void Command2Click(); // Jog CW
    void Command4Click(); // Jog CCW
    void ReportPortFailure(const QString &report);
    void ShowMessage(const QString &text);

    void buildMenu();
    QAction *addMenuAction(const QString &text, const QKeySequence &shortcut,
                           void (VURNFrm::*slot)());
    // The menu's entries run from the menu and their shortcuts alike.
    void openControllerDialog() { chooseController(); }
    void showMenuAtFocus();
    // The long path: the stored azimuth turned round by 180 degrees becomes
    // the stored azimuth, sent as Rotate sends it.
    void rotateLongPath();
    void stopRotator();
    void openMap();
    // Stores a new azimuth and tells those who follow it.
    void storeAzimuth(double azimuthDeg);
    // A turn asked for by another program: as Rotate, to that azimuth.
    void turnForRemote(double azimuthDeg);
    // Tells the other programs where the antenna points: the controller's
    // heading where it reports one, else the azimuth last stored.
    void updateRemoteHeading();
    // Listens for other programs as `network` says; the reports of what
    // cannot listen, or an empty text.
    QString applyNetwork(const NetworkChoice &network);
    // Tells the other programs the link's azimuth range and the heading.
    void tellRemoteOfLink();
    // Puts the link in use to work: heading reading as asked, and its
    // azimuth range and heading told to the other programs.
    void followLink(bool readHeading);
    // Runs the Controller dialog; true when the user put a choice in use.
    bool chooseController();
    bool chooseControllerAtStart(const QString &report);
    // Puts `station` in use: the link (when it changed) and the settings
    // file. Returns the report of what failed, or an empty text.
    QString applyStation(const StationSettings &station);
    void useLink(RotatorLink *link);
    void handleLinkFailure(const QString &report);
    void updateCaption();

    // Whole degrees and whole statute miles; written by Calculate, and the
    // azimuth also by the jogs.
    double storedAzimuth = 0.0;
    double storedDistance = 0.0;

    StationSettings m_station;
    bool m_choiceAtStart = false;
    QString m_startProblem;
    // Reports that came while Load() was opening the link.
    QString m_startReport;
    bool m_starting = false;
    bool m_linkOpen = false;

    RotatorLink *MSComm1 = nullptr; // the link in use
    // A window of its own, not a child: it looks like the desktop's menus,
    // not like the form.
    std::unique_ptr<QMenu> m_menu;
    // Made on first use, so start-up never loads the map; its own window.
    std::unique_ptr<MapWindow> m_map;
    RemoteControl *m_remote = nullptr;
    QString m_pathFrom;
    QString m_pathTo;
    std::optional<double> m_heading;

    QLineEdit *Text3 = nullptr; // From locator
    QLineEdit *Text5 = nullptr; // To locator
    QLineEdit *Text1 = nullptr; // azimuth
    QLineEdit *Text6 = nullptr; // distance
    QPushButton *Command3 = nullptr; // Calculate
    QPushButton *Command1 = nullptr; // Rotate
    QPushButton *Command2 = nullptr; // Jog CW
    QPushButton *Command4 = nullptr; // Jog CCW
};
