// The 80x25 text screen as a grid of character cells with a cursor, written
// by the console operations as the PC's teletype output writes its screen.
#include "console/console.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "console/cp437.h"
#include "console/frontend.h"
#include "console/screen.h"

namespace {

constexpr std::uint8_t BLANK = ' ';
// The only code the console obeys; every other byte is stored as it is.
constexpr char NEWLINE = '\n';

using screen_row = std::array<std::uint8_t, SCREEN_COLS>;
using screen_grid = std::array<screen_row, SCREEN_ROWS>;

// A grid of blank cells.
constexpr screen_grid blank_grid() {
    screen_grid grid{};
    for (screen_row& row : grid) row.fill(BLANK);
    return grid;
}

screen_grid cells = blank_grid();
int cursor_row = 1;
int cursor_col = 1;
bool cursor_off_screen = false;
std::uint64_t generation = 0;
void (*present_hook)() = nullptr;

// Move the screen up one row and blank the bottom row.
void scroll_up() {
    for (int row = 0; row + 1 < SCREEN_ROWS; ++row) cells[row] = cells[row + 1];
    cells[SCREEN_ROWS - 1].fill(BLANK);
}

// Column 1 of the next row, scrolling on the bottom row.
void next_row() {
    cursor_col = 1;
    if (cursor_row == SCREEN_ROWS) {
        scroll_up();
    } else {
        ++cursor_row;
    }
}

// One byte of output at the cursor.
void put_byte(std::uint8_t b) {
    // Off the screen everything is dropped, a newline too: the cursor keeps
    // the position of the goto until a goto inside the screen.
    if (cursor_off_screen) return;
    if (b == NEWLINE) {
        next_row();
    } else {
        cells[cursor_row - 1][cursor_col - 1] = b;
        if (cursor_col == SCREEN_COLS) {
            next_row();
        } else {
            ++cursor_col;
        }
    }
    ++generation;
}

// Bytes formatted by the console's stream.
ssize_t stream_write(void*, const char* buf, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) put_byte(static_cast<std::uint8_t>(buf[i]));
    return static_cast<ssize_t>(size);
}

// The formatter's output is streamed into the grid through a small buffer,
// so a conversion of any width reaches the screen whole and nothing can
// overflow. The stream is opened once, before the program starts.
char stream_buffer[1024];
FILE* open_stream() {
    cookie_io_functions_t io{};
    io.write = stream_write;
    FILE* stream = fopencookie(nullptr, "w", io);
    if (stream != nullptr) std::setvbuf(stream, stream_buffer, _IOFBF, sizeof stream_buffer);
    return stream;
}
FILE* const console_stream = open_stream();

// Used only if the stream could not be opened: output cut at this size.
char fallback_buffer[4096];

// Show the grid through the front end, if there is one.
void present() {
    if (present_hook != nullptr) present_hook();
}

}  // namespace

// Blank grid, cursor home.
void screen_reset() {
    cells = blank_grid();
    cursor_row = 1;
    cursor_col = 1;
    cursor_off_screen = false;
    ++generation;
}

// The character code stored in one cell.
std::uint8_t screen_char(int row, int col) {
    if (row < 1 || row > SCREEN_ROWS || col < 1 || col > SCREEN_COLS) return BLANK;
    return cells[row - 1][col - 1];
}

// One row's codes, NUL-terminated.
void screen_row_bytes(int row, char* out) {
    for (int col = 1; col <= SCREEN_COLS; ++col) out[col - 1] = static_cast<char>(screen_char(row, col));
    out[SCREEN_COLS] = '\0';
}

int screen_cursor_row() { return cursor_row; }
int screen_cursor_col() { return cursor_col; }
bool screen_cursor_off_screen() { return cursor_off_screen; }
std::uint64_t screen_generation() { return generation; }

// The grid as UTF-8 text, one line per row, trailing blanks cut.
void screen_dump_utf8(std::FILE* out) {
    for (const screen_row& row : cells) {
        int end = SCREEN_COLS;
        while (end > 0 && cp437_glyph(row[end - 1]) == U' ') --end;
        for (int col = 0; col < end; ++col) {
            char bytes[UTF8_MAX_BYTES];
            int length = utf8_encode(cp437_glyph(row[col]), bytes);
            std::fwrite(bytes, 1, static_cast<std::size_t>(length), out);
        }
        std::fputc('\n', out);
    }
}

void console_set_present(void (*hook)()) { present_hook = hook; }

// Blank screen, cursor at row 1, column 1, as the PC's text library leaves it.
void console_clear() {
    screen_reset();
    present();
}

// Place the cursor; outside the screen it goes off-screen.
void console_goto(std::int16_t row, std::int16_t col) {
    cursor_row = row;
    cursor_col = col;
    cursor_off_screen = row < 1 || row > SCREEN_ROWS || col < 1 || col > SCREEN_COLS;
    ++generation;
    present();
}

// printf-style output at the cursor.
void console_print(const char* format, ...) {
    // A format without conversions is its own text: the bars, the rings and
    // the help print many of them.
    if (std::strchr(format, '%') == nullptr) {
        stream_write(nullptr, format, std::strlen(format));
        present();
        return;
    }
    std::va_list args;
    va_start(args, format);
    if (console_stream != nullptr) {
        // A failed call (output beyond INT_MAX) must not silence later ones.
        std::clearerr(console_stream);
        std::vfprintf(console_stream, format, args);
        std::fflush(console_stream);
    } else {
        int length = std::vsnprintf(fallback_buffer, sizeof fallback_buffer, format, args);
        if (length > 0) {
            std::size_t kept = static_cast<std::size_t>(length) < sizeof fallback_buffer
                                   ? static_cast<std::size_t>(length)
                                   : sizeof fallback_buffer - 1;
            stream_write(nullptr, fallback_buffer, kept);
        }
    }
    va_end(args);
    present();
}
