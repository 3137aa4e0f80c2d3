// Interrupt delivery in the idle operation, the vector table with its DOS
// services and chaining, the keyboard buffer and the wake-ups, with a small
// receive handler of the tests' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "machine/pc.h"
#include "machine/bus.h"
#include "tests/support/machine_harness.h"
#include "machine/uart.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint8_t COM1_VECTOR = 0x0C;

std::vector<std::uint8_t> received;
interrupt_handler previous_owner = nullptr;
int previous_runs = 0;
std::uint8_t isr_seen_by_previous = 0xFF;
bool flag_inside_handler = true;

void test_previous() {
    ++previous_runs;
    isr_seen_by_previous = pic.isr;
}

// A receive handler as a program writes one: one byte, end of interrupt,
// then on to the previous owner.
void test_rx_handler() {
    flag_inside_handler = cpu.interrupt_flag;
    (void)inb(COM1 + 2);
    received.push_back(inb(COM1));
    outb(0x20, 0x20);
    chain_intr(previous_owner);
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        received.clear();
        previous_owner = nullptr;
        previous_runs = 0;
        isr_seen_by_previous = 0xFF;
        flag_inside_handler = true;
        wire_line(0, &line);
    }
    void TearDown() override { machine_reset_for_tests(); }

    // Takes COM1 over with the receive interrupt, as a program does.
    void open_com1(interrupt_handler handler = test_rx_handler) { previous_owner = open_com1_for_tests(handler); }

    test_line line;
};

TEST_F(Interrupts, EveryVectorStartsWithTheBiosDefault) {
    const interrupt_handler bios = dos_getvect(0);
    ASSERT_NE(bios, nullptr);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(dos_getvect(static_cast<std::uint8_t>(v)), bios) << v;
    bios();  // an interrupt return: nothing happens
}

TEST_F(Interrupts, SetVectorIsWhatTheNextInterruptRuns) {
    trace_capture trace;
    open_com1();
    EXPECT_EQ(dos_getvect(COM1_VECTOR), test_rx_handler);
    line.send("A");
    hlt();
    EXPECT_EQ(received, std::vector<std::uint8_t>{'A'});
    const std::vector<std::string> lines = trace.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "getvect 0x0c");
    EXPECT_EQ(lines[2], "setvect 0x0c");
}

TEST_F(Interrupts, PreviousOwnerRunsAfterTheEndOfInterrupt) {
    open_com1();
    previous_owner = test_previous;
    trace_capture trace;
    line.send("AB");
    hlt();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{'A', 'B'}));
    EXPECT_EQ(previous_runs, 2);
    EXPECT_EQ(isr_seen_by_previous, 0x00);
    EXPECT_FALSE(flag_inside_handler);
    EXPECT_TRUE(cpu.interrupt_flag);
    const std::vector<std::string> expected = {
        "int 0x0c", "in 0x03fa 0x04", "in 0x03f8 0x41", "out 0x0020 0x20", "prev 0x0c",
        "int 0x0c", "in 0x03fa 0x04", "in 0x03f8 0x42", "out 0x0020 0x20", "prev 0x0c",
    };
    EXPECT_EQ(trace.lines(), expected);
}

TEST_F(Interrupts, DeliveredOnlyInHaltWithTheFlagSet) {
    open_com1();
    line.send("A");
    cli();
    hlt();
    // The byte is in the UART and the request is latched, but not taken.
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(uart_lsr(uarts[0]) & u16450::LSR_DR, u16450::LSR_DR);
    sti();
    EXPECT_TRUE(received.empty());
    hlt();
    EXPECT_EQ(received, std::vector<std::uint8_t>{'A'});
}

TEST_F(Interrupts, MaskedLineTakesNoInterrupt) {
    open_com1();
    outb(0x21, 0xB8);
    line.send("AB");
    hlt();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(inb(COM1 + 5) & 0x03, 0x03);  // the second byte overran the first
}

TEST_F(Interrupts, BiosDefaultOwnerLeavesItsLineInService) {
    open_com1(bios_default_handler);
    line.send("AB");
    hlt();
    // No end of interrupt came, so the second byte found line 4 in service.
    EXPECT_EQ(pic.isr, 0x10);
    EXPECT_EQ(uarts[0].overruns, 1u);
}

TEST_F(Interrupts, AtMost255ReceivedBytesPerWake) {
    open_com1();
    line.send(std::string(600, 'x'));
    hlt();
    EXPECT_EQ(received.size(), 255u);
    hlt();
    EXPECT_EQ(received.size(), 510u);
    hlt();
    EXPECT_EQ(received.size(), 600u);
    EXPECT_EQ(uarts[0].overruns, 0u);
}

