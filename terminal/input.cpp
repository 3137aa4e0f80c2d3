// The terminal's keys into the BIOS keyboard buffer: where they come from,
// Esc as Alt, pastes longer than the buffer, and the note of keys not sent.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

#include "console/cp437.h"
#include "machine/clock.h"
#include "machine/host.h"
#include "terminal/keyboard.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace terminal_internal {

namespace {

// The terminal that the keys come from when standard input is not one.
constexpr char CONTROLLING_TERMINAL[] = "/dev/tty";
constexpr wchar_t ESC = 27;
// How long the note of keys not sent is said.
constexpr std::uint64_t NOTE_SHOWN_NS = 8'000'000'000;

// The key code for the key table: curses key codes as they are, characters
// in code page 437 (-1 for a character the PC has not got).
int key_code(int rc, wint_t wch) {
    if (rc == KEY_CODE_YES || wch < static_cast<wint_t>(ASCII_CODES)) return static_cast<int>(wch);
    return cp437_from_unicode(static_cast<char32_t>(wch));
}

// Push a keystroke word, counting the keys that are not sent.
void push_key(std::uint16_t word) {
    if (word == 0)
        ++tty.keys_unknown;
    else if (!machine_key_push(word))
        ++tty.keys_cut;
}

// Says what the last read could not send, when anything.
void note_unsent_keys() {
    if (tty.keys_cut == 0 && tty.keys_unknown == 0) return;
    int used = 0;
    if (tty.keys_cut != 0)
        used = std::snprintf(tty.note, sizeof tty.note, "paste cut: %u key%s not sent", tty.keys_cut,
                             tty.keys_cut == 1 ? "" : "s");
    if (tty.keys_unknown != 0 && used >= 0 && static_cast<std::size_t>(used) < sizeof tty.note)
        std::snprintf(tty.note + used, sizeof tty.note - static_cast<std::size_t>(used),
                      "%s%u key%s not sent: no PC key", used != 0 ? "; " : "", tty.keys_unknown,
                      tty.keys_unknown == 1 ? "" : "s");
    tty.keys_cut = 0;
    tty.keys_unknown = 0;
    tty.note_until_ns = host_monotonic_ns() + NOTE_SHOWN_NS;
    tty.status_stale = true;
}

}  // namespace

// The watched terminal descriptor is readable, or has hung up: a terminal
// that went away without a SIGHUP (one that is not the controlling
// terminal) ends the run as a hang-up does, instead of being reported
// ready by every poll from now on.
void on_terminal_input(void*, int fd) {
    pollfd terminal{fd, POLLIN, 0};
    if (poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        machine_unwatch_fd(fd);
        raise(SIGHUP);
        return;
    }
    terminal_read_keys();
}

// The terminal the keys come from: standard input when it is one, else the
// controlling terminal (standard input then carries a line, as in
// `cat capture | nmeamon --com1=-`); false when there is none.
bool open_key_input() {
    tty.input_fd = STDIN_FILENO;
    tty.input_file = stdin;
    if (isatty(STDIN_FILENO)) return true;
    const int fd = open(CONTROLLING_TERMINAL, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    tty.input_file = fdopen(fd, "r");
    if (tty.input_file == nullptr || !isatty(fd)) {
        if (tty.input_file != nullptr)
            std::fclose(tty.input_file);
        else
            close(fd);
        tty.input_file = nullptr;
        return false;
    }
    tty.input_fd = fd;
    return true;
}

// Undo open_key_input.
void close_key_input() {
    if (tty.input_file != nullptr && tty.input_file != stdin) std::fclose(tty.input_file);
    tty.input_file = nullptr;
    tty.input_fd = STDIN_FILENO;
}

}  // namespace terminal_internal

using namespace terminal_internal;

// Every key waiting on the terminal, as PC keystrokes. Esc followed at once
// by another key is that key with Alt, as terminals send Meta.
void terminal_read_keys() {
    if (!tty.active) return;
    wint_t wch = 0;
    int rc = ERR;
    bool held = false;
    for (;;) {
        if (!held) rc = wget_wch(stdscr, &wch);
        held = false;
        if (rc == ERR) break;
        if (rc == KEY_CODE_YES && wch == KEY_RESIZE) {
            draw(true);
            continue;
        }
        if (rc == OK && wch == static_cast<wint_t>(ESC)) {
            wint_t next = 0;
            int next_rc = wget_wch(stdscr, &next);
            if (next_rc != ERR) {
                std::uint16_t alt = terminal_key_from_curses(key_code(next_rc, next), true);
                if (alt != 0) {
                    push_key(alt);
                    continue;
                }
                // No Alt form: Esc, then the key on its own.
                rc = next_rc;
                wch = next;
                held = true;
            }
            push_key(terminal_key_from_curses(ESC, false));
            continue;
        }
        push_key(terminal_key_from_curses(key_code(rc, wch), false));
    }
    note_unsent_keys();
    if (!tty.too_small_shown && draw_status(false)) show_changes();
}

const char* terminal_note() {
    if (tty.note[0] != '\0' && host_monotonic_ns() >= tty.note_until_ns) tty.note[0] = '\0';
    return tty.note;
}
