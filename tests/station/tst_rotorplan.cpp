// Where a rotor's controller is sent for an antenna azimuth and elevation:
// offset, bidirectional antennas, overlap controllers, elevation over the
// top, and a target that moves through the zenith.

#include "station/rotorplan.h"

#include "geometry/azimuth.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<vurn::ControllerPosition>)
Q_DECLARE_METATYPE(std::optional<vurn::Half>)

namespace {

using Position = vurn::ControllerPosition;

// A G-5500-like rotor: 0-450 in azimuth, 0-180 in elevation.
vurn::RotorGeometry overTheTop()
{
    vurn::RotorGeometry rotor;
    rotor.maxDeg = 450.0;
    rotor.hasElevation = true;
    rotor.maxElevationDeg = 180.0;
    return rotor;
}

// One aim of a pass: azimuth and elevation, degrees.
struct SkyAim {
    double azimuthDeg;
    double elevationDeg;
};

// A pass due north to due south over the zenith, a few degrees a step.
QList<SkyAim> zenithPass()
{
    QList<SkyAim> aims;
    for (double elevationDeg = 10.0; elevationDeg < 90.0; elevationDeg += 4.0)
        aims.append({0.0, elevationDeg});
    aims.append({0.0, 90.0});
    for (double elevationDeg = 86.0; elevationDeg >= 10.0; elevationDeg -= 4.0)
        aims.append({180.0, elevationDeg});
    return aims;
}

// A pass just off the zenith, highest at `topDeg`, from 90 degrees left of
// it to 90 degrees right: its azimuth sweeps quickly near the top.
QList<SkyAim> nearZenithPass(double topDeg)
{
    QList<SkyAim> aims;
    for (int step = -20; step <= 20; ++step) {
        // A great circle 3 degrees from the zenith, seen from below.
        const double alongDeg = step * 4.0;
        const double x = std::sin(qDegreesToRadians(alongDeg));
        const double y = std::sin(qDegreesToRadians(3.0)) * std::cos(qDegreesToRadians(alongDeg));
        const double up = std::cos(qDegreesToRadians(3.0)) * std::cos(qDegreesToRadians(alongDeg));
        // y towards `topDeg`, x 90 degrees clockwise of it.
        const double fromTopDeg = qRadiansToDegrees(std::atan2(x, y));
        aims.append({vurn::WrapAzimuth(topDeg + fromTopDeg), qRadiansToDegrees(std::asin(up))});
    }
    return aims;
}

// The angle between two aims on the sky, degrees.
double skyAngle(const SkyAim &one, const SkyAim &other)
{
    const auto unit = [](const SkyAim &aim) {
        const double az = qDegreesToRadians(aim.azimuthDeg);
        const double el = qDegreesToRadians(aim.elevationDeg);
        return std::array<double, 3>{std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                                     std::sin(el)};
    };
    const auto a = unit(one);
    const auto b = unit(other);
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return qRadiansToDegrees(std::acos(std::clamp(dot, -1.0, 1.0)));
}

} // namespace

Q_DECLARE_METATYPE(QList<SkyAim>)

