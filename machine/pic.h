// The master 8259A programmable interrupt controller as a PC/AT wires it:
// eight request lines, fixed priority (line 0 highest), fully nested mode,
// base vector 0x08 as the BIOS programs it. Each function takes the
// controller it works on; the board has one, `pic`, which the bus decodes
// and the UARTs' request lines drive. The register handlers are inline
// because every received byte goes through them.
#pragma once

#include <bit>
#include <cstdint>

#include "machine/config_epoch.h"

constexpr std::uint16_t PIC_MASTER_COMMAND = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr std::uint16_t PIC_MASTER_DATA = 0x21;     // ICW2-ICW4; reads and writes IMR
constexpr int PIC_LINES = 8;

// Command port bits.
constexpr std::uint8_t PIC_ICW1 = 0x10;             // set: initialisation command word 1
constexpr std::uint8_t PIC_ICW1_SINGLE = 0x02;      // single controller: no ICW3
constexpr std::uint8_t PIC_ICW1_IC4 = 0x01;         // ICW4 follows
constexpr std::uint8_t PIC_OCW3 = 0x08;             // set (with ICW1 clear): OCW3, else OCW2
constexpr std::uint8_t PIC_OCW3_RR = 0x02;          // read register command
constexpr std::uint8_t PIC_OCW3_RIS = 0x01;         // with RR: read ISR, else IRR
constexpr std::uint8_t PIC_OCW2_COMMAND_SHIFT = 5;  // R, SL, EOI in bits 7-5
constexpr std::uint8_t PIC_OCW2_NONSPECIFIC_EOI = 0x01;
constexpr std::uint8_t PIC_OCW2_SPECIFIC_EOI = 0x03;
constexpr std::uint8_t PIC_OCW2_LEVEL = 0x07;        // L2-L0: the level for a specific EOI
constexpr std::uint8_t PIC_ICW2_VECTOR_MASK = 0xF8;  // T7-T3 of the vector base

// Power-on values as the BIOS leaves them after its start-up.
constexpr std::uint8_t PIC_BIOS_VECTOR_BASE = 0x08;
constexpr std::uint8_t PIC_BIOS_IMR = 0xB8;  // lines 3, 4, 5 and 7 masked

// Where the initialisation sequence stands.
enum class pic_init_step : std::uint8_t { ready, icw2, icw3, icw4 };

struct pic_state {
    // The requests latched by a rising edge and not yet acknowledged. One
    // whose line has fallen since is withdrawn: the request register is
    // this and the lines that are high (pic_irr), worked out when asked, so
    // that a device's output falls with its source bit alone.
    std::uint8_t latched;
    std::uint8_t isr;          // in-service register
    std::uint8_t imr;          // interrupt mask register
    std::uint8_t vector_base;  // from ICW2
    bool read_isr;             // OCW3 read-register selection
    pic_init_step init_step;
    bool init_single;  // ICW1 SNGL
    bool init_icw4;    // ICW1 IC4
    // Each request line's sources (one bit per device driving it): the line
    // is high while any of them drives it.
    std::uint8_t sources[PIC_LINES];
};

// The board's master controller (writers: the functions below, the direct
// receive path's inline copy of them). Its INT output is not stored: it is
// worked out from the registers when the processor asks (pic_output), so a
// register change costs only the change itself.
extern pic_state pic;

static_assert(PIC_LINES == sizeof(std::uint64_t) && std::endian::native == std::endian::little,
              "pic_lines_high reads the eight lines' sources as one word, line 0 its lowest byte");

// The request lines that are high, a bit each: those with a source driving
// them. Bit 7 of each byte of the sources is set where the byte is not zero
// (the low seven bits plus 0x7F carry into it, and bit 7 is its own), and
// the multiplication gathers those eight bits into the top byte.
[[gnu::always_inline]] inline std::uint8_t pic_lines_high(const pic_state& s) {
    constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t GATHER = 0x0102040810204080ull;
    const auto sources = std::bit_cast<std::uint64_t>(s.sources);
    const std::uint64_t nonzero = (((sources & LOW_SEVEN) + LOW_SEVEN) | sources) & ~LOW_SEVEN;
    return static_cast<std::uint8_t>(((nonzero >> 7) * GATHER) >> 56);
}

// The interrupt request register: the latched requests whose lines are
// still high.
[[gnu::always_inline]] inline std::uint8_t pic_irr(const pic_state& s) {
    return static_cast<std::uint8_t>(s.latched & pic_lines_high(s));
}

// The line the controller would interrupt the processor for, or -1: the
// highest-priority unmasked request above every request in service.
[[gnu::always_inline]] inline int pic_pending_line(const pic_state& s) {
    if ((s.latched & ~s.imr) == 0) return -1;
    const auto requests = static_cast<std::uint8_t>(pic_irr(s) & ~s.imr);
    if (requests == 0) return -1;
    // Line 0 is the highest priority: the lowest set bit wins, unless a line
    // of the same or a higher priority is in service.
    const int line = std::countr_zero(requests);
    const unsigned same_or_higher = (2u << line) - 1;
    if (s.isr & same_or_higher) return -1;
    return line;
}

