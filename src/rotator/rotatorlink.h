#pragma once

// What a rotor of the station asks of its rotator controller, whichever
// kind it is: the built-in GS-232 serial line (RotatorPort) or a Hamlib
// rotator. Each rotor holds one link at a time and never knows which kind
// it holds. A link speaks controller positions only: the rotor plans the
// antenna's bearing into one (rotorplan.h) before it asks, and turns each
// reading back into the antenna's bearing as it arrives.

#include "rotator/rotatorcommand.h"

#include <QObject>
#include <QString>

#include <optional>
#include <tuple>
#include <utility>

// What a link can carry, as data, as Hamlib's rot_caps hold it for each
// model: the controller positions its commands take, whether it moves an
// axis at a speed, and the finest step it sends. The rotor checks every
// planned position against these once, before anything is sent.
struct RotatorCaps {
    // Controller positions, degrees: azimuth clockwise from the
    // controller's zero, elevation above the horizon.
    double minAzimuthDeg = 0.0;
    double maxAzimuthDeg = 360.0;
    double minElevationDeg = 0.0;
    double maxElevationDeg = 90.0;
    // Turns an axis at a speed until stopped (Hamlib's rot_move).
    bool move = false;
    // The finest step a position is sent in, degrees.
    double resolutionDeg = 1.0;

    // An elevation axis that turns past the zenith to the back.
    bool overTheTop() const { return maxElevationDeg > 90.0; }
    bool carries(double azimuthDeg, std::optional<double> elevationDeg) const
    {
        return azimuthDeg >= minAzimuthDeg && azimuthDeg <= maxAzimuthDeg
               && (!elevationDeg
                   || (*elevationDeg >= minElevationDeg && *elevationDeg <= maxElevationDeg));
    }
};

class RotatorLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // How a report of a link lost during the session ends: what the user
    // of a link that does not come back by itself can do.
    static inline const QString kStartAgainAdvice =
        QStringLiteral("Check the controller's connection and start again.");
    static inline const QString kNextCommandAdvice =
        QStringLiteral("The next Rotate or jog tries it again.");

    // Opens the link. On failure emits failed() with a report naming the
    // controller and the reason, and returns false.
    virtual bool openLink() = 0;
    // Releases the controller; the link may be opened again afterwards.
    virtual void closeLink() = 0;

    // The device (or HOST:PORT) the link talks through, as the user named it.
    virtual QString device() const = 0;

    // The azimuths the controller takes, degrees clockwise from north:
    // {minimum, maximum}. Unless a link knows better, 0 to 360.
    virtual std::pair<double, double> azimuthRange() const { return {0.0, 360.0}; }

    // The elevations the controller takes, degrees above the horizon:
    // {minimum, maximum}. Unless a link knows better, 0 to 90.
    virtual std::pair<double, double> elevationRange() const { return {0.0, 90.0}; }

    // What the link can carry (see RotatorCaps); unless a link knows
    // better, its ranges in whole degrees.
    virtual RotatorCaps caps() const
    {
        RotatorCaps caps;
        std::tie(caps.minAzimuthDeg, caps.maxAzimuthDeg) = azimuthRange();
        std::tie(caps.minElevationDeg, caps.maxElevationDeg) = elevationRange();
        return caps;
    }

    // Turns an azimuth controller to the controller position `azimuthDeg`,
    // as the rotor planned and checked it against caps() (on the line's
    // step). Returns without waiting for the controller.
    virtual void turnTo(double azimuthDeg) = 0;
    // Turns an azimuth-elevation controller (setElevation()) to the
    // controller position `azimuthDeg`, `elevationDeg`. A link that knows
    // no elevation turns the azimuth alone.
    virtual void turnTo(double azimuthDeg, double elevationDeg)
    {
        Q_UNUSED(elevationDeg);
        turnTo(azimuthDeg);
    }

    // Whether the controller can be moved one way (move()).
    virtual bool canMove() const { return false; }
    // Turns the antenna one way until stop() or the next turnTo(), at
    // `speed` (Hamlib's 1 to 100, or -1 to leave it as it is) where the
    // controller takes one. Returns without waiting for the controller. A
    // link that cannot move does nothing.
    virtual void move(vurn::MoveDirection direction, int speed)
    {
        Q_UNUSED(direction);
        Q_UNUSED(speed);
    }

    // The controller turns in elevation too: the heading read carries the
    // elevation (elevationRead()), and turns with an elevation carry it.
    // Off unless turned on.
    void setElevation(bool on) { m_elevation = on; }
    bool hasElevation() const { return m_elevation; }
    // Stops the rotator where it is.
    virtual void stop() = 0;

    // Asks the controller for its heading about once a second while on, and
    // emits headingRead() with each answer. Off unless turned on.
    virtual void setHeadingReading(bool on) = 0;

    // True when a failure during the session leaves the link for good, so
    // that the program has nothing left to do but end (the built-in serial
    // line); false when the next turnTo() may open the link again.
    virtual bool failureIsFinal() const = 0;

    // Whether openLink() failed for a reason that opening again cannot
    // cure: the device is no serial line, Hamlib has no such model. A
    // device that is missing or busy may be there (free) later.
    bool openCannotWork() const { return m_openCannotWork; }

signals:
    // The link failed: at openLink(), or later on a command or the line.
    void failed(const QString &report);
    // The controller reported its heading, degrees clockwise from north.
    void headingRead(double azimuthDeg);
    // An azimuth-elevation controller reported its elevation, degrees;
    // emitted just before the headingRead() of the same reading.
    void elevationRead(double elevationDeg);
    // A link whose failure is not final opened the controller again by
    // itself; what it knows of the controller (its range) may have changed.
    void reopened();

protected:
    void setOpenCannotWork() { m_openCannotWork = true; }

private:
    bool m_openCannotWork = false;
    bool m_elevation = false;
};
