#pragma once

// What the station offers the programs that aim through it (rotctld
// clients, logger packets, WSJT-X, the web page): their one way to the
// rotors. The network code holds this interface, never a link or a window,
// and answers its clients from what it reads here.
//
// Header only, so that the network module, loaded on demand, needs none of
// the station's code: the station implements it, the module calls it.

#include "station/aim.h"
#include "sky/skyposition.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

class StationAccess
{
public:
    using Outcome = TurnOutcome;

    // How long a reported heading stays fresh without another reading, ms:
    // a controller polled every second has missed three answers by then.
    static constexpr int kHeadingStaleMs = 3000;
    // Where a rotor parks unless its section says otherwise ([rotator]
    // park=AZ or park=AZ,EL): north, at its lowest elevation.
    static constexpr double kParkAzimuthDeg = 0.0;

    // Who may turn a rotor: one holder at a time (a web user, an operating
    // position), since when, and how long without a command of theirs
    // before the lease lapses by itself (none: until they release it). The
    // station's own doors (the window, rotctld clients, loggers' packets)
    // ask as nobody in particular and are not held back; Stop is obeyed
    // from anyone allowed to write.
    struct ControlLease {
        QString holder; // empty: nobody holds it
        QDateTime since;
        std::optional<std::chrono::milliseconds> lapse;

        bool held() const { return !holder.isEmpty(); }
    };

    // The station's rotors parked and held for the wind ([mqtt] stormPark):
    // turns are refused (TurnCode::HeldForWind) until the speed read has
    // stayed below the limit for the quiet time; Stop is obeyed throughout.
    struct WindHold {
        double speed = 0.0; // the speed last read, in the wind topic's units
        double limit = 0.0; // [mqtt] stormPark
        QString unit;       // as stormPark= names it; empty: none
        QString topic;      // the topic the speed was last read on
        QDateTime since;    // when the rotors were parked
        // When turns are taken again if the speed stays below the limit;
        // invalid while the last speed read is at or above it.
        QDateTime until;
        QString reason; // in the station's words, as a refused turn says it
    };

    // One rotor as other programs see it. Every azimuth and elevation here
    // is the antenna's, never the controller's own position.
    struct RotorState {
        // Its stable identity: its name lower-cased, each run of other
        // characters than letters and digits a "-" ("Tower 2 (40m)" is
        // "tower-2-40m"); without a name, or where another rotor has that
        // one, its section's ("rotor1" for [rotator], "rotor2" for
        // [rotator2] ...).
        // Another station's rotor, seen on the shack network: "<rotor>@<station>"
        // ("tribander@shack-1"), so that it never meets an own rotor's id.
        QString id;
        QString name; // its own, or "Rotor N"; another station's: "Tribander at shack-1"
        // The station on the shack network that owns it, which judges and
        // plans every request for it; empty for the station's own rotors.
        QString station;
        QStringList bands;                  // as N1MM writes them; empty: none named
        double targetDeg = 0.0;             // what was last asked of it
        std::optional<double> headingDeg;   // where the controller reads one
        std::optional<qint64> headingAgeMs; // how long ago it was read
        // What last went to the controller; nothing before any turn, or
        // since a stop.
        std::optional<double> sentDeg;
        // Stopped, and not sent anywhere since.
        bool stopped = false;
        // The bearings the antenna can be pointed at, degrees: {minimum,
        // maximum} (Rotor::antennaAzimuthRange()); the station judges each aim.
        std::pair<double, double> range{0.0, 360.0};
        // The controller is past the zenith: the antenna looks the other way
        // round from the controller's azimuth (its bearing and elevation
        // here are the antenna's all the same).
        bool overTheTop = false;
        // Who may turn it.
        ControlLease lease;
        // An azimuth-elevation rotor: the elevation last asked for (nothing
        // for an aim in azimuth only), the one read, and those it takes.
        bool hasElevation = false;
        std::optional<double> targetElevationDeg;
        std::optional<double> elevationDeg;
        std::pair<double, double> elevationRange{0.0, 90.0};
        bool linkAvailable = false;
        // Its link in a word: "open", "lost" (coming back by itself) or
        // "closed"; for another station's rotor, as that station says, or
        // "unreachable" while the broker or that station is gone (then
        // every request for it is refused at once).
        QString link = QStringLiteral("closed");
        // The name is the user's own, not the "Rotor N" stand-in.
        bool ownName = false;
        // The body it follows, if any; while it is below, when and where
        // it rises ("the Moon rises at 09:12 UTC at 243°.").
        std::optional<vurn::SkyBody> tracking;
        QString trackingNote;
        // Where the followed body stands, to the whole degree.
        std::optional<vurn::SkyPosition> body;
        // Why it last stopped following a body, until it follows one again.
        QString trackingEnded;
        // Its controller can be moved one way (move()).
        bool canMove = false;
        // Parked for the wind, and held; nothing: turned as asked.
        std::optional<WindHold> windHold;
        // Another station's rotor: why its owner refused the last request
        // passed on to it, and when the answer came; nothing since one it
        // carried out.
        struct OwnerRefusal {
            QString reason;
            QDateTime at;
        };
        std::optional<OwnerRefusal> ownerRefusal;

