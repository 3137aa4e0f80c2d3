// The headless runner: a run on virtual time whose input is the script's
// timeline or the lines' own ends, moved on whenever the program halts with
// nothing pending, and ended by a SIGTERM when the input is done.
#pragma once

#include <cstddef>

#include "machine/uart.h"

struct script_timeline;
class script_line;
class serial_line;

// Halts allowed after the end-of-input SIGTERM before the machine gives up.
constexpr int HALTS_AFTER_TERM = 1000;
// Exit status when the program does not end after the end of its input.
constexpr int EXIT_PROGRAM_DID_NOT_END = 3;

// The runner's state, a part of the run (host/run.h).
struct headless_state {
    // The script a run plays and the line it drives, or nullptr for both
    // (writer: the boot and the tests).
    const script_timeline* active_script = nullptr;
    script_line* active_script_line = nullptr;
    // Where a headless run's input stands.
    enum class input_state : unsigned char { running, term_sent };
    input_state input = input_state::running;
    int halts_after_term = 0;
    std::size_t script_cursor = 0;
    // The lines a scripted run replays to their end (writer: headless_wait_for).
    static constexpr int WAITED_LINES_MAX = UART_COUNT;
    const serial_line* waited_lines[WAITED_LINES_MAX] = {};
    int waited_count = 0;
};

// The runner's state for a fresh run; no script, no line waited for.
void headless_reset();
// With a script: a line whose input ends by itself (a capture), which the
// run replays to its end before the end-of-input SIGTERM, the script done
// too (writer: the boot).
void headless_wait_for(const serial_line* line);
// The host's hooks: the check at every halt, and the input moving on at a
// halt with nothing due (true when something happened).
void headless_halting();
bool headless_advance();
