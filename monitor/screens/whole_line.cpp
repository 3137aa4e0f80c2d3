// Whole lines for the screens that are drawn in place: the cursor's column
// is followed through everything printed since the line start, so that the
// end of each line can blank what is left of its row through the console.
#include "monitor/screens/whole_line.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

#include "console/console.h"

namespace {

// Cells in one row of the console.
constexpr int ROW_CELLS = 80;
constexpr int FIRST_COLUMN = 1;
constexpr char NEWLINE = '\n';
constexpr char CONVERSION = '%';

// The text of one call. The widest that the speed and waypoint screens
// print is a waypoint line with two reals of the largest magnitude, about
// 650 characters; a longer text would be cut here.
char text[1024];
// The blanks that end a line, a row's worth.
constexpr std::array<char, ROW_CELLS> ROW_OF_BLANKS = [] {
    std::array<char, ROW_CELLS> blanks{};
    blanks.fill(' ');
    return blanks;
}();

// The cursor's column as the lines printed since the last line start leave
// it.
int column = FIRST_COLUMN;

// The column after `cells` more cells, with the console's wrap from
// column 80 to column 1 of the next row.
int column_after(int from, int cells) { return (from - FIRST_COLUMN + cells) % ROW_CELLS + FIRST_COLUMN; }

}  // namespace

// Cursor to column 1 of `row`.
void line_start(std::int16_t row) {
    console_goto(row, FIRST_COLUMN);
    column = FIRST_COLUMN;
}

// Print the formatted text piece by piece, one piece per line end, each
// piece one run of cells and its line end a second.
void line_print(const char* format, ...) {
    // A format without conversions or line ends (a bar's cell) goes to the
    // console as it is; one without conversions is its own text.
    const char* scan = format;
    while (*scan != '\0' && *scan != CONVERSION && *scan != NEWLINE) ++scan;
    if (*scan == '\0') {
        const auto length = static_cast<std::size_t>(scan - format);
        column = column_after(column, static_cast<int>(length));
        console_write(format, length);
        return;
    }
    const char* formatted = format;
    std::size_t length = 0;
    if (std::strchr(scan, CONVERSION) != nullptr) {
        std::va_list args;
        va_start(args, format);
        const int n = console_vformat(text, sizeof text, format, args);
        va_end(args);
        if (n <= 0) {
            return;
        }
        formatted = text;
        length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1);
    } else {
        length = std::strlen(format);
    }
    const char* piece = formatted;
    const char* const end = formatted + length;
    while (piece < end) {
        const auto* newline =
            static_cast<const char*>(std::memchr(piece, NEWLINE, static_cast<std::size_t>(end - piece)));
        const char* const piece_end = newline != nullptr ? newline : end;
        const auto cells = static_cast<std::size_t>(piece_end - piece);
        column = column_after(column, static_cast<int>(cells));
        // The piece goes out as one run of cells, from where it stands.
        console_write(piece, cells);
        if (newline == nullptr) {
            return;
        }
        if (column == FIRST_COLUMN) {
            // The text ended in column 80 and has already moved on.
            console_write(&NEWLINE, 1);
        } else {
            // A line is written whole, so that no earlier value shows through:
            // its last blank lands in column 80, whose wrap takes the cursor to
            // column 1 of the next row (scrolling on the bottom row), exactly
            // where the newline goes, so the newline itself is not printed.
            console_write(ROW_OF_BLANKS.data(), static_cast<std::size_t>(ROW_CELLS - column + FIRST_COLUMN));
        }
        column = FIRST_COLUMN;
        piece = newline + 1;
    }
}
