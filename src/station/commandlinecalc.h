#pragma once

// `vurn --calc FROM TO`: the Calculate button for scripts and logging
// programs, without a window, a display or a serial port.

#include <iosfwd>
#include <string>

namespace vurn {

// Exit statuses of the calculation.
constexpr int kCalcSucceeded = 0;
constexpr int kCalcRejected = 1; // a locator failed its checks

// A whole number as the command line prints it: "42", "-3".
std::string CommandLineNumber(double value);

// Starts a line of the command line's on standard error with "vurn: ", as
// every line VURN writes there starts; returns `err` for the rest of it.
// Calculate's complaints alone go without it, as the window shows them.
std::ostream &CommandLineError(std::ostream &err);

// Runs the same checks and computation as Calculate on two typed UTF-8
// texts. On success writes "azimuth 42 distance 4749" and a newline to `out`;
// otherwise writes each complaint on its own line to `err` and nothing to
// `out`. Returns one of the statuses above.
int RunCommandLineCalc(const std::string &fromUtf8, const std::string &toUtf8, std::ostream &out,
                       std::ostream &err);

} // namespace vurn
