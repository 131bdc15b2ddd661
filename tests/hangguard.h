#pragma once

// How long a test waits for what it waits for (a byte on a line, a signal,
// a reply) before it calls the code under test hung. It is a bound for a
// hang, never a speed the machine must reach: every wait ends as soon as
// its event comes, so a fast machine never waits it out, and a loaded one
// (a parallel build beside the suite, a sanitizer, another test) has all
// the time it needs. What a test measures it asserts by order and content.

#include <chrono>

constexpr std::chrono::milliseconds kHangGuard{60'000};
constexpr int kHangGuardMs = int(kHangGuard.count());
