// The one event loop: every descriptor the machine's halt waits on (the
// lines, the terminal, the status timer, the wake-up pipe) in one table,
// each with the function and the context to call when it is readable.
#pragma once

#include "machine/host.h"

// Descriptors the loop can watch at once.
constexpr int EVENT_LOOP_FDS_MAX = 48;

// The loop's state, a part of the run (host/run.h).
struct event_loop_state {
    struct watched_fd {
        int fd;
        host_ready ready;
        void* context;
        // A descriptor epoll refuses (a regular file, always readable) is
        // looked at by poll at every wait instead.
        bool polled;
    };
    watched_fd watched[EVENT_LOOP_FDS_MAX] = {};
    int watched_count = 0;
    int polled_count = 0;
    int wake_pipe[2] = {-1, -1};
    // The epoll instance (-1: not made yet). It holds what the table holds,
    // and the wake pipe's read end. A registration can outlive its watch
    // when the descriptor was closed before it was unwatched while its file
    // stays open elsewhere: no call can remove it then, and the instance is
    // made again.
    int epoll_fd = -1;
    bool epoll_stale = false;
};

// Nothing watched, no wake-up pipe, the machine without a host.
void event_loop_reset();
// What the lines watch their descriptors with: the loop's own table, and
// the host's monotonic clock. The boot hands it to lines/ before it makes
// any line.
struct line_watcher;
const line_watcher* event_loop_line_watcher();
// The self-pipe that wakes a wait in a terminal; false with errno on failure.
bool event_loop_open_wake_pipe();
// Makes the loop (and the headless runner, when `headless`) the machine's host.
void event_loop_install(bool headless);
// Waits at most `timeout_ms` (-1: without limit) and serves what is ready.
void event_loop_wait(int timeout_ms);
// Descriptors watched now.
int event_loop_watched();
