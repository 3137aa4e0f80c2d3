// The idle operation (HLT): waiting for the next interrupt or wake-up, on
// virtual time when headless and on the host's clock with a terminal; the
// script's timeline and the end of a headless run's input.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "machine/clock.h"
#include "host/line_script.h"
#include "machine/machine.h"
#include "host/script.h"
#include "machine/uart.h"

namespace {

constexpr int MAX_WATCHED_FDS = 16;
struct watched_fd {
    int fd;
    host_ready ready;
};
watched_fd watched[MAX_WATCHED_FDS];
int watched_count = 0;

int wake_pipe[2] = {-1, -1};
constexpr std::size_t PIPE_DRAIN_SIZE = 64;

std::uint64_t next_tick_ns = PC_TICK_NS;

// Where a headless run's input stands.
enum class input_state : unsigned char { running, term_sent };
input_state input = input_state::running;
int halts_after_term = 0;
std::size_t script_cursor = 0;

bool transmitters_idle() {
    for (const uart_state& u : uarts)
        if (u.tsr_busy) return false;
    return true;
}

// Something is due by `now_ns`: a finished character or a received byte.
bool work_due(std::uint64_t now_ns) {
    for (const uart_state& u : uarts)
        if (u.tsr_busy && u.tsr_done_ns <= now_ns) return true;
    for (int s = 0; s < line_slot_count; ++s)
        if (line_slots[s].line->next_due(now_ns) <= now_ns) return true;
    return false;
}

// The next tick after `now_ns`.
std::uint64_t tick_after(std::uint64_t now_ns) {
    while (next_tick_ns <= now_ns) next_tick_ns += PC_TICK_NS;
    return next_tick_ns;
}

// Whether anything runs on the machine's own clock: a character being
// shifted out, or a line with bytes scheduled.
bool ticks_needed(std::uint64_t now_ns) {
    if (!transmitters_idle()) return true;
    for (int s = 0; s < line_slot_count; ++s)
        if (line_slots[s].line->next_due(now_ns) != TIME_NEVER) return true;
    return false;
}

// The earliest due event after `now_ns`, a timer tick at the latest.
std::uint64_t next_event_ns(std::uint64_t now_ns, bool with_lines) {
    std::uint64_t t = tick_after(now_ns);
    for (const uart_state& u : uarts)
        if (u.tsr_busy && u.tsr_done_ns < t) t = u.tsr_done_ns;
    if (with_lines) {
        for (int s = 0; s < line_slot_count; ++s) {
            const std::uint64_t due = line_slots[s].line->next_due(now_ns);
            if (due < t) t = due;
        }
    }
    return t < now_ns ? now_ns : t;
}

void apply_script_event(const script_event& event) {
    switch (event.kind) {
    case script_kind::rx:
    case script_kind::rx_burst:
        active_script_line->feed(active_script->bytes.data() + event.first, event.count,
                                 event.kind == script_kind::rx_burst);
        return;
    case script_kind::keys:
        for (std::size_t k = 0; k < event.count; ++k) (void)key_buffer_put(active_script->keys[event.first + k]);
        return;
    case script_kind::signal:
        signal_request(event.signum);
        return;
    }
}

bool all_lines_ended() {
    for (int s = 0; s < line_slot_count; ++s)
        if (!line_slots[s].line->ended()) return false;
    return true;
}

// A headless run moves on when the program halts with nothing pending: the
// script's next event, or at the end of the input the SIGTERM that asks the
// program to end. True when something happened, so this wake returns.
bool advance_input() {
    if (input != input_state::running || !transmitters_idle()) return false;
    if (active_script != nullptr) {
        if (!active_script_line->empty()) return false;
        if (script_cursor < active_script->events.size()) {
            apply_script_event(active_script->events[script_cursor++]);
            return true;
        }
        active_script_line->finish();
    } else if (!all_lines_ended()) {
        return false;
    }
    input = input_state::term_sent;
    signal_request(SIGTERM);
    return true;
}

// Runs the ready function of every watched descriptor that poll found readable.
void serve_watched(const pollfd* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (int w = 0; w < watched_count; ++w) {
            if (watched[w].fd == fds[i].fd) {
                watched[w].ready(fds[i].fd);
                break;
            }
        }
    }
}

