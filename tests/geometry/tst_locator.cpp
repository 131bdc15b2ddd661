/*
 * Takes locator text from typing to bearing, mostly by tables of rows. On the lenient route
 * CheckLocators upper-cases and pads two texts, and DecodeLocator turns text into degrees even
 * when it failed the checks. On the strict route StrictLocator refuses bad text, and
 * DecodeStrictLocator turns the accepted forms into degrees. The path and bearing functions tested
 * last give no value for text they refuse. Qt Test calls each function ending in _data before its
 * namesake, which then runs once for every row and must fetch the columns by the same names and
 * types.
 */
#include "geometry/locator.h"
#include "geometry/locatorbearing.h"

#include "printable.h"

#include <QtTest>

#include <string>
#include <vector>

using vurn::CheckLocators;
using vurn::DecodeLocator;

namespace {

// Serves both as the whole complaint about a From text that is too long and as the opening of the
// next three messages. It has to stay above them, since the strings of one file are built in the
// order they are defined.
const std::string kForm = "Grids are less than 6 characters long and should be in the form EM13NA";
const std::string kFromDigits = kForm + " The third and fourth characters are numeric";
const std::string kToDigits = kForm + " The third and fourth characters are numeric in 2nd Grid";
const std::string kToLength = kForm + " in 2nd Grid ";
const std::string kBothBoxes = "Please enter Grid data in both boxes.";

using Messages = std::vector<std::string>;

} // namespace

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, so these types have to be
// declared to it at global scope, before the first table uses them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Messages)

class TestLocator : public QObject
{
    Q_OBJECT

private slots:
    void checkLocators_data();
    void checkLocators();
    void decodeLocator_data();
    void decodeLocator();
    void upperCasesCodePage();
    void convertsTypedUnicode_data();
    void convertsTypedUnicode();
    void strictLocator_data();
    void strictLocator();
    void decodeStrictLocator_data();
    void decodeStrictLocator();
    void pathFromALocator();
    void bearingIsCalculates_data();
    void bearingIsCalculates();
    void remoteBearing_data();
    void remoteBearing();
};

// The rows show LL appended to text of one to four characters, but not to empty text or to five or
// more. Where both texts are that short, a second LL follows: EM13 becomes EM13LL and then
// EM13LLLL. Beside a full or an empty text, the short one gets a single LL.
void TestLocator::checkLocators_data()
{
    QTest::addColumn<std::string>("from");
    QTest::addColumn<std::string>("to");
    QTest::addColumn<std::string>("fromNorm");
    QTest::addColumn<std::string>("toNorm");
    QTest::addColumn<Messages>("messages");

    QTest::newRow("lower case is upper-cased")
        << std::string("em13na") << std::string("EM13NA") << std::string("EM13NA")
        << std::string("EM13NA") << Messages{};
    QTest::newRow("two squares extended twice")
        << std::string("EM13") << std::string("em13") << std::string("EM13LLLL")
        << std::string("EM13LLLL") << Messages{};
    // Five characters are neither padded nor reported, so the gap in position 6 goes on to
    // DecodeLocator, whose table has a row for it.
    QTest::newRow("five characters pass unchanged")
        << std::string("EM13N") << std::string("EM13NA") << std::string("EM13N")
        << std::string("EM13NA") << Messages{};
    QTest::newRow("three characters: position 4 is L")
        << std::string("EM1") << std::string("EM13NA") << std::string("EM1LL")
        << std::string("EM13NA") << Messages{kFromDigits};
    QTest::newRow("field only") << std::string("EM") << std::string("EM13NA") << std::string("EMLL")
                                << std::string("EM13NA") << Messages{kFromDigits};
    QTest::newRow("one character")
        << std::string("E") << std::string("EM13NA") << std::string("ELL") << std::string("EM13NA")
        << Messages{kFromDigits};
    QTest::newRow("both short: second extension after the checks")
        << std::string("E") << std::string("EM13") << std::string("ELLLL")
        << std::string("EM13LLLL") << Messages{kFromDigits};
    QTest::newRow("letters where the digits belong")
        << std::string("EMNA13") << std::string("EM13NA") << std::string("EMNA13")
        << std::string("EM13NA") << Messages{kFromDigits};
    // The slash comes just below 0 in ASCII and the colon just above 9, so this row and the next
    // hold both ends of the digit range.
    QTest::newRow("slash is not a digit")
        << std::string("EM1/NA") << std::string("EM13NA") << std::string("EM1/NA")
        << std::string("EM13NA") << Messages{kFromDigits};
    QTest::newRow("colon just above 9 is not a digit")
        << std::string("EM1:NA") << std::string("EM13NA") << std::string("EM1:NA")
        << std::string("EM13NA") << Messages{kFromDigits};
    QTest::newRow("To digits") << std::string("EM13NA") << std::string("EMNA13")
                               << std::string("EM13NA") << std::string("EMNA13")
                               << Messages{kToDigits};
    // Empty text fails its digit check like any other. The complaint about both boxes comes on top
    // of that, and only once even when both are empty.
    QTest::newRow("both empty: three complaints")
        << std::string() << std::string() << std::string() << std::string()
        << Messages{kFromDigits, kToDigits, kBothBoxes};
    QTest::newRow("To empty") << std::string("EM13NA") << std::string() << std::string("EM13NA")
                              << std::string() << Messages{kToDigits, kBothBoxes};
    QTest::newRow("From empty, To short: no second extension")
        << std::string() << std::string("EM13") << std::string() << std::string("EM13LL")
        << Messages{kFromDigits, kBothBoxes};
    // The seventh character is one too many, but positions 3 and 4 are digits, so the length
    // complaint comes alone. The text is returned whole, not cut to six.
    QTest::newRow("From too long")
        << std::string("EM13NAX") << std::string("EM13NA") << std::string("EM13NAX")
        << std::string("EM13NA") << Messages{kForm};
    QTest::newRow("To too long, with its trailing space")
        << std::string("EM13NA") << std::string("em13nax") << std::string("EM13NA")
        << std::string("EM13NAX") << Messages{kToLength};
    // The complaint about the length of To cannot join these, because the last one needs an empty
    // box and From is already filled.
    QTest::newRow("every complaint, in order")
        << std::string("EMNA13X") << std::string("") << std::string("EMNA13X") << std::string()
        << Messages{kForm, kFromDigits, kToDigits, kBothBoxes};
}

