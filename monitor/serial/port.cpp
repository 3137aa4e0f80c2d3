// Taking the selected serial port over at start and giving it back at the end.
#include "console/console.h"
#include "monitor/core/monitor_state.h"
#include "monitor/serial/uart.h"

namespace {
constexpr interrupt_handler rx_handlers[PORT_COUNT] = {rx_handler_0, rx_handler_1, rx_handler_2, rx_handler_3};
}

// Programs the UART for 4800 baud 8N1 with the receive interrupt, unmasks its
// request line and installs the port's receive handler on its vector.
void port_open() {
    const std::uint16_t base = port_base[port_index];
    const std::uint8_t vector = port_vector[port_index];

    // The BIOS programs its own idea of the port first (9600 baud); the
    // direct programming below sets the speed the receiver talks at.
    (void)bios_serial_init(static_cast<std::uint16_t>(port_index), BIOS_SERIAL_9600_8N1);

    cli();
    saved_vector[port_index] = dos_getvect(vector);
    dos_setvect(vector, rx_handlers[port_index]);

    outb(base + UART_LCR, UART_LCR_DLAB);
    outb(base + UART_DLL, UART_DIVISOR_4800_LOW);
    outb(base + UART_DLM, UART_DIVISOR_4800_HIGH);
    outb(base + UART_LCR, UART_LCR_8N1);
    outb(base + UART_IER, UART_IER_RDI);

    outb(PIC_IMR, static_cast<std::uint8_t>(inb(PIC_IMR) & pic_mask[port_index]));
    outb(base + UART_MCR, static_cast<std::uint8_t>(inb(base + UART_MCR) | UART_MCR_DTR | UART_MCR_OUT2));

    // Whatever the receiver register holds from before is stale.
    (void)inb(base + UART_RBR);
    (void)inb(base + UART_RBR);
    sti();
}

// Turns the port's interrupt off, masks its request line, gives the vector
// back to its previous owner and ends the program with status 0. The line
// settings and the modem control lines stay as port_open left them.
void port_close() {
    const std::uint16_t base = port_base[port_index];

    cli();
    outb(base + UART_IER, UART_IER_NONE);
    outb(PIC_IMR, static_cast<std::uint8_t>(inb(PIC_IMR) | (~pic_mask[port_index] & 0xFF)));
    dos_setvect(port_vector[port_index], saved_vector[port_index]);
    sti();
    console_goto(24, 1);
    dos_exit(0);
}
