// The machine's keys wired to what they steer: the capture replays, the
// terminal's status line and help, and the program's end.
#include "host/replay_keys.h"

#include <csignal>

#include "terminal/terminal.h"
#include "host/machine_keys.h"
#include "host/run.h"
#include "lines/file_line.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// The replay keys' part of the run.
replay_keys_state& state() { return the_run.replay_keys; }

// Each replay does what one key asks.
void pause_all(bool paused) {
    for (int i = 0; i < state().replay_count; ++i) state().replays[i]->pause(paused);
}
void step_all() {
    for (int i = 0; i < state().replay_count; ++i) state().replays[i]->step();
}
void speed_all(unsigned numerator, unsigned denominator) {
    for (int i = 0; i < state().replay_count; ++i) state().replays[i]->set_speed(numerator, denominator);
}
void seek_all(int seconds) {
    for (int i = 0; i < state().replay_count; ++i) state().replays[i]->seek(seconds);
}
void start_all() {
    for (int i = 0; i < state().replay_count; ++i) state().replays[i]->to_start();
}
void show_help() { terminal_show_help(machine_keys_help()); }
// Ends the run as a SIGTERM from outside would.
void quit() {
    signal_request(SIGTERM);
    machine_wake();
}

constexpr machine_key_actions ACTIONS = {
    .pause = pause_all,
    .step = step_all,
    .set_speed = speed_all,
    .seek = seek_all,
    .to_start = start_all,
    .toggle_status = terminal_toggle_status,
    .help = show_help,
    .quit = quit,
};

// The key filter: the machine's keys first; what the status line says of
// them is shown at once when it changes.
bool take_key(std::uint16_t key) {
    const bool said_something = machine_keys_status()[0] != '\0';
    const bool taken = machine_keys_take(key);
    if (taken || said_something) terminal_status_changed();
    return taken;
}

}  // namespace

void replay_keys_install(serial_line* const wiring[], int count) {
    state().replay_count = 0;
    for (auto& replay : state().port_replays) replay = nullptr;
    for (int i = 0; i < count && state().replay_count < UART_COUNT; ++i) {
        replay_control* replay = file_line_control(wiring[i]);
        if (replay == nullptr) continue;
        state().port_replays[i] = replay;
        bool known = false;
        for (int j = 0; j < state().replay_count; ++j) known = known || state().replays[j] == replay;
        if (!known) state().replays[state().replay_count++] = replay;
    }
    machine_keys_install(&ACTIONS);
    machine_set_key_filter(take_key);
}

const replay_control* replay_keys_replay(int index) {
    return index >= 0 && index < UART_COUNT ? state().port_replays[index] : nullptr;
}
