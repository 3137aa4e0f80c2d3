// What is wired to a serial port on the host side: a line attachment. The
// UART drives it: it takes the bytes the far end sends, hands it the bytes
// the UART has shifted out, and tells it when the line settings change so
// that an attachment to a real serial device can follow them.
//
// The machine knows only this interface; the attachments themselves are the
// host side's.
#pragma once

#include <cstddef>
#include <cstdint>

// Time on the line, as the machine counts it: nanoseconds since boot.
constexpr std::uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr std::uint64_t NS_PER_MS = 1'000'000;
constexpr std::uint64_t TIME_NEVER = UINT64_MAX;
// The UART's clock divided by 16: the bit rate at divisor 1.
constexpr std::uint64_t UART_BASE_RATE = 115200;

// The bits of the UART's line and modem control registers, which the
// settings below carry as the program wrote them.
namespace u16450 {
// Line control bits.
constexpr std::uint8_t LCR_WORD_LENGTH = 0x03;   // WLS1-WLS0: 5 to 8 data bits
constexpr std::uint8_t LCR_STB = 0x04;           // 2 stop bits (1.5 with 5 data bits)
constexpr std::uint8_t LCR_PEN = 0x08;           // parity enable
constexpr std::uint8_t LCR_EPS = 0x10;           // even parity select
constexpr std::uint8_t LCR_STICK_PARITY = 0x20;  // parity bit fixed: 1 with EPS clear (mark), 0 with EPS set (space)
constexpr std::uint8_t LCR_DLAB = 0x80;          // divisor latch access

// Modem control bits.
constexpr std::uint8_t MCR_DTR = 0x01;   // data terminal ready
constexpr std::uint8_t MCR_RTS = 0x02;   // request to send
constexpr std::uint8_t MCR_OUT1 = 0x04;  // user output 1
constexpr std::uint8_t MCR_OUT2 = 0x08;  // user output 2: on a PC, gates the interrupt onto the bus
constexpr std::uint8_t MCR_LOOP = 0x10;  // local loopback
constexpr std::uint8_t MCR_WRITABLE = 0x1F;

// A divisor of 0 counts through all 16 bits.
constexpr std::uint32_t DIVISOR_OF_ZERO = 65536;
}  // namespace u16450

// The UART's programmed line settings.
struct line_settings {
    std::uint32_t divisor;         // 1 to 65536; the bit rate is 115200 / divisor
    std::uint8_t lcr;              // line control register
    std::uint8_t mcr;              // modem control register
    std::uint64_t char_time_ns;    // one character frame at these settings
    std::uint64_t changed_ns = 0;  // the machine's time of the change
};

// How the machine runs, as the attachments need to know it.
struct line_config {
    bool virtual_time;       // headless: no pacing, input is read to its end
    bool fast;               // replay without line-rate pacing
    bool loop;               // replay again from the start at the end
    bool share = false;      // open a device that another program holds exclusively
    bool pace_line = false;  // replay at the line rate, not by the capture's own times
    bool as_sent = false;    // hand over every byte of a capture as stored, its notes too
    // The first wait to look again for a device or server that has gone.
    std::uint64_t retry_ns = NS_PER_SECOND;
};

class serial_line {
public:
    virtual ~serial_line() = default;

    // Points `data` at the bytes that have arrived by `now_ns` (at most
    // `limit` of them, except for a burst) and returns how many; they count
    // as taken. The bytes stay valid until the next call.
    virtual int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) = 0;
    // The time the next byte will have arrived, for the idle operation's
    // timeout; UINT64_MAX when nothing is due on the line's own schedule.
    virtual std::uint64_t next_due(std::uint64_t now_ns) const = 0;
    // The time the line's next batch of bytes (a paced replay's sentence) will
    // have arrived, for a halt to sleep until and take in one wake; at the
    // latest the time of its next byte when the line sends no batches.
    virtual std::uint64_t batch_due(std::uint64_t now_ns) const { return next_due(now_ns); }
    // True once the line will deliver nothing more (a capture at its end).
    virtual bool ended() const = 0;
    // A byte the UART has shifted out onto the line.
    virtual void transmit(std::uint8_t byte) = 0;
    // The UART's divisor, line control or modem control changed.
    virtual void settings_changed(const line_settings& settings) = 0;
    // The modem status inputs as MSR bits 4-7 (CTS, DSR, RI, DCD).
    virtual std::uint8_t modem_status() const = 0;
    // A short description for the status line ("file:track.log 41%").
    virtual void describe(char* buf, std::size_t size) const = 0;
};

// Modem status inputs of a line whose far end is present and ready.
constexpr std::uint8_t LINE_MODEM_CTS = 0x10;  // clear to send
constexpr std::uint8_t LINE_MODEM_DSR = 0x20;  // data set ready
constexpr std::uint8_t LINE_MODEM_RI = 0x40;   // ring indicator
constexpr std::uint8_t LINE_MODEM_DCD = 0x80;  // data carrier detect
constexpr std::uint8_t LINE_MODEM_READY = LINE_MODEM_CTS | LINE_MODEM_DSR | LINE_MODEM_DCD;

// The line a port without an attachment has: nothing connected.
serial_line* line_none();
