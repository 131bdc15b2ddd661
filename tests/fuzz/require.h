#pragma once

// What every fuzz target does when a property of its input's handling does
// not hold: says which, and aborts, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
