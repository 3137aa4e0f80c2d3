// Build settings of the unit-test binary: COM1, and a script table that each
// test fills for itself.
#include "monitor/core/build_settings.h"
#include "monitor/builds/test_settings.h"

const std::int16_t port_index = 0;

std::int16_t test_tx_script[TEST_SCRIPT_WORDS] = {TX_END};
const std::int16_t* const tx_script = test_tx_script;
const std::int16_t tx_script_start = 0;

const speed_conversion speed_second_figure = speed_conversion::multiply;
const std::int16_t speed_bar_rows = 2;
