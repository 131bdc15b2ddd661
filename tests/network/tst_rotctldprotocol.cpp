// The rotctld protocol over a real connection to the server: exact request
// bytes in, exact reply bytes and requests out. Where a reply is empty, a
// get_info request ("_") written after the request fences it: its "VURN"
// line must come first, so nothing was answered before it.

#include "network/rotctldserver.h"

#include "hangguard.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Bounds each wait for the server; a wait ends early once its condition holds.
constexpr int kArrivalMs = kHangGuardMs;

// The fence and its answer.
const QByteArray kFence = QByteArrayLiteral("_\n");
// Has the same form as a plain reply to `_`, so where a row itself asks for `_`, the line is
// expected twice.
const QByteArray kFenceReply = QByteArrayLiteral("VURN\n");

// How `requestsAndReplies()` prepares the server before it listens: as constructed, without a
// link, with the range -180 to 180, with elevation, or with a controller that cannot move by
// direction.
enum class Setup { Default, NoLink, SouthCentred, AzEl, CannotMove };

// The heading p answers in every row.
constexpr double kHeadingDeg = 123.456;

// The reply for the range 0 to 360. The row for a south-centred range replaces two of its lines
// and keeps the rest.
const QByteArray kDumpState = QByteArrayLiteral(
    "1\n1\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\n"
    "south_zero=0\nrot_type=Az\ndone\n");

// A server on a free loopback port and one client of it: the requests the
// server emitted ("turn N", "stop", "park", "move DIRECTION SPEED") and the
// bytes the client received.
struct Connection {
    // Server and client live in one thread, so the server answers only while the test runs the
    // event loop, as `QTest::qWaitFor` does.
    RotctldServer server;
    QTcpSocket client;
    QStringList emitted;
    // Collects everything since the connection opened, or since a test cleared it: one reply may
    // come in several reads, and several replies in one.
    QByteArray received;
    // Set when the client sees the connection closed; waits look at it so as not to run to their
    // full time.
    bool ended = false;

    // Connects all signals before `open()`, so no request or byte is missed. The lambdas hold
    // `this`, so the object has to stay where it was made.
    Connection()
    {
        QObject::connect(&server, &RotctldServer::turnRequested, &server, [this](double azimuth) {
            // `arg()` writes a double with up to six significant digits and no trailing zeros:
            // 42.000000 becomes `turn 42` and 360.01 stays `turn 360.01`.
            emitted << QStringLiteral("turn %1").arg(azimuth);
        });
        QObject::connect(&server, &RotctldServer::stopRequested, &server,
                         [this] { emitted << "stop"; });
        QObject::connect(&server, &RotctldServer::parkRequested, &server,
                         [this] { emitted << "park"; });
        QObject::connect(&server, &RotctldServer::moveRequested, &server,
                         [this](int direction, int speed) {
                             emitted << QStringLiteral("move %1 %2").arg(direction).arg(speed);
                         });
        QObject::connect(&client, &QTcpSocket::readyRead, &client,
                         [this] { received += client.readAll(); });
        QObject::connect(&client, &QTcpSocket::disconnected, &client, [this] { ended = true; });
    }

    // Listens and connects the client, once the server is set up.
    [[nodiscard]] bool open()
    {
        // `listen()` returns its error as text, so empty means success. Port 0 lets the system
        // choose, and `serverPort()` tells the client the number.
        if (!server.listen(QHostAddress::LocalHost, 0).isEmpty())
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The system completes the connection for a listening socket by itself, so this wait
        // succeeds although the server's event loop is not running yet.
        return client.waitForConnected(kArrivalMs);
    }
};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestRotctldProtocol : public QObject
{
    Q_OBJECT

private slots:
    void requestsAndReplies_data();
    void requestsAndReplies();
    void lineSplitAcrossWrites();
    void linkGoesAndComesBack();
};

