// The 8250/16450 UART: registers, receiver with its one-byte holding
// register, the transmitter's holding and shift registers timed at the
// programmed speed, interrupt identification, and the PC's gating of the
// interrupt output by OUT2. The register handlers are inline because every
// received byte goes through them.
#pragma once

#include <array>
#include <cstdint>

#include "machine/clock.h"
#include "machine/config_epoch.h"
#include "machine/line.h"
#include "machine/pic.h"

namespace u16450 {
// Register offsets from the base address.
constexpr std::uint16_t RBR = 0;  // receive buffer (read, DLAB clear)
constexpr std::uint16_t THR = 0;  // transmit holding register (write, DLAB clear)
constexpr std::uint16_t DLL = 0;  // divisor latch low byte (DLAB set)
constexpr std::uint16_t IER = 1;  // interrupt enable (DLAB clear)
constexpr std::uint16_t DLM = 1;  // divisor latch high byte (DLAB set)
constexpr std::uint16_t IIR = 2;  // interrupt identification (read)
constexpr std::uint16_t LCR = 3;  // line control
constexpr std::uint16_t MCR = 4;  // modem control
constexpr std::uint16_t LSR = 5;  // line status
constexpr std::uint16_t MSR = 6;  // modem status
constexpr std::uint16_t SCR = 7;  // scratch
constexpr std::uint16_t REGISTER_MASK = 7;

// Interrupt enable bits.
constexpr std::uint8_t IER_ERBFI = 0x01;  // received data available
constexpr std::uint8_t IER_ETBEI = 0x02;  // transmit holding register empty
constexpr std::uint8_t IER_ELSI = 0x04;   // receiver line status
constexpr std::uint8_t IER_EDSSI = 0x08;  // modem status
constexpr std::uint8_t IER_WRITABLE = 0x0F;

// Interrupt identification values, highest priority first.
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
constexpr std::uint8_t IIR_RECEIVED_DATA = 0x04;
constexpr std::uint8_t IIR_THR_EMPTY = 0x02;
constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
constexpr std::uint8_t IIR_NO_INTERRUPT = 0x01;  // bit 0 set: nothing pending

// The identification of each set of enabled pending causes (bits as IER
// enables them), the highest priority first: line status, received data,
// THRE, modem status.
constexpr std::array<std::uint8_t, 16> IIR_OF_CAUSES = [] {
    std::array<std::uint8_t, 16> table{};
    for (unsigned causes = 0; causes < table.size(); ++causes) {
        if (causes & IER_ELSI)
            table[causes] = IIR_LINE_STATUS;
        else if (causes & IER_ERBFI)
            table[causes] = IIR_RECEIVED_DATA;
        else if (causes & IER_ETBEI)
            table[causes] = IIR_THR_EMPTY;
        else if (causes & IER_EDSSI)
            table[causes] = IIR_MODEM_STATUS;
        else
            table[causes] = IIR_NO_INTERRUPT;
    }
    return table;
}();
static_assert(IER_WRITABLE + 1 == IIR_OF_CAUSES.size());

// The causes of THRE's priority or above: THRE is identified when it is the
// only one of them pending, as the table says.
constexpr std::uint8_t IIR_THRE_OR_ABOVE = IER_ELSI | IER_ERBFI | IER_ETBEI;
static_assert([] {
    for (unsigned causes = 0; causes < IIR_OF_CAUSES.size(); ++causes)
        if (((causes & IIR_THRE_OR_ABOVE) == IER_ETBEI) != (IIR_OF_CAUSES[causes] == IIR_THR_EMPTY)) return false;
    return true;
}());

// Line status bits.
constexpr std::uint8_t LSR_DR = 0x01;    // data ready
constexpr std::uint8_t LSR_OE = 0x02;    // overrun error
constexpr std::uint8_t LSR_PE = 0x04;    // parity error
constexpr std::uint8_t LSR_FE = 0x08;    // framing error
constexpr std::uint8_t LSR_BI = 0x10;    // break interrupt
constexpr std::uint8_t LSR_THRE = 0x20;  // transmit holding register empty
constexpr std::uint8_t LSR_TEMT = 0x40;  // transmitter (holding and shift register) empty
constexpr std::uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
constexpr std::uint8_t LSR_RESET = LSR_THRE | LSR_TEMT;

// Modem status bits.
constexpr std::uint8_t MSR_DCTS = 0x01;  // delta clear to send
constexpr std::uint8_t MSR_DDSR = 0x02;  // delta data set ready
constexpr std::uint8_t MSR_TERI = 0x04;  // trailing edge ring indicator
constexpr std::uint8_t MSR_DDCD = 0x08;  // delta data carrier detect
constexpr std::uint8_t MSR_DELTAS = 0x0F;
constexpr std::uint8_t MSR_CTS = 0x10;
constexpr std::uint8_t MSR_DSR = 0x20;
constexpr std::uint8_t MSR_RI = 0x40;
constexpr std::uint8_t MSR_DCD = 0x80;
constexpr std::uint8_t MSR_INPUTS = 0xF0;

// The chip leaves the divisor latch undefined at power-on; the machine
// starts it at 12 (9600 baud) so that a character time is always defined.
constexpr std::uint8_t DLL_POWER_ON = 0x0C;
constexpr std::uint8_t DLM_POWER_ON = 0x00;
}  // namespace u16450

