// The map picture as the program draws it: the path, the land and sea where
// they are (an antipode on land included), the heading needle's colours, the
// other rotors' needles, the DX station and the entity of a call aimed at;
// and the PNG file it becomes.

#include "map/mappicture.h"

#include "geometry/locator.h"
#include "map/azimuthalprojection.h"
#include "map/pngencoder.h"

#include <QtTest>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <optional>

Q_DECLARE_METATYPE(QRgb)
Q_DECLARE_METATYPE(vurn::DistanceUnit)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(QList<double>)

namespace {

constexpr int kSidePx = 800;
// For looking at the geography: no beam tints it.
constexpr double kNoBeam = 0.0;

// A region counts as of one colour when most of the 5 x 5 pixels around a
// point have it exactly: a range ring or a glyph crossing it changes a few.
constexpr int kPatchRadiusPx = 2;
constexpr int kPatchMajority = 13;

vurn::MapStation station(const char *locator)
{
    const vurn::LocatorCheck check = vurn::CheckLocators(locator, locator);
    return {QString::fromLatin1(locator), vurn::DecodeLocator(check.fromNorm)};
}

QImage render(const vurn::MapInput &input,
              double beamWidthDeg = vurn::MapPicture::kDefaultBeamWidthDeg)
{
    QImage image(kSidePx, kSidePx, QImage::Format_RGB32);
    QPainter painter(&image);
    vurn::MapPicture picture;
    picture.setBeamWidth(beamWidthDeg);
    picture.paint(painter, image.size(), input);
    return image;
}

QPoint pixelAt(const QPointF &point)
{
    return {int(std::floor(point.x())), int(std::floor(point.y()))};
}

int patchCount(const QImage &image, const QPointF &centre, QRgb rgb)
{
    const QPoint middle = pixelAt(centre);
    int count = 0;
    for (int dy = -kPatchRadiusPx; dy <= kPatchRadiusPx; ++dy) {
        for (int dx = -kPatchRadiusPx; dx <= kPatchRadiusPx; ++dx)
            count += image.pixel(middle + QPoint(dx, dy)) == rgb ? 1 : 0;
    }
    return count;
}

// The pixels of colour `rgb` within three label heights of `mark`: a mark
// and the name beside it.
int pixelsAround(const QImage &image, const QPointF &mark, QRgb rgb)
{
    const int reachPx = 3 * vurn::MapStyle::labelFont(image.size()).pixelSize();
    int count = 0;
    for (int dy = -reachPx; dy <= reachPx; ++dy) {
        for (int dx = -reachPx; dx <= reachPx; ++dx)
            count += image.pixel(pixelAt(mark) + QPoint(dx, dy)) == rgb ? 1 : 0;
    }
    return count;
}

// A point `fraction` of the disc's radius out along a compass heading.
QPointF alongHeading(const vurn::MapDisc &disc, double headingDeg, double fraction)
{
    const double radians = qDegreesToRadians(headingDeg);
    return disc.centre + QPointF(std::sin(radians), -std::cos(radians)) * (disc.radius * fraction);
}

} // namespace

class TestMapPicture : public QObject
{
    Q_OBJECT

private slots:
    void discFitsThePicture();
    void shortPathFromTheCentre();
    void landAndSea_data();
    void landAndSea();
    void rimIsTheAntipode_data();
    void rimIsTheAntipode();
    void landInBandsAsWhole_data();
    void landInBandsAsWhole();
    void headingNeedle_data();
    void headingNeedle();
    void sentNeedleOverThePath();
    void figures_data();
    void figures();
    void trackingLineIsTheLastFigure();
    void legibleAtEverySize_data();
    void legibleAtEverySize();
    void beamWedge_data();
    void beamWedge();
    void pngHoldsThePicture();
    void nightAndDay_data();
    void nightAndDay();
    void rangeRings_data();
    void rangeRings();
    void distanceText_data();
    void distanceText();
    void otherRotors_data();
    void otherRotors();
    void dxOnTheMap_data();
    void dxOnTheMap();
    void textsClearOfTheRim_data();
    void textsClearOfTheRim();
    void entityOnTheMap();
    void stoppedNeedleIsWhereTheRotorIs_data();
    void stoppedNeedleIsWhereTheRotorIs();
    void rotorNamesClearOfOtherNeedles_data();
    void rotorNamesClearOfOtherNeedles();
    void cornerFigures_data();
    void cornerFigures();
};

void TestMapPicture::discFitsThePicture()
{
    const vurn::MapDisc disc = vurn::MapLayout::discIn(QSize(kSidePx, 600));
    QCOMPARE(disc.centre, QPointF(kSidePx / 2.0, 300.0));
    QVERIFY(disc.radius > 200.0 && disc.radius < 300.0);
}

// Texas to England: the centre dot and the line to the far station in the
// path's colour.
void TestMapPicture::shortPathFromTheCentre()
{
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 200.0; // the needle away from the path
    const QImage image = render(input, kNoBeam);

    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    QCOMPARE(image.pixel(pixelAt(disc.centre)), vurn::MapColours::kPath);

    const vurn::AzimuthalProjection projection(input.from.point);
    const QPointF target = vurn::AzimuthalProjection::toPixels(projection.toDisc(input.to->point),
                                                               disc.centre, disc.radius);
    // Up and to the right: north-east, about 4700 miles out of 12,430.
    QVERIFY(target.x() > disc.centre.x() + 50 && target.y() < disc.centre.y() - 50);
    for (const double along : {0.25, 0.5, 0.75})
        QCOMPARE(image.pixel(pixelAt(disc.centre + (target - disc.centre) * along)),
                 vurn::MapColours::kPath);
}

