// The consumer side of the receive ring and the sentence assembler.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "monitor/core/monitor_state.h"

namespace {
constexpr std::uint8_t CHAR_DOLLAR = '$';
constexpr std::uint8_t CHAR_LF = 10;
constexpr std::uint8_t CHAR_CR = 13;

// The bytes that end a run of plainly stored characters.
constexpr std::array<std::uint8_t, 3> RUN_ENDS = {CHAR_DOLLAR, CHAR_LF, CHAR_CR};

// Stores `n` characters at `line_len` on, the index wrapping at the buffer's
// end, and counts them into `line_len` (which wraps at 16 bits as a count
// of single additions does).
void store_run(const std::uint8_t* text, std::size_t n) {
    while (n > 0) {
        const auto at = static_cast<std::uint8_t>(line_len);
        const std::size_t k = std::min(n, static_cast<std::size_t>(LINE_SIZE - at));
        std::memcpy(&line_buf[at], text, k);
        line_len = static_cast<std::int16_t>(line_len + static_cast<int>(k));
        text += k;
        n -= k;
    }
}

// The first `mark` in [from, end), or `end`.
const std::uint8_t* next_of(std::uint8_t mark, const std::uint8_t* from, const std::uint8_t* end) {
    const void* found = std::memchr(from, mark, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

// Takes the unread bytes from `rx_tail` up to `end`, which is the head or the
// ring's end: runs between the bytes of RUN_ENDS are stored in bulk, and each
// of those bytes goes through the assembler with the tail already past it.
void take_span(std::uint8_t* const end, std::uint8_t* const first, std::uint8_t* const past_last) {
    std::uint8_t* p = rx_tail;
    // Where the next byte of each kind in RUN_ENDS is, found a kind at a time.
    std::array<const std::uint8_t*, RUN_ENDS.size()> next{};
    for (std::size_t i = 0; i < RUN_ENDS.size(); ++i) next[i] = next_of(RUN_ENDS[i], p, end);
    for (;;) {
        const std::uint8_t* const stop = *std::min_element(next.begin(), next.end());
        store_run(p, static_cast<std::size_t>(stop - p));
        if (stop == end) break;
        const std::uint8_t b = *stop;
        p += (stop - p) + 1;
        rx_tail = p == past_last ? first : p;
        assemble_byte(b);
        for (std::size_t i = 0; i < RUN_ENDS.size(); ++i) {
            if (RUN_ENDS[i] == b) next[i] = next_of(b, p, end);
        }
    }
    rx_tail = end == past_last ? first : end;
}
}  // namespace

// Takes every unread byte of the selected port's ring through the assembler.
// The head is read once for each stretch of unread bytes and again after it,
// since the handler moves it: the drain returns only when it finds the ring
// empty.
void drain_rx_ring() {
    std::uint8_t* const first = &rx_ring[port_index * RING_SIZE];
    std::uint8_t* const past_last = first + RING_SIZE;
    for (;;) {
        std::uint8_t* const head = rx_head[port_index].load(std::memory_order_acquire);
        if (rx_tail == head) return;
        // Unread bytes past the ring's last cell continue at its first.
        take_span(head > rx_tail ? head : past_last, first, past_last);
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
