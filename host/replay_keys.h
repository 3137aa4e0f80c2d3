// The machine's keys in a terminal run: Ctrl-A and its command keys steer
// every replayed capture, show or hide the status line, show the keys, or
// end the run (host/machine_keys.h has the keys themselves).
#pragma once

#include "lines/file_line.h"
#include "machine/line.h"

// From now on every key typed in the terminal passes the machine's keys
// first; their replay commands act on the capture replays among the `count`
// lines of `wiring` (each one once, however many ports it is wired to).
void replay_keys_install(serial_line* const wiring[], int count);
// The replay the keys steer on port `index` (0 = COM1), or nullptr.
const replay_control* replay_keys_replay(int index);
