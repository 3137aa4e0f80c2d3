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
// Show or hide the status line (the row below the screen, or the
// terminal's own status line).
void terminal_toggle_status();
// Show `text` (lines of at most 78 columns) over the top left of the screen
// for a few seconds, drawn by the terminal alone: the 80x25 screen underneath
// is left as it is and comes back when the text goes. `text` must stay valid.
void terminal_show_help(const char* text);
// What the status line says changed: it is filled again at the next update
// rather than at the next interval.
void terminal_status_changed();
// What the terminal has to say of the keys for a few seconds ("paste cut:
// 120 keys not sent"), or "" when nothing.
const char* terminal_note();
