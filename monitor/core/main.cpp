// The monitor's entry: start-up, the poll loop, and the quit signal.
#include <array>
#include <csignal>

#include "console/console.h"
#include "monitor/core/monitor_state.h"

namespace {
// The quit signals, registered in this order.
constexpr std::array<int, 5> quit_signals = {SIGINT, SIGILL, SIGSEGV, SIGTERM, SIGABRT};
}  // namespace

// Records that a quit was asked for; the poll loop acts on it.
void on_signal(int) { quit_requested.store(1, std::memory_order_relaxed); }

// Prepares the screen, the ring, the signals and the port, then runs the poll
// loop. The program ends in port_close.
int monitor_main(int argc, char** argv) {
    line_len = 0;
    tx_sum = 0;
    tx_cursor = tx_script + tx_script_start;
    tx_arg = read_tx_arg(argc > 1 ? argv[1] : nullptr);

    console_clear();
    console_goto(20, 1);
    console_print("Opened Com%d:\nHit Alt-F to exit\nHit F1 for help\n", port_index + 1);

    std::uint8_t* const ring = &rx_ring[port_index * RING_SIZE];
    rx_tail = ring;
    rx_head[port_index].store(ring, std::memory_order_release);

    for (int signum : quit_signals) (void)dos_signal(signum, on_signal);

    port_open();

    for (;;) {
        step_tx_script();
        if (quit_requested.load(std::memory_order_relaxed) != 0) port_close();
        handle_keys();
        drain_rx_ring();
        // Nothing is left to do in this pass: wait for the next interrupt,
        // key, signal or transmitter-empty rather than spinning.
        hlt();
    }
}
