// For tests: the machine from power-on without a boot, time moved by hand, a
// line whose far end the test plays, the trace read back, and program exits
// that come back to the test as a machine_exited exception instead of
// ending the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/line.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "tests/support/files.h"

// Power-on state, headless on virtual time, nothing wired, no trace.
inline void machine_reset_for_tests() {
    machine_power_on(true);
    exit_throws = true;
}

// COM1 as a program finds it: its base address and the vector of its
// request line (IR4).
constexpr std::uint16_t TEST_COM1 = 0x3F8;
constexpr std::uint8_t TEST_COM1_VECTOR = 0x0C;

// Takes COM1 over with its receive interrupt, as a program does: the vector,
// 4800 8N1, the receive interrupt enabled, IR4 unmasked, DTR and OUT2.
// Returns the vector's previous owner.
inline interrupt_handler open_com1_for_tests(interrupt_handler handler) {
    cli();
    const interrupt_handler previous = dos_getvect(TEST_COM1_VECTOR);
    dos_setvect(TEST_COM1_VECTOR, handler);
    outb(TEST_COM1 + 3, 0x80);
    outb(TEST_COM1 + 0, 0x18);
    outb(TEST_COM1 + 1, 0x00);
    outb(TEST_COM1 + 3, 0x03);
    outb(TEST_COM1 + 1, 0x01);
    outb(0x21, inb(0x21) & 0xEF);
    outb(TEST_COM1 + 4, 0x09);
    sti();
    return previous;
}

// Moves virtual time on by `ns` and runs what has come due.
inline void machine_advance_for_tests(std::uint64_t ns) {
    clock_virtual_ns += ns;
    run_due(clock_virtual_ns);
}

// A line whose far end is the test: it sends `to_send` as fast as the
// machine takes it and records what the UART transmits. It never ends, so a
// headless halt waits on the timer instead of ending the run.
class test_line final : public serial_line {
public:
    std::vector<std::uint8_t> to_send;
    std::size_t sent = 0;
    std::vector<std::uint8_t> transmitted;
    line_settings settings{};
    int settings_changes = 0;
    std::uint8_t modem = LINE_MODEM_READY;

    void send(const std::string& text) { to_send.insert(to_send.end(), text.begin(), text.end()); }

    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        std::size_t n = to_send.size() - sent;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        data = to_send.data() + sent;
        sent += n;
        return static_cast<int>(n);
    }
    std::uint64_t next_due(std::uint64_t now_ns) const override { return sent < to_send.size() ? now_ns : TIME_NEVER; }
    bool ended() const override { return false; }
    void transmit(std::uint8_t byte) override { transmitted.push_back(byte); }
    void settings_changed(const line_settings& s) override {
        settings = s;
        ++settings_changes;
    }
    std::uint8_t modem_status() const override { return modem; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "test"); }
};

// The trace written to a file of a folder of its own, read back line by line.
class trace_capture {
public:
    trace_capture() { trace_open(std::fopen(path_.c_str(), "w")); }
    ~trace_capture() { trace_close(); }
    trace_capture(const trace_capture&) = delete;
    trace_capture& operator=(const trace_capture&) = delete;

    std::vector<std::string> lines() const {
        if (trace_file != nullptr) std::fflush(trace_file);
        std::vector<std::string> out;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    temp_dir dir_{"trace"};
    std::string path_ = (dir_ / "trace").string();
};
