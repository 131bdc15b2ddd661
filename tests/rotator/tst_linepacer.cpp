#include "rotator/linepacer.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;
using vurn::LinePacer;

namespace {

// Any moment will do: the pacer is told the time.
const LinePacer::Clock::time_point kStart = LinePacer::Clock::time_point() + 1000h;

} // namespace

class TestLinePacer : public QObject
{
    Q_OBJECT

private slots:
    void lineTime_data();
    void lineTime();
    void commandsQueueBehindEachOther();
    void anIdleLineStartsAtTheWrite();
    void aFreedLineWaitsForNothing();
};

void TestLinePacer::lineTime_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<qint64>("microseconds");

    QTest::newRow("M command at 1200") << 5 << 1200 << qint64(41'666);
    QTest::newRow("M command at 38400") << 5 << 38400 << qint64(1'302);
    QTest::newRow("C query at 9600") << 2 << 9600 << qint64(2'083);
    QTest::newRow("W command at 4800") << 9 << 4800 << qint64(18'750);
    QTest::newRow("nothing") << 0 << 1200 << qint64(0);
    // A speed of nothing is taken as one baud rather than divided by.
    QTest::newRow("no speed") << 1 << 0 << qint64(10'000'000);
}

void TestLinePacer::lineTime()
{
    QFETCH(int, bytes);
    QFETCH(int, baudRate);
    QFETCH(qint64, microseconds);
    QCOMPARE(LinePacer::LineTime(std::size_t(bytes), baudRate).count(), microseconds);
}

void TestLinePacer::commandsQueueBehindEachOther()
{
    LinePacer pacer;
    QCOMPARE(pacer.Wait(kStart), 0us);
    pacer.Wrote(5, 1200, kStart);
    pacer.Wrote(5, 1200, kStart);
    QCOMPARE(pacer.Wait(kStart), 83'332us);
    QCOMPARE(pacer.Wait(kStart + 50ms), 33'332us);
    // Part of a microsecond left is a microsecond to wait.
    QCOMPARE(pacer.Wait(kStart + 83'331'500ns), 1us);
    QCOMPARE(pacer.Wait(kStart + 83'332us), 0us);
    QCOMPARE(pacer.Wait(kStart + 1s), 0us);
}

void TestLinePacer::anIdleLineStartsAtTheWrite()
{
    // Time the line stood idle is no credit for the next command.
    LinePacer pacer;
    pacer.Wrote(5, 1200, kStart);
    pacer.Wrote(5, 1200, kStart + 1s);
    QCOMPARE(pacer.Wait(kStart + 1s), 41'666us);
}

void TestLinePacer::aFreedLineWaitsForNothing()
{
    // A stop discards what the line still carries and goes out at once.
    LinePacer pacer;
    pacer.Wrote(100, 1200, kStart);
    pacer.FreeAt(kStart + 1ms);
    QCOMPARE(pacer.Wait(kStart + 1ms), 0us);
    pacer.Wrote(3, 1200, kStart + 1ms);
    QCOMPARE(pacer.Wait(kStart + 1ms), 25'000us);
    pacer.Clear();
    QCOMPARE(pacer.Wait(kStart), 0us);
}

QTEST_APPLESS_MAIN(TestLinePacer)
#include "tst_linepacer.moc"
