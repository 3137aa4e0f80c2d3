// The terminal front end: the 80x25 screen drawn with ncursesw at the top
// left of the user's terminal, the terminal's keys fed to the BIOS keyboard
// buffer, and the terminal restored on every way out.
#define NCURSES_WIDECHAR 1

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "console/cp437.h"
#include "console/frontend.h"
#include "terminal/keyboard.h"
#include "console/screen.h"
#include "terminal/terminal.h"
#include "machine/clock.h"
#include "machine/host.h"

namespace {

// Wait after a lone Esc for the rest of a key's escape sequence.
constexpr int ESCAPE_DELAY_MS = 25;
// The status line is filled again at most this often while what it shows
// moves (the rates while bytes flow), and not at all while nothing does.
constexpr std::uint64_t STATUS_INTERVAL_NS = 500'000'000;
// The timer's refresh comes this much later, so that while the screen changes
// the refreshes at its updates come first and the timer does not go off.
constexpr std::uint64_t STATUS_TIMER_SLACK_NS = 250'000'000;
constexpr int STATUS_ROW = SCREEN_ROWS;  // the row below the screen, from 0
// A terminal of one row less (80x24, the common default) shows 24 rows of the
// screen: rows 1 to 24, or 2 to 25 while the cursor is on row 25.
constexpr int SHORT_ROWS = SCREEN_ROWS - 1;
// The marks beside the view of a short terminal: rows hidden above, below.
constexpr std::uint8_t CP437_UP_TRIANGLE = 30;
constexpr std::uint8_t CP437_DOWN_TRIANGLE = 31;
// The terminal that the keys come from when standard input is not one.
constexpr char CONTROLLING_TERMINAL[] = "/dev/tty";
constexpr int STATUS_SIZE = 256;  // the longest status text, NUL included
constexpr wchar_t ESC = 27;
constexpr int ASCII_CODES = 128;

// Sequences written by the emergency restore; captured from the terminal's
// description at start, so that the fault path needs no library call.
constexpr char FALLBACK_RESET[] = "\033[0m\033[?25h\033[?1049l";
char reset_sequence[256];
std::size_t reset_length = 0;
struct termios saved_termios;

volatile std::sig_atomic_t active = 0;
// Where the keys come from: standard input, or the controlling terminal when
// standard input carries a line.
int input_fd = STDIN_FILENO;
std::FILE* input_file = nullptr;
// The first screen row shown (from 0): 1 while a short terminal follows the
// cursor onto row 25.
int view_top = 0;
// The terminal's own status line (or title), for a status line with no row.
const char* to_status_line = nullptr;
const char* from_status_line = nullptr;
char shown_title[STATUS_SIZE];
bool exit_registered = false;
bool utf8 = false;
SCREEN* terminal = nullptr;
int winch_pipe[2] = {-1, -1};
// Wakes the machine's idle poll to refresh the status line: set to go off
// once, an interval after the last refresh that changed the text.
int status_timer = -1;
bool status_timer_set = false;
struct sigaction saved_winch;
struct sigaction saved_tstp;
// The note the suspend key leaves in the resize pipe; a resize leaves 0.
constexpr char SUSPEND_NOTE = 'z';

void (*status_source)(char* buf, int size) = nullptr;
std::uint64_t status_time_ns = 0;
bool status_shown = false;
char shown_status[STATUS_SIZE];  // the status row's text as last drawn
// Hidden by the user; filled again at the next update.
bool status_hidden = false;
bool status_stale = false;

// The help shown over the screen, and until when (host monotonic time).
constexpr std::uint64_t HELP_SHOWN_NS = 8'000'000'000;
constexpr int HELP_COLUMN = 1;
const char* help_text = nullptr;
std::uint64_t help_until_ns = 0;

// What the terminal shows of the 80x25 screen, to draw only what changed.
std::uint8_t shadow[SCREEN_ROWS][SCREEN_COLS];
bool shadow_valid = false;
std::uint64_t drawn_generation = 0;
bool cursor_visible = true;
bool too_small_shown = false;

// Show or hide the terminal's cursor, only when that changes.
void show_cursor(bool visible) {
    if (visible == cursor_visible) return;
    cursor_visible = visible;
    curs_set(visible ? 1 : 0);
}

// One character code at a terminal position, as its glyph.
void draw_code(int y, int x, std::uint8_t code, attr_t attrs) {
    if (utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(code)), L'\0'};
        cchar_t cell;
        setcchar(&cell, text, attrs, 0, nullptr);
        mvadd_wch(y, x, &cell);
    } else {
        mvaddch(y, x, static_cast<chtype>(static_cast<unsigned char>(cp437_ascii(code))) | attrs);
    }
}

