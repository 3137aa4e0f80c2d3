// The I/O port bus, the processor's interrupt flag and the delivery of
// hardware interrupts: the path every received byte takes.
#include <bit>

#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// Runs the handler of `vector` as the processor does for an interrupt: IF
// clear while it runs, the flags restored by its interrupt return.
inline void take_interrupt(std::uint8_t vector) {
    if (trace_on) [[unlikely]]
        trace_printf("int 0x%02x", vector);
    const int outer_vector = cpu.servicing_vector;
    const bool saved_flag = cpu.interrupt_flag;
    cpu.interrupt_flag = false;
    cpu.servicing_vector = vector;
    ++cpu.handler_depth;
    if (interrupt_handler handler = vector_table[vector]) handler();
    --cpu.handler_depth;
    cpu.servicing_vector = outer_vector;
    cpu.interrupt_flag = saved_flag;
}

// Hands one received byte to every UART the line is wired to; a UART in
// loopback has its receiver cut off from the line.
inline void line_byte_arrives(unsigned uart_mask, std::uint8_t byte) {
    for (; uart_mask != 0; uart_mask &= uart_mask - 1) {
        uart_state& u = uarts[std::countr_zero(uart_mask)];
        if (u.mcr & u16450::MCR_LOOP) continue;
        uart_receive(u, byte);
    }
}

// Takes every interrupt the controller raises INT for while IF is set.
inline void deliver_pending() {
    while (cpu.interrupt_flag && pic_output()) take_interrupt(pic_acknowledge(pic.int_line));
}

}  // namespace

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

void deliver_interrupts() { deliver_pending(); }

// The modem status inputs follow the line (a network feed connecting or
// dropping), once a wake.
inline void follow_modem_inputs(const line_slot& slot) {
    const auto inputs = static_cast<std::uint8_t>(slot.line->modem_status() & u16450::MSR_INPUTS);
    for (unsigned mask = slot.uart_mask; mask != 0; mask &= mask - 1) {
        uart_state& u = uarts[std::countr_zero(mask)];
        if (u.mcr & u16450::MCR_LOOP) continue;
        if ((u.msr & u16450::MSR_INPUTS) != inputs) uart_set_modem_inputs(u, inputs);
    }
}

void run_due(std::uint64_t now_ns) {
    for (uart_state& u : uarts) uart_catch_up(u, now_ns);
    for (int s = 0; s < line_slot_count; ++s) follow_modem_inputs(line_slots[s]);
    deliver_pending();
    for (int s = 0; s < line_slot_count; ++s) {
        const line_slot& slot = line_slots[s];
        const std::uint8_t* data = nullptr;
        const int count = slot.line->receive(now_ns, data, RX_BYTES_PER_WAKE);
        for (int i = 0; i < count; ++i) {
            line_byte_arrives(slot.uart_mask, data[i]);
            deliver_pending();
        }
    }
}

void wire_line(int index, serial_line* line) {
    // The cable is in place before power-on: the modem inputs start at the
    // line's levels, with no change to report.
    uarts[index].line = line;
    uarts[index].msr = static_cast<std::uint8_t>(line->modem_status() & u16450::MSR_INPUTS);
    for (int s = 0; s < line_slot_count; ++s) {
        if (line_slots[s].line == line) {
            line_slots[s].uart_mask = static_cast<std::uint8_t>(line_slots[s].uart_mask | (1u << index));
            return;
        }
    }
    line_slots[line_slot_count] = line_slot{line, static_cast<std::uint8_t>(1u << index)};
    ++line_slot_count;
    line->settings_changed(uart_line_settings(uarts[index]));
}