// Each row is a server and a connection of its own: how the server is set up, the bytes written,
// the exact bytes expected back, the requests it must emit and whether it hangs up. Rows with the
// same request under `Default` and `NoLink` show what the link changes.
void TestRotctldProtocol::requestsAndReplies_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // What the server emitted, in order: "turn N", "stop", "park",
    // "move DIRECTION SPEED".
    QTest::addColumn<QStringList>("requested");
    // The connection ends after the reply.
    QTest::addColumn<bool>("closes");

    const QStringList none;
    // The status line of the protocol: 0 for success, otherwise the negative of one of Hamlib's
    // error numbers.
    const QByteArray ok = "RPRT 0\n";
    const QByteArray invalid = "RPRT -1\n";
    const QByteArray io = "RPRT -6\n";
    const QByteArray notAvailable = "RPRT -11\n";
    // The heading 123.456 rounded to two decimals, then the elevation, each on its own line and
    // without a status line.
    const QByteArray position = "123.46\n0.00\n";
    const QStringList turn42{"turn 42"};
    // The return type is spelled out because plain `auto` would drop the reference and try to copy
    // the `QTestData`, which cannot be copied.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    const Setup d = Setup::Default;

    // \dump_state, as rotctld 4.5.4 sends it (protocol version 1).
    row("dump_state") << d << QByteArray("\\dump_state\n") << kDumpState << none << false;
    // A `+` in front asks for the extended form: the command's long name, labelled values, and a
    // status line at the end even on success.
    row("dump_state, extended") << d << QByteArray("+\\dump_state\n")
                                << QByteArray(
                                       "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 1\n"
                                       "Minimum Azimuth: 0.000000\nMaximum Azimuth: 360.000000\n"
                                       "Minimum Elevation: 0.000000\nMaximum Elevation: 90.000000\n"
                                       "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n")
                                << none << false;
    // With `;` as the prefix, that character takes the place of the newline between the parts; the
    // reply still ends with a newline.
    row("dump_state, extended with ;")
        << d << QByteArray(";\\dump_state\n")
        << QByteArray("dump_state:;rotctld Protocol Ver: 1;Rotor Model: 1;"
                      "Minimum Azimuth: 0.000000;Maximum Azimuth: 360.000000;"
                      "Minimum Elevation: 0.000000;Maximum Elevation: 90.000000;"
                      "South Zero: 0;rot_type=Az;done;RPRT 0\n")
        << none << false;
    // The replacements work on a copy, so the constant stays as it is for other rows. The range
    // moves to -180 to 180 while `south_zero` remains 0.
    row("dump_state, south-centred range") << Setup::SouthCentred << QByteArray("\\dump_state\n")
                                           << QByteArray(kDumpState)
                                                  .replace("min_az=0.000000", "min_az=-180.000000")
                                                  .replace("max_az=360.000000", "max_az=180.000000")
                                           << none << false;

    // get_pos: the heading the window told, elevation 0.
    row("p") << d << QByteArray("p\n") << position << none << false;
    row("get_pos") << d << QByteArray("\\get_pos\n") << position << none << false;
    row("+p") << d << QByteArray("+p\n")
              << QByteArray("get_pos:\nAzimuth: 123.46\nElevation: 0.00\nRPRT 0\n") << none
              << false;
    row("+get_pos") << d << QByteArray("+\\get_pos\n")
                    << QByteArray("get_pos:\nAzimuth: 123.46\nElevation: 0.00\nRPRT 0\n") << none
                    << false;
    row(";p") << d << QByteArray(";p\n")
              << QByteArray("get_pos:;Azimuth: 123.46;Elevation: 0.00;RPRT 0\n") << none << false;
    row("|p") << d << QByteArray("|p\n")
              << QByteArray("get_pos:|Azimuth: 123.46|Elevation: 0.00|RPRT 0\n") << none << false;
    // The comma is a separator here because it stands before the command. Inside a number, as in
    // `42,4` below, it is a decimal comma.
    row(",p") << d << QByteArray(",p\n")
              << QByteArray("get_pos:,Azimuth: 123.46,Elevation: 0.00,RPRT 0\n") << none << false;
    row("p, CR LF") << d << QByteArray("p\r\n") << position << none << false;
    // Where the antenna points is not known without the controller: rotctld
    // answers so when its rotator's get_position fails.
    row("p without a link") << Setup::NoLink << QByteArray("p\n") << io << none << false;
    // The extended form still names the command before the error, and leaves the values out.
    row("+p without a link") << Setup::NoLink << QByteArray("+p\n")
                             << QByteArray("get_pos:\nRPRT -6\n") << none << false;

    // set_pos: RPRT 0 once the turn is asked for.
    row("P") << d << QByteArray("P 42 0\n") << ok << turn42 << false;
    row("set_pos") << d << QByteArray("\\set_pos 42 0\n") << ok << turn42 << false;
    // The arguments are repeated on the line of the name, and the separator comes after them: with
    // `;` the reply is `set_pos: 42 0;RPRT 0`.
    row("+P") << d << QByteArray("+P 42 0\n") << QByteArray("set_pos: 42 0\nRPRT 0\n") << turn42
              << false;
    row("+set_pos") << d << QByteArray("+\\set_pos 42 0\n") << QByteArray("set_pos: 42 0\nRPRT 0\n")
                    << turn42 << false;
    row(";P") << d << QByteArray(";P 42 0\n") << QByteArray("set_pos: 42 0;RPRT 0\n") << turn42
              << false;
    row("|P") << d << QByteArray("|P 42 0\n") << QByteArray("set_pos: 42 0|RPRT 0\n") << turn42
              << false;
    row(",P") << d << QByteArray(",P 42 0\n") << QByteArray("set_pos: 42 0,RPRT 0\n") << turn42
              << false;
    row("P as netrotctl writes it")
        << d << QByteArray("P 42.000000 0.000000\n") << ok << turn42 << false;
    row("P, CR LF") << d << QByteArray("P 42 0\r\n") << ok << turn42 << false;
    row("P, tabs") << d << QByteArray("P\t42\t0\n") << ok << turn42 << false;
    // As the client wrote them: the station rounds and judges (its own tests).
    row("P half a degree") << d << QByteArray("P 42.5 0\n") << ok << QStringList{"turn 42.5"}
                           << false;
    row("P, decimal comma") << d << QByteArray("P 42,4 0\n") << ok << QStringList{"turn 42.4"}
                            << false;
    row("P, plus sign") << d << QByteArray("P +42 0\n") << ok << turn42 << false;
    row("P, exponent") << d << QByteArray("P 4.2e1 0\n") << ok << turn42 << false;
    row("P 360") << d << QByteArray("P 360 0\n") << ok << QStringList{"turn 360"} << false;
    row("P 359.6") << d << QByteArray("P 359.6 0\n") << ok << QStringList{"turn 359.6"} << false;
    // The elevation has to be there and to be a number, but the request emitted carries the
    // azimuth alone.
    row("P 0, elevation 90") << d << QByteArray("P 0 90\n") << ok << QStringList{"turn 0"} << false;
    row("P, a word more is skipped") << d << QByteArray("P 42 0 7\n") << ok << turn42 << false;
    row("P negative in a south-centred range")
        << Setup::SouthCentred << QByteArray("P -10 0\n") << ok << QStringList{"turn -10"} << false;
    // Reading goes on behind the second argument, so one line can hold several commands; each is
    // answered and emitted in order.
    row("two P on one line") << d << QByteArray("P 1 0 P 2 0\n") << ok + ok
                             << QStringList{"turn 1", "turn 2"} << false;
    row("two lines") << d << QByteArray("P 42 0\np\n") << ok + position << turn42 << false;

    // set_pos refused.
    row("P, azimuth not a number") << d << QByteArray("P abc 0\n") << invalid << none << false;
    // The elevation is not passed on, yet a bad one refuses the whole command and nothing is
    // emitted.
    row("P, elevation not a number") << d << QByteArray("P 42 abc\n") << invalid << none << false;
    // What could not be read is repeated in the reply as it was written.
    row("+P, not a number") << d << QByteArray("+P abc 0\n")
                            << QByteArray("set_pos: abc 0\nRPRT -1\n") << none << false;
    row("P, trailing letters") << d << QByteArray("P 42x 0\n") << invalid << none << false;
    // C's `strtod` takes hexadecimal, `nan` and `inf`. These rows hold the server to finite
    // decimal numbers.
    row("P, hexadecimal") << d << QByteArray("P 0x10 0\n") << invalid << none << false;
    row("P, two points") << d << QByteArray("P 4.2.1 0\n") << invalid << none << false;
    row("P, sign alone") << d << QByteArray("P - 0\n") << invalid << none << false;
    row("P nan") << d << QByteArray("P nan 0\n") << invalid << none << false;
    row("P NAN") << d << QByteArray("P NAN 0\n") << invalid << none << false;
    row("P inf") << d << QByteArray("P inf 0\n") << invalid << none << false;
    row("P -infinity") << d << QByteArray("P -infinity 0\n") << invalid << none << false;
    // Well formed, but beyond the largest double, about 1.8e308, so there is no finite value to
    // pass on.
    row("P, too large for a double") << d << QByteArray("P 1e999 0\n") << invalid << none << false;
    row("P, elevation nan") << d << QByteArray("P 42 nan\n") << invalid << none << false;
    // Past the range the client was told: the station alone judges a bearing.
    row("P above the range") << d << QByteArray("P 360.01 0\n") << ok << QStringList{"turn 360.01"}
                             << false;
    row("P 400") << d << QByteArray("P 400 0\n") << ok << QStringList{"turn 400"} << false;
    row("P below the range") << d << QByteArray("P -10 0\n") << ok << QStringList{"turn -10"}
                             << false;
    row("P above a south-centred range")
        << Setup::SouthCentred << QByteArray("P 270 0\n") << ok << QStringList{"turn 270"} << false;
    // Unlike text, a number outside 0 to 90 is accepted, since the elevation is not passed on.
    row("P, elevation above 90") << d << QByteArray("P 42 100\n") << ok << turn42 << false;
    row("P, elevation below 0") << d << QByteArray("P 42 -1\n") << ok << turn42 << false;
    // The end of the line ends the arguments: the command is refused at once and does not take its
    // elevation from the next line.
    row("P, elevation missing") << d << QByteArray("P 42\n") << invalid << none << false;
    row("P, both missing") << d << QByteArray("P\n") << invalid << none << false;
    // The literal is split because `\042` would be read as one octal escape. The length of 8 is
    // given because a `QByteArray` made from a plain C string would stop at the NUL.
    row("P, NUL in the azimuth") << d
                                 << QByteArray("P \0"
                                               "42 0\n",
                                               8)
                                 << invalid << none << false;
    // Without a link a well-formed turn is answered with an error and not emitted, so nothing is
    // left to be carried out when the link returns.
    row("P without a link") << Setup::NoLink << QByteArray("P 42 0\n") << io << none << false;
    row("+P without a link") << Setup::NoLink << QByteArray("+P 42 0\n")
                             << QByteArray("set_pos: 42 0\nRPRT -6\n") << none << false;
    row("set_pos without a link") << Setup::NoLink << QByteArray("\\set_pos 42 0\n") << io << none
                                  << false;
    row(";P without a link") << Setup::NoLink << QByteArray(";P 42 0\n")
                             << QByteArray("set_pos: 42 0;RPRT -6\n") << none << false;
    // The link decides here, not the bearing: with a link the same request is accepted.
    row("P out of range without a link")
        << Setup::NoLink << QByteArray("P 400 0\n") << io << none << false;

    // stop and park.
    row("S") << d << QByteArray("S\n") << ok << QStringList{"stop"} << false;
    row("stop") << d << QByteArray("\\stop\n") << ok << QStringList{"stop"} << false;
    // There are no arguments to repeat, so the separator follows the colon directly.
    row("+S") << d << QByteArray("+S\n") << QByteArray("stop:\nRPRT 0\n") << QStringList{"stop"}
              << false;
    row(";S") << d << QByteArray(";S\n") << QByteArray("stop:;RPRT 0\n") << QStringList{"stop"}
              << false;
    row("S without a link") << Setup::NoLink << QByteArray("S\n") << io << none << false;
    row("stop without a link") << Setup::NoLink << QByteArray("\\stop\n") << io << none << false;
    row("+S without a link") << Setup::NoLink << QByteArray("+S\n")
                             << QByteArray("stop:\nRPRT -6\n") << none << false;
    row(";S without a link") << Setup::NoLink << QByteArray(";S\n") << QByteArray("stop:;RPRT -6\n")
                             << none << false;
    row("K") << d << QByteArray("K\n") << ok << QStringList{"park"} << false;
    row("park") << d << QByteArray("\\park\n") << ok << QStringList{"park"} << false;
    row("+K") << d << QByteArray("+K\n") << QByteArray("park:\nRPRT 0\n") << QStringList{"park"}
              << false;
    row("K without a link") << Setup::NoLink << QByteArray("K\n") << io << none << false;
    row("park without a link") << Setup::NoLink << QByteArray("\\park\n") << io << none << false;
    row("+K without a link") << Setup::NoLink << QByteArray("+K\n")
                             << QByteArray("park:\nRPRT -6\n") << none << false;

    // get_info.
    row("_") << d << QByteArray("_\n") << QByteArray("VURN\n") << none << false;
    row("get_info") << d << QByteArray("\\get_info\n") << QByteArray("VURN\n") << none << false;
    row("+_") << d << QByteArray("+_\n") << QByteArray("get_info:\nInfo: VURN\nRPRT 0\n") << none
              << false;
    row(";_") << d << QByteArray(";_\n") << QByteArray("get_info:;Info: VURN;RPRT 0\n") << none
              << false;

    // rotctld's other commands: not available here.
    row("R") << d << QByteArray("R 1\n") << notAvailable << none << false;
    row("+R") << d << QByteArray("+R 1\n") << QByteArray("reset: 1\nRPRT -11\n") << none << false;

    // move: Hamlib's direction by number (as netrotctl sends it) or by
    // name (as rotctld takes it), and its speed; replies as rotctld -m 1's.
    const QStringList left50{"move 8 50"};
    row("M") << d << QByteArray("M 8 50\n") << ok << left50 << false;
    row("move") << d << QByteArray("\\move 8 50\n") << ok << left50 << false;
    row("+M") << d << QByteArray("+M 8 50\n") << QByteArray("move: 8 50\nRPRT 0\n") << left50
              << false;
    row(";M") << d << QByteArray(";M 8 50\n") << QByteArray("move: 8 50;RPRT 0\n") << left50
              << false;
    row("M LEFT") << d << QByteArray("M LEFT 50\n") << ok << left50 << false;
    row("M CCW") << d << QByteArray("M CCW 50\n") << ok << left50 << false;
    row("M RIGHT") << d << QByteArray("M RIGHT 1\n") << ok << QStringList{"move 16 1"} << false;
    // -1 is the one speed outside 1 to 100 that is accepted, and it is passed on as it stands.
    row("M CW, speed unchanged") << d << QByteArray("M CW -1\n") << ok << QStringList{"move 16 -1"}
                                 << false;
    row("M 16 100") << d << QByteArray("M 16 100\n") << ok << QStringList{"move 16 100"} << false;
    // Up and down, 2 and 4, need a rotator with elevation. The same request to the default server,
    // which has azimuth only, is refused further down.
    row("M UP, az/el") << Setup::AzEl << QByteArray("M UP 50\n") << ok << QStringList{"move 2 50"}
                       << false;
    row("M 4, az/el") << Setup::AzEl << QByteArray("M 4 50\n") << ok << QStringList{"move 4 50"}
                      << false;
    row("M UP, azimuth only") << d << QByteArray("M UP 50\n") << invalid << none << false;
    row("M 3") << d << QByteArray("M 3 50\n") << invalid << none << false;
    // 24 is 8 and 16 together, left and right at once, which is not a single direction.
    row("M 24") << d << QByteArray("M 24 50\n") << invalid << none << false;
    // The names are matched in capitals only.
    row("M left") << d << QByteArray("M left 50\n") << invalid << none << false;
    row("M 8 x") << d << QByteArray("M 8 x\n") << invalid << none << false;
    // With the next row, the first values outside 1 to 100 on either side; 1 and 100 themselves
    // are accepted above.
    row("M 8 0") << d << QByteArray("M 8 0\n") << invalid << none << false;
    row("M 8 101") << d << QByteArray("M 8 101\n") << invalid << none << false;
    row("M 8 5.5") << d << QByteArray("M 8 5.5\n") << invalid << none << false;
    row("M 8") << d << QByteArray("M 8\n") << invalid << none << false;
    row("M without a link") << Setup::NoLink << QByteArray("M 8 50\n") << io << none << false;
    // Differs from a lost link: -11 says that this controller cannot do it at all, -6 that it
    // cannot be reached now.
    row("M, a controller that cannot move")
        << Setup::CannotMove << QByteArray("M 8 50\n") << notAvailable << none << false;
    row("+M, a controller that cannot move")
        << Setup::CannotMove << QByteArray("+M 8 50\n") << QByteArray("move: 8 50\nRPRT -11\n")
        << none << false;
    row("s") << d << QByteArray("s\n") << notAvailable << none << false;
    // What follows `w` is text for the controller. It must not be read as commands, or the `S`
    // would stop the rotor and bring a second reply.
    row("send_cmd") << d << QByteArray("w M042 S\n") << notAvailable << none << false;
    row("qrb") << d << QByteArray("\\qrb 1 2 3 4\n") << notAvailable << none << false;

    // Never answered, never acted on.
    row("empty line") << d << QByteArray("\n") << QByteArray() << none << false;
    row("empty lines") << d << QByteArray("\n\n\r\n") << QByteArray() << none << false;
    row("spaces") << d << QByteArray("   \t\n") << QByteArray() << none << false;
    // The rest of the line belongs to the comment, so the `P` in it turns nothing.
    row("comment") << d << QByteArray("# P 42 0\n") << QByteArray() << none << false;
    row("unknown letter") << d << QByteArray("Z\n") << QByteArray() << none << false;
    row("unknown long name") << d << QByteArray("\\foo\n") << QByteArray() << none << false;
    // Long names are compared whole: one that merely begins with `set_pos` is unknown.
    row("long name that is not set_pos")
        << d << QByteArray("\\set_position\n") << QByteArray() << none << false;
    row("long name too long") << d << QByteArray("\\" + QByteArray(40, 'p') + "\n") << QByteArray()
                              << none << false;
    // The length is given because the NUL would otherwise end the array before its first byte.
    row("NUL") << d << QByteArray("\0\n", 2) << QByteArray() << none << false;
    // A NUL between commands is passed over and the command after it still served, while one
    // inside an argument spoils that argument.
    row("NUL before p") << d << QByteArray("\0p\n", 3) << position << none << false;
    // The prefix ends with its line. If it held on, the fence would be answered in the extended
    // form and not with plain `VURN`.
    row("prefix alone") << d << QByteArray("+\n") << QByteArray() << none << false;
    row("bytes above 0x7f") << d << QByteArray("\xff\xfe\n") << QByteArray() << none << false;

    // Several commands on a line, as rotctld reads them.
    row("pp") << d << QByteArray("pp\n") << position + position << none << false;
    // The `;` is not a divider between the two commands but the prefix of the second, so the first
    // reply is plain and the second extended.
    row("p;p") << d << QByteArray("p;p\n")
               << position + QByteArray("get_pos:;Azimuth: 123.46;Elevation: 0.00;RPRT 0\n") << none
               << false;
    row("spaces before p") << d << QByteArray("  p\n") << position << none << false;

    // Closing.
    row("q") << d << QByteArray("q\n") << QByteArray() << none << true;
    row("Q") << d << QByteArray("Q\n") << QByteArray() << none << true;
    row("+q") << d << QByteArray("+q\n") << QByteArray() << none << true;
    // What was asked before `q` has to be delivered before the connection closes.
    row("p then q") << d << QByteArray("p\nq\n") << position << none << true;
    row("P then q on a line") << d << QByteArray("P 42 0 q\n") << ok << turn42 << true;

    // Line length.
    row("line of 1024 bytes") << d << QByteArray("p" + QByteArray(1023, ' ') + "\n") << position
                              << none << false;
    // Six bytes and 1019 spaces make 1025. The command at the front is complete, yet it is not
    // carried out: the length is judged before any of the line is.
    row("line of 1025 bytes ends the connection")
        << d << QByteArray("P 42 0" + QByteArray(1019, ' ') + "\n") << QByteArray() << none << true;
    row("2 KiB line ends the connection")
        << d << QByteArray("P " + QByteArray(2046, '1') + "\n") << QByteArray() << none << true;
    // The long line has no newline, so the server has to hang up on the bytes already received and
    // not wait for the line's end.
    row("lines before a long one are served")
        << d << QByteArray("p\n" + QByteArray(2048, 'x')) << position << none << true;
}

