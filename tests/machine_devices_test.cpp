// The I/O bus, the 16450 UART, the 8259A and the BIOS serial service, driven
// through the ports as a program drives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/pc.h"
#include "tests/support/machine_harness.h"
#include "machine/uart.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint16_t COM2 = 0x2F8;
constexpr std::uint16_t RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;

// One 8N1 character at divisor 24 (4800 baud): 10 bits of 1/4800 s.
constexpr std::uint64_t CHAR_4800_NS = 2'083'333;

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        wire_line(0, &line);
    }
    void TearDown() override { machine_reset_for_tests(); }

    // COM1 at 4800 baud 8N1.
    void program_4800_8n1() {
        outb(COM1 + LCR, 0x80);
        outb(COM1 + RBR, 0x18);
        outb(COM1 + IER, 0x00);
        outb(COM1 + LCR, 0x03);
    }

    test_line line;
};

TEST_F(Devices, UnmappedPortsReadFFAndIgnoreWrites) {
    for (std::uint16_t port : {0x0000, 0x0022, 0x0040, 0x00A0, 0x00A1, 0x0378, 0x03F0, 0x03F7, 0x02F0, 0xFFFF}) {
        outb(port, 0x00);
        EXPECT_EQ(inb(port), 0xFF) << std::hex << port;
    }
    // Nothing mapped was changed by those writes.
    EXPECT_EQ(inb(0x21), 0xB8);
    EXPECT_EQ(inb(COM1 + LCR), 0x00);
}

TEST_F(Devices, UartPowerOnState) {
    for (std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
        EXPECT_EQ(inb(base + LCR), 0x00);
        EXPECT_EQ(inb(base + IER), 0x00);
        EXPECT_EQ(inb(base + MCR), 0x00);
        EXPECT_EQ(inb(base + LSR), 0x60);
        EXPECT_EQ(inb(base + IIR), 0x01);
    }
}

TEST_F(Devices, DivisorLatchSharesOffsetsZeroAndOneWithDlab) {
    outb(COM1 + IER, 0x05);
    outb(COM1 + LCR, 0x80);
    outb(COM1 + RBR, 0x18);
    outb(COM1 + IER, 0x01);
    EXPECT_EQ(inb(COM1 + RBR), 0x18);
    EXPECT_EQ(inb(COM1 + IER), 0x01);
    outb(COM1 + LCR, 0x03);
    // With the latch closed the same offsets are the data and interrupt enable.
    EXPECT_EQ(inb(COM1 + IER), 0x05);
    EXPECT_EQ(uarts[0].dll, 0x18);
    EXPECT_EQ(uarts[0].dlm, 0x01);
    EXPECT_EQ(uart_divisor(uarts[0]), 0x118u);
    // The line follows every setting.
    EXPECT_EQ(line.settings.divisor, 0x118u);
    EXPECT_EQ(line.settings.lcr, 0x03);
}

TEST_F(Devices, CharacterTimeFollowsDivisorAndFormat) {
    program_4800_8n1();
    EXPECT_EQ(uart_char_time_ns(uarts[0]), CHAR_4800_NS);
    outb(COM1 + LCR, 0x1F);                              // 8 data bits, even parity, 2 stop bits: 12 bits
    EXPECT_EQ(uart_char_time_ns(uarts[0]), 2'500'000u);  // 12 bits of 1/4800 s
    outb(COM1 + LCR, 0x04);                              // 5 data bits, 1.5 stop bits: 7.5 bits
    EXPECT_EQ(uart_char_time_ns(uarts[0]), 1'562'500u);  // 7.5 bits of 1/4800 s
}

