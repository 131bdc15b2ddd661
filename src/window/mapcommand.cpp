#include "window/mapcommand.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "map/mappicture.h"
#include "map/pngencoder.h"
#include "map/projectedland.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first characters of a normalised locator that the operator typed,
// upper-cased: what the map names the station by.
QString typedLocator(const std::string &normalised, const std::string &typed)
{
    constexpr std::size_t kLocatorLength = 6;
    return QString::fromLatin1(normalised.substr(0, std::min(typed.size(), kLocatorLength)));
}

// Why the last system call failed, as one line.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes every byte to `fd`; the reason when that fails, else empty.
QString writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return systemError();
        }
        data += written;
        left -= written;
    }
    return {};
}

// Replaces a regular file (or creates it) whole: a reader finds the old
// picture or the new one, never half of one. A link is followed to its file.
QString replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    QString failure;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        failure = file.errorString();
    if (!failure.isEmpty())
        file.cancelWriting();
    return failure;
}

// Writes into what is already there and is not a file: a pipe or a
// character device (a terminal, /dev/null) is opened and written as it is,
// never replaced or truncated. A socket cannot be opened, and says so.
QString writeThrough(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemError();
    const QString failure = writeAll(fd, bytes);
    ::close(fd);
    return failure;
}

// Puts the PNG where --output says: "-" is standard output; an existing
// pipe, character device or socket is written through (writeThrough); a
// folder or a block device is refused; anything else is a file, replaced
// whole (replaceFile). The reason when that fails, else empty.
QString writeOutput(const QByteArray &output, const QByteArray &bytes)
{
    if (output == "-")
        return writeAll(STDOUT_FILENO, bytes);
    struct stat existing {
    };
    if (::stat(output.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return QStringLiteral("it is a folder");
        if (S_ISBLK(existing.st_mode))
            return QStringLiteral("it is a block device");
        if (!S_ISREG(existing.st_mode))
            return writeThrough(output, bytes);
    }
    return replaceFile(QFile::decodeName(output), bytes);
}

// A picture `sidePx` pixels a side (32-bit RGB), every byte zero until it
// is painted whole; null when there is no memory for it. The system gives
// memory a page at a time, as each page is first written, and on some
// machines a map's six hundred pages cost more than painting them: the
// memory is asked for in large pages, where the system has them, and
// written once here, while Qt starts.
QImage blankPicture(int sidePx)
{
    // A large page of x86-64, and of arm64 with 4 KiB pages.
    constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;
    constexpr int kBytesPerPixel = 4;
    const std::size_t pictureBytes = std::size_t(sidePx) * std::size_t(sidePx) * kBytesPerPixel;
    const std::size_t claimedBytes =
        (pictureBytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    void *memory = std::aligned_alloc(kLargePageBytes, claimedBytes);
    if (!memory)
        return {};
    // Advice only: where it is refused, small pages serve as before.
    ::madvise(memory, claimedBytes, MADV_HUGEPAGE);
    std::memset(memory, 0, pictureBytes);
    return QImage(static_cast<uchar *>(memory), sidePx, sidePx, sidePx * kBytesPerPixel,
                  QImage::Format_RGB32, std::free, memory);
}

} // namespace

extern "C" Q_DECL_EXPORT int vurnRenderMap(const MapCommand &command)
{
    const int sizePx = command.sizePx;
    const std::string fromBytes = vurn::ToLocatorBytes(command.from.toStdString());
    const std::string toBytes = vurn::ToLocatorBytes(command.to.toStdString());
    const vurn::LocatorCheck check = vurn::CheckLocators(fromBytes, toBytes);
    if (check.failed) {
        for (const std::string &message : check.messages)
            std::cerr << message << '\n';
        return kMapFailed;
    }
    if (sizePx < kMapSmallestPx || sizePx > kMapLargestPx) {
        std::cerr << "vurn: the map's size must be " << kMapSmallestPx << " to " << kMapLargestPx
                  << " pixels.\n";
        return kMapFailed;
    }
    // The map as laid out for the screen it is shown on, drawn finer.
    const double scale = command.scale;
    const int logicalPx = int(std::lround(sizePx / scale));
    if (!(scale >= 1.0 && scale <= kMapLargestScale) || logicalPx < kMapSmallestPx) {
        std::cerr << "vurn: the map's scale must be 1 to " << kMapLargestScale
                  << ", and leave at least " << kMapSmallestPx << " pixels.\n";
        return kMapFailed;
    }
    const QSize logical(logicalPx, logicalPx);

    const vurn::GeoPoint fromPoint = vurn::DecodeLocator(check.fromNorm);
    const vurn::GeoPoint toPoint = vurn::DecodeLocator(check.toNorm);
    vurn::MapInput input;
    input.from = {typedLocator(check.fromNorm, fromBytes), fromPoint};
    input.to = vurn::MapStation{typedLocator(check.toNorm, toBytes), toPoint};
    // The azimuth Calculate would store, and Rotate send; nothing is sent.
    input.storedAzimuthDeg = vurn::ComputePath(fromPoint, toPoint).azimuth;
    input.storedAzimuthName = QStringLiteral("Path");
    input.unit = command.kilometres ? vurn::DistanceUnit::Kilometres : vurn::DistanceUnit::Miles;
    input.time = command.time.isValid() ? command.time : QDateTime::currentDateTimeUtc();

    // Starting Qt and loading the fonts take about as long as projecting
    // the land and the night and filling them in: a second thread does the
    // surface meanwhile, and a third reads fontconfig's configuration while
    // Qt starts its platform. The surface is painted only once the
    // application object exists; its paths need no fonts.
    vurn::MapPicture picture;
    // The land projected for a station's own locator, from which it draws
    // nearly every map, is kept between runs.
    picture.setLandFile(vurn::ProjectedLandFile());
    QImage image;
    std::promise<void> applicationReady;
    std::thread surface([&, ready = applicationReady.get_future()] {
        picture.prepare(input);
        image = blankPicture(sizePx);
        ready.wait();
        if (image.isNull())
            return;
        QPainter painter(&image);
        painter.scale(scale, scale);
        picture.paintSurface(painter, logical, input);
    });
    std::thread fontconfigStart([] { FcInit(); });

    // The picture needs fonts and a paint engine, not a screen: the
    // offscreen platform gives both without a display.
    char program[] = "vurn";
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    char *argv[] = {program, platformOption, platform, nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);
    applicationReady.set_value();
    fontconfigStart.join();
    vurn::MapPicture::loadFonts(logical);
    surface.join();
    if (image.isNull()) {
        std::cerr << "vurn: no memory for a map of " << sizePx << " pixels\n";
        return kMapFailed;
    }
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        picture.paintGrid(painter, logical, input);
        picture.paintBearings(painter, logical, input);
    }

    const QByteArray png = vurn::EncodePng(image);
    if (png.isEmpty()) {
        std::cerr << "vurn: cannot encode the map as PNG\n";
        return kMapFailed;
    }
    // A reader of a pipe that goes away makes the write fail with EPIPE,
    // reported like any other failure, instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (const QString failure = writeOutput(command.output, png); !failure.isEmpty()) {
        std::cerr << "vurn: cannot write the map to "
                  << (command.output == "-" ? "standard output" : command.output.constData())
                  << ": " << qPrintable(failure) << '\n';
        return kMapFailed;
    }
    // The map is written and nothing else is left to do: taking Qt's
    // platform, its fonts and the loaded libraries apart one by one would
    // take longer than drawing the grid, and the system frees all of it at
    // once.
    std::_Exit(kMapWritten);
}

// The entry point's type is checked here, where it is defined.
static_assert(std::is_same_v<decltype(&vurnRenderMap), VurnRenderMapFunction>);
