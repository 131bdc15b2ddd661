#pragma once

// The built-in link: a serial line to a Yaesu GS-232 controller. Opened at
// start-up, written on every Rotate and jog with the five-byte M command.
// What the controller sends is dropped, unless heading reading is on; then
// the line also carries a C command once a second and the answers are read.

#include "rotator/rotatorlink.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <optional>
#include <string>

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

    // Writes a command text as its bytes, nothing added, and pushes them out
    // at once. A failed write emits failed().
    void SendText(const std::string &text);

    // RotatorLink. failed() is emitted once, for the first failure of
    // opening, writing or the line itself (a device that goes away); the
    // port is closed by then, and stays so: failureIsFinal() is true.
    bool openLink() override;
    void closeLink() override;
    QString device() const override;
    QString refusal(double azimuthDeg) const override;
    void turnTo(double azimuthDeg) override;
    void stop() override;
    void setHeadingReading(bool on) override;
    bool failureIsFinal() const override;

    // The heading in a controller's answer to C, without its line end:
    // "+0nnn" (GS-232A) or "AZ=nnn" (GS-232B), degrees; nothing for any
    // other line.
    static std::optional<int> parseHeading(const QByteArray &line);

private:
    // Turns QSerialPort's error into the user's report; the one place that
    // reacts to errors of the open, of a write and of the line.
    void handleError();
    // Closes the port and emits failed(), the first time only.
    void fail(const QString &report);
    bool lockExclusively();
    void readInput();
    void askHeading();
    void sendPending();

    QSerialPort *m_port;
    QString m_device;
    QString m_missingDeviceAdvice =
        QStringLiteral("Connect the controller, or name its device with --port.");
    qint32 m_baudRate = kDefaultBaudRate;
    bool m_failed = false;
    QTimer m_headingTimer;
    // The controller's current answer line, while heading reading is on.
    QByteArray m_answer;
    // A turn that waits for the line to take the one before it: only the
    // newest target is worth sending.
    std::string m_pendingTurn;
    QTimer m_pendingTimer;
};
