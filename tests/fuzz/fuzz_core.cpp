// Coverage-guided fuzz target for the plain C++ core: the locator checks,
// decoding, the great-circle path, the rotator command and the jogs, and the
// conversion of typed text into locator bytes.
//
// One input is read two ways:
//  - as a From and a To text, split at the first line feed (no line feed:
//    everything is From and To is empty), taken through Calculate and Rotate
//    as the window takes them;
//  - when it has 32 bytes or more, its first 32 bytes as four doubles (From
//    latitude, From longitude, To latitude, To longitude) for ComputePath, and
//    each of them as a stored azimuth for StrForm, RotateCommand and the jogs.
//
// Beyond "no crash, no sanitizer report", every input must keep the
// properties below. They compare results with each other and with the
// documented shapes; they do not compute the results a second way.

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "rotator/rotatorcommand.h"
#include "require.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

const std::string kForm = "Grids are less than 6 characters long and should be in the form EM13NA";

// The complaints in the order CheckLocators appends them, and which of them
// trade places when From and To are swapped.
enum Complaint { FromLength, FromDigits, ToLength, ToDigits, BothBoxes, ComplaintCount };
const std::array<std::string, ComplaintCount> kComplaints = {
    kForm,
    kForm + " The third and fourth characters are numeric",
    kForm + " in 2nd Grid ",
    kForm + " The third and fourth characters are numeric in 2nd Grid",
    "Please enter Grid data in both boxes.",
};
constexpr std::array<Complaint, ComplaintCount> kMirrored = {
    ToLength, ToDigits, FromLength, FromDigits, BothBoxes,
};

// Entries of one to four characters are extended with "LL".
constexpr std::size_t kLongestExtended = 4;
// Longer than a full locator draws the length complaint.
constexpr std::size_t kLocatorLength = 6;

// Above this magnitude adding the jog steps (2 and 358 degrees) to a whole
// double is no longer exact.
constexpr double kExactJogLimit = 1125899906842624.0; // 2^50

// Half the circumference of the sphere the distance is measured on, in
// statute miles (pi x 6356.775 km x 0.6213712), rounded up: the central
// angle never exceeds pi.
constexpr double kHalfCircumferenceMiles = 12410.0;

constexpr std::size_t kDoublesInput = 4 * sizeof(double);

bool isAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isDigits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isWhole(double value)
{
    return std::isfinite(value) && std::floor(value) == value;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A six-character locator of the real grid: fields A..R, squares 0..9,
// subsquares A..X; anything after the sixth character is not read.
bool isRealLocator(const std::string &text)
{
    auto in = [&](std::size_t i, char lo, char hi) { return text[i] >= lo && text[i] <= hi; };
    return text.size() >= kLocatorLength && in(0, 'A', 'R') && in(1, 'A', 'R') && in(2, '0', '9')
           && in(3, '0', '9') && in(4, 'A', 'X') && in(5, 'A', 'X');
}

unsigned complaintSet(const vurn::LocatorCheck &check)
{
    unsigned set = 0;
    int last = -1;
    for (const std::string &message : check.messages) {
        const auto found = std::find(kComplaints.begin(), kComplaints.end(), message);
        require(found != kComplaints.end(), "every complaint is one of the known texts");
        const int index = static_cast<int>(found - kComplaints.begin());
        require(index > last, "complaints come once each, in the order of the checks");
        last = index;
        set |= 1u << index;
    }
    return set;
}

unsigned mirrored(unsigned set)
{
    unsigned out = 0;
    for (int i = 0; i < ComplaintCount; ++i) {
        if (set & (1u << i))
            out |= 1u << kMirrored[static_cast<std::size_t>(i)];
    }
    return out;
}

std::string upperCased(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = vurn::UpperCase1252(c);
    return out;
}

bool extended(const std::string &text)
{
    return !text.empty() && text.size() <= kLongestExtended;
}

void checkUpperCase(const std::string &text)
{
    for (const char c : text) {
        const char upper = vurn::UpperCase1252(c);
        require(vurn::UpperCase1252(upper) == upper, "upper-casing twice changes nothing");
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            const bool lower = c >= 'a' && c <= 'z';
            require(upper == (lower ? static_cast<char>(c - 'a' + 'A') : c),
                    "ASCII upper-cases a..z and keeps every other byte");
        }
    }
}