void TestMapPicture::landAndSea_data()
{
    QTest::addColumn<QString>("centre");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("Brazil from Texas") << "EM13NA" << -10.0 << -55.0 << vurn::MapColours::kLand;
    QTest::newRow("Siberia from Texas") << "EM13NA" << 62.0 << 100.0 << vurn::MapColours::kLand;
    QTest::newRow("Atlantic from Texas") << "EM13NA" << 30.0 << -40.0 << vurn::MapColours::kSea;
    QTest::newRow("South Pacific from Texas")
        << "EM13NA" << -30.0 << -140.0 << vurn::MapColours::kSea;
    QTest::newRow("Australia from New Zealand")
        << "RE78IR" << -25.0 << 134.0 << vurn::MapColours::kLand;
    QTest::newRow("Tasman Sea from New Zealand")
        << "RE78IR" << -38.0 << 160.0 << vurn::MapColours::kSea;
    QTest::newRow("Pacific from New Zealand")
        << "RE78IR" << -20.0 << -140.0 << vurn::MapColours::kSea;
    QTest::newRow("Antarctica from New Zealand")
        << "RE78IR" << -80.0 << 60.0 << vurn::MapColours::kLand;
}

void TestMapPicture::landAndSea()
{
    QFETCH(QString, centre);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QRgb, colour);

    vurn::MapInput input;
    input.from = station(qPrintable(centre));
    const QImage image = render(input, kNoBeam);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    const QPointF point = vurn::AzimuthalProjection::toPixels(
        vurn::AzimuthalProjection(input.from.point).toDisc({lat, lon}), disc.centre, disc.radius);
    QCOMPARE_GE(patchCount(image, point, colour), kPatchMajority);
}

void TestMapPicture::rimIsTheAntipode_data()
{
    QTest::addColumn<QString>("centre");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("Texas: Indian Ocean") << "EM13NA" << vurn::MapColours::kSea;
    QTest::newRow("Gulf of Guinea: Pacific") << "JJ00AA" << vurn::MapColours::kSea;
    QTest::newRow("south-east Pacific: Mongolia") << "EE50AA" << vurn::MapColours::kLand;
    QTest::newRow("north pole: Antarctica") << "RR99XX" << vurn::MapColours::kLand;
    QTest::newRow("south pole: Arctic Ocean") << "AA00AA" << vurn::MapColours::kSea;
}

// Just inside the rim, all the way round, is the antipode's neighbourhood:
// all land when the antipode is on land, all sea when it is at sea.
void TestMapPicture::rimIsTheAntipode()
{
    QFETCH(QString, centre);
    QFETCH(QRgb, colour);

    vurn::MapInput input;
    input.from = station(qPrintable(centre));
    const QImage image = render(input, kNoBeam);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    constexpr double kJustInside = 0.97;
    for (const double heading : {45.0, 135.0, 225.0, 315.0}) {
        QVERIFY2(patchCount(image, alongHeading(disc, heading, kJustInside), colour)
                     >= kPatchMajority,
                 qPrintable(QStringLiteral("at %1 degrees").arg(heading)));
    }
}

void TestMapPicture::landInBandsAsWhole_data()
{
    QTest::addColumn<QString>("centre");
    QTest::addColumn<int>("sidePx");

    QTest::newRow("Texas, 800 px") << "EM13NA" << 800;
    QTest::newRow("Texas, 201 px") << "EM13NA" << 201;
    QTest::newRow("London, 1200 px") << "IO91WM" << 1200;
    QTest::newRow("Gulf of Guinea, 433 px") << "JJ00AA" << 433;
    QTest::newRow("Tokyo, 800 px") << "PM95TQ" << 800;
    QTest::newRow("Helsinki, 640 px") << "KP20LE" << 640;
}

// The land, filled a band of rows at a time on an image, is pixel for pixel
// what Qt draws of the whole path at once, as it does under a clip. (Where
// the antipode is on land the rim's disc is in the path, and the whole path
// is filled either way.)
void TestMapPicture::landInBandsAsWhole()
{
    QFETCH(QString, centre);
    QFETCH(int, sidePx);

    vurn::MapInput input;
    input.from = station(qPrintable(centre));
    input.time = QDateTime(QDate(2026, 6, 21), QTime(12, 0), Qt::UTC);
    QImage inBands(sidePx, sidePx, QImage::Format_RGB32);
    QImage whole(sidePx, sidePx, QImage::Format_RGB32);
    {
        QPainter painter(&inBands);
        vurn::MapPicture().paintSurface(painter, inBands.size(), input);
    }
    {
        QPainter painter(&whole);
        painter.setClipRect(whole.rect());
        vurn::MapPicture().paintSurface(painter, whole.size(), input);
    }
    QCOMPARE(inBands, whole);
}

void TestMapPicture::headingNeedle_data()
{
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("fresh") << false << vurn::MapColours::kHeading;
    QTest::newRow("stale") << true << vurn::MapColours::kStaleHeading;
}

void TestMapPicture::headingNeedle()
{
    QFETCH(bool, stale);
    QFETCH(QRgb, colour);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 30.0;
    input.headingDeg = 200.0;
    input.headingStale = stale;
    const QImage image = render(input);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    for (const double along : {0.3, 0.6, 0.9})
        QCOMPARE(image.pixel(pixelAt(alongHeading(disc, 200.0, along))), colour);
    // The stored azimuth's needle keeps its own colour whatever the heading's.
    // (A thinner line: a few pixels across it are wholly covered.)
    QCOMPARE_GE(patchCount(image, alongHeading(disc, 30.0, 0.9), vurn::MapColours::kSent), 3);
    QCOMPARE(patchCount(image, alongHeading(disc, 30.0, 0.9), vurn::MapColours::kHeading), 0);
}

