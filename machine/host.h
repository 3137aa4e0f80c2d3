// The machine's side towards the host: boot, the host front ends (terminal,
// headless), and the line attachments. Programs running on the machine use
// pc.h only.
#pragma once

#include <cstdint>

// The program the machine runs: its entry takes the arguments that follow the
// machine's own options and ends through dos_exit().
using program_entry = int (*)(int argc, char** argv);

struct program_info {
    const char* name;     // "nmeamon"
    const char* version;  // "1.0.0"
    const char* summary;  // one line for --help
    const char* keys_help;  // the program's keys, for --help (may be nullptr)
};

// Parse the machine's options, attach the lines, start the front end and run
// `entry` on the machine. Returns only for --help, --version and option
// errors; otherwise the process ends in dos_exit() or the fault path.
int pc_boot(int argc, char** argv, const program_info& info, program_entry entry);

// A keystroke (scan code << 8 | character code) into the BIOS keyboard
// buffer; wakes a halt. A full buffer drops the key, as the BIOS does.
void pc_key_push(std::uint16_t key);

// Descriptors that the idle operation watches for input; `ready` runs on the
// machine's thread inside hlt() when `fd` is readable.
using host_ready = void (*)(int fd);
void pc_watch_fd(int fd, host_ready ready);
void pc_unwatch_fd(int fd);

// Async-signal-safe: the current or the next halt returns.
void pc_wake();

// Functions run, last registered first, on every way out of the process
// (dos_exit, the fault path, a fatal machine error) to restore the host.
void pc_at_exit(void (*fn)());

// The status line's text: the serial port the program drives, its speed and
// format, what is wired to it, and the bytes in and out. Writes at most
// `size` bytes, NUL included.
void pc_status_text(char* buf, int size);
// The terminal's status line, fitted to `size` - 1 columns, the most
// important first: the port the program drives with its programmed speed and
// format, what is wired to it in its own words (its state among them), the
// share of the line's capacity the received bytes take over the last few
// seconds, the sentences a second with their checksums (while the terminal
// front end watches the line), the bytes in and out. Parts after the first
// two are left out whole when they do not fit.
void pc_status_line(char* buf, int size);