        // Another station's rotor.
        bool isRemote() const { return !station.isEmpty(); }
        // Where the antenna points: the heading, else the target.
        double position() const { return headingDeg.value_or(targetDeg); }
        // Its elevation: the one read, else the target's, else the horizon
        // (and always the horizon for a rotor turned in azimuth only).
        double elevation() const { return elevationDeg.value_or(targetElevationDeg.value_or(0.0)); }
        // Following a body in a line, for a corner of the map: "Following
        // the Moon at 243°, 12° up", "Waiting: the Moon rises at 09:12 UTC
        // at 243°.", why it ended, or nothing.
        QString trackingLine() const
        {
            if (!trackingNote.isEmpty())
                return QStringLiteral("Waiting: ") + trackingNote;
            if (!tracking)
                return trackingEnded;
            QString line = *tracking == vurn::SkyBody::Sun ? QStringLiteral("Following the Sun")
                                                           : QStringLiteral("Following the Moon");
            if (body)
                line +=
                    QStringLiteral(" at %1°, %2° up").arg(body->azimuthDeg).arg(body->elevationDeg);
            return line;
        }
        // A heading was read, but none again for kHeadingStaleMs.
        bool headingStale() const { return headingAgeMs && *headingAgeMs >= kHeadingStaleMs; }
    };

    virtual ~StationAccess() = default;

    virtual int rotorCount() const = 0;
    // The rotor the window drives, and the one requests without a rotor of
    // their own go to.
    virtual int selectedRotor() const = 0;
    // `rotor` from 0 to rotorCount() - 1.
    virtual RotorState rotorState(int rotor) const = 0;

    // Turns `rotor` as `aim` asks, judged by the rotor (Rotor::turn():
    // rounded, brought into 0 to 360, checked in the antenna's frame,
    // planned once); the aim's bearing becomes its target. A holder's aim
    // is refused (TurnCode::LeaseHeld) while another holds the rotor's
    // lease, and takes a lease nobody holds when it is carried out. A
    // refused request changes nothing; the aim's locator, once the turn is
    // sent, is the last locator aimed at.
    virtual TurnResult turn(int rotor, const Aim &aim) = 0;
    // `rotor`'s target moved 2 degrees clockwise (or anticlockwise), as the
    // window's jogs move it, and turned to.
    virtual TurnResult jog(int rotor, bool clockwise, const QString &holder = QString()) = 0;
    // Turns `rotor` to its park position ([rotator] park=), as turn().
    virtual TurnResult park(int rotor, const QString &holder = QString()) = 0;
    virtual TurnResult stopRotor(int rotor) = 0;
    // Moves `rotor`'s antenna one way, at `speed` (Hamlib's 1 to 100, or -1
    // for the controller's own) where its controller takes one, until a
    // stop or the next turn. Refused for a controller that cannot move, and
    // up or down for a rotor turned in azimuth only.
    virtual TurnResult move(int rotor, Move way, int speed) = 0;

    // `rotor`'s control lease taken by `holder`: when nobody holds it, when
    // `holder` does (its time renewed), or `takeOver` from whoever does.
    // Refused (TurnCode::LeaseHeld, naming the holder) otherwise; NoRotor
    // for no such rotor. `lapse`: how long it stays without a command of
    // the holder's (none: until released).
    virtual TurnResult takeLease(int rotor, const QString &holder,
                                 std::optional<std::chrono::milliseconds> lapse = std::nullopt,
                                 bool takeOver = false) = 0;
    // Gives `rotor`'s lease up if `holder` holds it; whether it did.
    virtual bool releaseLease(int rotor, const QString &holder) = 0;
    // The rotor whose id is `id` (RotorState::id); nothing for none.
    virtual std::optional<int> rotorWithId(const QString &id) const = 0;
    // `rotor` follows `body` (the Sun, the Moon) from the station's locator
    // until another aim or a stop arrives; nothing: it follows none. Refused
    // without a station locator.
    virtual TurnResult track(int rotor, std::optional<vurn::SkyBody> body,
                             const QString &holder = QString()) = 0;