// True when the terminal's description offers a status line of its own
// (tmux and xterm show it as the window's title).
bool has_title_status() {
    const char* to = tigetstr("tsl");
    const char* from = tigetstr("fsl");
    if (to == nullptr || to == reinterpret_cast<const char*>(-1)) return false;
    to_status_line = to;
    from_status_line = from != nullptr && from != reinterpret_cast<const char*>(-1) ? from : "";
    return true;
}

// The title waiting to be written (its sequence whole: the status line's
// start, the text, its end) and its length; written after the screen's
// update, never inside it.
char pending_title[2 * STATUS_SIZE];
std::size_t pending_title_length = 0;

// Writes all of `data` on the terminal, waiting while it takes no more, so
// that no sequence is ever left cut short.
void write_whole(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return;
    }
}

// Puts the terminal's own status line with `text` in the pending title.
void set_pending_title(const char* text) {
    const char* start = tiparm(to_status_line, 0);
    if (start == nullptr) start = to_status_line;
    const int n = std::snprintf(pending_title, sizeof pending_title, "%s%s%s", start, text, from_status_line);
    pending_title_length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof pending_title - 1);
}

// The pending title out to the terminal once everything the library has
// buffered is out: a title and a screen update never mix their bytes.
void write_pending_title() {
    if (pending_title_length == 0) return;
    std::fflush(stdout);
    write_whole(pending_title, pending_title_length);
    pending_title_length = 0;
}

// The status text in the terminal's own status line, when it has one and the
// text changed: led by the rows a short terminal shows, control characters
// left out so that the text cannot end the sequence. It goes out after the
// next refresh.
bool write_title_status() {
    if (to_status_line == nullptr) return false;
    char text[STATUS_SIZE] = {};
    int used = 0;
    if (LINES < SCREEN_ROWS)
        used =
            std::snprintf(text, sizeof text, "[rows %d-%d of %d] ", view_top + 1, view_top + SHORT_ROWS, SCREEN_ROWS);
    status_source(text + used, STATUS_SIZE - used);
    text[STATUS_SIZE - 1] = '\0';
    for (char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < ' ' || static_cast<unsigned char>(*c) >= ASCII_CODES) *c = '?';
    if (std::strcmp(text, shown_title) == 0) return false;
    std::memcpy(shown_title, text, sizeof shown_title);
    set_pending_title(text);
    return true;
}

// The status line on the terminal's 26th row, as wide as the terminal, its
// bytes shown as glyphs; filled again when `force`d or when the last filling
// is an interval old.
bool draw_status(bool force) {
    if (status_source == nullptr) return false;
    const std::uint64_t now = host_monotonic_ns();
    if (status_stale) force = true;
    if (!force && status_shown && now - status_time_ns < STATUS_INTERVAL_NS) return false;
    status_time_ns = now;
    status_stale = false;
    char text[STATUS_SIZE] = {};
    if (status_hidden) {
        if (status_shown) return false;
        status_shown = true;
        if (LINES <= STATUS_ROW) return false;
        for (int col = 0; col < COLS; ++col) draw_code(STATUS_ROW, col, ' ', A_NORMAL);
        return true;
    }
    if (LINES <= STATUS_ROW) {
        status_shown = true;
        return write_title_status();
    }
    int width = COLS < STATUS_SIZE - 1 ? COLS : STATUS_SIZE - 1;
    // The source fits its text to the terminal's width.
    status_source(text, width + 1);
    text[STATUS_SIZE - 1] = '\0';
    // The same text again draws nothing and needs no update.
    if (status_shown && std::strcmp(text, shown_status) == 0) return false;
    std::memcpy(shown_status, text, sizeof shown_status);
    std::size_t length = std::strlen(text);
    for (int col = 0; col < width; ++col) {
        std::uint8_t code = static_cast<std::size_t>(col) < length ? static_cast<std::uint8_t>(text[col]) : ' ';
        draw_code(STATUS_ROW, col, code, A_REVERSE);
    }
    status_shown = true;
    return true;
}

