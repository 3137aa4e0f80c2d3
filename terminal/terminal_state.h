// The terminal front end's state in one struct, and what its parts (drawing,
// the status row, input, signals, start and stop) call in each other.
#pragma once

#define NCURSES_WIDECHAR 1

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include "console/screen.h"

namespace terminal_internal {

constexpr int STATUS_ROW = SCREEN_ROWS;  // the row below the screen, from 0
// A terminal of one row less (80x24, the common default) shows 24 rows of the
// screen: rows 1 to 24, or 2 to 25 while the cursor is on row 25.
constexpr int SHORT_ROWS = SCREEN_ROWS - 1;
constexpr int STATUS_SIZE = 256;  // the longest status text, NUL included
// The window's title saved on the terminal's stack and restored from it
// (xterm's window manipulation, which tmux keeps too): the status borrows the
// title only while it has no row, and gives it back on every way out.
constexpr char TITLE_PUSH[] = "\033[22;2t";
constexpr char TITLE_POP[] = "\033[23;2t";
constexpr int ASCII_CODES = 128;
constexpr std::size_t NOTE_SIZE = 96;
constexpr std::size_t RESET_SIZE = 256;
// The direct output's buffer: a whole screen of three-byte glyphs with a
// move for each row fits, so a full redraw is one write.
constexpr std::size_t DIRECT_OUT_SIZE = 16384;
// Moves to the positions of the screen, the marks' column and the status
// row are kept once made.
constexpr int MOVE_ROWS = SCREEN_ROWS + 1;
constexpr int MOVE_COLS = SCREEN_COLS + 1;
constexpr std::size_t SEQUENCE_SIZE = 32;

// A sequence of the terminal's description, its padding worked out.
struct terminal_sequence {
    char bytes[SEQUENCE_SIZE];
    std::uint8_t length;
};

struct terminal_state {
    // ---- start and stop (terminal.cpp)
    volatile std::sig_atomic_t active = 0;
    SCREEN* screen = nullptr;
    bool exit_registered = false;
    bool utf8 = false;

    // ---- drawing (draw.cpp)
    // The first screen row shown (from 0): 1 while a short terminal follows
    // the cursor onto row 25.
    int view_top = 0;
    // What the terminal shows of the 80x25 screen, to draw only what changed.
    std::uint8_t shadow[SCREEN_ROWS][SCREEN_COLS] = {};
    bool shadow_valid = false;
    std::uint64_t drawn_generation = 0;
    bool cursor_visible = true;
    bool too_small_shown = false;
    // Whether console calls have drawn since the terminal was last updated.
    bool present_pending = false;
    // The help shown over the screen, and until when (host monotonic time).
    const char* help_text = nullptr;
    std::uint64_t help_until_ns = 0;

    // ---- the direct output (draw.cpp)
    // Cells written straight to the terminal with its description's
    // sequences, the library kept for the set-up, the clearing of a full
    // redraw, the keys and the size: its update works out the cheapest
    // cursor movement twice an update, which costs more than the few cells
    // a sentence changes. Chosen at start when the description allows it.
    bool direct = false;
    char out[DIRECT_OUT_SIZE] = {};
    std::size_t out_length = 0;
    // Where the terminal's cursor stands once `out` is written, or -1 when
    // that is not known (after the library's output, or a write into the
    // last column, which leaves the cursor waiting to wrap).
    int out_row = -1;
    int out_col = -1;
    bool out_reverse = false;  // reverse video on once `out` is written
    bool out_cleared = false;  // the terminal cleared for the update in `out`
    // Each code's glyph as the terminal is sent it: UTF-8, or the ASCII
    // look-alike.
    char glyph_bytes[256][4] = {};
    std::uint8_t glyph_length[256] = {};
    // The moves made so far (length 0: not yet).
    terminal_sequence moves[MOVE_ROWS][MOVE_COLS] = {};
    const char* cursor_address = nullptr;  // the description's, with its parameters
    // The cursor address is the ANSI one (xterm's, tmux's, the console's):
    // its moves are made here, not by the library's parameter machine.
    bool ansi_moves = false;
    terminal_sequence reverse_on{};
    terminal_sequence attributes_off{};
    terminal_sequence margins_off{};
    terminal_sequence margins_on{};
    // The terminal wraps after its last column: its bottom right cell is
    // written with the margins off when it can turn them off.
    bool auto_margins = false;
    bool standout_moves = false;  // the cursor may move with reverse on

