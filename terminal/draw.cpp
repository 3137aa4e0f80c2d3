// Drawing the 80x25 cell model on the terminal: the changed cells, the view
// of a short terminal and its marks, the help over the screen, the cursor,
// one refresh an update; and the last screen left on the terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "console/cp437.h"
#include "console/frontend.h"
#include "console/screen.h"
#include "machine/clock.h"
#include "terminal/sequence.h"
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
// The digits of a row or column number at most (an unsigned's).
constexpr std::size_t DECIMAL_DIGITS_MAX = 10;

// ---- the direct output

// `text` with its padding worked out by the library, as the terminal gets it.
terminal_sequence sequence_of(const char* text) {
    terminal_sequence sequence{};
    sequence.length = static_cast<std::uint8_t>(terminal_padded_sequence(text, sequence.bytes, SEQUENCE_SIZE));
    return sequence;
}

// Everything in `out` to the terminal, after whatever the library has
// buffered, and whole, waiting while the terminal takes no more.
void out_flush() {
    std::fflush(stdout);
    const std::size_t length = tty.out_length;
    tty.out_length = 0;
    write_whole(tty.out, length);
}

void out_bytes(const char* bytes, std::size_t length) {
    if (tty.out_length + length > sizeof tty.out) out_flush();
    std::memcpy(tty.out + tty.out_length, bytes, length);
    tty.out_length += length;
}

void out_sequence(const terminal_sequence& sequence) { out_bytes(sequence.bytes, sequence.length); }

// Reverse video on or off: off is every attribute off, as the library does
// it when it has no sequence for reverse alone.
void out_reverse(bool reverse) {
    if (reverse == tty.out_reverse) return;
    out_sequence(reverse ? tty.reverse_on : tty.attributes_off);
    tty.out_reverse = reverse;
}

// `n` in decimal at `out`; returns the digits' count.
std::size_t put_decimal(unsigned n, char* out) {
    char digits[DECIMAL_DIGITS_MAX];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 && count < sizeof digits);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

// The ANSI cursor position (ESC [ row ; column H, from 1) of `y`, `x`.
terminal_sequence ansi_move(int y, int x) {
    terminal_sequence move{};
    std::size_t length = 0;
    move.bytes[length++] = '\033';
    move.bytes[length++] = '[';
    length += put_decimal(static_cast<unsigned>(y) + 1, move.bytes + length);
    move.bytes[length++] = ';';
    length += put_decimal(static_cast<unsigned>(x) + 1, move.bytes + length);
    move.bytes[length++] = 'H';
    move.length = static_cast<std::uint8_t>(length);
    return move;
}

// The move to `y`, `x` by the description's cursor address.
terminal_sequence cursor_address_move(int y, int x) {
    if (tty.ansi_moves) return ansi_move(y, x);
    return sequence_of(tiparm(tty.cursor_address, y, x));
}

// Whether the description's cursor address is the ANSI one, padding and
// all: the library's move agrees with it at the corners of the screen and
// its status row, at a two-digit column and beyond them.
bool cursor_address_is_ansi() {
    constexpr int PROBES[][2] = {{0, 0}, {9, 9}, {SCREEN_ROWS, SCREEN_COLS - 1}, {SCREEN_ROWS - 1, 0}, {99, 99}};
    for (const auto& probe : PROBES) {
        const terminal_sequence library = sequence_of(tiparm(tty.cursor_address, probe[0], probe[1]));
        const terminal_sequence ansi = ansi_move(probe[0], probe[1]);
        if (library.length != ansi.length || std::memcmp(library.bytes, ansi.bytes, ansi.length) != 0) return false;
    }
    return true;
}

// The move to `y`, `x`, kept for the next time.
const terminal_sequence& move_to(int y, int x) {
    static terminal_sequence far_move;
    if (y >= MOVE_ROWS || x >= MOVE_COLS) {
        far_move = cursor_address_move(y, x);
        return far_move;
    }
    terminal_sequence& move = tty.moves[y][x];
    if (move.length == 0) move = cursor_address_move(y, x);
    return move;
}

// Whether the cells from the cursor up to `x` on its row are written again
// from the shadow instead: cells of the screen in normal video, in fewer
// bytes than the move. The library fills short gaps the same way, so a
// short stretch of text reaches the terminal whole.
bool gap_filled(int y, int x, std::size_t move_length) {
    const int row = y + tty.view_top;
    if (y != tty.out_row || x <= tty.out_col || x > SCREEN_COLS || row >= SCREEN_ROWS || tty.out_reverse) return false;
    std::size_t bytes = 0;
    for (int col = tty.out_col; col < x; ++col) bytes += tty.glyph_length[tty.shadow[row][col]];
    if (bytes > move_length) return false;
    for (int col = tty.out_col; col < x; ++col) {
        const std::uint8_t code = tty.shadow[row][col];
        out_bytes(tty.glyph_bytes[code], tty.glyph_length[code]);
    }
    tty.out_col = x;
    return true;
}

// The cursor to `y`, `x`: by the shadow's cells over a short gap, else by
// the cursor address, with reverse video off first where the terminal
// cannot move in it.
void out_move(int y, int x) {
    if (y == tty.out_row && x == tty.out_col) return;
    const terminal_sequence& move = move_to(y, x);
    if (gap_filled(y, x, move.length)) return;
    if (tty.out_reverse && !tty.standout_moves) out_reverse(false);
    out_sequence(move);
    tty.out_row = y;
    tty.out_col = x;
}

