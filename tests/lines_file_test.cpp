// Line attachments: a capture's pacing at the programmed speed and by its
// own clock, its replay controls, --fast and --loop, and the status line's
// text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/status.h"
#include "lines/lines.h"
#include "machine/host.h"
#include "machine/line.h"
#include "machine/pc.h"
#include "tests/support/machine_harness.h"
#include "machine/uart.h"
#include "lines/file_line.h"
#include "tests/support/capture_text.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

constexpr std::uint64_t CHAR_4800_NS = 2'083'333;  // 10 bits at 4800 baud

class FileLine : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        path_ = (dir_ / "capture.log").string();
        std::ofstream(path_, std::ios::binary) << std::string(1000, 'x');
    }
    void TearDown() override {
        delete line_;
        machine_reset_for_tests();
    }

    serial_line* make(line_config config) {
        std::string error;
        line_ = lines_create(("file:" + path_).c_str(), config, error);
        EXPECT_NE(line_, nullptr) << error;
        return line_;
    }
    // The bytes handed over at `now_ns` under the per-wake limit.
    int take(std::uint64_t now_ns, int limit = 255) {
        const std::uint8_t* data = nullptr;
        return line_->receive(now_ns, data, limit);
    }

    temp_dir dir_{"lines-file"};
    std::string path_;
    serial_line* line_ = nullptr;
};

TEST_F(FileLine, PacedAtTheProgrammedSpeed) {
    make({.virtual_time = false, .fast = false, .loop = false, .pace_line = true});
    line_->settings_changed(line_settings{24, 0x03, 0x09, CHAR_4800_NS});
    EXPECT_EQ(take(0), 0);
    EXPECT_EQ(line_->next_due(0), CHAR_4800_NS);
    EXPECT_EQ(take(10 * CHAR_4800_NS), 10);
    EXPECT_EQ(take(10 * CHAR_4800_NS), 0);
    EXPECT_EQ(line_->next_due(10 * CHAR_4800_NS), 11 * CHAR_4800_NS);
    // Twice the speed from here on; what was sent at the old speed stays sent.
    clock_virtual_ns = 20 * CHAR_4800_NS;
    line_->settings_changed(line_settings{12, 0x03, 0x09, CHAR_4800_NS / 2, clock_virtual_ns});
    EXPECT_EQ(take(20 * CHAR_4800_NS), 10);
    EXPECT_EQ(take(21 * CHAR_4800_NS), 2);
}

TEST_F(FileLine, BacklogAfterAStallIsAtMostOneSecond) {
    make({.virtual_time = false, .fast = false, .loop = false, .pace_line = true});
    line_->settings_changed(line_settings{24, 0x03, 0x09, CHAR_4800_NS});
    const std::uint64_t ten_seconds = 10'000'000'000;
    // 480 characters a second, plus the one under way.
    EXPECT_EQ(take(ten_seconds), 255);
    EXPECT_EQ(take(ten_seconds), 481 - 255);
    EXPECT_EQ(take(ten_seconds), 0);
}

TEST_F(FileLine, FastAndVirtualTimeAreNotPacedAndEnd) {
    for (line_config config : {line_config{.virtual_time = false, .fast = true, .loop = false},
                               line_config{.virtual_time = true, .fast = false, .loop = false}}) {
        delete line_;
        make(config);
        EXPECT_EQ(line_->next_due(0), 0u);
        int total = 0;
        for (int n; (n = take(0)) > 0;) {
            EXPECT_LE(n, 255);
            total += n;
        }
        EXPECT_EQ(total, 1000);
        EXPECT_TRUE(line_->ended());
        EXPECT_EQ(line_->next_due(0), TIME_NEVER);
    }
}

TEST_F(FileLine, LoopStartsAgainAtTheEnd) {
    make({.virtual_time = true, .fast = false, .loop = true});
    // Each pass over the 1000 bytes: 255, 255, 255 and the last 235.
    int total = 0;
    for (int i = 0; i < 12; ++i) total += take(0);
    EXPECT_EQ(total, 3000);
    EXPECT_FALSE(line_->ended());
}

