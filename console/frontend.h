// The host front ends of the text console.
#pragma once

// Called at the end of every console operation that changed the screen, so
// that the output of one call is visible when the call returns. nullptr (the
// headless front end) shows nothing.
void console_set_present(void (*present)());

// The terminal front end (ncursesw): draws the 80x25 model at the top left,
// turns the terminal's keys into PC keystrokes for the BIOS keyboard buffer,
// and restores the terminal on every way out. Returns false, with a message
// on standard error, when standard input and output are not a terminal.
bool terminal_start();
// Restore the terminal; safe to call more than once.
void terminal_stop();
// Async-signal-safe restore for the fault path.
void terminal_emergency_restore();
// The text of the status line below the 80x25 screen (shown when the
// terminal has a 26th row); `fill` writes at most `size` bytes, NUL included.
void terminal_set_status_source(void (*fill)(char* buf, int size));
