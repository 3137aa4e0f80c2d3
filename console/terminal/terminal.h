// The terminal front end's parts beside frontend.h: its input side, which
// the machine's idle poll drives through the watched descriptor (and tests
// drive directly), and its normal way out.
#pragma once

// Read every key waiting on the terminal and push it into the BIOS keyboard
// buffer as a PC keystroke word; a resize redraws the screen.
void terminal_read_keys();
// Restore the terminal (as terminal_stop), then print the last 80x25 screen
// on it, so that the monitor's last screen stays in view after the exit; the
// front end registers it for the normal exit path.
void terminal_finish();
// Take the terminal's new size and redraw everything (SIGWINCH brings the
// machine's idle poll here).
void terminal_resized();
