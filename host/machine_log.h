// --log=FILE: the machine's own events for troubleshooting, appended one
// timestamped line each: start and exit, the lines' state changes (a device
// gone or back, a connection lost or made), attachment errors, a recording
// that failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/output_sink.h"

// The log's state, a part of the run (host/run.h) (writer: machine_log_open,
// machine_log and machine_log_close).
// The longest time stamp of a log line, and the longest event after it.
constexpr std::size_t LOG_STAMP_SIZE = 32;
constexpr std::size_t LOG_EVENT_MAX = 1024;

struct machine_log_state {
    output_sink log_sink;
    const char* log_program = "pc";
    // The log's own note of a loss, a printf format made at the close.
    char loss_note[2 * (LOG_STAMP_SIZE + LOG_EVENT_MAX)] = "";
};

// Opens FILE for appending; false with the problem in `error`.
bool machine_log_open(const char* path, const char* program, std::string& error);
// True while a log is open.
bool machine_log_active();
// One event, printf-style, with control bytes escaped; nothing when no log
// is open.
void machine_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Why writing the log failed (0 while it works or when there is none); the
// log is closed at its first failure.
int machine_log_failure();
// Closes the log; safe to call when none is open.
void machine_log_close();