constexpr int UART_COUNT = 4;
// The PC's serial ports: base address and the request line each one drives.
constexpr std::uint16_t COM1_BASE = 0x3F8;
constexpr std::uint16_t COM2_BASE = 0x2F8;
constexpr std::uint16_t COM3_BASE = 0x3E8;
constexpr std::uint16_t COM4_BASE = 0x2E8;
constexpr std::uint16_t uart_bases[UART_COUNT] = {COM1_BASE, COM2_BASE, COM3_BASE, COM4_BASE};
constexpr int COM1_COM3_IRQ = 4;
constexpr int COM2_COM4_IRQ = 3;
constexpr int uart_irq_lines[UART_COUNT] = {COM1_COM3_IRQ, COM2_COM4_IRQ, COM1_COM3_IRQ, COM2_COM4_IRQ};

struct uart_state {
    std::uint16_t base;
    serial_line* line;  // what is wired to the port

    std::uint8_t rbr;  // receive buffer
    std::uint8_t thr;  // transmit holding register
    std::uint8_t tsr;  // transmit shift register
    std::uint8_t ier;
    std::uint8_t lcr;
    std::uint8_t mcr;
    // Line status but for data ready, which is kept once, as the ERBFI cause
    // (uart_lsr), so that a byte's arrival and its read each write one bit.
    std::uint8_t lsr;
    std::uint8_t msr;  // deltas in bits 0-3, inputs in bits 4-7
    std::uint8_t scr;
    std::uint8_t dll;
    std::uint8_t dlm;
    bool tsr_busy;              // a character is being shifted out
    std::uint64_t tsr_done_ns;  // when its last stop bit has left
    // The pending interrupt causes, one bit each as IER enables them:
    // receiver errors in LSR (ELSI), data ready (ERBFI), the THRE
    // condition (ETBEI), modem status deltas (EDSSI); updated where each
    // changes.
    std::uint8_t causes;
    // The causes that reach the bus: IER while OUT2 gates the output on and
    // loopback is off, else none (written with IER and MCR). The interrupt
    // output itself is the UART's source bit on its request line (uart_irq).
    std::uint8_t irq_enables;

    bool touched;  // the program has reached the UART
    std::uint64_t bytes_in;
    std::uint64_t bytes_out;
    std::uint64_t overruns;
};

extern uart_state uarts[UART_COUNT];

// The board's wiring of UART `index`: its bit among the sources of its
// request line. Where the UART is known at compile time, as on the
// program's own ports, both fold to constants.
constexpr std::uint8_t uart_source_bit(int index) { return static_cast<std::uint8_t>(1u << index); }
inline int uart_index(const uart_state& u) { return static_cast<int>(&u - uarts); }

// Data ready and the received-data cause are one fact, kept in the causes.
static_assert(u16450::LSR_DR == u16450::IER_ERBFI);

// The line status register as the processor reads it.
inline std::uint8_t uart_lsr(const uart_state& u) {
    return static_cast<std::uint8_t>(u.lsr | (u.causes & u16450::IER_ERBFI));
}

// The divisor as the baud generator counts it.
inline std::uint32_t uart_divisor(const uart_state& u) {
    const std::uint32_t d = static_cast<std::uint32_t>(u.dll) | (static_cast<std::uint32_t>(u.dlm) << 8);
    return d == 0 ? u16450::DIVISOR_OF_ZERO : d;
}

// One character frame at the programmed speed and format: start bit, data
// bits, parity bit and stop bits, counted in half bits for the 1.5 stop bits
// of 5-bit words.
inline std::uint64_t uart_char_time_ns(const uart_state& u) {
    const std::uint64_t data_bits = 5u + (u.lcr & u16450::LCR_WORD_LENGTH);
    std::uint64_t half_bits = 2 + 2 * data_bits;
    if (u.lcr & u16450::LCR_PEN) half_bits += 2;
    if (u.lcr & u16450::LCR_STB)
        half_bits += data_bits == 5 ? 3 : 4;
    else
        half_bits += 2;
    return half_bits * uart_divisor(u) * NS_PER_SECOND / (2 * UART_BASE_RATE);
}

inline line_settings uart_line_settings(const uart_state& u) {
    return line_settings{uart_divisor(u), u.lcr, u.mcr, uart_char_time_ns(u), machine_now()};
}

