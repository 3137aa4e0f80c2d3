// The host the machine runs on, as the machine sees it: the hooks a halt
// calls to wait for the host's descriptors and to let a headless run's input
// move on, and the machine's services to the host side (keys, wake-ups, the
// restore on every way out, watched descriptors for the front ends).
// Programs running on the machine use pc.h and the console's console.h only.
#pragma once

#include <cstdint>

// Runs on the machine's thread inside hlt() when a watched descriptor is
// readable or has hung up.
using host_ready = void (*)(void* context, int fd);

// What the host does for the machine. Every member may be nullptr.
struct host_interface {
    // Waits at most `timeout_ms` (-1: without limit, 0: only looks) for a
    // watched descriptor or a wake-up, and runs the ready functions.
    void (*wait)(int timeout_ms);
    // True while descriptors are watched.
    bool (*watching)();
    // Watches `fd` for readability; false when the host cannot.
    bool (*watch)(int fd, host_ready ready, void* context);
    void (*unwatch)(int fd);
    // Async-signal-safe: the current or the next wait returns.
    void (*wake)();
    // At every halt, first: the run's own checks (a program that does not
    // end after its input).
    void (*halting)();
    // Headless, at a halt with nothing due: the run's input moves on (a
    // script's next event, the SIGTERM at the end). True when something
    // happened, so that the halt returns.
    bool (*advance)();
};

// The machine calls `host` from now on; nullptr leaves it without one (no
// descriptors, no input of its own), as after power-on.
void machine_set_host(const host_interface* host);

// A keystroke (scan code << 8 | character code) into the BIOS keyboard
// buffer; wakes a halt. A full buffer drops the key, as the BIOS does, and
// false says so.
bool machine_key_push(std::uint16_t key);

// Sees every keystroke machine_key_push is given, before it is queued: true when
// the key was the filter's own and goes no further. The machine's own keys
// act at once this way, even behind a queue of pasted keys.
using key_filter = bool (*)(std::uint16_t key);
// nullptr: every key goes to the program (as after power-on).
void machine_set_key_filter(key_filter filter);

// Descriptors the halt watches for input, through the host's one table;
// false when it is full (what then follows is the caller's to decide).
[[nodiscard]] bool machine_watch_fd(int fd, host_ready ready, void* context);
void machine_unwatch_fd(int fd);

// Async-signal-safe: the current or the next halt returns.
void machine_wake();

// A front end's function run at every halt before the machine waits: what
// the program drew since the last halt is shown then, in one update.
// nullptr removes it.
void machine_before_halt(void (*show)());

// Functions run, last registered first, on every way out of the process
// (dos_exit, the fault path, a fatal machine error) with the exit status, to
// restore the host.
using at_exit_function = void (*)(int status);
void machine_at_exit(at_exit_function fn);

// At the end of the process, after the program: the status the process ends
// with, given the program's own (writer: the host's boot; nullptr keeps the
// program's).
using exit_status_decider = int (*)(int status);
void machine_decide_exit_status(exit_status_decider decide);
// The status once every machine_at_exit function has run (the host's rule
// for its output files); the process ends with what it returns.
void machine_final_exit_status(exit_status_decider decide);
