// The ring drain and the sentence assembler, with the decoder and the
// renderer replaced by recorders of what they are handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/core/monitor_state.h"

namespace {

// Feeds bytes to the assembler by two roads, straight through assemble_byte or stored in the
// receive ring and drained, and compares the ordered list of sentences that come out. The
// recording decode_sentence and render_sentence append to the shared calls vector, so a completed
// line shows up as a decode entry followed by a render entry. The line buffer, the ring pointers
// and calls are globals that outlive a test, so reset_assembler has to run before a feeding whose
// result is compared. Expected lists, or the result of direct feeding, then serve as the yardstick
// for the ring.
struct handed_on {
    std::string receiver;
    // Copied from a char pointer, so it ends at the first NUL and can be shorter than length says.
    std::string text;
    int length;
    bool operator==(const handed_on&) const = default;
};

std::vector<handed_on> calls;

// Old bytes stay in the ring's cells: with the tail and the head on the same cell the ring counts
// as empty, so they are not read.
void reset_assembler() {
    calls.clear();
    line_len = 0;
    std::fill(std::begin(line_buf), std::end(line_buf), '\0');
    std::uint8_t* ring = &rx_ring[port_index * RING_SIZE];
    rx_tail = ring;
    rx_head[port_index].store(ring);
}

void feed(const std::string& bytes) {
    for (char c : bytes) assemble_byte(static_cast<std::uint8_t>(c));
}

// What the handler does for one byte: store at the head, advance, wrap.
void receive(std::uint8_t byte) {
    // The tail is not looked at, so unread bytes can be overwritten; the overrun tests depend on
    // that.
    std::uint8_t* const first = &rx_ring[port_index * RING_SIZE];
    std::uint8_t* head = rx_head[port_index].load();
    *head++ = byte;
    if (head == first + RING_SIZE) head = first;
    // Stored once, after the byte is in its cell and the wrap is done, so the shared head never
    // points one past the ring.
    rx_head[port_index].store(head);
}

// The order matters, since the lists are compared element by element: decoding comes before
// rendering.
std::vector<handed_on> both(const std::string& text, int length) {
    return {{"decode", text, length}, {"render", text, length}};
}

}  // namespace

// The recording receivers the assembler hands sentences to.
void decode_sentence(const char* sentence, std::int16_t length) { calls.push_back({"decode", sentence, length}); }
// Like decode_sentence, it stands outside the unnamed namespace so that the assembler's calls link
// to it.
void render_sentence(const char* sentence, std::int16_t length) { calls.push_back({"render", sentence, length}); }

struct assembler_case {
    const char* name;
    std::string bytes;
    std::vector<handed_on> expected;
};

class AssemblerTest : public ::testing::TestWithParam<assembler_case> {
protected:
    void SetUp() override { reset_assembler(); }
};

TEST_P(AssemblerTest, HandsOnWhatTheCarriageReturnCompletes) {
    feed(GetParam().bytes);
    EXPECT_EQ(calls, GetParam().expected);
}

