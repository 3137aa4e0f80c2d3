// Booting the machine: the machine's options, the lines wired to the serial
// ports, the files it writes, the front end, and the program's entry.
#pragma once

#include "host/run_config.h"
#include "machine/program.h"

// Parse the machine's options, attach the lines, start the front end and run
// `entry` on the machine, the run set up with `config`. Returns only for
// --help, --version and option errors; otherwise the process ends in
// dos_exit() or the fault path.
int boot_machine(int argc, char** argv, const program_info& info, program_entry entry, const run_config& config = {});