// The controller's INT output to the processor: high while a request is
// pending. Nothing unmasked requested is the common answer, found first.
[[gnu::always_inline]] inline bool pic_output(const pic_state& s) { return pic_pending_line(s) >= 0; }

// Writes every power-on value, as the BIOS has programmed the controller.
inline void pic_reset(pic_state& s) {
    s.latched = 0;
    s.isr = 0;
    s.imr = PIC_BIOS_IMR;
    s.vector_base = PIC_BIOS_VECTOR_BASE;
    s.read_isr = false;
    s.init_step = pic_init_step::ready;
    s.init_single = false;
    s.init_icw4 = false;
    for (std::uint8_t& s : s.sources) s = 0;
    ++config_epoch;
}

// A device drives request line `line` high or low. A rising edge latches the
// request; the 8259A needs the line held high until acknowledge, so a line
// that falls first withdraws its request (pic_irr; the chip's default IR7
// for that case is not modelled). A fall is the source bit alone: nothing
// else is worked out until the controller is asked.
[[gnu::always_inline]] inline void pic_set_input(pic_state& s, int line, std::uint8_t source_bit, bool high) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    std::uint8_t& sources = s.sources[line];
    if (high) {
        // A new request may raise INT, which the direct receive path looks at
        // only through the configuration count.
        if (sources == 0) {
            s.latched = static_cast<std::uint8_t>(s.latched | bit);
            ++config_epoch;
        }
        sources = static_cast<std::uint8_t>(sources | source_bit);
    } else {
        sources = static_cast<std::uint8_t>(sources & ~source_bit);
    }
}

// The processor's interrupt acknowledge: the request moves into service and
// the controller answers with its vector.
inline std::uint8_t pic_acknowledge(pic_state& s, int line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    s.latched = static_cast<std::uint8_t>(s.latched & ~bit);
    s.isr = static_cast<std::uint8_t>(s.isr | bit);
    return static_cast<std::uint8_t>(s.vector_base + line);
}

// Clears the highest-priority in-service bit.
[[gnu::always_inline]] inline void pic_nonspecific_eoi(pic_state& s) {
    s.isr = static_cast<std::uint8_t>(s.isr & (s.isr - 1));
}

// A read of the command port (IRR or ISR, as OCW3 chose) or the data port (IMR).
inline std::uint8_t pic_read(const pic_state& s, std::uint16_t port) {
    if (port == PIC_MASTER_DATA) return s.imr;
    return s.read_isr ? s.isr : pic_irr(s);
}

// A write of the command port (ICW1, OCW2, OCW3) or the data port (ICW2-4
// during initialisation, else the mask).
[[gnu::always_inline]] inline void pic_write(pic_state& s, std::uint16_t port, std::uint8_t value) {
    if (port == PIC_MASTER_DATA) {
        ++config_epoch;
        switch (s.init_step) {
        case pic_init_step::icw2:
            s.vector_base = static_cast<std::uint8_t>(value & PIC_ICW2_VECTOR_MASK);
            if (!s.init_single)
                s.init_step = pic_init_step::icw3;
            else
                s.init_step = s.init_icw4 ? pic_init_step::icw4 : pic_init_step::ready;
            return;
        case pic_init_step::icw3:
            s.init_step = s.init_icw4 ? pic_init_step::icw4 : pic_init_step::ready;
            return;
        case pic_init_step::icw4:
            s.init_step = pic_init_step::ready;
            return;
        case pic_init_step::ready:
            s.imr = value;
            return;
        }
        return;
    }
    if (value & PIC_ICW1) {
        // Initialisation clears the mask, the in-service bits and the edge
        // sense: a line must rise again to request.
        ++config_epoch;
        s.imr = 0;
        s.isr = 0;
        s.latched = 0;
        s.read_isr = false;
        s.init_single = (value & PIC_ICW1_SINGLE) != 0;
        s.init_icw4 = (value & PIC_ICW1_IC4) != 0;
        s.init_step = pic_init_step::icw2;
        return;
    }
    if (value & PIC_OCW3) {
        if (value & PIC_OCW3_RR) s.read_isr = (value & PIC_OCW3_RIS) != 0;
        return;
    }
    const auto command = static_cast<std::uint8_t>(value >> PIC_OCW2_COMMAND_SHIFT);
    if (command == PIC_OCW2_NONSPECIFIC_EOI) {
        pic_nonspecific_eoi(s);
    } else if (command == PIC_OCW2_SPECIFIC_EOI) {
        s.isr = static_cast<std::uint8_t>(s.isr & ~(1u << (value & PIC_OCW2_LEVEL)));
    }
    // Priority rotation commands are not modelled: priority stays fixed.
}
