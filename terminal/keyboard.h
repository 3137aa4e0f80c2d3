// The translation of a terminal's keys into PC keystroke words (scan code
// << 8 | character code) for the BIOS keyboard buffer.
#pragma once

#include <cstdint>

// The PC keystroke word for a key as curses reports it: `ch` is a curses key
// code (KEY_F(1), KEY_UP, ...) or a character code 0-255 in code page 437;
// `alt` is set when the terminal sent Esc before it (as terminals send Meta).
// Returns 0 for a key that has no PC keystroke (with `alt`: no Alt form, so
// the caller sends Esc and then the key on its own).
std::uint16_t terminal_key_from_curses(int ch, bool alt);
