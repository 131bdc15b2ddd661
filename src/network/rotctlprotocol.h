#pragma once

// The requests a rotctld client sends and the bytes VURN answers with: the
// network rotator protocol of Hamlib's rotctld (as of Hamlib 4.5.4), which
// logging and tracking programs (CQRLOG, gpredict, QLog, Hamlib's own
// "rotctl -m 2", model 2 "NET rotctl") use to aim an antenna. Plain C++, no
// Qt: the server feeds it the bytes of each connection.
//
// Wire protocol (TCP, 7-bit text; every reply line ends in LF)
// ------------------------------------------------------------
// A client sends lines ending in LF (a CR before it, or anywhere, counts as
// white space). Within a line, commands follow each other as rotctld reads
// them from its stream:
//
//   [+][S]C ARGS      C a one-character command, \NAME its long form
//                     (letters, digits, _ ; one byte after NAME, normally
//                     the space or the line end, is taken with it).
//                     + asks for the extended reply, separated by LF; a
//                     punctuation character S other than \ _ # asks for the
//                     extended reply separated by S (";p", "|p", ",p").
//   ARGS              as many white-space separated words as C takes.
//   # ...             a comment to the end of the line.
//   q, Q              closes the connection at once, nothing answered.
//
// Anything else where a command is expected (a space, a NUL byte, an unknown
// letter or long name) is skipped without a reply, one byte at a time, as
// rotctld skips it. So "pp" asks twice and "P 42 0 7" sets the position and
// skips "7".
//
// Commands VURN acts on; "az" and "el" are degrees:
//
//   P az el, \set_pos az el   Turn to az and, on an azimuth-elevation rotor,
//                             el, as asked: the station rounds them, brings
//                             the azimuth into 0..360 (gpredict's -180..180
//                             "P -109.06 7.77" is 251) and judges them in
//                             the antenna's frame, as it judges every
//                             program's turn (a rotor turned in azimuth only
//                             takes an el of 0..90 and does not use it); an
//                             el past 90 is a position over the top that the
//                             client chose, sent as asked where the rotor
//                             turns that far. A decimal comma is taken as a
//                             point ("42,5"): some locales make gpredict
//                             send "P 174,46 0,00", and a comma can mean
//                             nothing else there.
//   p, \get_pos               The heading and the elevation (0 for a rotor
//                             turned in azimuth only), two lines "%.2f", in
//                             the frame the client spoke: after a P over the
//                             top, the position over the top (gpredict's
//                             "P 144.80 156.35" reads back 145.00 156.00,
//                             not the antenna's 325.00 24.00).
//   M dir speed, \move dir speed
//                             Move one way until a stop or the next turn:
//                             dir is Hamlib's direction, a number (2 up,
//                             4 down, 8 left/anticlockwise, 16
//                             right/clockwise; rotctl sends these) or a
//                             name (UP, DOWN, LEFT, CCW, RIGHT, CW), speed
//                             a whole number, 1 to 100, or -1 for the
//                             controller's own. Up and down on a rotor
//                             turned in azimuth only, any other direction
//                             and any other speed answer RPRT -1; a
//                             controller that cannot move, RPRT -11.
//   S, \stop                  Stop the rotator.
//   K, \park                  Park the antenna.
//   _, \get_info              One line naming the program.
//   \dump_state               The protocol-version-1 block: "1", the model
//                             line, then min_az=, max_az=, min_el=, max_el=
//                             (six decimals), south_zero=0, rot_type=Az (AzEl
//                             for an azimuth-elevation rotor), done.
//
// Every other rotctld command (R, V, v, U, u, X, x, C, s, w, 1, L, l, D,
// d, E, e, B, A, a, \pause) takes its arguments and answers RPRT -11, as
// rotctld does for what its rotator does not have.
//
// Replies, as rotctld 4.5.4 sends them:
//   plain    a command without output answers "RPRT 0"; p, _ and \dump_state
//            answer their lines alone; a failure answers "RPRT -n" alone.
//   extended "NAME:" and each argument as typed after a space, then S; each
//            output line with its label ("Azimuth: 42.00") and S; then
//            "RPRT n" and LF whatever S is.
// Codes: 0 done; -1 (RIG_EINVAL) an argument that is missing, not a finite
// decimal number, or one the station refuses as out of range (rotctld's
// rot_set_position answers so outside min_az..max_az); -6 (RIG_EIO) the
// rotator link is not available, or for p, where the antenna points is not
// known (rotctld's answer when its rotator's get_position fails); -9
// (RIG_ERJCTED) another holder has the rotor's control lease; -11
// (RIG_ENAVAIL) a command VURN does not have.
//
// Where VURN differs from rotctld, on purpose:
//   - A line stands alone: arguments missing at its end answer RPRT -1
//     (rotctld waits for them on the following lines), and a prefix or a
//     command at the end of a line does not carry over to the next one.
//   - Numbers are whole decimal words ("42", "-1.5", "4.2e1", "+42",
//     "42,5"); rotctld's sscanf also takes "42x", "0x10" and "nan".
//   - A line longer than kMaxLineBytes ends the connection (see
//     RotctlSession).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurn {

