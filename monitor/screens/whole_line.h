// Lines of the screens that are drawn in place, from column 1 over what the
// previous sentence left: each line's end blanks the rest of its row.
#pragma once

#include <cstdint>

// Put the cursor at column 1 of `row`, where the next line starts.
void line_start(std::int16_t row);
// Formatted text at the cursor, as console_print writes it, except that
// every "\n" first blanks the cells from the cursor to column 80 of the
// cursor's row (nothing when the cursor stands at column 1).
void line_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
