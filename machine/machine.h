// The machine's own state and its internal operations, shared by the files
// of machine/. Every variable has one writer, named beside it; all of them
// are defined in machine_state.cpp.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "machine/config_epoch.h"
#include "machine/host.h"
#include "machine/line.h"
#include "machine/pc.h"

// ---- processor (writer: cli/sti in bus.cpp and the interrupt delivery in
// rx_delivery.cpp)
struct cpu_state {
    bool interrupt_flag;   // IF
    int handler_depth;     // interrupt handlers running
    int servicing_vector;  // the vector of the innermost handler, or -1
};
extern cpu_state cpu;

// ---- interrupt vector table (writer: dos_setvect and the reset)
constexpr int VECTOR_COUNT = 256;
extern interrupt_handler vector_table[VECTOR_COUNT];
// Vectors the program has set since boot (writer: dos_setvect).
extern bool vector_set_by_program[VECTOR_COUNT];
// The BIOS's handler for every vector it has not given a service of its own
// (an interrupt return) is bios_default_handler, declared in machine/bus.h,
// whose passing on of an interrupt tests for it.
// Every vector back with the BIOS default.
void vectors_reset();

// ---- BIOS keyboard buffer
// The BIOS's 16-word ring holds at most 15 keys.
constexpr int KEY_BUFFER_WORDS = 16;
struct key_buffer {
    std::uint16_t words[KEY_BUFFER_WORDS];  // writer: key_buffer_put
    int head;                               // next word to read (writer: bios_key_read)
    int tail;                               // next free word (writer: key_buffer_put)
};
extern key_buffer keyboard;
// Stores a keystroke without waking a halt; false when the buffer is full.
bool key_buffer_put(std::uint16_t key);
void keyboard_reset();

// ---- the keyboard's pacing queue (writer: machine_key_push and keyboard_release)
// Keys typed or pasted on the host wait here and go into the BIOS buffer one
// at a time, no faster than one a character time of the port the program
// drives, so that a program that writes each key straight into the
// transmitter never overwrites one still being sent.
constexpr int KEY_QUEUE_WORDS = 4096;
// The machine time the next waiting key is due in the BIOS buffer;
// TIME_NEVER when none waits or the buffer still holds the last one.
std::uint64_t keyboard_next_release_ns();
// Moves the waiting keys whose time has come into the BIOS buffer.
void keyboard_release(std::uint64_t now_ns);

struct uart_state;
// The port the program drives: the first with its interrupt gate (OUT2)
// open, else the first it has reached at all; nullptr before it reaches any.
const uart_state* machine_driven_uart();

// ---- tracing (writer: trace_open, trace_close); whether accesses are
// traced, trace_on, is declared in machine/bus.h, whose inline accesses test
// it.
extern std::FILE* trace_file;
void trace_open(std::FILE* file);
// Closes the trace (standard output is flushed, not closed): 0 when every
// line was written, else the errno of the failure, which the host says.
int trace_close();
// What the last trace_close returned (writer: trace_close, exit_reset).
int trace_close_failure();
// One trace line, printf-style.
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- lines (writer: the boot and the reset)
// Which of the ports a line is wired to its received bytes reach.
enum class line_reach : std::uint8_t {
    every_port,   // each of them, as a cable to each
    driven_port,  // the one the program drives (a headless script's line,
                  // wired to every port without a line of its own), or each
                  // of them before the program reaches any port
};
// The attachments, one per distinct line (the script's line serves several
// ports), with the ports each one is wired to as a bit mask.
constexpr int MAX_LINES = 8;
struct line_slot {
    serial_line* line;
    std::uint8_t uart_mask;
    line_reach reach;
};
extern line_slot line_slots[MAX_LINES];
extern int line_slot_count;
// Wires `line` to UART `index`, adding it to the slots if it is new.
void wire_line(int index, serial_line* line, line_reach reach = line_reach::every_port);

// ---- the idle operation and its wake-ups (writer: idle.cpp)
extern std::atomic<bool> wake_pending;
// Received bytes delivered per wake at most: the receive ring holds 255.
constexpr int RX_BYTES_PER_WAKE = 255;

// Everything due by `now_ns`: finished characters, interrupts, received
// bytes (at most RX_BYTES_PER_WAKE per line unless a burst).
void run_due(std::uint64_t now_ns);
// Delivers every interrupt the controller has for the processor while the
// interrupt flag is set.
void deliver_interrupts();
// The idle operation's state for a fresh boot, without a host.
void idle_reset();
// True when no UART is shifting a character out.
bool machine_transmitters_idle();
// True when every wired line will deliver nothing more.
bool machine_lines_ended();

// ---- signals (writer: dos_signal and the reset)
// Calls the program's handler for `signum` as a request, or takes the
// signal's default action when the program has none: trace, restore and
// exit with 128 + signum.
void signal_request(int signum);
// Installs the machine's host handlers for the program's signals and the
// faults.
void signals_install();
// Adds to `set` every signal that another process sends to end the run and
// that signals_install takes (the faults aside), for a boot that holds them
// back until the machine's actions are in.
void signals_add_requests(sigset_t& set);
// Puts the host's actions back as they were before signals_install.
void signals_uninstall();
// Traces the host signals that arrived since the last halt.
void signals_trace_pending();
// Ends the run in order (128 + signum) for a host signal that arrived with
// no program handler.
void signals_take_unhandled();
// The async-signal-safe restore the fault path runs (writer: the boot, tests).
extern void (*emergency_restore)();

// ---- power-on
// Every device, table and host hook back to its power-on state; the
// attachments made at the last boot are released.
void machine_power_on(bool virtual_time);
// An attachment the next power-on releases.
void own_line(serial_line* line);

// ---- exit (writer: exit.cpp)
// Ends the process: the trace's closing lines, the host restored, the screen
// written, then exit(status).
[[noreturn]] void machine_exit(int status);
void exit_reset();
// Runs every machine_at_exit function, last registered first, once.
void run_at_exit_functions(int status);

// Thrown by machine_exit instead of ending the process when tests asked for
// it (writer of the switch: the reset for tests).
struct machine_exited {
    int status;
};
extern bool exit_throws;
