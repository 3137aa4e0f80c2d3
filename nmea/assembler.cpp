// The consumer side of the receive ring and the sentence assembler.
#include "core/monitor_state.h"

namespace {
constexpr std::uint8_t CHAR_DOLLAR = '$';
constexpr std::uint8_t CHAR_LF = 10;
constexpr std::uint8_t CHAR_CR = 13;
}  // namespace

// Takes every unread byte of the selected port's ring through the assembler.
// The head is read afresh for every test, since the handler moves it.
void drain_rx_ring() {
    std::uint8_t* const first = &rx_ring[port_index * RING_SIZE];
    std::uint8_t* const past_last = first + RING_SIZE;
    while (rx_tail != rx_head[port_index].load(std::memory_order_acquire)) {
        const std::uint8_t byte = *rx_tail;
        ++rx_tail;
        if (rx_tail >= past_last) rx_tail = first;
        assemble_byte(byte);
    }
}

// Frames the byte stream into sentences: "$" starts a line, line feeds and
// carriage returns are not stored, and a carriage return hands the line on.
void assemble_byte(std::uint8_t b) {
    if (b == CHAR_DOLLAR) line_len = 0;
    if (b != CHAR_LF && b != CHAR_CR) {
        line_buf[static_cast<std::uint8_t>(line_len)] = static_cast<char>(b);
        ++line_len;
    }
    if (b == CHAR_CR) {
        line_buf[static_cast<std::uint8_t>(line_len)] = '\0';
        decode_sentence(line_buf, line_len);
        render_sentence(line_buf, line_len);
    }
}