void checkLocatorBytes(const std::string &utf8)
{
    const std::string bytes = vurn::ToLocatorBytes(utf8);
    require(bytes.size() <= utf8.size(), "conversion never lengthens the text");
    if (isAscii(utf8))
        require(bytes == utf8, "ASCII text converts to itself");
    // An ASCII byte is only ever a sequence of its own, and "?" is the only
    // byte the conversion invents, so the other ASCII bytes survive in order.
    auto plainAscii = [](const std::string &text) {
        std::string out;
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x80 && c != '?')
                out += c;
        }
        return out;
    };
    require(plainAscii(bytes) == plainAscii(utf8), "ASCII bytes other than ? pass unchanged");
}

vurn::LocatorCheck checkLocators(const std::string &from, const std::string &to)
{
    const vurn::LocatorCheck check = vurn::CheckLocators(from, to);
    require(check.failed == !check.messages.empty(), "failed exactly when there are complaints");

    // Upper-cased input, then "LL" once for a short entry and once more when
    // the other entry was short too.
    const bool fromExtended = extended(from);
    const bool toExtended = extended(to);
    const int both = fromExtended && toExtended ? 1 : 0;
    std::string fromNorm = upperCased(from);
    std::string toNorm = upperCased(to);
    for (int i = 0; i < (fromExtended ? 1 + both : 0); ++i)
        fromNorm += "LL";
    for (int i = 0; i < (toExtended ? 1 + both : 0); ++i)
        toNorm += "LL";
    require(check.fromNorm == fromNorm, "fromNorm is the upper-cased From with LL 0, 1 or 2 times");
    require(check.toNorm == toNorm, "toNorm is the upper-cased To with LL 0, 1 or 2 times");

    const unsigned set = complaintSet(check);
    require(((set >> BothBoxes) & 1u) == (from.empty() || to.empty()),
            "the both-boxes complaint comes exactly when a text is empty");
    require(((set >> FromLength) & 1u) == (from.size() > kLocatorLength),
            "the From length complaint comes exactly for more than six characters");
    require(((set >> ToLength) & 1u) == (to.size() > kLocatorLength),
            "the To length complaint comes exactly for more than six characters");

    // The checks treat both texts alike: swapping them swaps the results.
    const vurn::LocatorCheck swapped = vurn::CheckLocators(to, from);
    require(swapped.fromNorm == check.toNorm && swapped.toNorm == check.fromNorm,
            "swapping the texts swaps the normalised texts");
    require(complaintSet(swapped) == mirrored(set),
            "swapping the texts swaps the From and To complaints");
    return check;
}

vurn::GeoPoint decode(const std::string &norm)
{
    const vurn::GeoPoint point = vurn::DecodeLocator(norm);
    require(std::isfinite(point.latitude) && std::isfinite(point.longitude),
            "a decoded point is finite");

    const vurn::GeoPoint six = vurn::DecodeLocator(norm.substr(0, kLocatorLength));
    require(sameBits(six.latitude, point.latitude) && sameBits(six.longitude, point.longitude),
            "characters past the sixth are not read");

    // Every term grows with its character code, so the empty text (all codes
    // 0) and six 0xFF bytes bound every decoded point.
    const vurn::GeoPoint lowest = vurn::DecodeLocator(std::string());
    const vurn::GeoPoint highest = vurn::DecodeLocator(std::string(kLocatorLength, '\xFF'));
    require(point.latitude >= lowest.latitude && point.latitude <= highest.latitude
                && point.longitude >= lowest.longitude && point.longitude <= highest.longitude,
            "a decoded point lies between those of the lowest and highest codes");

    if (isRealLocator(norm)) {
        require(point.latitude > -90 && point.latitude < 90 && point.longitude > -180
                    && point.longitude < 180,
                "a real locator decodes to a point on the earth");
    }
    return point;
}

vurn::PathResult path(const vurn::GeoPoint &from, const vurn::GeoPoint &to)
{
    const vurn::PathResult result = vurn::ComputePath(from, to);
    require(isWhole(result.azimuth), "the azimuth is a finite whole number");
    require(isWhole(result.distance), "the distance is a finite whole number");
    require(result.distance >= 0 && result.distance <= kHalfCircumferenceMiles,
            "the distance lies within half the circumference");

    const vurn::PathResult again = vurn::ComputePath(from, to);
    require(sameBits(again.azimuth, result.azimuth) && sameBits(again.distance, result.distance),
            "the same points give the same path");
    return result;
}

