// The unit-test binary's script table, which tests fill before they start
// the script.
#pragma once

#include <cstdint>

constexpr int TEST_SCRIPT_WORDS = 64;
extern std::int16_t test_tx_script[TEST_SCRIPT_WORDS];
