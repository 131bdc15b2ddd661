#include "network/rotctlprotocol.h"

#include "geometry/azimuth.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace vurn {

namespace {

// What a command does, once its arguments are read.
enum class Effect { SetPosition, GetPosition, Stop, Park, Move, GetInfo, DumpState, NotAvailable };

// How many arguments a command reads: a number of words, or the rest of the
// line (send_cmd).
constexpr int kRestOfLine = -1;

struct Command {
    // The one-byte form; dump_state and pause have only bytes no one types.
    unsigned char shortName;
    const char *longName;
    int arguments;
    Effect effect;
};

// rotctld 4.5.4's commands, in its order.
constexpr std::array<Command, 28> kCommands = {{
    {'P', "set_pos", 2, Effect::SetPosition},
    {'p', "get_pos", 0, Effect::GetPosition},
    {'K', "park", 0, Effect::Park},
    {'S', "stop", 0, Effect::Stop},
    {'R', "reset", 1, Effect::NotAvailable},
    {'M', "move", 2, Effect::Move},
    {'V', "set_level", 2, Effect::NotAvailable},
    {'v', "get_level", 1, Effect::NotAvailable},
    {'U', "set_func", 2, Effect::NotAvailable},
    {'u', "get_func", 1, Effect::NotAvailable},
    {'X', "set_parm", 2, Effect::NotAvailable},
    {'x', "get_parm", 1, Effect::NotAvailable},
    {'C', "set_conf", 2, Effect::NotAvailable},
    {'_', "get_info", 0, Effect::GetInfo},
    {'s', "get_status", 0, Effect::NotAvailable},
    {'w', "send_cmd", kRestOfLine, Effect::NotAvailable},
    {'1', "dump_caps", 0, Effect::NotAvailable},
    {0x8f, "dump_state", 0, Effect::DumpState},
    {'L', "lonlat2loc", 3, Effect::NotAvailable},
    {'l', "loc2lonlat", 1, Effect::NotAvailable},
    {'D', "dms2dec", 4, Effect::NotAvailable},
    {'d', "dec2dms", 1, Effect::NotAvailable},
    {'E', "dmmm2dec", 3, Effect::NotAvailable},
    {'e', "dec2dmmm", 1, Effect::NotAvailable},
    {'B', "qrb", 4, Effect::NotAvailable},
    {'A', "a_sp2a_lp", 1, Effect::NotAvailable},
    {'a', "d_sp2d_lp", 1, Effect::NotAvailable},
    {0x8c, "pause", 1, Effect::NotAvailable},
}};

// The labels of the extended reply's output lines.
constexpr const char *kAzimuthLabel = "Azimuth: ";
constexpr const char *kElevationLabel = "Elevation: ";
constexpr const char *kInfoLabel = "Info: ";

// \dump_state: protocol version 1 (tag=value lines), and the model number
// of Hamlib's "Dummy" rotator, a rotator with no Hamlib backend of its own.
// netrotctl reads the tags and skips the model.
constexpr int kProtocolVersion = 1;
constexpr int kReportedModel = 1;
// The labels that replace "min_az=" and the like in the extended reply; the
// last two lines keep their tags, as in rotctld.
struct StateLine {
    const char *tag;
    const char *extendedLabel;
};
constexpr StateLine kVersionLine{"", "rotctld Protocol Ver: "};
constexpr StateLine kModelLine{"", "Rotor Model: "};
constexpr StateLine kMinAzimuthLine{"min_az=", "Minimum Azimuth: "};
constexpr StateLine kMaxAzimuthLine{"max_az=", "Maximum Azimuth: "};
constexpr StateLine kMinElevationLine{"min_el=", "Minimum Elevation: "};
constexpr StateLine kMaxElevationLine{"max_el=", "Maximum Elevation: "};
constexpr StateLine kSouthZeroLine{"south_zero=", "South Zero: "};
constexpr const char *kRotatorTypeLine = "rot_type=Az";
constexpr const char *kAzElRotatorTypeLine = "rot_type=AzEl";
constexpr const char *kDoneLine = "done";

// rotctld prints positions with two decimals and \dump_state's limits with six.
constexpr int kPositionDecimals = 2;
constexpr int kLimitDecimals = 6;

// The longest long name rotctld reads (MAXNAMSIZ).
constexpr std::size_t kMaxNameBytes = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isNameChar(char c)
{
    return isAlnum(c) || c == '_';
}

// C's ispunct() in the "C" locale: printable ASCII that is neither a letter,
// a digit nor a space.
bool isPunct(char c)
{
    return c > ' ' && c < 0x7f && !isAlnum(c);
}

std::string fixed(double value, int decimals)
{
    // Locale-independent, unlike printf: a decimal point whatever LC_NUMERIC says.
    // The largest finite double has 309 digits before the point.
    constexpr std::size_t kLongestFixed = 320;
    std::array<char, kLongestFixed> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return std::string(text.data(), result.ptr);
}

const Command *byShortName(unsigned char c)
{
    for (const Command &command : kCommands) {
        if (command.shortName == c)
            return &command;
    }
    return nullptr;
}

const Command *byLongName(std::string_view name)
{
    for (const Command &command : kCommands) {
        if (name == command.longName)
            return &command;
    }
    return nullptr;
}

// The half turn between a position over the top and the antenna's bearing.

// One command's reply and actions, added to `answer`.
class Reply
{
public:
    Reply(RotctlAnswer &answer, bool extended, char separator)
        : m_answer(answer)
        , m_extended(extended)
        , m_separator(separator)
    {
    }

