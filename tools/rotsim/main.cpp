// vurn-rotsim: a GS-232 rotator controller, azimuth or azimuth-elevation, on
// a pseudo-terminal, for trying VURN (and testing it) without a rotator on
// the bench.

#include "rotatorcontroller.h"
#include "pty.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A real GS-232 controller with a mid-size rotator turns about this fast,
// and a G-5500's elevation axis half as fast.
constexpr double kDefaultRateDegPerSec = 6.0;
constexpr double kDefaultElevationRateDegPerSec = 3.0;
// The top of an elevation axis, and of one that turns over the top.
constexpr int kZenithDeg = 90;
constexpr int kOverTheTopDeg = 180;
constexpr char kCommandEnd = '\r';

// The default rates, the ranges and the answer formats are typed out here, so a change to the
// constants above or to the command handling has to be repeated in this text.
const char kUsage[] =
    "Usage: vurn-rotsim [--rate DEG_PER_SEC] [--reply a|b] [--elevation]\n"
    "                   [--el-rate DEG_PER_SEC] [--over-the-top] [LINK]\n"
    "\n"
    "Simulates a Yaesu GS-232 rotator controller on a pseudo-terminal: azimuth\n"
    "only, or azimuth and elevation. Point VURN at it with --port DEVICE (or at\n"
    "LINK, a symlink to the device made at start and removed at exit). Ends on\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "  --rate DEG_PER_SEC     azimuth turning speed, default 6\n"
    "  --reply a|b            answer as a GS-232A (default) or a GS-232B\n"
    "  --elevation            an azimuth-elevation controller, elevation 0-90\n"
    "  --el-rate DEG_PER_SEC  elevation turning speed, default 3\n"
    "  --over-the-top         elevation 0-180, turning over the top (implies\n"
    "                         --elevation)\n"
    "  --help                 this text\n"
    "\n"
    "Commands, each ended by CR; nnn is a heading and eee an elevation in\n"
    "degrees, exactly three digits each:\n"
    "  Mnnn      turn toward nnn (000-450)\n"
    "  Wnnn eee  turn toward nnn (000-450) and elevation eee (within the\n"
    "            elevation range; without --elevation 000-180, ignored)\n"
    "  C         answer the heading now: +0nnn CR LF (a), AZ=nnn CR LF (b)\n"
    "  C2        answer heading and elevation (000 without --elevation):\n"
    "            +0nnn+0eee CR LF (a), AZ=nnn  EL=eee CR LF (b)\n"
    "  B         answer the elevation: +0eee CR LF (a), EL=eee CR LF (b)\n"
    "  R, L      turn clockwise, anticlockwise until stopped (or at 450, 000)\n"
    "  A         stop the azimuth\n"
    "  U, D      raise, lower until stopped (with --elevation)\n"
    "  E         stop the elevation (with --elevation)\n"
    "  X1-X4     set the speed: taken, the rates stay as they are\n"
    "  S         stop both axes\n"
    "  (bare CR) answer ?> CR LF (a), nothing (b)\n"
    "  other     answer ?> CR LF\n"
    "\n"
    "Standard output, one line per event, flushed at once:\n"
    "  device PATH            first line, once the device (and LINK) can be opened\n"
    "  received CMD           each command as received, without its CR; bytes\n"
    "                         outside printable ASCII are written \\xHH\n"
    "  reached NNN            the azimuth has arrived at NNN degrees\n"
    "  reached elevation EEE  the elevation has arrived at EEE degrees\n";