TEST_F(FileLine, NotesAreNotHandedOverUnlessAsSent) {
    for (const note_case& c : note_cases()) {
        for (const bool as_sent : {false, true}) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.capture;
            delete line_;
            make({.virtual_time = true, .fast = false, .loop = false, .as_sent = as_sent});
            std::string got;
            for (int calls = 0; !line_->ended() && calls < 10'000; ++calls) {
                const std::uint8_t* data = nullptr;
                const int n = line_->receive(0, data, 255);
                got.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(std::max(n, 0)));
            }
            EXPECT_TRUE(line_->ended()) << c.name;
            EXPECT_EQ(got, as_sent ? c.capture : c.replayed) << c.name << (as_sent ? ", as sent" : "");
        }
    }
}

TEST_F(FileLine, ALoopIsReadByTheReaderOnce) {
    make({.virtual_time = true, .fast = false, .loop = true});
    kept_reader reader;
    ASSERT_TRUE(file_line_read_by(line_, reader));
    for (int i = 0; i < 12; ++i) (void)take(0);
    EXPECT_EQ(reader.bytes, std::string(1000, 'x'));
    EXPECT_EQ(reader.ends, 1);
    EXPECT_FALSE(file_line_read_by(line_none(), reader));
}

// A replay in real time reads ahead: once it has read every byte the file
// had, the reader has the whole capture, though little went out yet.
TEST_F(FileLine, TheReaderHasTheWholeCaptureOnceItIsRead) {
    make({.virtual_time = false, .fast = false, .loop = false, .pace_line = true});
    kept_reader reader;
    ASSERT_TRUE(file_line_read_by(line_, reader));
    line_->settings_changed(line_settings{24, 0x03, 0x09, CHAR_4800_NS});
    EXPECT_EQ(take(10 * CHAR_4800_NS), 10);
    EXPECT_EQ(reader.bytes, std::string(1000, 'x'));
    EXPECT_EQ(reader.ends, 1);
    EXPECT_FALSE(line_->ended());
}

TEST_F(FileLine, DescribesItsProgress) {
    make({.virtual_time = true, .fast = false, .loop = false});
    (void)take(0, 250);
    char text[128];
    line_->describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "file:" + path_ + " 25%");
}

TEST(StatusText, NamesThePortTheProgramDrivesAndItsLine) {
    machine_reset_for_tests();
    test_line line;
    wire_line(1, &line);
    char text[160];
    status_full_text(text, sizeof text);
    EXPECT_STREQ(text, "no serial port in use");
    outb(0x2FB, 0x80);
    outb(0x2F8, 0x18);
    outb(0x2FB, 0x1B);  // 8 data bits, even parity, 1 stop bit
    outb(0x2FC, 0x09);
    uart_receive(uarts[1], 'A');
    status_full_text(text, sizeof text);
    EXPECT_STREQ(text, "COM2 4800 8E1 DTR OUT2 | test | in 1 out 0 overruns 0");
    status_full_text(text, 8);
    EXPECT_STREQ(text, "COM2 48");
    machine_reset_for_tests();
}

// ---- the capture's own clock ------------------------------------------------

constexpr std::uint64_t SECOND_NS = 1'000'000'000;
// 40% of what 4800 baud 8N1 carries in a second.
constexpr std::size_t LOAD_40_BYTES = 192;
constexpr int CAPTURE_SECONDS = 30;

// A real-time replay of a capture, on a clock the test turns: at every step
// the clock goes to the time the line says its next bytes are due.
class PacedReplay : public ::testing::Test {
protected:
    void TearDown() override {
        delete line_;
        machine_reset_for_tests();
    }

    // The capture `text`, replayed in real time at 4800 baud.
    void make(const std::string& text, line_config config = {.virtual_time = false, .fast = false, .loop = false}) {
        machine_reset_for_tests();
        capture_ = text;
        const std::string path = (dir_ / "capture.log").string();
        std::ofstream(path, std::ios::binary) << text;
        std::string error;
        line_ = lines_create(("file:" + path).c_str(), config, error);
        ASSERT_NE(line_, nullptr) << error;
        line_->settings_changed(line_settings{24, 0x03, 0x09, CHAR_4800_NS});
        control_ = file_line_control(line_);
    }

