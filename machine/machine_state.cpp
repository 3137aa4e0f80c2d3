// Definitions of the machine's state (see machine.h, pic.h, uart.h and
// clock.h for the writer of each), and the power-on reset.
#include "console/screen.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/uart.h"

cpu_state cpu = {true, 0, -1};
interrupt_handler vector_table[VECTOR_COUNT] = {};
bool vector_set_by_program[VECTOR_COUNT] = {};
key_buffer keyboard = {};
pic_state pic = {};
uart_state uarts[UART_COUNT] = {};

bool trace_on = false;
std::FILE* trace_file = nullptr;

line_slot line_slots[MAX_LINES] = {};
int line_slot_count = 0;

std::atomic<bool> wake_pending{false};

const char* program_name = "pc";
const script_timeline* active_script = nullptr;
script_line* active_script_line = nullptr;

void (*emergency_restore)() = nullptr;
std::FILE* screen_out_file = nullptr;
bool exit_throws = false;

bool clock_virtual = true;
std::uint64_t clock_virtual_ns = 0;
std::uint64_t clock_host_epoch_ns = 0;

namespace {
// The attachments made at boot, released by the next reset.
serial_line* owned_lines[MAX_LINES] = {};
int owned_line_count = 0;
}  // namespace

void own_line(serial_line* line) {
    if (owned_line_count < MAX_LINES) owned_lines[owned_line_count++] = line;
}

void machine_power_on(bool virtual_time) {
    signals_uninstall();
    trace_close();
    if (screen_out_file != nullptr && screen_out_file != stdout) std::fclose(screen_out_file);
    exit_reset();
    idle_reset();
    clock_start(virtual_time);

    cpu = cpu_state{true, 0, -1};
    pic_reset();
    vectors_reset();
    keyboard_reset();

    line_slot_count = 0;
    for (int i = 0; i < UART_COUNT; ++i) uart_reset(uarts[i], i, line_none());
    while (owned_line_count > 0) delete owned_lines[--owned_line_count];
    active_script = nullptr;
    active_script_line = nullptr;

    program_name = "pc";
    emergency_restore = nullptr;
    screen_reset();
}