    // The station's own Maidenhead locator; empty when none is set.
    virtual QString stationLocator() const = 0;
    // The last locator a turn was aimed at (Aim::locator), upper case, one
    // Calculate's checks pass or a Maidenhead locator of 2 to 8 characters
    // (StrictLocator() in geometry/locator.h); empty before any, and after
    // a turn to a text that is neither.
    virtual QString aimedLocator() const = 0;

    // The station being worked, as a digital-mode program (WSJT-X, JTDX)
    // reports it: the DX station's call and locator, and the locator the
    // program has for this station (each empty where it has none).
    virtual void reportDx(const QString &call, const QString &grid, const QString &deGrid) = 0;
    // A wind speed read on the shack network's `topic` (finite, not
    // negative, in that topic's own units): the station parks every rotor
    // at [mqtt] stormPark and above, and holds them (WindHold).
    virtual void reportWind(double speed, const QString &topic) = 0;

    // The selected rotor's target, heading, link word and where it points.
    double target() const { return rotorState(selectedRotor()).targetDeg; }
    std::optional<double> heading() const { return rotorState(selectedRotor()).headingDeg; }
    QString linkStateText() const { return rotorState(selectedRotor()).link; }
    double position() const { return rotorState(selectedRotor()).position(); }

    // ---- Aiming at a call sign's entity, and at named headings ----

    // Where the DXCC entity a call is operated from lies (after the country
    // file, CountryFile::lookup()), seen from a locator: the station's own
    // unless callBearing() is given another.
    struct CallBearing {
        enum class Problem {
            None,
            UnknownCall,   // the country file places the call in no entity
            NoLocator,     // no station locator, or none to aim from
            NoCountryFile, // the country file cannot be read or is damaged
        };
        Problem problem = Problem::None;
        QString why;               // the problem in a sentence; empty without one
        QString call;              // as asked for, trimmed and upper case
        QString entity;            // "Japan"
        double latitudeDeg = 0.0;  // the entity's point, north positive
        double longitudeDeg = 0.0; // east positive
        // The antenna's bearing, whole degrees, and whole statute miles;
        // along the long path when it was asked for.
        double azimuthDeg = 0.0;
        double distanceMi = 0.0;
        bool longPath = false;

        bool found() const { return problem == Problem::None; }
    };
    // The last call a turn was aimed at (aimRotorAtCall()), with its entity
    // and point; nothing before any, and after a turn aimed at a locator.
    struct AimedCall {
        QString call;
        QString entity;
        double latitudeDeg = 0.0;
        double longitudeDeg = 0.0;
    };

    // The longest call sign taken: compound ones such as "VP2V/K1ABC/P" are
    // well within it.
    static constexpr qsizetype kMaxCallChars = 20;
    // Whether `call` (upper case) is 1 to kMaxCallChars letters A-Z,
    // digits and "/": anything else is never looked up.
    static bool isCallText(const QString &call)
    {
        if (call.isEmpty() || call.size() > kMaxCallChars)
            return false;
        for (const QChar c : call) {
            if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                  || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('/')))
                return false;
        }
        return true;
    }

    // The bearing of `call`'s entity, the short path or the long one, from
    // the locator `from` (a Maidenhead locator, StrictLocator()); from the
    // station's own when it is empty.
    virtual CallBearing callBearing(const QString &call, bool longPath = false,
                                    const QString &from = QString()) const = 0;
    // Turns `rotor` to `aim`, a callBearing() that was found; as turn(),
    // with the elevation and holder of `with`. Once the turn is sent, the
    // call is the last one aimed at.
    virtual TurnResult aimRotorAtCall(int rotor, const CallBearing &aim,
                                      const Aim &with = Aim()) = 0;
    virtual std::optional<AimedCall> aimedCall() const = 0;

    // A named heading of the settings file ([presets] NAME=AZIMUTH); the
    // azimuth is the antenna's bearing.
    struct Preset {
        QString name;
        double azimuthDeg = 0.0;
    };
    // Every named heading, in the file's order.
    virtual QList<Preset> presets() const = 0;
    // Turns `rotor` to the named heading `name` (as written in the file),
    // with the elevation and holder of `with`; refused (NotFound), and
    // counted, when there is none of that name.
    virtual TurnResult turnRotorToPreset(int rotor, const QString &name,
                                         const Aim &with = Aim()) = 0;
};
