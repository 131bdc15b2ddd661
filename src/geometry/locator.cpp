#include "geometry/locator.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vurn {

namespace {

// Head of most complaints; the others append to it.
const char kFormMessage[] =
    "Grids are less than 6 characters long and should be in the form EM13NA";
const char kBothBoxesMessage[] = "Please enter Grid data in both boxes.";

// A full locator has six characters: field, square and subsquare pairs.
constexpr std::size_t kLocatorLength = 6;
// Entries of one to four characters get the subsquare "LL" appended, so that
// a four-character square decodes to a subsquare near its middle.
constexpr std::size_t kLongestExtended = 4;
const char kSubsquareFill[] = "LL";
// A locator from another program: a field alone up to an extended square.
constexpr std::size_t kFieldLength = 2;
constexpr std::size_t kExtendedLength = 8;
// The last letters of the field and of the subsquare pairs.
constexpr char kLastFieldLetter = 'R';
constexpr char kLastSubsquareLetter = 'X';
// An extended square is a tenth of its subsquare each way.
constexpr double kExtendedPerSubsquare = 10.0;
const char kWhiteSpace[] = " \t\r\n\f\v";

// Character codes the decoding formulas count from.
constexpr double kCodeA = 65.0;    // 'A': first field letter
constexpr double kCodeZero = 48.0; // '0': first square digit
// Half a step below 'A', so a subsquare letter lands on its subsquare's centre.
constexpr double kCodeSubsquareCentre = 64.5;

// Sizes of the three Maidenhead steps, in degrees of longitude and latitude.
constexpr double kFieldLonDeg = 20.0;
constexpr double kFieldLatDeg = 10.0;
constexpr double kSquareLonDeg = 2.0;
constexpr double kSquareLatDeg = 1.0;
constexpr double kSubsquaresPerSquareLon = 12.0; // 2 degrees / 5 minutes
constexpr double kSubsquaresPerSquareLat = 24.0; // 1 degree / 2.5 minutes
// The grid starts at the south pole and the antimeridian.
constexpr double kGridOriginLonDeg = -180.0;
constexpr double kGridOriginLatDeg = -90.0;

bool extendShortEntry(std::string &text)
{
    if (text.empty() || text.size() > kLongestExtended)
        return false;
    text += kSubsquareFill;
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Positions 3 and 4 (counted from 1) hold the square's two digits.
bool hasSquareDigits(const std::string &text)
{
    return text.size() >= 4 && isDigit(text[2]) && isDigit(text[3]);
}

std::string upperCased(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = UpperCase1252(c);
    return out;
}

// Code of the character at position index (from 0), or 0 past the end.
double codeAt(const std::string &text, std::size_t index)
{
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0.0;
}

} // namespace

std::optional<std::string> StrictLocator(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return std::nullopt;
    std::string locator = text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
    if (locator.size() % 2 != 0 || locator.size() > kExtendedLength)
        return std::nullopt;
    for (std::size_t index = 0; index < locator.size(); ++index) {
        char &c = locator[index];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Pairs alternate letters and digits: field, square, subsquare,
        // extended square.
        const std::size_t pair = index / 2;
        const char lastLetter = pair == 0 ? kLastFieldLetter : kLastSubsquareLetter;
        if (pair % 2 == 1 ? !isDigit(c) : (c < 'A' || c > lastLetter))
            return std::nullopt;
    }
    return locator;
}

GeoPoint DecodeStrictLocator(const std::string &locator)
{
    if (locator.size() == kFieldLength) {
        GeoPoint centre;
        centre.longitude =
            (codeAt(locator, 0) - kCodeA) * kFieldLonDeg + kGridOriginLonDeg + kFieldLonDeg / 2;
        centre.latitude =
            (codeAt(locator, 1) - kCodeA) * kFieldLatDeg + kGridOriginLatDeg + kFieldLatDeg / 2;
        return centre;
    }
    if (locator.size() <= kLongestExtended)
        return DecodeLocator(locator + kSubsquareFill);
    GeoPoint point = DecodeLocator(locator); // the subsquare's centre
    if (locator.size() == kExtendedLength) {
        // From the subsquare's centre to that of its tenth; a subsquare's
        // size is DecodeLocator()'s step from one letter to the next.
        const double subsquareLonDeg = 1.0 / kSubsquaresPerSquareLon;
        const double subsquareLatDeg = 1.0 / kSubsquaresPerSquareLat;
        const double halfway = kExtendedPerSubsquare / 2;
        point.longitude += (codeAt(locator, 6) - kCodeZero + 0.5 - halfway) * subsquareLonDeg
                           / kExtendedPerSubsquare;
        point.latitude += (codeAt(locator, 7) - kCodeZero + 0.5 - halfway) * subsquareLatDeg
                          / kExtendedPerSubsquare;
    }
    return point;
}

char UpperCase1252(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 0x20);
    // à..þ sit 0x20 above À..Þ; 0xF7 is the division sign, not a letter.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 0x20);
    switch (b) {
    case 0x9A:
        return static_cast<char>(0x8A); // š -> Š
    case 0x9C:
        return static_cast<char>(0x8C); // œ -> Œ
    case 0x9E:
        return static_cast<char>(0x8E); // ž -> Ž
    case 0xFF:
        return static_cast<char>(0x9F); // ÿ -> Ÿ
    default:
        return c;
    }
}

