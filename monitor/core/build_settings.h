// Build-time settings. Each program (and each test build) links exactly one
// definition of these; the system's code reads them and has no run-time
// switch between builds.
#pragma once

#include <cstdint>

// Selected serial port: 0 to 3 for COM1 to COM4.
extern const std::int16_t port_index;

// The outgoing command script: bytes to send and the codes below, ended by
// TX_END. `tx_script_start` is the word on which `tx_cursor` starts.
extern const std::int16_t* const tx_script;
extern const std::int16_t tx_script_start;

// The speed screen's second figure: the speed times or divided by 1.15.
enum class speed_conversion : std::uint8_t { multiply, divide };
extern const speed_conversion speed_second_figure;
// Bar rows under the speed screen: 2 (speed/2 and speed/5) or 1 (speed/2).
extern const std::int16_t speed_bar_rows;

// Script codes.
constexpr std::int16_t TX_ARG = -1;        // send the low 8 bits of tx_arg
constexpr std::int16_t TX_RESET_SUM = -2;  // tx_sum = 0, nothing sent
constexpr std::int16_t TX_CHECKSUM = -3;   // send the two's complement of tx_sum
constexpr std::int16_t TX_END = -4;        // end of script
