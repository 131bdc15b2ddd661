#include "map/pngencoder.h"

#include <QImage>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <vector>

namespace vurn {

namespace {

// The PNG format (ISO/IEC 15948): the signature, then chunks, each a
// big-endian 32-bit length, a four-letter type, the data and a CRC-32 of
// type and data. IHDR says what the picture is, IDAT holds the zlib stream
// of its rows, each row one filter byte (0, none) and then R, G, B for every
// pixel; IEND closes the file.
constexpr std::array<char, 8> kSignature{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr char kBitDepth = 8;
constexpr char kColourTypeRgb = 2;
constexpr char kCompressionDeflate = 0;
constexpr char kFilterMethodAdaptive = 0; // the one method: a filter type byte on each row
constexpr char kNoInterlace = 0;
constexpr char kFilterNone = 0;
constexpr int kBytesPerPixel = 3;
// zlib's fastest level: the colour runs of a map compress well at it.
constexpr int kCompressionLevel = 1;

// Writes the red, green and blue bytes of `count` pixels to `out`: four
// pixels at a time as three little-endian words, which takes a third of the
// instructions of a byte at a time.
void appendRgb(const QRgb *pixels, int count, Bytef *out)
{
    // 0xAARRGGBB to 0x00BBGGRR: red in the lowest byte, blue in the third.
    const auto rgb = [](QRgb pixel) { return qbswap(quint32(pixel)) >> 8; };
    int x = 0;
    for (; x + 4 <= count; x += 4, out += 12) {
        const quint32 a = rgb(pixels[x]);
        const quint32 b = rgb(pixels[x + 1]);
        const quint32 c = rgb(pixels[x + 2]);
        const quint32 d = rgb(pixels[x + 3]);
        qToLittleEndian(a | b << 24, out);
        qToLittleEndian(b >> 8 | c << 16, out + 4);
        qToLittleEndian(c >> 16 | d << 8, out + 8);
    }
    for (; x < count; ++x) {
        *out++ = Bytef(qRed(pixels[x]));
        *out++ = Bytef(qGreen(pixels[x]));
        *out++ = Bytef(qBlue(pixels[x]));
    }
}

void appendBigEndian(QByteArray &bytes, quint32 value)
{
    char word[4];
    qToBigEndian(value, word);
    bytes.append(word, sizeof word);
}

void appendChunk(QByteArray &file, const char (&type)[5], const char *data, qsizetype size)
{
    appendBigEndian(file, quint32(size));
    const qsizetype typeAt = file.size();
    file.append(type, 4);
    file.append(data, size);
    const auto *checked = reinterpret_cast<const Bytef *>(file.constData() + typeAt);
    appendBigEndian(file, quint32(crc32(0, checked, uInt(4 + size))));
}

} // namespace

QByteArray EncodePng(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = 1 + qsizetype(width) * kBytesPerPixel;

    z_stream stream{};
    if (deflateInit(&stream, kCompressionLevel) != Z_OK)
        return {};
    // Room for the worst case, claimed from the system but touched only as
    // far as the compressed rows reach.
    QByteArray compressed;
    compressed.resize(qsizetype(deflateBound(&stream, uLong(rowBytes * height))));
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());

    std::vector<Bytef> row(static_cast<std::size_t>(rowBytes));
    row[0] = kFilterNone;
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        appendRgb(reinterpret_cast<const QRgb *>(image.constScanLine(y)), width, row.data() + 1);
        stream.next_in = row.data();
        stream.avail_in = uInt(rowBytes);
        ok = deflate(&stream, y + 1 < height ? Z_NO_FLUSH : Z_FINISH)
             == (y + 1 < height ? Z_OK : Z_STREAM_END);
    }
    const qsizetype compressedSize = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (!ok)
        return {};

    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(kBitDepth).append(kColourTypeRgb);
    header.append(kCompressionDeflate).append(kFilterMethodAdaptive).append(kNoInterlace);

    QByteArray file;
    file.reserve(qsizetype(kSignature.size()) + 3 * 12 + header.size() + compressedSize);
    file.append(kSignature.data(), qsizetype(kSignature.size()));
    appendChunk(file, "IHDR", header.constData(), header.size());
    appendChunk(file, "IDAT", compressed.constData(), compressedSize);
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

} // namespace vurn