void TestMapPicture::beamWedge_data()
{
    QTest::addColumn<std::optional<double>>("heading");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("lookAt"); // compass degrees
    QTest::addColumn<bool>("inBeam");

    // The stored azimuth is 30 degrees throughout.
    const std::optional<double> none;
    QTest::newRow("round the sent heading, inside") << none << 60.0 << 55.0 << true;
    QTest::newRow("round the sent heading, outside") << none << 60.0 << 65.0 << false;
    QTest::newRow("round the reported heading, inside")
        << std::optional<double>(200.0) << 60.0 << 175.0 << true;
    QTest::newRow("round the reported heading, not the sent one")
        << std::optional<double>(200.0) << 60.0 << 55.0 << false;
    QTest::newRow("a wider beam") << std::optional<double>(200.0) << 90.0 << 240.0 << true;
    QTest::newRow("a narrower beam") << std::optional<double>(200.0) << 20.0 << 215.0 << false;
}

// A translucent wedge of the beam's width round where the antenna points:
// inside it the map is tinted, outside it is as without a beam.
void TestMapPicture::beamWedge()
{
    QFETCH(std::optional<double>, heading);
    QFETCH(double, width);
    QFETCH(double, lookAt);
    QFETCH(bool, inBeam);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.storedAzimuthDeg = 30.0;
    input.headingDeg = heading;
    const QImage withBeam = render(input, width);
    const QImage without = render(input, 0.0);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(withBeam.size());
    for (const double along : {0.3, 0.6, 0.9}) {
        const QPoint pixel = pixelAt(alongHeading(disc, lookAt, along));
        QCOMPARE(withBeam.pixel(pixel) != without.pixel(pixel), inBeam);
    }
}

// What vurn --map writes decodes to the very picture drawn.
void TestMapPicture::pngHoldsThePicture()
{
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    const QImage image = render(input);
    const QByteArray png = vurn::EncodePng(image);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), image);
}

// When the antenna points at the station, the sent needle runs along the
// path, and is drawn over it: a thinner line of its colour inside it.
void TestMapPicture::sentNeedleOverThePath()
{
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    const vurn::AzimuthalProjection projection(input.from.point);
    input.storedAzimuthDeg = projection.headingTo(input.to->point);
    const QImage image = render(input, kNoBeam);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    const QPointF target = vurn::AzimuthalProjection::toPixels(projection.toDisc(input.to->point),
                                                               disc.centre, disc.radius);
    for (const double along : {0.3, 0.6}) {
        const QPointF point = disc.centre + (target - disc.centre) * along;
        QCOMPARE_GE(patchCount(image, point, vurn::MapColours::kSent), 3);
    }
}

void TestMapPicture::figures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<std::optional<double>>("heading");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<vurn::DistanceUnit>("unit");
    QTest::addColumn<QStringList>("lines");
    // An azimuth-elevation rotor's elevation.
    QTest::addColumn<std::optional<double>>("elevation");

    const std::optional<double> none;
    QTest::newRow("the window: sent")
        << "Sent" << true << false << none << false << vurn::DistanceUnit::Miles
        << QStringList{"Sent 42°", "Distance 4771 mi"} << none;
    QTest::newRow("the window: nothing sent yet")
        << "Target" << false << false << none << false << vurn::DistanceUnit::Miles
        << QStringList{"Target 42° (not sent)", "Distance 4771 mi"} << none;
    QTest::newRow("stopped where the heading reads")
        << "Sent" << true << true << std::optional<double>(120.0) << false
        << vurn::DistanceUnit::Miles
        << QStringList{"Stopped at 120°", "Heading 120°", "Distance 4771 mi"} << none;
    QTest::newRow("stopped, no heading read")
        << "Sent" << true << true << none << false << vurn::DistanceUnit::Miles
        << QStringList{"Stopped", "Distance 4771 mi"} << none;
    QTest::newRow("vurn --map: nothing sent, the path's heading")
        << "Path" << true << false << none << false << vurn::DistanceUnit::Kilometres
        << QStringList{"Path 42°", "Distance 7678 km"} << none;
    QTest::newRow("a reported heading")
        << "Sent" << true << false << std::optional<double>(199.6) << false
        << vurn::DistanceUnit::Miles << QStringList{"Sent 42°", "Heading 200°", "Distance 4771 mi"}
        << none;
    QTest::newRow("no reading for a while")
        << "Sent" << true << false << std::optional<double>(200.0) << true
        << vurn::DistanceUnit::Miles
        << QStringList{"Sent 42°", "Heading 200° (no reading)", "Distance 4771 mi"} << none;
    QTest::newRow("an elevation read")
        << "Sent" << true << false << std::optional<double>(200.0) << false
        << vurn::DistanceUnit::Miles
        << QStringList{"Sent 42°", "Heading 200°", "Elevation 45°", "Distance 4771 mi"}
        << std::optional<double>(44.6);
    QTest::newRow("an elevation asked for, none read")
        << "Sent" << true << false << none << false << vurn::DistanceUnit::Miles
        << QStringList{"Sent 42°", "Elevation 30°", "Distance 4771 mi"}
        << std::optional<double>(30.0);
}

// The figures in the corner, as they are written.
void TestMapPicture::figures()
{
    QFETCH(QString, name);
    QFETCH(bool, sent);
    QFETCH(bool, stopped);
    QFETCH(std::optional<double>, heading);
    QFETCH(bool, stale);
    QFETCH(vurn::DistanceUnit, unit);
    QFETCH(QStringList, lines);
    QFETCH(std::optional<double>, elevation);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 42.0;
    input.storedAzimuthName = name;
    input.storedAzimuthSent = sent;
    input.stopped = stopped;
    input.headingDeg = heading;
    input.headingStale = stale;
    input.unit = unit;
    input.elevationDeg = elevation;
    QStringList got;
    for (const vurn::MapFigure &figure : vurn::MapLayout::figures(input))
        got << figure.text;
    QCOMPARE(got, lines);
}