std::vector<handed_on> concat(std::vector<handed_on> a, const std::vector<handed_on>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A carriage return hands the line on without emptying it: "$AB\rxy\r" gives $AB with 3, then
// $ABxy with 5. A dollar sign starts the line afresh, and a line feed adds neither text nor
// length. NulInside passes the size 5 because a plain literal would stop at the NUL; four
// characters are counted, but the text reads $A.
INSTANTIATE_TEST_SUITE_P(
    Framing, AssemblerTest,
    ::testing::Values(
        assembler_case{.name = "CrLf", .bytes = "$GPGGA,1*00\r\n", .expected = both("$GPGGA,1*00", 11)},
        assembler_case{.name = "StartMidSentence",
                       .bytes = "A,B*1F\r\n$GPX\r",
                       .expected = concat(both("A,B*1F", 6), both("$GPX", 4))},
        assembler_case{
            .name = "BytesAfterCrAppended", .bytes = "$AB\rxy\r", .expected = concat(both("$AB", 3), both("$ABxy", 5))},
        assembler_case{
            .name = "TwoCarriageReturns", .bytes = "$AB\r\r", .expected = concat(both("$AB", 3), both("$AB", 3))},
        assembler_case{.name = "LineFeedAloneCompletesNothing", .bytes = "$AB\n", .expected = {}},
        assembler_case{.name = "LfBeforeCr", .bytes = "$AB\n\r", .expected = both("$AB", 3)},
        assembler_case{.name = "DollarRestarts", .bytes = "$AB$CD\r", .expected = both("$CD", 3)},
        assembler_case{.name = "NulInside", .bytes = std::string("$A\0B\r", 5), .expected = both("$A", 4)},
        assembler_case{.name = "HighBytesStored", .bytes = "$\x80\xff\r", .expected = both("$\x80\xff", 3)}),
    [](const ::testing::TestParamInfo<assembler_case>& info) { return std::string(info.param.name); });

class LongLineTest : public ::testing::Test {
protected:
    void SetUp() override { reset_assembler(); }
};

// The longest line that still fits whole: 255 characters and the closing NUL fill the 256 cells.
TEST_F(LongLineTest, LengthUpTo255IsTheTextLength) {
    const std::string text = "$" + std::string(254, 'x');
    feed(text + "\r");
    EXPECT_EQ(calls, both(text, 255));
}

TEST_F(LongLineTest, LongerLinesWrapAndKeepCounting) {
    // 300 characters: the last 300 - 256 = 44 are at the start of the buffer.
    std::string text = "$";
    // The letters vary so that the comparison shows which part of the line was kept, not just how
    // much.
    for (int i = 1; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    feed(text + "\r");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].length, 300);
    // The closing NUL lands in cell 300 % 256 = 44, which hides the older characters behind it.
    EXPECT_EQ(calls[0].text, text.substr(256, 44));
}

// At 512 characters the next cell is 512 % 256 = 0, so the closing NUL falls on the first cell and
// the text is empty while the count is not.
TEST_F(LongLineTest, MultipleOf256HandsOnEmptyText) {
    feed("$" + std::string(511, 'y') + "\r");
    EXPECT_EQ(calls, both("", 512));
}

TEST_F(LongLineTest, CountWrapsAt16BitsWithoutFault) {
    feed("$" + std::string(70000, 'z') + "\r");
    ASSERT_EQ(calls.size(), 2u);
    // 70001 - 65536 = 4465. As 65536 is a multiple of 256, the wrapped count still gives the right
    // cell: 4465 % 256 and 70001 % 256 are both 113.
    EXPECT_EQ(calls[0].length, static_cast<std::int16_t>(70001));
    EXPECT_EQ(calls[0].text.size(), static_cast<std::size_t>(70001 % 256));
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override { reset_assembler(); }
    std::uint8_t* first() { return &rx_ring[port_index * RING_SIZE]; }
};

// The four bytes go to cells 255, 0, 1 and 2, which leaves the head on cell 3; the drain has to
// follow it round the end.
TEST_F(RingTest, LastCellThenFirstCell) {
    rx_tail = first() + RING_SIZE - 1;
    rx_head[port_index].store(rx_tail);
    for (char c : std::string("$AB\r")) receive(static_cast<std::uint8_t>(c));
    EXPECT_EQ(rx_head[port_index].load(), first() + 3);
    drain_rx_ring();
    EXPECT_EQ(rx_tail, first() + 3);
    EXPECT_EQ(calls, both("$AB", 3));
}

TEST_F(RingTest, Full255UnreadBytesAreAllTaken) {
    std::string bytes = "$" + std::string(253, 'q') + "\r";
    for (char c : bytes) receive(static_cast<std::uint8_t>(c));
    drain_rx_ring();
    EXPECT_EQ(calls, both("$" + std::string(253, 'q'), 254));
}

// After 256 bytes the head is back on the tail, which looks the same as an empty ring, so the
// drain hands on nothing.
TEST_F(RingTest, Exactly256UnreadBytesAreLost) {
    for (int i = 0; i < 256; ++i) receive(i == 255 ? '\r' : '$');
    EXPECT_EQ(rx_head[port_index].load(), rx_tail);
    drain_rx_ring();
    EXPECT_TRUE(calls.empty());
}

// The head ends 4 cells past the tail, so the drain sees just those cells, where "$OK\r" has
// replaced the first four x's.
TEST_F(RingTest, Overrun256PlusKLeavesTheLastK) {
    for (int i = 0; i < 256; ++i) receive('x');
    for (char c : std::string("$OK\r")) receive(static_cast<std::uint8_t>(c));
    drain_rx_ring();
    EXPECT_EQ(calls, both("$OK", 3));
}

