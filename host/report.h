// The capture report of --report: what a capture holds, per talker and
// sentence type, for a receiver's owner to see whether it is healthy.
//
// A sentence runs from "$" or "!" to a CR, a LF or the next start character,
// as the line observer reads them, and its checksum is good, bad or missing
// by the observer's rules ("*" and two hex digits of either case, nothing
// after them). Its row is its talker and type ("GP RMC", "GN GGA"), "P" and
// the maker's code for a proprietary one ("P GRM"), "!AI VDM" for an
// encapsulated one, "- -" for one without an address. Times, dates, fixes and
// satellites are read from the sentences whose checksum is not bad:
//   - the UTC time of RMC, GGA, GLL and ZDA; the date of RMC and ZDA;
//   - fixes: RMC status A against V, GGA quality above 0 against 0;
//   - the largest gap between consecutive distinct UTC times;
//   - capture time in the capture clock's seconds (lines/capture_clock.h),
//     and the load, its bytes a second against 4800 baud 8N1 (480 bytes/s);
//   - satellites: the distinct PRNs of the GSV of every talker, per
//     constellation by talker, and by number for GP and GN.
// The reader keeps fixed tables and streams the file through one buffer: a
// capture of any size takes the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/options.h"

// Reads the capture at `path` to its end and writes its summary to `out`;
// false, with the reason on standard error, when it cannot be read.
bool report_capture_file(const char* path, std::FILE* out);

// The file: lines among `com` (the --comN of the options) are reported at
// the end of the run, on standard output: a function for pc_at_exit.
void report_watch(const char* const com[MACHINE_PORTS]);
void report_at_exit(int status);

// True when LINE is a capture the report can read ("file:PATH").
bool report_line_is_capture(const char* line);
