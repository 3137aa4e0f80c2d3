// The I/O port bus as a program reaches it, plain and traced, and the
// processor's interrupt flag.
#include "machine/bus.h"
#include "machine/machine.h"

// A program's port accesses are calls into the machine; a release build's
// link-time optimisation inlines them into its handlers, where a constant
// port's decode folds away (without it, the call costs half as much again).
// Without link-time optimisation they stay calls, which GCC warns of.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
[[gnu::always_inline]] std::uint8_t inb(std::uint16_t port) {
    if (trace_on) [[unlikely]]
        return inb_traced(port);
    return bus::read(port);
}

[[gnu::always_inline]] void outb(std::uint16_t port, std::uint8_t value) {
    if (trace_on) [[unlikely]]
        return outb_traced(port, value);
    bus::write(port, value);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The BIOS default is an interrupt return: passing the interrupt on to it
// does nothing more.
void chain_intr(interrupt_handler previous) {
    if (trace_on) [[unlikely]]
        return chain_intr_traced(previous);
    if (previous != nullptr && previous != bios_default_handler) previous();
}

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

// Setting IF counts in config_epoch: a handler on the direct receive path
// that lets interrupts in ends its run, which clears IF once for all its
// handlers.
void sti() {
    if (trace_on) [[unlikely]]
        trace_printf("sti");
    cpu.interrupt_flag = true;
    ++config_epoch;
}