class TestRotorPlan : public QObject
{
    Q_OBJECT

private slots:
    void planTurn_data();
    void planTurn();
    void planAim_data();
    void planAim();
    void planAimOnASide_data();
    void planAimOnASide();
    void planPassWhole_data();
    void planPassWhole();
    void followsAPass_data();
    void followsAPass();
    void pointingInvertsThePlan();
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
    QTest::newRow("plain 42") << 42.0 << 0.0 << false << 0.0 << 360.0 << none
                              << std::optional(42.0);
    QTest::newRow("plain 360") << 360.0 << 0.0 << false << 0.0 << 360.0 << none
                               << std::optional(360.0);
    // Offset: the antenna points 30 degrees clockwise of the controller's zero.
    QTest::newRow("offset 30") << 42.0 << 30.0 << false << 0.0 << 360.0 << none
                               << std::optional(12.0);
    QTest::newRow("offset wraps") << 10.0 << 30.0 << false << 0.0 << 360.0 << none
                                  << std::optional(340.0);
    QTest::newRow("negative offset")
        << 350.0 << -20.0 << false << 0.0 << 360.0 << none << std::optional(10.0);
    // Bidirectional: the shorter turn from where the rotor is.
    QTest::newRow("both ways, near the front")
        << 200.0 << 0.0 << true << 0.0 << 360.0 << std::optional(190.0) << std::optional(200.0);
    QTest::newRow("both ways, near the back")
        << 200.0 << 0.0 << true << 0.0 << 360.0 << std::optional(30.0) << std::optional(20.0);
    QTest::newRow("both ways, nothing known")
        << 200.0 << 0.0 << true << 0.0 << 360.0 << none << std::optional(20.0);
    // Overlap: 0 to 450, the position nearer the heading.
    QTest::newRow("overlap from 400")
        << 30.0 << 0.0 << false << 0.0 << 450.0 << std::optional(400.0) << std::optional(390.0);
    QTest::newRow("overlap from 100")
        << 30.0 << 0.0 << false << 0.0 << 450.0 << std::optional(100.0) << std::optional(30.0);
    QTest::newRow("overlap, past the overlap")
        << 100.0 << 0.0 << false << 0.0 << 450.0 << std::optional(440.0) << std::optional(100.0);
    // A controller that turns -180 to 180.
    QTest::newRow("south-centred")
        << 270.0 << 0.0 << false << -180.0 << 180.0 << none << std::optional(-90.0);
    // Hamlib's dummy, -180 to 450: nothing known, the bearing as it is
    // rather than the lowest copy (-90).
    QTest::newRow("wide range, nothing known")
        << 270.0 << 0.0 << false << -180.0 << 450.0 << none << std::optional(270.0);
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

void TestRotorPlan::planAim_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<std::optional<double>>("elevation");
    QTest::addColumn<double>("maxElevation");
    QTest::addColumn<std::optional<Position>>("from");
    QTest::addColumn<std::optional<Position>>("sent");
    const std::optional<Position> nowhere;
    const auto at = [](double azimuthDeg, std::optional<double> elevationDeg) {
        return std::optional(Position{azimuthDeg, elevationDeg});
    };

    // Over the top: the flipped position when it is the nearer one.
    QTest::newRow("up from the horizon")
        << 30.0 << std::optional(40.0) << 180.0 << at(30, 0.0) << at(30, 40.0);
    QTest::newRow("behind, over the top")
        << 210.0 << std::optional(80.0) << 180.0 << at(30, 70.0) << at(30, 100.0);
    QTest::newRow("behind, low: turned round")
        << 210.0 << std::optional(10.0) << 180.0 << at(30, 70.0) << at(210, 10.0);
    QTest::newRow("nothing known: not flipped")
        << 210.0 << std::optional(80.0) << 180.0 << nowhere << at(210, 80.0);
    // An elevation axis that stops at the zenith never flips.
    QTest::newRow("0-90: turned round")
        << 210.0 << std::optional(80.0) << 90.0 << at(30, 70.0) << at(210, 80.0);
    // Overlap and flip together: the copy past north.
    QTest::newRow("overlap copy") << 20.0 << std::optional(45.0) << 180.0 << at(400, 45.0)
                                  << at(380, 45.0);
    QTest::newRow("flip within the overlap")
        << 200.0 << std::optional(85.0) << 180.0 << at(370, 85.0) << at(380, 95.0);
    // The elevation out of reach either way.
    QTest::newRow("below the horizon")
        << 100.0 << std::optional(-5.0) << 180.0 << at(100, 0.0) << nowhere;
    QTest::newRow("0-90, past the zenith")
        << 100.0 << std::optional(95.0) << 90.0 << nowhere << nowhere;
    QTest::newRow("not a number") << 100.0 << std::optional(std::nan("")) << 180.0 << nowhere
                                  << nowhere;
    // An azimuth alone leaves the elevation as it is.
    QTest::newRow("azimuth only") << 20.0 << std::optional<double>() << 180.0 << at(400, 30.0)
                                  << at(380, std::nullopt);
}

void TestRotorPlan::planAim()
{
    QFETCH(double, azimuth);
    QFETCH(std::optional<double>, elevation);
    QFETCH(double, maxElevation);
    QFETCH(std::optional<Position>, from);
    QFETCH(std::optional<Position>, sent);
    vurn::RotorGeometry rotor = overTheTop();
    rotor.maxElevationDeg = maxElevation;
    QCOMPARE(vurn::PlanAim(azimuth, elevation, rotor, from), sent);
}

