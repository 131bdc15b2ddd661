#pragma once

// A link to any rotator controller Hamlib knows, by Hamlib's model number:
// a serial controller on a device path, or a rotctld across the network
// (model 2, "NET rotctl", on HOST:PORT).
//
// Every Hamlib call of an opened link runs on one worker thread the link owns,
// from rot_init() through rot_cleanup(); Hamlib blocks for as long as a
// controller takes to answer, or for its timeout when none does. The
// link's own thread only hands requests over and never waits for the
// controller, except in openLink() and closeLink().

#include "rotator/rotatorlink.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class HamlibLink : public RotatorLink
{
    Q_OBJECT

public:
    // Hamlib's model number of a rotctld across the network.
    static constexpr int kNetworkModel = 2;

    // A link to be opened with openLink(): Hamlib's rotator `model` on
    // `port`, a device path (or HOST:PORT for kNetworkModel), at `baudRate`
    // baud on a serial line. `baudRate` 0 keeps the model's own rate (the
    // fastest it takes); a network or portless model ignores it.
    HamlibLink(int model, const QString &port, qint32 baudRate, QObject *parent = nullptr);
    // Closes the link as closeLink() does.
    ~HamlibLink() override;

    int model() const;

    // RotatorLink.
    //
    // openLink() blocks until the worker has opened the controller or
    // failed to: for a serial device that is at once, for a rotctld the
    // connection and its first exchange, bounded by Hamlib's timeout for
    // the model (a host that does not answer at all takes as long as the
    // system's TCP connect takes to give up). On failure it emits failed()
    // with a report naming the model (number, maker and name), the port
    // and Hamlib's reason, and returns false. Opening an open link does
    // nothing and returns true.
    //
    // closeLink() lets a command or heading query in flight finish, then
    // closes and frees the controller on the worker and joins it; reports
    // and headings from before the close are not emitted afterwards.
    bool openLink() override;
    void closeLink() override;
    QString device() const override;

    // The model's range once the link has opened (a rotctld tells its own);
    // 0 to 360 before.
    std::pair<double, double> azimuthRange() const override;

    // Hands the turn to the worker and returns. A turn waiting for the
    // worker is replaced by a newer one, so a burst of jogs leaves only the
    // last target to send. An azimuth outside the range is sent one turn
    // lower or higher (360 is sent as 0 to a controller that turns 0 to
    // 359.9, 270 as -90 to one that turns -180 to 180); one neither it nor
    // the same direction a turn lower or higher reaches is not sent. Elevation is held at 0, or at
    // the controller's nearest elevation to it.
    void turnTo(double azimuthDeg) override;
    // The same with the elevation, for an azimuth-elevation controller
    // (setElevation()); it is brought within the model's elevation range.
    void turnTo(double azimuthDeg, double elevationDeg) override;
    // The model's elevation range once the link has opened; 0 to 90 before.
    std::pair<double, double> elevationRange() const override;
    // rot_move(), handed to the worker as a turn is: it takes the place of
    // a turn still waiting, and the next turn takes the place of a move
    // still waiting (a move under way ends as the controller takes the
    // next position). Moves on both axes that wait go out together.
    // Whether the model can move is known once the link has opened; false
    // before.
    bool canMove() const override;
    void move(vurn::MoveDirection direction, int speed) override;
    // Stops the rotator: drops a turn still waiting to be sent, and goes
    // ahead of any turn asked for after it, as soon as the worker is done
    // with a call already under way (Hamlib cannot break off a call).
    void stop() override;
    // Polls rot_get_position() about once a second on the worker while
    // on; headingRead() is emitted on the link's thread, with the heading
    // brought into 0 <= degrees < 360.
    void setHeadingReading(bool on) override;

    // False: after a failed command the link reports once and waits; the
    // next turnTo() or stop() closes and opens the controller again before
    // sending, and a failure to reopen is reported in turn. Heading reading
    // pauses until the controller answers again.
    bool failureIsFinal() const override;

private:
    // What the link's thread asks of the worker, and what the worker tells
    // the link's thread back; guarded by m_mutex. With both a stop and a
    // turn, the turn was asked for after the stop, and is sent after it.
    struct Requests {
        bool quit = false;
        std::optional<double> turnDeg;
        // The elevation that goes with turnDeg; none: the horizon.
        std::optional<double> turnElevationDeg;
        // Moves waiting, Hamlib's direction and speed each.
        std::vector<std::pair<int, int>> moves;
        bool stop = false;
        bool headingReading = false;
    };
    struct Range {
        double minAzDeg = 0.0;
        double maxAzDeg = 0.0;
        double minElDeg = 0.0;
        double maxElDeg = 0.0;
        // The model has a move.
        bool canMove = false;
    };
    struct Opening {
        bool done = false;
        QString failure;         // empty when opened
        bool cannotWork = false; // no opening can cure the failure
    };

    void run(int opening);
    void post(int opening, const QString &report);
    void postHeading(int opening, double azimuthDeg, double elevationDeg);
    void postReopened(int opening);

    const int m_model;
    const QString m_port;
    const qint32 m_baudRate;

    // Counts the link's openings; a report or heading the worker posted
    // during an earlier one is dropped. Link's thread only.
    int m_openCount = 0;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    // Wakes the worker for a request.
    std::condition_variable m_wake;
    // Wakes openLink() when the worker has opened the controller or failed to.
    std::condition_variable m_openingDone;
    Requests m_requests;
    Opening m_opening;
    // Known while the link is open.
    std::optional<Range> m_range;
};
