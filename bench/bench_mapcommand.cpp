// Whole-process time of `vurn --map EM13NA JO01AA --output FILE`: what a
// script or a logging program waits for one map picture, from spawning the
// program to reaping it with the PNG file written. Beside it, in alternate
// runs, the time of a bare program that starts Qt Gui offscreen and writes
// one letter (baremap.cpp): what any picture drawn with Qt Gui costs on
// this machine before its first line.
//
// Prints a row of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "spawn.h"
#include "stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 100;
// Runs before the timed ones, to fill the page cache and font caches as an
// everyday run finds them.
constexpr int kWarmUpRuns = 5;
constexpr int kSidePx = 800;
// A map a logging program can ask for on every new contact without a wait
// anyone notices.
constexpr double kTargetMedianMs = 40.0;

} // namespace

int main()
{
    char folder[] = "/tmp/bench_mapcommand.XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_mapcommand: mkdtemp");
        return 1;
    }
    const std::string output = std::string(folder) + "/map.png";
    const std::vector<std::string> arguments = {
        VURN_BENCH_VURN, "--map", "EM13NA", "JO01AA", "--output", output,
        "--size", std::to_string(kSidePx)};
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
    struct stat written {};
    const long long bytes = stat(output.c_str(), &written) == 0 ? written.st_size : -1;
    unlink(output.c_str());
    rmdir(folder);

    const double medianMs = median(runsMs);
    const double bareMedianMs = median(bareMs);
    std::printf("| `vurn --map EM13NA JO01AA --output FILE`, whole process | median %.1f ms, "
                "p99 %.1f ms; a bare Qt Gui program writing one letter offscreen: median %.1f ms "
                "| %d runs of each, alternating; %d x %d px PNG of %lld bytes; loads the map's own "
                "module and Qt Gui on the offscreen platform, decodes and projects the land, draws "
                "and encodes; target median at most %.0f ms (%s%s) |\n",
                medianMs, percentile(runsMs, 0.99), bareMedianMs, kRuns, kSidePx, kSidePx, bytes,
                kTargetMedianMs, medianMs <= kTargetMedianMs ? "met" : "missed",
                bareMedianMs > kTargetMedianMs ? "; the bare program alone takes longer" : "");
    return 0;
}
