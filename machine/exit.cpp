// Program exit: the trace's closing lines, the host restored, the screen
// written out.
#include <cstdlib>

#include "console/screen.h"
#include "host/line_tap.h"
#include "machine/machine.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "machine/uart.h"

namespace {

constexpr int MAX_AT_EXIT = 16;
constexpr int STATUS_TEXT_SIZE = 256;
void (*at_exit_functions[MAX_AT_EXIT])() = {};
int at_exit_count = 0;
bool exiting = false;

// The machine's state at the end, for the trace: the UARTs the program
// reached, the mask register and every vector the program set.
void trace_final_state(int status) {
    signals_trace_pending();
    trace_printf("exit %d %d %d", status, screen_cursor_row(), screen_cursor_col());
    for (const uart_state& u : uarts) {
        if (!u.touched) continue;
        trace_printf("uart 0x%04x dll=0x%02x dlm=0x%02x lcr=0x%02x ier=0x%02x mcr=0x%02x", u.base, u.dll, u.dlm,
                     u.lcr, u.ier, u.mcr);
    }
    trace_printf("pic imr=0x%02x", pic.imr);
    for (int v = 0; v < VECTOR_COUNT; ++v) {
        if (!vector_set_by_program[v]) continue;
        trace_printf("vector 0x%02x %s", v, vector_table[v] == bios_default_handler ? "default" : "program");
    }
}

// The log's last lines: each line's final state, then the status and the
// port's state at the end.
void log_exit(int status) {
    if (!machine_log_active()) return;
    taps_log_changes();
    char text[STATUS_TEXT_SIZE];
    pc_status_text(text, sizeof text);
    if (!taps_observing()) {
        machine_log("exit %d: %s", status, text);
        return;
    }
    const line_health h = observer_health();
    machine_log("exit %d: %s | checksums ok %llu bad %llu none %llu", status, text,
                static_cast<unsigned long long>(h.good), static_cast<unsigned long long>(h.bad),
                static_cast<unsigned long long>(h.none));
}

}  // namespace

void pc_at_exit(void (*fn)()) {
    if (at_exit_count < MAX_AT_EXIT) at_exit_functions[at_exit_count++] = fn;
}

void run_at_exit_functions() {
    while (at_exit_count > 0) {
        void (*fn)() = at_exit_functions[--at_exit_count];
        fn();
    }
}

void exit_reset() {
    at_exit_count = 0;
    exiting = false;
    screen_out_file = nullptr;
}

// The terminal is restored before the screen is written, so that a screen
// sent to standard output lands on the restored terminal.
[[noreturn]] void machine_exit(int status) {
    if (exiting) std::_Exit(status);
    exiting = true;
    if (trace_on) trace_final_state(status);
    trace_close();
    log_exit(status);
    run_at_exit_functions();
    if (screen_out_file != nullptr) {
        screen_dump_utf8(screen_out_file);
        if (screen_out_file == stdout)
            std::fflush(stdout);
        else
            std::fclose(screen_out_file);
        screen_out_file = nullptr;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_throws) throw machine_exited{status};
    std::exit(status);
}

void dos_exit(int status) { machine_exit(status); }
