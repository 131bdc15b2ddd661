#include "window/mapcommand.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "map/mappicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <iostream>
#include <string>
#include <type_traits>

namespace {

// The first characters of a normalised locator that the operator typed,
// upper-cased: what the map names the station by.
QString typedLocator(const std::string &normalised, const std::string &typed)
{
    constexpr std::size_t kLocatorLength = 6;
    return QString::fromLatin1(normalised.substr(0, std::min(typed.size(), kLocatorLength)));
}

} // namespace

extern "C" Q_DECL_EXPORT int vurnRenderMap(const char *from, const char *to, const char *output,
                                           int sizePx)
{
    const std::string fromBytes = vurn::ToLocatorBytes(from);
    const std::string toBytes = vurn::ToLocatorBytes(to);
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

    // The picture needs fonts and a paint engine, not a screen: the
    // offscreen platform gives both without a display.
    char program[] = "vurn";
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    char *argv[] = {program, platformOption, platform, nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);

    const vurn::GeoPoint fromPoint = vurn::DecodeLocator(check.fromNorm);
    const vurn::GeoPoint toPoint = vurn::DecodeLocator(check.toNorm);
    vurn::MapInput input;
    input.from = {typedLocator(check.fromNorm, fromBytes), fromPoint};
    input.to = vurn::MapStation{typedLocator(check.toNorm, toBytes), toPoint};
    // The azimuth Calculate would store, and Rotate send.
    input.storedAzimuthDeg = vurn::ComputePath(fromPoint, toPoint).azimuth;

    QImage image(sizePx, sizePx, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        vurn::MapPicture().paint(painter, image.size(), input);
    }

    // Written whole or not at all: a reader never finds half a picture.
    const QString path = QString::fromLocal8Bit(output);
    QSaveFile file(path);
    QString failure;
    if (!file.open(QIODevice::WriteOnly))
        failure = file.errorString();
    else if (!image.save(&file, "PNG"))
        failure = file.error() != QFileDevice::NoError ? file.errorString()
                                                       : QStringLiteral("cannot encode PNG");
    else if (!file.commit())
        failure = file.errorString();
    if (!failure.isEmpty()) {
        file.cancelWriting();
        std::cerr << "vurn: cannot write the map to " << qPrintable(path) << ": "
                  << qPrintable(failure) << '\n';
        return kMapFailed;
    }
    return kMapWritten;
}

// The entry point's type is checked here, where it is defined.
static_assert(std::is_same_v<decltype(&vurnRenderMap), VurnRenderMapFunction>);
