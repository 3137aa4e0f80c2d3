// Test build: COM1 with the script -2 0x41 0x42 -3 -4.
#include "monitor/builds/program_main.h"

const std::int16_t port_index = 0;
namespace {
// If the sum adds up the bytes sent since the reset, 0x41 + 0x42 = 0x83, and its two's complement
// goes out as 0x7D.
constexpr std::int16_t script[] = {TX_RESET_SUM, 0x41, 0x42, TX_CHECKSUM, TX_END};
}
const std::int16_t* const tx_script = script;
const std::int16_t tx_script_start = 0;
const speed_conversion speed_second_figure = speed_conversion::multiply;
const std::int16_t speed_bar_rows = 2;

NMEAMON_PROGRAM_MAIN("nmeamon_script_sum", "test build: script with a checksum")
