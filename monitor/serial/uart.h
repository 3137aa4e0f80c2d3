// The registers of the 8250/16450 UART and the 8259A interrupt controller as
// the serial driver programs them.
#pragma once

#include <cstdint>

// UART register offsets from the port's base address.
constexpr std::uint16_t UART_RBR = 0;  // receive buffer (read)
constexpr std::uint16_t UART_THR = 0;  // transmit holding register (write)
constexpr std::uint16_t UART_DLL = 0;  // divisor latch, low byte (DLAB set)
constexpr std::uint16_t UART_DLM = 1;  // divisor latch, high byte (DLAB set)
constexpr std::uint16_t UART_IER = 1;  // interrupt enable
constexpr std::uint16_t UART_IIR = 2;  // interrupt identification (read)
constexpr std::uint16_t UART_LCR = 3;  // line control
constexpr std::uint16_t UART_MCR = 4;  // modem control
constexpr std::uint16_t UART_LSR = 5;  // line status

// Line control values.
constexpr std::uint8_t UART_LCR_DLAB = 0x80;  // divisor latch access
constexpr std::uint8_t UART_LCR_8N1 = 0x03;   // 8 data bits, no parity, 1 stop bit, DLAB clear

// Divisor 24: 115200 / 24 = 4800 baud.
constexpr std::uint8_t UART_DIVISOR_4800_LOW = 0x18;
constexpr std::uint8_t UART_DIVISOR_4800_HIGH = 0x00;

// Interrupt enable values.
constexpr std::uint8_t UART_IER_NONE = 0x00;
constexpr std::uint8_t UART_IER_RDI = 0x01;  // received data available

// Modem control bits.
constexpr std::uint8_t UART_MCR_DTR = 0x01;   // data terminal ready
constexpr std::uint8_t UART_MCR_OUT2 = 0x08;  // gates the UART's interrupt onto the bus on a PC

// Line status bits.
constexpr std::uint8_t UART_LSR_THRE = 0x20;  // transmit holding register empty

// Master 8259A.
constexpr std::uint16_t PIC_COMMAND = 0x20;  // OCW2 and OCW3
constexpr std::uint16_t PIC_IMR = 0x21;      // interrupt mask register
constexpr std::uint8_t PIC_EOI = 0x20;       // non-specific end of interrupt

// BIOS int 14h parameter byte: 9600 baud, no parity, one stop bit, 8 data bits.
constexpr std::uint8_t BIOS_SERIAL_9600_8N1 = 0xE3;