void TestRotorPlan::planAimOnASide_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("elevation");
    QTest::addColumn<double>("maxDeg");
    QTest::addColumn<Position>("from");
    QTest::addColumn<std::optional<vurn::Half>>("keep");
    QTest::addColumn<Position>("sent");
    const auto front = std::optional(vurn::Half::Front);
    const auto overTheTop = std::optional(vurn::Half::OverTheTop);

    // Kept over the top, though turning round would be sooner.
    QTest::newRow("over the top, kept")
        << 144.5 << 156.25 << 450.0 << Position{324, 24.0} << overTheTop << Position{144.5, 156.25};
    QTest::newRow("the same without a side: the soonest")
        << 144.5 << 156.25 << 450.0 << Position{324, 24.0} << std::optional<vurn::Half>()
        << Position{324.5, 23.75};
    // Over the top the rotor stays there across north.
    QTest::newRow("over the top across north")
        << 2.0 << 13.0 << 360.0 << Position{180, 165.0} << overTheTop << Position{182, 167.0};
    // In front the stop at north is in the way: only then the other side.
    QTest::newRow("in front, the stop in the way")
        << 2.0 << 13.0 << 360.0 << Position{360, 15.0} << front << Position{182, 167.0};
    QTest::newRow("in front, past north on an overlap")
        << 2.0 << 13.0 << 450.0 << Position{360, 15.0} << front << Position{362, 13.0};
}

void TestRotorPlan::planAimOnASide()
{
    QFETCH(double, azimuth);
    QFETCH(double, elevation);
    QFETCH(double, maxDeg);
    QFETCH(Position, from);
    QFETCH(std::optional<vurn::Half>, keep);
    QFETCH(Position, sent);
    vurn::RotorGeometry rotor = overTheTop();
    rotor.maxDeg = maxDeg;
    QCOMPARE(vurn::PlanAim(azimuth, elevation, rotor, from, vurn::Side::Nearest, keep),
             std::optional(sent));
}

void TestRotorPlan::planPassWhole_data()
{
    QTest::addColumn<double>("maxDeg");
    QTest::addColumn<double>("maxElevation");
    // Over the top for the whole pass; nothing: in front for all of it.
    QTest::addColumn<bool>("overTheTop");

    // A low pass across north, as the Sun's at midwinter far south: from
    // 60° through north at 31° to 300°.
    QTest::newRow("0-360, over the top") << 360.0 << 180.0 << true;
    QTest::newRow("0-450, in front past north") << 450.0 << 90.0 << false;
}

void TestRotorPlan::planPassWhole()
{
    QFETCH(double, maxDeg);
    QFETCH(double, maxElevation);
    QFETCH(bool, overTheTop);
    vurn::RotorGeometry rotor = ::overTheTop();
    rotor.maxDeg = maxDeg;
    rotor.maxElevationDeg = maxElevation;
    std::vector<vurn::PassAim> aims;
    constexpr int kSteps = 40;
    for (int step = 0; step <= kSteps; ++step)
        aims.push_back({vurn::WrapAzimuth(60.0 - 120.0 * step / kSteps),
                        31.0 * std::sin(M_PI * step / kSteps)});

    const std::vector<Position> planned = vurn::PlanPass(aims, rotor, Position{0, 0.0});
    QCOMPARE(planned.size(), aims.size());
    for (std::size_t index = 0; index < planned.size(); ++index) {
        const Position &position = planned[index];
        QCOMPARE(vurn::HalfOf(position) == vurn::Half::OverTheTop, overTheTop);
        // Each points the antenna at its aim.
        const vurn::AntennaPointing pointing = vurn::PointingOf(position, rotor, 0.0);
        QVERIFY(vurn::AngleBetween(pointing.azimuthDeg, aims[index].azimuthDeg) < 1e-9);
        // No step turns the controller further than the pass moves.
        if (index > 0)
            QVERIFY2(std::abs(position.azimuthDeg - planned[index - 1].azimuthDeg) <= 3.0 + 1e-9,
                     qPrintable(QStringLiteral("step %1: %2 after %3")
                                    .arg(index)
                                    .arg(position.azimuthDeg)
                                    .arg(planned[index - 1].azimuthDeg)));
    }
    // Nothing to reach: no plan.
    QVERIFY(vurn::PlanPass({{10.0, -5.0}}, rotor, std::nullopt).empty());
}

