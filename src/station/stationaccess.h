#pragma once

// What the station offers the programs that aim through it (rotctld
// clients, logger packets, WSJT-X, the web page): their one way to the
// rotors. The network code holds this interface, never a link or a window,
// and answers its clients from what it reads here.
//
// Header only, so that the network module, loaded on demand, needs none of
// the station's code: the station implements it, the module calls it.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class StationAccess
{
public:
    // What became of a request.
    enum class Outcome {
        Done,     // handed to the controller
        Refused,  // no such rotor, or its controller cannot point there; nothing sent
        NoLink,   // no controller link at the moment (closed, lost, reopening)
    };

    // How long a reported heading stays fresh without another reading, ms:
    // a controller polled every second has missed three answers by then.
    static constexpr int kHeadingStaleMs = 3000;

    // One rotor as other programs see it. Every azimuth here is the
    // antenna's bearing, never the controller's own position.
    struct RotorState {
        QString name;        // its own, or "Rotor N"
        QStringList bands;   // as N1MM writes them; empty: none named
        double targetDeg = 0.0;           // what was last asked of it
        std::optional<double> headingDeg; // where the controller reads one
        std::optional<qint64> headingAgeMs; // how long ago it was read
        // What last went to the controller; nothing before any turn, or
        // since a stop.
        std::optional<double> sentDeg;
        // Stopped, and not sent anywhere since.
        bool stopped = false;
        // The azimuths it takes, degrees: {minimum, maximum}.
        std::pair<double, double> range{0.0, 360.0};
        bool linkAvailable = false;
        // Its link in a word, as linkStateText() says it.
        QString link = QStringLiteral("closed");
        // The name is the user's own, not the "Rotor N" stand-in.
        bool ownName = false;

        // Where the antenna points: the heading, else the target.
        double position() const { return headingDeg.value_or(targetDeg); }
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

    // Turns `rotor`'s antenna to `azimuthDeg` (whole degrees), which becomes
    // its target. `bothWays`: the antenna works both ways for this request.
    virtual Outcome turnRotor(int rotor, double azimuthDeg, bool bothWays = false) = 0;
    virtual Outcome stopRotor(int rotor) = 0;
    // GS-232 knows no park position: parking points the antenna north.
    virtual Outcome parkRotor(int rotor) = 0;

    // Turns `rotor` to `azimuthDeg`, the bearing of the Maidenhead locator
    // `locator` from wherever the caller aims from. As turnRotor(); once the
    // turn is sent, `locator` becomes the last locator aimed at.
    virtual Outcome aimRotor(int rotor, double azimuthDeg, const QString &locator) = 0;

    // The station's own Maidenhead locator; empty when none is set.
    virtual QString stationLocator() const = 0;
    // The last locator a turn was aimed at (aimRotor()), upper case, one
    // Calculate's checks pass or a Maidenhead locator of 2 to 8 characters
    // (StrictLocator() in geometry/locator.h); empty before any, and after
    // a turn to a text that is neither.
    virtual QString aimedLocator() const = 0;

    // The station being worked, as a digital-mode program (WSJT-X, JTDX)
    // reports it: the DX station's call and locator, and the locator the
    // program has for this station (each empty where it has none).
    virtual void reportDx(const QString &call, const QString &grid, const QString &deGrid) = 0;

    // The same for the selected rotor.
    Outcome turn(double azimuthDeg) { return turnRotor(selectedRotor(), azimuthDeg); }
    Outcome stop() { return stopRotor(selectedRotor()); }
    Outcome park() { return parkRotor(selectedRotor()); }
    double position() const { return rotorState(selectedRotor()).position(); }
    std::pair<double, double> azimuthRange() const { return rotorState(selectedRotor()).range; }
    bool linkAvailable() const { return rotorState(selectedRotor()).linkAvailable; }

    // The selected rotor's target, whole degrees, and the heading its
    // controller last reported (nothing where it is not read).
    virtual double target() const = 0;
    virtual std::optional<double> heading() const = 0;
    // The selected rotor's link in a word: "open", "lost" (coming back by
    // itself) or "closed".
    virtual QString linkStateText() const = 0;
    // `rotor`'s target moved 2 degrees clockwise (or anticlockwise), or
    // turned round by 180 degrees, and sent.
    virtual Outcome jogRotor(int rotor, bool clockwise) = 0;
    virtual Outcome turnRotorLongPath(int rotor) = 0;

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
        QString why;             // the problem in a sentence; empty without one
        QString call;            // as asked for, trimmed and upper case
        QString entity;          // "Japan"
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
    // Turns `rotor` to `aim`, a callBearing() that was found; as turnRotor().
    // Once the turn is sent, the call is the last one aimed at.
    virtual Outcome aimRotorAtCall(int rotor, const CallBearing &aim) = 0;
    virtual std::optional<AimedCall> aimedCall() const = 0;

    // A named heading of the settings file ([presets] NAME=AZIMUTH); the
    // azimuth is the antenna's bearing.
    struct Preset {
        QString name;
        double azimuthDeg = 0.0;
    };
    // Every named heading, in the file's order.
    virtual QList<Preset> presets() const = 0;
    // Turns `rotor` to the named heading `name` (as written in the file);
    // Refused, and counted, when there is none of that name.
    virtual Outcome turnRotorToPreset(int rotor, const QString &name) = 0;
};
