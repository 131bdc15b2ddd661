// The yardstick for VURN's start-up: a bare Qt Widgets program with a window
// of VURN's size and as many line edits and buttons, and nothing else: no
// serial port, no fonts or colours of its own, no command line.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// VURN's client area in pixels at 96 dpi.
constexpr int kWidthPx = 217;
constexpr int kHeightPx = 230;
// VURN has four text boxes and four buttons: here one column of each.
constexpr int kRows = 4;
constexpr int kMarginPx = 8;
constexpr int kControlWidthPx = (kWidthPx - 3 * kMarginPx) / 2;
constexpr int kControlHeightPx = 28;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Widgets"));
    window.setFixedSize(kWidthPx, kHeightPx);
    for (int row = 0; row < kRows; ++row) {
        const int top = kMarginPx + row * (kControlHeightPx + kMarginPx);
        (new QLineEdit(&window))->setGeometry(kMarginPx, top, kControlWidthPx, kControlHeightPx);
        (new QPushButton(QStringLiteral("Button %1").arg(row + 1), &window))
            ->setGeometry(2 * kMarginPx + kControlWidthPx, top, kControlWidthPx, kControlHeightPx);
    }
    window.show();
    return app.exec();
}
