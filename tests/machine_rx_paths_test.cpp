// The two ways a received byte reaches the program: the direct path, taken
// while the trace is off and the port is in its common set-up, and the
// traced path, which goes through every UART, controller and processor step.
// A handler that reprograms the UART, the controller, the vector and the
// trace at random must find both paths giving the same bytes, the same
// identifications and the same final state of the UART, the controller and
// the processor. The controller works out its output only when asked, so
// COM2 raises requests of a higher priority from inside COM1's handler
// (a write of its transmitter, which no configuration write announces),
// COM3 drives COM1's own request line beside it (a request line falls only
// when its last source does), and the handlers read the request and
// in-service registers and the output. The reprogramming reaches the mask
// (any value), the end of interrupt (non-specific or for either line), IER
// (any value), LCR with the divisor latch open (RBR then reads DLL and the
// byte stays unread), MCR, the vector, the controller's initialisation, sti
// and the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/bus.h"
#include "machine/pic.h"
#include "machine/uart.h"
#include "tests/support/machine_harness.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint8_t COM1_VECTOR = 0x0C;
constexpr std::uint16_t COM2 = 0x2F8;
constexpr std::uint8_t COM2_VECTOR = 0x0B;
constexpr std::uint16_t COM3 = 0x3E8;  // on IR4 with COM1, as the PC wires it
constexpr std::uint8_t IRQ3 = 0x08;
constexpr std::uint8_t PIC_EOI = 0x20;
constexpr std::uint8_t IRQ4 = 0x10;
constexpr int BATCHES = 60;
constexpr int SEEDS = 200;

// What the handler saw each time it ran.
struct taken {
    char handler;
    std::uint8_t iir;
    std::uint8_t byte;
    bool flag;
    int depth;
    int vector;            // the vector the processor is servicing
    std::uint8_t irr = 0;  // read through OCW3, when the handler did
    std::uint8_t isr = 0;
    bool output = false;  // the controller's INT as the handler found it
    bool operator==(const taken&) const = default;
};

// One run's course: the same seed draws the same choices on either path,
// so the two runs differ only if the paths do.
struct run_state {
    std::mt19937 random;
    bool trace_may_change = false;  // the direct run turns the trace on and off
    std::vector<taken> log;
};
run_state* run = nullptr;

unsigned draw(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(run->random); }

void toggle_trace() {
    if (!run->trace_may_change) return;
    if (trace_on)
        trace_close();
    else
        trace_open(std::fopen("/dev/null", "w"));
}

void handler_a();
void handler_b();

// Takes the byte, or leaves it, and reprograms something now and then.
void random_handler(char name) {
    taken t{name, 0, 0, cpu.interrupt_flag, cpu.handler_depth, cpu.servicing_vector};
    const unsigned action = draw(52);
    if (action != 0) t.iir = inb(COM1 + 2);
    if (action == 1) (void)inb(COM1 + 5);
    if (action != 2) t.byte = inb(COM1);
    if (action != 3) outb(0x20, PIC_EOI);
    if (action == 15) {
        outb(0x20, 0x0A);
        t.irr = inb(0x20);
        outb(0x20, 0x0B);
        t.isr = inb(0x20);
        outb(0x20, 0x0A);
    }
    t.output = pic_output(pic);
    run->log.push_back(t);
    switch (action) {
    case 4:
        outb(0x21, static_cast<std::uint8_t>(inb(0x21) | IRQ4));
        break;
    case 5:
        outb(COM1 + 1, 0x00);
        break;
    case 6:
        outb(COM1 + 1, 0x05);  // line status as well
        break;
    case 7:
        outb(COM1 + 4, 0x01);  // OUT2 low: the request never reaches the controller
        break;
    case 8:
        outb(COM1 + 4, 0x19);  // loopback
        break;
    case 9:
        dos_setvect(COM1_VECTOR, name == 'a' ? handler_b : handler_a);
        break;
    case 10:
        sti();  // a handler that lets the next interrupt in
        break;
    case 11:
        toggle_trace();
        break;
    case 12:
        outb(COM1 + 3, 0x1B);  // 8E1: parity, and the line follows
        break;
    case 14:
        // COM2's transmitter takes a byte and, empty again at once, raises
        // its request when its THRE interrupt is enabled.
        outb(COM2, 0x55);
        break;
    case 16:
        outb(0x20, 0x63);  // specific end of interrupt for IR3
        break;
    case 17:
        outb(COM1 + 3, 0x83);  // the divisor latch left open: RBR reads DLL
        break;
    case 18:
        // The divisor written through the open latch, read back, closed.
        outb(COM1 + 3, 0x83);
        outb(COM1, static_cast<std::uint8_t>(1 + draw(24)));
        (void)inb(COM1 + 1);
        outb(COM1 + 3, 0x03);
        break;
    case 19:
        outb(0x21, static_cast<std::uint8_t>(draw(256)));
        break;
    case 20:
        outb(COM1 + 1, static_cast<std::uint8_t>(draw(16)));
        break;
    case 21:
        // COM3's THRE interrupt enabled with its holding register empty: it
        // raises IR4 beside COM1 at once.
        outb(COM3 + 1, 0x02);
        break;
    case 22:
        (void)inb(COM3 + 2);  // COM3's THRE identification read: its source falls
        break;
    case 23:
        outb(0x20, 0x64);  // specific end of interrupt for IR4
        break;
    case 24:
        outb(COM1 + 4, draw(2) == 0 ? 0x0B : 0x00);
        break;
    case 13: {
        // The controller initialised again, as the BIOS does it, and the
        // mask put back.
        const std::uint8_t mask = inb(0x21);
        outb(0x20, 0x11);
        outb(0x21, 0x08);
        outb(0x21, 0x04);
        outb(0x21, 0x01);
        outb(0x21, mask);
        break;
    }
    default:
        break;
    }
}

