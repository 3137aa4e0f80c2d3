// The I/O port bus, the processor's interrupt flag and the delivery of
// hardware interrupts: the path every received byte takes.
#include <bit>

#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// The bus decodes address bits 15-3: each UART takes eight ports, the
// master interrupt controller the first two of its eight.
constexpr int PORT_BLOCK_SHIFT = 3;
constexpr std::uint16_t PIC_PORT_MASK = 1;
constexpr std::uint8_t UNMAPPED_READ = 0xFF;  // nothing drives the data bus

// The UART whose ports hold `port`, or nullptr.
inline uart_state* uart_at(std::uint16_t port) {
    switch (port >> PORT_BLOCK_SHIFT) {
    case COM1_BASE >> PORT_BLOCK_SHIFT:
        return &uarts[0];
    case COM2_BASE >> PORT_BLOCK_SHIFT:
        return &uarts[1];
    case COM3_BASE >> PORT_BLOCK_SHIFT:
        return &uarts[2];
    case COM4_BASE >> PORT_BLOCK_SHIFT:
        return &uarts[3];
    default:
        return nullptr;
    }
}

inline bool is_pic_port(std::uint16_t port) {
    return (port & ~PIC_PORT_MASK) == PIC_MASTER_COMMAND;
}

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

}  // namespace

std::uint8_t inb(std::uint16_t port) {
    std::uint8_t value = UNMAPPED_READ;
    if (uart_state* u = uart_at(port)) {
        u->touched = true;
        value = uart_read(*u, port & u16450::REGISTER_MASK);
    } else if (is_pic_port(port)) {
        value = pic_read(port);
    }
    if (trace_on) [[unlikely]]
        trace_printf("in 0x%04x 0x%02x", port, value);
    return value;
}

void outb(std::uint16_t port, std::uint8_t value) {
    if (trace_on) [[unlikely]]
        trace_printf("out 0x%04x 0x%02x", port, value);
    if (uart_state* u = uart_at(port)) {
        u->touched = true;
        uart_write(*u, port & u16450::REGISTER_MASK, value);
    } else if (is_pic_port(port)) {
        pic_write(port, value);
    }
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

void deliver_interrupts() {
    while (cpu.interrupt_flag && pic_output()) take_interrupt(pic_acknowledge(pic_pending_line()));
}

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
    deliver_interrupts();
    for (int s = 0; s < line_slot_count; ++s) {
        const line_slot& slot = line_slots[s];
        const std::uint8_t* data = nullptr;
        const int count = slot.line->receive(now_ns, data, RX_BYTES_PER_WAKE);
        for (int i = 0; i < count; ++i) {
            line_byte_arrives(slot.uart_mask, data[i]);
            deliver_interrupts();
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
