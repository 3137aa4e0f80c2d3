// The one event loop: a table of watched descriptors with their contexts,
// waited on by the machine's halt through one epoll instance that holds the
// table's descriptors and the self-pipe that wakes it.
#include "host/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "host/headless.h"
#include "host/run.h"
#include "lines/watch.h"
#include "machine/clock.h"
#include "machine/host.h"

namespace {

using watched_fd = event_loop_state::watched_fd;
constexpr std::size_t PIPE_DRAIN_SIZE = 64;

// The loop's part of the run.
event_loop_state& state() { return the_run.loop; }

bool open_epoll() {
    if (state().epoll_fd < 0) state().epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    return state().epoll_fd >= 0;
}

// Registers `fd` for readability: 0 for a fresh registration, EEXIST when
// this descriptor and its file were registered already, else the error.
int register_fd(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return ::epoll_ctl(state().epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0 ? 0 : errno;
}

watched_fd* find_watch(int fd) {
    for (int w = 0; w < state().watched_count; ++w)
        if (state().watched[w].fd == fd) return &state().watched[w];
    return nullptr;
}

void drop_entry(int w) {
    if (state().watched[w].polled) --state().polled_count;
    state().watched[w] = state().watched[--state().watched_count];
}

bool add_watch(int fd, host_ready ready, void* context) {
    watched_fd* entry = find_watch(fd);
    if (entry == nullptr && state().watched_count == EVENT_LOOP_FDS_MAX) return false;
    if (!open_epoll()) return false;
    // Registered again even when the table has the descriptor already: it
    // may have been closed and its number given to another file since.
    const int error = register_fd(fd);
    if (error != 0 && error != EEXIST && error != EPERM) {
        // A descriptor that is not open: as poll would report it invalid
        // and the wait drop it, it is not kept.
        if (error != EBADF) return false;
        if (entry != nullptr) drop_entry(static_cast<int>(entry - state().watched));
        return true;
    }
    const bool polled = error == EPERM;
    // A fresh registration for a number the instance held: the old file may
    // still be open elsewhere, its registration firing under the same number.
    if (entry != nullptr && !entry->polled && error == 0) state().epoll_stale = true;
    if (entry == nullptr) {
        entry = &state().watched[state().watched_count++];
    } else if (entry->polled) {
        --state().polled_count;
    }
    *entry = watched_fd{fd, ready, context, polled};
    if (polled) ++state().polled_count;
    return true;
}

void remove_watch(int fd) {
    watched_fd* entry = find_watch(fd);
    if (entry == nullptr) return;
    // Not removed: the number no longer names the file registered under it,
    // whose registration may live on.
    if (!entry->polled && state().epoll_fd >= 0 && ::epoll_ctl(state().epoll_fd, EPOLL_CTL_DEL, fd, nullptr) != 0)
        state().epoll_stale = true;
    drop_entry(static_cast<int>(entry - state().watched));
}

bool any_watched() { return state().watched_count > 0; }

// Makes the epoll instance again from the table, leaving out what is no
// longer open. The new instance takes the lowest free number, which may be
// that of a watched descriptor since closed: that entry goes as well.
void rebuild_epoll() {
    state().epoll_stale = false;
    if (state().epoll_fd >= 0) ::close(state().epoll_fd);
    state().epoll_fd = -1;
    if (!open_epoll()) return;
    if (state().wake_pipe[0] >= 0) (void)register_fd(state().wake_pipe[0]);
    for (int w = 0; w < state().watched_count;) {
        if (state().watched[w].fd == state().epoll_fd ||
            (!state().watched[w].polled && register_fd(state().watched[w].fd) == EBADF)) {
            drop_entry(w);
            continue;
        }
        ++w;
    }
}

// A descriptor closed without being unwatched: epoll forgets it unseen, and
// the table would go on listing it. After a look that found nothing, one
// look at the table's descriptors finds such ones; making the instance again
// drops them.
void drop_closed() {
    pollfd fds[EVENT_LOOP_FDS_MAX];
    for (int w = 0; w < state().watched_count; ++w) fds[w] = pollfd{state().watched[w].fd, 0, 0};
    const int count = state().watched_count;
    if (count <= 0 || ::poll(fds, static_cast<nfds_t>(count), 0) <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents & POLLNVAL) {
            rebuild_epoll();
            return;
        }
    }
}

// Runs the ready function of `fd` if it is still watched; a function may
// change the table, so each descriptor is looked up afresh.
void serve(int fd) {
    if (watched_fd* entry = find_watch(fd)) entry->ready(entry->context, fd);
}

// The descriptors epoll refuses, looked at without waiting; true when one
// was ready.
bool serve_polled() {
    pollfd fds[EVENT_LOOP_FDS_MAX];
    int count = 0;
    for (int w = 0; w < state().watched_count; ++w)
        if (state().watched[w].polled) fds[count++] = pollfd{state().watched[w].fd, POLLIN, 0};
    if (count <= 0 || ::poll(fds, static_cast<nfds_t>(count), 0) <= 0) return false;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents & POLLNVAL) {
            if (watched_fd* entry = find_watch(fds[i].fd)) drop_entry(static_cast<int>(entry - state().watched));
            continue;
        }
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) serve(fds[i].fd);
    }
    return true;
}