    // Takes what is due, then moves the clock on to the next due time, until
    // `bytes` more have gone out or nothing more is due; each byte's time is
    // kept. False when the line stopped short.
    bool run(std::size_t bytes = SIZE_MAX) {
        const std::size_t goal = bytes == SIZE_MAX ? SIZE_MAX : sent_.size() + bytes;
        for (int steps = 0; steps < 1'000'000 && sent_.size() < goal; ++steps) {
            const std::uint8_t* data = nullptr;
            const int limit = static_cast<int>(std::min<std::size_t>(255, goal - sent_.size()));
            const int n = line_->receive(now_, data, limit);
            for (int i = 0; i < n; ++i) {
                at_.push_back(now_);
                sent_.push_back(static_cast<char>(data[i]));
            }
            if (line_->ended()) return goal == SIZE_MAX;
            const std::uint64_t due = line_->next_due(now_);
            if (due == TIME_NEVER) return false;
            if (due > now_) now_ = due;
        }
        return sent_.size() == goal;
    }

    // When the byte that begins `part` (its first occurrence from `from`) went out.
    std::uint64_t time_of(const std::string& part, std::size_t from = 0) const {
        const std::size_t at = sent_.find(part, from);
        EXPECT_NE(at, std::string::npos) << part;
        return at == std::string::npos ? 0 : at_[at];
    }

    temp_dir dir_{"lines-paced"};
    std::string capture_;
    serial_line* line_ = nullptr;
    replay_control* control_ = nullptr;
    std::uint64_t now_ = 0;
    std::string sent_;
    std::vector<std::uint64_t> at_;
};

std::string seconds_capture(int seconds, std::size_t bytes_each, bool timed = true, int first = 0) {
    std::string text;
    for (int s = first; s < first + seconds; ++s) text += capture_second(s, bytes_each, timed);
    return text;
}

TEST_F(PacedReplay, ThirtySecondsAtFortyPercentTakeThirtySeconds) {
    make(seconds_capture(CAPTURE_SECONDS, LOAD_40_BYTES));
    ASSERT_TRUE(run());
    EXPECT_EQ(sent_, capture_);
    // Each second's bytes go out in that second: its RMC at its start, its
    // last byte well before the next one (at 40% load, 0.4 s in).
    for (int s = 0; s < CAPTURE_SECONDS; ++s) {
        const std::uint64_t rmc = time_of(rmc_at(noon_plus(s)));
        EXPECT_GE(rmc, s * SECOND_NS) << "second " << s;
        EXPECT_LT(rmc, s * SECOND_NS + SECOND_NS / 10) << "second " << s;
    }
    EXPECT_GE(at_.back(), (CAPTURE_SECONDS - 1) * SECOND_NS);
    EXPECT_LT(at_.back(), CAPTURE_SECONDS * SECOND_NS);
}

TEST_F(PacedReplay, WithoutTimesOrWithPaceLineItTakesItsLineRateTime) {
    const std::string untimed = seconds_capture(CAPTURE_SECONDS, LOAD_40_BYTES, false);
    const std::string timed = seconds_capture(CAPTURE_SECONDS, LOAD_40_BYTES);
    for (const auto& [text, pace_line] : {std::pair{untimed, false}, std::pair{timed, true}}) {
        sent_.clear();
        at_.clear();
        now_ = 0;
        delete line_;
        line_ = nullptr;
        make(text, {.virtual_time = false, .fast = false, .loop = false, .pace_line = pace_line});
        ASSERT_TRUE(run());
        EXPECT_EQ(sent_, text);
        // Back to back at 480 bytes a second: 5760 bytes in 12 s, not 30.
        EXPECT_GE(at_.back(), (text.size() - 1) * CHAR_4800_NS) << "pace_line " << pace_line;
        EXPECT_LE(at_.back(), (text.size() + 1) * CHAR_4800_NS) << "pace_line " << pace_line;
    }
}

