// Definitions of the machine's state (see machine.h, bus.h, config_epoch.h,
// pic.h, uart.h and clock.h for the writer of each), and the power-on reset.
#include "console/screen.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/uart.h"

cpu_state cpu = {true, 0, -1};
interrupt_handler vector_table[VECTOR_COUNT] = {};
bool vector_set_by_program[VECTOR_COUNT] = {};
std::uint32_t config_epoch = 0;
key_buffer keyboard = {};
pic_state pic = {};
uart_state uarts[UART_COUNT] = {};

bool trace_on = false;
std::FILE* trace_file = nullptr;

line_slot line_slots[MAX_LINES] = {};
int line_slot_count = 0;

std::atomic<bool> wake_pending{false};

void (*emergency_restore)() = nullptr;
bool exit_throws = false;

bool clock_virtual = true;
std::uint64_t clock_virtual_ns = 0;
std::uint64_t clock_host_epoch_ns = 0;

namespace {

// Nothing on the far end: no bytes, no modem signals, transmitted bytes lost.
class none_line final : public serial_line {
public:
    int receive(std::uint64_t, const std::uint8_t*&, int) override { return 0; }
    std::uint64_t next_due(std::uint64_t) const override { return TIME_NEVER; }
    bool ended() const override { return true; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return 0; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "none"); }
};

none_line the_none_line;

// The attachments made at boot, released by the next reset.
serial_line* owned_lines[MAX_LINES] = {};
int owned_line_count = 0;
}  // namespace

serial_line* line_none() { return &the_none_line; }

void own_line(serial_line* line) {
    if (owned_line_count < MAX_LINES) owned_lines[owned_line_count++] = line;
}

void machine_power_on(bool virtual_time) {
    signals_uninstall();
    trace_close();
    exit_reset();
    idle_reset();
    clock_start(virtual_time);

    cpu = cpu_state{true, 0, -1};
    pic_reset(pic);
    vectors_reset();
    keyboard_reset();

    line_slot_count = 0;
    for (int i = 0; i < UART_COUNT; ++i) uart_reset(uarts[i], i, line_none());
    while (owned_line_count > 0) delete owned_lines[--owned_line_count];

    emergency_restore = nullptr;
    screen_reset();
}