// What the program knows when a line is answered.
struct RotctlState {
    // The antenna's heading, degrees clockwise from north; p answers it.
    double headingDeg = 0.0;
    // The bearings the antenna can be pointed at, degrees, as \dump_state
    // reports them (the station judges each P).
    double minAzimuthDeg = 0.0;
    double maxAzimuthDeg = 360.0;
    // An azimuth-elevation rotor: the antenna's elevation (p answers it)
    // and the elevations \dump_state reports, degrees.
    bool hasElevation = false;
    double elevationDeg = 0.0;
    double minElevationDeg = 0.0;
    double maxElevationDeg = 90.0;
    // The client last turned the rotor over the top: p answers the position
    // over the top (the bearing turned round, 180 less the elevation).
    bool overTheTopFrame = false;
    // False while there is no rotator to command: P, M, S and K answer
    // RPRT -6.
    bool linkAvailable = true;
    // False for a controller that cannot move one way: M answers RPRT -11.
    bool canMove = true;
    // False while where the antenna points is not known (no link, or its
    // heading no longer read): p answers RPRT -6.
    bool positionKnown = true;
    // What _ answers.
    std::string info = "VURN";
};

// Something a line asks the program to do, in the order asked.
struct RotctlAction {
    enum class Kind { Turn, Stop, Park, Move };
    Kind kind;
    // For Turn: the azimuth and elevation as the client wrote them, finite
    // decimal numbers (the station judges them).
    double azimuthDeg = 0.0;
    std::optional<double> elevationDeg;
    // For Move: Hamlib's direction (kRotctlMoveUp ...) and the speed, 1 to
    // 100 or kRotctlSpeedUnchanged.
    int direction = 0;
    int speed = 0;
};

// Hamlib's directions of a move (ROT_MOVE_UP ... ROT_MOVE_RIGHT) and its
// speed that leaves the controller's own (ROT_SPEED_NOCHANGE).
constexpr int kRotctlMoveUp = 2;
constexpr int kRotctlMoveDown = 4;
constexpr int kRotctlMoveLeft = 8;
constexpr int kRotctlMoveRight = 16;
constexpr int kRotctlSpeedUnchanged = -1;

struct RotctlAnswer {
    // The reply bytes, possibly empty.
    std::string reply;
    // The actions the program took (answered RPRT 0).
    std::vector<RotctlAction> actions;
    // The line asked to close the connection (q or Q); the reply holds what
    // came before.
    bool close = false;
};

// rotctld's reply codes used here (Hamlib's RIG_E* numbers, negated).
constexpr int kRotctlOk = 0;
constexpr int kRotctlInvalid = -1;       // RIG_EINVAL
constexpr int kRotctlIoError = -6;       // RIG_EIO
constexpr int kRotctlRejected = -9;      // RIG_ERJCTED
constexpr int kRotctlNotAvailable = -11; // RIG_ENAVAIL

// What the program does with an action, as it happens: the reply code
// (kRotctlOk, or the RPRT code of its refusal).
using RotctlHandler = std::function<int(const RotctlAction &action)>;

// Answers one line, without its LF (a line that holds one is cut there).
// Each action goes to `handle` in turn, and is answered with its code;
// without one, every action is taken.
RotctlAnswer AnswerRotctlLine(std::string_view line, const RotctlState &state,
                              const RotctlHandler &handle = RotctlHandler());

// A decimal number as the protocol and the UDP packets write it: optional
// sign, digits with an optional point or comma, optional exponent, the whole
// word and nothing else. Nothing for anything else and for NaN and the
// infinities.
bool ParseDecimal(std::string_view word, double &value);

// The bytes of one connection cut into lines.
class RotctlSession
{
public:
    // The longest line served, in bytes without its LF. Real requests are
    // under 40 bytes; a client that sends more without a line end is not
    // speaking this protocol.
    static constexpr std::size_t kMaxLineBytes = 1024;

    // Keeps bytes that came on the connection.
    void append(std::string_view bytes);
    // Takes the next complete line (without its LF) into `line`; false when
    // there is none, or when the line is too long (then overflowed() is true
    // and the connection is to be ended).
    bool takeLine(std::string &line);
    // A line longer than kMaxLineBytes came, or is coming.
    bool overflowed() const { return m_overflowed; }
    // Bytes kept that are not yet a whole line.
    std::size_t pendingBytes() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_overflowed = false;
};

} // namespace vurn