TEST_F(Interrupts, HaltWaitsForTheTimerWhenNothingIsPending) {
    hlt();
    EXPECT_EQ(clock_virtual_ns, PC_TICK_NS);
    hlt();
    EXPECT_EQ(clock_virtual_ns, 2 * PC_TICK_NS);
}

TEST_F(Interrupts, WakeBetweenHaltsMakesTheNextReturnAtOnce) {
    machine_wake();
    hlt();
    EXPECT_EQ(clock_virtual_ns, 0u);
    machine_key_push(0x1E61);
    hlt();
    EXPECT_EQ(clock_virtual_ns, 0u);
    hlt();
    EXPECT_EQ(clock_virtual_ns, PC_TICK_NS);
}

TEST_F(Interrupts, TransmitterEmptyEndsTheHalt) {
    outb(COM1 + 3, 0x80);
    outb(COM1 + 0, 0x18);
    outb(COM1 + 3, 0x03);
    outb(COM1, 'A');
    hlt();
    EXPECT_EQ(clock_virtual_ns, 2'083'333u);
    EXPECT_EQ(line.transmitted, std::vector<std::uint8_t>{'A'});
}

// Before the program reaches a port nothing paces the keys: the BIOS buffer
// takes fifteen, and the keys after them wait for room instead of being lost.
TEST_F(Interrupts, KeysBeyondTheBiosBufferWaitForRoomInOrder) {
    for (int i = 0; i < 20; ++i) machine_key_push(static_cast<std::uint16_t>(0x1E00 + 'a' + i));
    EXPECT_EQ((keyboard.tail - keyboard.head + KEY_BUFFER_WORDS) % KEY_BUFFER_WORDS, KEY_BUFFER_WORDS - 1);
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(bios_key_check(), 0);
        EXPECT_EQ(bios_key_read(), 0x1E00 + 'a' + i);
    }
    EXPECT_EQ(bios_key_check(), 0);
    EXPECT_EQ(clock_virtual_ns, 0u);
}

// With the port at 4800 8N1 (one character in 10/4800 s) a pasted burst comes
// out one key a character time after the program took the one before, so
// that each key written into the transmitter finds it free; a halt waits for
// the next key's turn.
TEST_F(Interrupts, PastedKeysComeOneACharacterTime) {
    constexpr std::uint64_t CHAR_NS = 2'083'333;
    outb(COM1 + 3, 0x80);
    outb(COM1 + 0, 0x18);
    outb(COM1 + 3, 0x03);
    const std::string paste = "$PMTK605*31\r";
    for (char c : paste) machine_key_push(static_cast<std::uint16_t>(c));
    std::string got;
    std::vector<std::uint64_t> taken_at;
    while (got.size() < paste.size()) {
        const auto key = static_cast<char>(bios_key_read() & 0xFF);
        got += key;
        taken_at.push_back(clock_virtual_ns);
        outb(COM1, static_cast<std::uint8_t>(key));
        EXPECT_LE(bios_key_check(), 0) << "a second key in the buffer after " << got;
    }
    EXPECT_EQ(got, paste);
    for (std::size_t i = 1; i < taken_at.size(); ++i) EXPECT_GE(taken_at[i] - taken_at[i - 1], CHAR_NS) << i;
    while (line.transmitted.size() < paste.size()) hlt();
    EXPECT_EQ(std::string(line.transmitted.begin(), line.transmitted.end()), paste);
}

int ready_calls = 0;
void count_ready(void*, int fd) {
    char byte;
    if (::read(fd, &byte, 1) == 1) ++ready_calls;
}

TEST(InterruptsRealTime, HaltServesWatchedDescriptors) {
    machine_power_on(false);
    exit_throws = true;
    event_loop_reset();
    ASSERT_TRUE(event_loop_open_wake_pipe());
    event_loop_install(false);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ready_calls = 0;
    ASSERT_TRUE(machine_watch_fd(fds[0], count_ready, nullptr));
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    hlt();
    EXPECT_EQ(ready_calls, 1);
    machine_unwatch_fd(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    machine_reset_for_tests();
}

}  // namespace

// The event loop's table of watched descriptors on a powered-on machine.
class EventLoopWatch : public ::testing::Test {
protected:
    void SetUp() override {
        machine_power_on(false);
        exit_throws = true;
        event_loop_reset();
        event_loop_install(false);
    }
    void TearDown() override { machine_reset_for_tests(); }
};

