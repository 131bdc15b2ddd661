/*
 * Joins two views of the serial ports, Qt's list and the by-id links, by the path both resolve to.
 * Nothing is kept between calls, so each listing reads the system afresh. Turning a typed name
 * into a path is text work only.
 */
#include "rotator/serialports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// Where udev makes a stable link per adapter, named after its USB ids and
// serial number.
const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");

} // namespace

QList<SerialPortEntry> availableSerialPorts()
{
    // Resolve every by-id link once: device -> link.
    QList<QPair<QString, QString>> byId;
    const QDir links(kByIdFolder);
    // The links lead to device nodes, which QDir::Files alone would leave out. A missing folder
    // gives an empty list, and every byIdName then stays empty.
    for (const QFileInfo &link : links.entryInfoList(QDir::System | QDir::Files, QDir::Name))
        byId.append({link.canonicalFilePath(), link.absoluteFilePath()});

    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry{info.systemLocation(),
                              {},
                              info.description(),
                              info.manufacturer(),
                              info.serialNumber()};
        const QString canonical = QFileInfo(entry.device).canonicalFilePath();
        // There is no break, so of two links to one device the later in name order wins.
        for (const auto &[device, link] : byId) {
            if (device == canonical)
                entry.byIdName = link;
        }
        ports.append(entry);
    }
    // Plain text order: ttyUSB10 comes before ttyUSB2.
    std::sort(ports.begin(), ports.end(), [](const SerialPortEntry &a, const SerialPortEntry &b) {
        return a.device < b.device;
    });
    return ports;
}

QString serialDevicePath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    // An empty name stays empty instead of becoming the folder /dev/.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return name;
    return QStringLiteral("/dev/") + name;
#endif
}
