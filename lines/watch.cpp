// The attachments' side of the event loop: calls through the watcher the
// host has handed over.
#include "lines/watch.h"

namespace {
// The host's watcher and its listener, handed over by the boot (writer:
// lines_use_watcher, lines_on_state_change). Process-wide: lines/ cannot
// see the run, and one host drives the lines of a process.
const line_watcher* current = nullptr;
void (*state_listener)() = nullptr;
}  // namespace

void lines_on_state_change(void (*notify)()) { state_listener = notify; }

void line_state_changed() {
    if (state_listener != nullptr) state_listener();
}

void lines_use_watcher(const line_watcher* watcher) { current = watcher; }

bool watch_fd(int fd, watch_ready ready, void* context) {
    return current != nullptr && current->watch(fd, ready, context);
}

void unwatch_fd(int fd) {
    if (current != nullptr) current->unwatch(fd);
}

std::uint64_t watch_clock_ns() { return current != nullptr ? current->clock_ns() : 0; }
