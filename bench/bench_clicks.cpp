// How quickly the window answers a click, on the real VURNFrm with its port
// on a pseudo-terminal, clicked through Qt Test (a press and a release
// delivered as the mouse's would be), without a display or in an X server:
//
//   Rotate     until all five bytes of its command are readable at the far
//              end, beside the time they take on a 38400-baud line;
//   Calculate  until both result boxes hold the new azimuth and distance,
//              and until both have been repainted with them.
//
//   bench_clicks PLATFORM    offscreen, or xcb (needs an X server in DISPLAY)
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "line.h"
#include "pty.h"
#include "stats.h"
#include "window/vurnfrm.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClicks = 1000;
// Clicks before the timed ones: the first of each kind lays out text and
// loads glyphs the rest find ready.
constexpr int kWarmUpClicks = 20;
constexpr std::chrono::seconds kTimeout{5};

// Two pairs of real locators with different results, clicked in turn so
// that every Calculate changes both result boxes.
struct Path {
    const char *from;
    const char *to;
    const char *azimuth;
    const char *distance;
};
constexpr std::array<Path, 2> kPaths{{
    {"EM13NA", "JO01AA", " 42", " 4749"},
    {"em13", "em12", " 180", " 69"},
}};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename T>
T *control(const VURNFrm &form, const char *name)
{
    auto *found = form.findChild<T *>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

// Notes when each of the result boxes has been painted.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *first, QWidget *second)
        : boxes_{first, second}
    {
        for (QWidget *box : boxes_)
            box->installEventFilter(this);
    }

    void reset() { painted_ = {false, false}; }
    bool bothPainted() const { return painted_[0] && painted_[1]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (std::size_t i = 0; i < boxes_.size(); ++i)
                painted_[i] = painted_[i] || watched == boxes_[i];
        }
        return false;
    }

private:
    std::array<QWidget *, 2> boxes_;
    std::array<bool, 2> painted_{false, false};
};

struct Samples {
    // Until QTest::mouseClick returned: the click handled, its command
    // written and flushed, or its results set.
    std::vector<double> returnedMs;
    // Until the bytes were readable at the far end, or both result boxes
    // had been repainted.
    std::vector<double> doneMs;
};

Samples timeRotate(const VURNFrm &form, Pty &line)
{
    QPushButton *rotate = control<QPushButton>(form, "Command1");
    Samples samples;
    for (int i = 0; i < kWarmUpClicks + kClicks; ++i) {
        const auto start = Clock::now();
        QTest::mouseClick(rotate, Qt::LeftButton);
        const double returnedMs = millisecondsSince(start);
        const std::string arrived = line.read(kCommandBytes, kTimeout);
        const double arrivedMs = millisecondsSince(start);
        // The stored azimuth is 0 until a Calculate.
        if (arrived != "M000\r")
            throw std::runtime_error("Rotate: wrong bytes on the line");
        if (i >= kWarmUpClicks) {
            samples.returnedMs.push_back(returnedMs);
            samples.doneMs.push_back(arrivedMs);
        }
        // Between clicks the event loop runs, repainting the button, until
        // the command has had its time on the wire: the port sends the next
        // one no sooner.
        do
            QCoreApplication::processEvents();
        while (millisecondsSince(start) < arrivedMs + kWireTimeMs);
    }
    return samples;
}

Samples timeCalculate(const VURNFrm &form)
{
    QPushButton *calculate = control<QPushButton>(form, "Command3");
    QLineEdit *from = control<QLineEdit>(form, "Text3");
    QLineEdit *to = control<QLineEdit>(form, "Text5");
    QLineEdit *azimuth = control<QLineEdit>(form, "Text1");
    QLineEdit *distance = control<QLineEdit>(form, "Text6");
    PaintWatch watch(azimuth, distance);

    Samples samples;
    for (int i = 0; i < kWarmUpClicks + kClicks; ++i) {
        const Path &path = kPaths[std::size_t(i) % kPaths.size()];
        from->setText(QLatin1String(path.from));
        to->setText(QLatin1String(path.to));
        QCoreApplication::processEvents();
        watch.reset();

        const auto start = Clock::now();
        QTest::mouseClick(calculate, Qt::LeftButton);
        const double returnedMs = millisecondsSince(start);
        if (azimuth->text() != QLatin1String(path.azimuth)
            || distance->text() != QLatin1String(path.distance))
            throw std::runtime_error("Calculate: wrong results shown");
        while (!watch.bothPainted()) {
            if (Clock::now() - start > kTimeout)
                throw std::runtime_error("Calculate: the result boxes were not repainted");
            QCoreApplication::processEvents();
        }
        const double paintedMs = millisecondsSince(start);
        if (i >= kWarmUpClicks) {
            samples.returnedMs.push_back(returnedMs);
            samples.doneMs.push_back(paintedMs);
        }
    }
    return samples;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s offscreen|xcb\n", argv[0]);
        return 2;
    }
    const std::string platform = argv[1];
    const std::string where = platform == "xcb" ? "Xvfb" : platform;
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);

    try {
        Pty line;
        Station station(builtinLineOn(QString::fromStdString(line.slavePath())));
        VURNFrm form(station);
        if (!form.Load())
            throw std::runtime_error("cannot open " + line.slavePath());
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was not shown");

        const Samples rotate = timeRotate(form, line);
        const Samples calculate = timeCalculate(form);

        // Most of a click is Qt's: a button repaints itself as it goes down,
        // and again as it comes up before it emits clicked().
        std::fprintf(stderr, "%s: Rotate click alone: median %.4f ms, p99 %.4f ms\n", where.c_str(),
                     median(rotate.returnedMs), percentile(rotate.returnedMs, 0.99));

        std::printf("| Rotate click to the line, %s | median %.3f ms, p99 %.3f ms | %d clicks "
                    "(QTest::mouseClick on Command1 of the window, its port on a pseudo-terminal), "
                    "each until all 5 bytes are readable on the master; the bytes take %.3f ms on "
                    "a 38400-baud line; target p99 at most %.3f ms, a quarter of that |\n",
                    where.c_str(), median(rotate.doneMs), percentile(rotate.doneMs, 0.99), kClicks,
                    kWireTimeMs, kTargetMs);
        std::printf("| Calculate click to the results, %s | median %.3f ms, p99 %.3f ms | %d "
                    "clicks on Command3 with real locators, two pairs in turn so that each click "
                    "changes both boxes, each until Text1 and Text6 hold their new texts; target "
                    "median below 0.2 ms |\n",
                    where.c_str(), median(calculate.returnedMs),
                    percentile(calculate.returnedMs, 0.99), kClicks);
        std::printf("| Calculate click to the results repainted, %s | median %.3f ms, p99 %.3f ms "
                    "| the same clicks, each until both boxes have been repainted with their new "
                    "texts |\n",
                    where.c_str(), median(calculate.doneMs), percentile(calculate.doneMs, 0.99));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_clicks: %s\n", error.what());
        return 1;
    }
    return 0;
}
