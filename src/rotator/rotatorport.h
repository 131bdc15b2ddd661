#pragma once

// The built-in link: a serial line to a Yaesu GS-232 controller. Opened at
// start-up, written on every Rotate and jog with the five-byte M command
// (the W command, azimuth and elevation, for an azimuth-elevation
// controller). What the controller sends is dropped, unless heading reading
// is on; then the line also carries a C command (C2 with elevation) once a
// second and the answers are read.
//
// Commands go out no faster than the line carries them: the next one waits
// until the last has had its time on the wire (ten bits a byte at the
// line's speed: 41.7 ms for an M command at 1200 baud). Of the turns that
// wait, only the newest is kept. Stop waits for nothing: it drops the
// waiting turn and whatever is still queued for the line, and goes out at
// once.

#include "rotator/gs232codec.h"
#include "rotator/linepacer.h"
#include "rotator/rotatorlink.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class QSerialPort;

class RotatorPort : public RotatorLink
{
    Q_OBJECT

public:
    // The line's speed unless told otherwise, in baud.
    static constexpr qint32 kDefaultBaudRate = 38400;

    explicit RotatorPort(QObject *parent = nullptr);
    // A link to be opened with openLink() on `device` at `baudRate`.
    RotatorPort(const QString &device, qint32 baudRate, QObject *parent = nullptr);
    ~RotatorPort() override;

    // Whether the serial line can be set to `baudRate` (the standard rates
    // from 300 to 115200 baud), and the list of them for reports.
    static bool isStandardBaudRate(qint32 baudRate);
    static QString standardBaudRates();

    // The device of serial port number 11, the port the program uses unless
    // told otherwise: COM11 on Windows, /dev/ttyS10 on Linux (COMn is ttyS(n-1)).
    static QString defaultDevice();

    // The last sentence of the report for a device that does not exist:
    // where the user names another one. By default it points to --port.
    void setMissingDeviceAdvice(const QString &advice);

    // Opens `device` exclusively at the link's speed (38400 baud unless
    // told otherwise), no parity, 8 data bits, 1 stop bit; flow control and
    // the DTR/RTS lines stay as they are.
    // A bare name such as ttyUSB0 means /dev/ttyUSB0. On failure emits
    // failed() with a report naming the device and the reason, and returns
    // false.
    bool OpenPort(const QString &device);

    // Starts opening `device` at `baudRate` on a thread of its own, as
    // OpenPort() would: where the lock folder is on a disk, the lock file
    // alone waits several milliseconds for it, and the program builds its
    // window meanwhile. The next OpenPort() of that device at that speed
    // takes the port over, opened or with the error of its open, and goes
    // on exactly as its own open would have; an OpenPort() of anything
    // else, or discardOpenedAhead(), closes it. Main thread only.
    static void openAhead(const QString &device, qint32 baudRate);
    static void discardOpenedAhead();

    // Writes a command text as its bytes, nothing added, and pushes them out
    // at once, whatever the line is still carrying; the commands that wait
    // go out after its line time. A failed write emits failed().
    void SendText(const std::string &text);

    // RotatorLink. failed() is emitted once, for the first failure of
    // opening, writing or the line itself (a device that goes away); the
    // port is closed by then, and stays so: failureIsFinal() is true.
    bool openLink() override;
    void closeLink() override;
    QString device() const override;
    // The M and W commands: three digits each, no sign, so 0 to 450 in
    // azimuth and 0 to 180 in elevation, whole degrees.
    RotatorCaps caps() const override;
    // Sends the M command now when the line is free, else keeps it as the
    // one turn waiting for the line, in place of any older one.
    void turnTo(double azimuthDeg) override;
    // The same with the W command, for an azimuth-elevation controller;
    // the M command for one turned in azimuth only.
    void turnTo(double azimuthDeg, double elevationDeg) override;
    // R, L, U or D, sent as a turn is (it takes a waiting turn's place);
    // the speed is the controller's own. The next turn ends the move first
    // (A for the azimuth, E for the elevation), so that a turn in azimuth
    // alone leaves no elevation running.
    bool canMove() const override { return true; }
    void move(vurn::MoveDirection direction, int speed) override;
    // Drops a waiting turn, discards what the line has not sent yet
    // (QSerialPort's buffer and the system's output queue), and sends S at
    // once. When that may cut a command short, a CR goes ahead of the S so
    // that the controller reads it as a command of its own.
    void stop() override;
    void setHeadingReading(bool on) override;
    bool failureIsFinal() const override;

private:
    // Turns QSerialPort's error into the user's report; the one place that
    // reacts to errors of the open, of a write and of the line.
    void handleError();
    // Closes the port and emits failed(), the first time only.
    void fail(const QString &report);
    bool lockExclusively();
    // Makes `port` the link's line, in place of the one it had.
    void adopt(QSerialPort *port);
    // Hears the port's errors and input.
    void watchPort();
    void readInput();
    void askHeading();
    // Writes `command` now and starts its time on the line.
    void writeNow(std::string_view command);
    // Sends the command that has waited longest when the line is free, and
    // sets the line timer for whatever has to wait.
    void sendWaiting();
    // How long until the line is free for the next command; zero when it is.
    std::chrono::microseconds lineWait() const;

    QSerialPort *m_port;
    QString m_device;
    QString m_missingDeviceAdvice =
        QStringLiteral("Connect the controller, or name its device with --port.");
    qint32 m_baudRate = kDefaultBaudRate;
    bool m_failed = false;
    QTimer m_headingTimer;
    // The controller's answer lines, while heading reading is on.
    vurn::gs232::AnswerLines m_answers;
    // When the last command written will have had its time on the line.
    vurn::LinePacer m_pacer;
    // Fires when the line is free for a command that waits, or to push out
    // the end of a write QSerialPort had no room for.
    QTimer m_lineTimer;
    // A turn that waits for the line: only the newest target is worth
    // sending. Empty when none waits.
    std::string m_pendingTurn;
    // A heading query waits for the line; it goes before the waiting turn
    // when it was asked for while no turn waited.
    bool m_headingWaiting = false;
    bool m_headingAhead = false;
    // The waiting command is a move; another move joins it.
    bool m_pendingMove = false;
    // The commands that end the moves under way, sent ahead of the next
    // turn; empty while none is.
    std::string m_endMoves;
    // Keeps `command` as the one turn waiting for the line, the moves
    // under way ended first, and sends it when the line is free.
    void sendTurn(const std::string &command);
};
