// The emulated PC as a program running on it sees it: I/O ports, the
// processor's interrupt flag and HLT, the interrupt vector table with the
// DOS services on it, the BIOS serial and keyboard services, the C run-time's
// signal facility and process exit.
//
// Programs call these as they would call the hardware of a real PC/AT
// (`outb(base + 3, 0x80)`); nothing here knows what the program does.
#pragma once

#include <cstdint>

// ---- I/O port bus ---------------------------------------------------------

// Byte input from an I/O port; an unmapped port reads 0xFF.
std::uint8_t inb(std::uint16_t port);
// Byte output to an I/O port; an unmapped port ignores the write.
void outb(std::uint16_t port, std::uint8_t value);

// ---- processor ------------------------------------------------------------

// Clear the interrupt flag: no hardware interrupt is taken until sti().
void cli();
// Set the interrupt flag.
void sti();
// Halt until the next interrupt or wake-up event (a received byte, a key, a
// signal, the transmitter going empty, a timer tick). Hardware interrupts are
// delivered only here, and only while the interrupt flag is set. An event that
// arrived since the last halt makes the next halt return at once.
void hlt();

// ---- interrupt vectors (DOS int 21h functions 35h and 25h) ----------------

// An interrupt service routine: the far pointer held in a vector.
using interrupt_handler = void (*)();

// DOS int 21h AH=35h: the current owner of interrupt vector `vector`.
interrupt_handler dos_getvect(std::uint8_t vector);
// DOS int 21h AH=25h: make `handler` the owner of interrupt vector `vector`.
void dos_setvect(std::uint8_t vector, interrupt_handler handler);
// Pass the interrupt being serviced on to `previous`, as though the interrupt
// had called it directly: the interrupted program's state and the return
// frame are as they were on entry. A handler calls this as its last act.
void chain_intr(interrupt_handler previous);

// ---- BIOS services --------------------------------------------------------

// BIOS int 14h AH=00h: initialise serial port `port` (0 = COM1) from the
// parameter byte (bits 7-5 speed, 4-3 parity, 2 stop bits, 1-0 word length).
// Returns the port status: AH = line status, AL = modem status.
std::uint16_t bios_serial_init(std::uint16_t port, std::uint8_t params);

// BIOS int 16h AH=01h: non-zero when a keystroke is waiting; consumes nothing.
int bios_key_check();
// BIOS int 16h AH=00h: the next keystroke as scan code (high byte) and
// character code (low byte; 0 for an extended key). Waits if none is waiting.
std::uint16_t bios_key_read();

// ---- C run-time services --------------------------------------------------

using signal_handler = void (*)(int);

// Register `handler` for signal `signum` (SIGINT, SIGILL, SIGSEGV, SIGTERM,
// SIGABRT). Returns the previous handler, or nullptr.
signal_handler dos_signal(int signum, signal_handler handler);

// End the program with `status`.
[[noreturn]] void dos_exit(int status);

// Only these declarations reach a program: the devices' state stays inside
// the machine, reached through the ports alone, as on a PC. The accesses'
// bodies are the machine's own (machine/bus.cpp); link-time optimisation
// inlines them into the program's handlers in a release build.