// The status timer goes off an interval (and the slack) after the last refresh.
void set_status_timer() {
    if (status_timer < 0) return;
    const std::uint64_t at = status_time_ns + STATUS_INTERVAL_NS + STATUS_TIMER_SLACK_NS;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at / NS_PER_SECOND);
    when.it_value.tv_nsec = static_cast<long>(at % NS_PER_SECOND);
    status_timer_set = timerfd_settime(status_timer, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

// The status line filled again (see draw_status); when its text changed it
// may go on changing, and the timer is set for the next refresh.
bool refresh_status(bool force) {
    if (!draw_status(force)) return false;
    if (!status_hidden) set_status_timer();
    return true;
}

// The message shown instead of the screen while the terminal is too small.
void draw_too_small() {
    char message[64];
    std::snprintf(message, sizeof message, "Terminal too small: need %dx%d, have %dx%d", SCREEN_COLS, SHORT_ROWS, COLS,
                  LINES);
    int length = static_cast<int>(std::strlen(message));
    int x = COLS > length ? (COLS - length) / 2 : 0;
    erase();
    clearok(curscr, TRUE);
    mvaddnstr(LINES / 2, x, message, COLS);
    show_cursor(false);
    refresh();
    too_small_shown = true;
    shadow_valid = false;
}

// The cursor where the console's cursor stands (hidden off the screen), and
// everything drawn since the last refresh out to the terminal.
void show_changes() {
    const int row = screen_cursor_row() - 1 - view_top;
    if (screen_cursor_off_screen() || row < 0 || row >= LINES) {
        show_cursor(false);
    } else {
        show_cursor(true);
        move(row, screen_cursor_col() - 1);
    }
    refresh();
    write_pending_title();
}

// The first screen row a terminal of `LINES` rows shows: a short terminal
// follows the cursor onto row 25 and back onto row 1, and otherwise stays.
int follow_cursor() {
    if (LINES >= SCREEN_ROWS) return 0;
    if (screen_cursor_off_screen()) return view_top;
    const int row = screen_cursor_row() - 1;
    if (row >= view_top + SHORT_ROWS) return row - SHORT_ROWS + 1;
    if (row < view_top) return row;
    return view_top;
}

// The marks in the column right of the screen, when the terminal has one:
// rows hidden above the view, rows hidden below it.
void draw_view_marks() {
    if (COLS <= SCREEN_COLS || LINES >= SCREEN_ROWS) return;
    draw_code(0, SCREEN_COLS, view_top > 0 ? CP437_UP_TRIANGLE : ' ', view_top > 0 ? A_REVERSE : A_NORMAL);
    const bool below = view_top + SHORT_ROWS < SCREEN_ROWS;
    draw_code(SHORT_ROWS - 1, SCREEN_COLS, below ? CP437_DOWN_TRIANGLE : ' ', below ? A_REVERSE : A_NORMAL);
}

// The help over the top rows of the screen while it is shown; once its time
// is up, true (once) so that the screen is drawn again without it.
bool draw_help() {
    if (help_text == nullptr) return false;
    if (host_monotonic_ns() >= help_until_ns) {
        help_text = nullptr;
        return true;
    }
    const int rows = LINES < SCREEN_ROWS ? SHORT_ROWS : SCREEN_ROWS;
    int row = 0;
    for (const char* line = help_text; *line != '\0' && row < rows; ++row) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : static_cast<long>(std::strlen(line)));
        for (int col = 0; col < SCREEN_COLS - 2 * HELP_COLUMN; ++col)
            draw_code(row, HELP_COLUMN + col, col < length ? static_cast<std::uint8_t>(line[col]) : ' ', A_REVERSE);
        line += length;
        if (*line == '\n') ++line;
    }
    return false;
}

