// The idle operation (HLT): waiting for the next interrupt or wake-up, on
// virtual time when headless and on the host's clock with a terminal. What
// the host watches and what a headless run's input does at a halt are the
// host's, reached through its hooks.
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// The host's hooks (writer: machine_set_host and the reset).
const host_interface* host = nullptr;

bool host_watching() { return host != nullptr && host->watching != nullptr && host->watching(); }
void host_wait(int timeout_ms) {
    if (host != nullptr && host->wait != nullptr) host->wait(timeout_ms);
}

std::uint64_t next_tick_ns = PC_TICK_NS;

// The front end's function run before every wait (writer: machine_before_halt).
void (*before_halt)() = nullptr;

// Something is due by `now_ns`: a finished character or a received byte.
bool work_due(std::uint64_t now_ns) {
    for (const uart_state& u : uarts)
        if (u.tsr_busy && u.tsr_done_ns <= now_ns) return true;
    for (int s = 0; s < line_slot_count; ++s)
        if (line_slots[s].line->next_due(now_ns) <= now_ns) return true;
    return keyboard_next_release_ns() <= now_ns;
}

// The next tick after `now_ns`.
std::uint64_t tick_after(std::uint64_t now_ns) {
    while (next_tick_ns <= now_ns) next_tick_ns += PC_TICK_NS;
    return next_tick_ns;
}

// The earliest due event after `now_ns`, a timer tick at the latest.
std::uint64_t next_event_ns(std::uint64_t now_ns, bool with_lines) {
    std::uint64_t t = tick_after(now_ns);
    if (const std::uint64_t key = keyboard_next_release_ns(); key < t) t = key;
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

// Headless: nothing waits on the host; time jumps to the next due event.
void halt_virtual() {
    const bool woke = wake_pending.exchange(false);
    const bool watching = host_watching();
    if (watching) host_wait(0);
    std::uint64_t now = clock_virtual_ns;
    const bool moved_on = !woke && host != nullptr && host->advance != nullptr && host->advance();
    if (!woke && !moved_on && !work_due(now)) {
        const std::uint64_t next = next_event_ns(now, true);
        // Lines on host descriptors (a socket, a device) deliver on the
        // host's time: when nothing of the machine's own is due before the
        // next tick, wait for them for a tick's worth of real time instead of
        // spinning through virtual ticks.
        if (watching && next >= next_tick_ns) host_wait(static_cast<int>(PC_TICK_NS / NS_PER_MS));
        now = next;
        clock_virtual_ns = now;
    }
    (void)tick_after(now);
    run_due(now);
}

// The earliest time a line has its next batch of bytes due after `now_ns`
// (TIME_NEVER: none).
std::uint64_t lines_next_due(std::uint64_t now_ns) {
    std::uint64_t t = TIME_NEVER;
    for (int s = 0; s < line_slot_count; ++s) {
        const std::uint64_t due = line_slots[s].line->batch_due(now_ns);
        if (due < t) t = due;
    }
    return t;
}

// The milliseconds poll waits for `wait_ns`, rounded up.
int wait_ms(std::uint64_t wait_ns) { return static_cast<int>((wait_ns + NS_PER_MS - 1) / NS_PER_MS); }

// With a terminal: sleep in poll until a wake-up, input on a watched
// descriptor, a finished character, the next tick, or the time a line's next
// bytes are due. Bytes due before the next tick are served at the tick, a
// batch a wake rather than a wake a byte; a line whose next bytes come later
// (a paced replay between its seconds) wakes the halt then and not before.
// Whether the last halt waited with a time limit or none: the descriptors
// were looked at then (writer: halt_real, the reset).
bool waited_last_halt = false;

void halt_real() {
    const bool woke = wake_pending.exchange(false);
    std::uint64_t now = machine_now();
    int timeout_ms = 0;
    const bool due = !woke && work_due(now);
    if (due && waited_last_halt) {
        // Work that fell due while the last wait's wake was served (a
        // replay's next bytes): a wait has just looked at every descriptor,
        // so the work runs without a second look; the next halt looks again.
        waited_last_halt = false;
        now = machine_now();
        (void)tick_after(now);
        run_due(now);
        return;
    }
    if (!woke && !due) {
        const std::uint64_t tick = tick_after(now);
        const std::uint64_t line_due = lines_next_due(now);
        const bool machine_busy = !machine_transmitters_idle() || keyboard_next_release_ns() != TIME_NEVER;
        if (machine_busy || line_due <= tick)
            timeout_ms = wait_ms(next_event_ns(now, false) - now);
        else if (line_due != TIME_NEVER)
            timeout_ms = wait_ms(line_due - now);
        else
            // Nothing runs on the machine's clock: the halt sleeps until a
            // descriptor or a wake-up, so an idle machine costs nothing.
            timeout_ms = -1;
    }
    host_wait(timeout_ms);
    waited_last_halt = timeout_ms != 0;
    now = machine_now();
    (void)tick_after(now);
    run_due(now);
}

}  // namespace

bool machine_transmitters_idle() {
    for (const uart_state& u : uarts)
        if (u.tsr_busy) return false;
    return true;
}

bool machine_lines_ended() {
    for (int s = 0; s < line_slot_count; ++s)
        if (!line_slots[s].line->ended()) return false;
    return true;
}

void idle_reset() {
    host = nullptr;
    waited_last_halt = false;
    next_tick_ns = PC_TICK_NS;
    wake_pending.store(false);
}

void machine_set_host(const host_interface* hooks) { host = hooks; }

void hlt() {
    // A handler that halts would wait for an interrupt that cannot come
    // while it runs; the machine returns at once instead.
    if (cpu.handler_depth > 0) return;
    if (before_halt != nullptr) before_halt();
    signals_trace_pending();
    signals_take_unhandled();
    if (host != nullptr && host->halting != nullptr) host->halting();
    if (clock_virtual)
        halt_virtual();
    else
        halt_real();
    keyboard_release(machine_now());
}

void machine_wake() {
    wake_pending.store(true);
    if (host != nullptr && host->wake != nullptr) host->wake();
}

void machine_before_halt(void (*show)()) { before_halt = show; }

bool machine_watch_fd(int fd, host_ready ready, void* context) {
    return host != nullptr && host->watch != nullptr && host->watch(fd, ready, context);
}

void machine_unwatch_fd(int fd) {
    if (host != nullptr && host->unwatch != nullptr) host->unwatch(fd);
}
