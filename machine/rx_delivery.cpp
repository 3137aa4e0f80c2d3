// The delivery of received bytes and of the hardware interrupts they raise:
// the path every received byte takes, the traced one and the direct one
// for the common case.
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
    while (cpu.interrupt_flag) {
        const int line = pic_pending_line(pic);
        if (line < 0) return;
        take_interrupt(pic_acknowledge(pic, line));
    }
}

}  // namespace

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

namespace {

// The common case of a received byte: the line wired to one UART outside
// loopback, the trace off, IF set, the UART's receive interrupt enabled and
// gated onto its request line, nothing else driving that line, the line
// unmasked with nothing requested or in service, and the program's own
// handler on the line's vector. Found once a batch, with the configuration
// count it was found at.
struct rx_direct {
    interrupt_handler handler;  // the program's handler on the line's vector
    std::uint32_t epoch;        // config_epoch when the case was found
    std::uint8_t vector;        // the vector the controller answers with for the UART's line
};

// The UART of index N, its request line and its bit among the line's
// sources, and the controller the line goes to, as the board wires them.
template <int N>
struct rx_wiring {
    static constexpr int line = uart_irq_lines[N];
    static constexpr auto line_bit = static_cast<std::uint8_t>(1u << line);
    static constexpr std::uint8_t source_bit = uart_source_bit(N);
    static uart_state& uart() { return uarts[N]; }
    static pic_state& controller() { return pic; }
};

// Whether `d`'s case still holds before its next byte: the handler that took
// the last one may have reprogrammed the UART, the controller or the vector,
// a device may have raised a request, or the trace may have started, and
// each of those counts in config_epoch, so an unchanged count means an
// unchanged configuration and INT still low (nothing unmasked was requested
// with nothing in service when the case was found). What the count leaves
// out is looked at: the request line's sources and the in-service register,
// which the handler's reads and end of interrupt change. The rest follows:
// IF and the handler depth are the interrupt return's to restore, and with
// the receive interrupt enabled and gated while the request line is low, the
// receiver cannot hold an unread byte or a pending request.
template <int N>
[[gnu::always_inline]] inline bool rx_direct_holds(std::uint32_t epoch) {
    const pic_state& c = rx_wiring<N>::controller();
    return config_epoch == epoch && (c.sources[rx_wiring<N>::line] | c.isr) == 0;
}

// Whether the common case holds for UART N now; `d` describes it when it does.
template <int N>
bool rx_direct_applies(rx_direct& d) {
    using namespace u16450;
    using wiring = rx_wiring<N>;
    const pic_state& c = wiring::controller();
    if (trace_on || !cpu.interrupt_flag || cpu.handler_depth != 0 || pic_output(c)) return false;
    const uart_state& u = wiring::uart();
    const auto vector = static_cast<std::uint8_t>(c.vector_base + wiring::line);
    if (!vector_set_by_program[vector] || vector_table[vector] == nullptr || (u.causes & IER_ERBFI)) return false;
    if (!(u.irq_enables & IER_ERBFI) || (c.imr & wiring::line_bit)) return false;
    d = rx_direct{vector_table[vector], config_epoch, vector};
    return rx_direct_holds<N>(d.epoch);
}

// One received byte in the case `handler` and `vector` were found in, the
// same steps as line_byte_arrives and deliver_pending take: the receiver
// latches it and raises its output (uart_receive, uart_update_irq), the
// request line rises (pic_set_input), the processor acknowledges
// (pic_acknowledge) and runs the handler (take_interrupt). What the case
// fixes is not looked at again: data ready was clear, the output and the
// line were low, nothing else was requested. What stays the same for the
// whole run is the run's to set (rx_direct_run): the handler depth, the
// vector in service, IF clear while the handlers run and set after the last
// interrupt return, and the count of bytes in.
template <int N>
[[gnu::always_inline]] inline void rx_direct_byte(interrupt_handler handler, std::uint8_t byte) {
    using namespace u16450;
    using wiring = rx_wiring<N>;
    uart_state& u = wiring::uart();
    pic_state& c = wiring::controller();
    u.rbr = byte;
    u.causes |= IER_ERBFI;  // data ready
    // With the line low no enabled cause was pending: data ready raises the
    // UART's output, its source bit, alone on the line.
    c.sources[wiring::line] = wiring::source_bit;
    // The rising edge latches the request and the acknowledge at once moves
    // it into service, so the line's latched bit ends clear, as the run
    // leaves it once at its start; with the line in service nothing of a
    // lower priority can interrupt and nothing of a higher one was requested,
    // so INT stays low.
    c.isr = wiring::line_bit;
    handler();
}

// Takes the bytes from `p` to `end` for UART N while the case `found`
// describes holds, and returns where it stopped. A function of its own, its
// state in locals the handler cannot reach, so that the loop keeps them in
// registers across the handler's calls. Between two bytes only
// rx_direct_holds is looked at, which reads nothing of the processor's
// state, so the handler's depth and vector are set once for the run, IF
// cleared once at its start and put back once at its end (a handler's sti
// counts in config_epoch and ends the run, so every handler of the run
// starts with IF clear, as its interrupt gate leaves it); the caller counts
// the bytes once and takes a request raised meanwhile, which ends the run,
// as the last interrupt return lets it in.
template <int N>
[[gnu::noinline]] const std::uint8_t* rx_direct_run(const rx_direct& found, const std::uint8_t* p,
                                                    const std::uint8_t* const end) {
    const interrupt_handler handler = found.handler;
    const std::uint32_t epoch = found.epoch;
    cpu.handler_depth = 1;
    cpu.servicing_vector = found.vector;
    cpu.interrupt_flag = false;
    // A request withdrawn earlier may have left the line's latched bit set;
    // the first byte's edge and acknowledge clear it, and no later edge of
    // the run can set it again without ending the run.
    rx_wiring<N>::controller().latched &= static_cast<std::uint8_t>(~rx_wiring<N>::line_bit);
    do {
        rx_direct_byte<N>(handler, *p);
        ++p;
    } while (p != end && rx_direct_holds<N>(epoch));
    cpu.handler_depth = 0;
    cpu.servicing_vector = -1;
    cpu.interrupt_flag = true;
    return p;
}

// The direct path of UART N for `count` bytes from `data`: how many it took.
template <int N>
int rx_direct_take(const std::uint8_t* data, int count) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    rx_direct d;
    while (p != end && rx_direct_applies<N>(d)) {
        const std::uint8_t* const run_start = p;
        p = rx_direct_run<N>(d, p, end);
        rx_wiring<N>::uart().bytes_in += static_cast<std::uint64_t>(p - run_start);
        deliver_pending();
    }
    return static_cast<int>(p - data);
}

