// nmeamon: the monitor on COM1, with an empty command script.
#include "monitor/builds/program_main.h"

const std::int16_t port_index = 0;

namespace {
constexpr std::int16_t script[] = {TX_END};
}
const std::int16_t* const tx_script = script;
const std::int16_t tx_script_start = 0;

const speed_conversion speed_second_figure = speed_conversion::multiply;
const std::int16_t speed_bar_rows = 2;

NMEAMON_PROGRAM_MAIN("nmeamon", "NMEA 0183 GPS receiver monitor on COM1")
