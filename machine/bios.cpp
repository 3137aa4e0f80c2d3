// The BIOS services: int 14h serial port initialisation and the int 16h
// keyboard buffer.
#include <array>

#include "machine/clock.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

// Int 14h AH=00h parameter byte.
constexpr int BIOS_SPEED_SHIFT = 5;                    // bits 7-5: the speed's index
constexpr std::uint8_t BIOS_FORMAT_BITS = 0x1F;        // bits 4-0: parity, stop bits, word length as in LCR
constexpr std::uint16_t BIOS_STATUS_TIMEOUT = 0x8000;  // AH bit 7: no such port
constexpr int STATUS_LSR_SHIFT = 8;

struct bios_speed {
    std::uint16_t baud;
    std::uint16_t divisor;
};
// The BIOS's divisor table, indexed by bits 7-5 of the parameter byte.
constexpr std::array<bios_speed, 8> bios_speeds = {{
    {110, 1047},
    {150, 768},
    {300, 384},
    {600, 192},
    {1200, 96},
    {2400, 48},
    {4800, 24},
    {9600, 12},
}};
static_assert(bios_speeds[6].divisor * bios_speeds[6].baud == UART_BASE_RATE);
static_assert(bios_speeds[7].divisor * bios_speeds[7].baud == UART_BASE_RATE);

// The pacing queue: a ring of typed keys, and when the program took the
// last key out of the BIOS buffer.
struct pacing_queue {
    std::array<std::uint16_t, KEY_QUEUE_WORDS> words;
    std::size_t head;
    std::size_t count;
    std::uint64_t last_taken_ns;
    bool taken_once;
};
pacing_queue typed{};
// The filter every pushed key passes first (writer: machine_set_key_filter and the reset).
key_filter push_filter = nullptr;

// One character time of the port the program drives; 0 (no pacing) before
// it reaches one.
std::uint64_t key_interval_ns() {
    const uart_state* u = machine_driven_uart();
    return u == nullptr ? 0 : uart_char_time_ns(*u);
}

constexpr std::uint8_t low_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
constexpr std::uint8_t high_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

}  // namespace

std::uint16_t bios_serial_init(std::uint16_t port, std::uint8_t params) {
    if (trace_on) [[unlikely]]
        trace_printf("bios 0x14 ax=0x%04x dx=0x%04x", params, port);
    if (port >= UART_COUNT) return BIOS_STATUS_TIMEOUT;
    uart_state& u = uarts[port];
    u.touched = true;
    const std::uint16_t divisor = bios_speeds[params >> BIOS_SPEED_SHIFT].divisor;
    // As the BIOS programs the chip: divisor through the open latch, the
    // format, and every interrupt off.
    uart_write(u, u16450::LCR, u16450::LCR_DLAB);
    uart_write(u, u16450::DLL, low_byte(divisor));
    uart_write(u, u16450::DLM, high_byte(divisor));
    uart_write(u, u16450::LCR, static_cast<std::uint8_t>(params & BIOS_FORMAT_BITS));
    uart_write(u, u16450::IER, 0);
    const std::uint8_t lsr = uart_read(u, u16450::LSR);
    const std::uint8_t msr = uart_read(u, u16450::MSR);
    return static_cast<std::uint16_t>(lsr << STATUS_LSR_SHIFT | msr);
}

void keyboard_reset() {
    keyboard.head = 0;
    keyboard.tail = 0;
    typed = pacing_queue{};
    push_filter = nullptr;
}

const uart_state* machine_driven_uart() {
    for (const uart_state& u : uarts)
        if (u.touched && (u.mcr & u16450::MCR_OUT2)) return &u;
    for (const uart_state& u : uarts)
        if (u.touched) return &u;
    return nullptr;
}

std::uint64_t keyboard_next_release_ns() {
    if (typed.count == 0 || (keyboard.tail + 1) % KEY_BUFFER_WORDS == keyboard.head) return TIME_NEVER;
    const std::uint64_t interval = key_interval_ns();
    if (interval == 0) return 0;
    // Paced: one key in the BIOS buffer at a time.
    if (keyboard.head != keyboard.tail) return TIME_NEVER;
    return typed.taken_once ? typed.last_taken_ns + interval : 0;
}

void keyboard_release(std::uint64_t now_ns) {
    while (typed.count > 0 && keyboard_next_release_ns() <= now_ns) {
        if (!key_buffer_put(typed.words[typed.head])) return;
        typed.head = (typed.head + 1) % KEY_QUEUE_WORDS;
        --typed.count;
    }
}

bool key_buffer_put(std::uint16_t key) {
    const int next = (keyboard.tail + 1) % KEY_BUFFER_WORDS;
    if (next == keyboard.head) return false;
    keyboard.words[keyboard.tail] = key;
    keyboard.tail = next;
    return true;
}

void machine_set_key_filter(key_filter filter) { push_filter = filter; }

// A full queue drops the key, as a full BIOS buffer does.
bool machine_key_push(std::uint16_t key) {
    if (push_filter != nullptr && push_filter(key)) {
        machine_wake();
        return true;
    }
    const bool queued = typed.count < KEY_QUEUE_WORDS;
    if (queued) {
        typed.words[(typed.head + typed.count) % KEY_QUEUE_WORDS] = key;
        ++typed.count;
    }
    keyboard_release(machine_now());
    machine_wake();
    return queued;
}

int bios_key_check() {
    keyboard_release(machine_now());
    return keyboard.head != keyboard.tail;
}

// The BIOS waits with interrupts enabled, halting between checks; its
// interrupt return gives the caller its own flags back.
std::uint16_t bios_key_read() {
    const bool saved_flag = cpu.interrupt_flag;
    cpu.interrupt_flag = true;
    while (bios_key_check() == 0) hlt();
    cpu.interrupt_flag = saved_flag;
    const std::uint16_t key = keyboard.words[keyboard.head];
    keyboard.head = (keyboard.head + 1) % KEY_BUFFER_WORDS;
    typed.last_taken_ns = machine_now();
    typed.taken_once = true;
    return key;
}
