#pragma once

// The colours of the map picture, by what they show.

#include <QColor>

namespace vurn {

struct MapColours {
    static constexpr QRgb kBackground = qRgb(0x10, 0x14, 0x1a); // around the disc
    static constexpr QRgb kSea = qRgb(0x0c, 0x26, 0x45);
    static constexpr QRgb kLand = qRgb(0x3c, 0x6b, 0x47);
    static constexpr QRgb kGrid = qRgb(0x6a, 0x8c, 0xae); // rim, ticks, range rings
    static constexpr QRgb kText = qRgb(0xe0, 0xe8, 0xf0);
    static constexpr QRgb kPath = qRgb(0xff, 0xd2, 0x3c);         // short (solid) and long (dashed)
    static constexpr QRgb kTarget = qRgb(0xff, 0x55, 0x55);       // the far station's mark
    static constexpr QRgb kSent = qRgb(0x4d, 0xd0, 0xe1);         // the stored azimuth
    static constexpr QRgb kHeading = qRgb(0xff, 0x8a, 0x3d);      // a fresh reported heading
    static constexpr QRgb kStaleHeading = qRgb(0x8c, 0x90, 0x98); // a heading no longer read
    static constexpr QRgb kMarker = qRgb(0xf2, 0x7a, 0xf2);       // a place marked by a click
    static constexpr QRgb kOtherRotor = qRgb(0x4a, 0x8f, 0x9a);   // rotors other than the selected
    static constexpr QRgb kDx = qRgb(0xa6, 0xe2, 0x2e);     // the DX station and the path to it
    static constexpr QRgb kEntity = qRgb(0xb3, 0x9d, 0xff); // the entity of the call aimed at
};

} // namespace vurn
