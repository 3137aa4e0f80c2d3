// Whole lines for the screens that are drawn in place: the cursor's column
// is followed through everything printed since the line start, so that the
// end of each line can blank what is left of its row through the console.
#include "screens/whole_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"

namespace {

// Cells in one row of the console.
constexpr int ROW_CELLS = 80;
constexpr int FIRST_COLUMN = 1;
constexpr char NEWLINE = '\n';

// The text of one call. The widest that the speed and waypoint screens
// print is a waypoint line with two reals of the largest magnitude, about
// 650 characters; a longer text would be cut here.
char text[1024];

// The cursor's column as the lines printed since the last line start leave
// it.
int column = FIRST_COLUMN;

// The column after `cells` more cells, with the console's wrap from
// column 80 to column 1 of the next row.
int column_after(int from, int cells)
{
    return (from - FIRST_COLUMN + cells) % ROW_CELLS + FIRST_COLUMN;
}

}  // namespace

// Cursor to column 1 of `row`.
void line_start(std::int16_t row)
{
    console_goto(row, FIRST_COLUMN);
    column = FIRST_COLUMN;
}

// Print the formatted text piece by piece, one piece per line end, each
// piece a single console call.
void line_print(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) {
        return;
    }
    const char* piece = text;
    const char* const end = text + std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1);
    while (piece < end) {
        const auto* newline = static_cast<const char*>(std::memchr(piece, NEWLINE, static_cast<std::size_t>(end - piece)));
        const char* const piece_end = newline != nullptr ? newline : end;
        const int cells = static_cast<int>(piece_end - piece);
        column = column_after(column, cells);
        if (newline == nullptr) {
            console_print("%.*s", cells, piece);
            return;
        }
        if (column == FIRST_COLUMN) {
            // The text ended in column 80 and has already moved on.
            console_print("%.*s\n", cells, piece);
        } else {
            // A line is written whole, so that no earlier value shows through:
            // its last blank lands in column 80, whose wrap takes the cursor to
            // column 1 of the next row (scrolling on the bottom row), exactly
            // where the newline goes, so the newline itself is not printed.
            console_print("%.*s%*s", cells, piece, ROW_CELLS - column + FIRST_COLUMN, "");
        }
        column = FIRST_COLUMN;
        piece = newline + 1;
    }
}
