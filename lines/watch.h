// What the attachments need from the event loop they run under: descriptors
// watched for readability, each with the function and the context to call,
// and the host's monotonic clock. The host side implements these.
#pragma once

#include <cstdint>

// Runs on the machine's thread when `fd` is readable or has hung up.
using watch_ready = void (*)(void* context, int fd);

// Watches `fd` for `context`; false when the event loop's table is full.
bool watch_fd(int fd, watch_ready ready, void* context);
// Stops watching `fd`, if it is watched.
void unwatch_fd(int fd);
// The host's monotonic clock in nanoseconds.
std::uint64_t watch_clock_ns();
