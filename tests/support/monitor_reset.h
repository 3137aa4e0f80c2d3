// For tests, benchmarks and fuzz targets that drive the monitor in-process:
// the state as start-up leaves it, and the receive handler's store into the
// selected ring.
#pragma once

#include <cstdint>
#include <cstring>

#include "console/screen.h"
#include "monitor/core/monitor_state.h"

// The monitor's state as start-up leaves it, with `mode` as the screen mode
// and a blank screen.
inline void reset_monitor_state(std::uint16_t mode) {
    screen_reset();
    screen_mode = mode;
    std::memset(rx_ring, 0, sizeof rx_ring);
    rx_tail = &rx_ring[port_index * RING_SIZE];
    rx_head[port_index].store(rx_tail);
    std::memset(line_buf, 0, sizeof line_buf);
    line_len = 0;
    std::memset(sat_table, 0, sizeof sat_table);
    sat_count = 0;
    fix = {};
    sat_bars_drawn = 0;
    std::memset(wpt_table, 0, sizeof wpt_table);
    wpts = 0;
}

// Stores one byte at the selected ring's head and moves the head on, as the
// receive handler does.
inline void ring_put(std::uint8_t byte) {
    std::uint8_t* const first = &rx_ring[port_index * RING_SIZE];
    std::uint8_t* head = rx_head[port_index].load(std::memory_order_relaxed);
    *head = byte;
    ++head;
    if (head >= first + RING_SIZE) head = first;
    rx_head[port_index].store(head, std::memory_order_release);
}
