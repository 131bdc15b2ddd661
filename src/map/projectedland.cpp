#include "map/projectedland.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>

namespace {

// The file (every number little-endian):
//   offset 0   8 bytes   magic "VURNLAND"
//          8   uint32    format version, 1
//         12   uint32    1 when the land holds the centre's antipode, else 0
//         16   uint64    fingerprint of the land it was projected from
//         24   float64   centre latitude, degrees
//         32   float64   centre longitude, degrees
//         40   uint32    number of outlines R
//         44   R times   uint32 number of points of the outline
//              then      every outline's points, float64 x and y each, in
//                        units of the disc's radius
const QString kFileName = QStringLiteral("land-projected.bin");
constexpr char kMagic[] = "VURNLAND";
constexpr quint32 kFormatVersion = 1;
constexpr qint64 kHeaderBytes = 44;
constexpr qint64 kCountBytes = 4;
constexpr qint64 kPointBytes = 16;
// Far more than the 1:110m land needs (about 6,000 points after the long
// edges are split): a file claiming more is not one of ours.
constexpr quint32 kMostOutlines = 10'000;
constexpr qint64 kMostPoints = 1'000'000;
// A point of the disc lies within its radius; round-off may put one a hair
// beyond.
constexpr double kLargestUnit = 1.0 + 1e-6;

} // namespace

namespace vurn {

QPainterPath ProjectedLand::path() const
{
    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF &outline : outlines) {
        land.addPolygon(outline);
        land.closeSubpath();
    }
    if (antipodeOnLand)
        land.addEllipse(QPointF(0, 0), 1.0, 1.0);
    return land;
}

QString ProjectedLandFile(const QString &folder)
{
    const QString where =
        folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : folder;
    return where.isEmpty() ? QString() : QDir(where).filePath(kFileName);
}

std::optional<ProjectedLand> ReadProjectedLand(const QString &file, const GeoPoint &centre,
                                               quint64 landFingerprint)
{
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = in.size();
    if (size < kHeaderBytes)
        return std::nullopt;
    QDataStream stream(&in);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);

    char magic[sizeof kMagic - 1] = {};
    quint32 version = 0;
    quint32 antipode = 0;
    quint64 fingerprint = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    quint32 outlineCount = 0;
    stream.readRawData(magic, int(sizeof magic));
    stream >> version >> antipode >> fingerprint >> latitude >> longitude >> outlineCount;
    if (stream.status() != QDataStream::Ok || QByteArray(magic, int(sizeof magic)) != kMagic
        || version != kFormatVersion || antipode > 1 || fingerprint != landFingerprint
        || latitude != centre.latitude || longitude != centre.longitude
        || outlineCount > kMostOutlines || size < kHeaderBytes + qint64(outlineCount) * kCountBytes)
        return std::nullopt;

    // Every count is checked against the file's size before anything is
    // set aside for the points.
    std::vector<quint32> pointCounts(outlineCount);
    qint64 points = 0;
    for (quint32 &count : pointCounts) {
        stream >> count;
        points += count;
        if (points > kMostPoints)
            return std::nullopt;
    }
    if (stream.status() != QDataStream::Ok
        || size != kHeaderBytes + qint64(outlineCount) * kCountBytes + points * kPointBytes)
        return std::nullopt;

    // The points in one read: a number at a time through the stream took
    // as long as the rest of reading and drawing the land.
    const QByteArray pointBytes = in.read(points * kPointBytes);
    if (pointBytes.size() != points * kPointBytes)
        return std::nullopt;
    const char *at = pointBytes.constData();
    ProjectedLand land;
    land.antipodeOnLand = antipode == 1;
    land.outlines.reserve(outlineCount);
    for (const quint32 count : pointCounts) {
        QPolygonF outline(count);
        for (QPointF &point : outline) {
            const double x = qFromLittleEndian<double>(at);
            const double y = qFromLittleEndian<double>(at + sizeof x);
            at += kPointBytes;
            if (!(std::abs(x) <= kLargestUnit && std::abs(y) <= kLargestUnit))
                return std::nullopt; // also NaN
            point = {x, y};
        }
        land.outlines.push_back(std::move(outline));
    }
    return land;
}

bool WriteProjectedLand(const QString &file, const GeoPoint &centre, quint64 landFingerprint,
                        const ProjectedLand &land)
{
    if (file.isEmpty() || land.outlines.size() > kMostOutlines
        || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&out);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    stream.writeRawData(kMagic, int(sizeof kMagic - 1));
    stream << kFormatVersion << quint32(land.antipodeOnLand ? 1 : 0) << landFingerprint
           << centre.latitude << centre.longitude << quint32(land.outlines.size());
    for (const QPolygonF &outline : land.outlines)
        stream << quint32(outline.size());
    for (const QPolygonF &outline : land.outlines) {
        for (const QPointF &point : outline)
            stream << point.x() << point.y();
    }
    if (stream.status() != QDataStream::Ok) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace vurn
