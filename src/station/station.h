#pragma once

// The station: its rotors (one to eight, each a controller link with its
// target and heading), the rotor the window drives, the settings in use and
// the programs that aim through it. The one owner of every request to a
// rotator, whoever asks (the window, the network module, a headless
// service). Qt Core only: it runs with or without a screen.
//
// The window drives the selected rotor. A rotor's target is what was last
// asked of it, whoever asked; what went on the line is its sent position
// (the window's own stored azimuth is the form's). A lost link is that
// rotor's alone, reopened when it comes back, unless the station is one
// rotor that serves no other program: that one reopens it only when its
// reconnect setting says so, and its loss otherwise ends the program (see
// rotor.h).
//
// On the shack network the station is also an operating position: after
// its own rotors (none at all for [rotator] model=none, a position's
// computer with no rotor of its own) come the other stations' it finds on the broker
// (RemoteRotors), and every request for one of those, whichever door asks,
// is passed on to the station that owns it, which judges and plans it. The
// answer comes later (remoteAnswered); only what cannot go at all (the
// broker or the owner gone, another holder, no finite number) is refused
// at once.

#include "station/networkservice.h"
#include "station/rotor.h"
#include "station/settings.h"
#include "station/stationaccess.h"
#include "station/stormhold.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// The text a whole number is shown and sent in: a sign position (a space,
// or a minus), then its digits: " 42", " 0", "-12".
QString shownNumber(double value);

class Station : public QObject, public StationAccess
{
    Q_OBJECT

public:
    using LinkState = Rotor::LinkState;

    static constexpr std::chrono::milliseconds kReopenInterval = Rotor::kReopenInterval;

    // A station for `settings`; nothing is opened until openLink(). It
    // lets other programs in through the factory `network` finds the first
    // time the settings ask for a listener; without one, a station that is
    // asked to listen reports that it cannot.
    explicit Station(const StationSettings &settings, NetworkServiceLoader network = {},
                     QObject *parent = nullptr);
    ~Station() override;

    const StationSettings &settings() const { return m_settings; }
    // Whether `settings` let other programs in (a listener, the UDP ports,
    // the web page or the shack network): then a station has more to do
    // than one rotor's turns, and a lost line ends nothing but that rotor's.
    static bool servesOtherPrograms(const StationSettings &settings);

    // The rotors, the first first: the station's own, then other
    // stations' (rotorState().station names the owner).
    int rotorCount() const override;
    int ownRotorCount() const { return int(m_rotors.size()); }
    // An own rotor's link and target; nothing for another station's.
    Rotor *rotor(int index) const;
    // The rotor the window drives; 0, and no rotor at all, while a station
    // with none of its own has none listed either.
    int selectedRotor() const override { return m_selected; }
    // Makes `index` the rotor the window drives; nothing for no such rotor.
    void selectRotor(int index);

    using StationAccess::turn;

    // The selected rotor's device (or HOST:PORT; for another station's
    // rotor, that station's name) and link.
    QString device() const;
    LinkState linkState() const;

    // Opens every rotor's controller. Returns an empty text, or the report
    // of why the first cannot be opened; `missingAdvice` ends the report for
    // a serial device that does not exist (where the user names another).
    // Another rotor that cannot be opened is reported by linkFailed and
    // tried again until it opens.
    QString openLink(const QString &missingAdvice);
    // After a failed openLink(): tries the first rotor's device again every
    // kReopenInterval until it opens, whatever its reconnect setting.
    void keepTryingLink();
    // Listens for other programs as the settings say; the reports of what
    // cannot listen, or an empty text.
    QString openNetwork();

    // Puts `next` in use whole, or nothing of it: the network listeners
    // first, then the links (a new one only for a rotor whose controller,
    // device or speed changed, or whose link is not open), and then writes
    // the settings file. Returns the report of what failed, or an empty
    // text; after a failure the station is as it was.
    QString apply(const StationSettings &next, const QString &missingAdvice);

