// The terminal front end's input side, which the machine's idle poll drives
// through the watched descriptor (and tests drive directly).
#pragma once

// Read every key waiting on the terminal and push it into the BIOS keyboard
// buffer as a PC keystroke word; a resize redraws the screen.
void terminal_read_keys();
// Take the terminal's new size and redraw everything (SIGWINCH brings the
// machine's idle poll here).
void terminal_resized();
