// The attachments' side of the event loop: calls through the watcher the
// host has handed over.
#include "lines/watch.h"

namespace {
// Until a run hands its own: the state of lines made alone.
lines_state unbooted;
// The state the lines use (writer: lines_use). Process-wide: lines/ cannot
// see the run, which hands its part over at boot.
lines_state* in_use = &unbooted;
}  // namespace

void lines_use(lines_state& state) { in_use = &state; }

lines_state& lines_in_use() { return *in_use; }

void lines_on_state_change(void (*notify)()) { in_use->state_listener = notify; }

void line_state_changed() {
    if (in_use->state_listener != nullptr) in_use->state_listener();
}

void lines_use_watcher(const line_watcher* watcher) { in_use->watcher = watcher; }

bool watch_fd(int fd, watch_ready ready, void* context) {
    return in_use->watcher != nullptr && in_use->watcher->watch(fd, ready, context);
}

void unwatch_fd(int fd) {
    if (in_use->watcher != nullptr) in_use->watcher->unwatch(fd);
}

std::uint64_t watch_clock_ns() { return in_use->watcher != nullptr ? in_use->watcher->clock_ns() : 0; }