void TestLocator::checkLocators()
{
    QFETCH(std::string, from);
    QFETCH(std::string, to);
    QFETCH(std::string, fromNorm);
    QFETCH(std::string, toNorm);
    QFETCH(Messages, messages);

    // Both texts go into one call because the padding of one depends on the other.
    const vurn::LocatorCheck check = CheckLocators(from, to);
    QCOMPARE(check.fromNorm, fromNorm);
    QCOMPARE(check.toNorm, toNorm);
    QCOMPARE(check.messages, messages);
    QCOMPARE(check.failed, !messages.empty());
}

// With A as 0, longitude takes positions 1, 3 and 5 in steps of 20, 2 and 1/12 degrees from -180,
// and latitude takes positions 2, 4 and 6 in half those steps from -90. Half a step is added at
// the end to reach the middle of the subsquare. EM13NA gives 4 * 20 + 1 * 2 + 13.5 / 12 - 180 =
// -96.875 and 12 * 10 + 3 + 0.5 / 24 - 90, about 33.02.
void TestLocator::decodeLocator_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("south-west corner subsquare")
        << std::string("AA00AA") << -90 + 0.5 / 24 << -180 + 0.5 / 12;
    QTest::newRow("north-east corner subsquare")
        << std::string("RR99XX") << 90 - 0.5 / 24 << 180 - 0.5 / 12;
    QTest::newRow("just north-east of 0,0") << std::string("JJ00AA") << 0.5 / 24 << 0.5 / 12;
    QTest::newRow("EM13NA") << std::string("EM13NA") << 33 + 0.5 / 24 << -96.875;
    QTest::newRow("square extended with LL")
        << std::string("EM13LL") << 33 + 11.5 / 24 << -98 + 11.5 / 12;
    QTest::newRow("positions past six ignored")
        << std::string("EM13LLLL") << 33 + 11.5 / 24 << -98 + 11.5 / 12;
    // The missing character counts as code 0, not as the letter A, so (0 - 65 + 0.5) / 24 =
    // -2.6875 is added to 33.
    QTest::newRow("missing sixth character is code 0")
        << std::string("EM13N") << 30.3125 << -96.875;
    // Longitude is -65 * 20 - 48 * 2 - 64.5 / 12 - 180 = -1581.375, far off the globe.
    // DecodeLocator does not refuse such text, so a caller that needs a real place has to check it
    // first.
    QTest::newRow("empty: every code 0") << std::string() << -790.6875 << -1581.375;
    // Z counts as 25 although fields end at R, which is 17: latitude is 25 * 10 + 9 + 25.5 / 24 -
    // 90 = 170.0625.
    QTest::newRow("outside the alphabet, used unchanged")
        << std::string("ZZ99ZZ") << 170.0625 << 340.125;
    // 0xC4 is 196 and counts as 131 above A. Taken as a signed char it would be -60 and count as
    // -125, giving another longitude. The literal is split because the A after it would otherwise
    // be read as part of the hex escape.
    QTest::newRow("byte above 127 counts unsigned")
        << std::string("\xC4"
                       "A00AA")
        << -90 + 0.5 / 24 << (0xC4 - 65) * 20.0 - 180 + 0.5 / 12;
}

