#pragma once

// The serial ports of this computer, as a user picks one: the device, the
// stable /dev/serial/by-id name where the system makes one, and what the
// adapter says of itself.

#include <QList>
#include <QString>

struct SerialPortEntry {
    QString device;      // e.g. /dev/ttyUSB0, or COM3 on Windows
    QString byIdName;    // e.g. /dev/serial/by-id/usb-FTDI_…-if00-port0; empty if none
    QString description; // the adapter's product text, e.g. "FT232R USB UART"
    QString manufacturer;
    QString serialNumber;

    // The name worth remembering: the by-id name where there is one, since
    // ttyUSB numbers change with the order adapters are plugged in.
    QString preferredName() const { return byIdName.isEmpty() ? device : byIdName; }
};

// Every serial port the system reports, in the order of their devices.
QList<SerialPortEntry> availableSerialPorts();

// The device a user's port name means: a bare name such as ttyUSB0 is
// /dev/ttyUSB0 (on Windows COMn stays as it is); a path is kept as typed.
QString serialDevicePath(const QString &name);
