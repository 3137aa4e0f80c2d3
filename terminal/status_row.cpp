// The status row below the screen, or the terminal's own status line (the
// window's title) when it has no row for it: filled from the status source
// when due, the title written whole after the screen's refresh, and the timer
// that fills it again while it moves.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/timerfd.h>

#include "console/frontend.h"
#include "machine/clock.h"
#include "machine/host.h"
#include "machine/line.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace terminal_internal {

namespace {

// The status line is filled again at most this often while what it shows
// moves (the rates while bytes flow), and not at all while nothing does.
// Twice a second: filled once a second, a field that ticks once a second
// would now and then skip one.
constexpr std::uint64_t STATUS_INTERVAL_NS = 500'000'000;
// The timer's refresh comes this much later, so that while the screen changes
// the refreshes at its updates come first and the timer does not go off.
constexpr std::uint64_t STATUS_TIMER_SLACK_NS = 250'000'000;

// The status text in the terminal's own status line, when it has one and the
// text changed: led by the rows a short terminal shows, control characters
// left out so that the text cannot end the sequence. It goes out after the
// next refresh.
bool write_title_status() {
    if (tty.to_status_line == nullptr) return false;
    char text[STATUS_SIZE] = {};
    int used = 0;
    if (LINES < SCREEN_ROWS)
        used = std::snprintf(text, sizeof text, "[rows %d-%d of %d] ", tty.view_top + 1, tty.view_top + SHORT_ROWS,
                             SCREEN_ROWS);
    tty.status_source(text + used, STATUS_SIZE - used);
    text[STATUS_SIZE - 1] = '\0';
    for (char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < ' ' || static_cast<unsigned char>(*c) >= ASCII_CODES) *c = '?';
    if (std::strcmp(text, tty.shown_title) == 0) return false;
    std::memcpy(tty.shown_title, text, sizeof tty.shown_title);
    set_pending_title(text);
    return true;
}

// The status timer expired: refresh the status line.
void on_status_timer(void*, int fd) {
    std::uint64_t expirations = 0;
    ssize_t got = read(fd, &expirations, sizeof expirations);
    (void)got;
    tty.status_timer_set = false;
    if (!tty.active || tty.too_small_shown) return;
    const bool help_shown = tty.help_text != nullptr;
    if (help_shown && host_monotonic_ns() >= tty.help_until_ns) {
        draw(false);
    } else if (refresh_status(true)) {
        show_changes();
    } else if (help_shown && !tty.status_timer_set) {
        // The help's time runs out on its own.
        set_status_timer();
    }
}

// A timer descriptor for the status line, not yet set.
int open_status_timer() { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

}  // namespace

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

// True when the terminal's description offers a status line of its own
// (tmux and xterm show it as the window's title).
bool has_title_status() {
    const char* to = tigetstr("tsl");
    const char* from = tigetstr("fsl");
    if (to == nullptr || to == reinterpret_cast<const char*>(-1)) return false;
    tty.to_status_line = to;
    tty.from_status_line = from != nullptr && from != reinterpret_cast<const char*>(-1) ? from : "";
    // Its start, made once: the library's parameter machine costs more than
    // the rest of a title.
    const char* start = tiparm(to, 0);
    if (start == nullptr) start = to;
    const std::size_t length = std::strlen(start);
    tty.status_line_start_length = length < sizeof tty.status_line_start ? length : 0;
    std::memcpy(tty.status_line_start, start, tty.status_line_start_length);
    tty.status_line_start[tty.status_line_start_length] = '\0';
    return true;
}

// Puts the terminal's own status line with `text` in the pending title; the
// window's own title is saved first, the first time.
void set_pending_title(const char* text) {
    const char* start = tty.status_line_start;
    if (tty.status_line_start_length == 0) {
        start = tiparm(tty.to_status_line, 0);
        if (start == nullptr) start = tty.to_status_line;
    }
    const int n = std::snprintf(tty.pending_title, sizeof tty.pending_title, "%s%s%s%s",
                                tty.title_pushed ? "" : TITLE_PUSH, start, text, tty.from_status_line);
    tty.pending_title_length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof tty.pending_title - 1);
    tty.title_pushed = true;
}

void give_title_back() {
    if (!tty.title_pushed) return;
    // A status title not yet written need not be: only the restore goes.
    std::memcpy(tty.pending_title, TITLE_POP, sizeof TITLE_POP);
    tty.pending_title_length = sizeof TITLE_POP - 1;
    tty.title_pushed = false;
    tty.shown_title[0] = '\0';
}

// The pending title out to the terminal once everything the library has
// buffered is out: a title and a screen update never mix their bytes.
void write_pending_title() {
    if (tty.pending_title_length == 0) return;
    std::fflush(stdout);
    write_whole(tty.pending_title, tty.pending_title_length);
    tty.pending_title_length = 0;
}

bool status_has_a_place() {
    return tty.status_source != nullptr && (LINES > STATUS_ROW || tty.to_status_line != nullptr);
}

