// The attachments to real receivers: serial devices, network feeds, gpsd, a
// pseudo-terminal, and the built-in demo receiver.
#pragma once

#include <cstddef>

#include "machine/line.h"

// Makes the attachment `text` names when its kind is one of lines/'s;
// returns nullptr with error[0] == '\0' when the text is not of these kinds,
// nullptr with a message in `error` when it is but can't be made (and can't
// come later).
serial_line* lines_create(const char* text, const line_config& config, char* error, std::size_t error_size);

// One help line per kind, appended to buf.
void lines_kinds_help(char* buf, std::size_t size);

// The line of COM1 to COM4 (index 0 to 3) when no --comN names one: the
// host's /dev/ttyS0 to /dev/ttyS3 when it can be opened, else nullptr.
serial_line* lines_default_for_port(int index, const line_config& config);
