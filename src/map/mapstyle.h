#pragma once

// The map picture's look, apart from its colours (mapcolours.h): how large
// its text is, how wide its lines and how large its marks, for a picture of
// any size. Lines are given as wide as they are on a map of 800 pixels and
// drawn wider in proportion on a larger one; marks and gaps are given in
// font heights, so that they grow with the text.

#include "map/mapcolours.h"

#include <QColor>
#include <QFont>
#include <QSize>

namespace vurn {

class MapStyle
{
public:
    // The labels' font in a picture of `size` pixels.
    static QFont labelFont(const QSize &size, bool bold = false);
    // The labels' font size in pixels in a picture of `size`.
    static int fontPx(const QSize &size);
    // Whether a picture is large enough for the rim's figures and the rings'
    // labels: a small one, where the text is at its smallest size and still
    // fills much of it, keeps the compass's letters and the stations' names.
    static bool detailed(const QSize &size);
    // How much wider than given lines are drawn on a picture of `size`.
    static double penScale(const QSize &size);

    static QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }
    // The colour of a rotor's needle and name other than the selected one's:
    // dimmer, and grey when no reading came for a while.
    static QRgb otherRotorColour(bool stale)
    {
        return stale ? MapColours::kStaleHeading : MapColours::kOtherRotor;
    }

    // Text on the map has a halo of the background's colour this many font
    // heights wide, within bounds, so that it reads over land, night, rings
    // and the beam.
    static constexpr double kHaloFonts = 0.12;
    static constexpr double kThinnestHaloPx = 1.5;
    static constexpr double kWidestHaloPx = 4.0;

    // The rim's compass: a tick every 10 degrees, a longer one and a label
    // every 30, letters at the cardinal points. Tick lengths in font heights.
    static constexpr int kTickStepDeg = 10;
    static constexpr int kLabelStepDeg = 30;
    static constexpr int kCardinalStepDeg = 90;
    static constexpr double kTickFonts = 0.25;
    static constexpr double kLabelTickFonts = 0.5;

    // The beam's wedge: translucent over the map, in its needle's colour.
    static constexpr int kBeamAlpha = 48;
    // Each step of the night darkens the map by this much black (of 255).
    static constexpr int kNightStepAlpha = 40;

    // Line widths in pixels, and mark sizes in font heights.
    static constexpr double kRimPenPx = 1.5;
    static constexpr double kRingPenPx = 1.0;
    static constexpr double kLongPathPenPx = 2.0;
    static constexpr double kShortPathPenPx = 3.0;
    static constexpr double kSentPenPx = 2.0;
    static constexpr double kHeadingPenPx = 3.0;
    static constexpr double kOtherRotorPenPx = 1.5; // under the sent needle's, the thinnest
    static constexpr double kDxPathPenPx = 2.0;     // under the short path's, which it runs under
    static constexpr double kNeedleTipFonts = 0.25; // dot where a needle meets the rim
    static constexpr double kCentreDotFonts = 0.3;
    static constexpr double kTargetMarkFonts = 0.35;
    static constexpr double kTargetPenPx = 2.0;
    // The DX station's mark: a diamond this far from its middle to each
    // corner, so that it rings the far station's mark when both are the
    // same place.
    static constexpr double kDxMarkFonts = 0.6;
    static constexpr double kMarkerLinePenPx = 1.0;
    static constexpr double kLabelGapFonts = 0.4; // between a mark and its name
    static constexpr double kTextGapPx = 1.0;     // between a line and the text along it
};

} // namespace vurn
