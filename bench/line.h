#pragma once

// The controller's serial line, for the benchmarks that set the time a
// command takes to reach the far end beside its time on a real wire.

#include <cstddef>

constexpr std::size_t kCommandBytes = 5; // "M", three digits, CR
// Each byte on the wire is a start bit, 8 data bits and a stop bit.
constexpr double kBitsPerByte = 10.0;
constexpr double kLineBaud = 38400.0;
constexpr double kWireTimeMs = kCommandBytes * kBitsPerByte / kLineBaud * 1000.0;
// What the program adds should be small beside what the wire itself takes.
constexpr double kTargetShareOfWireTime = 0.25;
constexpr double kTargetMs = kWireTimeMs * kTargetShareOfWireTime;
