// The yardstick for vurn --map: the least a program that draws text with Qt
// Gui does. It starts Qt Gui on the offscreen platform, as --map does, and
// writes one letter in the map's font on a picture of the map's size; it
// draws no map and writes no file.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kSidePx = 800;     // the map bench_mapcommand draws
constexpr int kFontPx = 18;      // the map's labels at that size
constexpr int kBaselinePx = 100; // anywhere on the picture

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage picture(kSidePx, kSidePx, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(kFontPx);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(kBaselinePx, kBaselinePx), QStringLiteral("N"));
    return 0;
}
