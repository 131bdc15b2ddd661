// How long a logger's datagram takes to become the controller's command on
// the serial line of the rotor it aims: an N1MM Logger+ rotor packet naming
// the second of two rotors, and a WSJT-X Status message with a new DX grid
// that the selected rotor follows. The station, its UDP rotor listener and
// its WSJT-X listener run in this process on loopback, as the network
// module runs them; each rotor's built-in GS-232 link is on a
// pseudo-terminal. A client thread sends each datagram and times it until
// all bytes of its command are readable on the chosen rotor's master, then
// sends the next once the line has had time to carry the command. Rounds of
// the two alternate.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "geometry/locatorbearing.h"
#include "network/udprotorlistener.h"
#include "network/wsjtxlistener.h"
#include "network/wsjtxmessage.h"
#include "pty.h"
#include "rotator/rotatorcommand.h"
#include "station/station.h"
#include "stats.h"
#include "wsjtxpackets.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDatagrams = 1000;
constexpr int kRounds = 10;
constexpr std::chrono::seconds kArrivalTimeout{5};
// What a logger's request may take on loopback, to the line.
constexpr double kTargetP99Ms = 1.0;
constexpr int kFullCircleDeg = 360;

// Two DX locators the Status messages take turns with, so that each one is
// a new grid and turns the rotor.
const QString kStationLocator = QStringLiteral("EM13NA");
const QByteArray kDxGrids[] = {"JO01AA", "PM95TQ"};

// A WSJT-X 2.x Status (schema 3) for the DX call and grid.
QByteArray wsjtxStatus(const QByteArray &dxCall, const QByteArray &dxGrid)
{
    WsjtxStatus status;
    status.dxCall = dxCall;
    status.deGrid = kStationLocator.toLatin1();
    status.dxGrid = dxGrid;
    return wsjtxDatagram(status);
}

QByteArray n1mmTurn(int azimuth)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor>\r\n  <rotor>40m Yagi</rotor>\r\n"
           "  <goazi>"
           + QByteArray::number(azimuth)
           + ".0</goazi>\r\n  <offset>0</offset>\r\n"
             "  <bidirectional>0</bidirectional>\r\n  <freqband>7</freqband>\r\n</N1MMRotor>";
}

struct Target {
    quint16 port;
    Pty *line;
    std::vector<double> ms;
};

// One datagram to `port` on loopback, timed until `command` is on `line`.
bool timed(int socket, Target &target, const QByteArray &datagram, const std::string &command)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    if (::sendto(socket, datagram.constData(), std::size_t(datagram.size()), 0,
                 reinterpret_cast<sockaddr *>(&to), sizeof to)
        != ssize_t(datagram.size()))
        return false;
    const std::string arrived = target.line->read(command.size(), kArrivalTimeout);
    const auto end = Clock::now();
    if (arrived != command) {
        std::fprintf(stderr, "expected %s on the line, got %s\n", command.c_str(), arrived.c_str());
        return false;
    }
    target.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    // The next datagram once the line has carried this command: the
    // built-in link sends no faster than the line does.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
        double(command.size()) * kBitsPerByte / kLineBaud * 1000.0));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    Pty first;
    Pty second;
    StationSettings settings;
    settings.locator = kStationLocator;
    settings.controller.name = QStringLiteral("Tribander");
    settings.controller.bands = QStringList{"14", "21", "28"};
    settings.controller.port = QString::fromStdString(first.slavePath());
    ControllerChoice yagi;
    yagi.name = QStringLiteral("40m Yagi");
    yagi.bands = QStringList{"7"};
    yagi.port = QString::fromStdString(second.slavePath());
    settings.moreRotors << yagi;
    Station station(settings);
    if (!station.openLink({}).isEmpty() || !station.rotorState(1).linkAvailable) {
        std::fprintf(stderr, "cannot open the rotors' lines\n");
        return 1;
    }
    UdpRotorListener packets(&station, 0, 0);
    WsjtxListener wsjtx(&station);
    wsjtx.setFollow(true);
    if (!packets.listen().isEmpty()
        || !wsjtx.listen(QHostAddress(QHostAddress::LocalHost), 0).isEmpty()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::string wsjtxCommands[2];
    for (int grid = 0; grid < 2; ++grid) {
        const auto bearing =
            vurn::LocatorBearing(kStationLocator.toStdString(), kDxGrids[grid].toStdString());
        wsjtxCommands[grid] = *vurn::RotateCommand(bearing.value_or(0.0));
    }

    Target n1mm{packets.n1mmPort(), &second, {}};
    Target status{wsjtx.port(), &first, {}};
    bool ok = true;
    std::thread client([&] {
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int perRound = kDatagrams / kRounds;
        for (int round = 0; round < kRounds && ok; ++round) {
            for (int i = 0; i < perRound && ok; ++i) {
                const int azimuth = (round * perRound + i) % kFullCircleDeg;
                ok = timed(socket, n1mm, n1mmTurn(azimuth), *vurn::RotateCommand(azimuth));
            }
            for (int i = 0; i < perRound && ok; ++i) {
                const int grid = (round * perRound + i) % 2;
                const QByteArray call = "G" + QByteArray::number(round * perRound + i);
                ok = timed(socket, status, wsjtxStatus(call, kDxGrids[grid]), wsjtxCommands[grid]);
            }
        }
        ::close(socket);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    if (!ok) {
        std::fprintf(stderr, "a command did not arrive\n");
        return 1;
    }

    const auto met = [](double p99) { return p99 < kTargetP99Ms ? "met" : "not met"; };
    const double n1mmP99 = percentile(n1mm.ms, 0.99);
    const double statusP99 = percentile(status.ms, 0.99);
    std::fprintf(stderr, "to the line, max: N1MM %.3f ms, WSJT-X %.3f ms\n",
                 percentile(n1mm.ms, 1.0), percentile(status.ms, 1.0));
    std::printf("| N1MM rotor packet to the chosen rotor's line | median %.3f ms, p99 %.3f ms | %d "
                "packets as N1MM Logger+ sends them, naming the second of two rotors, each from "
                "its send on loopback until the 5 bytes of M and CR are readable on that rotor's "
                "pseudo-terminal master; rounds of %d alternating with the next row; target p99 "
                "under %.0f ms (%s) |\n",
                percentile(n1mm.ms, 0.5), n1mmP99, kDatagrams, kDatagrams / kRounds, kTargetP99Ms,
                met(n1mmP99));
    std::printf("| WSJT-X Status to the line, following the DX | median %.3f ms, p99 %.3f ms | %d "
                "Status messages (schema 3), each with a new DX call and grid, until the selected "
                "rotor's turn towards it (the azimuth as Calculate finds it) is readable on its "
                "master; target p99 under %.0f ms (%s) |\n",
                percentile(status.ms, 0.5), statusP99, kDatagrams, kTargetP99Ms, met(statusP99));
    return 0;
}
