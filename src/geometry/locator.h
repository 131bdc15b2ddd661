#pragma once

// Maidenhead locator texts: the checks a typed pair goes through, and the
// decoding of one locator into the centre of its six-character subsquare.
//
// Locator texts are single-byte strings in Windows code page 1252, one byte
// per character. That is the code page the character codes of the decoding
// formulas are taken from; for every character of a real locator it is
// plain ASCII. ToLocatorBytes() turns typed Unicode text into such a string.

#include <optional>
#include <string>
#include <vector>

namespace vurn {

// The poles' latitude, degrees north (and south).
constexpr double kPoleLatitudeDeg = 90.0;

// A point on the earth, in degrees, north and east positive. Texts outside
// the locator alphabet decode to points beyond -90..90 / -180..180; such
// points are kept as they are.
struct GeoPoint {
    double latitude = 0.0;
    double longitude = 0.0;
};

// The outcome of checking the two typed locators.
struct LocatorCheck {
    std::string fromNorm;              // From text, upper-cased and extended
    std::string toNorm;                // To text, upper-cased and extended
    std::vector<std::string> messages; // complaints, in the order they are shown
    bool failed = false;               // true exactly when messages is not empty
};

// Upper-cases both texts, extends a one- to four-character text with "LL"
// (and both once more when both were extended), and gathers every complaint
// instead of stopping at the first. Pure; handles texts of any length.
LocatorCheck CheckLocators(const std::string &fromText, const std::string &toText);

// The centre of the six-character subsquare named by a normalised text.
// Characters past the sixth are ignored; a missing one counts as code 0, and
// any byte outside the locator alphabet enters the formulas with its code.
GeoPoint DecodeLocator(const std::string &text);

// A Maidenhead locator as another program or the web page sends it: 2, 4,
// 6 or 8 characters, pairs of letters A-R, digits 0-9, letters A-X and
// digits 0-9, in either case, white space around it trimmed. Returns it
// trimmed and upper-cased, or nothing for any other text. The window's own
// entries go through CheckLocators() instead, as they always have.
std::optional<std::string> StrictLocator(const std::string &text);

// The point a locator StrictLocator() returned stands for: for 4 and 6
// characters the one Calculate decodes (a square is extended with "LL"),
// for 2 the centre of the field and for 8 the centre of the extended
// square, a tenth of the subsquare each way.
GeoPoint DecodeStrictLocator(const std::string &locator);

// Upper-cases one byte of code page 1252: a-z, and the accented letters whose
// capital exists in the code page (à..þ except ÷, š, œ, ž, ÿ), as Windows does
// for that code page. ß and µ have no single-byte capital and stay.
char UpperCase1252(char c);

// Converts UTF-8 text, as Qt and the command line hand it over, into code
// page 1252: each code point becomes its 1252 byte where it has one and "?"
// otherwise, which is what Windows' own conversion to that code page does.
// A malformed UTF-8 sequence becomes one "?" per byte.
std::string ToLocatorBytes(const std::string &utf8);

} // namespace vurn
