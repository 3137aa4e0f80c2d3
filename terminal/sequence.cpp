// The description's sequences with their padding worked out, by the
// library's tputs into a buffer.
#include "terminal/sequence.h"

#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <term.h>

namespace {

// Where tputs's characters go: the buffer being filled.
char* filling = nullptr;
std::size_t filled = 0;
std::size_t filling_size = 0;

int put_into_buffer(int c) {
    if (filled < filling_size) filling[filled] = static_cast<char>(c);
    ++filled;
    return c;
}

}  // namespace

std::size_t terminal_padded_sequence(const char* text, char* out, std::size_t size) {
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return 0;
    filling = out;
    filled = 0;
    filling_size = size;
    tputs(text, 1, put_into_buffer);
    filling = nullptr;
    return filled <= size ? filled : 0;
}
