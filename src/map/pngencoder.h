#pragma once

// PNG encoding for pictures of the map: quicker than Qt's image writer, which
// tries every row filter and compresses hard. A map is mostly large areas of
// one colour; unfiltered rows at zlib's fastest level make a file no larger
// than Qt's in a third of the time.

#include <QByteArray>

class QImage;

namespace vurn {

// The image as a PNG file: 8-bit RGB, no alpha, no interlacing. Takes any
// format (others are converted to 32-bit RGB first); empty when zlib fails.
QByteArray EncodePng(const QImage &image);

} // namespace vurn