void TestLocator::decodeLocator()
{
    QFETCH(std::string, text);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    const vurn::GeoPoint point = DecodeLocator(text);
    // A tolerance of 1e-9 degree allows for sums that round differently when added in another
    // order. On failure the value is printed with 17 digits, enough to tell any two doubles apart.
    QVERIFY2(std::abs(point.latitude - latitude) < 1e-9,
             qPrintable(QString::number(point.latitude, 'g', 17)));
    QVERIFY2(std::abs(point.longitude - longitude) < 1e-9,
             qPrintable(QString::number(point.longitude, 'g', 17)));
}

void TestLocator::upperCasesCodePage()
{
    // Accented letters of the code page are upper-cased as Windows does;
    // ß, µ, the division sign and digits have no capital and stay.
    QCOMPARE(CheckLocators("\xE9"
                           "m13na",
                           "\xFF\x9A"
                           "13\x9C\x9E")
                 .fromNorm,
             std::string("\xC9"
                         "M13NA"));
    // 0xFF becomes 0x9F, not the 0xDF that the usual distance of 0x20 would give, and the capitals
    // of 0x9A, 0x9C and 0x9E lie only 0x10 below them. One subtraction for every letter would fail
    // here.
    QCOMPARE(CheckLocators("EM13NA", "\xFF\x9A"
                                     "13\x9C\x9E")
                 .toNorm,
             std::string("\x9F\x8A"
                         "13\x8C\x8E"));
    // 0xF7 less 0x20 is 0xD7, the multiplication sign, so treating the whole top range as letters
    // would spoil it. The z does become Z, and the four characters then get their LL.
    QCOMPARE(CheckLocators("\xDF\xB5\xF7"
                           "z",
                           "EM13NA")
                 .fromNorm,
             std::string("\xDF\xB5\xF7"
                         "ZLL"));
}

// UTF-8 goes in and one byte for each character comes out, so positions can be counted in bytes
// afterwards. What has no byte, or is not valid UTF-8, becomes a question mark instead of
// vanishing, which would shift the positions after it.
void TestLocator::convertsTypedUnicode_data()
{
    QTest::addColumn<std::string>("utf8");
    QTest::addColumn<std::string>("bytes");

    QTest::newRow("ASCII unchanged") << std::string("em13NA") << std::string("em13NA");
    QTest::newRow("Latin-1 letter") << std::string("\xC3\xA9") << std::string("\xE9");
    QTest::newRow("euro and s caron from 0x80..0x9F")
        << std::string("\xE2\x82\xAC\xC5\xA1") << std::string("\x80\x9A");
    QTest::newRow("no byte in the code page") << std::string("\xD0\x96") << std::string("?");
    // Four bytes of UTF-8 make one code point and so one question mark; counting UTF-16 units
    // would give two.
    QTest::newRow("outside the BMP is one character") << std::string("\xF0\x9F\x93\xA1"
                                                                     "A")
                                                      << std::string("?A");
    // 0xC3 announces a second byte, but A cannot be one. Only 0xC3 is replaced, and A is kept as a
    // character of its own.
    QTest::newRow("malformed: one ? per byte") << std::string("\xC3"
                                                              "A\xFF")
                                               << std::string("?A?");
    // These bytes would spell a slash in a longer form than UTF-8 allows, so each is replaced and
    // no slash comes out.
    QTest::newRow("overlong encoding rejected") << std::string("\xC0\xAF") << std::string("??");
}

void TestLocator::convertsTypedUnicode()
{
    QFETCH(std::string, utf8);
    QFETCH(std::string, bytes);
    QCOMPARE(vurn::ToLocatorBytes(utf8), bytes);
}