TEST_F(Devices, TransmitterHoldsOneByteWhileTheShiftRegisterSends) {
    program_4800_8n1();
    outb(COM1 + RBR, 'A');
    // The shift register took A at once: the holding register is free again.
    EXPECT_EQ(inb(COM1 + LSR) & 0x60, 0x20);
    outb(COM1 + RBR, 'B');
    EXPECT_EQ(inb(COM1 + LSR) & 0x60, 0x00);

    machine_advance_for_tests(CHAR_4800_NS - 1);
    EXPECT_EQ(inb(COM1 + LSR) & 0x60, 0x00);
    EXPECT_TRUE(line.transmitted.empty());

    machine_advance_for_tests(1);
    EXPECT_EQ(inb(COM1 + LSR) & 0x60, 0x20);
    EXPECT_EQ(line.transmitted, std::vector<std::uint8_t>{'A'});

    machine_advance_for_tests(CHAR_4800_NS);
    EXPECT_EQ(inb(COM1 + LSR) & 0x60, 0x60);
    EXPECT_EQ(line.transmitted, (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST_F(Devices, WriteToFullHoldingRegisterReplacesTheWaitingByte) {
    program_4800_8n1();
    outb(COM1 + RBR, 'A');
    outb(COM1 + RBR, 'B');
    outb(COM1 + RBR, 'C');
    machine_advance_for_tests(3 * CHAR_4800_NS);
    EXPECT_EQ(line.transmitted, (std::vector<std::uint8_t>{'A', 'C'}));
}

TEST_F(Devices, ReadingRbrClearsDataReady) {
    uart_receive(uarts[0], 0x80);
    EXPECT_EQ(inb(COM1 + LSR) & 0x01, 0x01);
    EXPECT_EQ(inb(COM1 + RBR), 0x80);
    EXPECT_EQ(inb(COM1 + LSR) & 0x01, 0x00);
}

TEST_F(Devices, ByteOnUnreadByteOverrunsAndLsrReadClearsTheError) {
    uart_receive(uarts[0], 'A');
    uart_receive(uarts[0], 'B');
    EXPECT_EQ(inb(COM1 + LSR) & 0x03, 0x03);
    // The error is reported once; the newer byte is the one kept.
    EXPECT_EQ(inb(COM1 + LSR) & 0x03, 0x01);
    EXPECT_EQ(inb(COM1 + RBR), 'B');
}

TEST_F(Devices, InterruptIdentificationInPriorityOrder) {
    outb(COM1 + IER, 0x0F);
    outb(COM1 + MCR, 0x08);
    uart_receive(uarts[0], 'A');
    uart_receive(uarts[0], 'B');         // overrun: a line status condition
    uart_set_modem_inputs(uarts[0], 0);  // the far end drops CTS, DSR and DCD
    // Each read clears the condition it names; the next one shows.
    EXPECT_EQ(inb(COM1 + IIR), 0x06);
    (void)inb(COM1 + LSR);
    EXPECT_EQ(inb(COM1 + IIR), 0x04);
    (void)inb(COM1 + RBR);
    EXPECT_EQ(inb(COM1 + IIR), 0x02);
    EXPECT_EQ(inb(COM1 + IIR), 0x00);  // the THRE read cleared it
    EXPECT_EQ(inb(COM1 + MSR), 0x0B);  // DCTS, DDSR, DDCD
    EXPECT_EQ(inb(COM1 + IIR), 0x01);
}

TEST_F(Devices, EnablingThreInterruptWithEmptyHolderRaisesIt) {
    outb(COM1 + MCR, 0x08);
    outb(COM1 + IER, 0x02);
    EXPECT_EQ(inb(COM1 + IIR), 0x02);
    EXPECT_EQ(inb(COM1 + IIR), 0x01);
    // Writing the holding register clears it; the byte moving on raises it again.
    outb(COM1 + RBR, 'x');
    EXPECT_EQ(inb(COM1 + IIR), 0x02);
}

TEST_F(Devices, InterruptReachesThePicOnlyThroughOut2) {
    outb(COM1 + IER, 0x01);
    uart_receive(uarts[0], 'A');
    EXPECT_EQ(inb(COM1 + IIR), 0x04);
    EXPECT_EQ(pic_irr(pic) & 0x10, 0);
    outb(COM1 + MCR, 0x01);  // DTR alone
    EXPECT_EQ(pic_irr(pic) & 0x10, 0);
    outb(COM1 + MCR, 0x09);
    EXPECT_EQ(pic_irr(pic) & 0x10, 0x10);
    // The PC wires COM2 to request line 3.
    outb(COM2 + IER, 0x01);
    outb(COM2 + MCR, 0x08);
    uart_receive(uarts[1], 'B');
    EXPECT_EQ(pic_irr(pic) & 0x08, 0x08);
}

TEST_F(Devices, LoopbackSendsToOwnReceiverAndCutsTheLine) {
    program_4800_8n1();
    outb(COM1 + MCR, 0x10 | 0x02);            // loop, RTS
    EXPECT_EQ(inb(COM1 + MSR) & 0xF0, 0x10);  // CTS follows RTS
    outb(COM1 + RBR, 'Z');
    machine_advance_for_tests(CHAR_4800_NS);
    EXPECT_TRUE(line.transmitted.empty());
    EXPECT_EQ(inb(COM1 + RBR), 'Z');
    line.send("q");
    run_due(clock_virtual_ns);
    EXPECT_EQ(inb(COM1 + LSR) & 0x01, 0);
}

TEST_F(Devices, ModemInputsFollowTheLineAtEachWake) {
    EXPECT_EQ(inb(COM1 + MSR), 0xB0);  // CTS, DSR, DCD from the start, no change
    outb(COM1 + IER, 0x08);
    outb(COM1 + MCR, 0x08);
    line.modem = 0;  // the far end goes away
    EXPECT_EQ(inb(COM1 + IIR), 0x01);
    machine_advance_for_tests(0);
    EXPECT_EQ(inb(COM1 + IIR), 0x00);
    EXPECT_EQ(inb(COM1 + MSR), 0x0B);
    EXPECT_EQ(inb(COM1 + IIR), 0x01);
}

TEST_F(Devices, ScratchRegisterHoldsItsByte) {
    outb(COM1 + SCR, 0x5A);
    EXPECT_EQ(inb(COM1 + SCR), 0x5A);
}

class Pic : public ::testing::Test {
protected:
    void SetUp() override { machine_reset_for_tests(); }
    void TearDown() override { machine_reset_for_tests(); }
    static void raise_line(int line) { pic_set_input(pic, line, 0x80, true); }
    static void drop_line(int line) { pic_set_input(pic, line, 0x80, false); }
};

TEST_F(Pic, MaskAfterBootAndReadWrite) {
    EXPECT_EQ(inb(0x21), 0xB8);
    outb(0x21, 0xA8);
    EXPECT_EQ(inb(0x21), 0xA8);
}

TEST_F(Pic, RequestInServiceAndEndOfInterrupt) {
    outb(0x21, 0xA8);
    raise_line(4);
    EXPECT_EQ(inb(0x20), 0x10);  // IRR is read by default
    ASSERT_EQ(pic_pending_line(pic), 4);
    EXPECT_EQ(pic_acknowledge(pic, 4), 0x0C);
    EXPECT_EQ(inb(0x20), 0x00);
    outb(0x20, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(inb(0x20), 0x10);
    outb(0x20, 0x20);
    EXPECT_EQ(inb(0x20), 0x00);
    outb(0x20, 0x0A);  // back to IRR
    EXPECT_EQ(inb(0x20), 0x00);
}

TEST_F(Pic, MaskedRequestWaitsInIrr) {
    raise_line(4);
    EXPECT_EQ(pic_pending_line(pic), -1);
    EXPECT_EQ(inb(0x20), 0x10);
    outb(0x21, 0xA8);
    EXPECT_EQ(pic_pending_line(pic), 4);
}

TEST_F(Pic, FixedPriorityFullyNested) {
    outb(0x21, 0x00);
    raise_line(4);
    raise_line(3);
    ASSERT_EQ(pic_pending_line(pic), 3);
    EXPECT_EQ(pic_acknowledge(pic, 3), 0x0B);
    // Line 4 waits while the higher line 3 is in service.
    EXPECT_EQ(pic_pending_line(pic), -1);
    outb(0x20, 0x20);
    ASSERT_EQ(pic_pending_line(pic), 4);
    (void)pic_acknowledge(pic, 4);
    // A higher request interrupts a lower one in service.
    drop_line(3);
    raise_line(3);
    EXPECT_EQ(pic_pending_line(pic), 3);
    (void)pic_acknowledge(pic, 3);
    // A non-specific EOI ends the highest in service first.
    outb(0x20, 0x0B);
    outb(0x20, 0x20);
    EXPECT_EQ(inb(0x20), 0x10);
    outb(0x20, 0x20);
    EXPECT_EQ(inb(0x20), 0x00);
}

TEST_F(Pic, SpecificEndOfInterruptClearsTheNamedLevel) {
    outb(0x21, 0x00);
    raise_line(4);
    (void)pic_acknowledge(pic, pic_pending_line(pic));
    raise_line(3);
    (void)pic_acknowledge(pic, pic_pending_line(pic));
    outb(0x20, 0x0B);
    ASSERT_EQ(inb(0x20), 0x18);
    outb(0x20, 0x64);  // specific EOI, level 4
    EXPECT_EQ(inb(0x20), 0x08);
}

TEST_F(Pic, EdgeLatchedAndWithdrawnWhenTheLineFallsFirst) {
    outb(0x21, 0x00);
    raise_line(4);
    drop_line(4);
    EXPECT_EQ(pic_pending_line(pic), -1);
    // A line that stays high asks once: no new request until it falls and rises.
    raise_line(4);
    (void)pic_acknowledge(pic, 4);
    outb(0x20, 0x20);
    raise_line(4);
    EXPECT_EQ(pic_pending_line(pic), -1);
}

TEST_F(Pic, ASharedLineFallsWithItsLastSourceAndRequestsAgainWhenItRises) {
    outb(0x21, 0x00);
    pic_set_input(pic, 4, 0x01, true);
    pic_set_input(pic, 4, 0x04, true);
    pic_set_input(pic, 4, 0x01, false);
    EXPECT_EQ(inb(0x20), 0x10);  // the other source holds the line high
    pic_set_input(pic, 4, 0x04, false);
    EXPECT_EQ(inb(0x20), 0x00);  // withdrawn with the line
    EXPECT_EQ(pic_pending_line(pic), -1);
    pic_set_input(pic, 4, 0x04, true);
    EXPECT_EQ(inb(0x20), 0x10);  // a new edge
    EXPECT_EQ(pic_pending_line(pic), 4);
    // Initialisation forgets the edge: the high line asks again only after
    // it has fallen and risen.
    outb(0x20, 0x11);
    outb(0x21, 0x08);
    outb(0x21, 0x04);
    outb(0x21, 0x01);
    EXPECT_EQ(inb(0x20), 0x00);
    pic_set_input(pic, 4, 0x01, true);
    EXPECT_EQ(inb(0x20), 0x00);
    pic_set_input(pic, 4, 0x01, false);
    pic_set_input(pic, 4, 0x04, false);
    pic_set_input(pic, 4, 0x01, true);
    EXPECT_EQ(inb(0x20), 0x10);
}

TEST_F(Pic, InitialisationSequenceSetsTheVectorBase) {
    outb(0x20, 0x11);            // ICW1: cascade, ICW4 follows
    outb(0x21, 0x70);            // ICW2
    outb(0x21, 0x04);            // ICW3
    outb(0x21, 0x01);            // ICW4
    EXPECT_EQ(inb(0x21), 0x00);  // initialisation clears the mask
    outb(0x21, 0xEF);
    EXPECT_EQ(inb(0x21), 0xEF);
    raise_line(4);
    EXPECT_EQ(pic_acknowledge(pic, pic_pending_line(pic)), 0x74);
}

struct bios_case {
    std::uint8_t params;
    std::uint16_t divisor;
    std::uint8_t lcr;
};

class BiosSerialInit : public ::testing::TestWithParam<bios_case> {
protected:
    void SetUp() override { machine_reset_for_tests(); }
    void TearDown() override { machine_reset_for_tests(); }
};

TEST_P(BiosSerialInit, ProgramsDivisorAndFormat) {
    const bios_case c = GetParam();
    outb(COM2 + IER, 0x0F);
    const std::uint16_t status = bios_serial_init(1, c.params);
    EXPECT_EQ(uarts[1].dll | uarts[1].dlm << 8, c.divisor);
    EXPECT_EQ(uarts[1].lcr, c.lcr);
    EXPECT_EQ(uarts[1].ier, 0x00);
    EXPECT_EQ(status >> 8, 0x60);  // AH: the line status
    // No other port is touched.
    EXPECT_FALSE(uarts[0].touched);
    EXPECT_EQ(uarts[0].lcr, 0x00);
}

INSTANTIATE_TEST_SUITE_P(Params, BiosSerialInit,
                         ::testing::Values(bios_case{.params = 0xE3, .divisor = 12, .lcr = 0x03},
                                           bios_case{.params = 0xC3, .divisor = 24, .lcr = 0x03},
                                           bios_case{.params = 0x43, .divisor = 384, .lcr = 0x03},
                                           bios_case{.params = 0x00, .divisor = 1047, .lcr = 0x00},
                                           bios_case{.params = 0x8A, .divisor = 96, .lcr = 0x0A},
                                           bios_case{.params = 0xFF, .divisor = 12, .lcr = 0x1F}));

TEST(BiosSerialInitPorts, PortBeyondFourReportsTimeOut) {
    machine_reset_for_tests();
    EXPECT_EQ(bios_serial_init(4, 0xE3) & 0x8000, 0x8000);
    for (const uart_state& u : uarts) EXPECT_FALSE(u.touched);
    machine_reset_for_tests();
}

}  // namespace