void TestRotctldProtocol::requestsAndReplies()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, requested);
    QFETCH(bool, closes);

    Connection connection;
    RotctldServer &server = connection.server;
    // Set for the rows without a link too, so these show that a known heading is not given out
    // once the link is gone.
    server.setHeading(kHeadingDeg);
    // The setup is applied before the client connects, so the first request already meets it.
    if (setup == Setup::NoLink)
        server.setLinkAvailable(false);
    if (setup == Setup::SouthCentred)
        server.setAzimuthRange(-180, 180);
    if (setup == Setup::AzEl)
        server.setElevation(0, 0, 90);
    if (setup == Setup::CannotMove)
        server.setMovable(false);
    QVERIFY(connection.open());
    QTcpSocket &client = connection.client;
    QByteArray &received = connection.received;
    const bool &ended = connection.ended;

    client.write(request);
    // A closing row gets no fence, since the server hangs up instead of answering it. The end of
    // the connection marks that the reply is complete.
    if (closes) {
        QVERIFY2(QTest::qWaitFor([&] { return ended; }, kArrivalMs), "connection not closed");
        // Takes what may still be in the socket's buffer, so the comparison sees the whole reply.
        received += client.readAll();
        QCOMPARE(received, reply);
    } else {
        client.write(kFence);
        const QByteArray expected = reply + kFenceReply;
        // Waits for the number of bytes and not for the right ones, so a wrong reply is compared
        // and shown at once. A reply that is too short ends at the timeout or when the connection
        // closes.
        QVERIFY(QTest::qWaitFor([&] { return received.size() >= expected.size() || ended; },
                                kArrivalMs));
        QCOMPARE(received, expected);
        QVERIFY(!ended);
    }
    // The fence was answered, or the connection closed, after the request was handled, so nothing
    // more can be emitted for it.
    QCOMPARE(connection.emitted, requested);
}