// Accepted are one to four whole pairs: letters A to R, digits, letters A to X, digits. Lower case
// and surrounding white space are forgiven, and the result comes back upper-cased and trimmed.
// Nothing is padded, unlike in CheckLocators.
void TestLocator::strictLocator_data()
{
    QTest::addColumn<std::string>("text");
    // Empty: refused.
    QTest::addColumn<std::string>("locator");

    QTest::newRow("field") << std::string("EM") << std::string("EM");
    QTest::newRow("square, lower case") << std::string("em13") << std::string("EM13");
    QTest::newRow("subsquare, mixed case") << std::string("Em13nA") << std::string("EM13NA");
    QTest::newRow("extended square") << std::string("EM13NA27") << std::string("EM13NA27");
    QTest::newRow("white space around it trimmed")
        << std::string(" \tEM13 \r\n") << std::string("EM13");
    QTest::newRow("the last letters of each pair")
        << std::string("RR99XX99") << std::string("RR99XX99");
    QTest::newRow("field letter past R") << std::string("ZZ99ZZ") << std::string();
    // S is the first letter past R, as Y in the next row is the first past X, so these two rows
    // catch a limit that is off by one where Z would not.
    QTest::newRow("field letter S") << std::string("SA00AA") << std::string();
    QTest::newRow("subsquare letter past X") << std::string("EM13NY") << std::string();
    QTest::newRow("letters where digits belong") << std::string("EMNA13") << std::string();
    QTest::newRow("letters in the fourth pair") << std::string("EM13NAAA") << std::string();
    QTest::newRow("one character") << std::string("E") << std::string();
    QTest::newRow("odd length") << std::string("EM13N") << std::string();
    QTest::newRow("ten characters") << std::string("EM13NA27AA") << std::string();
    QTest::newRow("space inside") << std::string("EM 13") << std::string();
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("white space only") << std::string("  ") << std::string();
    QTest::newRow("accented letter") << std::string("\xC3\x89M13") << std::string();
    // The length is given because a string made from the literal alone would end at the NUL and
    // hold EM, which is accepted. The literal is split so that the 3 does not become part of the
    // octal escape.
    QTest::newRow("NUL inside") << std::string("EM\0"
                                               "3",
                                               4)
                                << std::string();
}

void TestLocator::strictLocator()
{
    QFETCH(std::string, text);
    QFETCH(std::string, locator);
    // A refusal is no value, turned here into the empty string that marks it in the table.
    QCOMPARE(vurn::StrictLocator(text).value_or(std::string()), locator);
}

void TestLocator::decodeStrictLocator_data()
{
    QTest::addColumn<std::string>("locator");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    // The field starts at 100 W 30 N and spans 20 by 10 degrees, hence 90 W 35 N. Padding with LL
    // would not do here, as it would put letters where the digits belong.
    QTest::newRow("field: its centre") << std::string("EM") << 35.0 << -90.0;
    // The square and the subsquare where Calculate puts them.
    QTest::newRow("square, as Calculate extends it")
        << std::string("EM13") << 33 + 11.5 / 24 << -98 + 11.5 / 12;
    QTest::newRow("subsquare") << std::string("EM13NA") << 33 + 0.5 / 24 << -96.875;
    // The 2 moves the point east and the 7 north, in tenths of a subsquare plus half a tenth: 13 +
    // 0.25 = 13.25 twelfths of longitude and 0 + 0.75 twenty-fourths of latitude.
    QTest::newRow("extended square: a tenth of the subsquare")
        << std::string("EM13NA27") << 33 + 0.75 / 24 << -98 + 13.25 / 12;
    QTest::newRow("extended square at the subsquare's corner")
        << std::string("AA00AA00") << -90 + 0.05 / 24 << -180 + 0.05 / 12;
}

void TestLocator::decodeStrictLocator()
{
    QFETCH(std::string, locator);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    const vurn::GeoPoint point = vurn::DecodeStrictLocator(locator);
    QVERIFY2(std::abs(point.latitude - latitude) < 1e-9,
             qPrintable(QString::number(point.latitude, 'g', 17)));
    QVERIFY2(std::abs(point.longitude - longitude) < 1e-9,
             qPrintable(QString::number(point.longitude, 'g', 17)));
}

