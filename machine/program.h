// The program the machine runs, as each build links it in: its name and
// help for the machine's messages, and its entry.
#pragma once

// The program's entry: it takes the arguments that follow the machine's own
// options and ends through dos_exit().
using program_entry = int (*)(int argc, char** argv);

struct program_info {
    const char* name;       // "nmeamon"
    const char* version;    // "1.0.0"
    const char* summary;    // one line for --help
    const char* keys_help;  // the program's keys, for --help (may be nullptr)
};

// Defined by the build: what the machine boots.
extern const program_info built_program;
int built_program_entry(int argc, char** argv);
