// A wake's batch of received bytes: each one goes through the UART, the
// interrupt controller and the handler on its own, and a handler that
// reprograms the port, the controller or the vector part-way through a batch
// changes what happens to the bytes after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/uart.h"
#include "tests/support/machine_harness.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint8_t COM1_VECTOR = 0x0C;
constexpr std::uint8_t PIC_EOI = 0x20;
constexpr std::uint8_t IRQ4_MASKED = 0xB8 | 0x10;

std::vector<std::uint8_t> received;
std::vector<std::uint8_t> received_by_second;
std::vector<std::uint8_t> identifications;
std::vector<bool> flags_inside;
std::vector<int> depths_inside;
std::size_t act_after = 0;  // the handler's reprogramming comes with this byte

// Takes one byte as a program's receive handler does.
void take_byte(std::vector<std::uint8_t>& into) {
    flags_inside.push_back(cpu.interrupt_flag);
    depths_inside.push_back(cpu.handler_depth);
    identifications.push_back(inb(COM1 + 2));
    into.push_back(inb(COM1));
    outb(0x20, PIC_EOI);
}

void plain_handler() { take_byte(received); }

void second_handler() { take_byte(received_by_second); }

// Masks its request line once it has taken byte `act_after`.
void masking_handler() {
    take_byte(received);
    if (received.size() == act_after) outb(0x21, IRQ4_MASKED);
}

// Turns the UART's receive interrupt off once it has taken byte `act_after`.
void disabling_handler() {
    take_byte(received);
    if (received.size() == act_after) outb(COM1 + 1, 0x00);
}

// Hands the vector over once it has taken byte `act_after`.
void handing_over_handler() {
    take_byte(received);
    if (received.size() == act_after) dos_setvect(COM1_VECTOR, second_handler);
}

// Leaves the byte unread and sends no end of interrupt once it reaches byte
// `act_after`.
void stalling_handler() {
    if (received.size() + 1 == act_after) {
        received.push_back(0);
        return;
    }
    take_byte(received);
}

class RxBatch : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        received.clear();
        received_by_second.clear();
        identifications.clear();
        flags_inside.clear();
        depths_inside.clear();
        act_after = 0;
        wire_line(0, &line);
    }
    void TearDown() override { machine_reset_for_tests(); }

    // Takes COM1 over with the receive interrupt, as a program does.
    void open_com1(interrupt_handler handler) { (void)open_com1_for_tests(handler); }

    test_line line;
};

TEST_F(RxBatch, EveryByteOfABatchIsItsOwnInterrupt) {
    open_com1(plain_handler);
    line.send("$GPGGA,1*00\r\n");
    hlt();
    const std::string text(received.begin(), received.end());
    EXPECT_EQ(text, "$GPGGA,1*00\r\n");
    EXPECT_EQ(identifications, std::vector<std::uint8_t>(13, 0x04));
    EXPECT_EQ(flags_inside, std::vector<bool>(13, false));
    EXPECT_EQ(depths_inside, std::vector<int>(13, 1));
    EXPECT_EQ(uarts[0].bytes_in, 13u);
    EXPECT_EQ(uarts[0].overruns, 0u);
    EXPECT_EQ(uart_lsr(uarts[0]) & u16450::LSR_DR, 0);
    EXPECT_EQ(pic.isr, 0x00);
    EXPECT_EQ(pic_irr(pic), 0x00);
    EXPECT_TRUE(cpu.interrupt_flag);
    EXPECT_EQ(cpu.handler_depth, 0);
    EXPECT_EQ(cpu.servicing_vector, -1);
}

TEST_F(RxBatch, TheTraceShowsEveryByteOfABatch) {
    open_com1(plain_handler);
    trace_capture trace;
    line.send("AB");
    hlt();
    const std::vector<std::string> expected = {
        "int 0x0c", "in 0x03fa 0x04", "in 0x03f8 0x41", "out 0x0020 0x20",
        "int 0x0c", "in 0x03fa 0x04", "in 0x03f8 0x42", "out 0x0020 0x20",
    };
    EXPECT_EQ(trace.lines(), expected);
}

TEST_F(RxBatch, ALineMaskedPartWayLeavesTheRestToOverrun) {
    open_com1(masking_handler);
    act_after = 2;
    line.send("ABCDE");
    hlt();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 'B'}));
    // C, D and E reach the receiver with nobody reading it: E is the last.
    EXPECT_EQ(uarts[0].overruns, 2u);
    EXPECT_EQ(uarts[0].rbr, 'E');
    EXPECT_EQ(pic_irr(pic) & 0x10, 0x10);  // latched, but masked
    EXPECT_EQ(pic.isr, 0x00);
}

TEST_F(RxBatch, AReceiveInterruptTurnedOffPartWayStopsTheInterrupts) {
    open_com1(disabling_handler);
    act_after = 3;
    line.send("ABCDE");
    hlt();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 'B', 'C'}));
    EXPECT_EQ(uarts[0].overruns, 1u);
    EXPECT_EQ(uarts[0].rbr, 'E');
    EXPECT_EQ(pic_irr(pic), 0x00);
}

TEST_F(RxBatch, AVectorHandedOverPartWayTakesTheNextByte) {
    open_com1(handing_over_handler);
    act_after = 1;
    line.send("ABC");
    hlt();
    EXPECT_EQ(received, std::vector<std::uint8_t>{'A'});
    EXPECT_EQ(received_by_second, (std::vector<std::uint8_t>{'B', 'C'}));
}

TEST_F(RxBatch, AHandlerThatLeavesItsByteStallsTheLine) {
    open_com1(stalling_handler);
    act_after = 2;
    line.send("ABCD");
    hlt();
    // A is taken; B is left unread with line 4 in service, so C and D find
    // the receiver full and no interrupt comes for them.
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 0}));
    EXPECT_EQ(pic.isr, 0x10);
    EXPECT_EQ(uarts[0].overruns, 2u);
    EXPECT_EQ(uarts[0].rbr, 'D');
}

TEST_F(RxBatch, TwoPortsOnOneLineBothReceiveEveryByte) {
    wire_line(2, &line);
    open_com1(plain_handler);
    line.send("AB");
    hlt();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 'B'}));
    // COM3 is not programmed: its receiver holds the last byte, overrun once.
    EXPECT_EQ(uarts[2].bytes_in, 2u);
    EXPECT_EQ(uarts[2].overruns, 1u);
    EXPECT_EQ(uarts[2].rbr, 'B');
}

// A line that feeds the driven port reaches each of its ports until the
// program reaches one, and then that port alone.
TEST_F(RxBatch, ALineForTheDrivenPortReachesItAlone) {
    machine_reset_for_tests();
    wire_line(0, &line, line_reach::driven_port);
    wire_line(2, &line, line_reach::driven_port);
    line.send("A");
    hlt();
    EXPECT_EQ(uarts[0].bytes_in, 1u);
    EXPECT_EQ(uarts[2].bytes_in, 1u);
    // COM1 holds the byte that came first, and takes it when its interrupt
    // is enabled.
    open_com1(plain_handler);
    line.send("BC");
    hlt();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 'B', 'C'}));
    EXPECT_EQ(uarts[2].bytes_in, 1u);
}

}  // namespace
