// The 80x25 text screen's cell model: what the console writes and what the
// front ends (terminal, headless dump) and the tests read.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

// Blank every cell; the cursor goes to row 1, column 1.
void screen_reset();
// The code-page-437 character code in `row`, `col` (both from 1); 0x20 for a
// blank cell and for a position outside the screen.
std::uint8_t screen_char(int row, int col);
// Row `row` (from 1) as 80 raw character codes, NUL-terminated (`out` holds
// at least 81 bytes).
void screen_row_bytes(int row, char* out);
// Row `row` (from 1 to SCREEN_ROWS) as the grid holds its SCREEN_COLS
// character codes, for a front end that compares it with what it shows:
// valid until the next console operation.
const std::uint8_t* screen_row_cells(int row);
// The cursor's row and column (from 1). Off-screen after a goto outside the
// screen: then both are as given to the goto.
int screen_cursor_row();
int screen_cursor_col();
bool screen_cursor_off_screen();
// Incremented on every change of a cell or of the cursor.
std::uint64_t screen_generation();
// Write the screen as 25 lines, trailing blanks cut, each glyph as UTF-8.
void screen_dump_utf8(std::FILE* out);
