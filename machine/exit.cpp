// Program exit: the trace's closing lines, then the host's restore
// functions.
#include <cstdio>
#include <cstdlib>

#include "console/screen.h"
#include "machine/host.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

constexpr int MAX_AT_EXIT = 16;
at_exit_function at_exit_functions[MAX_AT_EXIT] = {};
int at_exit_count = 0;
// Set by the first machine_exit and cleared only by exit_reset.
bool exiting = false;
exit_status_decider decider = nullptr;
exit_status_decider finisher = nullptr;

// The machine's state at the end, for the trace: the UARTs the program
// reached, the mask register and every vector the program set.
void trace_final_state(int status) {
    signals_trace_pending();
    trace_printf("exit %d %d %d", status, screen_cursor_row(), screen_cursor_col());
    for (const uart_state& u : uarts) {
        if (!u.touched) continue;
        trace_printf("uart 0x%04x dll=0x%02x dlm=0x%02x lcr=0x%02x ier=0x%02x mcr=0x%02x", u.base, u.dll, u.dlm, u.lcr,
                     u.ier, u.mcr);
    }
    trace_printf("pic imr=0x%02x", pic.imr);
    for (int v = 0; v < VECTOR_COUNT; ++v) {
        if (!vector_set_by_program[v]) continue;
        // A vector the program set and later put back still gets a line, reading "default".
        trace_printf("vector 0x%02x %s", v, vector_table[v] == bios_default_handler ? "default" : "program");
    }
}

}  // namespace

void machine_at_exit(at_exit_function fn) {
    if (at_exit_count < MAX_AT_EXIT) at_exit_functions[at_exit_count++] = fn;
}

void run_at_exit_functions(int status) {
    while (at_exit_count > 0) {
        // The count drops before the call, so a function that exits or re-enters this loop is not
        // run twice.
        const at_exit_function fn = at_exit_functions[--at_exit_count];
        fn(status);
    }
}

// Forgets the registered functions without running them. After a thrown exit this must come before
// the next machine_exit, which would otherwise end the process at once.
void exit_reset() {
    at_exit_count = 0;
    exiting = false;
    decider = nullptr;
    finisher = nullptr;
}

void machine_decide_exit_status(exit_status_decider decide) { decider = decide; }

void machine_final_exit_status(exit_status_decider decide) { finisher = decide; }

[[noreturn]] void machine_exit(int status) {
    // An exit from within an exit function lands here and ends the process with no further
    // restoring or flushing.
    if (exiting) std::_Exit(status);
    exiting = true;
    if (trace_on) trace_final_state(status);
    trace_close();
    // The trace already holds the program's own status; if that is 0 and the decider returns 3,
    // the exit functions and the finisher get 3.
    if (decider != nullptr) status = decider(status);
    run_at_exit_functions(status);
    if (finisher != nullptr) status = finisher(status);
    // Flushed here because the throw below bypasses std::exit's own flushing.
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_throws) throw machine_exited{status};
    std::exit(status);
}

void dos_exit(int status) { machine_exit(status); }