// Zero until a stop signal comes; signal numbers are nonzero, so the main loop can test it as a
// flag.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// Flushes because stdout is fully buffered when it is a pipe or a file, and a program waiting
// there for the device line would otherwise see nothing.
void printLine(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string printable(const std::string &bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7f) {
            text += char(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

// The names --reply takes, one per answer form.
struct ReplyFormName {
    std::string_view name;
    RotatorController::ReplyForm form;
};
constexpr ReplyFormName kReplyForms[] = {
    {"a", RotatorController::ReplyForm::A},
    {"b", RotatorController::ReplyForm::B},
};

std::optional<RotatorController::ReplyForm> replyFormNamed(std::string_view name)
{
    for (const ReplyFormName &entry : kReplyForms) {
        if (entry.name == name)
            return entry.form;
    }
    return std::nullopt;
}

// Reads errno, so it has to follow the failed call before another one can overwrite it. The
// exception carries control to the catch in main(), after which the link is still removed.
[[noreturn]] void fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The controller keeps an end of the slave open itself: a master whose
// every slave descriptor is closed reports a hang-up on each poll, and
// VURN may come and go.
int holdSlaveRaw(const std::string &path)
{
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        fail("open " + path);
    // Raw, so that CR arrives as CR and nothing is echoed back to the sender.
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    // The settings belong to the terminal, not to this descriptor, so a program that opens the
    // device later finds them in force until it sets its own.
    if (::tcsetattr(slave, TCSANOW, &settings) != 0)
        fail("set raw mode on " + path);
    return slave;
}

void makeLink(const std::string &device, const std::string &link)
{
    // A link left behind by a run that was killed is replaced; anything
    // else at that path is not ours to remove.
    struct stat existing {
    };
    if (::lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        ::unlink(link.c_str());
    // symlink() does not overwrite: a regular file at the path makes it fail with EEXIST, and the
    // run ends with that file untouched.
    if (::symlink(device.c_str(), link.c_str()) != 0)
        fail("symlink " + link);
}

} // namespace

int main(int argc, char *argv[])
{
    RotatorController::Setup setup;
    setup.azimuthRateDegPerSec = kDefaultRateDegPerSec;
    setup.elevationRateDegPerSec = kDefaultElevationRateDegPerSec;
    std::string link;
    // Accepts text only if strtod() consumed it to the end: 6.5 passes, 6x stops at the x. Written
    // as !(value > 0), the test also turns away NaN and the 0 that empty text yields. The rate
    // must be positive because an axis divides by it to find its arrival time.
    const auto rate = [](const char *text, const char *option, double &value) {
        char *end = nullptr;
        value = std::strtod(text, &end);
        if (*end != '\0' || !(value > 0)) {
            std::fprintf(stderr, "vurn-rotsim: %s needs a positive number\n", option);
            return false;
        }
        return true;
    };
    // An option that takes a value matches only if an argument follows, and ++i consumes it. A
    // trailing --rate thus falls through to the last branch, since its dash keeps it from being
    // taken as the link, and ends in the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return EXIT_SUCCESS;
        }
        if (arg == "--rate" && i + 1 < argc) {
            if (!rate(argv[++i], "--rate", setup.azimuthRateDegPerSec))
                return EXIT_FAILURE;
        } else if (arg == "--el-rate" && i + 1 < argc) {
            if (!rate(argv[++i], "--el-rate", setup.elevationRateDegPerSec))
                return EXIT_FAILURE;
        } else if (arg == "--elevation") {
            // max() makes the order of the two options irrelevant: after --over-the-top it picks
            // 180 from 180 and 90, and alone it picks 90 from 0 and 90.
            setup.highestElevationDeg = std::max(setup.highestElevationDeg.value_or(0), kZenithDeg);
        } else if (arg == "--over-the-top") {
            setup.highestElevationDeg = kOverTheTopDeg;
        } else if (arg == "--reply" && i + 1 < argc) {
            const auto form = replyFormNamed(argv[++i]);
            if (!form) {
                std::fprintf(stderr, "vurn-rotsim: --reply takes a or b\n");
                return EXIT_FAILURE;
            }
            setup.form = *form;
        } else if (arg.rfind("-", 0) != 0 && link.empty()) {
            link = arg;
        } else {
            std::fputs(kUsage, stderr);
            return EXIT_FAILURE;
        }
    }

    // Blocked except while waiting in ppoll(), so a stop cannot slip in
    // between checking the flag and going to sleep.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waitMask;
    // waitMask receives the mask as it was before the block, which ppoll() then puts in force for
    // the length of the wait. Blocking comes before the handlers go in, so a signal that arrives
    // during setup stays pending until the first wait.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action {
    };
    action.sa_handler = onStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int status = EXIT_SUCCESS;
    // Set only after makeLink() returns, so a failure there, say because a regular file has that
    // name, does not lead to the unlink() at the end.
    bool linked = false;
    try {
        Pty pty;
        const int slave = holdSlaveRaw(pty.slavePath());
        if (!link.empty()) {
            makeLink(pty.slavePath(), link);
            linked = true;
        }
        // Comes after raw mode and the link are in place, because a program may open the device as
        // soon as it reads this line.
        printLine("device " + pty.slavePath());

        RotatorController controller(setup);
        std::string pending;
        while (!stopSignal) {
            // The same reading serves arrive() and the timeout below. arrive() has ended each turn
            // due by then, so an arrival still to come lies after it and the timeout cannot be
            // negative, which ppoll() would reject.
            const auto now = RotatorController::Clock::now();
            for (const std::string &arrived : controller.arrive(now))
                printLine(arrived);

            timespec wait{};
            timespec *timeout = nullptr;
            if (const auto arrival = controller.arrival()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*arrival - now);
                // Splits nanoseconds into the two fields: 1.5 s left is 1,500,000,000, giving 1
                // and 500,000,000.
                wait.tv_sec = time_t(left.count() / 1'000'000'000);
                wait.tv_nsec = long(left.count() % 1'000'000'000);
                timeout = &wait;
            }
            pollfd watched{pty.master(), POLLIN, 0};
            const int ready = ::ppoll(&watched, 1, timeout, &waitMask);
            if (ready < 0 && errno != EINTR)
                fail("poll");
            // Zero means the timeout ran out at an arrival, which the next pass reports; a
            // negative value here is EINTR, and the loop condition then sees stopSignal.
            if (ready <= 0)
                continue;

            char chunk[256];
            const ssize_t got = ::read(pty.master(), chunk, sizeof chunk);
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                fail("read");
            for (ssize_t i = 0; i < got; ++i) {
                // pending outlives the chunk, so M1 in one read and 80 with its CR in the next
                // still give M180. Only CR ends a command: a line feed sent after it becomes the
                // first byte of the next command, which then matches no known form.
                if (chunk[i] != kCommandEnd) {
                    pending += chunk[i];
                    continue;
                }
                printLine("received " + printable(pending));
                // Takes a fresh time because ppoll() may have slept for seconds since now was
                // read; the old value would place the start of a new turn in the past.
                const std::string answer =
                    controller.handle(pending, RotatorController::Clock::now());
                pending.clear();
                // Like a real line: an answer nobody reads is lost, it does
                // not stop the controller.
                if (!answer.empty() && ::write(pty.master(), answer.data(), answer.size()) < 0
                    && errno != EAGAIN)
                    fail("write");
            }
        }
        ::close(slave);
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "vurn-rotsim: %s\n", error.what());
        status = EXIT_FAILURE;
    }
    if (linked)
        ::unlink(link.c_str());
    return status;
}
