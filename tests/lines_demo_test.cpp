// The demo receiver on the line: the generator's byte stream, delivered as
// fast as the machine takes it on virtual time, at no more than the line
// rate in real time with each cycle starting on its second, and ending after
// demo:N seconds.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "demo/demo_receiver.h"
#include "lines/demo_line.h"
#include "lines/lines.h"
#include "machine/clock.h"

namespace {

constexpr int RECEIVE_LIMIT = 255;
// 4800 baud, 8N1: ten bits a character.
constexpr std::uint64_t CHAR_TIME_NS = 2'083'333;
constexpr line_settings NMEA_SETTINGS{.divisor = 24, .lcr = 0x03, .mcr = 0x09, .char_time_ns = CHAR_TIME_NS};
constexpr std::uint64_t STEP_NS = 10 * NS_PER_MS;

std::unique_ptr<serial_line> make_demo(const char* text, bool virtual_time) {
    std::string error;
    const line_config config{.virtual_time = virtual_time, .fast = false, .loop = false};
    serial_line* line = lines_create(text, config, error);
    EXPECT_NE(line, nullptr) << error;
    if (line != nullptr) line->settings_changed(NMEA_SETTINGS);
    return std::unique_ptr<serial_line>(line);
}

// The first `cycles` fix cycles of the demo receiver as the line's seed makes them.
std::string expected_cycles(int cycles, std::string* first_cycle = nullptr) {
    demo_receiver rx{};
    demo_reset(rx, DEMO_LINE_SEED);
    std::string all;
    for (int c = 0; c < cycles; ++c) {
        char buf[DEMO_CYCLE_CAPACITY];
        const std::size_t n = demo_next_cycle(rx, buf, sizeof buf);
        if (c == 0 && first_cycle != nullptr) first_cycle->assign(buf, n);
        all.append(buf, n);
    }
    return all;
}

// What one receive() at `now_ns` hands over.
std::string receive_at(serial_line& line, std::uint64_t now_ns, int limit = RECEIVE_LIMIT) {
    const std::uint8_t* data = nullptr;
    const int n = line.receive(now_ns, data, limit);
    EXPECT_LE(n, limit);
    return n > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)) : std::string();
}

TEST(DemoLine, OnVirtualTimeDeliversItsCyclesInWakesOfTheLimitThenEnds) {
    auto line = make_demo("demo:3", true);
    ASSERT_NE(line, nullptr);
    std::string got;
    int calls = 0;
    while (!line->ended() && calls < 100) {
        EXPECT_EQ(line->next_due(7), 7u);
        got += receive_at(*line, 0);
        ++calls;
    }
    EXPECT_TRUE(line->ended());
    EXPECT_EQ(got, expected_cycles(3));
    EXPECT_EQ(line->next_due(7), TIME_NEVER);
    EXPECT_EQ(receive_at(*line, 0), "");
    EXPECT_EQ(line->modem_status(), LINE_MODEM_READY);
}

TEST(DemoLine, WithoutACountItDoesNotEnd) {
    auto line = make_demo("demo", true);
    ASSERT_NE(line, nullptr);
    std::string got;
    for (int i = 0; i < 400; ++i) {
        got += receive_at(*line, 0);
        ASSERT_FALSE(line->ended());
    }
    EXPECT_EQ(got, expected_cycles(400).substr(0, got.size()));
    EXPECT_GT(got.size(), 100u * DEMO_CYCLE_CAPACITY / 4);
}

