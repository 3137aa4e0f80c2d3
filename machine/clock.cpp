// The machine's clock: its start, and the host's monotonic clock it reads
// when time is real.
#include <ctime>

#include "machine/clock.h"

std::uint64_t host_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * NS_PER_SECOND + static_cast<std::uint64_t>(ts.tv_nsec);
}

void clock_start(bool virtual_time) {
    clock_virtual = virtual_time;
    clock_virtual_ns = 0;
    clock_host_epoch_ns = host_monotonic_ns();
}
