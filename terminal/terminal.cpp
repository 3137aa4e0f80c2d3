// The terminal front end's start and stop: the 80x25 screen drawn with
// ncursesw at the top left of the user's terminal, the terminal's keys fed to
// the BIOS keyboard buffer, and the terminal restored on every way out.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "console/frontend.h"
#include "machine/host.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace terminal_internal {

constinit terminal_state tty;

namespace {

// Wait after a lone Esc for the rest of a key's escape sequence.
constexpr int ESCAPE_DELAY_MS = 25;

// True when the locale's character set is UTF-8.
bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

}  // namespace terminal_internal

using namespace terminal_internal;

// Start the terminal front end on standard output, its keys from standard
// input or the controlling terminal.
bool terminal_start() {
    if (tty.active) return true;
    if (!isatty(STDOUT_FILENO) || !open_key_input()) {
        std::fputs("The screen needs a terminal on standard input and output (or --headless).\n", stderr);
        return false;
    }
    tcgetattr(tty.input_fd, &tty.saved_termios);
    // Only the character set comes from the user's locale: the numeric
    // conventions stay those of the C locale, so that formatted and scanned
    // numbers keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    tty.utf8 = locale_is_utf8();
    if (!watch_resize()) {
        std::fprintf(stderr, "Cannot watch the terminal's size: %s\n", std::strerror(errno));
        close_key_input();
        return false;
    }
    tty.screen = newterm(nullptr, stdout, tty.input_file);
    if (tty.screen == nullptr) {
        std::fputs("Cannot use this terminal (is TERM set?).\n", stderr);
        unwatch_resize();
        close_key_input();
        return false;
    }
    // cbreak, not raw: Ctrl-C stays an interrupt signal for the machine.
    cbreak();
    // No flow control by the terminal: Ctrl-S and Ctrl-Q are keys for the
    // receiver, and a typed Ctrl-S must not stop the screen's output.
    termios modes{};
    if (tcgetattr(tty.input_fd, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(tty.input_fd, TCSANOW, &modes);
        def_prog_mode();
    }
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    // An update is written whole: no poll for typed-ahead keys before it.
    typeahead(-1);

    capture_reset_sequence();
    tty.direct = direct_output_set_up();

    tty.to_status_line = nullptr;
    tty.shown_title[0] = '\0';
    (void)has_title_status();
    tty.active = 1;
    tty.cursor_visible = true;
    tty.shadow_valid = false;
    tty.too_small_shown = false;
    tty.status_shown = false;
    tty.view_top = 0;
    // A machine that cannot watch the keys and the resizes has no terminal.
    if (!machine_watch_fd(tty.input_fd, on_terminal_input, nullptr) ||
        !machine_watch_fd(tty.winch_pipe[0], on_resize, nullptr)) {
        terminal_stop();
        std::fputs("Cannot watch the terminal's input.\n", stderr);
        return false;
    }
    watch_status_timer();
    if (!tty.exit_registered) {
        machine_at_exit([](int) { terminal_finish(); });
        tty.exit_registered = true;
    }
    tty.present_pending = false;
    console_set_present(present_terminal);
    machine_before_halt(show_pending);
    // Until the screen has been given back once and taken again, ncurses
    // writes out what it has at every cursor movement of an update, a write
    // a changed stretch. Given back here, before anything is drawn, and taken
    // again by the first update, every update is one write.
    endwin();
    draw(true);
    return true;
}

// Give the terminal back as it was.
void terminal_stop() {
    if (!tty.active) return;
    show_pending();
    machine_before_halt(nullptr);
    tty.active = 0;
    console_set_present(nullptr);
    machine_unwatch_fd(tty.input_fd);
    machine_unwatch_fd(tty.winch_pipe[0]);
    unwatch_status_timer();
    endwin();
    if (tty.title_pushed) {
        std::fflush(stdout);
        ssize_t written = write(STDOUT_FILENO, TITLE_POP, sizeof TITLE_POP - 1);
        (void)written;
        tty.title_pushed = false;
    }
    delscreen(tty.screen);
    tty.screen = nullptr;
    unwatch_resize();
    close_key_input();
}

// The normal way out: the terminal given back, and the monitor's last screen
// left on it below what it showed before, the cursor on the line after.
void terminal_finish() {
    if (!tty.active) return;
    terminal_stop();
    print_final_screen();
}
