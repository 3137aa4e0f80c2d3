// The machine's own command-line options, which come before the program's
// arguments (everything after them, or after "--", is the program's).
#pragma once

#include <string>
#include <string_view>

constexpr int MACHINE_PORTS = 4;
// How a --comN LINE names a capture: "file:PATH".
constexpr std::string_view CAPTURE_LINE_PREFIX = "file:";

// True when LINE is a capture ("file:PATH"), which --report can read.
bool line_is_capture(const char* line);

struct machine_options {
    const char* com[MACHINE_PORTS];  // LINE of --com1 .. --com4, nullptr when not given
    bool headless;
    bool fast;
    bool loop;
    bool pace_line;  // --pace=line: captures at the line rate, not by their own times
    bool as_sent;    // --as-sent: the receivers' bytes reach the UART unadapted
    bool report;     // --report: a summary of each file: line at the end
    bool share;      // --share: a device another program holds exclusively is opened anyway
    bool help;
    bool version;
    const char* script;      // --script=FILE
    const char* screen_out;  // --screen-out=FILE
    const char* trace;       // --trace=FILE
    const char* record;      // --record=FILE
    const char* log;         // --log=FILE
    const char* gpx;         // --gpx=FILE
    const char* html;        // --html=FILE
    const char* json;        // --json=FILE
    const char* csv;         // --csv=FILE
    int first_program_arg;   // index in argv of the program's first argument
};

// Parses argv[1..]; false with the problem in `error` for a bad option.
// A long option may be shortened to any beginning that names only it, and
// its value may follow "=" or come as the next argument.
bool parse_machine_options(int argc, char** argv, machine_options& out, std::string& error);
// The help on the machine's options, from the table they are parsed by: how
// the arguments divide, each option, and the notes after them.
std::string machine_options_help();