// A descriptor closed while still watched is dropped, so that the halt does
// not return at once from every poll after it.
TEST_F(EventLoopWatch, AClosedWatchedDescriptorIsDropped) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(machine_watch_fd(fds[0], count_ready, nullptr));
    ASSERT_EQ(event_loop_watched(), 1);
    ::close(fds[0]);
    event_loop_wait(0);
    EXPECT_EQ(event_loop_watched(), 0);
    ::close(fds[1]);
}

namespace {

// Two pipes with a byte waiting in each; whichever is served first unwatches
// the other.
int pair_fds[2][2];
int pair_calls = 0;
void unwatch_the_other(void*, int fd) {
    ++pair_calls;
    for (auto& p : pair_fds)
        if (p[0] != fd) machine_unwatch_fd(p[0]);
}

}  // namespace

// A ready function may change the table: a descriptor it unwatches is not
// served in the same wait, though it was ready when the wait returned.
TEST_F(EventLoopWatch, ADescriptorUnwatchedByAReadyFunctionIsNotServed) {
    for (auto& p : pair_fds) {
        ASSERT_EQ(::pipe(p), 0);
        ASSERT_TRUE(machine_watch_fd(p[0], unwatch_the_other, nullptr));
        ASSERT_EQ(::write(p[1], "x", 1), 1);
    }
    pair_calls = 0;
    event_loop_wait(0);
    EXPECT_EQ(pair_calls, 1);
    EXPECT_EQ(event_loop_watched(), 1);
    for (auto& p : pair_fds) {
        machine_unwatch_fd(p[0]);
        ::close(p[0]);
        ::close(p[1]);
    }
}

// What poll can watch and epoll cannot: a regular file (standard input
// redirected from a capture) is always readable, and a wait without limit
// serves it instead of sleeping.
TEST_F(EventLoopWatch, ARegularFileIsServedAtEveryWait) {
    ASSERT_TRUE(event_loop_open_wake_pipe());
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("ab", file), 0);
    std::fflush(file);
    std::rewind(file);
    const int fd = fileno(file);
    ready_calls = 0;
    ASSERT_TRUE(machine_watch_fd(fd, count_ready, nullptr));
    event_loop_wait(-1);
    event_loop_wait(-1);
    EXPECT_EQ(ready_calls, 2);
    machine_unwatch_fd(fd);
    EXPECT_EQ(event_loop_watched(), 0);
    std::fclose(file);
}

// A descriptor closed while watched and its number given to a new pipe:
// watching the number again watches the new pipe.
TEST_F(EventLoopWatch, AReusedDescriptorNumberIsWatchedAgain) {
    int old_fds[2];
    ASSERT_EQ(::pipe(old_fds), 0);
    ASSERT_TRUE(machine_watch_fd(old_fds[0], count_ready, nullptr));
    ::close(old_fds[0]);
    ::close(old_fds[1]);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(fds[0], old_fds[0]) << "the number is not given again";
    ASSERT_TRUE(machine_watch_fd(fds[0], count_ready, nullptr));
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ready_calls = 0;
    event_loop_wait(0);
    EXPECT_EQ(ready_calls, 1);
    machine_unwatch_fd(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
}

namespace {

// Counts its calls without reading, so that a call for a descriptor with
// nothing to read does not block.
int served_calls = 0;
void count_served(void*, int) { ++served_calls; }

}  // namespace

// A watched descriptor closed while a duplicate keeps its file open: epoll
// keeps that registration under the old number. Once the number is given to
// a new pipe and watched again, only the new pipe is served under it.
TEST_F(EventLoopWatch, AReusedNumberIsNotServedForTheFileItNamedBefore) {
    int old_fds[2];
    ASSERT_EQ(::pipe(old_fds), 0);
    ASSERT_TRUE(machine_watch_fd(old_fds[0], count_served, nullptr));
    const int duplicate = ::dup(old_fds[0]);
    ASSERT_GE(duplicate, 0);
    ::close(old_fds[0]);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(fds[0], old_fds[0]) << "the number is not given again";
    ASSERT_TRUE(machine_watch_fd(fds[0], count_served, nullptr));
    ASSERT_EQ(::write(old_fds[1], "x", 1), 1);
    served_calls = 0;
    event_loop_wait(0);
    EXPECT_EQ(served_calls, 0) << "served for the old pipe's byte";
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    event_loop_wait(0);
    EXPECT_EQ(served_calls, 1);
    machine_unwatch_fd(fds[0]);
    for (const int fd : {fds[0], fds[1], duplicate, old_fds[1]}) ::close(fd);
}
