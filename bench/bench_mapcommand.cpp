// Whole-process time of `vurn --map EM13NA JO01AA --output FILE`: what a
// script or a logging program waits for one map picture, from spawning the
// program to reaping it with the PNG file written. Beside it, in alternate
// runs, the time of a bare program that starts Qt Gui offscreen and writes
// one letter (baremap.cpp): what any picture drawn with Qt Gui costs on
// this machine before its first line.
//
// Both run with a cache folder of their own (XDG_CACHE_HOME), which the
// warm-up runs fill: the land projected for the station's locator, as a
// station's own runs find it, not replaced meanwhile by another program's
// map from elsewhere.
//
// Prints a row of a Markdown table (Benchmark | Result | Notes) on stdout.
// The vurn program to time may be given as the argument (the one built
// beside this benchmark unless given), so that another build's figures can
// be had in the same way.

#include "spawn.h"
#include "stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kRuns = 100;
// Runs before the timed ones, to fill the page cache and font caches as an
// everyday run finds them.
constexpr int kWarmUpRuns = 5;
constexpr int kSidePx = 800;
// The map may cost half again what any picture drawn with Qt Gui costs: its
// land, night, labels and PNG are the half.
constexpr double kTargetRatio = 1.5;

} // namespace

int main(int argc, char *argv[])
{
    const std::string vurn = argc > 1 ? argv[1] : VURN_BENCH_VURN;
    char folder[] = "/tmp/bench_mapcommand.XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_mapcommand: mkdtemp");
        return 1;
    }
    const std::string output = std::string(folder) + "/map.png";
    const std::string cache = std::string(folder) + "/cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::vector<std::string> arguments = {vurn,       "--map",
                                                "EM13NA",   "JO01AA",
                                                "--output", output,
                                                "--size",   std::to_string(kSidePx)};
    const std::vector<std::string> bare = {VURN_BENCH_BARE};

    std::vector<double> runsMs, bareMs;
    for (int run = -kWarmUpRuns; run < kRuns; ++run) {
        const double ms = spawnAndWaitMs(arguments);
        const double bareRunMs = spawnAndWaitMs(bare);
        if (ms < 0 || bareRunMs < 0) {
            std::fprintf(stderr, "bench_mapcommand: %s failed to run\n",
                         ms < 0 ? "vurn --map" : "the bare Qt Gui program");
            return 1;
        }
        if (run >= 0) {
            runsMs.push_back(ms);
            bareMs.push_back(bareRunMs);
        }
    }
    struct stat written {
    };
    const long long bytes = stat(output.c_str(), &written) == 0 ? written.st_size : -1;
    std::filesystem::remove_all(folder);

    const double medianMs = median(runsMs);
    const double bareMedianMs = median(bareMs);
    const double ratio = medianMs / bareMedianMs;
    std::printf("| `vurn --map EM13NA JO01AA --output FILE`, whole process | %.2f x the bare "
                "program (median %.1f ms, p99 %.1f ms; a bare Qt Gui program writing one letter "
                "offscreen: median %.1f ms) | %d runs of each, alternating, ratio of the medians; "
                "%d x %d px PNG of %lld bytes; loads the map's own module and Qt Gui on the "
                "offscreen platform, reads the land projected for the centre from its cache, "
                "projects the night, draws and encodes; target ratio at most %.2f (%s) |\n",
                ratio, medianMs, percentile(runsMs, 0.99), bareMedianMs, kRuns, kSidePx, kSidePx,
                bytes, kTargetRatio, ratio <= kTargetRatio ? "met" : "missed");
    return 0;
}
