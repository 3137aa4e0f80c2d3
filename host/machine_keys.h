// The machine's own keys: Ctrl-A, which the program never sees, then a
// command key that steers a replay (pause, step, speed, seek), shows or hides
// the status line, shows these keys, or quits. Ctrl-A Ctrl-A types one
// Ctrl-A through to the program; every key not after a Ctrl-A is the
// program's. A pure state machine: the host gives it the actions and it
// calls them.
//
// Wiring, in the terminal's key path:
//   if (!machine_keys_take(word)) machine_key_push(word);
// and on the status line, when machine_keys_status() is not empty, its text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/keyboard.h"

// What the machine does for its keys. Every member may be nullptr (the key
// then does nothing).
struct machine_key_actions {
    // Pause (true) or resume (false) the replays.
    void (*pause)(bool paused);
    // Hand over one more sentence (the replays are paused first).
    void (*step)();
    // The replay speed as a fraction: 1/4 to 64/1.
    void (*set_speed)(unsigned numerator, unsigned denominator);
    // Back (negative) or forward by `seconds` of capture time.
    void (*seek)(int seconds);
    // Back to the start of the capture.
    void (*to_start)();
    // Show or hide the status line.
    void (*toggle_status)();
    // Show machine_keys_help().
    void (*help)();
    // End the run.
    void (*quit)();
};

// The replay speeds, slowest first.
struct replay_speed {
    unsigned numerator;
    unsigned denominator;
    const char* text;  // "x1/4"
};
constexpr replay_speed REPLAY_SPEEDS[] = {
    {1, 4, "x1/4"}, {1, 2, "x1/2"}, {1, 1, "x1"},   {2, 1, "x2"},   {4, 1, "x4"},
    {8, 1, "x8"},   {16, 1, "x16"}, {32, 1, "x32"}, {64, 1, "x64"},
};
constexpr int NORMAL_SPEED = 2;  // x1

// The keys' state, a part of the run (host/run.h) (writer:
// machine_keys_install and machine_keys_take).
struct machine_keys_state {
    static constexpr std::size_t MESSAGE_SIZE = 64;
    const machine_key_actions* actions = nullptr;
    bool pending = false;
    bool paused = false;
    int speed = NORMAL_SPEED;
    char message[MESSAGE_SIZE] = "";
};

// The prefix, Ctrl-A: the scan code of A, and A's code less 64.
constexpr std::uint8_t MACHINE_PREFIX_CHAR = 'A' - machine_keyboard::CONTROL_OFFSET;
constexpr std::uint16_t MACHINE_PREFIX_KEY =
    machine_keyboard::keystroke(machine_keyboard::char_scan('A'), MACHINE_PREFIX_CHAR);

// The actions from now on (nullptr: none); also forgets a pending prefix,
// the pause, the speed and the message.
void machine_keys_install(const machine_key_actions* actions);
// A keystroke word (scan code << 8 | character) from the keyboard: true when
// it was the machine's, false when it goes on to the program as it is (the
// second Ctrl-A of Ctrl-A Ctrl-A included).
bool machine_keys_take(std::uint16_t key);
// What the status line should say for the keys, or "" when nothing: the
// pending prefix, the last command's message until the next key (an
// unknown key, a speed at its end), or the pause.
const char* machine_keys_status();
// The speed now, as REPLAY_SPEEDS gives it, and whether the replays are paused.
const replay_speed& machine_keys_speed();
bool machine_keys_paused();
// The list of the keys, one a line.
const char* machine_keys_help();
// The keys for --help: two to a line, with what the status line shows.
const char* machine_keys_usage();
