// The land projected for a centre and kept in a file between runs: a picture
// drawn from the file is the picture drawn without it, and a file that is
// damaged, or kept for another centre or other land, is never drawn from but
// projected anew and replaced.

#include "map/landdata.h"
#include "map/mappicture.h"
#include "map/projectedland.h"

#include <QtTest>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const vurn::GeoPoint kCentre{36.0, -98.0}; // EM13's south-west corner, about
constexpr int kSidePx = 300;

// The land, sea and night of a map centred on kCentre, with its land kept
// in `landFile` (none when empty).
QImage surface(const QString &landFile)
{
    vurn::MapPicture picture;
    picture.setLandFile(landFile);
    vurn::MapInput input;
    input.from = {QStringLiteral("EM13"), kCentre};
    input.time = QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC);
    QImage image(kSidePx, kSidePx, QImage::Format_RGB32);
    QPainter painter(&image);
    picture.paintSurface(painter, image.size(), input);
    return image;
}

// Writes a double into `bytes` at `offset`, little-endian as the file has it.
void putDouble(QByteArray &bytes, int offset, double value)
{
    quint64 raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    qToLittleEndian(raw, bytes.data() + offset);
}

// Offsets in the file (see projectedland.cpp).
constexpr int kVersionAt = 8;
constexpr int kFingerprintAt = 16;
constexpr int kLatitudeAt = 24;
constexpr int kOutlineCountAt = 40;
constexpr int kFirstPointCountAt = 44;

} // namespace

class TestProjectedLand : public QObject
{
    Q_OBJECT

private slots:
    void keptLandDrawsTheSamePicture();
    void damagedFileIsProjectedAnew_data();
    void damagedFileIsProjectedAnew();
};

void TestProjectedLand::keptLandDrawsTheSamePicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = vurn::ProjectedLandFile(folder.path());
    const QImage projected = surface(QString());

    // The first picture projects and keeps the land, the second reads it.
    QCOMPARE(surface(file), projected);
    const auto kept = vurn::ReadProjectedLand(file, kCentre, vurn::LandFingerprint());
    QVERIFY(kept);
    QVERIFY(kept->outlines.size() > 100);
    QCOMPARE(surface(file), projected);

    // Another centre is not drawn from this one's land.
    QVERIFY(!vurn::ReadProjectedLand(file, {kCentre.latitude, kCentre.longitude + 1.0},
                                     vurn::LandFingerprint()));
}

void TestProjectedLand::damagedFileIsProjectedAnew_data()
{
    QTest::addColumn<int>("offset");       // where the damage starts; -1: the end
    QTest::addColumn<QByteArray>("bytes"); // what is written there; empty: cut off

    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    QByteArray nan(8, '\0');
    putDouble(nan, 0, std::numeric_limits<double>::quiet_NaN());
    QByteArray beyondRim(8, '\0');
    putDouble(beyondRim, 0, 1.5);

    QTest::newRow("cut short") << -1 << QByteArray();
    QTest::newRow("longer") << -1 << QByteArray("x");
    QTest::newRow("not ours") << 0 << QByteArray("PNGPNGPN");
    QTest::newRow("other version") << kVersionAt << le32(2);
    QTest::newRow("other land") << kFingerprintAt << QByteArray(8, '\x5a');
    QTest::newRow("other centre") << kLatitudeAt << QByteArray(8, '\0');
    QTest::newRow("outlines past any land") << kOutlineCountAt << le32(0xffffffffU);
    QTest::newRow("points past the file") << kFirstPointCountAt << le32(0x7fffffffU);
    QTest::newRow("a point not a number") << -2 << nan;
    QTest::newRow("a point beyond the rim") << -2 << beyondRim;
}

void TestProjectedLand::damagedFileIsProjectedAnew()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = vurn::ProjectedLandFile(folder.path());
    const QImage projected = surface(file);

    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QByteArray contents = kept.readAll();
    kept.close();
    if (offset == -1)
        contents = bytes.isEmpty() ? contents.chopped(1) : contents + bytes;
    else if (offset == -2) // the last point's x
        contents.replace(contents.size() - 16, bytes.size(), bytes);
    else
        contents.replace(offset, bytes.size(), bytes);
    QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(kept.write(contents), contents.size());
    kept.close();

    QVERIFY(!vurn::ReadProjectedLand(file, kCentre, vurn::LandFingerprint()));
    // Drawn as without the file, which is replaced by a sound one.
    QCOMPARE(surface(file), projected);
    QVERIFY(vurn::ReadProjectedLand(file, kCentre, vurn::LandFingerprint()));
}

QTEST_MAIN(TestProjectedLand)
#include "tst_projectedland.moc"