// After a sentence's first byte, the rest of it is due as one batch: at the
// time its line feed goes out when taken byte by byte.
TEST_F(PacedReplay, TheRestOfASentenceIsDueAsOneBatch) {
    const std::string timed = seconds_capture(2, LOAD_40_BYTES);
    for (const bool pace_line : {false, true}) {
        const line_config config{.virtual_time = false, .fast = false, .loop = false, .pace_line = pace_line};
        std::vector<std::uint64_t> by_byte;
        for (const bool whole : {true, false}) {
            sent_.clear();
            at_.clear();
            now_ = 0;
            delete line_;
            line_ = nullptr;
            make(timed, config);
            ASSERT_TRUE(whole ? run() : run(1));
            if (whole) by_byte = at_;
        }
        const std::uint64_t line_feed = by_byte[timed.find('\n')];
        EXPECT_GT(line_feed, line_->next_due(now_)) << "pace_line " << pace_line;
        EXPECT_EQ(line_->batch_due(now_), line_feed) << "pace_line " << pace_line;
    }
}

// A line that says it is due now has bytes to give now, also where the
// replay reads on past its first block of the file: a halt that wakes for it
// never finds nothing.
TEST_F(PacedReplay, ALineDueNowHasBytesAcrossTheFilesBlocks) {
    // About 75 KiB: more than one block of the file.
    make(seconds_capture(400, LOAD_40_BYTES));
    int empty_looks = 0;
    for (int steps = 0; steps < 1'000'000; ++steps) {
        const std::uint8_t* data = nullptr;
        const int n = line_->receive(now_, data, 255);
        sent_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        if (n == 0) ++empty_looks;
        if (line_->ended()) break;
        const std::uint64_t due = line_->next_due(now_);
        ASSERT_NE(due, TIME_NEVER);
        if (due > now_) now_ = due;
    }
    EXPECT_EQ(sent_, capture_);
    EXPECT_EQ(empty_looks, 0);
}

// Every byte's time on a small capture, worked out from the pacing's rules:
// bytes before the first time at the line rate from 0; capture second s at
// (bytes before) line times + s seconds; within a second, bytes a line time
// apart, or a second's share apart where the line cannot carry them in it.
TEST_F(PacedReplay, EachByteGoesAtItsSecondsStartPlusItsPlaceInIt) {
    struct part {
        int second;         // capture second; -1: before the first time
        std::size_t bytes;  // 600: more than 4800 baud carries in a second
    };
    const part parts[] = {{-1, 100}, {0, 150}, {1, 150}, {3, 150}, {4, 600}, {5, 150}};
    std::string text;
    for (const part& p : parts) text += capture_second(std::max(p.second, 0), p.bytes, p.second >= 0);
    ASSERT_EQ(text.size(), 1300u) << "the fixture's parts have the sizes given";
    for (const std::uint64_t speed : {1U, 4U}) {
        sent_.clear();
        at_.clear();
        now_ = 0;
        delete line_;
        line_ = nullptr;
        make(text);
        control_->set_speed(static_cast<unsigned>(speed), 1);
        ASSERT_TRUE(run());
        ASSERT_EQ(sent_, capture_);
        const std::uint64_t byte = CHAR_4800_NS / speed;
        const std::uint64_t second = SECOND_NS / speed;
        std::size_t offset = 0;
        for (const part& p : parts) {
            const std::uint64_t start =
                p.second < 0 ? 0 : parts[0].bytes * byte + static_cast<std::uint64_t>(p.second) * second;
            const std::uint64_t step = std::min<std::uint64_t>(byte, second / p.bytes);
            for (std::size_t i = 0; i < p.bytes; ++i, ++offset)
                ASSERT_EQ(at_[offset], start + i * step) << "x" << speed << " second " << p.second << " byte " << i;
        }
    }
}