void TestMapPicture::trackingLineIsTheLastFigure()
{
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 42.0;
    const qsizetype without = qsizetype(vurn::MapLayout::figures(input).size());
    input.trackingLine = QStringLiteral("Waiting: the Moon rises at 09:12 UTC at 243°.");
    const std::vector<vurn::MapFigure> figures = vurn::MapLayout::figures(input);
    QCOMPARE(qsizetype(figures.size()), without + 1);
    QCOMPARE(figures.back().text, input.trackingLine);
}

void TestMapPicture::legibleAtEverySize_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("100 px") << 100;
    QTest::newRow("400 px") << 400;
    QTest::newRow("800 px") << 800;
    QTest::newRow("4000 px") << 4000;
}

// Text no smaller than 10 px, and a fiftieth of the side on a large map; the
// compass's N drawn whole between the picture's top and the rim.
void TestMapPicture::legibleAtEverySize()
{
    QFETCH(int, side);

    const QSize size(side, side);
    const int fontPx = vurn::MapStyle::labelFont(size).pixelSize();
    QCOMPARE_GE(fontPx, 10);
    QCOMPARE_GE(fontPx, side / 50);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        vurn::MapPicture().paint(painter, size, input);
    }
    const vurn::MapDisc disc = vurn::MapLayout::discIn(size);
    const int middle = side / 2;
    const int rimTop = int(disc.centre.y() - disc.radius);
    int letterRows = 0;
    for (int y = 0; y < rimTop; ++y) {
        bool text = false;
        for (int x = middle - fontPx; x <= middle + fontPx; ++x)
            text = text || image.pixel(x, y) == vurn::MapColours::kText;
        letterRows += text ? 1 : 0;
        QVERIFY2(!(text && y == 0), "the N is cut by the picture's edge");
    }
    // Most of a capital's height, in the text's own colour.
    QCOMPARE_GE(letterRows, fontPx / 2);
}

void TestMapPicture::nightAndDay_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QRgb>("dayColour");
    QTest::addColumn<bool>("lit");

    // Local mean solar times in brackets.
    const QDateTime june = QDateTime::fromString("2024-06-21T12:00:00Z", Qt::ISODate);
    const QDateTime december = QDateTime::fromString("2024-12-21T00:00:00Z", Qt::ISODate);
    const QRgb land = vurn::MapColours::kLand;
    const QRgb sea = vurn::MapColours::kSea;
    QTest::newRow("June noon: France (12:09)") << june << 47.0 << 2.5 << land << true;
    QTest::newRow("June noon: Chad (13:16)") << june << 15.0 << 19.0 << land << true;
    QTest::newRow("June noon: Brazil (08:20)") << june << -10.0 << -55.0 << land << true;
    QTest::newRow("June noon: central Australia (20:56)")
        << june << -23.7 << 133.9 << land << false;
    QTest::newRow("June noon: New Zealand (23:26)") << june << -43.5 << 171.5 << land << false;
    QTest::newRow("June noon: South Pacific (00:40)") << june << -20.0 << -170.0 << sea << false;
    QTest::newRow("December midnight: France (00:10)") << december << 47.0 << 2.5 << land << false;
    QTest::newRow("December midnight: central Australia (08:56)")
        << december << -23.7 << 133.9 << land << true;
}

// The night, from the sun's place at the moment: a place in daylight keeps
// its colour, one in the night is darkened to about half.
void TestMapPicture::nightAndDay()
{
    QFETCH(QDateTime, time);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QRgb, dayColour);
    QFETCH(bool, lit);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.time = time;
    const QImage image = render(input, kNoBeam);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    const QPointF point = vurn::AzimuthalProjection::toPixels(
        vurn::AzimuthalProjection(input.from.point).toDisc({lat, lon}), disc.centre, disc.radius);
    if (lit) {
        QCOMPARE_GE(patchCount(image, point, dayColour), kPatchMajority);
        return;
    }
    const auto brightness = [](QRgb rgb) { return qRed(rgb) + qGreen(rgb) + qBlue(rgb); };
    int dark = 0;
    for (int dy = -kPatchRadiusPx; dy <= kPatchRadiusPx; ++dy) {
        for (int dx = -kPatchRadiusPx; dx <= kPatchRadiusPx; ++dx) {
            const QRgb rgb = image.pixel(pixelAt(point) + QPoint(dx, dy));
            dark += brightness(rgb) <= brightness(dayColour) * 0.6 ? 1 : 0;
        }
    }
    QCOMPARE_GE(dark, kPatchMajority);
}

void TestMapPicture::rangeRings_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<vurn::DistanceUnit>("unit");
    QTest::addColumn<QStringList>("labels");

    const auto miles = vurn::DistanceUnit::Miles;
    const auto kilometres = vurn::DistanceUnit::Kilometres;
    QTest::newRow("800 px, miles")
        << 800 << miles << QStringList{"2500 mi", "5000 mi", "7500 mi", "10000 mi"};
    QTest::newRow("400 px, miles: fewer") << 400 << miles << QStringList{"5000 mi", "10000 mi"};
    QTest::newRow("800 px, km") << 800 << kilometres
                                << QStringList{"5000 km", "10000 km", "15000 km"};
    QTest::newRow("1200 px, km: finer")
        << 1200 << kilometres << QStringList{"2500 km",  "5000 km",  "7500 km", "10000 km",
                                             "12500 km", "15000 km", "17500 km"};
}

