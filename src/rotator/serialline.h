#pragma once

// Opening the controller's line: at once, or ahead on a thread of its own
// while the program builds its window, for the link to take over later.

#include <QSerialPort>
#include <QString>

namespace serialline {

// Sets the line up and opens it: the settings first, then the port, then
// the open, as QSerialPort keeps the settings and applies them to the
// device as it opens it. Flow control and DTR/RTS are left as QSerialPort
// has them. Read as well as write: nothing is ever used of what the
// controller sends, but only a watched line tells us when the device goes
// away.
bool openLine(QSerialPort &port, const QString &device, qint32 baudRate);

// Starts opening `device` (a full path) at `baudRate` with openLine() on a
// thread of its own, in place of any port opened ahead before. The port
// moves to the calling thread, which must be the main thread.
void openAhead(const QString &device, qint32 baudRate);
// The port opened ahead for `device` at `baudRate`, once its open has
// finished, for the caller to own; null when none was, and a port opened
// for anything else is closed.
QSerialPort *takeOpenedAhead(const QString &device, qint32 baudRate);
// Closes the port opened ahead, if any.
void discardOpenedAhead();

} // namespace serialline
