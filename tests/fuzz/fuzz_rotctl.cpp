// Coverage-guided fuzz target for the rotctld protocol: the bytes of one
// connection cut into lines (RotctlSession) and each line answered
// (AnswerRotctlLine), as the server does.
//
// The first input byte picks what the program knows (bit 0: the link is
// not available; bit 1: the azimuth range is -180..180 instead of 0..360;
// bits 2..7: where the rest is cut into the chunks the connection delivers).
// The rest is the connection's bytes.
//
// Beyond "no crash, no sanitizer report", every input must keep the
// properties below.

#include "network/rotctlprotocol.h"
#include "require.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kNoLinkBit = 1u;
constexpr unsigned kSouthCentredBit = 2u;
constexpr unsigned kChunkShift = 2;

std::size_t count(const std::string &text, std::string_view what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

// The lines RotctlSession gives for `bytes` delivered in chunks of `chunk`
// bytes; `overflowed` tells whether it stopped at a long line.
std::vector<std::string> lines(std::string_view bytes, std::size_t chunk, bool &overflowed)
{
    vurn::RotctlSession session;
    std::vector<std::string> out;
    std::string line;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        session.append(bytes.substr(at, chunk));
        while (session.takeLine(line)) {
            require(line.size() <= vurn::RotctlSession::kMaxLineBytes, "no line is over the limit");
            require(line.find('\n') == std::string::npos, "a line holds no line feed");
            out.push_back(line);
        }
        require(session.pendingBytes() <= vurn::RotctlSession::kMaxLineBytes
                    || session.overflowed(),
                "a session keeps no more than one line's worth");
        if (session.overflowed())
            break;
    }
    overflowed = session.overflowed();
    return out;
}

void checkAnswer(const std::string &line, const vurn::RotctlState &state)
{
    const vurn::RotctlAnswer answer = vurn::AnswerRotctlLine(line, state);
    require(answer.reply.empty() || answer.reply.back() == '\n', "a reply ends with a line feed");
    require(answer.actions.size() <= count(answer.reply, "RPRT 0\n"),
            "every action is answered RPRT 0");
    if (!state.linkAvailable)
        require(answer.actions.empty(), "nothing is acted on without a link");
    if (answer.close)
        require(line.find_first_of("qQ") != std::string::npos, "only q or Q closes");
    for (const vurn::RotctlAction &action : answer.actions) {
        if (action.kind != vurn::RotctlAction::Kind::Turn)
            continue;
        // As written, for the station to judge: finite numbers only.
        require(std::isfinite(action.azimuthDeg) && action.elevationDeg
                    && std::isfinite(*action.elevationDeg),
                "a turn is to finite numbers");
    }
    const std::size_t turns =
        std::size_t(std::count_if(answer.actions.begin(), answer.actions.end(),
                                  [](const vurn::RotctlAction &a) {
                                      return a.kind == vurn::RotctlAction::Kind::Turn;
                                  }));
    require(turns <= count(line, "P") + count(line, "\\set_pos"), "a turn needs a P or set_pos");

    const vurn::RotctlAnswer again = vurn::AnswerRotctlLine(line, state);
    require(again.reply == answer.reply && again.close == answer.close
                && again.actions.size() == answer.actions.size(),
            "the same line gets the same answer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned settings = data[0];
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    vurn::RotctlState state;
    state.headingDeg = 123.0;
    state.linkAvailable = (settings & kNoLinkBit) == 0;
    if (settings & kSouthCentredBit) {
        state.minAzimuthDeg = -180.0;
        state.maxAzimuthDeg = 180.0;
    }

    bool overflowedWhole = false;
    const std::vector<std::string> whole = lines(bytes, bytes.size() + 1, overflowedWhole);
    const std::size_t chunk = (settings >> kChunkShift) + 1;
    bool overflowedChunked = false;
    const std::vector<std::string> chunked = lines(bytes, chunk, overflowedChunked);
    require(whole == chunked && overflowedWhole == overflowedChunked,
            "the lines do not depend on how the bytes arrive");

    for (const std::string &line : whole) {
        checkAnswer(line, state);
        if (vurn::AnswerRotctlLine(line, state).close)
            break;
    }
    return 0;
}
