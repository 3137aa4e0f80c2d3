// The outgoing command script: one word per pass, when the transmitter can
// take a byte.
#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_text.h"
#include "monitor/serial/uart.h"

// The first command-line argument as a decimal integer: leading blanks and
// tabs, an optional sign, then digits up to the first other character. No
// digits (or no argument) give 0. The arithmetic is 32-bit and wraps.
std::int32_t read_tx_arg(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<std::int32_t>(decimal_integer(text));
}

// Handles the script word under tx_cursor if the script has not ended and the
// transmit holding register is empty.
void step_tx_script() {
    if (*tx_cursor == TX_END) return;
    const std::uint16_t base = port_base[port_index];
    if ((inb(base + UART_LSR) & UART_LSR_THRE) == 0) return;

    const std::int16_t word = *tx_cursor;
    switch (word) {
    case TX_ARG: {
        const auto low = static_cast<std::uint8_t>(tx_arg);
        outb(base + UART_THR, low);
        tx_sum = static_cast<std::uint8_t>(tx_sum + low);
        break;
    }
    case TX_RESET_SUM:
        tx_sum = 0;
        break;
    case TX_CHECKSUM:
        // Two's complement of the sum: the bytes since the last reset plus
        // this one add up to 0 modulo 256.
        outb(base + UART_THR, static_cast<std::uint8_t>(0u - tx_sum));
        break;
    default: {
        const auto low = static_cast<std::uint8_t>(word);
        outb(base + UART_THR, low);
        tx_sum = static_cast<std::uint8_t>(tx_sum + low);
        break;
    }
    }
    ++tx_cursor;
}
