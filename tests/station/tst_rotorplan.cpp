// Where a rotor's controller is sent for an antenna azimuth: offset,
// bidirectional antennas and overlap controllers.

#include "station/rotorplan.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(std::optional<double>)

class TestRotorPlan : public QObject
{
    Q_OBJECT

private slots:
    void planTurn_data();
    void planTurn();
};

void TestRotorPlan::planTurn_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("bidirectional");
    QTest::addColumn<double>("minDeg");
    QTest::addColumn<double>("maxDeg");
    QTest::addColumn<std::optional<double>>("from");
    QTest::addColumn<std::optional<double>>("sent");
    const std::optional<double> none;

    // A plain rotor sends the azimuth as it is, 360 and all.
    QTest::newRow("plain 42") << 42.0 << 0.0 << false << 0.0 << 360.0 << none << std::optional(42.0);
    QTest::newRow("plain 360") << 360.0 << 0.0 << false << 0.0 << 360.0 << none << std::optional(360.0);
    // Offset: the antenna points 30 degrees clockwise of the controller's zero.
    QTest::newRow("offset 30") << 42.0 << 30.0 << false << 0.0 << 360.0 << none << std::optional(12.0);
    QTest::newRow("offset wraps") << 10.0 << 30.0 << false << 0.0 << 360.0 << none << std::optional(340.0);
    QTest::newRow("negative offset") << 350.0 << -20.0 << false << 0.0 << 360.0 << none << std::optional(10.0);
    // Bidirectional: the shorter turn from where the rotor is.
    QTest::newRow("both ways, near the front")
        << 200.0 << 0.0 << true << 0.0 << 360.0 << std::optional(190.0) << std::optional(200.0);
    QTest::newRow("both ways, near the back")
        << 200.0 << 0.0 << true << 0.0 << 360.0 << std::optional(30.0) << std::optional(20.0);
    QTest::newRow("both ways, nothing known") << 200.0 << 0.0 << true << 0.0 << 360.0 << none
                                              << std::optional(20.0);
    // Overlap: 0 to 450, the position nearer the heading.
    QTest::newRow("overlap from 400") << 30.0 << 0.0 << false << 0.0 << 450.0 << std::optional(400.0)
                                      << std::optional(390.0);
    QTest::newRow("overlap from 100") << 30.0 << 0.0 << false << 0.0 << 450.0 << std::optional(100.0)
                                      << std::optional(30.0);
    QTest::newRow("overlap, past the overlap") << 100.0 << 0.0 << false << 0.0 << 450.0
                                               << std::optional(440.0) << std::optional(100.0);
    // A controller that turns -180 to 180.
    QTest::newRow("south-centred") << 270.0 << 0.0 << false << -180.0 << 180.0 << none
                                   << std::optional(-90.0);
    // Nothing in a half-circle controller's range.
    QTest::newRow("out of range") << 270.0 << 0.0 << false << 0.0 << 180.0 << none << none;
    QTest::newRow("not a number") << std::nan("") << 10.0 << false << 0.0 << 360.0 << none << none;
}

void TestRotorPlan::planTurn()
{
    QFETCH(double, azimuth);
    QFETCH(double, offset);
    QFETCH(bool, bidirectional);
    QFETCH(double, minDeg);
    QFETCH(double, maxDeg);
    QFETCH(std::optional<double>, from);
    QFETCH(std::optional<double>, sent);
    const vurn::RotorGeometry rotor{offset, bidirectional, minDeg, maxDeg};
    QCOMPARE(vurn::PlanTurn(azimuth, rotor, from), sent);
}

QTEST_GUILESS_MAIN(TestRotorPlan)
#include "tst_rotorplan.moc"
