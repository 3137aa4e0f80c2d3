// The I/O port bus as the processor reaches it, inside the machine: where a
// caller names a constant port, the decode folds away and the register
// handler is reached directly. With tracing on, every access takes the
// traced path, which does the same access and writes its trace line.
#pragma once

#include <cstdint>

#include "machine/pc.h"
#include "machine/pic.h"
#include "machine/uart.h"

// Whether accesses are traced (writer: trace_open, trace_close).
extern bool trace_on;
// The BIOS's handler for every vector it has not given a service of its
// own: an interrupt return.
void bios_default_handler();

namespace bus {

// The bus decodes address bits 15-3: each UART takes eight ports, the
// master interrupt controller the first two of its eight.
constexpr int PORT_BLOCK_SHIFT = 3;
constexpr std::uint16_t PIC_PORT_MASK = 1;
constexpr std::uint8_t UNMAPPED_READ = 0xFF;  // nothing drives the data bus

// The UART whose ports hold `port`, or nullptr.
[[gnu::always_inline]] inline uart_state* uart_at(std::uint16_t port) {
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

// Whether `port` is one of the master controller's two.
inline bool is_pic_port(std::uint16_t port) { return (port & ~PIC_PORT_MASK) == PIC_MASTER_COMMAND; }

// A read cycle: the device that decodes `port` answers.
[[gnu::always_inline]] inline std::uint8_t read(std::uint16_t port) {
    if (uart_state* u = uart_at(port)) {
        u->touched = true;
        return uart_read(*u, port & u16450::REGISTER_MASK);
    }
    if (is_pic_port(port)) return pic_read(pic, port);
    return UNMAPPED_READ;
}

// A write cycle: the device that decodes `port` takes the value.
[[gnu::always_inline]] inline void write(std::uint16_t port, std::uint8_t value) {
    if (uart_state* u = uart_at(port)) {
        u->touched = true;
        uart_write(*u, port & u16450::REGISTER_MASK, value);
    } else if (is_pic_port(port)) {
        pic_write(pic, port, value);
    }
}

}  // namespace bus

// The same accesses with their trace lines. Cold, so that a handler with
// the plain accesses inlined keeps nothing in saved registers for them: its
// frame is only what its own code needs.
[[gnu::cold]] std::uint8_t inb_traced(std::uint16_t port);
[[gnu::cold]] void outb_traced(std::uint16_t port, std::uint8_t value);
[[gnu::cold]] void chain_intr_traced(interrupt_handler previous);