    void header(const Command &command, const std::vector<std::string_view> &arguments)
    {
        if (!m_extended)
            return;
        std::string &out = m_answer.reply;
        out += command.longName;
        out += ':';
        for (const std::string_view argument : arguments) {
            out += ' ';
            out += argument;
        }
        out += m_separator;
    }

    // An output line: its label in the extended reply, the value, the separator.
    void line(const char *extendedLabel, const std::string &value, const char *tag = "")
    {
        m_answer.reply += m_extended ? extendedLabel : tag;
        m_answer.reply += value;
        m_answer.reply += m_separator;
    }

    void code(int code, bool hasOutput)
    {
        // A plain reply carries "RPRT 0" only for commands with no output.
        if (code == kRotctlOk && !m_extended && hasOutput)
            return;
        m_answer.reply += "RPRT " + std::to_string(code) + '\n';
    }

private:
    RotctlAnswer &m_answer;
    bool m_extended;
    char m_separator;
};

// Asks the program to act, and returns its answer's code.
int act(const RotctlAction &action, const RotctlState &state, const RotctlHandler &handle,
        RotctlAnswer &answer)
{
    const int code = handle ? handle(action) : state.linkAvailable ? kRotctlOk : kRotctlIoError;
    if (code == kRotctlOk)
        answer.actions.push_back(action);
    return code;
}

int setPosition(const std::vector<std::string_view> &arguments, const RotctlState &state,
                const RotctlHandler &handle, RotctlAnswer &answer)
{
    double azimuth = 0;
    double elevation = 0;
    if (arguments.size() != 2 || !ParseDecimal(arguments[0], azimuth)
        || !ParseDecimal(arguments[1], elevation))
        return kRotctlInvalid;
    // As asked: the station rounds, brings the azimuth into 0..360 and
    // judges it, as for every other program.
    return act({RotctlAction::Kind::Turn, azimuth, elevation}, state, handle, answer);
}

// The slowest and fastest speed of a move Hamlib takes.
constexpr int kSlowestSpeed = 1;
constexpr int kFastestSpeed = 100;

// A whole decimal number, as rotctld's sscanf("%d") reads one, but the
// whole word.
bool parseWhole(std::string_view word, int &value)
{
    const char *begin = word.data();
    const char *end = word.data() + word.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// Hamlib's direction of a move, by number or by the names rotctld takes.
bool parseDirection(std::string_view word, int &direction)
{
    constexpr std::pair<std::string_view, int> kNames[] = {
        {"UP", kRotctlMoveUp},    {"DOWN", kRotctlMoveDown},   {"LEFT", kRotctlMoveLeft},
        {"CCW", kRotctlMoveLeft}, {"RIGHT", kRotctlMoveRight}, {"CW", kRotctlMoveRight},
    };
    for (const auto &[name, value] : kNames) {
        if (word == name) {
            direction = value;
            return true;
        }
    }
    if (!parseWhole(word, direction))
        return false;
    for (const auto &[name, value] : kNames) {
        if (direction == value)
            return true;
    }
    return false;
}

int move(const std::vector<std::string_view> &arguments, const RotctlState &state,
         const RotctlHandler &handle, RotctlAnswer &answer)
{
    int direction = 0;
    int speed = 0;
    if (arguments.size() != 2 || !parseDirection(arguments[0], direction)
        || !parseWhole(arguments[1], speed)
        || !(speed == kRotctlSpeedUnchanged || (speed >= kSlowestSpeed && speed <= kFastestSpeed)))
        return kRotctlInvalid;
    if (!state.linkAvailable)
        return kRotctlIoError;
    if (!state.canMove)
        return kRotctlNotAvailable;
    if ((direction == kRotctlMoveUp || direction == kRotctlMoveDown) && !state.hasElevation)
        return kRotctlInvalid;
    RotctlAction action{RotctlAction::Kind::Move, 0.0, std::nullopt};
    action.direction = direction;
    action.speed = speed;
    return act(action, state, handle, answer);
}

int command(const Command &command, const std::vector<std::string_view> &arguments, bool complete,
            const RotctlState &state, const RotctlHandler &handle, Reply &reply,
            RotctlAnswer &answer)
{
    if (!complete)
        return kRotctlInvalid;
    switch (command.effect) {
    case Effect::SetPosition:
        return setPosition(arguments, state, handle, answer);
    case Effect::Move:
        return move(arguments, state, handle, answer);
    case Effect::GetPosition: {
        if (!state.positionKnown)
            return kRotctlIoError;
        double heading = std::isfinite(state.headingDeg) ? state.headingDeg : 0.0;
        double elevation =
            state.hasElevation && std::isfinite(state.elevationDeg) ? state.elevationDeg : 0.0;
        // In the frame the client spoke: a client that turned the rotor over
        // the top reads where it is over the top.
        if (state.hasElevation && state.overTheTopFrame) {
            heading = vurn::WrapAzimuth(heading + kHalfTurnDeg);
            elevation = 2 * kZenithDeg - elevation;
        }
        reply.line(kAzimuthLabel, fixed(heading, kPositionDecimals));
        reply.line(kElevationLabel, fixed(elevation, kPositionDecimals));
        return kRotctlOk;
    }
    case Effect::Stop:
        return act({RotctlAction::Kind::Stop, 0.0, std::nullopt}, state, handle, answer);
    case Effect::Park:
        return act({RotctlAction::Kind::Park, 0.0, std::nullopt}, state, handle, answer);
    case Effect::GetInfo:
        reply.line(kInfoLabel, state.info);
        return kRotctlOk;
    case Effect::DumpState: {
        auto stateLine = [&reply](const StateLine &line, const std::string &value) {
            reply.line(line.extendedLabel, value, line.tag);
        };
        stateLine(kVersionLine, std::to_string(kProtocolVersion));
        stateLine(kModelLine, std::to_string(kReportedModel));
        stateLine(kMinAzimuthLine, fixed(state.minAzimuthDeg, kLimitDecimals));
        stateLine(kMaxAzimuthLine, fixed(state.maxAzimuthDeg, kLimitDecimals));
        stateLine(kMinElevationLine, fixed(state.minElevationDeg, kLimitDecimals));
        stateLine(kMaxElevationLine, fixed(state.maxElevationDeg, kLimitDecimals));
        stateLine(kSouthZeroLine, "0");
        reply.line("", state.hasElevation ? kAzElRotatorTypeLine : kRotatorTypeLine);
        reply.line("", kDoneLine);
        return kRotctlOk;
    }
    case Effect::NotAvailable:
        return kRotctlNotAvailable;
    }
    return kRotctlNotAvailable;
}

bool hasOutput(const Command &command)
{
    return command.effect == Effect::GetPosition || command.effect == Effect::GetInfo
           || command.effect == Effect::DumpState;
}

} // namespace

bool ParseDecimal(std::string_view word, double &value)
{
    if (word.empty())
        return false;
    // from_chars takes no "+", and no comma for a point.
    std::string text(word);
    if (text[0] == '+')
        text.erase(0, 1);
    if (text.empty() || text[0] == '+')
        return false;
    if (const auto comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    // Digits first (after a sign): no "nan", "inf", or a bare point.
    const std::size_t first = text[0] == '-' ? 1 : 0;
    const bool digitFirst = first < text.size() && text[first] >= '0' && text[first] <= '9';
    const bool pointDigit = first + 1 < text.size() && text[first] == '.' && text[first + 1] >= '0'
                            && text[first + 1] <= '9';
    if (!digitFirst && !pointDigit)
        return false;
    double parsed = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

RotctlAnswer AnswerRotctlLine(std::string_view line, const RotctlState &state,
                              const RotctlHandler &handle)
{
    if (const auto end = line.find('\n'); end != std::string_view::npos)
        line = line.substr(0, end);

    RotctlAnswer answer;
    std::size_t pos = 0;
    const std::size_t size = line.size();
    while (pos < size) {
        bool extended = false;
        char separator = '\n';
        char c = line[pos++];
        if (c == '+') {
            extended = true;
            if (pos >= size)
                break;
            c = line[pos++];
        }
        if (c != '\\' && c != '_' && c != '#' && isPunct(c)) {
            extended = true;
            separator = c;
            if (pos >= size)
                break;
            c = line[pos++];
        }

        const Command *found = nullptr;
        if (c == '\\') {
            const std::size_t nameStart = pos;
            while (pos < size && isNameChar(line[pos]))
                ++pos;
            const std::string_view name = line.substr(nameStart, pos - nameStart);
            // rotctld takes the byte that ends the name along with it.
            if (pos < size)
                ++pos;
            if (name.size() <= kMaxNameBytes)
                found = byLongName(name);
        } else if (c == '#') {
            break;
        } else if (c == 'q' || c == 'Q') {
            answer.close = true;
            break;
        } else {
            found = byShortName(static_cast<unsigned char>(c));
        }
        if (!found)
            continue;

        std::vector<std::string_view> arguments;
        bool complete = true;
        if (found->arguments == kRestOfLine) {
            // send_cmd: the rest of the line, one leading space dropped.
            std::string_view rest = line.substr(pos);
            if (!rest.empty() && rest[0] == ' ')
                rest.remove_prefix(1);
            complete = !rest.empty();
            if (complete)
                arguments.push_back(rest);
            pos = size;
        } else {
            for (int i = 0; i < found->arguments; ++i) {
                while (pos < size && isSpace(line[pos]))
                    ++pos;
                const std::size_t wordStart = pos;
                while (pos < size && !isSpace(line[pos]))
                    ++pos;
                if (pos == wordStart) {
                    complete = false;
                    break;
                }
                arguments.push_back(line.substr(wordStart, pos - wordStart));
            }
        }

        Reply reply(answer, extended, separator);
        reply.header(*found, arguments);
        const int code = command(*found, arguments, complete, state, handle, reply, answer);
        reply.code(code, hasOutput(*found));
    }
    return answer;
}

void RotctlSession::append(std::string_view bytes)
{
    if (m_overflowed)
        return;
    // Drop what has been taken before the buffer grows again.
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

bool RotctlSession::takeLine(std::string &line)
{
    if (m_overflowed)
        return false;
    const std::size_t end = m_buffer.find('\n', m_start);
    const std::size_t length = (end == std::string::npos ? m_buffer.size() : end) - m_start;
    if (length > kMaxLineBytes) {
        m_overflowed = true;
        m_buffer.clear();
        m_start = 0;
        return false;
    }
    if (end == std::string::npos)
        return false;
    line.assign(m_buffer, m_start, length);
    m_start = end + 1;
    return true;
}

} // namespace vurn