// The rings' steps suit the unit and the size, and none crowds the rim.
void TestMapPicture::rangeRings()
{
    QFETCH(int, side);
    QFETCH(vurn::DistanceUnit, unit);
    QFETCH(QStringList, labels);

    const std::vector<vurn::RangeRing> rings = vurn::MapLayout::rangeRings(QSize(side, side), unit);
    QStringList got;
    for (const vurn::RangeRing &ring : rings) {
        got << ring.label;
        const double perUnit = unit == vurn::DistanceUnit::Miles ? 1609.344 : 1000.0;
        QCOMPARE(ring.metres, ring.label.split(' ').first().toDouble() * perUnit);
    }
    QCOMPARE(got, labels);
}

void TestMapPicture::distanceText_data()
{
    QTest::addColumn<double>("metres");
    QTest::addColumn<vurn::DistanceUnit>("unit");
    QTest::addColumn<QString>("text");

    QTest::newRow("Texas to England, miles")
        << 7'678'394.0 << vurn::DistanceUnit::Miles << "4771 mi";
    QTest::newRow("Texas to England, km")
        << 7'678'394.0 << vurn::DistanceUnit::Kilometres << "7678 km";
    QTest::newRow("half a km rounds up") << 2'500.5 << vurn::DistanceUnit::Kilometres << "3 km";
    QTest::newRow("nothing") << 0.0 << vurn::DistanceUnit::Miles << "0 mi";
}

void TestMapPicture::distanceText()
{
    QFETCH(double, metres);
    QFETCH(vurn::DistanceUnit, unit);
    QFETCH(QString, text);
    QCOMPARE(vurn::MapLayout::distanceText(metres, unit), text);
}

void TestMapPicture::otherRotors_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("azimuths"); // where each antenna points
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("stale"); // the others' headings are no longer read

    // The stored azimuth, the selected rotor's, is 30 degrees throughout;
    // the others point along diagonals, clear of it and of the path (42).
    QTest::newRow("one rotor: the picture of a single antenna")
        << QStringList{"Rotor 1"} << QList<double>{135.0} << 0 << false;
    QTest::newRow("two rotors, the first selected")
        << QStringList{"Rotor 1", "40m beam"} << QList<double>{30.0, 135.0} << 0 << false;
    QTest::newRow("two rotors, the second selected")
        << QStringList{"Tower", "Rotor 2"} << QList<double>{315.0, 30.0} << 1 << false;
    QTest::newRow("three rotors") << QStringList{"Rotor 1", "Rotor 2", "VHF"}
                                  << QList<double>{30.0, 135.0, 315.0} << 0 << false;
    // Names that would be written over each other by the rim.
    QTest::newRow("two antennas pointing the same way")
        << QStringList{"HF", "VHF", "UHF"} << QList<double>{135.0, 30.0, 135.0} << 1 << false;
    QTest::newRow("the others' headings no longer read: grey")
        << QStringList{"Rotor 1", "Rotor 2", "VHF"} << QList<double>{30.0, 135.0, 315.0} << 0
        << true;
}

// With several rotors each other one has a thinner needle of a dimmer
// colour where its antenna points, and its name by the rim; the selected
// one keeps its needle and has its name too. With one, nothing changes.
// One whose heading is no longer read is grey, as a stale heading is.
void TestMapPicture::otherRotors()
{
    QFETCH(QStringList, names);
    QFETCH(QList<double>, azimuths);
    QFETCH(int, selected);
    QFETCH(bool, stale);
    const QRgb otherColour =
        stale ? vurn::MapColours::kStaleHeading : vurn::MapColours::kOtherRotor;

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 30.0;
    const QImage single = render(input);
    for (qsizetype i = 0; i < names.size(); ++i)
        input.rotors.push_back({names[i], azimuths[i], stale && i != selected});
    input.selectedRotor = selected;
    const QImage image = render(input);
    const std::vector<vurn::MapLabel> labels = vurn::MapLayout::rotorLabels(image.size(), input);
    if (names.size() < 2) {
        QVERIFY(labels.empty());
        QCOMPARE(image, single);
        return;
    }

    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    // A name's pixels in its colour, where the single antenna's picture has
    // none, within the disc.
    const auto written = [&](const vurn::MapLabel &label) {
        for (const QPointF &corner : {label.box.topLeft(), label.box.topRight(),
                                      label.box.bottomLeft(), label.box.bottomRight()})
            QCOMPARE_LT(QLineF(disc.centre, corner).length(), disc.radius);
        int inImage = 0;
        int inSingle = 0;
        const QRect box = label.box.toAlignedRect();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                inImage += image.pixel(x, y) == label.colour ? 1 : 0;
                inSingle += single.pixel(x, y) == label.colour ? 1 : 0;
            }
        }
        QCOMPARE_GE(inImage, 10);
        QCOMPARE(inSingle, 0);
    };
    QCOMPARE(labels.size(), std::size_t(names.size()));
    // Every name readable: none written over another.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!labels[i].box.intersects(labels[j].box),
                     qPrintable(labels[i].text + " over " + labels[j].text));
    }
    QCOMPARE(labels.front().text, names[selected]);
    QCOMPARE(labels.front().colour, vurn::MapColours::kText);
    written(labels.front());
    // The selected rotor's needle as before.
    QCOMPARE_GE(patchCount(image, alongHeading(disc, 30.0, 0.9), vurn::MapColours::kSent), 3);

    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i == selected)
            continue;
        for (const double along : {0.4, 0.7}) {
            const QPointF point = alongHeading(disc, azimuths[i], along);
            QCOMPARE_GE(patchCount(image, point, otherColour), 2);
            QCOMPARE(patchCount(single, point, otherColour), 0);
        }
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](const auto &each) { return each.text == names[i]; });
        QVERIFY2(label != labels.end(), qPrintable(names[i]));
        QCOMPARE(label->colour, otherColour);
        written(*label);
    }
}

