// The machine's keys: the Ctrl-A prefix, its command table, and what the
// status line says about them.
#include "host/machine_keys.h"

#include <array>
#include <cstdio>

#include "host/run.h"

namespace {

// Turns the keystrokes after a Ctrl-A into calls on the host's actions, and keeps the text the
// status line shows about them. Each key goes through machine_keys_take, which arms the prefix,
// then looks the next key up in the command table and hands it to run, or to unknown when nothing
// matches. Pause, speed, pending prefix and message live in the run's shared state, so the status,
// speed and pause queries read what the last key left there. machine_keys_install comes first,
// since it sets the actions and resets that state.
constexpr int SEEK_SHORT_SECONDS = 10;
constexpr int SEEK_LONG_SECONDS = 60;
constexpr int SPEED_COUNT = static_cast<int>(sizeof REPLAY_SPEEDS / sizeof REPLAY_SPEEDS[0]);
constexpr char FIRST_PRINTABLE = ' ';
constexpr char LAST_PRINTABLE = '~';

// Several keys may share one of these: the four bracket keys are all seek and differ only in their
// seconds.
enum class command : std::uint8_t { pause, step, slower, faster, seek, to_start, status, help, quit };

// A command key: its character, what it does, and the seconds of a seek.
struct command_key {
    char key;
    command what;
    int seconds;
};
// The lookup compares characters exactly, so a letter needs an entry for each case.
constexpr std::array<command_key, 17> COMMAND_KEYS = {{
    {' ', command::pause, 0},
    {'.', command::step, 0},
    {'-', command::slower, 0},
    {'+', command::faster, 0},
    {'=', command::faster, 0},  // the + key without Shift
    {'[', command::seek, -SEEK_SHORT_SECONDS},
    {']', command::seek, SEEK_SHORT_SECONDS},
    {'{', command::seek, -SEEK_LONG_SECONDS},
    {'}', command::seek, SEEK_LONG_SECONDS},
    {'0', command::to_start, 0},
    {'s', command::status, 0},
    {'S', command::status, 0},
    {'h', command::help, 0},
    {'H', command::help, 0},
    {'?', command::help, 0},
    {'x', command::quit, 0},
    {'X', command::quit, 0},
}};

constexpr char HELP_TEXT[] = "Ctrl-A, then:\n"
                             "  Space    pause or resume the replay\n"
                             "  .        one sentence more, paused\n"
                             "  - +      slower, faster (x1/4 to x64)\n"
                             "  [ ]      back, forward 10 s of capture time\n"
                             "  { }      back, forward 60 s\n"
                             "  0        back to the start\n"
                             "  s        show or hide the status line\n"
                             "  h        these keys\n"
                             "  x        quit\n"
                             "  Ctrl-A   a Ctrl-A for the program\n";
// The same keys in two columns, for --help.
constexpr char USAGE_TEXT[] = "The machine's keys: Ctrl-A, which the program never sees, then\n"
                              "  Space   pause or resume the replays     .     one sentence more, paused\n"
                              "  - +     slower, faster (x1/4 to x64)     [ ]   back, forward 10 s\n"
                              "  { }     back, forward 60 s               0     back to the start\n"
                              "  s       show or hide the status line     h     these keys\n"
                              "  x       quit                             Ctrl-A a Ctrl-A for the program\n"
                              "Seconds are the capture's own, from its times. While Ctrl-A waits for its\n"
                              "key, and while paused, the status line says so; every other key is the\n"
                              "program's.\n";
constexpr char PREFIX_TEXT[] = "Ctrl-A: command key? (h: help)";
constexpr char PAUSED_TEXT[] = "paused (Ctrl-A Space: resume)";

// The keys' part of the run.
machine_keys_state& state() { return the_run.keys; }

// Runs one command.
void run(const command_key& c) {
    // With no actions installed, an all-null set stands in, so each case tests only its own
    // pointer. Pause and speed still change in the state.
    const machine_key_actions none{};
    const machine_key_actions& a = state().actions != nullptr ? *state().actions : none;
    switch (c.what) {
    case command::pause:
        state().paused = !state().paused;
        if (a.pause != nullptr) a.pause(state().paused);
        return;
    case command::step:
        // The host hears of the pause before the step, and only if the replay was running; a
        // second step in a row calls step alone.
        if (!state().paused) {
            state().paused = true;
            if (a.pause != nullptr) a.pause(true);
        }
        if (a.step != nullptr) a.step();
        return;
    case command::slower:
    case command::faster: {
        const int next = state().speed + (c.what == command::faster ? 1 : -1);
        // At x64 the index is 8, so faster gives 9, which equals SPEED_COUNT: the speed stays,
        // set_speed is not called and the message reads "speed x64 is the fastest".
        if (next < 0 || next >= SPEED_COUNT) {
            std::snprintf(state().message, sizeof state().message, "speed %s is the %s",
                          REPLAY_SPEEDS[state().speed].text, next < 0 ? "slowest" : "fastest");
            return;
        }
        // Stored before the call, so that machine_keys_speed already gives the new speed inside
        // set_speed.
        state().speed = next;
        if (a.set_speed != nullptr)
            a.set_speed(REPLAY_SPEEDS[state().speed].numerator, REPLAY_SPEEDS[state().speed].denominator);
        return;
    }
    case command::seek:
        if (a.seek != nullptr) a.seek(c.seconds);
        return;
    case command::to_start:
        if (a.to_start != nullptr) a.to_start();
        return;
    case command::status:
        if (a.toggle_status != nullptr) a.toggle_status();
        return;
    case command::help:
        if (a.help != nullptr) a.help();
        return;
    case command::quit:
        if (a.quit != nullptr) a.quit();
        return;
    }
}

// The message for a key that is no command: the key as it types, or its codes.
void unknown(std::uint16_t key) {
    // The low byte decides the wording: q shows as itself, Ctrl-B (2) as "Ctrl-B" since 2 + 64 is
    // B, and a key without a character as its two codes.
    const char c = static_cast<char>(key & machine_keyboard::CHAR_MASK);
    if (c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE)
        std::snprintf(state().message, sizeof state().message, "Ctrl-A %c: unknown; Ctrl-A h for help", c);
    else if (c > 0 && c < machine_keyboard::CONTROL_CODES)
        std::snprintf(state().message, sizeof state().message, "Ctrl-A Ctrl-%c: unknown; Ctrl-A h for help",
                      c + machine_keyboard::CONTROL_OFFSET);
    else
        std::snprintf(state().message, sizeof state().message, "Ctrl-A key %d,%d: unknown; Ctrl-A h for help",
                      static_cast<int>(static_cast<unsigned char>(c)), machine_keyboard::scan_of(key));
}

}  // namespace