// A stored azimuth: what is shown, what Rotate sends and where a jog goes.
void rotate(double azimuth)
{
    const std::string text = vurn::StrForm(azimuth);
    require(text.size() >= 2 && (text[0] == ' ' || text[0] == '-'),
            "StrForm starts with its sign position");
    const std::string digits = text.substr(1);

    if (!std::isfinite(azimuth)) {
        require(text == (std::isnan(azimuth) ? " nan" : (azimuth < 0 ? "-inf" : " inf")),
                "StrForm names NaN and the infinities");
    } else {
        require(isDigits(digits), "StrForm of a finite value is a sign and decimal digits");
        require(digits == "0" || digits[0] != '0', "StrForm has no leading zeros");
        const double magnitude = std::strtod(digits.c_str(), nullptr);
        if (isWhole(azimuth)) {
            require((text[0] == '-') == (azimuth < 0), "the sign is - exactly for negatives");
            require(magnitude == std::fabs(azimuth), "StrForm's digits are the exact magnitude");
        } else {
            require(std::fabs(magnitude - std::fabs(azimuth)) <= 0.5,
                    "a fraction reads as its nearest whole number");
        }
    }

    const std::optional<std::string> command = vurn::RotateCommand(azimuth);
    const bool fits = std::isfinite(azimuth) && digits.size() <= 3;
    require(command.has_value() == fits, "a command exactly when the digits fit in three");
    if (command) {
        require(command->size() == 5 && (*command)[0] == 'M' && (*command)[4] == '\r'
                    && isDigits(command->substr(1, 3)),
                "a command is M, three digits and CR");
        require(std::strtod(command->substr(1, 3).c_str(), nullptr)
                    == std::strtod(digits.c_str(), nullptr),
                "the command sends the digits that are shown");
    }

    const double cw = vurn::JogCW(azimuth);
    const double ccw = vurn::JogCCW(azimuth);
    if (std::isnan(azimuth))
        require(std::isnan(cw) && std::isnan(ccw), "a jog keeps NaN");
    if (isWhole(azimuth) && std::fabs(azimuth) <= kExactJogLimit) {
        require(cw - azimuth == 2 || cw - azimuth == -358, "JogCW moves by +2 or -358");
        require(ccw - azimuth == -2 || ccw - azimuth == 358, "JogCCW moves by -2 or +358");
        if (azimuth >= 0 && azimuth <= 360)
            require(cw >= 0 && cw <= 359 && ccw >= 0 && ccw <= 359,
                    "a jog from 0..360 lands in 0..359");
        if (azimuth >= 0 && azimuth <= 359)
            require(vurn::JogCCW(cw) == azimuth && vurn::JogCW(ccw) == azimuth,
                    "the two jogs undo each other within 0..359");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find('\n');
    const std::string from = input.substr(0, split);
    const std::string to = split == std::string::npos ? std::string() : input.substr(split + 1);

    checkUpperCase(input);
    checkLocatorBytes(from);
    checkLocatorBytes(to);

    // Calculate: the points are decoded and the path computed whether or not
    // a check failed; Rotate and the jogs work on the azimuth it stores.
    const vurn::LocatorCheck check = checkLocators(from, to);
    const vurn::PathResult result = path(decode(check.fromNorm), decode(check.toNorm));
    if (isRealLocator(check.fromNorm) && isRealLocator(check.toNorm))
        require(result.azimuth >= 0 && result.azimuth <= 360,
                "real locators give an azimuth in 0..360");
    rotate(result.azimuth);
    rotate(result.distance);

    if (size >= kDoublesInput) {
        std::array<double, 4> values{};
        std::memcpy(values.data(), data, kDoublesInput);
        const vurn::PathResult raw =
            path(vurn::GeoPoint{values[0], values[1]}, vurn::GeoPoint{values[2], values[3]});
        rotate(raw.azimuth);
        for (const double value : values)
            rotate(value);
    }
    return 0;
}