TEST(DemoLine, InRealTimeSendsEachCycleAtTheLineRateFromTheStartOfItsSecond) {
    auto line = make_demo("demo:3", false);
    ASSERT_NE(line, nullptr);
    std::string first;
    const std::string expected = expected_cycles(3, &first);
    ASSERT_LT(first.size() * CHAR_TIME_NS, NS_PER_SECOND);

    std::string got;
    for (std::uint64_t now = 0; now <= 4 * NS_PER_SECOND; now += STEP_NS) {
        got += receive_at(*line, now);
        // Never ahead of the line rate: by `now` one character per character
        // time since the start of the current cycle's second.
        const std::uint64_t second = now / NS_PER_SECOND;
        const std::size_t before = expected_cycles(static_cast<int>(second)).size();
        const std::uint64_t into = now - second * NS_PER_SECOND;
        ASSERT_LE(got.size(), before + into / CHAR_TIME_NS) << "at " << now << " ns";
        if (now == NS_PER_SECOND / 2) {
            EXPECT_EQ(got.size(), NS_PER_SECOND / 2 / CHAR_TIME_NS);
        }
        // Quiet between a cycle's last byte and the next second.
        if (now == NS_PER_SECOND - STEP_NS) {
            EXPECT_EQ(got, first);
            EXPECT_EQ(line->next_due(now), NS_PER_SECOND + CHAR_TIME_NS);
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(line->ended());
}

TEST(DemoLine, AMachineThatStoppedGetsAtMostOneSecondsWorthAtOnce) {
    auto line = make_demo("demo", false);
    ASSERT_NE(line, nullptr);
    const std::string due = receive_at(*line, 10 * NS_PER_SECOND, 100'000);
    EXPECT_GT(due.size(), 0u);
    EXPECT_LE(due.size(), NS_PER_SECOND / CHAR_TIME_NS + 1);
    // Then the line rate again.
    const std::string next = receive_at(*line, 10 * NS_PER_SECOND + 10 * CHAR_TIME_NS, 100'000);
    EXPECT_LE(next.size(), 10u);
}

TEST(DemoLine, ASlowerSpeedStretchesTheCycleAndDelaysTheNext) {
    auto line = make_demo("demo:2", false);
    ASSERT_NE(line, nullptr);
    // 1200 baud 8N1: over 8 ms a character, so a cycle takes more than a second.
    constexpr std::uint64_t slow = 8'333'333;
    line->settings_changed(line_settings{.divisor = 96, .lcr = 0x03, .mcr = 0x09, .char_time_ns = slow});
    std::string first;
    const std::string expected = expected_cycles(2, &first);
    ASSERT_GT(first.size() * slow, NS_PER_SECOND);
    std::string got;
    for (std::uint64_t now = 0; now <= 10 * NS_PER_SECOND; now += STEP_NS) {
        got += receive_at(*line, now);
        ASSERT_LE(got.size(), now / slow) << "at " << now << " ns";
    }
    EXPECT_EQ(got, expected);
}

TEST(DemoLine, AnswersNothingAndCountsWhatItIsSent) {
    auto line = make_demo("demo:5", true);
    ASSERT_NE(line, nullptr);
    line->transmit('A');
    line->transmit('\r');
    char text[64];
    line->describe(text, sizeof text);
    EXPECT_STREQ(text, "demo 0 of 5 s, 2 bytes not sent");
    (void)receive_at(*line, 0);
    line->describe(text, sizeof text);
    EXPECT_STREQ(text, "demo 1 of 5 s, 2 bytes not sent");
}

}  // namespace

// After a sentence's first byte, the rest of it is due as one batch: when
// its line feed has been sent.
TEST(DemoLine, TheRestOfASentenceIsDueAsOneBatch) {
    auto line = make_demo("demo", false);
    ASSERT_NE(line, nullptr);
    // A byte has been sent once its frame is over.
    const std::string first = receive_at(*line, CHAR_TIME_NS, 1);
    ASSERT_EQ(first.size(), 1u);
    std::string cycle;
    (void)expected_cycles(1, &cycle);
    const std::size_t feed = cycle.find('\n');
    ASSERT_NE(feed, std::string::npos);
    EXPECT_EQ(line->next_due(CHAR_TIME_NS), 2 * CHAR_TIME_NS);
    const std::uint64_t sent = (feed + 1) * CHAR_TIME_NS;
    EXPECT_EQ(line->batch_due(CHAR_TIME_NS), sent);
    // By then the whole sentence has been sent, and no more.
    EXPECT_EQ(first + receive_at(*line, sent, 100'000), cycle.substr(0, feed + 1));
}
