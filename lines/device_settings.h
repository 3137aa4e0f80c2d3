// A host serial device set up as the UART is programmed: the host speed
// nearest the UART's, the termios of its frame format, the modem control
// lines its MCR drives and the modem status lines as its MSR shows them.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

// A speed the host's serial driver offers.
struct host_speed {
    std::uint32_t baud;
    speed_t code;
};

// The host's modem control lines the UART's MCR drives.
constexpr int DEVICE_DRIVEN_MODEM_LINES = TIOCM_DTR | TIOCM_RTS;

// The host speed nearest to the UART's 115200 / divisor.
host_speed device_speed_for_divisor(std::uint32_t divisor);
// The host speed of exactly `baud`; false when the host has none.
bool device_speed_for_baud(std::uint32_t baud, host_speed& speed);
// Raw mode at `speed` with the word length, stop bits and parity of `lcr`.
void device_termios(termios& t, std::uint8_t lcr, speed_t speed);
// The host's modem control lines (TIOCM_ bits) that `mcr` asserts. In
// loopback the UART holds its outputs inactive.
int device_modem_lines(std::uint8_t mcr);
// The MSR bits 4-7 of the host's modem status lines (TIOCM_ bits).
std::uint8_t device_modem_status(int host_lines);
// The frame format as "8N1"; out holds at least 6 characters.
void device_format_text(std::uint8_t lcr, char* out, std::size_t size);