// The status line on the terminal's 26th row, as wide as the terminal, its
// bytes shown as glyphs; filled again when `force`d or when the last filling
// is an interval old.
bool draw_status(bool force) {
    if (tty.status_source == nullptr) return false;
    const std::uint64_t now = host_monotonic_ns();
    if (tty.status_stale) force = true;
    // The status has its row: the window's title is the user's again.
    if (LINES > STATUS_ROW) give_title_back();
    if (!force && tty.status_shown && now - tty.status_time_ns < STATUS_INTERVAL_NS) return false;
    tty.status_time_ns = now;
    tty.status_stale = false;
    char text[STATUS_SIZE] = {};
    if (tty.status_hidden) {
        if (tty.status_shown) return false;
        tty.status_shown = true;
        if (LINES <= STATUS_ROW) return false;
        for (int col = 0; col < COLS; ++col) draw_code(STATUS_ROW, col, ' ', A_NORMAL);
        return true;
    }
    if (LINES <= STATUS_ROW) {
        tty.status_shown = true;
        return write_title_status();
    }
    int width = COLS < STATUS_SIZE - 1 ? COLS : STATUS_SIZE - 1;
    // The source fits its text to the terminal's width.
    tty.status_source(text, width + 1);
    text[STATUS_SIZE - 1] = '\0';
    // The same text again draws nothing and needs no update; another text
    // draws the columns from the first to the last that differ from the row
    // as it is shown, in one stretch, unless the row is to be drawn whole
    // (after a clearing, or at another width).
    const bool whole = !tty.status_shown || width != tty.shown_status_width;
    if (!whole && std::strcmp(text, tty.shown_status) == 0) return false;
    const std::size_t length = std::strlen(text);
    const std::size_t shown_length = whole ? 0 : std::strlen(tty.shown_status);
    const auto code_at = [](const char* row, std::size_t row_length, int col) {
        const auto at = static_cast<std::size_t>(col);
        return at < row_length ? static_cast<std::uint8_t>(row[at]) : std::uint8_t{' '};
    };
    int first = 0;
    int last = width - 1;
    if (!whole) {
        while (first < width && code_at(text, length, first) == code_at(tty.shown_status, shown_length, first)) ++first;
        while (last > first && code_at(text, length, last) == code_at(tty.shown_status, shown_length, last)) --last;
    }
    for (int col = first; col <= last; ++col) draw_code(STATUS_ROW, col, code_at(text, length, col), A_REVERSE);
    std::memcpy(tty.shown_status, text, sizeof tty.shown_status);
    tty.shown_status_width = width;
    tty.status_shown = true;
    return true;
}

// The status timer goes off an interval (and the slack) after the last refresh.
void set_status_timer() {
    if (tty.status_timer < 0) return;
    const std::uint64_t at = tty.status_time_ns + STATUS_INTERVAL_NS + STATUS_TIMER_SLACK_NS;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(at / NS_PER_SECOND);
    when.it_value.tv_nsec = static_cast<long>(at % NS_PER_SECOND);
    tty.status_timer_set = timerfd_settime(tty.status_timer, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

// The status line filled again (see draw_status); when its text changed it
// may go on changing, and the timer is set for the next refresh. Filled
// again with the same text while the timer is set, the timer is put off to
// an interval after this filling: it goes off only once the wakes that fill
// the status stop, not in their midst to find the same text. While the help
// is shown the timer keeps its time, which ends the help too.
bool refresh_status(bool force) {
    const std::uint64_t filled_ns = tty.status_time_ns;
    if (!draw_status(force)) {
        if (tty.status_time_ns != filled_ns && tty.status_timer_set && tty.help_text == nullptr) set_status_timer();
        return false;
    }
    if (!tty.status_hidden) set_status_timer();
    return true;
}

// The status timer opened, not yet set, and watched by the machine's idle
// poll.
void watch_status_timer() {
    tty.status_timer = open_status_timer();
    tty.status_timer_set = false;
    // Without a watch the status goes without its timer: it still changes
    // with the line, only not on the second.
    if (tty.status_timer >= 0 && !machine_watch_fd(tty.status_timer, on_status_timer, nullptr)) {
        close(tty.status_timer);
        tty.status_timer = -1;
    }
}

// Undo watch_status_timer.
void unwatch_status_timer() {
    if (tty.status_timer < 0) return;
    machine_unwatch_fd(tty.status_timer);
    close(tty.status_timer);
    tty.status_timer = -1;
    tty.status_timer_set = false;
}

}  // namespace terminal_internal

using namespace terminal_internal;

void terminal_set_status_source(void (*fill)(char* buf, int size)) { tty.status_source = fill; }

void terminal_toggle_status() {
    tty.status_hidden = !tty.status_hidden;
    tty.status_shown = false;
    if (!tty.status_hidden) tty.shown_title[0] = '\0';
    // A hidden status line leaves the terminal's own one empty.
    if (tty.status_hidden && tty.active && tty.to_status_line != nullptr && LINES <= STATUS_ROW) {
        tty.shown_title[0] = '\0';
        set_pending_title("");
    }
    tty.status_stale = true;
    if (!tty.active) return;
    draw(false);
    write_pending_title();
}

void terminal_status_changed() { tty.status_stale = true; }