    // The window's arithmetic on its stored azimuth, as the rotator's
    // commands do it: 2 degrees clockwise or anticlockwise, wrapping at
    // north; turned round by 180 degrees (the long path).
    static double jogged(double azimuthDeg, bool clockwise);
    static double turnedRound(double azimuthDeg);
    // The window's turn of the selected rotor: as turn(), but the user
    // who asked reads the reason of a refusal, so it is neither counted nor
    // noted. Nothing is sent, and no reason given, while the link is lost.
    TurnResult turnSelected(const Aim &aim);
    // The window's aim at a call: `aim` (found) is turned to as
    // turnSelected() turns; once it is, the call is the last one aimed at.
    TurnResult turnSelectedToCall(const CallBearing &aim);
    // Stops the selected rotor where it is, ahead of any turn still waiting.
    void stopRotator();

    // StationAccess: requests from other programs. They never wait and
    // never ask the user anything; a refused one changes nothing and is
    // noted on standard error, at most once a second.
    RotorState rotorState(int rotor) const override;
    TurnResult turn(int rotor, const Aim &aim) override;
    TurnResult jog(int rotor, bool clockwise, const QString &holder = QString()) override;
    TurnResult park(int rotor, const QString &holder = QString()) override;
    TurnResult stopRotor(int rotor) override;
    TurnResult move(int rotor, Move way, int speed) override;
    TurnResult track(int rotor, std::optional<vurn::SkyBody> body,
                     const QString &holder = QString()) override;
    TurnResult takeLease(int rotor, const QString &holder,
                         std::optional<std::chrono::milliseconds> lapse = std::nullopt,
                         bool takeOver = false) override;
    bool releaseLease(int rotor, const QString &holder) override;
    std::optional<int> rotorWithId(const QString &id) const override;
    QString stationLocator() const override { return m_settings.locator; }
    QString aimedLocator() const override { return m_aimedLocator; }
    void reportDx(const QString &call, const QString &grid, const QString &deGrid) override;
    void reportWind(double speed, const QString &topic) override;

    // Aiming at a call sign's entity and at named headings. The country
    // file is read the first time a call is looked up, and kept.
    CallBearing callBearing(const QString &call, bool longPath = false,
                            const QString &from = QString()) const override;
    TurnResult aimRotorAtCall(int rotor, const CallBearing &aim, const Aim &with = Aim()) override;
    std::optional<AimedCall> aimedCall() const override { return m_aimedCall; }
    QList<Preset> presets() const override;
    TurnResult turnRotorToPreset(int rotor, const QString &name, const Aim &with = Aim()) override;

    // The station being worked, as WSJT-X or JTDX last reported it.
    struct Dx {
        QString call;
        QString grid;   // its locator
        QString deGrid; // the locator the reporting program has for this station
    };
    const Dx &dx() const { return m_dx; }

