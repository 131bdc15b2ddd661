/*
 * Checks the text and angle arithmetic behind rotator commands: number formatting, the M and W
 * command strings, the two-degree jogs and the long-path bearing. Each table-driven test is a pair
 * of slots, where Qt Test calls the one ending in _data first and then runs its partner once per
 * row. The functions under test take plain numbers and return values, so rows share no state and
 * need no device. An empty optional in a table means the input must yield no command at all.
 */
#include "rotator/rotatorcommand.h"

#include "printable.h"

#include <QtTest>

#include <limits>
#include <optional>
#include <string>

using vurn::JogCCW;
using vurn::JogCW;
using vurn::RotateCommand;
using vurn::StrForm;

// addColumn and QFETCH identify a column by its meta-type, so the standard library types used as
// columns are declared to Qt here, ahead of their first use.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestRotatorCommand : public QObject
{
    Q_OBJECT

private slots:
    void strForm_data();
    void strForm();
    void commandAndJogs_data();
    void commandAndJogs();
    void turnBothCommand_data();
    void turnBothCommand();
    void jogsFromStartSendEvenDegrees();
    void longPath_data();
    void longPath();
};

void TestRotatorCommand::strForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::string>("text");

    QTest::newRow("positive") << 45.0 << std::string(" 45");
    QTest::newRow("zero") << 0.0 << std::string(" 0");
    // -0.0 compares equal to 0.0 yet carries a sign bit, so a formatter that trusts that bit would
    // print "-0" here.
    QTest::newRow("negative zero has no sign") << -0.0 << std::string(" 0");
    QTest::newRow("negative") << -12.0 << std::string("-12");
    QTest::newRow("no separators") << 12406.0 << std::string(" 12406");
    QTest::newRow("10^15, no exponent") << 1e15 << std::string(" 1000000000000000");
    // This is -2^64, a power of two that a double holds exactly, so all its digits are known; a
    // detour through a 64-bit integer would overflow.
    QTest::newRow("past 64 bits: exact digits of the double")
        << -18446744073709551616.0 << std::string("-18446744073709551616");
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << std::string("-inf");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << std::string(" nan");
}

void TestRotatorCommand::strForm()
{
    QFETCH(double, value);
    QFETCH(std::string, text);
    QCOMPARE(StrForm(value), text);
}

void TestRotatorCommand::commandAndJogs_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<std::optional<std::string>>("command");
    QTest::addColumn<double>("cw");
    QTest::addColumn<double>("ccw");

    using C = std::optional<std::string>;
    QTest::newRow("0") << 0.0 << C("M000\r") << 2.0 << 358.0;
    QTest::newRow("1") << 1.0 << C("M001\r") << 3.0 << 359.0;
    QTest::newRow("2") << 2.0 << C("M002\r") << 4.0 << 0.0;
    QTest::newRow("7") << 7.0 << C("M007\r") << 9.0 << 5.0;
    QTest::newRow("45") << 45.0 << C("M045\r") << 47.0 << 43.0;
    QTest::newRow("357") << 357.0 << C("M357\r") << 359.0 << 355.0;
    QTest::newRow("358") << 358.0 << C("M358\r") << 0.0 << 356.0;
    QTest::newRow("359") << 359.0 << C("M359\r") << 1.0 << 357.0;
    QTest::newRow("360 from due north") << 360.0 << C("M360\r") << 2.0 << 358.0;
    // A jog takes off a single turn, and only clockwise: 999 + 2 = 1001, less 360 is 641, while
    // counter-clockwise 997 stays above 360.
    QTest::newRow("999, the last with a command") << 999.0 << C("M999\r") << 641.0 << 997.0;
    QTest::newRow("1000: four digits, no command") << 1000.0 << C() << 642.0 << 998.0;
    // Clockwise, -12 + 2 = -10 stays negative; counter-clockwise, -14 is below zero and gains 360,
    // giving 346.
    QTest::newRow("-12: sign dropped") << -12.0 << C("M012\r") << -10.0 << 346.0;
    // Neighbouring doubles near 1e300 lie much further apart than 360, so adding 2 or taking off a
    // turn leaves the value unchanged.
    QTest::newRow("huge: no command") << 1e300 << C() << 1e300 << 1e300;
    QTest::newRow("NaN: no command") << qQNaN() << C() << qQNaN() << qQNaN();
}

