#include "map/landdata.h"

#include <QDataStream>
#include <QFile>
#include <QtDebug>

#include <atomic>

// The resource lives in a static library: register it before the first read
// (a second registration is harmless). Outside any namespace, as the macro
// requires.
static void initLandResource()
{
    Q_INIT_RESOURCE(land);
}

namespace {

// The resource holding the outlines, written by scripts/make-land-data.
//
// Format (every number little-endian):
//   offset 0   4 bytes   magic "VLND"
//          4   uint16    format version, 1
//          6   uint16    number of rings R
//          8   uint32    number of points over all rings P
//         12   R times:  uint16 number of points N of the ring, then N times
//                        int16 longitude, int16 latitude, in hundredths of
//                        a degree (-18000..18000, -9000..9000)
// The first point of a ring is not repeated at its end.
const QString kLandResource = QStringLiteral(":/vurn/map/land-110m.bin");
constexpr char kMagic[] = "VLND";
constexpr quint16 kFormatVersion = 1;
constexpr double kUnitsPerDegree = 100.0;

std::atomic<bool> loaded{false};

std::vector<vurn::LandRing> decodeLand()
{
    initLandResource();
    QFile file(kLandResource);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Cannot open the land outlines %s: %s", qPrintable(kLandResource),
                 qPrintable(file.errorString()));
        return {};
    }
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);

    char magic[sizeof kMagic - 1] = {};
    quint16 version = 0;
    quint16 ringCount = 0;
    quint32 pointCount = 0;
    in.readRawData(magic, int(sizeof magic));
    in >> version >> ringCount >> pointCount;
    if (QByteArray(magic, int(sizeof magic)) != kMagic || version != kFormatVersion) {
        qWarning("The land outlines %s are not in format %u", qPrintable(kLandResource),
                 unsigned(kFormatVersion));
        return {};
    }

    std::vector<vurn::LandRing> rings(ringCount);
    quint32 pointsRead = 0;
    for (vurn::LandRing &ring : rings) {
        quint16 size = 0;
        in >> size;
        ring.resize(size);
        for (vurn::GeoPoint &point : ring) {
            qint16 longitude = 0;
            qint16 latitude = 0;
            in >> longitude >> latitude;
            point = {latitude / kUnitsPerDegree, longitude / kUnitsPerDegree};
        }
        pointsRead += size;
    }
    if (in.status() != QDataStream::Ok || pointsRead != pointCount || !in.atEnd()) {
        qWarning("The land outlines %s are damaged", qPrintable(kLandResource));
        return {};
    }
    return rings;
}

} // namespace

namespace vurn {

const std::vector<LandRing> &LandOutlines()
{
    static const std::vector<LandRing> rings = [] {
        std::vector<LandRing> decoded = decodeLand();
        loaded = true;
        return decoded;
    }();
    return rings;
}

bool LandOutlinesLoaded()
{
    return loaded;
}

quint64 LandFingerprint()
{
    static const quint64 fingerprint = [] {
        // FNV-1a, 64 bits: its offset basis and prime.
        constexpr quint64 kOffsetBasis = 0xcbf29ce484222325ULL;
        constexpr quint64 kPrime = 0x100000001b3ULL;
        initLandResource();
        QFile file(kLandResource);
        quint64 hash = kOffsetBasis;
        if (file.open(QIODevice::ReadOnly)) {
            for (const char byte : file.readAll()) {
                hash ^= quint8(byte);
                hash *= kPrime;
            }
        }
        return hash;
    }();
    return fingerprint;
}

} // namespace vurn
