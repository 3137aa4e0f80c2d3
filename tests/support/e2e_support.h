// Running a built program headless on the machine with a script, and reading
// back its screen, its trace and its exit status.
#pragma once

#include <string>
#include <vector>

struct monitor_run {
    int status = -1;                  // exit status, or 128 + signal
    std::vector<std::string> screen;  // 25 rows, trailing blanks cut, UTF-8
    std::vector<std::string> trace;   // one machine event per line
    std::string error;                // what the program wrote on standard error

    // Row `row` (from 1) of the final screen.
    const std::string& row(int row) const { return screen.at(static_cast<std::size_t>(row - 1)); }
    // Index of the first trace line equal to `line` at or after `from`, or -1.
    int find(const std::string& line, int from = 0) const;
    // Number of trace lines equal to `line`.
    int count(const std::string& line) const;
    // The trace lines from the first `start` line (inclusive) up to the
    // first following `end` line (exclusive).
    std::vector<std::string> between(const std::string& start, const std::string& end) const;
    // Bytes the program wrote to the data register of the UART at `base`
    // with the divisor latch closed, in order.
    std::vector<int> sent(int base = 0x3f8) const;
};

// Runs `program` (a file name in the build folder: "nmeamon", "nmeamon2", a
// test build) headless with `script` as its script, `args` after the machine
// options (a leading "--" is added when `args` is not empty).
monitor_run run_monitor(const std::string& program, const std::string& script,
                        const std::vector<std::string>& args = {},
                        const std::vector<std::string>& machine_options = {});

// The whole text of a corpus capture in the shared corpus folder, without its
// "#" comment lines.
std::string corpus_capture(const std::string& name);
