#pragma once

// Order statistics for the benchmarks' samples.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// The value below which `fraction` of the samples lie, nearest rank.
inline double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const auto index = std::size_t(fraction * double(samples.size() - 1) + 0.5);
    return samples[index];
}

inline double median(std::vector<double> samples)
{
    return percentile(std::move(samples), 0.5);
}