LocatorCheck CheckLocators(const std::string &fromText, const std::string &toText)
{
    LocatorCheck check;

    check.fromNorm = upperCased(fromText);
    const bool fromExtended = extendShortEntry(check.fromNorm);
    if (check.fromNorm.size() > kLocatorLength)
        check.messages.emplace_back(kFormMessage);
    if (!hasSquareDigits(check.fromNorm))
        check.messages.push_back(std::string(kFormMessage)
                                 + " The third and fourth characters are numeric");

    check.toNorm = upperCased(toText);
    const bool toExtended = extendShortEntry(check.toNorm);
    if (check.toNorm.size() > kLocatorLength)
        check.messages.push_back(std::string(kFormMessage) + " in 2nd Grid ");
    if (!hasSquareDigits(check.toNorm))
        check.messages.push_back(std::string(kFormMessage)
                                 + " The third and fourth characters are numeric in 2nd Grid");

    if (check.fromNorm.empty() || check.toNorm.empty())
        check.messages.emplace_back(kBothBoxesMessage);

    check.failed = !check.messages.empty();

    // When both entries were short they are extended once more, after every
    // complaint has been gathered: for one to three characters this fills
    // the positions the decoder would otherwise find missing.
    if (fromExtended && toExtended) {
        check.toNorm += kSubsquareFill;
        check.fromNorm += kSubsquareFill;
    }
    return check;
}

GeoPoint DecodeLocator(const std::string &text)
{
    const double c1 = codeAt(text, 0);
    const double c2 = codeAt(text, 1);
    const double c3 = codeAt(text, 2);
    const double c4 = codeAt(text, 3);
    const double c5 = codeAt(text, 4);
    const double c6 = codeAt(text, 5);

    GeoPoint point;
    // Evaluated left to right as one sum: the integer terms are exact, only
    // the subsquare term is a fraction.
    point.longitude = (c1 - kCodeA) * kFieldLonDeg + kGridOriginLonDeg
                      + (c3 - kCodeZero) * kSquareLonDeg
                      + (c5 - kCodeSubsquareCentre) / kSubsquaresPerSquareLon;
    point.latitude = (c2 - kCodeA) * kFieldLatDeg + kGridOriginLatDeg
                     + (c4 - kCodeZero) * kSquareLatDeg
                     + (c6 - kCodeSubsquareCentre) / kSubsquaresPerSquareLat;
    return point;
}

namespace {

// Unicode code points of the 1252 bytes 0x80..0x9F. The five bytes the code
// page leaves undefined map to the C1 control of the same value, as Windows
// maps them.
constexpr std::array<char32_t, 32> kHighControls1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char kUnmappable = '?';

char to1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighControls1252.size(); ++i) {
        if (kHighControls1252[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return kUnmappable;
}

// Decodes one UTF-8 sequence at text[pos]. Returns its length, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t decodeUtf8(const std::string &text, std::size_t pos, char32_t &cp)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (cp < minimum || cp > 0x10FFFF || surrogate)
        return 0;
    return length;
}

} // namespace

std::string ToLocatorBytes(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        const std::size_t length = decodeUtf8(utf8, pos, cp);
        if (length == 0) {
            out += kUnmappable;
            ++pos;
        } else {
            out += to1252(cp);
            pos += length;
        }
    }
    return out;
}

} // namespace vurn