TEST_F(PacedReplay, AJumpOrADayChangeInTheTimesIsCrossedWithoutWaiting) {
    // An hour's jump at 12:00:05, then midnight backwards: 23:59:58 after 13:00:04.
    std::string text = seconds_capture(5, LOAD_40_BYTES);
    text += seconds_capture(5, LOAD_40_BYTES, true, 3600);
    text += capture_second(0, LOAD_40_BYTES).replace(7, 6, "235958");
    ASSERT_EQ(text.find("235958"), text.size() - LOAD_40_BYTES + 7) << "the RMC's time is where it is replaced";
    make(text);
    ASSERT_TRUE(run());
    // 4 s within the first run, the jump as soon as the line is free, 4 s
    // within the second run, the day change at once: about 9 s, not an hour.
    const std::uint64_t after_jump = time_of(rmc_at(noon_plus(3600)));
    EXPECT_LT(after_jump - time_of(rmc_at(noon_plus(4))), SECOND_NS);
    EXPECT_LT(time_of("235958") - time_of(rmc_at(noon_plus(3604))), SECOND_NS);
    EXPECT_GE(at_.back(), 8 * SECOND_NS);
    EXPECT_LT(at_.back(), 10 * SECOND_NS);
}

TEST_F(PacedReplay, PauseHoldsAndAStepGivesOneSentence) {
    make(seconds_capture(10, LOAD_40_BYTES));
    ASSERT_NE(control_, nullptr);
    ASSERT_TRUE(run(rmc_at(noon_plus(0)).size()));
    control_->pause(true);
    EXPECT_EQ(line_->next_due(now_), TIME_NEVER);
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(line_->receive(now_ + 5 * SECOND_NS, data, 255), 0);
    char text[256];
    line_->describe(text, sizeof text);
    EXPECT_THAT(std::string(text), ::testing::EndsWith(" 12:00:00 paused"));
    // A step hands over the next sentence whole, and only it.
    const std::string next = capture_.substr(sent_.size(), capture_.find('$', sent_.size() + 1) - sent_.size());
    control_->step();
    EXPECT_FALSE(run());
    EXPECT_EQ(sent_, capture_.substr(0, sent_.size()));
    EXPECT_EQ(sent_.substr(rmc_at(noon_plus(0)).size()), next);
    // Resumed, the replay goes on from there at its own pace.
    control_->pause(false);
    ASSERT_TRUE(run());
    EXPECT_EQ(sent_, capture_);
}

TEST_F(PacedReplay, FourTimesFasterTakesAQuarterOfTheTime) {
    make(seconds_capture(CAPTURE_SECONDS, LOAD_40_BYTES));
    ASSERT_NE(control_, nullptr);
    control_->set_speed(4, 1);
    ASSERT_TRUE(run());
    EXPECT_EQ(sent_, capture_);
    EXPECT_GE(at_.back(), (CAPTURE_SECONDS - 1) * SECOND_NS / 4);
    EXPECT_LT(at_.back(), CAPTURE_SECONDS * SECOND_NS / 4);
    char text[256];
    line_->describe(text, sizeof text);
    EXPECT_THAT(std::string(text), ::testing::EndsWith(" 100% 12:00:29 x4"));
}

// A receiver that sends more than 4800 baud carries (four systems' GSV at
// a higher speed) is replayed in its own time all the same: a capture second
// a second, at x1 and x4, its bytes spread over the second.
TEST_F(PacedReplay, ASecondDenserThanTheLineTakesItsOwnSecond) {
    constexpr std::size_t DENSE_BYTES = 2000;  // four times what the line carries
    for (const unsigned speed : {1U, 4U}) {
        sent_.clear();
        at_.clear();
        now_ = 0;
        delete line_;
        line_ = nullptr;
        make(seconds_capture(CAPTURE_SECONDS, DENSE_BYTES));
        control_->set_speed(speed, 1);
        ASSERT_TRUE(run());
        EXPECT_EQ(sent_, capture_);
        for (int s = 0; s < CAPTURE_SECONDS; ++s) {
            const std::uint64_t rmc = time_of(rmc_at(noon_plus(s)));
            EXPECT_GE(rmc, s * SECOND_NS / speed) << "second " << s << " x" << speed;
            EXPECT_LT(rmc, (s * SECOND_NS + SECOND_NS / 10) / speed) << "second " << s << " x" << speed;
        }
        EXPECT_LT(at_.back(), CAPTURE_SECONDS * SECOND_NS / speed) << "x" << speed;
    }
}

