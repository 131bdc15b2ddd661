#include "rotator/serialline.h"

#include <QThread>

#include <memory>
#include <utility>

namespace {

// The controller's line: no parity, 8 data bits, 1 stop bit, at the link's
// speed.
constexpr QSerialPort::Parity kParity = QSerialPort::NoParity;
constexpr QSerialPort::DataBits kDataBits = QSerialPort::Data8;
constexpr QSerialPort::StopBits kStopBits = QSerialPort::OneStop;

// The port openAhead() opens, and what for.
struct OpenedAhead {
    QString device; // as serialDevicePath() gives it
    qint32 baudRate = 0;
    QThread *opener = nullptr;
    QSerialPort *port = nullptr; // set by the opener, read once it has finished
};

OpenedAhead &openedAhead()
{
    static OpenedAhead ahead;
    return ahead;
}

} // namespace

namespace serialline {

bool openLine(QSerialPort &port, const QString &device, qint32 baudRate)
{
    port.setBaudRate(baudRate);
    port.setParity(kParity);
    port.setDataBits(kDataBits);
    port.setStopBits(kStopBits);
    port.setPortName(device);
    return port.open(QIODevice::ReadWrite);
}

void openAhead(const QString &device, qint32 baudRate)
{
    discardOpenedAhead();
    OpenedAhead &ahead = openedAhead();
    ahead.device = device;
    ahead.baudRate = baudRate;
    QThread *const mainThread = QThread::currentThread();
    ahead.opener = QThread::create([&ahead, mainThread] {
        auto *port = new QSerialPort;
        openLine(*port, ahead.device, ahead.baudRate);
        // Its notifiers go with it and watch the line from the main
        // thread's event loop.
        port->moveToThread(mainThread);
        ahead.port = port;
    });
    ahead.opener->start();
}

QSerialPort *takeOpenedAhead(const QString &device, qint32 baudRate)
{
    OpenedAhead &ahead = openedAhead();
    if (!ahead.opener)
        return nullptr;
    ahead.opener->wait();
    delete std::exchange(ahead.opener, nullptr);
    std::unique_ptr<QSerialPort> port(std::exchange(ahead.port, nullptr));
    if (ahead.device != device || ahead.baudRate != baudRate)
        return nullptr;
    return port.release();
}

void discardOpenedAhead()
{
    delete takeOpenedAhead({}, 0);
}

} // namespace serialline
