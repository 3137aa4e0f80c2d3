// The 16450 UART's register handlers and transmitter, beside the hot paths
// in uart.h.
#include "machine/uart.h"

void uart_set_modem_inputs(uart_state& u, std::uint8_t inputs) {
    using namespace u16450;
    inputs = static_cast<std::uint8_t>(inputs & MSR_INPUTS);
    const auto old_inputs = static_cast<std::uint8_t>(u.msr & MSR_INPUTS);
    const auto changed = static_cast<std::uint8_t>(old_inputs ^ inputs);
    std::uint8_t deltas = static_cast<std::uint8_t>(u.msr & MSR_DELTAS);
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if ((old_inputs & MSR_RI) && !(inputs & MSR_RI)) deltas |= MSR_TERI;
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    u.msr = static_cast<std::uint8_t>(inputs | deltas);
    if (deltas != 0) u.causes |= IER_EDSSI;
    uart_update_irq(u);
}

std::uint8_t uart_modem_inputs(const uart_state& u) {
    using namespace u16450;
    if (!(u.mcr & MCR_LOOP)) return u.line->modem_status();
    std::uint8_t inputs = 0;
    if (u.mcr & MCR_RTS) inputs |= MSR_CTS;
    if (u.mcr & MCR_DTR) inputs |= MSR_DSR;
    if (u.mcr & MCR_OUT1) inputs |= MSR_RI;
    if (u.mcr & MCR_OUT2) inputs |= MSR_DCD;
    return inputs;
}

void uart_shift_done(uart_state& u, std::uint64_t done_ns) {
    using namespace u16450;
    const std::uint8_t byte = u.tsr;
    ++u.bytes_out;
    if (u.lsr & LSR_THRE) {
        u.tsr_busy = false;
        u.lsr |= LSR_TEMT;
    } else {
        u.tsr = u.thr;
        u.lsr |= LSR_THRE;
        u.causes |= IER_ETBEI;
        u.tsr_done_ns = done_ns + uart_char_time_ns(u);
    }
    uart_update_irq(u);
    if (u.mcr & MCR_LOOP)
        uart_receive(u, byte);
    else
        u.line->transmit(byte);
}

// A write of the transmit holding register. With the shift register idle the
// byte moves on at once and the holding register is empty again; otherwise
// it waits, and a further write replaces it, as on the chip.
void uart_write_thr(uart_state& u, std::uint8_t value) {
    using namespace u16450;
    if (!u.tsr_busy) {
        u.tsr = value;
        u.tsr_busy = true;
        u.tsr_done_ns = machine_now() + uart_char_time_ns(u);
        u.lsr = static_cast<std::uint8_t>((u.lsr & ~LSR_TEMT) | LSR_THRE);
        u.causes |= IER_ETBEI;
    } else {
        u.thr = value;
        u.lsr = static_cast<std::uint8_t>(u.lsr & ~LSR_THRE);
        u.causes = static_cast<std::uint8_t>(u.causes & ~IER_ETBEI);
    }
    uart_update_irq(u);
}

void uart_reset(uart_state& u, int index, serial_line* line) {
    using namespace u16450;
    u.base = uart_bases[index];
    u.line = line;
    u.rbr = 0;
    u.thr = 0;
    u.tsr = 0;
    u.ier = 0;
    u.lcr = 0;
    u.mcr = 0;
    u.lsr = LSR_RESET;
    u.msr = static_cast<std::uint8_t>(line->modem_status() & MSR_INPUTS);
    u.scr = 0;
    u.dll = DLL_POWER_ON;
    u.dlm = DLM_POWER_ON;
    u.tsr_busy = false;
    u.tsr_done_ns = 0;
    u.causes = 0;
    u.irq_enables = 0;
    pic_set_input(pic, uart_irq_lines[index], uart_source_bit(index), false);
    ++config_epoch;
    u.touched = false;
    u.bytes_in = 0;
    u.bytes_out = 0;
    u.overruns = 0;
}

// A read of the line status register: the transmitter brought up to date
// first; the error bits clear on the read.
std::uint8_t uart_read_lsr(uart_state& u) {
    using namespace u16450;
    if (u.tsr_busy) uart_catch_up(u, machine_now());
    const std::uint8_t lsr = uart_lsr(u);
    u.lsr = static_cast<std::uint8_t>(u.lsr & ~LSR_ERRORS);
    u.causes = static_cast<std::uint8_t>(u.causes & ~IER_ELSI);
    uart_cause_cleared(u);
    return lsr;
}

// A read of the modem status register: the delta bits clear on the read.
std::uint8_t uart_read_msr(uart_state& u) {
    using namespace u16450;
    const std::uint8_t msr = u.msr;
    u.msr = static_cast<std::uint8_t>(u.msr & ~MSR_DELTAS);
    u.causes = static_cast<std::uint8_t>(u.causes & ~IER_EDSSI);
    uart_cause_cleared(u);
    return msr;
}

void uart_write(uart_state& u, std::uint16_t reg, std::uint8_t value) {
    using namespace u16450;
    switch (reg) {
    case THR:
        if (u.lcr & LCR_DLAB) {
            u.dll = value;
            u.line->settings_changed(uart_line_settings(u));
            return;
        }
        uart_write_thr(u, value);
        return;
    case IER: {
        if (u.lcr & LCR_DLAB) {
            u.dlm = value;
            u.line->settings_changed(uart_line_settings(u));
            return;
        }
        ++config_epoch;
        const std::uint8_t old_ier = u.ier;
        u.ier = static_cast<std::uint8_t>(value & IER_WRITABLE);
        // Enabling the THRE interrupt while the holding register is empty
        // raises it at once.
        if (!(old_ier & IER_ETBEI) && (u.ier & IER_ETBEI) && (u.lsr & LSR_THRE)) u.causes |= IER_ETBEI;
        u.irq_enables = uart_irq_enables(u);
        uart_update_irq(u);
        return;
    }
    case IIR:
        // The 16450 has no FIFO control register here.
        return;
    case LCR:
        ++config_epoch;
        u.lcr = value;
        u.line->settings_changed(uart_line_settings(u));
        return;
    case MCR:
        ++config_epoch;
        u.mcr = static_cast<std::uint8_t>(value & MCR_WRITABLE);
        u.irq_enables = uart_irq_enables(u);
        u.line->settings_changed(uart_line_settings(u));
        uart_set_modem_inputs(u, uart_modem_inputs(u));
        uart_update_irq(u);
        return;
    case LSR:
    case MSR:
        // Writable on the chip only for factory test.
        return;
    default:
        u.scr = value;
        return;
    }
}
