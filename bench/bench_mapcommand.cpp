// Whole-process time of `vurn --map EM13NA JO01AA --output FILE`: what a
// script or a logging program waits for one map picture, from spawning the
// program to reaping it with the PNG file written.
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

    std::vector<double> runsMs;
    for (int run = -kWarmUpRuns; run < kRuns; ++run) {
        const double ms = spawnAndWaitMs(arguments);
        if (ms < 0) {
            std::fprintf(stderr, "bench_mapcommand: vurn --map failed to run\n");
            return 1;
        }
        if (run >= 0)
            runsMs.push_back(ms);
    }
    struct stat written {};
    const long long bytes = stat(output.c_str(), &written) == 0 ? written.st_size : -1;
    unlink(output.c_str());
    rmdir(folder);

    const double medianMs = median(runsMs);
    std::printf("| `vurn --map EM13NA JO01AA --output FILE`, whole process | median %.1f ms, "
                "p99 %.1f ms | %d runs, %d x %d px PNG of %lld bytes; loads the map's own "
                "module and Qt Gui on the offscreen platform, decodes and projects the land, draws "
                "and encodes; target median at most %.0f ms (%s) |\n",
                medianMs, percentile(runsMs, 0.99), kRuns, kSidePx, kSidePx, bytes,
                kTargetMedianMs, medianMs <= kTargetMedianMs ? "met" : "missed");
    return 0;
}
