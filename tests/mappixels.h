#pragma once

// Reading the map window's picture about a point on its disc.

#include "map/mappicture.h"
#include "window/mapwindow.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QtMath>

#include <cmath>

// The window's picture as it paints itself now, and the pixel in it
// `fraction` of the disc's radius out along a compass heading.
struct MapPixels {
    QImage image;
    QPoint middle;

    MapPixels(MapWindow &window, double headingDeg, double fraction)
        : image(window.grab().toImage().convertToFormat(QImage::Format_RGB32))
    {
        const vurn::MapDisc disc = vurn::MapLayout::discIn(window.size());
        const double radians = qDegreesToRadians(headingDeg);
        const QPointF point =
            disc.centre + QPointF(std::sin(radians), -std::cos(radians)) * (disc.radius * fraction);
        const qreal ratio = image.devicePixelRatio();
        middle = QPoint(int(std::floor(point.x() * ratio)), int(std::floor(point.y() * ratio)));
    }
};

// The colour of that pixel.
inline QRgb pixelAlong(MapWindow &window, double headingDeg, double fraction)
{
    const MapPixels pixels(window, headingDeg, fraction);
    return pixels.image.pixel(pixels.middle);
}

// How many pixels of colour `rgb` lie within two pixels of it: a thin
// antialiased needle has a few of its own colour about there.
inline int pixelsAlong(MapWindow &window, double headingDeg, double fraction, QRgb rgb)
{
    constexpr int kReachPx = 2;
    const MapPixels pixels(window, headingDeg, fraction);
    int count = 0;
    for (int dy = -kReachPx; dy <= kReachPx; ++dy) {
        for (int dx = -kReachPx; dx <= kReachPx; ++dx)
            count += pixels.image.pixel(pixels.middle + QPoint(dx, dy)) == rgb ? 1 : 0;
    }
    return count;
}
