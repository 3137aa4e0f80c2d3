// Nothing in the monitor allocates once it has started: real captures, the
// demo receiver's stream and a stretch of awkward input go through the
// receive ring, the assembler, the decoders and every screen while every
// allocation of the process is counted.
//
// The counting replaces the global operator new and delete, and, where no
// sanitizer owns the C allocator, malloc and its relatives as well (the C
// library lets a program supply its own malloc and routes its internal
// allocations, those of printf and strtod among them, through it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"
#include "tests/support/monitor_reset.h"
#include "demo/demo_receiver.h"
#include "monitor/nmea/nmea_parse.h"
#include "host/line_tap.h"
#include "host/status.h"
#include "machine/pc.h"
#include "tests/support/machine_harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define ALLOC_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOC_SANITIZER_OWNS_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> new_calls{0};
std::atomic<long> malloc_calls{0};

// Counts a call of operator new while counting is on.
void count_new() {
    if (counting.load(std::memory_order_relaxed)) new_calls.fetch_add(1, std::memory_order_relaxed);
}

// The replaced operator new, plain and aligned.
void* allocate(std::size_t size) {
    count_new();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    count_new();
    const auto alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count_new();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count_new();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#ifndef ALLOC_SANITIZER_OWNS_MALLOC
namespace {
// Counts a call of the C allocator while counting is on.
void count_malloc() {
    if (counting.load(std::memory_order_relaxed)) malloc_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The C library's own allocator under its exported internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
    count_malloc();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    count_malloc();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    count_malloc();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count_malloc();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    count_malloc();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    count_malloc();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept {
    count_malloc();
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept {
    count_malloc();
    return __libc_pvalloc(size);
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t DEMO_SEED = 7;
constexpr std::size_t DEMO_BYTES = 256 * 1024;
// Bytes stored between two drains: the most the ring holds unread.
constexpr std::size_t RING_CHUNK = RING_SIZE - 1;
// More waypoint names than the table has entries.
constexpr int WAYPOINT_NAMES = WPT_TABLE_SIZE + 10;

// Every capture of the corpus, one after the other, comment lines and all:
// on a serial line they would be noise.
std::string corpus_stream() {
    std::string all;
    for (const fs::path& log : corpus_logs()) all += read_file(log);
    return all;
}

// A stretch of the demo receiver's stream, waypoints included.
std::string demo_stream() {
    demo_receiver rx{};
    demo_reset(rx, DEMO_SEED);
    std::string bytes(DEMO_BYTES, '\0');
    demo_fill(rx, bytes.data(), bytes.size());
    return bytes;
}

// Input that takes the code down its rarer roads: a full waypoint table,
// long names, lines longer than the line buffer, message numbers outside
// the table, counts beyond it, NUL bytes and numbers at the ends of a
// double's range.
std::string awkward_stream() {
    std::string s;
    char line[LINE_SIZE];
    for (int i = 0; i < WAYPOINT_NAMES; ++i) {
        std::snprintf(line, sizeof line, "$GPWPL,%04d.%02d,S,%05d.%02d,W,WP%05d*00\r\n", i, i, i * 7, i, i);
        s += line;
    }
    s += "$GPWPL,4917.16,N,12310.64,W,AVERYLONGWAYPOINTNAME*00\r\n";
    s += "$GPWPL,1e300,N,-1e300,E,HUGE*00\r\n";
    s += "$GPWPL,,,,,*00\r\n";
    s += "$GPRMC,999999.99,A,1e308,S,-1e308,W,1e38,1e39,999999,1e-320,W*00\r\n";
    s += "$GPGSV,9,0,99,01,90,000,99,02,45,045,49,03,00,090,27,04,-5,999,60*00\r\n";
    s += "$GPGSV,9,9,40,05,10,180,40,06,20,270,41,07,30,359,42,08,40,001,43*00\r\n";
    s += "$GPGSV,99,99,99,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16*00\r\n";
    s += "$GPGSV,3,1,32767,70000,-70000,2147483648,-2147483649*00\r\n";
    s += "$GPRTE,z,z,c,0*00\r\n$GPGSV, , ,\r\n$GPGSV\r\n$GPRMC\r\n$\r\n\r\r\n";
    s += "$GPGGA," + std::string(300, '7') + "\r\n";
    s += "$GPRMC,123519,A,4807.038,N";
    s += '\0';
    s += "01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    s += "\r\n";
    return s;
}

// The screen keys' effect on the mode word, as handle_keys leaves it.
struct screen_choice {
    const char* name;
    std::uint16_t mode;
};
constexpr screen_choice SCREENS[] = {
    {.name = "log", .mode = SCREEN_LOG | REDRAW_PENDING},
    {.name = "speed", .mode = SCREEN_SPEED},
    {.name = "satellites", .mode = SCREEN_SATS | REDRAW_PENDING},
    {.name = "waypoints", .mode = SCREEN_WAYPOINTS | REDRAW_PENDING},
};

// Names the screen in the test's messages.
void PrintTo(const screen_choice& choice, std::ostream* os) { *os << choice.name; }

// The streams are read before anything is counted.
const std::string& replay_stream() {
    static const std::string stream = corpus_stream() + demo_stream() + awkward_stream();
    return stream;
}

class AllocReplay : public ::testing::TestWithParam<screen_choice> {
protected:
    void SetUp() override {
        ASSERT_GT(replay_stream().size(), DEMO_BYTES);
        std::memset(sat_table, 0, sizeof sat_table);
        sat_count = 0;
        fix = {};
        std::memset(wpt_table, 0, sizeof wpt_table);
        wpts = 0;
        start_up();
    }

    void TearDown() override { counting.store(false); }

    // What start-up does before the poll loop: the banner on a clear
    // screen, the assembler's count at 0 and an empty ring.
    static void start_up() {
        line_len = 0;
        std::memset(line_buf, 0, sizeof line_buf);
        tx_sum = 0;
        console_clear();
        console_goto(20, 1);
        console_print("Opened Com%d:\nHit Alt-F to exit\nHit F1 for help\n", port_index + 1);
        std::memset(rx_ring, 0, sizeof rx_ring);
        rx_tail = &rx_ring[port_index * RING_SIZE];
        rx_head[port_index].store(rx_tail);
    }

    // The stream through the ring, a ring's worth between two drains, with
    // `between` run before every drain; every allocation is counted.
    template <class F>
    static void replay_counted(const std::string& stream, F between) {
        new_calls.store(0);
        malloc_calls.store(0);
        counting.store(true);
        for (std::size_t i = 0; i < stream.size(); i += RING_CHUNK) {
            const std::size_t end = std::min(stream.size(), i + RING_CHUNK);
            for (std::size_t j = i; j < end; ++j) ring_put(static_cast<std::uint8_t>(stream[j]));
            between(i / RING_CHUNK);
            drain_rx_ring();
        }
        counting.store(false);
    }
};

// The counters see the allocations they are meant to see, the C library's
// internal ones included, so a zero below means something.
TEST(AllocCounting, SeesAllocations) {
    new_calls.store(0);
    malloc_calls.store(0);
    counting.store(true);
    auto* boxed = new int(1);
    char* copy = strdup("counted");
    counting.store(false);
    delete boxed;
    std::free(copy);
    EXPECT_EQ(new_calls.load(), 1);
#ifndef ALLOC_SANITIZER_OWNS_MALLOC
    EXPECT_GE(malloc_calls.load(), 2);
#endif
}

TEST_P(AllocReplay, NothingAllocatedOnTheScreen) {
    screen_mode = GetParam().mode;
    const std::uint64_t drawn = screen_generation();
    replay_counted(replay_stream(), [](std::size_t) {});
    EXPECT_EQ(new_calls.load(), 0);
    EXPECT_EQ(malloc_calls.load(), 0);
    // The replay went all the way through the screen.
    EXPECT_GT(screen_generation(), drawn);
    // The last fix of the stream, cut short by a NUL byte.
    EXPECT_EQ(fix.time, 123519);
    EXPECT_EQ(fix.latitude, 4807.038);
    if (GetParam().mode == (SCREEN_WAYPOINTS | REDRAW_PENDING)) {
        EXPECT_EQ(wpts, WPT_TABLE_SIZE);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, AllocReplay, ::testing::ValuesIn(SCREENS),
                         [](const ::testing::TestParamInfo<screen_choice>& info) {
                             return std::string(info.param.name);
                         });

// Screen changes in the middle of the stream, each with the clearing that
// the screen keys do at once, through every value of the mode word.
TEST_F(AllocReplay, NothingAllocatedAcrossScreenChanges) {
    constexpr std::uint16_t MODES[] = {
        SCREEN_SPEED,
        SCREEN_SPEED | REDRAW_PENDING,
        SCREEN_SATS | REDRAW_PENDING,
        SCREEN_SATS,
        SCREEN_LOG,
        SCREEN_WAYPOINTS | REDRAW_PENDING,
        SCREEN_WAYPOINTS,
        SCREEN_LOG | REDRAW_PENDING,
    };
    constexpr std::size_t CHUNKS_PER_SCREEN = 7;
    replay_counted(replay_stream(), [&](std::size_t chunk) {
        if (chunk % CHUNKS_PER_SCREEN != 0) return;
        console_clear();
        screen_mode = MODES[chunk / CHUNKS_PER_SCREEN % std::size(MODES)];
    });
    EXPECT_EQ(new_calls.load(), 0);
    EXPECT_EQ(malloc_calls.load(), 0);
}

// The help text and the parser's message for a letter it does not know,
// printed wherever the cursor stands, the bottom row included.
TEST_F(AllocReplay, NothingAllocatedByHelpOrMessages) {
    std::int32_t target = 0;
    new_calls.store(0);
    malloc_calls.store(0);
    counting.store(true);
    show_help();
    console_goto(SCREEN_ROWS, 1);
    show_help();
    nmea_parse(",1,2*00", "Qx", &target, &target);
    counting.store(false);
    EXPECT_EQ(new_calls.load(), 0);
    EXPECT_EQ(malloc_calls.load(), 0);
    // Both letters were reported.
    char row[SCREEN_COLS + 1];
    screen_row_bytes(SCREEN_ROWS - 1, row);
    EXPECT_EQ(std::string(row).rfind("Bad value in nmea_parse", 0), 0U) << row;
}

// The status line, laid out at widths that cut its fields at words and
// leave some out, on a port whose line has a long description.
TEST(AllocStatusLine, NothingAllocatedByAnUpdate) {
    // A far end that describes itself at length, with a state after ": ".
    class wordy_line final : public serial_line {
    public:
        int receive(std::uint64_t, const std::uint8_t*&, int) override { return 0; }
        std::uint64_t next_due(std::uint64_t) const override { return TIME_NEVER; }
        bool ended() const override { return false; }
        void transmit(std::uint8_t) override {}
        void settings_changed(const line_settings&) override {}
        std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
        void describe(char* buf, std::size_t size) const override {
            std::snprintf(buf, size,
                          "/dev/serial/by-id/usb-a_very_long_receiver_name: waiting for the device, "
                          "42 bytes lost");
        }
    };
    constexpr std::uint16_t COM1 = 0x3F8;
    constexpr std::uint8_t DIVISOR_4800 = 24;
    constexpr std::uint8_t LCR_8N1 = 0x03;
    constexpr std::uint8_t MCR_DTR_OUT2 = 0x09;
    constexpr std::uint8_t LCR_DLAB = 0x80;
    machine_reset_for_tests();
    taps_reset();
    status_reset();
    wordy_line line;
    wire_line(0, tap_line(&line, 0, "wordy"));
    outb(COM1 + 3, LCR_DLAB);
    outb(COM1, DIVISOR_4800);
    outb(COM1 + 1, 0);
    outb(COM1 + 3, LCR_8N1);
    outb(COM1 + 4, MCR_DTR_OUT2);
    char text[200];
    status_line(text, sizeof text);
    new_calls.store(0);
    malloc_calls.store(0);
    counting.store(true);
    for (const int width : {80, 60, 40, 24, 5, 199}) {
        machine_advance_for_tests(1'000'000'000);
        status_line(text, width);
    }
    counting.store(false);
    EXPECT_EQ(new_calls.load(), 0);
    EXPECT_EQ(malloc_calls.load(), 0);
    status_line(text, 40);
    EXPECT_STREQ(text, "COM1 4800 8N1: us...ame: waiting for...");
    taps_reset();
    machine_reset_for_tests();
}

}  // namespace
