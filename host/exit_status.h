// How a run ends, as the host decides it: the exit statuses, the program's
// name in its messages, and the rule for the run's output files (one that
// could not be written whole fails a run that would have ended with 0).
// The machine only ends the process with the status it is given.
#pragma once

#include <cstdio>

// Exit status for bad options and unreadable files.
constexpr int EXIT_USAGE = 2;
// Exit status of a run that the program ended with 0 but one of whose
// output files (trace, screen, record, log, track, page, data) could not
// be written.
constexpr int EXIT_OUTPUT_FAILED = 5;

// How the run's outputs have fared, a part of the run (host/run.h) (writer:
// run_output_failed).
struct exit_state {
    bool output_failed = false;  // an output file of the run could not be written
};

// The program's name for the host's messages (writer: the boot). Not the
// run's: one program is built into a process, and the fault path's and
// the exit's messages need it whatever the run.
extern const char* program_name;

// An output file of the run could not be written in full.
void run_output_failed();
// Whether one could not.
bool run_output_has_failed();
// Closes a stdio output of the run, or flushes it when it is standard
// output; when that or an earlier write failed, says that `option`'s file
// cannot be written and fails the run's output.
void close_run_output(std::FILE* file, const char* option);
// The status the process ends with once the run's files are closed: the
// trace's and standard output's failures said, and EXIT_OUTPUT_FAILED for
// a run that ended with 0 but lost an output. For machine_final_exit_status.
int run_final_status(int status);