void TestMapPicture::dxOnTheMap_data()
{
    QTest::addColumn<bool>("sentAtDx");  // the stored azimuth is the DX's bearing
    QTest::addColumn<bool>("pathToDx");  // Calculate's path goes to the DX station
    QTest::addColumn<QRgb>("alongPath"); // the colour seen along the path to it

    QTest::newRow("the DX alone") << false << false << vurn::MapColours::kDx;
    QTest::newRow("the sent needle over its path") << true << false << vurn::MapColours::kSent;
    QTest::newRow("Calculate's path over its path") << false << true << vurn::MapColours::kPath;
}

// The DX station WSJT-X reports: its mark and the path to it in their own
// colour under the needles and the path, and its bearing and distance in
// the corner; all of it gone when the DX is.
void TestMapPicture::dxOnTheMap()
{
    QFETCH(bool, sentAtDx);
    QFETCH(bool, pathToDx);
    QFETCH(QRgb, alongPath);

    // Texas to Massachusetts: 1550 miles north-east on the ellipsoid (1547
    // on a sphere, at 57.5 degrees).
    const vurn::MapStation boston = station("FN42");
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = pathToDx ? boston : station("JO01AA");
    const vurn::AzimuthalProjection projection(input.from.point);
    input.storedAzimuthDeg = sentAtDx ? projection.headingTo(boston.point) : 200.0;
    input.dx = vurn::MapDx{QStringLiteral("K1ABC"), boston};
    const QImage withDx = render(input, kNoBeam);
    const QStringList figures = [&] {
        QStringList lines;
        for (const vurn::MapFigure &figure : vurn::MapLayout::figures(input))
            lines << figure.text;
        return lines;
    }();
    input.dx.reset();
    const QImage without = render(input, kNoBeam);

    QVERIFY2(figures.contains(QStringLiteral("DX K1ABC 58° 1550 mi")),
             qPrintable(figures.join('|')));
    QCOMPARE(vurn::MapLayout::dxText(input), QString());
    for (const vurn::MapFigure &figure : vurn::MapLayout::figures(input))
        QVERIFY(!figure.text.startsWith(QStringLiteral("DX")));

    const vurn::MapDisc disc = vurn::MapLayout::discIn(withDx.size());
    const QPointF mark = vurn::AzimuthalProjection::toPixels(projection.toDisc(boston.point),
                                                             disc.centre, disc.radius);
    for (const double along : {0.3, 0.6}) {
        const QPointF point = disc.centre + (mark - disc.centre) * along;
        QCOMPARE_GE(patchCount(withDx, point, alongPath), 3);
        QCOMPARE(patchCount(without, point, vurn::MapColours::kDx), 0);
    }
    // The mark and its call round the place, in the DX colour.
    QCOMPARE_GE(pixelsAround(withDx, mark, vurn::MapColours::kDx), 40);
    QCOMPARE(pixelsAround(without, mark, vurn::MapColours::kDx), 0);
}

// The entity of the call last aimed at: a mark and its name round the
// country file's point, in their own colour; nothing of it, and the same
// picture to the byte, without it.
void TestMapPicture::entityOnTheMap()
{
    vurn::MapInput input;
    input.from = station("EM13NA");
    input.to = station("JO01AA");
    input.storedAzimuthDeg = 42.0;
    const QImage before = render(input, kNoBeam);
    // Japan's point in the country file.
    const vurn::GeoPoint japan{36.40, 138.38};
    input.entity = vurn::MapEntity{QStringLiteral("Japan"), japan};
    const QImage withEntity = render(input, kNoBeam);
    input.entity.reset();
    const QImage without = render(input, kNoBeam);
    QCOMPARE(without, before);

    const vurn::AzimuthalProjection projection(input.from.point);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(withEntity.size());
    const QPointF mark =
        vurn::AzimuthalProjection::toPixels(projection.toDisc(japan), disc.centre, disc.radius);
    QCOMPARE_GE(pixelsAround(withEntity, mark, vurn::MapColours::kEntity), 40);
    QCOMPARE(pixelsAround(without, mark, vurn::MapColours::kEntity), 0);
}

void TestMapPicture::textsClearOfTheRim_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("bearing"); // of the far station, near the rim, and the rest

    // At 400 px the far station's sunrise and sunset in the top right
    // corner lay over the rim's 30, and at 600 px the DX station's figures
    // in the top left one over its 330.
    for (const int side : {200, 400, 600, 800, 1200}) {
        for (const double bearing : {0.0, 25.0, 30.0, 60.0, 150.0, 215.0, 330.0, 335.0})
            QTest::addRow("%d px, %g degrees", side, bearing) << side << bearing;
    }
}

