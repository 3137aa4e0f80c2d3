// Line attachments: a capture's pacing at the programmed speed, --fast and
// --loop, and the status line's text.
#include <gtest/gtest.h>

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
#include "tests/support/files.h"

namespace {

constexpr std::uint64_t CHAR_4800_NS = 2'083'333;  // 10 bits at 4800 baud

class FileLine : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset_for_tests();
        path_ = (dir_ / "capture.log").string();
        std::ofstream(path_, std::ios::binary) << std::string(1000, 'x');
    }
    void TearDown() override {
        delete line_;
        pc_reset_for_tests();
    }

    serial_line* make(line_config config) {
        char error[256];
        line_ = lines_create(("file:" + path_).c_str(), config, error, sizeof error);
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

TEST_F(FileLine, DescribesItsProgress) {
    make({.virtual_time = true, .fast = false, .loop = false});
    (void)take(0, 250);
    char text[128];
    line_->describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "file:" + path_ + " 25%");
}

TEST(StatusText, NamesThePortTheProgramDrivesAndItsLine) {
    pc_reset_for_tests();
    test_line line;
    wire_line(1, &line);
    char text[160];
    pc_status_text(text, sizeof text);
    EXPECT_STREQ(text, "no serial port in use");
    outb(0x2FB, 0x80);
    outb(0x2F8, 0x18);
    outb(0x2FB, 0x1B);  // 8 data bits, even parity, 1 stop bit
    outb(0x2FC, 0x09);
    uart_receive(uarts[1], 'A');
    pc_status_text(text, sizeof text);
    EXPECT_STREQ(text, "COM2 4800 8E1 DTR OUT2 | test | in 1 out 0 overruns 0");
    pc_status_text(text, 8);
    EXPECT_STREQ(text, "COM2 48");
    pc_reset_for_tests();
}

}  // namespace
