// A pseudo-terminal as the far end of a line: any program that opens its
// other end (the path shown at start) plays the receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/line.h"

// Longest pseudo-terminal path taken, with its terminator.
constexpr std::size_t PTY_PATH_MAX = 64;
// After a hang-up of the far end the line listens again after this long.
constexpr std::uint64_t PTY_REWATCH_NS = 1'000'000'000;

// Makes a pseudo-terminal and shows the path of its far end on stderr and in
// the line's description ("pty:/dev/pts/3").
serial_line* pty_line_create(const char* argument, const line_config& config, std::string& error);