// Bring the terminal up to date with the screen model: changed cells, the
// cursor, and the status line when due; one refresh.
void draw(bool full) {
    if (LINES < SHORT_ROWS || COLS < SCREEN_COLS) {
        if (full || !too_small_shown) draw_too_small();
        return;
    }
    const bool help_shown = help_text != nullptr;
    if (draw_help()) full = true;
    const int top = follow_cursor();
    if (top != view_top) {
        view_top = top;
        full = true;
    }
    if (too_small_shown || full) {
        erase();
        clearok(curscr, TRUE);
        too_small_shown = false;
        shadow_valid = false;
        status_shown = false;
    }
    bool changed = !shadow_valid || screen_generation() != drawn_generation;
    if (changed) {
        // A row at a time: most calls change one or two rows.
        char text[SCREEN_COLS + 1];
        const int shown = LINES < SCREEN_ROWS ? SHORT_ROWS : SCREEN_ROWS;
        for (int row = view_top; row < view_top + shown; ++row) {
            screen_row_bytes(row + 1, text);
            if (shadow_valid && std::memcmp(shadow[row], text, SCREEN_COLS) == 0) continue;
            for (int col = 0; col < SCREEN_COLS; ++col) {
                const auto code = static_cast<std::uint8_t>(text[col]);
                if (shadow_valid && shadow[row][col] == code) continue;
                shadow[row][col] = code;
                draw_code(row - view_top, col, code, A_NORMAL);
            }
        }
        if (!shadow_valid) draw_view_marks();
        shadow_valid = true;
        drawn_generation = screen_generation();
    }
    // The help stays over what was drawn under it.
    if (help_shown && changed) (void)draw_help();
    bool status = refresh_status(!status_shown);
    if (changed || status) show_changes();
}

// Whether console calls have drawn since the terminal was last updated.
bool present_pending = false;

// The present hook: the output of the console call is shown at the next
// halt, together with everything else drawn until then.
void present_terminal() {
    if (active) present_pending = true;
}

// Before the machine waits: one update for everything the console calls
// since the last one have drawn. While the status timer is off the status
// line had stopped changing: the wake that led here (bytes, a key, a line's
// state) may have changed it.
void show_pending() {
    if (!active) return;
    if (present_pending || status_stale) {
        present_pending = false;
        draw(false);
    } else if (!status_timer_set && !too_small_shown && refresh_status(true)) {
        show_changes();
    }
}

// The key code for the key table: curses key codes as they are, characters
// in code page 437 (-1 for a character the PC has not got).
int key_code(int rc, wint_t wch) {
    if (rc == KEY_CODE_YES || wch < static_cast<wint_t>(ASCII_CODES)) return static_cast<int>(wch);
    return cp437_from_unicode(static_cast<char32_t>(wch));
}

// Keys of the last read that could not be sent: the keyboard's queue was
// full (a paste longer than it), or the PC has no key for the character.
// Said for a few seconds.
constexpr std::uint64_t NOTE_SHOWN_NS = 8'000'000'000;
constexpr std::size_t NOTE_SIZE = 96;
unsigned keys_cut = 0;
unsigned keys_unknown = 0;
char note[NOTE_SIZE] = "";
std::uint64_t note_until_ns = 0;

// Push a keystroke word, counting the keys that are not sent.
void push_key(std::uint16_t word) {
    if (word == 0)
        ++keys_unknown;
    else if (!machine_key_push(word))
        ++keys_cut;
}

// Says what the last read could not send, when anything.
void note_unsent_keys() {
    if (keys_cut == 0 && keys_unknown == 0) return;
    int used = 0;
    if (keys_cut != 0)
        used = std::snprintf(note, sizeof note, "paste cut: %u key%s not sent", keys_cut, keys_cut == 1 ? "" : "s");
    if (keys_unknown != 0 && used >= 0 && static_cast<std::size_t>(used) < sizeof note)
        std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), "%s%u key%s not sent: no PC key",
                      used != 0 ? "; " : "", keys_unknown, keys_unknown == 1 ? "" : "s");
    keys_cut = 0;
    keys_unknown = 0;
    note_until_ns = host_monotonic_ns() + NOTE_SHOWN_NS;
    status_stale = true;
}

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

// SIGWINCH: note the resize for the machine's idle poll.
void on_winch(int) {
    int saved_errno = errno;
    char note = 0;
    ssize_t written = write(winch_pipe[1], &note, 1);
    (void)written;
    errno = saved_errno;
}

// SIGTSTP (the suspend key): note it for the machine's idle poll. The
// disposition is the front end's from start to stop, so that ncurses leaves
// it alone instead of setting and restoring it on every update.
void on_tstp(int) {
    int saved_errno = errno;
    char note = SUSPEND_NOTE;
    ssize_t written = write(winch_pipe[1], &note, 1);
    (void)written;
    errno = saved_errno;
}