void TestLocator::pathFromALocator()
{
    // To a point, as Calculate finds the path to the locator centred there.
    const auto path = vurn::LocatorPath("em13na", DecodeLocator("JO01AA"));
    // QVERIFY leaves the function when there is no value, so the lines below may read through
    // path.
    QVERIFY(path);
    QCOMPARE(path->azimuth, 42.0);
    QCOMPARE(path->distance, 4749.0);
    // A square is read as the From box reads it, from near its middle.
    const auto square = vurn::LocatorPath("EM13", DecodeLocator("JO01AA"));
    QVERIFY(square);
    // EM13 beside another short text becomes EM13LLLL, of which DecodeLocator reads the first six
    // characters. The square has to start from that same point.
    const vurn::PathResult typed =
        vurn::ComputePath(DecodeLocator(CheckLocators("EM13", "JO01").fromNorm),
                          DecodeLocator("JO01AA"));
    QCOMPARE(square->azimuth, typed.azimuth);
    QCOMPARE(square->distance, typed.distance);
    // Letters outside the alphabet, and then nine characters, give no path at all, where
    // DecodeLocator would compute a point regardless.
    QVERIFY(!vurn::LocatorPath("ZZ99ZZ", DecodeLocator("JO01AA")));
    QVERIFY(!vurn::LocatorPath("EM13NA12X", DecodeLocator("JO01AA")));
}

void TestLocator::bearingIsCalculates_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // -1: none.
    QTest::addColumn<double>("azimuth");

    // What `vurn --calc` prints for these (tests/window/commandline.sh).
    QTest::newRow("EM13NA to JO01AA") << "EM13NA"
                                      << "JO01AA" << 42.0;
    QTest::newRow("four characters, lower case") << "em13"
                                                 << "em12" << 180.0;
    QTest::newRow("due north reads 360") << "EM13NA"
                                         << "EM14NA" << 360.0;
    QTest::newRow("the same locator reads 270") << "EM13NA"
                                                << "EM13NA" << 270.0;
    QTest::newRow("no station locator") << ""
                                        << "JO01AA" << -1.0;
    QTest::newRow("not a locator") << "EM13NA"
                                   << "12AB" << -1.0;
    QTest::newRow("empty target") << "EM13NA"
                                  << "" << -1.0;
}

void TestLocator::bearingIsCalculates()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, azimuth);
    // The azimuths expected here lie between 0 and 360, so -1 cannot be mistaken for one.
    QCOMPARE(vurn::LocatorBearing(from.toStdString(), to.toStdString()).value_or(-1.0), azimuth);
}

// The two sides follow different rules: EM13N is taken as home but gives no bearing as the remote.
// Whole pairs up to eight characters are taken on both sides, as the rows with JO01AA55 and
// EM13NA55 show.
void TestLocator::remoteBearing_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("remote");
    // -1: none.
    QTest::addColumn<double>("azimuth");

    // Calculate's numbers where both have 4 or 6 characters.
    QTest::newRow("EM13NA to JO01AA") << "EM13NA"
                                      << "JO01AA" << 42.0;
    QTest::newRow("four characters, lower case") << "em13"
                                                 << "em12" << 180.0;
    QTest::newRow("due north reads 360") << "EM13NA"
                                         << "EM14NA" << 360.0;
    QTest::newRow("white space around it") << "EM13NA"
                                           << " JO01AA\t" << 42.0;
    // Within JO01AA: the same whole degrees.
    QTest::newRow("eight characters") << "EM13NA"
                                      << "JO01AA55" << 42.0;
    QTest::newRow("a home of eight characters") << "EM13NA55"
                                                << "JO01AA" << 42.0;
    // The centre of the field EM, 35 N 90 W.
    QTest::newRow("a field: its centre") << "EM13NA"
                                         << "EM" << 69.0;
    // The station's own locator as Calculate takes it: five characters,
    // the sixth read as code 0 (30.3125 N 96.875 W).
    QTest::newRow("a home Calculate takes") << "EM13N"
                                            << "JO01AA" << 41.0;
    QTest::newRow("no station locator") << ""
                                        << "JO01AA" << -1.0;
    QTest::newRow("a field letter past R") << "EM13NA"
                                           << "ZZ99ZZ" << -1.0;
    QTest::newRow("five characters") << "EM13NA"
                                     << "EM13N" << -1.0;
    QTest::newRow("empty target") << "EM13NA"
                                  << "" << -1.0;
}

void TestLocator::remoteBearing()
{
    QFETCH(QString, home);
    QFETCH(QString, remote);
    QFETCH(double, azimuth);
    QCOMPARE(vurn::RemoteLocatorBearing(home.toStdString(), remote.toStdString()).value_or(-1.0),
             azimuth);
}

QTEST_APPLESS_MAIN(TestLocator)
#include "tst_locator.moc"