// A dense multi-system capture (about 2 kB a second) at x1: capture seconds
// by its RMC times against the seconds the replay took, within 10%.
TEST_F(PacedReplay, ADenseCorpusCaptureRunsInRealTime) {
    SKIP_WITHOUT_CORPUS();
    make(read_file(std::filesystem::path(NMEAMON_CORPUS_DIR) / "ublox-zed-f9p-nmea.log"));
    ASSERT_TRUE(run());
    // 00:39:56 to 00:40:24 by its first and last RMC.
    const double capture_seconds = 28.0;
    const double wall_seconds =
        static_cast<double>(time_of("$GNRMC,004024.00") - time_of("$GNRMC,003956.00")) / static_cast<double>(SECOND_NS);
    EXPECT_NEAR(capture_seconds / wall_seconds, 1.0, 0.1) << wall_seconds << " s";
}

TEST_F(PacedReplay, SeeksGoBySecondsOfCaptureTime) {
    make(seconds_capture(CAPTURE_SECONDS, LOAD_40_BYTES));
    ASSERT_NE(control_, nullptr);
    const std::string second_15 = rmc_at(noon_plus(15));
    ASSERT_TRUE(run(capture_.find(second_15) + second_15.size()));
    char text[256];
    line_->describe(text, sizeof text);
    // 15 seconds of 192 bytes and an RMC of the 30 replayed.
    const std::size_t percent = (15 * LOAD_40_BYTES + second_15.size()) * 100 / capture_.size();
    EXPECT_THAT(std::string(text), ::testing::EndsWith(" " + std::to_string(percent) + "% 12:00:15 x1"));
    struct seek_case {
        const char* name;
        void (*act)(replay_control&);
        int second;  // whose RMC comes next
    };
    for (const seek_case& c : {
             seek_case{"back 10 s", [](replay_control& r) { r.seek(-10); }, 5},
             seek_case{"forward 10 s", [](replay_control& r) { r.seek(10); }, 15},
             seek_case{"forward 60 s: the last second", [](replay_control& r) { r.seek(60); }, 29},
             seek_case{"to the start", [](replay_control& r) { r.to_start(); }, 0},
             seek_case{"back from the start", [](replay_control& r) { r.seek(-10); }, 0},
         }) {
        c.act(*control_);
        const std::uint64_t before = now_;
        const std::size_t from = sent_.size();
        const std::string rmc = rmc_at(noon_plus(c.second));
        ASSERT_TRUE(run(rmc.size())) << c.name;
        EXPECT_EQ(sent_.substr(from), rmc) << c.name;
        // Its second starts at once, not a second later.
        EXPECT_EQ(at_[from], before) << c.name;
    }
}

// Seeks back and forward read nothing twice and nothing out of order; the
// notes between the seconds are the reader's, not the UART's.
TEST_F(PacedReplay, AReaderReadsTheCaptureOnceWhateverTheSeeks) {
    std::string text;
    for (int s = 0; s < CAPTURE_SECONDS; ++s)
        text += "# second " + std::to_string(s) + "\n" + capture_second(s, LOAD_40_BYTES);
    make(text);
    kept_reader reader;
    ASSERT_TRUE(file_line_read_by(line_, reader));
    ASSERT_NE(control_, nullptr);
    const std::string second_15 = rmc_at(noon_plus(15));
    ASSERT_TRUE(run(without_notes(text).find(second_15) + second_15.size()));
    control_->seek(-10);
    ASSERT_TRUE(run(second_15.size()));
    control_->seek(60);
    control_->to_start();
    ASSERT_TRUE(run());
    EXPECT_TRUE(reader.bytes == text) << "the reader's bytes differ from the capture";
    EXPECT_EQ(reader.ends, 1);
    EXPECT_EQ(sent_.find('#'), std::string::npos);
    EXPECT_TRUE(sent_.substr(sent_.size() - without_notes(text).size()) == without_notes(text));
}

TEST_F(PacedReplay, AVirtualTimeReplayHasNoControlsAndNoClock) {
    make(seconds_capture(3, LOAD_40_BYTES), {.virtual_time = true, .fast = false, .loop = false});
    EXPECT_EQ(control_, nullptr);
    ASSERT_TRUE(run());
    char text[256];
    line_->describe(text, sizeof text);
    EXPECT_THAT(std::string(text), ::testing::EndsWith("capture.log 100%"));
}

}  // namespace