// Gives the terminal back and stops the process as the suspend key asks; on
// continuing, takes the terminal again and redraws it.
void suspend() {
    endwin();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    reset_prog_mode();
}

// The resize pipe is readable: empty it, suspend when asked, and follow the
// terminal's size.
void on_resize(void*, int fd) {
    char notes[64];
    bool suspend_asked = false;
    ssize_t n;
    while ((n = read(fd, notes, sizeof notes)) > 0) {
        if (std::memchr(notes, SUSPEND_NOTE, static_cast<std::size_t>(n)) != nullptr) suspend_asked = true;
    }
    if (suspend_asked && active) suspend();
    terminal_resized();
}

// The status timer expired: refresh the status line.
void on_status_timer(void*, int fd) {
    std::uint64_t expirations = 0;
    ssize_t got = read(fd, &expirations, sizeof expirations);
    (void)got;
    status_timer_set = false;
    if (!active || too_small_shown) return;
    const bool help_shown = help_text != nullptr;
    if (help_shown && host_monotonic_ns() >= help_until_ns) {
        draw(false);
    } else if (refresh_status(true)) {
        show_changes();
    } else if (help_shown && !status_timer_set) {
        // The help's time runs out on its own.
        set_status_timer();
    }
}

// A timer descriptor for the status line, not yet set.
int open_status_timer() { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

// Add one capability of the terminal's description to the reset sequence.
void capture_reset(const char* capability) {
    const char* text = tigetstr(capability);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    std::size_t length = std::strlen(text);
    if (reset_length + length >= sizeof reset_sequence) return;
    std::memcpy(reset_sequence + reset_length, text, length);
    reset_length += length;
}

// True when the locale's character set is UTF-8.
bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The resize pipe and SIGWINCH handler, installed before the library starts
// so that it leaves resizing to us.
bool watch_resize() {
    if (pipe2(winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_winch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &saved_winch);
    action.sa_handler = on_tstp;
    sigaction(SIGTSTP, &action, &saved_tstp);
    return true;
}

// Undo watch_resize.
void unwatch_resize() {
    if (winch_pipe[0] < 0) return;
    sigaction(SIGWINCH, &saved_winch, nullptr);
    sigaction(SIGTSTP, &saved_tstp, nullptr);
    close(winch_pipe[0]);
    close(winch_pipe[1]);
    winch_pipe[0] = winch_pipe[1] = -1;
}

// The terminal the keys come from: standard input when it is one, else the
// controlling terminal (standard input then carries a line, as in
// `cat capture | nmeamon --com1=-`); false when there is none.
bool open_key_input() {
    input_fd = STDIN_FILENO;
    input_file = stdin;
    if (isatty(STDIN_FILENO)) return true;
    const int fd = open(CONTROLLING_TERMINAL, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    input_file = fdopen(fd, "r");
    if (input_file == nullptr || !isatty(fd)) {
        if (input_file != nullptr)
            std::fclose(input_file);
        else
            close(fd);
        input_file = nullptr;
        return false;
    }
    input_fd = fd;
    return true;
}

// Undo open_key_input.
void close_key_input() {
    if (input_file != nullptr && input_file != stdin) std::fclose(input_file);
    input_file = nullptr;
    input_fd = STDIN_FILENO;
}

}  // namespace

// Start the terminal front end on standard output, its keys from standard
// input or the controlling terminal.
bool terminal_start() {
    if (active) return true;
    if (!isatty(STDOUT_FILENO) || !open_key_input()) {
        std::fputs("The screen needs a terminal on standard input and output (or --headless).\n", stderr);
        return false;
    }
    tcgetattr(input_fd, &saved_termios);
    // Only the character set comes from the user's locale: the numeric
    // conventions stay those of the C locale, so that formatted and scanned
    // numbers keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    utf8 = locale_is_utf8();
    if (!watch_resize()) {
        std::fprintf(stderr, "Cannot watch the terminal's size: %s\n", std::strerror(errno));
        close_key_input();
        return false;
    }
    terminal = newterm(nullptr, stdout, input_file);
    if (terminal == nullptr) {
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
    if (tcgetattr(input_fd, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(input_fd, TCSANOW, &modes);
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

    reset_length = 0;
    capture_reset("sgr0");
    capture_reset("cnorm");
    capture_reset("rmkx");
    capture_reset("rmcup");
    if (reset_length == 0) {
        reset_length = sizeof FALLBACK_RESET - 1;
        std::memcpy(reset_sequence, FALLBACK_RESET, reset_length);
    }

    to_status_line = nullptr;
    shown_title[0] = '\0';
    (void)has_title_status();
    active = 1;
    cursor_visible = true;
    shadow_valid = false;
    too_small_shown = false;
    status_shown = false;
    view_top = 0;
    machine_watch_fd(input_fd, on_terminal_input, nullptr);
    machine_watch_fd(winch_pipe[0], on_resize, nullptr);
    status_timer = open_status_timer();
    status_timer_set = false;
    if (status_timer >= 0) machine_watch_fd(status_timer, on_status_timer, nullptr);
    if (!exit_registered) {
        machine_at_exit([](int) { terminal_finish(); });
        exit_registered = true;
    }
    present_pending = false;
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
    if (!active) return;
    show_pending();
    machine_before_halt(nullptr);
    active = 0;
    console_set_present(nullptr);
    machine_unwatch_fd(input_fd);
    machine_unwatch_fd(winch_pipe[0]);
    if (status_timer >= 0) {
        machine_unwatch_fd(status_timer);
        close(status_timer);
        status_timer = -1;
        status_timer_set = false;
    }
    endwin();
    delscreen(terminal);
    terminal = nullptr;
    unwatch_resize();
    close_key_input();
}

namespace {

// The last screen, printed where the user's terminal stands once it is back
// in its own screen: rows with their trailing blanks cut, in UTF-8 or in the
// ASCII look-alikes as the locale has it.
void print_final_screen() {
    if (utf8) {
        screen_dump_utf8(stdout);
    } else {
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            char text[SCREEN_COLS + 1];
            int end = 0;
            for (int col = 1; col <= SCREEN_COLS; ++col) {
                text[col - 1] = cp437_ascii(screen_char(row, col));
                if (text[col - 1] != ' ') end = col;
            }
            text[end] = '\n';
            std::fwrite(text, 1, static_cast<std::size_t>(end) + 1, stdout);
        }
    }
    std::fflush(stdout);
}

}  // namespace

// The normal way out: the terminal given back, and the monitor's last screen
// left on it below what it showed before, the cursor on the line after.
void terminal_finish() {
    if (!active) return;
    terminal_stop();
    print_final_screen();
}

// The fault path: terminal modes and screen back without the library.
void terminal_emergency_restore() {
    if (!active) return;
    active = 0;
    tcsetattr(input_fd, TCSANOW, &saved_termios);
    std::size_t done = 0;
    while (done < reset_length) {
        ssize_t written = write(STDOUT_FILENO, reset_sequence + done, reset_length - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

// Every key waiting on the terminal, as PC keystrokes. Esc followed at once
// by another key is that key with Alt, as terminals send Meta.
void terminal_read_keys() {
    if (!active) return;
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
    if (!too_small_shown && draw_status(false)) show_changes();
}

// Follow the terminal's new size.
void terminal_resized() {
    if (!active) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
    draw(true);
}

void terminal_set_status_source(void (*fill)(char* buf, int size)) { status_source = fill; }

void terminal_toggle_status() {
    status_hidden = !status_hidden;
    status_shown = false;
    if (!status_hidden) shown_title[0] = '\0';
    // A hidden status line leaves the terminal's own one empty.
    if (status_hidden && active && to_status_line != nullptr && LINES <= STATUS_ROW) {
        shown_title[0] = '\0';
        set_pending_title("");
    }
    status_stale = true;
    if (!active) return;
    draw(false);
    write_pending_title();
}

void terminal_show_help(const char* text) {
    help_text = text;
    help_until_ns = host_monotonic_ns() + HELP_SHOWN_NS;
    if (!active) return;
    draw(true);
    // Its time runs out on its own.
    if (!status_timer_set) set_status_timer();
}

void terminal_status_changed() { status_stale = true; }

const char* terminal_note() {
    if (note[0] != '\0' && host_monotonic_ns() >= note_until_ns) note[0] = '\0';
    return note;
}
