// The receiver's byte stream through the receive ring, the assembler, the
// decoders and the current screen. The first byte chooses the screen-mode
// value and how many bytes arrive between two drains; the rest is the
// stream. After every drain the ring positions, the waypoint table and the
// console's cursor must still be sound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/monitor_reset.h"

namespace {

// Every value the screen-mode word can take.
constexpr std::array<std::uint16_t, 8> MODES = {
    SCREEN_LOG,  SCREEN_LOG | REDRAW_PENDING,  SCREEN_SPEED,     SCREEN_SPEED | REDRAW_PENDING,
    SCREEN_SATS, SCREEN_SATS | REDRAW_PENDING, SCREEN_WAYPOINTS, SCREEN_WAYPOINTS | REDRAW_PENDING,
};
constexpr unsigned MODE_BITS = 0x07;

// Bytes stored between two drains: one at a time, a few, as many as the
// ring holds, and more than it holds (the ring then overruns).
constexpr std::array<std::size_t, 4> CHUNKS = {1, 16, RING_SIZE - 1, RING_SIZE + 45};
constexpr unsigned CHUNK_SHIFT = 3;
constexpr unsigned CHUNK_BITS = 0x03;

// The selected port's ring and whether a position lies inside it.
std::uint8_t* ring_first() { return &rx_ring[port_index * RING_SIZE]; }

bool in_ring(const std::uint8_t* p) { return p >= ring_first() && p < ring_first() + RING_SIZE; }

// True for a value the screen-mode word may take.
bool valid_mode(std::uint16_t mode) {
    for (std::uint16_t m : MODES) {
        if (m == mode) return true;
    }
    return false;
}

// The invariants that hold after every drain.
void check_state() {
    check(in_ring(rx_tail), "rx_tail inside the selected ring");
    check(in_ring(rx_head[port_index].load()), "rx_head inside the selected ring");
    check(rx_tail == rx_head[port_index].load(), "the drain empties the ring");
    check(wpts >= 0 && wpts <= WPT_TABLE_SIZE, "wpts within the waypoint table");
    for (int i = 0; i < wpts; ++i) {
        check(wpt_table[i].name[sizeof wpt_table[i].name - 1] == '\0', "waypoint names stay terminated");
    }
    check(valid_mode(screen_mode), "screen_mode keeps one of its values");
    if (!screen_cursor_off_screen()) {
        check(screen_cursor_row() >= 1 && screen_cursor_row() <= SCREEN_ROWS, "cursor row on the screen");
        check(screen_cursor_col() >= 1 && screen_cursor_col() <= SCREEN_COLS, "cursor column on the screen");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::size_t chunk = CHUNKS[(choice >> CHUNK_SHIFT) & CHUNK_BITS];
    reset_monitor_state(MODES[choice & MODE_BITS]);

    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    for (std::size_t i = 0; i < length; i += chunk) {
        const std::size_t end = i + chunk < length ? i + chunk : length;
        for (std::size_t j = i; j < end; ++j) ring_put(stream[j]);
        drain_rx_ring();
        check_state();
    }
    return 0;
}
