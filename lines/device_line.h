// A serial device of the host (a USB receiver, a real COM port) as the far
// end of a line: the host line's speed, format and modem control lines
// follow what the program writes into the UART, unless a fixed host speed is
// given; a device that vanishes or is not there yet is reopened when it comes
// (looked for every line_config::retry_ns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/line.h"

// Longest device path taken.
constexpr std::size_t DEVICE_PATH_MAX = 1024;

// A device path with an optional "@BAUD" host speed: "/dev/ttyUSB0@9600".
serial_line* device_line_create(const char* text, const line_config& config, std::string& error);
// The device at `path` when it can be opened now, else nullptr.
serial_line* device_line_if_present(const char* path);
// Why the device that a device line's text names will be waited for (not
// there yet, or not ours yet); empty when it is not waited for.
std::string device_wait_reason(const char* text);

// Gives up the exclusive mode of every open device, for the way out (a
// function for the machine's at-exit list; the status is not looked at).
void device_lines_give_up_exclusive(int status);
