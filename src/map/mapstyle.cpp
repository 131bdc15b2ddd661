#include "map/mapstyle.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace vurn {

namespace {

// Text grows with the picture, this fraction of its shorter side, so that a
// map of 4000 pixels reads as one of 800 does; never below a size that
// stays legible on the smallest map.
constexpr double kFontPerSide = 0.022;
constexpr int kSmallestFontPx = 10;
// A picture narrower than this many font heights (300 px) is small.
constexpr double kDetailedSideFonts = 30.0;
// Lines are as wide as given on a map of this side, and wider in
// proportion on a larger one.
constexpr double kPenReferenceSidePx = 800.0;
const QString kFontFamily = QStringLiteral("Liberation Sans");

} // namespace

QFont MapStyle::labelFont(const QSize &size, bool bold)
{
    QFont font(kFontFamily);
    font.setPixelSize(fontPx(size));
    font.setBold(bold);
    return font;
}

int MapStyle::fontPx(const QSize &size)
{
    const int side = std::min(size.width(), size.height());
    return std::max(int(std::lround(side * kFontPerSide)), kSmallestFontPx);
}

bool MapStyle::detailed(const QSize &size)
{
    return std::min(size.width(), size.height()) >= kDetailedSideFonts * fontPx(size);
}

double MapStyle::penScale(const QSize &size)
{
    return std::max(1.0, std::min(size.width(), size.height()) / kPenReferenceSidePx);
}

} // namespace vurn
