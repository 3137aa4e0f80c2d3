// The machine's keys in a terminal run: Ctrl-A and its command keys steer
// every replayed capture, show or hide the status line, show the keys, or
// end the run (host/machine_keys.h has the keys themselves).
#pragma once

#include "lines/file_line.h"
#include "machine/line.h"
#include "machine/uart.h"

// The replay keys' state, a part of the run (host/run.h) (writer:
// replay_keys_install).
struct replay_keys_state {
    // The replays the keys steer.
    replay_control* replays[UART_COUNT] = {};
    int replay_count = 0;
    // The replay on each port, by port.
    const replay_control* port_replays[UART_COUNT] = {};
};

// From now on every key typed in the terminal passes the machine's keys
// first; their replay commands act on the capture replays among the `count`
// lines of `wiring` (each one once, however many ports it is wired to).
void replay_keys_install(serial_line* const wiring[], int count);
// The replay the keys steer on port `index` (0 = COM1), or nullptr.
const replay_control* replay_keys_replay(int index);
