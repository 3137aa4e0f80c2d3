// Drawing the 80x25 cell model on the terminal: the changed cells, the view
// of a short terminal and its marks, the help over the screen, the cursor,
// one refresh an update; and the last screen left on the terminal.
#include <cstdio>
#include <cstring>

#include "console/cp437.h"
#include "console/frontend.h"
#include "console/screen.h"
#include "machine/clock.h"
#include "terminal/terminal.h"
#include "terminal/terminal_state.h"

namespace terminal_internal {

namespace {

// The marks beside the view of a short terminal: rows hidden above, below.
constexpr std::uint8_t CP437_UP_TRIANGLE = 30;
constexpr std::uint8_t CP437_DOWN_TRIANGLE = 31;
// How long the help stays over the screen, and its column.
constexpr std::uint64_t HELP_SHOWN_NS = 8'000'000'000;
constexpr int HELP_COLUMN = 1;

// Show or hide the terminal's cursor, only when that changes.
void show_cursor(bool visible) {
    if (visible == tty.cursor_visible) return;
    tty.cursor_visible = visible;
    curs_set(visible ? 1 : 0);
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
    tty.too_small_shown = true;
    tty.shadow_valid = false;
}

// The first screen row a terminal of `LINES` rows shows: a short terminal
// follows the cursor onto row 25 and back onto row 1, and otherwise stays.
int follow_cursor() {
    if (LINES >= SCREEN_ROWS) return 0;
    if (screen_cursor_off_screen()) return tty.view_top;
    const int row = screen_cursor_row() - 1;
    if (row >= tty.view_top + SHORT_ROWS) return row - SHORT_ROWS + 1;
    if (row < tty.view_top) return row;
    return tty.view_top;
}

// The marks in the column right of the screen, when the terminal has one:
// rows hidden above the view, rows hidden below it.
void draw_view_marks() {
    if (COLS <= SCREEN_COLS || LINES >= SCREEN_ROWS) return;
    draw_code(0, SCREEN_COLS, tty.view_top > 0 ? CP437_UP_TRIANGLE : ' ', tty.view_top > 0 ? A_REVERSE : A_NORMAL);
    const bool below = tty.view_top + SHORT_ROWS < SCREEN_ROWS;
    draw_code(SHORT_ROWS - 1, SCREEN_COLS, below ? CP437_DOWN_TRIANGLE : ' ', below ? A_REVERSE : A_NORMAL);
}

// The help over the top rows of the screen while it is shown; once its time
// is up, true (once) so that the screen is drawn again without it.
bool draw_help() {
    if (tty.help_text == nullptr) return false;
    if (host_monotonic_ns() >= tty.help_until_ns) {
        tty.help_text = nullptr;
        return true;
    }
    const int rows = LINES < SCREEN_ROWS ? SHORT_ROWS : SCREEN_ROWS;
    int row = 0;
    for (const char* line = tty.help_text; *line != '\0' && row < rows; ++row) {
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end != nullptr ? end - line : static_cast<long>(std::strlen(line)));
        for (int col = 0; col < SCREEN_COLS - 2 * HELP_COLUMN; ++col)
            draw_code(row, HELP_COLUMN + col, col < length ? static_cast<std::uint8_t>(line[col]) : ' ', A_REVERSE);
        line += length;
        if (*line == '\n') ++line;
    }
    return false;
}

}  // namespace

// One character code at a terminal position, as its glyph.
void draw_code(int y, int x, std::uint8_t code, attr_t attrs) {
    if (tty.utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(code)), L'\0'};
        cchar_t cell;
        setcchar(&cell, text, attrs, 0, nullptr);
        mvadd_wch(y, x, &cell);
    } else {
        mvaddch(y, x, static_cast<chtype>(static_cast<unsigned char>(cp437_ascii(code))) | attrs);
    }
}

// The cursor where the console's cursor stands (hidden off the screen), and
// everything drawn since the last refresh out to the terminal.
void show_changes() {
    const int row = screen_cursor_row() - 1 - tty.view_top;
    if (screen_cursor_off_screen() || row < 0 || row >= LINES) {
        show_cursor(false);
    } else {
        show_cursor(true);
        move(row, screen_cursor_col() - 1);
    }
    refresh();
    write_pending_title();
}

// Bring the terminal up to date with the screen model: changed cells, the
// cursor, and the status line when due; one refresh.
void draw(bool full) {
    if (LINES < SHORT_ROWS || COLS < SCREEN_COLS) {
        if (full || !tty.too_small_shown) draw_too_small();
        return;
    }
    const bool help_shown = tty.help_text != nullptr;
    if (draw_help()) full = true;
    const int top = follow_cursor();
    if (top != tty.view_top) {
        tty.view_top = top;
        full = true;
    }
    if (tty.too_small_shown || full) {
        erase();
        clearok(curscr, TRUE);
        tty.too_small_shown = false;
        tty.shadow_valid = false;
        tty.status_shown = false;
    }
    bool changed = !tty.shadow_valid || screen_generation() != tty.drawn_generation;
    if (changed) {
        // A row at a time: most calls change one or two rows.
        char text[SCREEN_COLS + 1];
        const int shown = LINES < SCREEN_ROWS ? SHORT_ROWS : SCREEN_ROWS;
        for (int row = tty.view_top; row < tty.view_top + shown; ++row) {
            screen_row_bytes(row + 1, text);
            if (tty.shadow_valid && std::memcmp(tty.shadow[row], text, SCREEN_COLS) == 0) continue;
            for (int col = 0; col < SCREEN_COLS; ++col) {
                const auto code = static_cast<std::uint8_t>(text[col]);
                if (tty.shadow_valid && tty.shadow[row][col] == code) continue;
                tty.shadow[row][col] = code;
                draw_code(row - tty.view_top, col, code, A_NORMAL);
            }
        }
        if (!tty.shadow_valid) draw_view_marks();
        tty.shadow_valid = true;
        tty.drawn_generation = screen_generation();
    }
    // The help stays over what was drawn under it.
    if (help_shown && changed) (void)draw_help();
    bool status = refresh_status(!tty.status_shown);
    if (changed || status) show_changes();
}

// The present hook: the output of the console call is shown at the next
// halt, together with everything else drawn until then.
void present_terminal() {
    if (tty.active) tty.present_pending = true;
}

// Before the machine waits: one update for everything the console calls
// since the last one have drawn. While the status timer is off the status
// line had stopped changing: the wake that led here (bytes, a key, a line's
// state) may have changed it.
void show_pending() {
    if (!tty.active) return;
    if (tty.present_pending || tty.status_stale) {
        tty.present_pending = false;
        draw(false);
    } else if (!tty.status_timer_set && !tty.too_small_shown && refresh_status(true)) {
        show_changes();
    }
}

// The last screen, printed where the user's terminal stands once it is back
// in its own screen: rows with their trailing blanks cut, in UTF-8 or in the
// ASCII look-alikes as the locale has it.
void print_final_screen() {
    if (tty.utf8) {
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

}  // namespace terminal_internal

using namespace terminal_internal;

void terminal_show_help(const char* text) {
    tty.help_text = text;
    tty.help_until_ns = host_monotonic_ns() + HELP_SHOWN_NS;
    if (!tty.active) return;
    draw(true);
    // Its time runs out on its own.
    if (!tty.status_timer_set) set_status_timer();
}
