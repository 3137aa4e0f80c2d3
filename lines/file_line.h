// Captures and standard input as lines: a file replayed at the port's
// programmed speed (or as fast as it goes), and whatever standard input
// brings.
#pragma once

#include <cstddef>

#include "machine/line.h"

// "file:PATH": the capture at PATH.
serial_line* file_line_create(const char* path, const line_config& config, char* error, std::size_t error_size);
// "-": standard input; there is one such line at a time.
serial_line* stdin_line_create(const char* argument, const line_config& config, char* error, std::size_t error_size);
