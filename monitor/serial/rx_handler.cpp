// The receive interrupt handlers, one instance per port index.
#include "monitor/core/monitor_state.h"
#include "monitor/serial/uart.h"

namespace {

// Takes one received byte from port N's UART into its ring, acknowledges the
// interrupt controller and passes the interrupt on to the vector's previous
// owner. Runs with interrupts disabled throughout.
template <int N>
void rx_handler_instance() {
    static_assert(N >= 0 && N < PORT_COUNT);
    std::uint8_t* const first = &rx_ring[N * RING_SIZE];
    std::uint8_t* const past_last = first + RING_SIZE;

    (void)inb(port_base[N] + UART_IIR);
    const std::uint8_t byte = inb(port_base[N] + UART_RBR);

    std::uint8_t* head = rx_head[N].load(std::memory_order_relaxed);
    *head = byte;
    ++head;
    rx_head[N].store(head, std::memory_order_relaxed);

    outb(PIC_COMMAND, PIC_EOI);

    // The wrap is tested after the advance, so all 256 cells are used; the
    // loop cannot run before this store, so it never sees a head past the
    // ring's last cell.
    if (head >= past_last) head = first;
    rx_head[N].store(head, std::memory_order_release);

    chain_intr(saved_vector[N]);
}

}  // namespace

void rx_handler_0() { rx_handler_instance<0>(); }
void rx_handler_1() { rx_handler_instance<1>(); }
void rx_handler_2() { rx_handler_instance<2>(); }
void rx_handler_3() { rx_handler_instance<3>(); }
