// Every kind of attachment a --comN option can name, in one table: the
// serial devices, the network feeds, gpsd, a pseudo-terminal, the built-in
// demo receiver, a capture file, standard input and nothing.
#pragma once

#include <cstddef>
#include <string>

#include "machine/line.h"

// Makes the attachment that `text` names. On failure returns nullptr with a
// message naming the problem in `error`.
serial_line* lines_create(const char* text, const line_config& config, std::string& error);

// One line of --help per kind of attachment, into buf.
void lines_kinds_help(char* buf, std::size_t size);

// Why the attachment `text` names will be waited for at start (a device not
// there yet or not ours yet); empty when it is not.
std::string lines_wait_reason(const char* text);

// True when the attachment `text` names (nullptr: a port's default, the
// host's serial port) is a receiver's line, whose dialect the adapter makes
// GP; the demo receiver and nothing are not.
bool lines_adapted(const char* text);

// The line of COM1 to COM4 (index 0 to 3) when no --comN names one: the
// host's /dev/ttyS0 to /dev/ttyS3 when it can be opened, else nullptr.
serial_line* lines_default_for_port(int index, const line_config& config);

// Whether the input of the attachment `text` names comes to an end by itself
// (a capture replayed once, demo:N, standard input), so that a headless run
// can wait for it; and when it does not, on whose time it keeps coming: the
// host's (a device, the network: a halt waits for it) or the machine's own
// (the demo receiver: it never lets virtual time rest); a capture that
// --loop replays again and again never ends, as asked.
enum class line_ending : unsigned char { ends, looped, never_on_host_time, never_on_virtual_time };
line_ending lines_ending(const char* text, const line_config& config);
// For an attachment that does not end by itself: what a headless run
// without a script has to add ("give it an end (demo:N ...)").
const char* lines_end_hint(const char* text);
