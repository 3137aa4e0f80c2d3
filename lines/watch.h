// What the attachments need from the event loop they run under: descriptors
// watched for readability, each with the function and the context to call,
// and the host's monotonic clock. The host side provides these by handing
// lines/ a watcher before any line is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class serial_line;

// Runs on the machine's thread when `fd` is readable or has hung up.
using watch_ready = void (*)(void* context, int fd);

struct line_watcher {
    // Watches `fd` for `context`; false when the event loop's table is full.
    bool (*watch)(int fd, watch_ready ready, void* context);
    // Stops watching `fd`, if it is watched.
    void (*unwatch)(int fd);
    // The host's monotonic clock in nanoseconds.
    std::uint64_t (*clock_ns)();
};

// What lines/ keeps between its lines for one run: a part of the run
// (host/run.h), handed over with lines_use before the first line is made.
struct lines_state {
    static constexpr std::size_t DEVICES_MAX = 8;
    // The event loop's watcher (writer: lines_use_watcher).
    const line_watcher* watcher = nullptr;
    // Who hears of a line's state changing (writer: lines_on_state_change).
    void (*state_listener)() = nullptr;
    // The device lines that exist, so that their devices' exclusive mode can
    // be given up on the way out (writer: the lines' constructor and
    // destructor).
    std::array<serial_line*, DEVICES_MAX> devices{};
};

// The lines use `state` from now on: the run's, from its boot.
void lines_use(lines_state& state);
// The state in use: the run's, or before any run hands its own, one of
// lines/ for lines made alone (tests, fuzzing).
lines_state& lines_in_use();

// The lines use `watcher` from now on.
void lines_use_watcher(const line_watcher* watcher);

bool watch_fd(int fd, watch_ready ready, void* context);
void unwatch_fd(int fd);
std::uint64_t watch_clock_ns();

// Who hears of a line's state changing (a connection made or lost, a device
// gone or back), as it happens; nullptr: nobody.
void lines_on_state_change(void (*notify)());
// A line's state has just changed.
void line_state_changed();