void TestRotatorCommand::turnBothCommand_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("elevation");
    QTest::addColumn<std::optional<std::string>>("command");

    using C = std::optional<std::string>;
    QTest::newRow("120, 45") << 120.0 << 45.0 << C("W120 045\r");
    QTest::newRow("north, horizon") << 0.0 << 0.0 << C("W000 000\r");
    QTest::newRow("overlap, over the top") << 450.0 << 180.0 << C("W450 180\r");
    QTest::newRow("rounded") << 119.6 << 44.4 << C("W120 044\r");
    // The range check has to follow the rounding: -0.4 becomes zero and is accepted.
    QTest::newRow("just below zero rounds to it") << -0.4 << 10.0 << C("W000 010\r");
    // Unlike RotateCommand, which turns -12 into M012, a negative angle here gives no command.
    QTest::newRow("below zero") << 10.0 << -3.0 << C();
    QTest::newRow("four digits") << 1000.0 << 10.0 << C();
    QTest::newRow("NaN") << 10.0 << qQNaN() << C();
}

void TestRotatorCommand::turnBothCommand()
{
    QFETCH(double, azimuth);
    QFETCH(double, elevation);
    QFETCH(std::optional<std::string>, command);
    QCOMPARE(vurn::TurnBothCommand(azimuth, elevation), command);
}

void TestRotatorCommand::commandAndJogs()
{
    QFETCH(double, azimuth);
    QFETCH(std::optional<std::string>, command);
    QFETCH(double, cw);
    QFETCH(double, ccw);

    QCOMPARE(RotateCommand(azimuth), command);
    // A failed QCOMPARE returns from the test, so the expected text equals the result by now, and
    // its size proves M, three digits and CR.
    if (command)
        QCOMPARE(command->size(), std::size_t(5));
    QCOMPARE(JogCW(azimuth), cw); // QCOMPARE treats NaN as equal to NaN
    QCOMPARE(JogCCW(azimuth), ccw);
}

void TestRotatorCommand::jogsFromStartSendEvenDegrees()
{
    double azimuth = 0;
    QStringList sent;
    for (int click = 0; click < 3; ++click) {
        azimuth = JogCW(azimuth);
        sent << QString::fromStdString(RotateCommand(azimuth).value());
    }
    QCOMPARE(sent, QStringList({"M002\r", "M004\r", "M006\r"}));

    // A full turn either way comes back to where it started.
    for (int click = 0; click < 180; ++click)
        azimuth = JogCCW(azimuth);
    // 180 clicks of 2 degrees make 360: from 6 down to 0 in three, on to 358 with the fourth, and
    // back to 6 with the last.
    QCOMPARE(azimuth, 6.0);
}

void TestRotatorCommand::longPath_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("longPath");

    QTest::newRow("42") << 42.0 << 222.0;
    QTest::newRow("due north as 360") << 360.0 << 180.0;
    QTest::newRow("due north as 0") << 0.0 << 180.0;
    QTest::newRow("180 wraps to 0, never 360") << 180.0 << 0.0;
    QTest::newRow("359") << 359.0 << 179.0;
    QTest::newRow("a negative stored value") << -12.0 << 168.0;
}

void TestRotatorCommand::longPath()
{
    QFETCH(double, azimuth);
    QFETCH(double, longPath);
    QCOMPARE(vurn::LongPath(azimuth), longPath);
    // Two half turns are checked from the result, not from azimuth, because only a bearing already
    // within 0 to 360 comes back unchanged: 360 gives 180 and then 0.
    QCOMPARE(vurn::LongPath(vurn::LongPath(longPath)), longPath);
}

// No application object is created, which suits tests that need no event loop.
QTEST_APPLESS_MAIN(TestRotatorCommand)
#include "tst_rotatorcommand.moc"