void TestRotorPlan::followsAPass_data()
{
    QTest::addColumn<QList<SkyAim>>("aims");
    QTest::addColumn<double>("minDeg");
    QTest::addColumn<double>("maxDeg");
    QTest::addColumn<double>("maxElevation");
    // Over the top, no axis turns further than the antenna moves on the sky.
    QTest::addColumn<bool>("boundBySky");

    QTest::newRow("over the zenith, 0-450, 0-180") << zenithPass() << 0.0 << 450.0 << 180.0 << true;
    QTest::newRow("over the zenith, 0-360, 0-90") << zenithPass() << 0.0 << 360.0 << 90.0 << false;
    // Across north: a range whose stops are in the south, or an overlap.
    QTest::newRow("across north, north-centred")
        << nearZenithPass(315.0) << -180.0 << 180.0 << 180.0 << false;
    QTest::newRow("across north, 0-450") << nearZenithPass(315.0) << 0.0 << 450.0 << 90.0 << false;
    // Across south: a range whose stop is in the north.
    QTest::newRow("across south, south-centred")
        << nearZenithPass(135.0) << 0.0 << 360.0 << 90.0 << false;
}

void TestRotorPlan::followsAPass()
{
    QFETCH(QList<SkyAim>, aims);
    QFETCH(double, minDeg);
    QFETCH(double, maxDeg);
    QFETCH(double, maxElevation);
    QFETCH(bool, boundBySky);
    vurn::RotorGeometry rotor = overTheTop();
    rotor.minDeg = minDeg;
    rotor.maxDeg = maxDeg;
    rotor.maxElevationDeg = maxElevation;
    constexpr double kRoundingDeg = 1e-9;

    std::optional<Position> last;
    for (int index = 0; index < aims.size(); ++index) {
        const SkyAim &aim = aims[index];
        const auto planned = vurn::PlanAim(aim.azimuthDeg, aim.elevationDeg, rotor, last);
        QVERIFY2(planned, qPrintable(QStringLiteral("aim %1 not planned").arg(index)));
        // It points the antenna where it was asked to.
        const vurn::AntennaPointing pointing = vurn::PointingOf(*planned, rotor, aim.azimuthDeg);
        QVERIFY(vurn::AngleBetween(pointing.azimuthDeg, aim.azimuthDeg) < kRoundingDeg
                || aim.elevationDeg == 90.0);
        QCOMPARE(*pointing.elevationDeg, aim.elevationDeg);
        // No axis turns further than the aims themselves moved on it.
        if (last) {
            const SkyAim &before = aims[index - 1];
            const double skyStep = skyAngle(aim, before);
            const double aimAzimuthStep =
                boundBySky ? skyStep : vurn::AngleBetween(aim.azimuthDeg, before.azimuthDeg);
            const double aimElevationStep =
                boundBySky ? skyStep : std::abs(aim.elevationDeg - before.elevationDeg);
            QVERIFY2(std::abs(planned->azimuthDeg - last->azimuthDeg)
                         <= aimAzimuthStep + kRoundingDeg,
                     qPrintable(QStringLiteral("aim %1: azimuth %2 -> %3 for a step of %4")
                                    .arg(index)
                                    .arg(last->azimuthDeg)
                                    .arg(planned->azimuthDeg)
                                    .arg(aimAzimuthStep)));
            QVERIFY2(std::abs(*planned->elevationDeg - *last->elevationDeg)
                         <= aimElevationStep + kRoundingDeg,
                     qPrintable(QStringLiteral("aim %1: elevation %2 -> %3")
                                    .arg(index)
                                    .arg(*last->elevationDeg)
                                    .arg(*planned->elevationDeg)));
        }
        last = planned;
    }
}

void TestRotorPlan::pointingInvertsThePlan()
{
    // Offset, both ways and over the top: the reading of where the
    // controller was sent is the bearing that was asked for.
    vurn::RotorGeometry rotor = overTheTop();
    rotor.offsetDeg = 25.0;
    for (const double azimuthDeg : {0.0, 10.0, 200.0, 359.0}) {
        for (const double elevationDeg : {0.0, 45.0, 89.0}) {
            for (const Position &from : {Position{0, 0.0}, Position{420, 170.0}}) {
                const auto planned = vurn::PlanAim(azimuthDeg, elevationDeg, rotor, from);
                QVERIFY(planned);
                const vurn::AntennaPointing pointing =
                    vurn::PointingOf(*planned, rotor, azimuthDeg);
                QVERIFY(vurn::AngleBetween(pointing.azimuthDeg, azimuthDeg) < 1e-9);
                QCOMPARE(*pointing.elevationDeg, elevationDeg);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestRotorPlan)
#include "tst_rotorplan.moc"
