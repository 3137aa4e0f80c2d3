// Test build: COM2 with the script 0x10 0x20 -3 -3 -4: two checksums in a
// row, with no reset of the sum before them.
#include "monitor/builds/program_main.h"

const std::int16_t port_index = 1;
namespace {
constexpr std::int16_t script[] = {0x10, 0x20, TX_CHECKSUM, TX_CHECKSUM, TX_END};
}
const std::int16_t* const tx_script = script;
const std::int16_t tx_script_start = 0;
const speed_conversion speed_second_figure = speed_conversion::divide;
const std::int16_t speed_bar_rows = 1;

NMEAMON_PROGRAM_MAIN("nmeamon_script_repeat", "test build: repeated checksums on COM2")
