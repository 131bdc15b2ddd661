// Throughput of ComputePath against Hamlib's qrb(), the great-circle routine
// most amateur-radio programs on Linux use, on the same one million random
// pairs of real six-character locators. Both get the points DecodeLocator
// makes of them. The two run in alternating rounds, so a noisy neighbour on
// the machine slows both alike; each figure is the median over the rounds.
//
// Prints rows of a Markdown table (Benchmark | Result | Notes) on stdout.

#include "geometry/greatcircle.h"
#include "geometry/locator.h"

#include <hamlib/rotator.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPairs = 1000000;
constexpr int kRounds = 15;
// Fixed, so every run times the same pairs.
constexpr std::mt19937_64::result_type kSeed = 0x56'55'52'4E; // "VURN"

struct Pair {
    vurn::GeoPoint from;
    vurn::GeoPoint to;
};

// A real locator: fields A..R, squares 0..9, subsquares A..X.
std::string randomLocator(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> field(0, 17), square(0, 9), subsquare(0, 23);
    std::string text(6, ' ');
    text[0] = static_cast<char>('A' + field(rng));
    text[1] = static_cast<char>('A' + field(rng));
    text[2] = static_cast<char>('0' + square(rng));
    text[3] = static_cast<char>('0' + square(rng));
    text[4] = static_cast<char>('A' + subsquare(rng));
    text[5] = static_cast<char>('A' + subsquare(rng));
    return text;
}

std::vector<Pair> randomPairs()
{
    std::mt19937_64 rng(kSeed);
    std::vector<Pair> pairs(kPairs);
    for (Pair &pair : pairs) {
        pair.from = vurn::DecodeLocator(randomLocator(rng));
        pair.to = vurn::DecodeLocator(randomLocator(rng));
    }
    return pairs;
}

// Seconds for one pass over all pairs. The results are summed into `sink`
// so that no pass can be optimised away.
template <typename PathOf>
double timePass(const std::vector<Pair> &pairs, PathOf pathOf, double &sink)
{
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (const Pair &pair : pairs)
        sum += pathOf(pair);
    const auto stop = std::chrono::steady_clock::now();
    sink += sum;
    return std::chrono::duration<double>(stop - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main()
{
    // qrb() traces every call on stderr unless told not to; the trace would
    // be all that is measured.
    rig_set_debug(RIG_DEBUG_NONE);

    const std::vector<Pair> pairs = randomPairs();

    auto ours = [](const Pair &pair) {
        const vurn::PathResult path = vurn::ComputePath(pair.from, pair.to);
        return path.azimuth + path.distance;
    };
    auto hamlib = [](const Pair &pair) {
        double distance = 0, azimuth = 0;
        qrb(pair.from.longitude, pair.from.latitude, pair.to.longitude, pair.to.latitude, &distance,
            &azimuth);
        return azimuth + distance;
    };

    // One untimed pass each warms the caches and the branch predictors.
    double sink = 0;
    timePass(pairs, ours, sink);
    timePass(pairs, hamlib, sink);

    std::vector<double> oursSeconds, hamlibSeconds, ratios;
    for (int round = 0; round < kRounds; ++round) {
        // Alternate which goes first, so neither always follows the other.
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = timePass(pairs, ours, sink);
            b = timePass(pairs, hamlib, sink);
        } else {
            b = timePass(pairs, hamlib, sink);
            a = timePass(pairs, ours, sink);
        }
        oursSeconds.push_back(a);
        hamlibSeconds.push_back(b);
        ratios.push_back(b / a); // throughput ratio, ours / qrb()
        std::fprintf(stderr, "round %2d: ComputePath %.3f s, qrb() %.3f s\n", round + 1, a, b);
    }

    const double oursRate = double(kPairs) / median(oursSeconds);
    const double hamlibRate = double(kPairs) / median(hamlibSeconds);
    const double ratio = median(ratios);
    std::printf("| ComputePath throughput | %.2f M pairs/s | 1,000,000 random real locator pairs, "
                "median of %d rounds |\n",
                oursRate / 1e6, kRounds);
    std::printf("| Hamlib %s qrb() throughput | %.2f M pairs/s | same pairs and points, "
                "rounds alternating with ComputePath; includes the debug trace qrb() records "
                "on every call even with debugging off |\n",
                VURN_HAMLIB_VERSION, hamlibRate / 1e6);
    std::printf("| ComputePath / qrb() | %.2f | median of the per-round ratios; target at least "
                "1.00 |\n",
                ratio);
    // Keeps the sums observable; never printed in practice.
    if (sink == 0)
        std::fprintf(stderr, "all paths summed to 0\n");
    return 0;
}