// Every text the picture writes, with every figure in the corners and
// every name on the disc, lies clear of the rim's figures and letters, and
// is written where it is laid out.
void TestMapPicture::textsClearOfTheRim()
{
    QFETCH(int, side);
    QFETCH(double, bearing);

    vurn::MapInput input;
    input.from = station("EM13NA");
    const vurn::AzimuthalProjection projection(input.from.point);
    const auto placeAt = [&](double headingDeg, double fractionOfRim) {
        return projection.fromDisc(vurn::AzimuthalProjection::alongHeading(
            headingDeg, fractionOfRim * vurn::AzimuthalProjection::rimMetres()));
    };
    input.to = vurn::MapStation{QStringLiteral("MG94NT"), placeAt(bearing, 0.97)};
    input.storedAzimuthDeg = bearing;
    input.headingDeg = bearing + 3.0;
    input.dx =
        vurn::MapDx{QStringLiteral("VK6ABC"),
                    vurn::MapStation{QStringLiteral("OF87AB"), placeAt(bearing - 8.0, 0.93)}};
    input.marker = placeAt(bearing + 90.0, 0.5);
    input.time = QDateTime(QDate(2024, 6, 21), QTime(12, 0), Qt::UTC);
    input.rotors = {{QStringLiteral("HF beam"), bearing, false},
                    {QStringLiteral("VHF"), bearing + 10.0, false},
                    {QStringLiteral("6m"), bearing - 10.0, true}};

    const QSize size(side, side);
    // An entity whose name would lie over the first ring's label, south of
    // the station on that ring.
    const std::vector<vurn::RangeRing> rings = vurn::MapLayout::rangeRings(size, input.unit);
    input.entity =
        vurn::MapEntity{QStringLiteral("United States of America"),
                        projection.fromDisc(
                            vurn::AzimuthalProjection::alongHeading(180.0, rings.front().metres))};
    const std::vector<vurn::MapLabel> rim = vurn::MapLayout::rimLabels(size);
    const std::vector<vurn::MapLabel> ringLabels = vurn::MapLayout::ringLabels(size, input.unit);
    const vurn::MapLabels laid = vurn::MapLayout::labels(size, input);
    std::vector<vurn::MapLabel> texts = laid.figures;
    texts.insert(texts.end(), laid.rotors.begin(), laid.rotors.end());
    texts.push_back(laid.from);
    for (const std::optional<vurn::MapLabel> &name : {laid.to, laid.dx, laid.entity}) {
        QVERIFY(name);
        texts.push_back(*name);
    }
    if (side >= 400)
        QVERIFY(!ringLabels.empty());
    for (const vurn::MapLabel &text : texts) {
        for (const vurn::MapLabel &ring : ringLabels)
            QVERIFY2(!text.box.intersects(ring.box),
                     qPrintable(
                         QStringLiteral("'%1' over the ring's '%2'").arg(text.text, ring.text)));
    }
    QCOMPARE_GE(rim.size(), std::size_t(4)); // N, E, S and W at least
    QCOMPARE(laid.rotors.size(), input.rotors.size());
    // The stored azimuth's figure is on every picture.
    QVERIFY(!laid.figures.empty());
    QCOMPARE(laid.figures.front().text, vurn::MapLayout::figures(input).front().text);
    for (const vurn::MapLabel &text : texts) {
        for (const vurn::MapLabel &figure : rim)
            QVERIFY2(!text.box.intersects(figure.box),
                     qPrintable(
                         QStringLiteral("'%1' over the rim's '%2'").arg(text.text, figure.text)));
    }

    // Each where the picture has it: pixels of about its colour in its box.
    // The rim's figures, in the thinner font, are nowhere quite of their
    // colour on a small map; only the background lies round them.
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        vurn::MapPicture().paint(painter, size, input);
    }
    const auto written = [&](const vurn::MapLabel &text, int leeway) {
        const QRect box = text.box.toAlignedRect().intersected(image.rect());
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                count += std::abs(qRed(pixel) - qRed(text.colour)) <= leeway
                                 && std::abs(qGreen(pixel) - qGreen(text.colour)) <= leeway
                                 && std::abs(qBlue(pixel) - qBlue(text.colour)) <= leeway
                             ? 1
                             : 0;
            }
        }
        QVERIFY2(count >= 4, qPrintable(text.text));
    };
    constexpr int kBoldLeeway = 24; // of each channel, out of 255
    constexpr int kRimLeeway = 48;
    for (const vurn::MapLabel &text : texts)
        written(text, kBoldLeeway);
    for (const vurn::MapLabel &figure : rim)
        written(figure, kRimLeeway);
}

void TestMapPicture::stoppedNeedleIsWhereTheRotorIs_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<std::optional<double>>("heading");
    QTest::addColumn<std::optional<double>>("needle"); // where the sent needle points

    const std::optional<double> none;
    QTest::newRow("turning: the target")
        << false << std::optional<double>(120.0) << std::optional<double>(225.0);
    QTest::newRow("stopped: where the heading reads")
        << true << std::optional<double>(120.0) << std::optional<double>(120.0);
    QTest::newRow("stopped, no heading read: nowhere") << true << none << none;
}

// The rotor sent to 225 and stopped on its way, at 120: the sent needle
// and the beam show where it stopped, not the target it never reached; with
// no heading read, where it is is not known, and neither is drawn.
void TestMapPicture::stoppedNeedleIsWhereTheRotorIs()
{
    QFETCH(bool, stopped);
    QFETCH(std::optional<double>, heading);
    QFETCH(std::optional<double>, needle);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.storedAzimuthDeg = 225.0;
    input.stopped = stopped;
    input.headingDeg = heading;
    const QImage image = render(input, kNoBeam);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(image.size());
    for (const double along : {0.3, 0.6, 0.9}) {
        const int atTarget =
            patchCount(image, alongHeading(disc, 225.0, along), vurn::MapColours::kSent);
        if (needle == 225.0)
            QCOMPARE_GE(atTarget, 3);
        else
            QCOMPARE(atTarget, 0);
        if (needle && *needle != 225.0)
            QCOMPARE_GE(patchCount(image, alongHeading(disc, *needle, along),
                                   vurn::MapColours::kSent),
                        3);
    }
    // The beam round where the antenna is, none where that is unknown.
    const QImage beamed = render(input);
    const QPointF inTargetBeam = alongHeading(disc, 225.0 + 20.0, 0.5);
    QCOMPARE(beamed.pixel(pixelAt(inTargetBeam)) != image.pixel(pixelAt(inTargetBeam)),
             !heading && needle == 225.0);
    if (heading) {
        const QPointF inBeam = alongHeading(disc, *heading + 20.0, 0.5);
        QVERIFY(beamed.pixel(pixelAt(inBeam)) != image.pixel(pixelAt(inBeam)));
    }
    if (!heading && !needle)
        QCOMPARE(beamed, image);
}

