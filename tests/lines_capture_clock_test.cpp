// The capture's own clock: which second each sentence of a capture opens,
// the pace of a replay by a clock the test turns, and the seek index.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lines/capture_clock.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

constexpr std::uint64_t NS = 1000000000;
// One character at 4800 baud 8N1.
constexpr std::uint64_t CHAR_4800_NS = NS * 10 / 4800;

// `body` with "$", its checksum and CR LF.
std::string line(const std::string& body) {
    int sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}
std::string rmc(const std::string& time) { return line("GPRMC," + time + ",A,4807.038,N,01131.000,E,,,230394,,"); }
const std::string GSV = line("GPGSV,1,1,01,05,40,083,46");

void feed(capture_clock& clock, const std::string& text) {
    clock.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct seconds_case {
    const char* name;
    std::vector<std::string> sentences;  // lines of the capture, in order
    std::vector<std::int64_t> seconds;   // the capture second at each one's start
};

class CaptureSeconds : public ::testing::TestWithParam<seconds_case> {};

TEST_P(CaptureSeconds, EachSentenceBelongsToItsSecond) {
    const seconds_case& c = GetParam();
    capture_clock clock;
    std::string text;
    std::vector<std::uint64_t> starts;
    for (const std::string& s : c.sentences) {
        starts.push_back(text.size());
        text += s;
    }
    feed(clock, text);
    clock.finish();
    ASSERT_EQ(clock.settled_end(), text.size());
    std::vector<std::int64_t> got;
    for (std::uint64_t start : starts) got.push_back(clock.second_at(start));
    EXPECT_EQ(got, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureSeconds,
    ::testing::Values(
        seconds_case{"EverySecond", {GSV, rmc("120000"), GSV, rmc("120001"), GSV, rmc("120002")}, {-1, 0, 0, 1, 1, 2}},
        seconds_case{"MidnightIsTheNextSecond", {rmc("235959"), rmc("000000"), rmc("000001")}, {0, 1, 2}},
        seconds_case{"AGapOfThreeSecondsCountsThree", {rmc("120000"), rmc("120003")}, {0, 3}},
        seconds_case{"AnHourJumpIsOneSecond", {rmc("120000"), rmc("130000"), rmc("130001")}, {0, 1, 2}},
        seconds_case{"ADayBackIsOneSecond", {rmc("120000"), rmc("080000")}, {0, 1}},
        seconds_case{"NoTimesAtAll", {GSV, GSV, line("GPGSA,A,3,05")}, {-1, -1, -1}},
        seconds_case{"FractionsStayInTheirSecond",
                     {rmc("120000.00"), line("GPGGA,120000.50,,,,,1"), rmc("120001.00"), line("GPZDA,120001.9,01")},
                     {0, 0, 1, 1}},
        seconds_case{"GllCarriesItsTimeInFieldFive",
                     {line("GPGLL,4916.45,N,12311.12,W,120000,A"), line("GPGLL,4916.45,N,12311.12,W,120001,A")},
                     {0, 1}},
        seconds_case{"BrokenSentencesCarryNoTime",
                     {rmc("120000"), "$GPRMC,125959,A,,,,,,,,,*00\r\n", "$GPRMC,1201\r\n", "$GPRMC,12x000,A\r\n",
                      line("PGRMC,120100"), rmc("120001")},
                     {0, 0, 0, 0, 0, 1}},
        seconds_case{
            "ALateSentenceStaysInTheSecond", {rmc("120001"), line("GPGGA,120000,,,,,1"), rmc("120002")}, {0, 0, 1}}),
    [](const ::testing::TestParamInfo<seconds_case>& info) { return info.param.name; });

// A capture of `seconds` seconds, each with `per_second` bytes: an RMC
// padded with GSV-like filler lines of no time.
std::string capture_of(int seconds, std::size_t per_second) {
    std::string text;
    for (int s = 0; s < seconds; ++s) {
        char time[8];
        std::snprintf(time, sizeof time, "12%02d%02d", s / 60, s % 60);
        std::string block = rmc(time);
        while (block.size() + 4 < per_second)
            block += std::string(std::min<std::size_t>(60, per_second - block.size() - 4), 'x') + "\r\n";
        block.resize(per_second, '\n');
        text += block;
    }
    return text;
}

// Replays `text` by a clock the test turns: every byte goes at its due time.
// The due time of each byte.
std::vector<std::uint64_t> replay(capture_clock& clock, const std::string& text, std::uint64_t from = 0) {
    std::vector<std::uint64_t> due;
    std::uint64_t now = 0;
    for (std::uint64_t offset = from; offset < text.size(); ++offset) {
        const std::uint64_t d = clock.due_ns(offset, now);
        if (d > now) now = d;
        due.push_back(d);
    }
    return due;
}

TEST(CapturePace, ThirtySecondsAtFortyPercentTakeThirtySeconds) {
    // 40% of 480 bytes a second.
    const std::string text = capture_of(30, 192);
    struct speed_case {
        unsigned num, den;
    };
    for (const speed_case s : {speed_case{1, 1}, speed_case{4, 1}, speed_case{1, 2}}) {
        capture_clock clock;
        clock.set_pace(CHAR_4800_NS, s.num, s.den);
        feed(clock, text);
        clock.finish();
        const std::vector<std::uint64_t> due = replay(clock, text);
        // The last second begins 29 s after the first; its bytes follow at the line rate.
        const std::uint64_t expected = (29 * NS + 191 * CHAR_4800_NS) * s.den / s.num;
        // Within the rounding of a byte's time to the nanosecond.
        EXPECT_NEAR(static_cast<double>(due.back()), static_cast<double>(expected), 200.0) << s.num << "/" << s.den;
        // Each second starts on its own second.
        EXPECT_EQ(due[192 * 10], 10 * NS * s.den / s.num);
    }
}

// Seconds that hold four times what the line carries go out evenly over
// their own time: each starts on its second and ends before the next.
TEST(CapturePace, ASecondDenserThanTheLineIsSpreadOverIt) {
    constexpr std::size_t DENSE = 1920;
    const std::string text = capture_of(10, DENSE);
    capture_clock clock;
    clock.set_pace(CHAR_4800_NS, 1, 1);
    feed(clock, text);
    clock.finish();
    const std::vector<std::uint64_t> due = replay(clock, text);
    for (std::size_t s = 0; s < 10; ++s) {
        EXPECT_EQ(due[s * DENSE], s * NS) << s;
        // The last byte one byte's share of the second before the next; within
        // a nanosecond a byte of rounding.
        const double last = static_cast<double>((s + 1) * NS) - static_cast<double>(NS) / static_cast<double>(DENSE);
        EXPECT_NEAR(static_cast<double>(due[s * DENSE + DENSE - 1]), last, static_cast<double>(DENSE)) << s;
    }
}

TEST(CapturePace, JumpsAndBytesBeforeTheFirstTimeDoNotWait) {
    const std::string before = GSV;
    const std::string text = before + rmc("120000") + rmc("130000") + rmc("130001");
    capture_clock clock;
    clock.set_pace(CHAR_4800_NS, 1, 1);
    feed(clock, text);
    clock.finish();
    const std::vector<std::uint64_t> due = replay(clock, text);
    const std::size_t rmc_length = rmc("120000").size();
    // Line rate throughout, until the second after the jump.
    for (std::size_t i = 0; i < before.size() + 2 * rmc_length; ++i) EXPECT_EQ(due[i], i * CHAR_4800_NS) << i;
    // 130001 starts one second after 130000 did.
    EXPECT_EQ(due[before.size() + 2 * rmc_length], (before.size() + rmc_length) * CHAR_4800_NS + NS);
}

// Counting a stretch's due bytes at once gives each byte the time asking
// for it alone gives, on wakes at uneven times, across jumps, a dense
// second, a stall of several seconds and the capture's end.
TEST(CapturePace, ARunOfDueBytesHasTheTimesOfOneByOne) {
    const std::string text = GSV + capture_of(3, 300) + rmc("130000") + capture_of(2, 1920) + rmc("120005");
    capture_clock one, run;
    for (capture_clock* clock : {&one, &run}) {
        clock->set_pace(CHAR_4800_NS, 1, 1);
        feed(*clock, text);
        clock->finish();
    }
    // The byte asked for ahead and when it is due, by each way.
    bool one_asked = false, run_asked = false;
    std::uint64_t one_due = 0, run_due = 0;
    std::uint64_t now = 0;
    std::size_t offset = 0;
    for (std::uint64_t wake = 0; offset < text.size(); ++wake) {
        // Wakes 7 to 300 ms apart, and one of 5 s.
        now += wake == 40 ? 5 * NS : (wake * 7919 % 293 + 7) * NS / 1000;
        const std::size_t limit = std::min<std::size_t>(255, text.size() - offset);
        std::size_t by_one = 0;
        while (by_one < limit) {
            if (!one_asked) one_due = one.due_ns(offset + by_one, now);
            one_asked = true;
            if (one_due > now) break;
            one_asked = false;
            ++by_one;
        }
        std::size_t by_run = 0;
        if (run_asked && run_due <= now) {
            run_asked = false;
            by_run = 1;
        }
        if (!run_asked && by_run < limit) {
            capture_clock::due_after after{};
            by_run += run.due_run(offset + by_run, limit - by_run, now, after);
            run_asked = after.asked;
            run_due = after.due_ns;
        }
        ASSERT_EQ(by_run, by_one) << "wake " << wake;
        ASSERT_EQ(run_asked, one_asked) << "wake " << wake;
        if (one_asked) {
            ASSERT_EQ(run_due, one_due) << "wake " << wake;
        }
        offset += by_one;
    }
}

TEST(CapturePace, APauseStartsTheSecondAfresh) {
    const std::string text = rmc("120000") + rmc("120001");
    capture_clock clock;
    clock.set_pace(0, 1, 1);
    feed(clock, text);
    clock.finish();
    EXPECT_EQ(clock.due_ns(0, 0), 0u);
    // Paused for 100 s after the first byte: the rest of the second goes at
    // once, the next second one second later.
    clock.rebase();
    EXPECT_EQ(clock.due_ns(1, 100 * NS), 100 * NS);
    EXPECT_EQ(clock.due_ns(rmc("120000").size(), 100 * NS), 101 * NS);
    EXPECT_EQ(clock.current_ms_of_day(), 12 * 3600 * 1000 + 1000);
}

TEST(CaptureSeek, BackForwardAndToTheStart) {
    const std::string text = capture_of(30, 192);
    capture_clock clock;
    clock.set_pace(CHAR_4800_NS, 1, 1);
    // Half the capture fed: forward beyond it waits for more.
    feed(clock, text.substr(0, 192 * 15));
    capture_clock::mark m{};
    EXPECT_FALSE(clock.seek_target(20, m));
    feed(clock, text.substr(192 * 15));
    clock.finish();
    replay(clock, text.substr(0, 192 * 20 + 5));
    ASSERT_EQ(clock.current_second(), 20);
    // Back 10 s: the sentence of second 10 again.
    ASSERT_TRUE(clock.seek_target(clock.current_second() - 10, m));
    EXPECT_EQ(m.second, 10);
    EXPECT_EQ(m.offset, 192u * 10);
    EXPECT_EQ(text.substr(m.offset, rmc("120010").size()), rmc("120010"));
    clock.seek_to(m);
    feed(clock, text.substr(m.offset));
    clock.finish();
    const std::vector<std::uint64_t> due = replay(clock, text, m.offset);
    EXPECT_EQ(clock.current_second(), 29);
    EXPECT_EQ(due[192], NS);  // second 11 one second after 10 began
    // Forward past the end: the last second; back past the start: the start.
    ASSERT_TRUE(clock.seek_target(clock.current_second() + 60, m));
    EXPECT_EQ(m.second, 29);
    ASSERT_TRUE(clock.seek_target(-5, m));
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.second, -1);
}

TEST(CaptureSeek, ALongCaptureThinsTheIndexEvenly) {
    capture_clock clock;
    const int seconds = 20000;
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> starts;
    for (int s = 0; s < seconds; ++s) {
        char time[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d", s / 3600, s / 60 % 60, s % 60);
        const std::string r = rmc(time);
        starts.push_back(offset);
        offset += r.size();
        feed(clock, r);
    }
    clock.finish();
    EXPECT_EQ(clock.last_second(), seconds - 1);
    for (const std::int64_t target : {0, 1234, 9999, 19998}) {
        capture_clock::mark m{};
        ASSERT_TRUE(clock.seek_target(target, m));
        EXPECT_LE(m.second, target);
        // Within the spacing a full index of 2048 marks gives 20000 seconds.
        EXPECT_GE(m.second, target - 16) << target;
        // The start mark (second -1) stands for the capture's first second.
        EXPECT_EQ(m.offset, m.second < 0 ? 0 : starts[static_cast<std::size_t>(m.second)]);
    }
}

TEST(CaptureSeconds, ARealCaptureHasASecondForEachRmcTime) {
    SKIP_WITHOUT_CORPUS();
    const std::string text = read_file(std::string(NMEAMON_CORPUS_DIR) + "/ublox-zed-f9p-nmea.log");
    ASSERT_FALSE(text.empty());
    // The distinct RMC times, by a plain scan.
    std::set<std::string> times;
    for (std::size_t at = text.find("$GNRMC,"); at != std::string::npos; at = text.find("$GNRMC,", at + 1))
        times.insert(text.substr(at + 7, 6));
    capture_clock clock;
    clock.set_pace(0, 1, 1);
    feed(clock, text);
    clock.finish();
    EXPECT_EQ(clock.last_second() + 1, static_cast<std::int64_t>(times.size()));
    // With the bytes of each second at its start, the last goes when the
    // last second begins.
    const std::vector<std::uint64_t> due = replay(clock, text);
    EXPECT_EQ(due.back(), (times.size() - 1) * NS);
}

}  // namespace
