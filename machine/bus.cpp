// The I/O port bus's traced accesses (the plain ones are inline, in bus.h)
// and the processor's interrupt flag.
#include "machine/bus.h"
#include "machine/machine.h"

std::uint8_t inb_traced(std::uint16_t port) {
    const std::uint8_t value = bus::read(port);
    trace_printf("in 0x%04x 0x%02x", port, value);
    return value;
}

void outb_traced(std::uint16_t port, std::uint8_t value) {
    trace_printf("out 0x%04x 0x%02x", port, value);
    bus::write(port, value);
}

void cli() {
    if (trace_on) [[unlikely]]
        trace_printf("cli");
    cpu.interrupt_flag = false;
}

void sti() {
    if (trace_on) [[unlikely]]
        trace_printf("sti");
    cpu.interrupt_flag = true;
}
