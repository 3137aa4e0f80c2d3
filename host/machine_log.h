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

// `text` from outside (a path, a word of a script, a host name) fit for a
// message on a terminal: control bytes, DEL and every byte above 0x7F as
// \xHH (so escaping twice changes nothing more); cut after `max` bytes of
// `text` with "...".
std::string escape_controls(std::string_view text, std::size_t max = std::string_view::npos);

// Opens an output file that `option` names for writing (appending or from
// empty), never through a symbolic link at its last component, and claims
// it (host/output_files.h): -1 with the problem, naming the option and the
// file, in `error`, and nothing written or truncated.
int open_output_fd(const char* option, const char* path, bool append, std::string& error);
// The same for a file whose writer replaces its content itself, from its
// start, never leaving it empty: opened without appending, and claimed
// without being emptied.
int open_output_fd_in_place(const char* option, const char* path, std::string& error);
// The problem of a write to an output file that failed with `reason`.
std::string output_problem(const char* option, const char* path, int reason);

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