void TestRotctldProtocol::lineSplitAcrossWrites()
{
    // A request written a byte at a time is one request.
    Connection connection;
    QVERIFY(connection.open());
    QTcpSocket &client = connection.client;
    // Nine bytes in nine writes. Turning the event loop after each lets the server read a part of
    // the line, which it has to keep until the newline comes.
    for (const char byte : QByteArray("+P 271 0\n")) {
        client.write(&byte, 1);
        // Sends the byte now; otherwise the socket could gather several into one write.
        client.flush();
        QTest::qWait(1);
    }
    const QByteArray &received = connection.received;
    // The first line of the reply also ends with a newline, so the wait asks for `RPRT` as well
    // before it takes the reply as complete.
    QVERIFY(QTest::qWaitFor([&] { return received.endsWith('\n') && received.contains("RPRT"); },
                            kArrivalMs));
    QCOMPARE(received, QByteArray("set_pos: 271 0\nRPRT 0\n"));
    QCOMPARE(connection.emitted, QStringList{"turn 271"});
}

void TestRotctldProtocol::linkGoesAndComesBack()
{
    // One connection while the link goes and comes back.
    Connection connection;
    QVERIFY(connection.open());
    RotctldServer &server = connection.server;
    QByteArray &received = connection.received;
    const QStringList &emitted = connection.emitted;
    // What a request is answered, up to the fence's reply written after it.
    auto exchange = [&](const QByteArray &request) {
        // Drops the replies of the exchange before, so each comparison covers its own requests.
        received.clear();
        connection.client.write(request + kFence);
        (void)QTest::qWaitFor([&] { return received.endsWith(kFenceReply); }, kArrivalMs);
        // Returns a copy, which the next exchange does not clear. After a timeout it holds what
        // came so far, and the comparison fails on it.
        return received;
    };

    QCOMPARE(exchange("S\n"), "RPRT 0\n" + kFenceReply);
    server.setLinkAvailable(false);
    // Four requests, four errors, in the order asked; the extended one names its command first.
    // The connection stays open.
    QCOMPARE(exchange("P 42 0\nS\nK\n+S\n"),
             "RPRT -6\nRPRT -6\nRPRT -6\nstop:\nRPRT -6\n" + kFenceReply);
    // The one entry is from before the link went: none of the four requests was emitted.
    QCOMPARE(emitted, QStringList{"stop"});
    server.setLinkAvailable(true);
    QCOMPARE(exchange("P 42 0\nK\n"), "RPRT 0\nRPRT 0\n" + kFenceReply);
    // The refused turn and park are not made up for: one of each follows, from the requests just
    // sent. The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(emitted, (QStringList{"stop", "turn 42", "park"}));
}

QTEST_GUILESS_MAIN(TestRotctldProtocol)
#include "tst_rotctldprotocol.moc"