    // Requests from other programs refused (out of range, no link, no such
    // rotor) since the station started.
    quint64 refusedRequests() const { return m_refusedRequests; }

signals:
    // The selected rotor's target and heading.
    void targetChanged(double azimuthDeg);
    void headingChanged(double azimuthDeg);
    void linkStateChanged(Station::LinkState state);
    // A rotor's target, heading, link or lease changed (the map follows
    // them all): that rotor's alone, so that nothing else is read again.
    void rotorChanged(int index);
    // Who holds a rotor's control lease changed (rotorState().lease).
    void leaseChanged(int index);
    // Another rotor is selected, or the rotors changed.
    void selectedRotorChanged(int index);
    // Rotor `index`'s link failed. `final`: it is closed for good and the
    // program has nothing left to do but end; otherwise it comes back by itself.
    void linkFailed(const QString &report, bool final, int index);
    // A new choice was put in use (apply()).
    void settingsChanged();
    // The station that owns rotor `index` answered a request passed on to
    // it: done, or refused and why (a refusal is also noted, as any other).
    void remoteAnswered(int index, const TurnResult &result);
    // A rotor began or ended following a body; `why` says why it ended.
    void trackingChanged(int index, const QString &why);
    // Another DX station is being worked, or its locator changed (dx()).
    void dxChanged(const QString &call, const QString &grid, const QString &deGrid);
    // Another call was aimed at, or a locator in place of one (aimedCall()).
    void aimedCallChanged();

private:
    // Rotor `index`'s choice as it runs: its name filled in, and
    // reconnecting unless it is the station's one rotor and serves no other
    // program.
    ControllerChoice running(const ControllerChoice &choice, int index) const;
    void makeRotors();
    void watch(int index);
    QString applyNetwork(const StationSettings &settings);
    // turn() once the storm park lets it: the lease, then the rotor.
    TurnResult turnRotor(int index, const Aim &aim);
    // HeldForWind while the rotors are held for the wind.
    TurnResult windRefusal() const;
    // Rotor `index` parked for the wind, whoever holds it.
    void parkForWind(int index);
    Aim parkAim(int index) const;
    // Counts and notes a request from another program that was refused.
    TurnResult remote(TurnResult refused, const QString &what);
    TurnResult noRotor(int index);
    // The window's refusal while a station with no rotor of its own has
    // none listed either.
    TurnResult noRotorYet() const;
    // LeaseHeld when another than `holder` holds rotor `index`'s lease.
    TurnResult leaseRefusal(int index, const QString &holder) const;
    // Rotor `index` changed: its watchers and the network are told.
    void changed(int index);
    void tellNetwork();

    // Other stations' rotors, while the shack network has a broker.
    RemoteRotors *remotes() const;
    // Another station's rotor `index` among remotes()' rotors; nothing for
    // an own rotor.
    std::optional<int> remoteOf(int index) const;
    // `request` passed on to remote rotor `index`'s station; a refusal
    // noted and counted when `counted` (a request of another program's).
    TurnResult passOn(int index, const RemoteRotors::Request &request, bool counted = true);
    // A turn passed on; once it is, the aim's locator is the last aimed at.
    TurnResult passOnTurn(int index, const Aim &aim, bool counted);
    void remoteAnswer(const QString &id, const TurnResult &result);
    // The remote rotors changed: `rotor` alone, or the list.
    void remoteChanged(std::optional<int> rotor);
    // Who is told of the remote rotors' changes, after each apply.
    void watchRemotes();
    // Counts a refused request; notes it at most once a second.
    void noteRefusal(const QString &text);
    // The selected rotor's figures, as its watchers are told them now.
    void noteSelectedShown();

    StationSettings m_settings;
    std::vector<std::unique_ptr<Rotor>> m_rotors;
    // Each rotor's id and control lease, with the timer it lapses by.
    QStringList m_ids;
    struct LeaseSlot {
        ControlLease lease;
        std::unique_ptr<QTimer> lapse;
    };
    std::vector<LeaseSlot> m_leases;
    int m_selected = 0;
    NetworkServiceLoader m_networkLoader;
    std::unique_ptr<NetworkService> m_network;
    quint64 m_refusedRequests = 0;
    QElapsedTimer m_lastRefusalNote;
    Dx m_dx;
    QString m_aimedLocator;
    // Keeps `locator` as the last one aimed at (see StationAccess::aimedLocator()).
    void noteAimed(const QString &locator);

    std::optional<AimedCall> m_aimedCall;
    // The rotors parked and held for the wind.
    StormHold m_storm;
    // The remote rotors as last told: the list's ids, and each one's state.
    QList<RotorState> m_remoteSeen;
    // The owners' last refusals, by remote rotor id (RotorState::ownerRefusal).
    QHash<QString, RotorState::OwnerRefusal> m_ownerRefusals;
    // The selected rotor's target, heading and link as its watchers were
    // last told of them (for another station's, whose changes come whole).
    struct Shown {
        double targetDeg = 0.0;
        std::optional<double> headingDeg;
        QString link;
    };
    Shown m_shown;
    // Keeps `aim`'s call as the last one aimed at, in place of any locator.
    void noteAimedCall(const CallBearing &aim);
};