// Async-signal-safe.
void write_wake_pipe() {
    if (state().wake_pipe[1] < 0) return;
    const int saved_errno = errno;
    const char byte = 0;
    (void)!::write(state().wake_pipe[1], &byte, 1);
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
constexpr line_watcher LINE_WATCHER = {
    .watch = add_watch,
    .unwatch = remove_watch,
    .clock_ns = host_monotonic_ns,
};

}  // namespace

const line_watcher* event_loop_line_watcher() { return &LINE_WATCHER; }

void event_loop_reset() {
    // The descriptors are given back; the rest is a fresh part.
    if (state().wake_pipe[0] >= 0) ::close(state().wake_pipe[0]);
    if (state().wake_pipe[1] >= 0) ::close(state().wake_pipe[1]);
    if (state().epoll_fd >= 0) ::close(state().epoll_fd);
    state() = event_loop_state{};
    machine_set_host(nullptr);
}

bool event_loop_open_wake_pipe() {
    if (!open_epoll()) return false;
    if (::pipe2(state().wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    const int error = register_fd(state().wake_pipe[0]);
    if (error == 0 || error == EEXIST) return true;
    ::close(state().wake_pipe[0]);
    ::close(state().wake_pipe[1]);
    state().wake_pipe[0] = -1;
    state().wake_pipe[1] = -1;
    errno = error;
    return false;
}

void event_loop_install(bool headless) { machine_set_host(headless ? &HEADLESS_HOST : &TERMINAL_HOST); }

int event_loop_watched() { return state().watched_count; }

void event_loop_wait(int timeout_ms) {
    if (state().wake_pipe[0] < 0 && state().watched_count == 0) return;
    if (state().epoll_stale) rebuild_epoll();
    if (state().epoll_fd < 0) return;
    epoll_event events[EVENT_LOOP_FDS_MAX + 1];
    // A descriptor that poll looks at is always ready: no waiting then.
    const int count =
        ::epoll_wait(state().epoll_fd, events, EVENT_LOOP_FDS_MAX + 1, state().polled_count > 0 ? 0 : timeout_ms);
    if (count < 0) return;
    // Before any ready function runs: the wake pipe drained, and a ready
    // descriptor that is not in the table marks a registration that outlived
    // its watch. Later, a function may have unwatched a descriptor itself.
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == state().wake_pipe[0]) {
            char drain[PIPE_DRAIN_SIZE];
            while (::read(state().wake_pipe[0], drain, sizeof drain) > 0) {
            }
        } else if (find_watch(fd) == nullptr) {
            state().epoll_stale = true;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd != state().wake_pipe[0]) serve(fd);
    }
    const bool polled_ready = state().polled_count > 0 && serve_polled();
    // A look that found nothing is where a closed descriptor shows; a timed
    // wait that ran out (a paced line's next sentence) has nothing to learn.
    if (count == 0 && !polled_ready && timeout_ms == 0) drop_closed();
}
