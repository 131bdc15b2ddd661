#pragma once

// One rotor of the station: its controller link, the azimuth its antenna
// was last sent to (the target), the heading the controller reports, and
// the link's life. The station holds one to eight of them.
//
// A position has two frames. The antenna's bearing is what operators and
// every other program speak: the target, the heading, what was sent. The
// controller's position is what goes on the line: the bearing less the
// antenna's offset, by whole turns into an overlap controller's range, and
// turned round for an antenna used the other way (rotorplan.h). A plain
// rotor's two frames are the same. The controller's readings are turned
// into the antenna's bearing as they arrive, so nothing but the link and
// the plan ever holds a controller position.
//
// The target is what was last asked of the rotor, whole degrees; sent() is
// what last went to the controller, until a stop.
//
// When the link fails:
//   - with reconnect on, the rotor reports it once (linkFailed, not final)
//     and opens the same device name again every kReopenInterval until it
//     opens;
//   - with reconnect off, a link whose failure is final (the built-in
//     line) is closed and reported as final; any other link (Hamlib) is
//     reported and opens again on the next command by itself.

#include "rotator/rotatorlink.h"
#include "station/aim.h"
#include "station/rotorplan.h"
#include "station/settings.h"
#include "sky/skyposition.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Rotor : public QObject
{
    Q_OBJECT

public:
    enum class LinkState {
        Closed, // never opened, or failed for good
        Open,   // commands go out
        Lost,   // failed; reopened as soon as the device is back
    };

    // How often a lost link is tried again.
    static constexpr std::chrono::milliseconds kReopenInterval = std::chrono::seconds(2);

    explicit Rotor(const ControllerChoice &choice, QObject *parent = nullptr);
    ~Rotor() override;

    const ControllerChoice &choice() const { return m_choice; }
    QString name() const;
    QString device() const { return m_choice.device(); }
    LinkState linkState() const { return m_linkState; }
    bool linkAvailable() const;

    // Opens the controller. Returns an empty text, or the report of why it
    // cannot be opened; `missingAdvice` ends the report for a serial device
    // that does not exist.
    QString openLink(const QString &missingAdvice);
    // Tries the same device again every kReopenInterval until it opens.
    void keepTryingLink();
    // The report of the last link that failed to open where opening again
    // cannot cure it (RotatorLink::openCannotWork()); empty otherwise.
    QString unworkableReport() const { return m_unworkableReport; }
    // A link opened for `choice`, not yet in use; nothing and the report
    // when it cannot be opened. The link in use lets go of a device the new
    // one wants, and takes it back when the new one fails.
    std::unique_ptr<RotatorLink> prepareLink(const ControllerChoice &choice,
                                             const QString &missingAdvice, QString *report);
    // Puts `choice` in use with `link` (from prepareLink), or with the link
    // in use when `link` is empty.
    void adopt(const ControllerChoice &choice, std::unique_ptr<RotatorLink> link);
    // Whether `choice` needs another link than the one in use.
    bool needsNewLink(const ControllerChoice &choice) const;

    // The antenna's bearing last asked for, and its elevation (nothing for
    // an aim in azimuth only).
    double target() const { return m_target; }
    std::optional<double> targetElevation() const { return m_targetElevationDeg; }
    // Whether the rotor turns in elevation too.
    bool hasElevation() const { return m_choice.elevation; }
    // The antenna's elevation the controller last reported; nothing for a
    // rotor without an elevation axis, or before a reading.
    std::optional<double> elevation() const { return m_elevationDeg; }
    // The antenna's bearing the controller last reported.
    std::optional<double> heading() const { return m_headingDeg; }
    // The antenna's bearing last sent to the controller; nothing before any
    // turn went out, or since a stop.
    std::optional<double> sent() const { return m_sentDeg; }
    // The rotor was stopped, and nothing was sent since.
    bool stopped() const { return m_stopped; }
    // Readings dropped as outside the controller's range.
    quint64 droppedReadings() const { return m_droppedReadings; }
    // How long ago the heading was last read, milliseconds; none before a
    // reading or while none is asked for.
    std::optional<qint64> headingAgeMs() const;
    // The heading where it is read, else the target.
    double position() const { return m_headingDeg.value_or(m_target); }
    // The azimuths the antenna can be turned to, degrees: the rotor's own
    // range where set, else the controller's.
    std::pair<double, double> azimuthRange() const;
    // The elevations the antenna can be turned to, degrees: the rotor's own
    // range where set, else the controller's.
    std::pair<double, double> elevationRange() const;
    // The bearings the antenna can be pointed at, as other programs are
    // told them: {minimum, maximum}, 0 to 360 where it reaches every bearing
    // (or where those it reaches cross north; the rotor judges each aim).
    std::pair<double, double> antennaAzimuthRange() const;
    // What the link carries (RotatorCaps); the defaults without a link.
    RotatorCaps caps() const;
    // The controller is over the top: past the zenith, the antenna looks
    // the other way round (where it was read, else where it was sent).
    bool overTheTop() const
    {
        const auto &at = m_controllerHeading ? m_controllerHeading : m_sentController;
        return at && at->elevationDeg && *at->elevationDeg > kZenithDeg;
    }

    // The one turn, whoever asks: rounds `aim` to the line's steps, brings
    // every finite azimuth into 0 to 360 (a number that is none is
    // refused), checks it against the rotor's ranges and the link's caps in
    // the antenna's frame, plans the controller position once and hands it
    // to the link. The aim's bearing becomes the target when it passes the
    // checks; nothing changes when it does not. An aim equal to the last one
    // sent (in the line's steps), or within the rotor's tolerance of it, is
    // taken but held back (TurnCode::Held), unless the rotor was stopped
    // since or its heading shows it stopped elsewhere. On a rotor turned in
    // elevation too, an aim of an azimuth alone keeps the elevation last
    // asked for; an elevation past the zenith is the asker's side, and is
    // sent as asked.
    TurnResult turn(const Aim &aim);
    // Stops the rotator where it is; it no longer follows a body either.
    void stop();
    // Moves the antenna one way until a stop or the next turn, at `speed`
    // where the controller takes one; nothing was sent to a position
    // meanwhile (sent() is none). It no longer follows a body either.
    TurnResult move(Move way, int speed);
    // Whether the link can move the antenna one way.
    bool canMove() const;

    // How often a followed body is aimed at again: the Sun and the Moon
    // move about a quarter of a degree a minute.
    static constexpr std::chrono::seconds kTrackInterval{10};
    // A pass is planned from the body's place this often along it.
    static constexpr std::chrono::seconds kPassStep{60};
    // The longest pass planned ahead, and how far ahead a rise is looked
    // for: a Moon that stays up (or down) longer is planned again later.
    static constexpr std::chrono::hours kLongestPass{24};
    static constexpr std::chrono::hours kRiseSearch{48};
    // How much earlier than it needs the rotor sets off for a rise point.
    static constexpr std::chrono::seconds kRiseMargin{30};
    // Follows `body` as seen from `latitudeDeg`, `longitudeDeg`: the rotor
    // is turned to it now and every kTrackInterval while the body stands at
    // or above its lowest elevation (the horizon for a rotor turned in
    // azimuth only, which follows the azimuth), whole degrees. Each pass is
    // planned whole as it begins (rotorplan.h, PlanPass()), so that the
    // rotor keeps to one way of following it, over the top or not, for all
    // of it. While the body is lower the rotor waits, says when and where
    // it rises (trackingNote()), and sets off for the rise point at its
    // lowest elevation in time to be there, at the rotor's speeds. Any
    // other turn, or a stop, ends it.
    void track(vurn::SkyBody body, double latitudeDeg, double longitudeDeg);
    // Ends following, with the reason told by trackingChanged() and kept
    // (trackingEnded()).
    void endTracking(const QString &why);
    // The body the rotor follows, if any.
    std::optional<vurn::SkyBody> tracking() const { return m_trackedBody; }
    // While the followed body is below: when and where it rises ("the Moon
    // rises at 09:12 UTC at 243°."); empty otherwise.
    QString trackingNote() const { return m_trackingNote; }
    // Why the rotor last stopped following a body ("Rotor 1 no longer
    // follows the Moon: another aim arrived."), until it follows one again.
    QString trackingEnded() const { return m_trackingEnded; }
    // Where the followed body stands, to the whole degree, as last looked
    // at (every kTrackInterval); nothing while none is followed.
    std::optional<vurn::SkyPosition> bodyPosition() const { return m_bodyPosition; }
    // The clock the body is followed by (the system's unless set).
    using TrackClock = std::function<std::chrono::system_clock::time_point()>;
    void setTrackClock(TrackClock clock);

    // A pass planned from `start`: the controller's position every
    // kPassStep while the body stays up.
    struct PassPlan {
        std::chrono::system_clock::time_point start;
        std::vector<vurn::ControllerPosition> positions;
    };
    // The next rise of a body that is below: when, and at what azimuth.
    struct Rise {
        std::chrono::system_clock::time_point at;
        double azimuthDeg = 0.0;
    };
    // What the planner works out from a moment: for a body below, its
    // next rise (none within kRiseSearch: nothing) and the pass from it;
    // for a body up, the pass from the moment.
    struct TrackPlan {
        bool up = false;
        std::optional<Rise> rise;
        PassPlan pass;
    };

signals:
    void targetChanged(double azimuthDeg);
    void headingChanged(double azimuthDeg);
    // A turn went out, or the rotor was stopped (sent(), stopped()).
    void sentChanged();
    void linkStateChanged(Rotor::LinkState state);
    // The link failed. `final`: it is closed for good.
    void linkFailed(const QString &report, bool final);
    // The link opened its controller again by itself; its range may differ.
    void linkReopened();
    // The rotor began or ended following a body (tracking()); `why` says
    // which body it no longer follows and why, or is empty.
    void trackingChanged(const QString &why);
    // The followed body began or ended waiting below (trackingNote()).
    void trackingNoteChanged();
    // The followed body moved by a whole degree, or is followed no more
    // (bodyPosition()).
    void bodyPositionChanged();

private:
    vurn::RotorGeometry geometry(bool bothWays) const;
    // An aim judged: the controller position to send and the antenna's
    // bearing and elevation it points at, or the refusal.
    struct Judgement {
        std::optional<vurn::ControllerPosition> position;
        double azimuthDeg = 0.0;
        std::optional<double> elevationDeg;
        TurnResult refusal;
    };
    // `planned`: where a planned pass has the controller be, to plan from
    // in place of where it is.
    Judgement judge(const Aim &aim,
                    std::optional<vurn::ControllerPosition> planned = std::nullopt) const;
    // Whether the judged aim is held back: the one last sent (unless
    // `resend`), or within the tolerance of it, and the controller not
    // stopped since.
    bool holdsBack(const Judgement &judged, bool resend) const;
    void send(const vurn::ControllerPosition &position, bool bothWays);
    // Sends the last turn again on a line that came back.
    void resume();
    // Takes a reading of the controller's position: the elevation comes
    // just before the azimuth it goes with.
    void takeReading(double controllerDeg);
    void takeElevationReading(double controllerElevationDeg);
    // The turn itself, whoever asks: turn() and the body followed.
    TurnResult turnAim(const Aim &aim,
                       std::optional<vurn::ControllerPosition> planned = std::nullopt);
    void followBody();
    // Where the controller is (its heading), else where it was last sent.
    std::optional<vurn::ControllerPosition> controllerPosition() const;
    // The body's place at `time`, and the lowest elevation it is followed at.
    vurn::SkyPosition bodyAt(std::chrono::system_clock::time_point time) const;
    double lowestElevation() const;
    // The pass plan covers `time`.
    bool passCovers(std::chrono::system_clock::time_point time) const;
    // Plans from `now` off the event loop's thread: the Moon's place takes
    // a millisecond or more to work out, and a pass or a rise needs
    // hundreds of them. takePlan() has the answer.
    void startPlanning(std::chrono::system_clock::time_point now);
    void takePlan(int generation, const TrackPlan &plan);
    // While the body is below and its rise is known: turns to the rise
    // point when it is time.
    void setOffForRise(std::chrono::system_clock::time_point now);
    void setTrackingNote(const QString &note);
    void setBodyPosition(const vurn::SkyPosition &body);
    // Whether `aim` is within the tolerance of the last turn sent.
    bool withinTolerance(double bearingDeg, std::optional<double> elevationDeg) const;
    void useLink(std::unique_ptr<RotatorLink> link);
    void setLinkState(LinkState state);
    void handleLinkFailure(const QString &report);
    void startReopening();
    void reopenLink();
    void followHeading();

    ControllerChoice m_choice;
    std::unique_ptr<RotatorLink> m_link;
    LinkState m_linkState = LinkState::Closed;
    QString m_unworkableReport;
    QTimer m_reopenTimer;
    double m_target = 0.0;
    std::optional<double> m_targetElevationDeg;
    std::optional<double> m_headingDeg;
    std::optional<double> m_elevationDeg;
    QElapsedTimer m_headingRead;
    std::optional<double> m_sentDeg;
    std::optional<double> m_sentElevationDeg;
    bool m_stopped = false;
    // The last turn treated the antenna as working both ways.
    bool m_sentBothWays = false;
    // The controller's own frame: its last reading and the position last
    // sent, for choosing the nearer of several positions.
    std::optional<vurn::ControllerPosition> m_controllerHeading;
    std::optional<vurn::ControllerPosition> m_sentController;
    // The last two readings were the same: the controller stands still.
    bool m_headingSteady = false;
    // The elevation of the reading under way, until its azimuth arrives.
    std::optional<double> m_readingElevationDeg;
    quint64 m_droppedReadings = 0;
    // The body followed, from where, and the timer of its next aim.
    std::optional<vurn::SkyBody> m_trackedBody;
    double m_observerLatitudeDeg = 0.0;
    double m_observerLongitudeDeg = 0.0;
    QTimer m_trackTimer;
    TrackClock m_clock;
    // The pass being followed, or the next one while the body is below.
    std::optional<PassPlan> m_pass;
    // The next rise while the body is below, and whether the rotor has
    // been sent to its rise point.
    std::optional<Rise> m_rise;
    bool m_sentForRise = false;
    // The body does not rise within kRiseSearch: looked for again then.
    std::optional<std::chrono::system_clock::time_point> m_noRiseUntil;
    // A planner at work, and which; an answer for an earlier one (tracking
    // ended or began again meanwhile) is dropped.
    bool m_planning = false;
    int m_planGeneration = 0;
    // Where a planner that finishes posts its answer; cleared as the rotor
    // goes, so that one finishing later posts nothing.
    struct PlannerMailbox;
    std::shared_ptr<PlannerMailbox> m_mailbox;
    QString m_trackingNote;
    QString m_trackingEnded;
    std::optional<vurn::SkyPosition> m_bodyPosition;
};