// Polls the wake pipe and the watched descriptors for at most `timeout_ms`.
void poll_host(int timeout_ms) {
    pollfd fds[MAX_WATCHED_FDS + 1];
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

// Headless: nothing waits on the host; time jumps to the next due event.
void halt_virtual() {
    const bool woke = wake_pending.exchange(false);
    if (watched_count > 0) poll_host(0);
    std::uint64_t now = clock_virtual_ns;
    const bool moved_on = !woke && advance_input();
    if (!woke && !moved_on && !work_due(now)) {
        const std::uint64_t next = next_event_ns(now, true);
        // Lines on host descriptors (a socket, a device) deliver on the
        // host's time: when nothing of the machine's own is due before the
        // next tick, wait for them for a tick's worth of real time instead of
        // spinning through virtual ticks.
        if (watched_count > 0 && next >= next_tick_ns) poll_host(static_cast<int>(PC_TICK_NS / NS_PER_MS));
        now = next;
        clock_virtual_ns = now;
    }
    (void)tick_after(now);
    run_due(now);
}

// With a terminal: sleep in poll until a wake-up, input on a watched
// descriptor, a finished character or the next tick. Paced lines are served
// at the wakes that come anyway, about one a tick.
void halt_real() {
    const bool woke = wake_pending.exchange(false);
    std::uint64_t now = machine_now();
    int timeout_ms = 0;
    if (!woke && !work_due(now)) {
        const std::uint64_t wait_ns = next_event_ns(now, false) - now;
        timeout_ms = static_cast<int>((wait_ns + NS_PER_MS - 1) / NS_PER_MS);
        // The tick only paces the lines and the transmitters; with none of
        // them busy the halt sleeps until a descriptor or a wake-up, so an
        // idle machine costs nothing.
        if (!ticks_needed(now)) timeout_ms = -1;
    }
    poll_host(timeout_ms);
    now = machine_now();
    (void)tick_after(now);
    run_due(now);
}

}  // namespace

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

void idle_reset() {
    watched_count = 0;
    if (wake_pipe[0] >= 0) ::close(wake_pipe[0]);
    if (wake_pipe[1] >= 0) ::close(wake_pipe[1]);
    wake_pipe[0] = -1;
    wake_pipe[1] = -1;
    next_tick_ns = PC_TICK_NS;
    input = input_state::running;
    halts_after_term = 0;
    script_cursor = 0;
    wake_pending.store(false);
}

bool idle_open_wake_pipe() { return ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0; }

void hlt() {
    // A handler that halts would wait for an interrupt that cannot come
    // while it runs; the machine returns at once instead.
    if (cpu.handler_depth > 0) return;
    signals_trace_pending();
    signals_take_unhandled();
    if (input == input_state::term_sent && ++halts_after_term > HALTS_AFTER_TERM) {
        std::fprintf(stderr, "%s: the program did not end within %d halts of the SIGTERM at the end of its input\n",
                     program_name, HALTS_AFTER_TERM);
        machine_exit(EXIT_PROGRAM_DID_NOT_END);
    }
    if (clock_virtual)
        halt_virtual();
    else
        halt_real();
}

void pc_wake() {
    wake_pending.store(true);
    if (wake_pipe[1] >= 0) {
        const int saved_errno = errno;
        const char byte = 0;
        (void)!::write(wake_pipe[1], &byte, 1);
        errno = saved_errno;
    }
}

void pc_watch_fd(int fd, host_ready ready) {
    for (int w = 0; w < watched_count; ++w) {
        if (watched[w].fd == fd) {
            watched[w].ready = ready;
            return;
        }
    }
    if (watched_count == MAX_WATCHED_FDS) {
        std::fprintf(stderr, "%s: more than %d descriptors to watch\n", program_name, MAX_WATCHED_FDS);
        machine_exit(EXIT_USAGE);
    }
    watched[watched_count++] = watched_fd{fd, ready};
}

void pc_unwatch_fd(int fd) {
    for (int w = 0; w < watched_count; ++w) {
        if (watched[w].fd == fd) {
            watched[w] = watched[--watched_count];
            return;
        }
    }
}
