// The built-in demo receiver on the line: one fix cycle of sentences at the
// start of every simulated second, sent at the port's programmed speed in
// real time, and as fast as the machine takes it on virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/line.h"

// Every run of the demo drives the same route under the same sky.
constexpr std::uint32_t DEMO_LINE_SEED = 1;
// A machine that has not taken the receiver's bytes for longer than this
// (a stopped process) gets at most this much of them at once.
constexpr std::uint64_t DEMO_LINE_MAX_LAG_NS = 1'000'000'000;
// One fix cycle per simulated second.
constexpr std::uint64_t DEMO_LINE_CYCLE_NS = 1'000'000'000;

// "" for a receiver that runs for ever, or "N": N simulated seconds, then the
// line ends.
serial_line* demo_line_create(const char* argument, const line_config& config, std::string& error);
