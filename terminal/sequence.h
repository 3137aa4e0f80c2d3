// A sequence of the terminal's description as the terminal is sent it: a
// header of its own, because the description's header names its
// capabilities by macros that would clash with the front end's names.
#pragma once

#include <cstddef>

// `text` (a sequence the description gave, its parameters applied) with
// its padding worked out by the library, into `out`; its length, or 0 when
// there is no text or it does not fit in `size` bytes.
std::size_t terminal_padded_sequence(const char* text, char* out, std::size_t size);
