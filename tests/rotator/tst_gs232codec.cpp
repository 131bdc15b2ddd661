/*
 * Checks how GS-232 controller answers are cut out of a byte stream and turned into degrees.
 * Tables of sample lines go through the heading, position and combined parsers, where a refusal
 * shows as -1 so that plain int columns hold both outcomes. The line splitter is tested on its own
 * with answers broken over several reads. Its lines come without their line ends, which is the
 * form the parsers take, and the last test runs the two in sequence.
 */
#include "rotator/gs232codec.h"

#include <QtTest>

#include <string>
#include <vector>

using vurn::gs232::AnswerLines;
using vurn::gs232::kMaxAnswerBytes;
using vurn::gs232::ParseReading;

class TestGs232Codec : public QObject
{
    Q_OBJECT

private slots:
    void headingAnswers_data();
    void headingAnswers();
    void positionAnswers_data();
    void positionAnswers();
    void readings_data();
    void readings();
    void linesFromPieces_data();
    void linesFromPieces();
    void partOfALineIsForgotten();
};

// Two shapes count as a heading: a plus with four digits, or AZ= with exactly three. The exact
// count matters: AZ=123 cut to AZ=12 would otherwise pass as 12 degrees.
void TestGs232Codec::headingAnswers_data()
{
    // Column names and types have to match the QFETCH lines of the test; a mismatch shows only
    // when the test runs, not when it compiles.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("heading"); // -1: not an answer

    QTest::newRow("GS-232A") << QByteArray("+0123") << 123;
    QTest::newRow("GS-232B") << QByteArray("AZ=123") << 123;
    QTest::newRow("zero") << QByteArray("+0000") << 0;
    // The value stays as the controller gave it, 450, and is not folded to 90.
    QTest::newRow("overlap past north") << QByteArray("+0450") << 450;
    QTest::newRow("two digits") << QByteArray("AZ=12") << -1;
    QTest::newRow("four digits after AZ=") << QByteArray("AZ=1234") << -1;
    QTest::newRow("sign not plus") << QByteArray("-0123") << -1;
    QTest::newRow("letters") << QByteArray("+01x3") << -1;
    QTest::newRow("error answer") << QByteArray("?>") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    // Refused whole, rather than read as 123 from its first five characters.
    QTest::newRow("az/el form") << QByteArray("+0123+0045") << -1;
}

// A position needs both axes in the same form: if either is missing or misshapen, the other is not
// given either.
void TestGs232Codec::positionAnswers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("azimuth"); // -1: not an answer
    QTest::addColumn<int>("elevation");

    QTest::newRow("GS-232A") << QByteArray("+0123+0045") << 123 << 45;
    QTest::newRow("GS-232B") << QByteArray("AZ=123  EL=045") << 123 << 45;
    QTest::newRow("GS-232B, one space") << QByteArray("AZ=123 EL=045") << 123 << 45;
    QTest::newRow("clone, no space") << QByteArray("AZ=123EL=045") << 123 << 45;
    // Elevations past 90 are kept: azimuth 30 with elevation 170 is not rewritten as 210 and 10.
    QTest::newRow("over the top") << QByteArray("AZ=030  EL=170") << 30 << 170;
    QTest::newRow("azimuth alone") << QByteArray("AZ=123") << -1 << -1;
    QTest::newRow("elevation short") << QByteArray("AZ=123  EL=45") << -1 << -1;
    QTest::newRow("letters") << QByteArray("AZ=1x3  EL=045") << -1 << -1;
    QTest::newRow("tags mixed") << QByteArray("+0123EL=045") << -1 << -1;
    QTest::newRow("error answer") << QByteArray("?>") << -1 << -1;
}

void TestGs232Codec::positionAnswers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, azimuth);
    QFETCH(int, elevation);
    const auto position = vurn::gs232::ParsePosition(line.toStdString());
    QCOMPARE(position ? position->azimuthDeg : -1, azimuth);
    QCOMPARE(position ? position->elevationDeg : -1, elevation);
}

void TestGs232Codec::headingAnswers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, heading);
    QCOMPARE(vurn::gs232::ParseHeading(line.toStdString()).value_or(-1), heading);
}

