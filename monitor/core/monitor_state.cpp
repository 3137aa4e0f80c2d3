// Definitions of the monitor's global state; see monitor_state.h for the
// writer of each variable.
#include "monitor/core/monitor_state.h"

std::uint16_t screen_mode = SCREEN_MODE_START;
bool auto_repeat = false;

std::atomic<std::int16_t> quit_requested{0};

// COM1 and COM3 raise request line 4 (vector 0x0C), COM2 and COM4 request
// line 3 (vector 0x0B), as a PC wires them; the mask value clears the line's
// bit in the 8259's interrupt mask register.
const std::uint16_t port_base[PORT_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const std::uint16_t pic_mask[PORT_COUNT] = {0xEF, 0xF7, 0xEF, 0xF7};
const std::uint8_t port_vector[PORT_COUNT] = {0x0C, 0x0B, 0x0C, 0x0B};
interrupt_handler saved_vector[PORT_COUNT] = {};

std::uint8_t rx_ring[PORT_COUNT * RING_SIZE] = {};
std::atomic<std::uint8_t*> rx_head[PORT_COUNT] = {};
std::uint8_t* rx_tail = nullptr;

char line_buf[LINE_SIZE] = {};
std::int16_t line_len = 0;

const std::int16_t* tx_cursor = tx_script + tx_script_start;
std::uint8_t tx_sum = 0;
std::int32_t tx_arg = 0;

sat_entry sat_table[SAT_TABLE_SIZE] = {};
std::int16_t sat_count = 0;
fix_record fix = {};

std::int16_t sat_bars_drawn = 0;

wpt_entry wpt_table[WPT_TABLE_SIZE] = {};
std::int16_t wpts = 0;
