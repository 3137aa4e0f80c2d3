// The serial driver in-process on the machine: the script step's wait for
// the transmitter, the handler's hand-over to the previous owner, and the
// restore at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "monitor/builds/test_settings.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/machine_harness.h"

namespace {

// One character at 4800 baud, 8N1: ten bits.
constexpr std::uint64_t CHAR_TIME_4800_NS = 10ull * 1000000000ull / 4800 + 1;

class SerialDriverTest : public ::testing::Test {
protected:
    test_line line;

    void SetUp() override {
        machine_reset_for_tests();
        screen_reset();
        wire_line(0, &line);
        tx_sum = 0;
        tx_arg = 0;
        std::uint8_t* ring = &rx_ring[0];
        rx_tail = ring;
        rx_head[0].store(ring);
    }

    void load_script(std::initializer_list<std::int16_t> words) {
        std::copy(words.begin(), words.end(), test_tx_script);
        tx_cursor = tx_script;
    }
};

// What the previous owner of the vector saw when it ran.
int previous_owner_runs = 0;
std::uint8_t isr_seen_by_previous_owner = 0xFF;
void previous_owner() {
    ++previous_owner_runs;
    outb(0x20, 0x0B);  // OCW3: read the in-service register
    isr_seen_by_previous_owner = inb(0x20);
}

}  // namespace

TEST_F(SerialDriverTest, ScriptWordsWaitForTheTransmitHoldingRegister) {
    port_open();
    load_script({0x41, 0x42, TX_RESET_SUM, 0x43, TX_CHECKSUM, TX_END});

    step_tx_script();  // into the shift register at once
    step_tx_script();  // into the holding register
    EXPECT_EQ(tx_cursor, tx_script + 2);
    // The holding register is full: no word is handled, the reset of the
    // sum neither.
    step_tx_script();
    step_tx_script();
    EXPECT_EQ(tx_cursor, tx_script + 2);
    EXPECT_EQ(tx_sum, 0x41 + 0x42);

    for (int i = 0; i < 8; ++i) {
        machine_advance_for_tests(CHAR_TIME_4800_NS);
        step_tx_script();
    }
    EXPECT_EQ(*tx_cursor, TX_END);
    machine_advance_for_tests(4 * CHAR_TIME_4800_NS);
    EXPECT_EQ(line.transmitted, (std::vector<std::uint8_t>{0x41, 0x42, 0x43, 0xBD}));
}

TEST_F(SerialDriverTest, EndCodeNeverReadsTheLineStatus) {
    port_open();
    load_script({TX_END});
    trace_capture trace;
    for (int i = 0; i < 3; ++i) step_tx_script();
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(SerialDriverTest, HandlerStoresAcknowledgesThenChainsToThePreviousOwner) {
    dos_setvect(0x0C, previous_owner);
    previous_owner_runs = 0;
    port_open();
    // The head stands on the ring's last cell: the byte goes there and the
    // head wraps to the first cell.
    std::uint8_t* const last = &rx_ring[RING_SIZE - 1];
    rx_head[0].store(last);
    rx_tail = last;
    line.send(std::string("\x80", 1));
    machine_advance_for_tests(CHAR_TIME_4800_NS);
    hlt();

    EXPECT_EQ(previous_owner_runs, 1);
    EXPECT_EQ(isr_seen_by_previous_owner & 0x10, 0) << "the end of interrupt comes before the previous owner";
    EXPECT_EQ(*last, 0x80);
    EXPECT_EQ(rx_head[0].load(), &rx_ring[0]);
}

TEST_F(SerialDriverTest, CloseSetsTheMaskBitEvenIfItWasClearBefore) {
    outb(0x21, 0x00);
    const interrupt_handler before = dos_getvect(0x0C);
    port_open();
    EXPECT_EQ(inb(0x21), 0x00);
    EXPECT_NE(dos_getvect(0x0C), before);

    try {
        port_close();
    } catch (const machine_exited& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(inb(0x21), 0x10);
    EXPECT_EQ(dos_getvect(0x0C), before);
    EXPECT_EQ(inb(0x3F9), 0x00) << "interrupt enable off";
    EXPECT_EQ(inb(0x3FB), 0x03) << "line settings kept";
    EXPECT_EQ(inb(0x3FC) & 0x09, 0x09) << "DTR and OUT2 kept";
    EXPECT_EQ(screen_cursor_row(), 24);
    EXPECT_EQ(screen_cursor_col(), 1);
}