    // ---- the status row and the title (status_row.cpp)
    void (*status_source)(char* buf, int size) = nullptr;
    std::uint64_t status_time_ns = 0;
    bool status_shown = false;
    char shown_status[STATUS_SIZE] = {};  // the status row's text as last drawn
    int shown_status_width = 0;           // and the columns it was drawn in
    // Hidden by the user; filled again at the next update.
    bool status_hidden = false;
    bool status_stale = false;
    // The terminal's own status line (or title), for a status line with no row.
    const char* to_status_line = nullptr;
    // Its start with its parameter applied, when it fits (length 0: it is
    // made at each title).
    char status_line_start[SEQUENCE_SIZE] = {};
    std::size_t status_line_start_length = 0;
    const char* from_status_line = nullptr;
    char shown_title[STATUS_SIZE] = {};
    // The window's own title is saved on the terminal's title stack while
    // the status is written in its place (written by set_pending_title and
    // give_title_back).
    bool title_pushed = false;
    // The title waiting to be written (its sequence whole: the status line's
    // start, the text, its end) and its length; written after the screen's
    // update, never inside it.
    char pending_title[2 * STATUS_SIZE] = {};
    std::size_t pending_title_length = 0;
    // Wakes the machine's idle poll to refresh the status line: set to go off
    // once, an interval after the last refresh that changed the text.
    int status_timer = -1;
    bool status_timer_set = false;

    // ---- input (input.cpp)
    // Where the keys come from: standard input, or the controlling terminal
    // when standard input carries a line.
    int input_fd = STDIN_FILENO;
    std::FILE* input_file = nullptr;
    // Keys of the last read that could not be sent, and what is said of them
    // for a few seconds.
    unsigned keys_cut = 0;
    unsigned keys_unknown = 0;
    char note[NOTE_SIZE] = "";
    std::uint64_t note_until_ns = 0;

    // ---- signals and the emergency restore (signals.cpp)
    int winch_pipe[2] = {-1, -1};
    struct sigaction saved_winch {};
    struct sigaction saved_tstp {};
    // Sequences written by the emergency restore; captured from the
    // terminal's description at start, so that the fault path needs no
    // library call.
    char reset_sequence[RESET_SIZE] = {};
    std::size_t reset_length = 0;
    struct termios saved_termios {};
};

// The one terminal front end.
extern terminal_state tty;

// ---- draw.cpp
// Whether the terminal's description allows the direct output, and its
// sequences and glyphs made ready for it.
bool direct_output_set_up();
// One character code at a terminal position, as its glyph.
void draw_code(int y, int x, std::uint8_t code, attr_t attrs);
// The cursor where the console's cursor stands, and everything drawn since
// the last refresh out to the terminal (the title after it).
void show_changes();
// Bring the terminal up to date with the screen model; `full` draws it all.
void draw(bool full);
// The console's present hook.
void present_terminal();
// Before the machine waits: one update for everything drawn since the last.
void show_pending();
// The last screen printed on the user's terminal once it is back.
void print_final_screen();

// ---- status_row.cpp
// True when the terminal's description offers a status line of its own.
bool has_title_status();
// The pending title out to the terminal after the screen's update.
void write_pending_title();
// Puts the terminal's own status line with `text` in the pending title.
void set_pending_title(const char* text);
// The window's own title back, after the next update, if the status holds it.
void give_title_back();
// Whether the status has a source and somewhere to be shown: its row, or
// the terminal's own status line.
bool status_has_a_place();
// The status row (or title) filled again when `force`d or when due.
bool draw_status(bool force);
// The status timer set to go off an interval after the last refresh.
void set_status_timer();
// draw_status, and the timer set while the text goes on changing.
bool refresh_status(bool force);
// The status timer opened and watched by the machine's idle poll; undone.
void watch_status_timer();
void unwatch_status_timer();

// ---- input.cpp
// The terminal the keys come from; false when there is none. Undone.
bool open_key_input();
void close_key_input();
// The watched terminal descriptor is readable, or has hung up.
void on_terminal_input(void*, int fd);

// ---- signals.cpp
// The resize pipe and the SIGWINCH and SIGTSTP handlers; undone.
bool watch_resize();
void unwatch_resize();
// The resize pipe is readable.
void on_resize(void*, int fd);
// The emergency restore's sequences taken from the terminal's description.
void capture_reset_sequence();

// Writes all of `data` on the terminal, waiting while it takes no more, so
// that no sequence is ever left cut short.
void write_whole(const char* data, std::size_t length);

}  // namespace terminal_internal
