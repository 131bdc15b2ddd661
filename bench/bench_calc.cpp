// Whole-process time of `vurn --calc` beside Hamlib's rotctl computing the
// same bearing: what a script that calls one of them per contact waits for.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "spawn.h"
#include "stats.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Runs of each program, taken in turns so that both see the same machine.
constexpr int kRuns = 200;
constexpr int kWarmUpRuns = 10;

// EM13NA to JO01AA; rotctl takes the decoded centres of the same subsquares
// as longitude and latitude in degrees.
const std::vector<std::string> kVurnArguments = {VURN_BENCH_VURN, "--calc", "EM13NA", "JO01AA"};
const std::vector<std::string> kRotctlArguments = {"rotctl",    "-m",        "1",
                                                   "B",         "-96.875",   "33.0208333",
                                                   "0.0416667", "51.0208333"};

} // namespace

int main()
{
    std::vector<double> vurnMs;
    std::vector<double> rotctlMs;
    for (int run = -kWarmUpRuns; run < kRuns; ++run) {
        const double vurn = spawnAndWaitMs(kVurnArguments);
        const double rotctl = spawnAndWaitMs(kRotctlArguments);
        if (vurn < 0 || rotctl < 0) {
            std::fprintf(stderr, "%s failed to run\n", vurn < 0 ? "vurn --calc" : "rotctl");
            return 1;
        }
        if (run >= 0) {
            vurnMs.push_back(vurn);
            rotctlMs.push_back(rotctl);
        }
    }

    const double ratio = median(vurnMs) / median(rotctlMs);
    std::printf("| `vurn --calc EM13NA JO01AA`, whole process | median %.1f ms, p99 %.1f ms | "
                "%d runs, alternated with the next row |\n",
                median(vurnMs), percentile(vurnMs, 0.99), kRuns);
    std::printf("| Hamlib `rotctl -m 1 B` on the same points, whole process | median %.1f ms, "
                "p99 %.1f ms | ratio vurn / rotctl %.2f (target at most 1.00: %s) |\n",
                median(rotctlMs), percentile(rotctlMs, 0.99), ratio,
                ratio <= 1.0 ? "met" : "missed");
    return 0;
}