void handler_a() { random_handler('a'); }
void handler_b() { random_handler('b'); }

// COM2's handler: its identification read (which clears THRE), and the end
// of interrupt, or not.
void handler_c() {
    taken t{'c', 0, 0, cpu.interrupt_flag, cpu.handler_depth, cpu.servicing_vector};
    t.iir = inb(COM2 + 2);
    if (draw(4) != 0) outb(0x20, PIC_EOI);
    t.output = pic_output(pic);
    run->log.push_back(t);
}

// Between wakes the program puts something right again, or not.
void program_step() {
    switch (draw(14)) {
    case 0:
        outb(0x21, static_cast<std::uint8_t>(inb(0x21) & ~IRQ4));
        break;
    case 1:
        outb(COM1 + 1, draw(2) == 0 ? 0x01 : 0x05);  // with line status or without
        break;
    case 2:
        outb(COM1 + 4, 0x09);
        break;
    case 3:
        outb(0x20, PIC_EOI);
        (void)inb(COM1);
        break;
    case 4:
        dos_setvect(COM1_VECTOR, handler_a);
        break;
    case 5:
        toggle_trace();
        break;
    case 6:
        outb(COM1 + 3, 0x03);
        break;
    case 7:
        outb(0x21, static_cast<std::uint8_t>(inb(0x21) ^ IRQ3));
        break;
    case 8:
        outb(COM2 + 1, draw(2) == 0 ? 0x02 : 0x00);  // THRE interrupt on or off
        break;
    case 9:
        (void)inb(COM3 + 2);
        break;
    case 10:
        outb(COM3, 0x55);  // COM3's transmitter: THRE again at once
        break;
    case 11:
        outb(COM3 + 1, 0x00);
        break;
    case 12:
        outb(0x21, static_cast<std::uint8_t>(draw(256)));
        break;
    default:
        break;
    }
}

// The state both paths must leave, as text for a readable difference.
std::string machine_state(const std::vector<taken>& log) {
    const uart_state& u = uarts[0];
    std::string s;
    char line[200];
    std::snprintf(line, sizeof line,
                  "uart rbr %02x ier %02x causes %02x enables %02x lcr %02x mcr %02x lsr %02x msr %02x irq %d in %llu "
                  "overruns %llu\n",
                  u.rbr, u.ier, u.causes, u.irq_enables, u.lcr, u.mcr, uart_lsr(u), u.msr, uart_irq(u),
                  static_cast<unsigned long long>(u.bytes_in), static_cast<unsigned long long>(u.overruns));
    s += line;
    const uart_state& com2 = uarts[1];
    std::snprintf(line, sizeof line, "com2 ier %02x causes %02x lsr %02x irq %d out %llu\n", com2.ier, com2.causes,
                  uart_lsr(com2), uart_irq(com2), static_cast<unsigned long long>(com2.bytes_out));
    s += line;
    const uart_state& com3 = uarts[2];
    std::snprintf(line, sizeof line, "com3 ier %02x causes %02x lsr %02x irq %d out %llu\n", com3.ier, com3.causes,
                  uart_lsr(com3), uart_irq(com3), static_cast<unsigned long long>(com3.bytes_out));
    s += line;
    std::snprintf(line, sizeof line, "pic irr %02x isr %02x imr %02x sources %02x int %d\n", pic_irr(pic), pic.isr,
                  pic.imr, pic.sources[4], pic_pending_line(pic));
    s += line;
    std::snprintf(line, sizeof line, "cpu if %d depth %d vector %d\n", cpu.interrupt_flag, cpu.handler_depth,
                  cpu.servicing_vector);
    s += line;
    for (const taken& t : log) {
        std::snprintf(line, sizeof line, "%c %02x %02x %d %d %d irr %02x isr %02x int %d\n", t.handler, t.iir, t.byte,
                      t.flag, t.depth, t.vector, t.irr, t.isr, t.output);
        s += line;
    }
    return s;
}

// One run of `seed`: the direct path where it applies (with the trace
// turned on and off at random), or the trace on throughout.
std::string run_seed(unsigned seed, bool traced) {
    machine_reset_for_tests();
    test_line line;
    wire_line(0, &line);
    run_state state{std::mt19937(seed), !traced, {}};
    run = &state;
    if (traced) trace_open(std::fopen("/dev/null", "w"));
    (void)open_com1_for_tests(handler_a);
    // COM2 with its interrupt gated onto IR3, which starts masked.
    dos_setvect(COM2_VECTOR, handler_c);
    outb(COM2 + 4, 0x08);
    // COM3 gated onto IR4, its interrupts off until a handler enables them.
    outb(COM3 + 4, 0x08);
    std::mt19937 bytes(seed * 7919u + 1);
    for (int batch = 0; batch < BATCHES; ++batch) {
        const unsigned length = 1 + draw(60);
        std::string text;
        for (unsigned i = 0; i < length; ++i) text += static_cast<char>(bytes());
        line.send(text);
        machine_advance_for_tests(1'000'000ull * (1 + draw(5)));
        program_step();
    }
    std::string result = machine_state(state.log);
    trace_close();
    run = nullptr;
    machine_reset_for_tests();
    return result;
}

TEST(RxPaths, TheDirectPathAndTheTracedPathAgreeUnderRandomReprogramming) {
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string direct = run_seed(seed, false);
        const std::string traced = run_seed(seed, true);
        ASSERT_EQ(direct, traced);
    }
}

}  // namespace
