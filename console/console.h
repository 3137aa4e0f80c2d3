// The text console and keyboard as the monitor uses them: an 80x25 text
// screen written at a cursor with printf-style formatting, and the PC
// keyboard with the two-code form of extended keys.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The whole screen becomes blank; the cursor goes to row 1, column 1.
void console_clear();
// The next printing starts at `row`, `col` (both counted from 1). A position
// outside the 80x25 screen puts the cursor off-screen: what is printed there
// is dropped until the next goto inside the screen.
void console_goto(std::int16_t row, std::int16_t col);
// Formatted text at the cursor, with the C printf conversions. "\n" moves to
// column 1 of the next row; a character written in column 80 moves the cursor
// to column 1 of the next row; moving below row 25 scrolls the screen up.
// Every other byte is shown as its code-page-437 glyph. The output is on the
// screen when the call returns.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `size` bytes of text at the cursor, as console_print("%s", text) writes
// them.
void console_write(const char* text, std::size_t size);
// The text console_print would write for `format` and `args`, into `out`
// instead of the screen, as vsnprintf does: at most size - 1 bytes and a
// NUL. Returns the length of the whole text.
int console_vformat(char* out, std::size_t size, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));
// Non-zero when a key is waiting; never waits and consumes nothing.
int key_ready();
// The next key, not echoed: an ordinary key's character code (1-255), or 0 for
// an extended key, whose scan code the following call returns.
int key_read();
