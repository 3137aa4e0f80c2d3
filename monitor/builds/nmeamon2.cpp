// nmeamon2: the monitor on COM2, with the second speed figure divided by 1.15
// and a single speed bar.
#include "monitor/builds/program_main.h"
#include "monitor/builds/script_table.h"

const std::int16_t port_index = 1;

namespace {
// A waypoint for the receiver in its proprietary form: a fixed position and
// the one-letter name A, then LF CR.
constexpr char waypoint_text[] = "$PNMWPL,4807.038,N,01131.000,E,A*4C\n\r";
static_assert(nmea0183::checksum_matches(waypoint_text));
constexpr auto script = script_from_text(waypoint_text);
static_assert(script.back() == TX_END);
}  // namespace
const std::int16_t* const tx_script = script.data();
// The cursor starts on the end code: a waypoint written into a user's
// receiver unasked would change the user's data, so nothing is sent.
const std::int16_t tx_script_start = static_cast<std::int16_t>(script.size() - 1);

const speed_conversion speed_second_figure = speed_conversion::divide;
const std::int16_t speed_bar_rows = 1;

NMEAMON_PROGRAM_MAIN("nmeamon2", "NMEA 0183 GPS receiver monitor on COM2")
