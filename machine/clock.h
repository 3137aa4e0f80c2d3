// The machine's time: nanoseconds since boot, either virtual (headless: the
// idle operation moves it to the next due event) or the host's monotonic
// clock (terminal).
#pragma once

#include <cstdint>

#include "machine/line.h"

// The timer tick of a PC: the 8253 counting 65536 periods of 1.193182 MHz.
constexpr std::uint64_t PC_TICK_NS = 54'925'401;

// Whether time is virtual (writer: the boot and the reset for tests).
extern bool clock_virtual;
// Virtual time (writer: the idle operation).
extern std::uint64_t clock_virtual_ns;
// The host clock's reading at boot (writer: clock_start).
extern std::uint64_t clock_host_epoch_ns;

// The host's monotonic clock in nanoseconds.
std::uint64_t host_monotonic_ns();
// Starts the clock at 0.
void clock_start(bool virtual_time);

// The machine's time now.
inline std::uint64_t machine_now() {
    if (clock_virtual) return clock_virtual_ns;
    return host_monotonic_ns() - clock_host_epoch_ns;
}