// One cell. A blank on the terminal just cleared is there already, and is
// not written, as the library does not. The bottom right one, on a terminal
// that wraps, is written with the margins off so that the screen does not
// scroll; a write into the last column leaves the cursor waiting to wrap,
// where it is known no more.
void out_cell(int y, int x, std::uint8_t code, bool reverse) {
    if (tty.out_cleared && !reverse && (code == ' ' || code == 0)) return;
    out_move(y, x);
    out_reverse(reverse);
    const bool corner = tty.auto_margins && y == LINES - 1 && x == COLS - 1;
    if (corner) out_sequence(tty.margins_off);
    out_bytes(tty.glyph_bytes[code], tty.glyph_length[code]);
    if (corner) out_sequence(tty.margins_on);
    tty.out_col = x + 1;
    if (tty.out_col >= COLS) tty.out_row = tty.out_col = -1;
}

// What the library writes next starts from a cursor it placed itself, and
// what was put in `out` for the screen it clears is dropped.
void out_after_library() {
    tty.out_length = 0;
    tty.out_row = tty.out_col = -1;
    tty.out_reverse = false;
}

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
    out_after_library();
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

// The direct output needs the cursor address, and on a terminal that wraps
// after its last column, either margins that can be turned off or a wrap
// that waits for the next character (else its bottom right cell could not
// be written without scrolling).
bool direct_output_set_up() {
    tty.out_length = 0;
    out_after_library();
    tty.cursor_address = tigetstr("cup");
    if (tty.cursor_address == nullptr || tty.cursor_address == reinterpret_cast<const char*>(-1)) return false;
    tty.auto_margins = tigetflag("am") > 0;
    tty.margins_off = sequence_of(tigetstr("rmam"));
    tty.margins_on = sequence_of(tigetstr("smam"));
    const bool margins = tty.margins_off.length > 0 && tty.margins_on.length > 0;
    if (!margins) tty.margins_off.length = tty.margins_on.length = 0;
    if (tty.auto_margins && !margins && tigetflag("xenl") <= 0) return false;
    tty.reverse_on = sequence_of(tigetstr("rev"));
    tty.attributes_off = sequence_of(tigetstr("sgr0"));
    if (tty.reverse_on.length == 0 || tty.attributes_off.length == 0) return false;
    tty.standout_moves = tigetflag("msgr") > 0;
    tty.ansi_moves = false;
    tty.ansi_moves = cursor_address_is_ansi();
    for (auto& row : tty.moves)
        for (terminal_sequence& move : row) move.length = 0;
    for (int code = 0; code < CP437_CODES; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        if (tty.utf8) {
            tty.glyph_length[c] = static_cast<std::uint8_t>(utf8_encode(cp437_glyph(c), tty.glyph_bytes[c]));
        } else {
            tty.glyph_bytes[c][0] = cp437_ascii(c);
            tty.glyph_length[c] = 1;
        }
    }
    return true;
}

// One character code at a terminal position, as its glyph.
void draw_code(int y, int x, std::uint8_t code, attr_t attrs) {
    if (tty.direct) {
        out_cell(y, x, code, (attrs & A_REVERSE) != 0);
        return;
    }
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
        if (!tty.direct) move(row, screen_cursor_col() - 1);
    }
    if (tty.direct) {
        // The attributes left off, as the library leaves them, and the
        // cursor where it is shown.
        out_reverse(false);
        if (tty.cursor_visible) out_move(row, screen_cursor_col() - 1);
        out_flush();
        tty.out_cleared = false;
    } else {
        refresh();
    }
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
        // The direct output draws on the cleared terminal: the library clears
        // it first (and takes it back after an endwin).
        if (tty.direct) {
            refresh();
            out_after_library();
            tty.out_cleared = true;
        }
        tty.too_small_shown = false;
        tty.shadow_valid = false;
        tty.status_shown = false;
    }
    bool changed = !tty.shadow_valid || screen_generation() != tty.drawn_generation;
    if (changed) {
        // A row at a time, compared where the grid holds it: most calls
        // change one or two rows.
        const int shown = LINES < SCREEN_ROWS ? SHORT_ROWS : SCREEN_ROWS;
        for (int row = tty.view_top; row < tty.view_top + shown; ++row) {
            const std::uint8_t* const text = screen_row_cells(row + 1);
            if (tty.shadow_valid && std::memcmp(tty.shadow[row], text, SCREEN_COLS) == 0) continue;
            for (int col = 0; col < SCREEN_COLS; ++col) {
                const std::uint8_t code = text[col];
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
    if (changed || status) {
        show_changes();
    } else if (tty.direct) {
        // Only the help drawn again over itself, which the terminal shows.
        tty.out_length = 0;
        tty.out_cleared = false;
    }
}

// The present hook: the output of the console call is shown at the next
// halt, together with everything else drawn until then.
void present_terminal() {
    if (tty.active) tty.present_pending = true;
}

// Before the machine waits: one update for everything the console calls
// since the last one have drawn. A wake that draws nothing fills the status
// line when it is due: the wake (bytes, a key, a line's state) may have
// changed it, and the machine is awake already, where the timer would wake
// it again. It is filled at most once an interval all the same (a line's
// bytes wake the machine a hundred times a second, while the text they
// change, its counts in thousands, stays the same); with the timer off, a
// wake too soon after the last filling sets it for the interval's end, so
// that a change it brought is still shown.
void show_pending() {
    if (!tty.active) return;
    if (tty.present_pending || tty.status_stale) {
        tty.present_pending = false;
        draw(false);
    } else if (!tty.too_small_shown && status_has_a_place()) {
        const std::uint64_t filled_ns = tty.status_time_ns;
        if (refresh_status(false))
            show_changes();
        else if (tty.status_time_ns == filled_ns && !tty.status_timer_set)
            set_status_timer();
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
