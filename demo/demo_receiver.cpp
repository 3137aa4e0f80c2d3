/*
 * Writes each cycle from the present state before moving it on, and cuts the cycles into pieces of
 * the caller's size.
 */
#include "demo/demo_receiver.h"

#include <algorithm>
#include <cstring>

#include "demo/demo_motion.h"
#include "demo/demo_sentences.h"

void demo_reset(demo_receiver& rx, std::uint32_t seed) {
    // Also empties pending, so no bytes of an earlier run leak into the new stream.
    rx = demo_receiver{};
    demo::start_motion(rx, seed);
}

std::size_t demo_next_cycle(demo_receiver& rx, char* out, std::size_t capacity) {
    const std::size_t length = demo::write_sentences(rx, out, capacity);
    ++rx.cycle;
    demo::step_motion(rx);
    return length;
}

void demo_fill(demo_receiver& rx, char* out, std::size_t n) {
    while (n > 0) {
        if (rx.pending_pos == rx.pending_len) {
            rx.pending_len = demo_next_cycle(rx, rx.pending.data(), rx.pending.size());
            rx.pending_pos = 0;
        }
        // With 400-byte cycles, n = 1000 takes 400, 400 and 200, leaving 200 for the next call.
        const std::size_t take = std::min(n, rx.pending_len - rx.pending_pos);
        std::memcpy(out, rx.pending.data() + rx.pending_pos, take);
        rx.pending_pos += take;
        out += take;
        n -= take;
    }
}

int demo_route_length() { return demo::ROUTE_POINTS; }

const char* demo_route_name(int i) { return demo::ROUTE[static_cast<std::size_t>(i)].name; }
