// The one event loop: a table of watched descriptors with their contexts,
// polled by the machine's halt, and the self-pipe that wakes it.
#include "host/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/headless.h"
#include "lines/watch.h"
#include "machine/clock.h"
#include "machine/host.h"

namespace {

struct watched_fd {
    int fd;
    host_ready ready;
    void* context;
};
watched_fd watched[EVENT_LOOP_FDS_MAX];
int watched_count = 0;

int wake_pipe[2] = {-1, -1};
constexpr std::size_t PIPE_DRAIN_SIZE = 64;

bool add_watch(int fd, host_ready ready, void* context) {
    for (int w = 0; w < watched_count; ++w) {
        if (watched[w].fd == fd) {
            watched[w] = watched_fd{fd, ready, context};
            return true;
        }
    }
    if (watched_count == EVENT_LOOP_FDS_MAX) return false;
    watched[watched_count++] = watched_fd{fd, ready, context};
    return true;
}

void remove_watch(int fd) {
    for (int w = 0; w < watched_count; ++w) {
        if (watched[w].fd == fd) {
            watched[w] = watched[--watched_count];
            return;
        }
    }
}

bool any_watched() { return watched_count > 0; }

// Runs the ready function of every watched descriptor that poll found ready.
// A function may change the table; each descriptor is looked up afresh.
void serve_watched(const pollfd* fds, int count) {
    for (int i = 0; i < count; ++i) {
        // A descriptor closed without being unwatched would make every poll
        // return at once: it is dropped from the table.
        if (fds[i].revents & POLLNVAL) {
            remove_watch(fds[i].fd);
            continue;
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (int w = 0; w < watched_count; ++w) {
            if (watched[w].fd == fds[i].fd) {
                watched[w].ready(watched[w].context, fds[i].fd);
                break;
            }
        }
    }
}

// Async-signal-safe.
void write_wake_pipe() {
    if (wake_pipe[1] < 0) return;
    const int saved_errno = errno;
    const char byte = 0;
    (void)!::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

// In a terminal the loop is the whole host.
constexpr host_interface TERMINAL_HOST = {
    .wait = event_loop_wait,
    .watching = any_watched,
    .watch = add_watch,
    .unwatch = remove_watch,
    .wake = write_wake_pipe,
    .halting = nullptr,
    .advance = nullptr,
};

// Headless, the runner moves the input on at the halts.
constexpr host_interface with_headless_runner(host_interface host) {
    host.halting = headless_halting;
    host.advance = headless_advance;
    return host;
}
constexpr host_interface HEADLESS_HOST = with_headless_runner(TERMINAL_HOST);

// The lines watch their descriptors in the same table.
std::uint64_t host_clock_ns() { return host_monotonic_ns(); }
constexpr line_watcher LINE_WATCHER = {
    .watch = add_watch,
    .unwatch = remove_watch,
    .clock_ns = host_clock_ns,
};
// Handed over when the loop is linked in, before any line can be made.
const bool line_watcher_given = (lines_use_watcher(&LINE_WATCHER), true);

}  // namespace

void event_loop_reset() {
    lines_use_watcher(&LINE_WATCHER);
    watched_count = 0;
    if (wake_pipe[0] >= 0) ::close(wake_pipe[0]);
    if (wake_pipe[1] >= 0) ::close(wake_pipe[1]);
    wake_pipe[0] = -1;
    wake_pipe[1] = -1;
    machine_set_host(nullptr);
}

bool event_loop_open_wake_pipe() { return ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0; }

void event_loop_install(bool headless) { machine_set_host(headless ? &HEADLESS_HOST : &TERMINAL_HOST); }

int event_loop_watched() { return watched_count; }

void event_loop_wait(int timeout_ms) {
    pollfd fds[EVENT_LOOP_FDS_MAX + 1];
    int count = 0;
    if (wake_pipe[0] >= 0) fds[count++] = pollfd{wake_pipe[0], POLLIN, 0};
    const int first_watched = count;
    for (int w = 0; w < watched_count; ++w) fds[count++] = pollfd{watched[w].fd, POLLIN, 0};
    if (count == 0) return;
    if (::poll(fds, static_cast<nfds_t>(count), timeout_ms) <= 0) return;
    if (wake_pipe[0] >= 0 && (fds[0].revents & POLLIN)) {
        char drain[PIPE_DRAIN_SIZE];
        while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    serve_watched(fds + first_watched, count - first_watched);
}