// ---- the drain takes stretches of the ring in bulk ------------------------

namespace {

// The bytes through the ring, `chunk` of them (at most 255) between two
// drains, with the ring's tail and head first set to cell `start`.
void feed_ring(const std::string& bytes, int start, std::size_t chunk) {
    rx_tail = &rx_ring[port_index * RING_SIZE] + start;
    rx_head[port_index].store(rx_tail);
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        const std::size_t end = std::min(bytes.size(), i + chunk);
        for (std::size_t j = i; j < end; ++j) receive(static_cast<std::uint8_t>(bytes[j]));
        drain_rx_ring();
        // A failure here leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(rx_tail, rx_head[port_index].load());
    }
}

// Ring cells to start from: the first, the middle, and close to the last so
// that lines wrap past the ring's end.
constexpr int START_CELLS[] = {0, 1, 128, 250, 255};
// Bytes between two drains: one, a few, and as many as the ring holds.
constexpr std::size_t CHUNKS[] = {1, 2, 7, 64, 255};

// An awkward stream: sentences, stray carriage returns and line feeds, "$"
// restarting a line, NULs, high bytes and lines of several hundred
// characters, the same on every run.
std::string awkward_stream() {
    constexpr std::array<char, 12> alphabet = {'$', '\r', '\n', '\0', 'G', 'P', ',', '*', '1', 'x', '\x80', '\xff'};
    std::string s;
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same sequence on any
    // platform.
    std::uint32_t state = 12345;
    for (int i = 0; i < 400; ++i) {
        state = state * 1103515245U + 12345U;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods. The first pick is 54236: not divisible by 5 or 17, and 54236 % 12 = 8 appends
        // '1'.
        const std::uint32_t pick = state >> 16;
        if (pick % 5 == 0) {
            s += "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        } else if (pick % 17 == 0) {
            // From 200 to 599 characters, so some runs overflow the 256-cell line buffer and some
            // do not.
            s += std::string(200 + pick % 400, 'L');
        } else {
            s += alphabet[pick % alphabet.size()];
        }
    }
    return s;
}

}  // namespace

// Runs for the Framing cases too, as an instantiation covers every TEST_P of its suite. The starts
// and chunk sizes make 25 passes for each case.
TEST_P(AssemblerTest, SameThroughTheRingFromAnyCellInAnyChunks) {
    for (int start : START_CELLS) {
        for (std::size_t chunk : CHUNKS) {
            reset_assembler();
            feed_ring(GetParam().bytes, start, chunk);
            EXPECT_EQ(calls, GetParam().expected) << "start " << start << ", chunk " << chunk;
        }
    }
}

TEST_F(LongLineTest, LongLinesThroughTheRing) {
    struct long_case {
        std::string line;
        int length;
        std::size_t text_size;
    };
    const long_case cases[] = {
        {.line = "$" + std::string(254, 'x'), .length = 255, .text_size = 255},
        {.line = "$" + std::string(299, 'w'), .length = 300, .text_size = 44},
        {.line = "$" + std::string(511, 'y'), .length = 512, .text_size = 0},
        {.line = "$" + std::string(70000, 'z'), .length = static_cast<std::int16_t>(70001), .text_size = 70001 % 256},
    };
    for (const long_case& c : cases) {
        for (int start : {0, 200}) {
            reset_assembler();
            feed_ring(c.line + "\r", start, RING_SIZE - 1);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].length, c.length);
            // Takes the last text_size characters of the line; for 512 that is substr(512), which
            // is valid and empty.
            EXPECT_EQ(calls[0].text, c.line.substr(c.line.size() - c.text_size)) << c.length;
        }
    }
}

TEST(AssemblerRingTest, AwkwardStreamHandsOnTheSameAsByteByByte) {
    const std::string stream = awkward_stream();
    reset_assembler();
    feed(stream);
    // A copy, because reset_assembler clears calls before each pass below.
    const std::vector<handed_on> byte_by_byte = calls;
    // Guards against a stream that completes hardly any lines, for which the comparisons would
    // prove little.
    ASSERT_GT(byte_by_byte.size(), 100u);
    for (int start : START_CELLS) {
        for (std::size_t chunk : CHUNKS) {
            reset_assembler();
            feed_ring(stream, start, chunk);
            EXPECT_EQ(calls, byte_by_byte) << "start " << start << ", chunk " << chunk;
        }
    }
}
