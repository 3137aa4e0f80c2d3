// The headless runner: the script's events one at a time, each when the
// program halts with the previous one's bytes taken and the transmitters
// idle; the end-of-input SIGTERM; and the limit on halts after it.
#include "host/headless.h"
#include "host/escape.h"
#include "host/exit_status.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "host/line_script.h"
#include "host/run.h"
#include "host/script.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// The runner's part of the run.
headless_state& state() { return the_run.headless; }

// True when every line the run waits for has delivered all of its input.
bool waited_lines_ended() {
    for (int w = 0; w < state().waited_count; ++w)
        if (!state().waited_lines[w]->ended()) return false;
    return true;
}

// Streams the event's file; one that has gone since the script was read
// ends the run as an unreadable file at start would.
void feed_file(const script_event& event) {
    const std::string& path = state().active_script->files[event.first];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "%s: script line %d: cannot read %s: %s\n", program_name, event.line_number,
                     escape_controls(path).c_str(), std::strerror(errno));
        machine_exit(EXIT_USAGE);
    }
    state().active_script_line->feed_file(fd);
}

void apply_script_event(const script_event& event) {
    switch (event.kind) {
    case script_kind::rx:
    case script_kind::rx_burst:
        state().active_script_line->feed(state().active_script->bytes.data() + event.first, event.count,
                                         event.kind == script_kind::rx_burst);
        return;
    case script_kind::rx_file:
        feed_file(event);
        return;
    case script_kind::keys:
        for (std::size_t k = 0; k < event.count; ++k)
            (void)key_buffer_put(state().active_script->keys[event.first + k]);
        return;
    case script_kind::signal:
        signal_request(event.signum);
        return;
    }
}

}  // namespace

void headless_reset() { state() = headless_state{}; }

void headless_wait_for(const serial_line* line) {
    for (int w = 0; w < state().waited_count; ++w)
        if (state().waited_lines[w] == line) return;
    if (state().waited_count < headless_state::WAITED_LINES_MAX) state().waited_lines[state().waited_count++] = line;
}

void headless_halting() {
    if (state().input == headless_state::input_state::term_sent && ++state().halts_after_term > HALTS_AFTER_TERM) {
        std::fprintf(stderr, "%s: the program did not end within %d halts of the SIGTERM at the end of its input\n",
                     program_name, HALTS_AFTER_TERM);
        machine_exit(EXIT_PROGRAM_DID_NOT_END);
    }
}

// A headless run moves on when the program halts with nothing pending: the
// script's next event, or at the end of the input (the script's and that of
// the captures it waits for) the SIGTERM that asks the program to end. A
// capture still replaying is due on virtual time, to which the halt jumps.
bool headless_advance() {
    if (state().input != headless_state::input_state::running || !machine_transmitters_idle()) return false;
    if (state().active_script != nullptr) {
        if (!state().active_script_line->empty()) return false;
        if (state().script_cursor < state().active_script->events.size()) {
            apply_script_event(state().active_script->events[state().script_cursor++]);
            return true;
        }
        state().active_script_line->finish();
        if (!waited_lines_ended()) return false;
    } else if (!machine_lines_ended()) {
        return false;
    }
    state().input = headless_state::input_state::term_sent;
    signal_request(SIGTERM);
    return true;
}
