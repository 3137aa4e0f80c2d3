// What is wired to a serial port on the host side: a line attachment. The
// UART drives it: it takes the bytes the far end sends, hands it the bytes
// the UART has shifted out, and tells it when the line settings change so
// that an attachment to a real serial device can follow them.
//
// Attachments are made at boot by line_create() from the text of a --comN
// option; each kind is one line of the table in pc/line_kinds.h.
#pragma once

#include <cstddef>
#include <cstdint>

// The UART's programmed line settings.
struct line_settings {
    std::uint32_t divisor;  // 1 to 65536; the bit rate is 115200 / divisor
    std::uint8_t lcr;       // line control register
    std::uint8_t mcr;       // modem control register
    std::uint64_t char_time_ns;  // one character frame at these settings
};

// How the machine runs, as the attachments need to know it.
struct line_config {
    bool virtual_time;  // headless: no pacing, input is read to its end
    bool fast;          // replay without line-rate pacing
    bool loop;          // replay again from the start at the end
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

// Makes the attachment that `text` names (the value of a --comN option).
// On failure returns nullptr with a message naming the problem in `error`.
serial_line* line_create(const char* text, const line_config& config, char* error,
                         std::size_t error_size);

// One line of --help per kind of attachment.
void line_kinds_help(char* buf, std::size_t size);

// The line a port without an attachment has: nothing connected.
serial_line* line_none();
