// --log=FILE: the machine's own events for troubleshooting, appended one
// timestamped line each: start and exit, the lines' state changes (a device
// gone or back, a connection lost or made), attachment errors, a recording
// that failed.
#pragma once

#include <string>

// Opens FILE for appending; false with the problem in `error`.
bool machine_log_open(const char* path, const char* program, std::string& error);
// True while a log is open.
bool machine_log_active();
// One event, printf-style; nothing when no log is open.
void machine_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes the log; safe to call when none is open.
void machine_log_close();
