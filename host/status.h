// The status line, and its text for the log.
#pragma once

#include <cstdint>

// Forgets the rate samples of the status line, for a fresh boot.
void status_reset();
// The status line's text: the serial port the program drives, its speed and
// format, what is wired to it, and the bytes in and out. Writes at most
// `size` bytes, NUL included.
void status_full_text(char* buf, int size);
// The terminal's status line, fitted to `size` - 1 columns, the most
// important first: the port the program drives with its programmed speed and
// format, what is wired to it in its own words (its state among them), the
// share of the line's capacity the received bytes take over the last few
// seconds, the sentences a second with their checksums (while the terminal
// front end watches the line), the bytes in and out. Parts after the first
// two are left out whole when they do not fit.
// Laid out again only when what it is made of has changed (its fields that
// move with time, once a second); otherwise the same text as the last time.
void status_line(char* buf, int size);
// How many times the status line has been laid out since status_reset.
std::uint64_t status_layouts();
