// The speed and position screen, with the unit-test build's settings (the
// second figure multiplied by 1.15, two bar rows).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/screen_fixture.h"

namespace {

// Checks the speed screen's text lines, sentence echo and two star bars after an RMC sentence is
// rendered. The lines and bars are drawn from the global fix record, while the echo comes from the
// sentence text, so some tests fill fix by hand and render an unrelated RMC. Others go through
// receive, which decodes first and renders second. Successive fixes are drawn over one another
// without a reset, so the tests also fix what happens to old text when a line gets shorter or the
// echo wraps.
constexpr const char* RMC = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

class SpeedScreenTest : public ScreenFixture {
protected:
    void SetUp() override { reset_monitor(SCREEN_SPEED); }

    // The fix record as the decoder leaves it for RMC.
    static void set_fix_of_rmc() {
        // Positions keep the sentence's own figures, 4807.038 and not a converted number of
        // degrees. Members not named here are reset by the assignment.
        fix = {
            .time = 123519, .latitude = 4807.038, .longitude = 1131.0, .speed = 22.4F, .course = 84.4F, .date = 230394};
    }

    // A bar row of `stars` stars in its 39 cells.
    static std::string bar(int stars) { return full(std::string(stars, '*') + std::string(39 - stars, ' ')); }
};

TEST_F(SpeedScreenTest, RmcDrawsTheFiveLinesTheSentenceAndTwoBars) {
    set_fix_of_rmc();
    render(RMC);
    EXPECT_EQ(row(1), full(""));
    // The second figure is 22.4 x 1.15 = 25.76, printed with one decimal.
    EXPECT_EQ(row(2), full("Speed: 22.4    25.8"));
    EXPECT_EQ(row(3), full("3/23/94 12:35:19"));
    EXPECT_EQ(row(4), full("4807.0380 1131.0000"));
    EXPECT_EQ(row(5), full("Hdg: 84.4"));
    // The echo is the sentence in quotes followed by four spaces, six characters more than the
    // sentence. RMC has 68, so the echo takes 74 of the 80 columns and the bars start on row 7.
    EXPECT_EQ(row(6), full(std::string("\"") + RMC + "\"    "));
    EXPECT_EQ(row(7), bar(12));
    EXPECT_EQ(row(8), bar(5));
    EXPECT_EQ(row(9), full(""));
    EXPECT_EQ(screen_cursor_row(), 9);
    EXPECT_EQ(screen_cursor_col(), 1);
}

// Date and time are plain integers in the order day, month, year and hour, minute, second. Leading
// zeros are lost, so 10105 means day 1, month 1, year 05.
struct date_time_case {
    std::int32_t date;
    std::int32_t time;
    std::string line;
};

std::ostream& operator<<(std::ostream& os, const date_time_case& c) {
    return os << "date " << c.date << " time " << c.time;
}

class SpeedDateTimeTest : public SpeedScreenTest, public ::testing::WithParamInterface<date_time_case> {};

// The sentence rendered is the same in each case; the expected line follows fix alone. Day and
// year are padded to two places with a space and the month is not, so 10105 reads 1/ 1/ 5, while
// 10203 becomes 01:02:03.
TEST_P(SpeedDateTimeTest, DateReadsMonthDayYearAndTimeIsZeroPadded) {
    fix.date = GetParam().date;
    fix.time = GetParam().time;
    render(RMC);
    EXPECT_EQ(row(3), full(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Dates, SpeedDateTimeTest,
                         ::testing::Values(date_time_case{.date = 230394, .time = 123519, .line = "3/23/94 12:35:19"},
                                           date_time_case{.date = 10105, .time = 10203, .line = "1/ 1/ 5 01:02:03"},
                                           date_time_case{.date = 311299, .time = 235959, .line = "12/31/99 23:59:59"},
                                           date_time_case{.date = 0, .time = 0, .line = "0/ 0/ 0 00:00:00"}));

// Both star counts must be from 0 to 39, because bar() subtracts them from 39 to get the length of
// the blank part.
struct bar_case {
    float speed;
    int first;
    int second;
};

std::ostream& operator<<(std::ostream& os, const bar_case& c) { return os << "speed " << c.speed; }

class SpeedBarTest : public SpeedScreenTest, public ::testing::WithParamInterface<bar_case> {};

TEST_P(SpeedBarTest, StarsWhileTheCellIsBelowTheDividedSpeed) {
    // A full pair of bars first, to show that every cell is rewritten.
    fix.speed = 500.0F;
    render(RMC);
    fix.speed = GetParam().speed;
    render(RMC);
    EXPECT_EQ(row(7), bar(GetParam().first));
    EXPECT_EQ(row(8), bar(GetParam().second));
}

// The counts fit a cell i, from 0, being starred while i is below speed / 2 in the first bar and
// speed / 5 in the second. At 10.0 that is 5 and 2 stars; at 10.1 the limits are 5.05 and 2.02, so
// 6 and 3. The bars fill up just above 76 and 190, and a negative speed stars nothing.
INSTANTIATE_TEST_SUITE_P(Speeds, SpeedBarTest,
                         ::testing::Values(bar_case{.speed = 22.4F, .first = 12, .second = 5},
                                           bar_case{.speed = 10.0F, .first = 5, .second = 2},
                                           bar_case{.speed = 10.1F, .first = 6, .second = 3},
                                           bar_case{.speed = 0.0F, .first = 0, .second = 0},
                                           bar_case{.speed = -4.0F, .first = 0, .second = 0},
                                           bar_case{.speed = 0.1F, .first = 1, .second = 1},
                                           bar_case{.speed = 76.0F, .first = 38, .second = 16},
                                           bar_case{.speed = 76.1F, .first = 39, .second = 16},
                                           bar_case{.speed = 190.0F, .first = 39, .second = 38},
                                           bar_case{.speed = 190.1F, .first = 39, .second = 39}));

// Each fix decoded and drawn as the monitor does with a received RMC.
void receive(const std::string& sentence) {
    // Decoding has to come first: the render reads fix, and in the other order it would show the
    // previous sentence's values.
    decode_sentence(sentence.c_str(), static_cast<std::int16_t>(sentence.size()));
    render_sentence(sentence.c_str(), static_cast<std::int16_t>(sentence.size()));
}

struct overwrite_case {
    const char* what;
    const char* first;
    const char* second;
    std::array<const char*, 4> rows;  // rows 2 to 5 after the second fix
};

std::ostream& operator<<(std::ostream& os, const overwrite_case& c) { return os << c.what; }

class SpeedOverwriteTest : public SpeedScreenTest, public ::testing::WithParamInterface<overwrite_case> {};

// The screen is not reset between the two fixes, and whole rows are compared, so a digit or sign
// left over at the end of a line is caught. A southern latitude, for instance, is one character
// wider because of its minus sign.
TEST_P(SpeedOverwriteTest, NarrowerLineOverAWiderOneLeavesNothingOfIt) {
    receive(GetParam().first);
    receive(GetParam().second);
    for (int r = 2; r <= 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row(r), full(GetParam().rows[static_cast<std::size_t>(r - 2)]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, SpeedOverwriteTest,
    ::testing::Values(
        overwrite_case{.what = "speed 5.0 after 100.0",
                       .first = "$GPRMC,123519,A,4807.038,N,01131.000,E,100.0,084.4,230394,003.1,W*6A",
                       .second = "$GPRMC,123519,A,4807.038,N,01131.000,E,005.0,084.4,230394,003.1,W*6A",
                       .rows = {"Speed: 5.0    5.8", "3/23/94 12:35:19", "4807.0380 1131.0000", "Hdg: 84.4"}},
        overwrite_case{.what = "heading 0.0 after 180.5",
                       .first = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,180.5,230394,003.1,W*6A",
                       .second = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,000.0,230394,003.1,W*6A",
                       .rows = {"Speed: 22.4    25.8", "3/23/94 12:35:19", "4807.0380 1131.0000", "Hdg: 0.0"}},
        overwrite_case{.what = "north after south",
                       .first = "$GPRMC,123519,A,3345.1234,S,01131.000,E,022.4,084.4,230394,003.1,W*6A",
                       .second = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
                       .rows = {"Speed: 22.4    25.8", "3/23/94 12:35:19", "4807.0380 1131.0000", "Hdg: 84.4"}},
        overwrite_case{.what = "short date after a long one",
                       .first = "$GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,311299,003.1,W*6A",
                       .second = "$GPRMC,010203,A,4807.038,N,01131.000,E,022.4,084.4,010105,003.1,W*6A",
                       .rows = {"Speed: 22.4    25.8", "1/ 1/ 5 01:02:03", "4807.0380 1131.0000", "Hdg: 84.4"}}));

TEST_F(SpeedScreenTest, ShortEchoAfterAWrappedOneClearsTheWrapAndMovesTheBarsUp) {
    // 103 characters: the echo fills row 6 and goes on on row 7.
    const std::string wide =
        "$GPRMC,123519,A,4807.038,N,01131.000,E,100.0,084.4,230394,003.1,W,A,EXTRA,FIELDS,OF,A,NEWER,RECEIVER*6A";
    receive(wide);
    // 103 characters and the six around them make 109: 80 on row 6 and 29 on row 7, which pushes
    // the bars down to rows 8 and 9.
    const std::string echo = "\"" + wide + "\"    ";
    EXPECT_EQ(row(6), echo.substr(0, SCREEN_COLS));
    EXPECT_EQ(row(7), full(echo.substr(SCREEN_COLS)));
    EXPECT_EQ(row(8), bar(39));
    // At a speed of 100 the first bar is full and the second has 100 / 5 = 20 stars.
    EXPECT_EQ(row(9), bar(20));

    receive(RMC);
    EXPECT_EQ(row(6), full(std::string("\"") + RMC + "\"    "));
    EXPECT_EQ(row(7), bar(12));
    EXPECT_EQ(row(8), bar(5));
    // Below the second bar: not reached by this fix, kept as it was.
    EXPECT_EQ(row(9), bar(20));
    EXPECT_EQ(screen_cursor_row(), 9);
    EXPECT_EQ(screen_cursor_col(), 1);
}

TEST_F(SpeedScreenTest, EchoEndingInColumn80HasMovedOnAndBlanksNothing) {
    receive(RMC);
    // 74 characters: the echo with its quotes and spaces is exactly 80.
    const std::string exact = "$GPRMC,123519.000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.100,W*6A";
    receive(exact);
    EXPECT_EQ(row(6), "\"" + exact + "\"    ");
    // The newline after the wrap skips row 7, which keeps the earlier bar.
    EXPECT_EQ(row(7), bar(12));
    // Writing column 80 has already moved the cursor to row 7, so the newline takes it to row 8
    // and both bars stand one row lower than after a shorter echo.
    EXPECT_EQ(row(8), bar(12));
    EXPECT_EQ(row(9), bar(5));
    EXPECT_EQ(screen_cursor_row(), 10);
    EXPECT_EQ(screen_cursor_col(), 1);
}

// The two values are separated by one space and not set in fixed columns, so the minus sign and
// the wider figures simply lengthen the line.
TEST_F(SpeedScreenTest, SouthAndWestPrintSignedAndPushTheLongitudeRight) {
    fix.latitude = -3345.1234;
    fix.longitude = -11751.5;
    render(RMC);
    EXPECT_EQ(row(4), full("-3345.1234 -11751.5000"));
}

TEST_F(SpeedScreenTest, OtherSentencesLeaveTheScreenAlone) {
    // A complete fix is in place, so only the sentence type can keep the screen unchanged. Another
    // talker, lower case, a shortened prefix and an empty string must all be ignored.
    set_fix_of_rmc();
    const std::uint64_t before = screen_generation();
    for (const char* s : {"$GPGGA,123519,4807.038,N", "$GPRMB,A", "$GNRMC,123519,A", "$gprmc,1", "$GPRM", ""}) {
        render(s);
    }
    EXPECT_EQ(screen_generation(), before);
}

}  // namespace
