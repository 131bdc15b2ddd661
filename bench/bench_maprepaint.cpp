// How quickly the map window shows a new heading from the controller, on the
// real MapWindow, without a display or in an X server: from setHeading() to
// the window repainted (the needle drawn over the kept geography and handed
// to the window system). Also how long a new path takes to appear: going
// back and forth between two centres, whose geography the window keeps, and
// going to a centre each time new, which projects the land afresh.
//
//   bench_maprepaint PLATFORM    offscreen, or xcb (needs an X server in DISPLAY)
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "stats.h"
#include "window/mapwindow.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeadings = 1000;
constexpr int kPaths = 100;
// Repaints before the timed ones: the first lays out text and loads glyphs.
constexpr int kWarmUps = 20;
constexpr std::chrono::seconds kTimeout{5};
constexpr int kSidePx = 600;      // the window's default size
constexpr double kTargetMs = 8.0; // half a frame at 60 Hz
// Headings a turning rotator reports: one degree further each time.
constexpr double kHeadingStepDeg = 1.0;

// Two paths in turn, so that every setPath() changes the centre.
struct Path {
    const char *from;
    const char *to;
};
constexpr std::array<Path, 2> kPathPairs{{{"EM13NA", "JO01AA"}, {"JO01AA", "PM95TQ"}}};
// Paths from more centres than the window keeps pictures of, in turn, so
// that every one draws the land afresh.
constexpr std::array<Path, 8> kNewCentres{{{"EM13NA", "JO01AA"},
                                           {"JO01AA", "PM95TQ"},
                                           {"PM95TQ", "QF56OD"},
                                           {"QF56OD", "GG66RA"},
                                           {"GG66RA", "KG33XE"},
                                           {"KG33XE", "FN31PR"},
                                           {"FN31PR", "RE78IR"},
                                           {"RE78IR", "EM13NA"}}};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Runs `change` and the event loop until the window has been repainted;
// milliseconds from before the change.
template <typename Change>
double timeRepaint(PaintCounter &paints, Change change)
{
    const int before = paints.count;
    const auto start = Clock::now();
    change();
    while (paints.count == before) {
        if (Clock::now() - start > kTimeout)
            throw std::runtime_error("the map was not repainted");
        QCoreApplication::processEvents();
    }
    return millisecondsSince(start);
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
    // Settings as the program keeps them, in a file of their own, so that
    // no size the user chose applies.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("vurn"));
    QCoreApplication::setApplicationName(QStringLiteral("vurn"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    try {
        MapWindow window;
        window.resize(kSidePx, kSidePx);
        window.setPath(QLatin1String(kPathPairs[0].from), QLatin1String(kPathPairs[0].to));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            throw std::runtime_error("the window was not shown");
        PaintCounter paints(&window);

        std::vector<double> headingMs;
        double heading = 0.0;
        for (int i = 0; i < kWarmUps + kHeadings; ++i) {
            heading += kHeadingStepDeg;
            const double ms = timeRepaint(paints, [&] { window.setHeading(heading); });
            if (i >= kWarmUps)
                headingMs.push_back(ms);
        }

        std::vector<double> pathMs;
        for (int i = 0; i < kWarmUps + kPaths; ++i) {
            const Path &path = kPathPairs[std::size_t(i + 1) % kPathPairs.size()];
            const double ms = timeRepaint(paints, [&] {
                window.setPath(QLatin1String(path.from), QLatin1String(path.to));
            });
            if (i >= kWarmUps)
                pathMs.push_back(ms);
        }

        std::vector<double> newCentreMs;
        for (int i = 0; i < kWarmUps + kPaths; ++i) {
            const Path &path = kNewCentres[std::size_t(i) % kNewCentres.size()];
            const double ms = timeRepaint(paints, [&] {
                window.setPath(QLatin1String(path.from), QLatin1String(path.to));
            });
            if (i >= kWarmUps)
                newCentreMs.push_back(ms);
        }

        const double p99 = percentile(headingMs, 0.99);
        std::printf("| Map repaint after a heading, %s | median %.2f ms, p99 %.2f ms | %d "
                    "headings one degree apart into MapWindow (%d x %d px, EM13NA to JO01AA), "
                    "each until the window has been repainted; target p99 below %.0f ms (%s) |\n",
                    where.c_str(), median(headingMs), p99, kHeadings, kSidePx, kSidePx, kTargetMs,
                    p99 < kTargetMs ? "met" : "missed");
        const double pathP99 = percentile(pathMs, 0.99);
        std::printf("| Map repaint after a new path, %s | median %.1f ms, p99 %.1f ms | %d "
                    "paths (EM13NA to JO01AA and JO01AA to PM95TQ in turn, so the centre moves "
                    "every time), each until repainted: the window keeps the geography of "
                    "recent centres; target p99 at most %.0f ms (%s) |\n",
                    where.c_str(), median(pathMs), pathP99, kPaths, kTargetMs,
                    pathP99 <= kTargetMs ? "met" : "missed");
        std::printf("| Map repaint after a path from a new centre, %s | median %.1f ms, p99 "
                    "%.1f ms | %d paths from %zu centres in turn, more than the window keeps, "
                    "each until repainted: projects the land afresh and draws it |\n",
                    where.c_str(), median(newCentreMs), percentile(newCentreMs, 0.99), kPaths,
                    kNewCentres.size());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_maprepaint: %s\n", error.what());
        return 1;
    }
    return 0;
}