// Keeps the pointer, not a copy, so the actions must outlive their use here. The reset calls none
// of them: the host has to start out running at x1 itself.
void machine_keys_install(const machine_key_actions* installed) {
    state().actions = installed;
    state().pending = false;
    state().paused = false;
    state().speed = NORMAL_SPEED;
    state().message[0] = '\0';
}

bool machine_keys_take(std::uint16_t key) {
    // Only the character byte counts, whatever the scan code.
    const bool is_prefix = (key & machine_keyboard::CHAR_MASK) == MACHINE_PREFIX_CHAR;
    // A message lasts until the next key.
    state().message[0] = '\0';
    if (!state().pending) {
        if (!is_prefix) return false;
        state().pending = true;
        return true;
    }
    // Cleared before anything else, so one key uses up the prefix even when it is unknown.
    state().pending = false;
    // The second Ctrl-A goes on to the program, ahead of the table lookup.
    if (is_prefix) return false;
    const char c = static_cast<char>(key & machine_keyboard::CHAR_MASK);
    for (const command_key& k : COMMAND_KEYS) {
        // A key without a character matches no command and is reported by its codes.
        if (k.key == c && c != '\0') {
            run(k);
            return true;
        }
    }
    unknown(key);
    return true;
}

// The pending prefix comes first, then a message, then the pause, which shows again once the next
// key clears the message. A returned message points into the state and changes with later keys.
const char* machine_keys_status() {
    if (state().pending) return PREFIX_TEXT;
    if (state().message[0] != '\0') return state().message;
    return state().paused ? PAUSED_TEXT : "";
}

// The index stays in range because run refuses a step past either end.
const replay_speed& machine_keys_speed() { return REPLAY_SPEEDS[state().speed]; }

bool machine_keys_paused() { return state().paused; }

const char* machine_keys_help() { return HELP_TEXT; }
const char* machine_keys_usage() { return USAGE_TEXT; }