using rx_direct_path = int (*)(const std::uint8_t* data, int count);
constexpr rx_direct_path rx_direct_paths[UART_COUNT] = {rx_direct_take<0>, rx_direct_take<1>, rx_direct_take<2>,
                                                        rx_direct_take<3>};

// Hands `count` received bytes to the UARTs in `uart_mask` and
// takes the interrupts they raise, byte by byte.
inline void line_bytes_arrive(unsigned uart_mask, const std::uint8_t* data, int count) {
    int i = 0;
    // One UART: the lowest bit set and no other (std::has_single_bit is a
    // call into the run-time library where the processor's popcount is not
    // assumed).
    if (uart_mask != 0 && (uart_mask & (uart_mask - 1)) == 0)
        i = rx_direct_paths[std::countr_zero(uart_mask)](data, count);
    for (; i < count; ++i) {
        line_byte_arrives(uart_mask, data[i]);
        deliver_pending();
    }
}

// The ports `slot`'s received bytes reach now: for a line that feeds the
// driven port, that port alone, or none when the port has a line of its own.
inline unsigned reached_uarts(const line_slot& slot) {
    if (slot.reach == line_reach::every_port) return slot.uart_mask;
    const uart_state* driven = machine_driven_uart();
    if (driven == nullptr) return slot.uart_mask;
    return slot.uart_mask & (1u << (driven - uarts));
}

}  // namespace

void run_due(std::uint64_t now_ns) {
    for (uart_state& u : uarts) uart_catch_up(u, now_ns);
    for (int s = 0; s < line_slot_count; ++s) follow_modem_inputs(line_slots[s]);
    deliver_pending();
    for (int s = 0; s < line_slot_count; ++s) {
        const line_slot& slot = line_slots[s];
        const std::uint8_t* data = nullptr;
        const int count = slot.line->receive(now_ns, data, RX_BYTES_PER_WAKE);
        // Bytes that reach no port are taken off the line and go nowhere.
        if (count <= 0) continue;
        if (const unsigned reached = reached_uarts(slot); reached != 0) line_bytes_arrive(reached, data, count);
    }
}

void wire_line(int index, serial_line* line, line_reach reach) {
    // The cable is in place before power-on: the modem inputs start at the
    // line's levels, with no change to report.
    uarts[index].line = line;
    uarts[index].msr = static_cast<std::uint8_t>(line->modem_status() & u16450::MSR_INPUTS);
    // Nothing connected delivers nothing and never changes its inputs: no
    // slot, so that a wake never visits it.
    if (line == line_none()) return;
    for (int s = 0; s < line_slot_count; ++s) {
        if (line_slots[s].line == line) {
            line_slots[s].uart_mask = static_cast<std::uint8_t>(line_slots[s].uart_mask | (1u << index));
            return;
        }
    }
    line_slots[line_slot_count] = line_slot{line, static_cast<std::uint8_t>(1u << index), reach};
    ++line_slot_count;
    line->settings_changed(uart_line_settings(uarts[index]));
}