// The causes that reach the bus for IER and MCR as they are now. On a PC
// the output reaches the bus only through the OUT2 gate, which loopback
// forces inactive.
inline std::uint8_t uart_irq_enables(const uart_state& u) {
    using namespace u16450;
    return (u.mcr & (MCR_OUT2 | MCR_LOOP)) == MCR_OUT2 ? u.ier : 0;
}

// The pending identification: the highest-priority enabled cause.
[[gnu::always_inline]] inline std::uint8_t uart_iir(const uart_state& u) {
    return u16450::IIR_OF_CAUSES[u.causes & u.ier];
}

// The interrupt output as the bus sees it: the UART's bit among the sources
// of its request line, the one place it is kept.
inline bool uart_irq(const uart_state& u) {
    const int index = uart_index(u);
    return (pic.sources[uart_irq_lines[index]] & uart_source_bit(index)) != 0;
}

// Drives the interrupt output after a change of the causes or the enables.
[[gnu::always_inline]] inline void uart_update_irq(uart_state& u) {
    const bool level = (u.causes & u.irq_enables) != 0;
    if (level == uart_irq(u)) return;
    const int index = uart_index(u);
    pic_set_input(pic, uart_irq_lines[index], uart_source_bit(index), level);
}

// A cause has been cleared: the output can only fall, and falls when no
// other enabled cause is left. The fall is the source bit alone, cleared
// whether or not it was set, without the full update's comparison: the
// controller works out what it withdraws when it is asked.
[[gnu::always_inline]] inline void uart_cause_cleared(uart_state& u) {
    if ((u.causes & u.irq_enables) != 0) return;
    const int index = uart_index(u);
    pic_set_input(pic, uart_irq_lines[index], uart_source_bit(index), false);
}

// The modem status inputs take new values; changes set the delta bits.
void uart_set_modem_inputs(uart_state& u, std::uint8_t inputs);
// The modem inputs as the chip sees them: from the line, or in loopback from
// its own modem control outputs.
std::uint8_t uart_modem_inputs(const uart_state& u);
// The shift register has sent its last stop bit at `done_ns`: the byte is on
// the line, and a byte waiting in the holding register moves on.
void uart_shift_done(uart_state& u, std::uint64_t done_ns);
// A write of the transmit holding register.
void uart_write_thr(uart_state& u, std::uint8_t value);
// Writes every power-on value.
void uart_reset(uart_state& u, int index, serial_line* line);
// The reads other than the receive buffer and the interrupt identification.
std::uint8_t uart_read_lsr(uart_state& u);
std::uint8_t uart_read_msr(uart_state& u);
// A register write by the processor.
void uart_write(uart_state& u, std::uint16_t reg, std::uint8_t value);

// A byte has arrived at the receiver. One that arrives while the last is
// still unread overwrites it and sets the overrun error.
inline void uart_receive(uart_state& u, std::uint8_t byte) {
    using namespace u16450;
    if (u.causes & IER_ERBFI) {
        u.lsr |= LSR_OE;
        u.causes |= IER_ELSI;
        ++u.overruns;
    }
    u.rbr = byte;
    u.causes |= IER_ERBFI;
    ++u.bytes_in;
    uart_update_irq(u);
}

// Finishes every character whose time is up by `now_ns`.
inline void uart_catch_up(uart_state& u, std::uint64_t now_ns) {
    while (u.tsr_busy && u.tsr_done_ns <= now_ns) uart_shift_done(u, u.tsr_done_ns);
}

// A register read by the processor, with the chip's side effects.
[[gnu::always_inline]] inline std::uint8_t uart_read(uart_state& u, std::uint16_t reg) {
    using namespace u16450;
    switch (reg) {
    case RBR:  // DLL while DLAB is set
        if (u.lcr & LCR_DLAB) return u.dll;
        // Reading the receive buffer clears data ready.
        u.causes = static_cast<std::uint8_t>(u.causes & ~IER_ERBFI);
        uart_cause_cleared(u);
        return u.rbr;
    case IER:  // DLM while DLAB is set
        if (u.lcr & LCR_DLAB) return u.dlm;
        return u.ier;
    case IIR: {
        // Reading the identification of a THRE interrupt clears it. Found
        // from the causes rather than the table, so that a read whose value
        // goes unused (a handler's) costs no look-up.
        const auto pending = static_cast<std::uint8_t>(u.causes & u.ier);
        if ((pending & IIR_THRE_OR_ABOVE) == IER_ETBEI) {
            u.causes = static_cast<std::uint8_t>(u.causes & ~IER_ETBEI);
            uart_cause_cleared(u);
            return IIR_THR_EMPTY;
        }
        return IIR_OF_CAUSES[pending];
    }
    case LCR:
        return u.lcr;
    case MCR:
        return u.mcr;
    case LSR:
        return uart_read_lsr(u);
    case MSR:
        return uart_read_msr(u);
    default:
        return u.scr;
    }
}
