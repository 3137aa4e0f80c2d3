// The machine's status for the terminal's status line: the serial port the
// program drives, its settings, what is wired to it and the byte counts.
#include <cstdio>

#include "pc/machine.h"
#include "pc/uart.h"

namespace {

constexpr std::size_t LINE_TEXT_SIZE = 96;
constexpr std::uint8_t LCR_STICK_PARITY = 0x20;

// The port the program drives: the first with its interrupt gate open, else
// the first it has reached at all.
const uart_state* driven_uart() {
    for (const uart_state& u : uarts)
        if (u.touched && (u.mcr & u16450::MCR_OUT2)) return &u;
    for (const uart_state& u : uarts)
        if (u.touched) return &u;
    return nullptr;
}

char parity_letter(std::uint8_t lcr) {
    using namespace u16450;
    if (!(lcr & LCR_PEN)) return 'N';
    if (lcr & LCR_STICK_PARITY) return (lcr & LCR_EPS) ? 'S' : 'M';
    return (lcr & LCR_EPS) ? 'E' : 'O';
}

const char* stop_bits(std::uint8_t lcr) {
    using namespace u16450;
    if (!(lcr & LCR_STB)) return "1";
    return (lcr & LCR_WORD_LENGTH) == 0 ? "1.5" : "2";
}

}  // namespace

void pc_status_text(char* buf, int size) {
    if (size <= 0) return;
    const auto capacity = static_cast<std::size_t>(size);
    const uart_state* u = driven_uart();
    if (u == nullptr) {
        std::snprintf(buf, capacity, "no serial port in use");
        return;
    }
    using namespace u16450;
    char line_text[LINE_TEXT_SIZE];
    u->line->describe(line_text, sizeof line_text);
    const int com = static_cast<int>(u - uarts) + 1;
    std::snprintf(buf, capacity, "COM%d %u %d%c%s%s%s%s | %s | in %llu out %llu overruns %llu", com,
                  static_cast<unsigned>(UART_BASE_RATE / uart_divisor(*u)), 5 + (u->lcr & LCR_WORD_LENGTH),
                  parity_letter(u->lcr), stop_bits(u->lcr), (u->mcr & MCR_DTR) ? " DTR" : "",
                  (u->mcr & MCR_RTS) ? " RTS" : "", (u->mcr & MCR_OUT2) ? " OUT2" : "", line_text,
                  static_cast<unsigned long long>(u->bytes_in), static_cast<unsigned long long>(u->bytes_out),
                  static_cast<unsigned long long>(u->overruns));
}
