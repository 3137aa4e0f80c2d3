// What each program built from this tree hands the machine: its name, its
// help and the monitor's entry.
#pragma once

#include "monitor/core/monitor_state.h"
#include "machine/program.h"

#ifndef NMEAMON_VERSION
// Takes effect only if the build has not already defined a version, which then wins.
#define NMEAMON_VERSION "0"
#endif

inline constexpr const char* MONITOR_KEYS_HELP = "Keys:\n"
                                                 "  F1          help\n"
                                                 "  F2          speed and position\n"
                                                 "  F3 to F5    satellites: sky plot and signal bars\n"
                                                 "  F6 to F8    waypoint list\n"
                                                 "  Esc         back to the sentence log\n"
                                                 "  Alt-C       clear and redraw at the next sentence\n"
                                                 "  Alt-F       quit (Ctrl-C too)\n"
                                                 "  other keys  typed through to the receiver\n";

// Use once per program, at namespace scope and without a trailing semicolon, since it expands to
// complete definitions and a second use in the file would redefine both names. The return in the
// entry only satisfies its signature: monitor_main loops until port_close, which does not return.
#define NMEAMON_PROGRAM_MAIN(program_name, program_summary)                                              \
    const program_info built_program{program_name, NMEAMON_VERSION, program_summary, MONITOR_KEYS_HELP}; \
    int built_program_entry(int argc, char** argv) { return monitor_main(argc, argv); }