void TestMapPicture::rotorNamesClearOfOtherNeedles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("azimuths"); // where each antenna points
    QTest::addColumn<int>("selected");
    QTest::addColumn<std::optional<double>>("heading"); // the selected rotor's

    const std::optional<double> none;
    // The 40m beam's name, clockwise of its needle, lay under the
    // Tribander's needle a few degrees on.
    QTest::newRow("another needle just clockwise")
        << QStringList{"Tribander", "40m beam"} << QList<double>{40.0, 32.0} << 0 << none;
    QTest::newRow("the selected rotor's heading just clockwise")
        << QStringList{"Tribander", "40m beam"} << QList<double>{200.0, 250.0} << 0
        << std::optional<double>(256.0);
    QTest::newRow("three needles close together") << QStringList{"Tribander", "40m beam", "6m"}
                                                  << QList<double>{100.0, 93.0, 108.0} << 0 << none;
    QTest::newRow("the second selected")
        << QStringList{"Tribander", "40m beam"} << QList<double>{318.0, 310.0} << 1 << none;
}

// No rotor's name lies under another rotor's needle, the selected one's
// sent and heading needles included, where it can sit elsewhere.
void TestMapPicture::rotorNamesClearOfOtherNeedles()
{
    QFETCH(QStringList, names);
    QFETCH(QList<double>, azimuths);
    QFETCH(int, selected);
    QFETCH(std::optional<double>, heading);

    vurn::MapInput input;
    input.from = station("EM13NA");
    input.storedAzimuthDeg = azimuths[selected];
    input.headingDeg = heading;
    for (qsizetype i = 0; i < names.size(); ++i)
        input.rotors.push_back({names[i], azimuths[i], false});
    input.selectedRotor = selected;
    const QSize size(kSidePx, kSidePx);
    const vurn::MapDisc disc = vurn::MapLayout::discIn(size);
    const std::vector<vurn::MapLabel> labels = vurn::MapLayout::rotorLabels(size, input);
    QCOMPARE(labels.size(), std::size_t(names.size()));
    // Each needle, by the name of its rotor.
    QList<std::pair<QString, double>> needles;
    for (qsizetype i = 0; i < names.size(); ++i)
        needles.append({names[i], azimuths[i]});
    if (heading)
        needles.append({names[selected], *heading});
    for (const vurn::MapLabel &label : labels) {
        for (const auto &[owner, needleDeg] : needles) {
            if (owner == label.text)
                continue;
            const QLineF line(disc.centre, alongHeading(disc, needleDeg, 1.0));
            bool crossed = label.box.contains(line.p2());
            for (const QLineF &edge : {QLineF(label.box.topLeft(), label.box.topRight()),
                                       QLineF(label.box.topRight(), label.box.bottomRight()),
                                       QLineF(label.box.bottomRight(), label.box.bottomLeft()),
                                       QLineF(label.box.bottomLeft(), label.box.topLeft())})
                crossed = crossed || line.intersects(edge) == QLineF::BoundedIntersection;
            QVERIFY2(!crossed, qPrintable(QStringLiteral("%1 under the needle at %2 degrees")
                                              .arg(label.text)
                                              .arg(needleDeg)));
        }
    }
}

void TestMapPicture::cornerFigures_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("side");
    // Below 400 px only the first figure was kept, and nothing said so; at
    // 400 px the far station's sunset ran on into the rim's 30.
    for (const int side : {320, 360, 399, 400, 800})
        QTest::addRow("EM13NA to JO01AA, %d px", side) << "EM13NA"
                                                       << "JO01AA" << side;
    for (const int side : {311, 400, 500, 600, 800})
        QTest::addRow("JO65HP to FN42, %d px", side) << "JO65HP"
                                                     << "FN42" << side;
}

// Every figure is in a corner, or the picture says how many it left out: a
// small map never drops the distance, the time or the sunrise silently.
// And a line of figures never runs on into one of the rim's figures: a gap
// of at least a third of the text's height lies between them.
void TestMapPicture::cornerFigures()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, side);

    vurn::MapInput input;
    input.from = station(qPrintable(from));
    input.to = station(qPrintable(to));
    input.storedAzimuthDeg = 42.0;
    input.time = QDateTime(QDate(2024, 6, 21), QTime(12, 0), Qt::UTC);
    if (from == QLatin1String("EM13NA"))
        input.headingDeg = 40.0;
    const QSize size(side, side);
    const vurn::MapLabels laid = vurn::MapLayout::labels(size, input);
    QStringList shown;
    for (const vurn::MapLabel &figure : laid.figures)
        shown << figure.text;
    QStringList wanted = vurn::MapLayout::sunFigures(input);
    for (const vurn::MapFigure &figure : vurn::MapLayout::figures(input))
        wanted << figure.text;
    qsizetype missing = 0;
    for (const QString &text : std::as_const(wanted))
        missing += shown.contains(text) ? 0 : 1;
    if (missing > 0)
        QVERIFY2(shown.contains(QStringLiteral("%1 more on a larger map").arg(missing)),
                 qPrintable(shown.join(QLatin1Char('|'))));

    const double gapPx = vurn::MapStyle::labelFont(size).pixelSize() / 3.0;
    for (const vurn::MapLabel &figure : laid.figures) {
        for (const vurn::MapLabel &rim : vurn::MapLayout::rimLabels(size))
            QVERIFY2(!figure.box.adjusted(-gapPx, 0, gapPx, 0).intersects(rim.box),
                     qPrintable(QStringLiteral("'%1' runs into '%2'").arg(figure.text, rim.text)));
    }
}

QTEST_MAIN(TestMapPicture)
#include "tst_mappicture.moc"