// With withElevation set, a line may carry both axes or the azimuth alone; without it, only the
// azimuth alone is accepted.
void TestGs232Codec::readings_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("withElevation");
    QTest::addColumn<int>("azimuth");   // -1: not an answer
    QTest::addColumn<int>("elevation"); // -1: none said

    QTest::newRow("B heading") << QByteArray("AZ=123") << false << 123 << -1;
    QTest::newRow("A heading") << QByteArray("+0123") << false << 123 << -1;
    // An azimuth-elevation controller that answers C alone still gives
    // the heading.
    QTest::newRow("heading from an az/el controller") << QByteArray("AZ=123") << true << 123 << -1;
    QTest::newRow("A both") << QByteArray("+0123+0045") << true << 123 << 45;
    QTest::newRow("B both") << QByteArray("AZ=123  EL=045") << true << 123 << 45;
    // An azimuth controller's line that carries two axes is no heading.
    QTest::newRow("both, azimuth alone asked") << QByteArray("+0123+0045") << false << -1 << -1;
    QTest::newRow("refused") << QByteArray("?>") << true << -1 << -1;
    QTest::newRow("garbage") << QByteArray("\x01\xff+0") << true << -1 << -1;
    QTest::newRow("cut short") << QByteArray("AZ=1") << false << -1 << -1;
    // Three characters follow the tag, so a length check alone would let this through, and a
    // conversion that takes signs would make it -12.
    QTest::newRow("sign in the digits") << QByteArray("AZ=-12") << false << -1 << -1;
}

void TestGs232Codec::readings()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, withElevation);
    QFETCH(int, azimuth);
    QFETCH(int, elevation);
    const auto reading = ParseReading(line.toStdString(), withElevation);
    QCOMPARE(reading ? reading->azimuthDeg : -1, azimuth);
    // An elevation of -1 means either no reading or a reading without elevation; the azimuth
    // compared above tells which.
    QCOMPARE(reading && reading->elevationDeg ? *reading->elevationDeg : -1, elevation);
}

// Each piece is one call of Feed; the lines are those of all the calls together, in order.
void TestGs232Codec::linesFromPieces_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("one line") << QByteArrayList{"AZ=123\r"} << QByteArrayList{"AZ=123"};
    QTest::newRow("split over reads")
        << QByteArrayList{"AZ", "=1", "23", "\r"} << QByteArrayList{"AZ=123"};
    QTest::newRow("two in one read")
        << QByteArrayList{"+0123+0045\r+0124+0046\r"} << QByteArrayList{"+0123+0045", "+0124+0046"};
    QTest::newRow("CR LF and LF alone")
        << QByteArrayList{"AZ=001\r\n", "AZ=002\n"} << QByteArrayList{"AZ=001", "AZ=002"};
    QTest::newRow("no line end yet") << QByteArrayList{"AZ=123"} << QByteArrayList{};
    // Empty lines are not handed on, so CR LF ends one line instead of giving a blank one as well.
    QTest::newRow("line ends only") << QByteArrayList{"\r\n\r"} << QByteArrayList{};
    // Past the longest answer a line is cut, and the rest of it dropped up
    // to its end; the next line is read whole.
    QTest::newRow("chatter, then an answer")
        << QByteArrayList{QByteArray(kMaxAnswerBytes + 100, 'x'), "AZ=1", "23\r+0042\r"}
        << QByteArrayList{QByteArray(kMaxAnswerBytes, 'x'), "+0042"};
}

void TestGs232Codec::linesFromPieces()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, lines);
    // One reader takes all the pieces of a row, since it has to hold an unfinished line between
    // calls.
    AnswerLines reader;
    QByteArrayList read;
    for (const QByteArray &piece : pieces) {
        for (const std::string &line : reader.Feed(piece.toStdString()))
            read << QByteArray::fromStdString(line);
    }
    QCOMPARE(read, lines);
}

void TestGs232Codec::partOfALineIsForgotten()
{
    // What came before heading reading was turned off is no part of the
    // next answer.
    AnswerLines reader;
    // No line end has come, so nothing is given out yet and AZ=12 is held.
    QVERIFY(reader.Feed("AZ=12").empty());
    // Without this the next line would be AZ=12+0300, which is no heading.
    reader.Clear();
    const std::vector<std::string> lines = reader.Feed("+0300\r");
    // Comes before front() is used: a failed comparison leaves the test, so an empty list is not
    // read.
    QCOMPARE(lines, std::vector<std::string>{"+0300"});
    QCOMPARE(ParseReading(lines.front(), false)->azimuthDeg, 300);
}

QTEST_APPLESS_MAIN(TestGs232Codec)
#include "tst_gs232codec.moc"
