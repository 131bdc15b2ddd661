#pragma once

// The program's main window: two locator boxes, the azimuth and distance
// boxes, and the Calculate, Rotate and jog buttons. A view of the station:
// Rotate, the jogs and the menu's commands ask the station to turn its
// selected rotor. The window keeps the stored azimuth and distance and what
// the user typed. The stored azimuth is the window's one number, whichever
// rotor is selected: Calculate and the jogs write it, choosing another rotor
// leaves it as it is, and it follows the selected rotor's target whenever
// anything else turns that rotor, so that a jog moves on from where the
// antenna was last sent. Everything beyond those controls is reached
// through its context menu (FormMenu) and the menu's shortcuts.

#include "station/station.h"

#include <QString>
#include <QWidget>

#include <memory>

class FormMenu;
class LinkNotices;
class QLineEdit;
class QPushButton;

class VURNFrm : public QWidget
{
    Q_OBJECT

public:
    // Builds the window for `station`, which must outlive it; nothing is
    // opened until Load().
    explicit VURNFrm(Station &station, QWidget *parent = nullptr);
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
    const StationSettings &station() const { return m_station->settings(); }
    // The station the window shows.
    Station *stationCore() const { return m_station; }

    // Whole degrees: the stored azimuth, what Rotate sends to the selected rotor.
    double storedAzimuth() const { return m_storedAzimuth; }

    // Shows why a command to the selected rotor was refused, if it was;
    // one that found the rotor's line down, or that someone else has
    // control of the rotor, is said in the rotor's notice.
    void ShowRefusal(const TurnResult &result);
    // Says in rotor `rotor`'s notice why a command to it was refused, if it
    // was: who holds it, or another station's answer that came later.
    void showRotorRefusal(int rotor, const TurnResult &result);

    // Stops the selected rotor where it is; where its line is down, its
    // notice says the stop could not be sent.
    void stopRotator();

    // The long path: the stored azimuth turned round by 180 degrees becomes
    // the stored azimuth, sent as Rotate sends it.
    void rotateLongPath();

    // What the user typed in the From box.
    QString fromText() const;

    // Shows `text` in a message box of the application's.
    void ShowMessage(const QString &text);

    // The notices of rotors whose line is down.
    LinkNotices &linkNotices() const { return *m_notices; }

signals:
    // The link failed for good, at start-up or later (a station of one
    // rotor that serves no other program and does not reconnect). The
    // report has been shown to the user and written to standard error by
    // then, and the link is closed: the program has nothing left to do but end.
    void PortFailed();

    // What the map follows besides the station. A Calculate: the two typed
    // locators, before any complaint empties the boxes.
    void pathCalculated(const QString &fromLocator, const QString &toLocator);
    void storedAzimuthChanged(double azimuthDeg);
    // "Map…" was chosen.
    void mapWanted();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CalculateCommand();
    void Command1Click(); // Rotate
    void Command2Click(); // Jog CW
    void Command4Click(); // Jog CCW
    void ReportPortFailure(const QString &report);
    // The stored azimuth becomes `azimuthDeg`; storeAndRotate() then sends
    // it, as Rotate does.
    void store(double azimuthDeg);
    void storeAndRotate(double azimuthDeg);
    // The stored azimuth follows the selected rotor's target when that
    // changes; another rotor's target is only noted.
    void followTarget(int rotor);
    // The rotors changed: each one's target is noted as it stands.
    void noteTargets();
    bool chooseControllerAtStart(const QString &report);
    // A lost line for good ends the program, as it always did; one that
    // comes back by itself is told in that rotor's notice.
    void handleLinkFailure(const QString &report, bool final, int rotor);
    void updateCaption();
    // Why nothing could go to the rotor of `state`: its line, or its station.
    static QString whyNotSent(const StationAccess::RotorState &state);

    double m_storedAzimuth = 0.0;
    // Each rotor's target as last seen, so that a change of its heading or
    // link is not taken for a turn.
    QList<double> m_seenTargets;
    // Whole statute miles; written by Calculate.
    double storedDistance = 0.0;

    Station *m_station;
    // A child of the form, as its notices are.
    LinkNotices *m_notices = nullptr;
    bool m_choiceAtStart = false;
    QString m_startProblem;
    // Reports that came while Load() was opening the link.
    QString m_startReport;
    bool m_starting = false;

    // The context menu and the choices it offers; not a child, so that it
    // goes before the form's controls and actions do.
    std::unique_ptr<FormMenu> m_menu;

    QLineEdit *Text3 = nullptr;      // From locator
    QLineEdit *Text5 = nullptr;      // To locator
    QLineEdit *Text1 = nullptr;      // azimuth
    QLineEdit *Text6 = nullptr;      // distance
    QPushButton *Command3 = nullptr; // Calculate
    QPushButton *Command1 = nullptr; // Rotate
    QPushButton *Command2 = nullptr; // Jog CW
    QPushButton *Command4 = nullptr; // Jog CCW
};
