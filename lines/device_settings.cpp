// The UART's settings as a host serial device takes them.
#include "lines/device_settings.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "machine/line.h"

namespace {

// The speeds the host's serial drivers offer, slowest first.
constexpr std::array<host_speed, 20> HOST_SPEEDS = {{
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

// LCR bits 0-1 give 5 to 8 data bits.
constexpr std::array<tcflag_t, 4> WORD_SIZES = {CS5, CS6, CS7, CS8};
// The word length field is used unchecked as an index into WORD_SIZES, so the table must have an
// entry for every value the mask lets through.
static_assert(u16450::LCR_WORD_LENGTH + 1 == WORD_SIZES.size());
constexpr int FIRST_WORD_LENGTH = 5;

// The host's modem status lines as MSR bits 4-7.
struct modem_input {
    int host_line;
    std::uint8_t msr_bit;
};
constexpr std::array<modem_input, 4> MODEM_INPUTS = {{
    {TIOCM_CTS, LINE_MODEM_CTS},
    {TIOCM_DSR, LINE_MODEM_DSR},
    {TIOCM_RNG, LINE_MODEM_RI},
    {TIOCM_CAR, LINE_MODEM_DCD},
}};

}  // namespace

host_speed device_speed_for_divisor(std::uint32_t divisor) {
    // Left at zero, every product below would be 0, all distances would tie and the first entry,
    // 50 baud, would win.
    if (divisor == 0) divisor = u16450::DIVISOR_OF_ZERO;
    // |baud - 115200 / divisor| compares as |baud * divisor - 115200|.
    host_speed best = HOST_SPEEDS[0];
    std::uint64_t best_distance = UINT64_MAX;
    for (const host_speed& speed : HOST_SPEEDS) {
        // The product needs 64 bits: 921600 times a divisor of 65535 is about 60 billion.
        const std::uint64_t scaled = static_cast<std::uint64_t>(speed.baud) * divisor;
        const std::uint64_t distance = scaled > UART_BASE_RATE ? scaled - UART_BASE_RATE : UART_BASE_RATE - scaled;
        // The strict comparison gives a tie to the slower speed, as the table ascends. Divisor 32
        // means 3600 baud: 2400 and 4800 both come out 38400 away, and 2400 is kept.
        if (distance < best_distance) {
            best = speed;
            best_distance = distance;
        }
    }
    return best;
}

bool device_speed_for_baud(std::uint32_t baud, host_speed& speed) {
    for (const host_speed& s : HOST_SPEEDS) {
        // Only an exact match counts; without one, `speed` is left as the caller had it.
        if (s.baud != baud) continue;
        speed = s;
        return true;
    }
    return false;
}

// Changes `t` in place: what is not set here, such as the other control characters, keeps the
// caller's values.
void device_termios(termios& t, std::uint8_t lcr, speed_t speed) {
    using namespace u16450;
    ::cfmakeraw(&t);
    // These fields are cleared first because the lines below only OR bits in; a size, parity or
    // stop bit from earlier settings would otherwise mix with the new ones.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL keeps the port usable without a carrier, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD | WORD_SIZES[lcr & LCR_WORD_LENGTH];
    if (lcr & LCR_STB) t.c_cflag |= CSTOPB;
    if (lcr & LCR_PEN) {
        t.c_cflag |= PARENB;
        // Odd parity, and mark parity among the stick parities, are the ones
        // without the even select; the host's mark/space flag is the stick bit.
        if (!(lcr & LCR_EPS)) t.c_cflag |= PARODD;
        if (lcr & LCR_STICK_PARITY) t.c_cflag |= CMSPAR;
    }
    // With both at zero a read returns at once with whatever has arrived, possibly nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
}

int device_modem_lines(std::uint8_t mcr) {
    using namespace u16450;
    if (mcr & MCR_LOOP) return 0;
    int lines = 0;
    if (mcr & MCR_DTR) lines |= TIOCM_DTR;
    if (mcr & MCR_RTS) lines |= TIOCM_RTS;
    return lines;
}

void device_format_text(std::uint8_t lcr, char* out, std::size_t size) {
    using namespace u16450;
    const int data_bits = FIRST_WORD_LENGTH + (lcr & LCR_WORD_LENGTH);
    char parity = 'N';
    if (lcr & LCR_PEN) {
        const bool even = (lcr & LCR_EPS) != 0;
        if (lcr & LCR_STICK_PARITY)
            parity = even ? 'S' : 'M';
        else
            parity = even ? 'E' : 'O';
    }
    const char* stop = "1";
    if (lcr & LCR_STB) stop = data_bits == FIRST_WORD_LENGTH ? "1.5" : "2";
    // The longest text is five data bits with 1.5 stop bits, as in "5N1.5": five characters and
    // the terminator.
    std::snprintf(out, size, "%d%c%s", data_bits, parity, stop);
}

std::uint8_t device_modem_status(int host_lines) {
    std::uint8_t status = 0;
    // Host bits not in the table, such as the DTR and RTS outputs, are dropped.
    for (const modem_input& input : MODEM_INPUTS)
        if (host_lines & input.host_line) status = static_cast<std::uint8_t>(status | input.msr_bit);
    return status;
}
