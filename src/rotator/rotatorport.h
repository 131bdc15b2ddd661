#pragma once

// The serial line to the rotator controller. Opened once at start-up, written
// on every Rotate and jog, never read.

#include <QObject>
#include <QString>

#include <string>

class QSerialPort;

class RotatorPort : public QObject
{
    Q_OBJECT

public:
    explicit RotatorPort(QObject *parent = nullptr);
    ~RotatorPort() override;

    // The device of serial port number 11, the port the program uses unless
    // told otherwise: COM11 on Windows, /dev/ttyS10 on Linux (COMn is ttyS(n-1)).
    static QString defaultDevice();

    // Opens `device` exclusively at 38400 baud, no parity, 8 data bits,
    // 1 stop bit; flow control and the DTR/RTS lines stay as they are.
    // On failure emits failed() with a report naming the device and the
    // reason, and returns false.
    bool OpenPort(const QString &device);

    // Writes a command text as its bytes, nothing added, and pushes them out
    // at once. A failed write emits failed().
    void SendText(const std::string &text);

    QString device() const;

signals:
    // Emitted once, for the first failure of opening, writing or the line
    // itself (a device that goes away); the port is closed by then.
    void failed(const QString &report);

private:
    // Turns QSerialPort's error into the user's report; the one place that
    // reacts to errors of the open, of a write and of the line.
    void handleError();
    // Closes the port and emits failed(), the first time only.
    void fail(const QString &report);
    bool lockExclusively();
    void discardInput();

    QSerialPort *m_port;
    QString m_device;
    bool m_failed = false;
};
