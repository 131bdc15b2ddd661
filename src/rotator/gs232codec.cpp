#include "rotator/gs232codec.h"

#include <utility>

namespace vurn::gs232 {

namespace {

// Every axis of an answer: three decimal digits, whole degrees.
constexpr std::size_t kAxisDigits = 3;
constexpr std::string_view kAAxisTag = "+0";
constexpr std::string_view kBAzimuthTag = "AZ=";
constexpr std::string_view kBElevationTag = "EL=";

bool StartsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// `text` as `tag` and three digits, nothing else: the digits' value.
std::optional<int> Axis(std::string_view text, std::string_view tag)
{
    if (text.size() != tag.size() + kAxisDigits || !StartsWith(text, tag))
        return std::nullopt;
    int value = 0;
    for (const char digit : text.substr(tag.size())) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return value;
}

} // namespace

std::optional<int> ParseHeading(std::string_view line)
{
    if (const auto heading = Axis(line, kAAxisTag))
        return heading;
    return Axis(line, kBAzimuthTag);
}

std::optional<Position> ParsePosition(std::string_view line)
{
    // Each axis: its tag, then three digits; spaces between the two axes.
    const std::string_view trimmed = Trimmed(line);
    for (const auto &[azimuthTag, elevationTag] :
         {std::pair{kAAxisTag, kAAxisTag}, std::pair{kBAzimuthTag, kBElevationTag}}) {
        // The elevation's tag after the azimuth's three digits.
        const std::size_t elevationAt = trimmed.find(elevationTag, azimuthTag.size() + kAxisDigits);
        if (elevationAt == std::string_view::npos)
            continue;
        const auto azimuthDeg = Axis(Trimmed(trimmed.substr(0, elevationAt)), azimuthTag);
        const auto elevationDeg = Axis(trimmed.substr(elevationAt), elevationTag);
        if (azimuthDeg && elevationDeg)
            return Position{*azimuthDeg, *elevationDeg};
    }
    return std::nullopt;
}

std::optional<Reading> ParseReading(std::string_view line, bool withElevation)
{
    if (withElevation) {
        if (const auto position = ParsePosition(line))
            return Reading{position->azimuthDeg, position->elevationDeg};
    }
    if (const auto heading = ParseHeading(line))
        return Reading{*heading, std::nullopt};
    return std::nullopt;
}

std::vector<std::string> AnswerLines::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const char byte : bytes) {
        if (byte == '\r' || byte == '\n') {
            if (!m_line.empty())
                lines.push_back(std::exchange(m_line, {}));
        } else if (m_line.size() < kMaxAnswerBytes) {
            // Past that the line is too long to be an answer anyway, and
            // its bytes are dropped up to its end.
            m_line.push_back(byte);
        }
    }
    return lines;
}

} // namespace vurn::gs232
