// The renderer's dispatch on the screen mode and the sentence-log screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/sample_sentences.h"
#include "tests/support/screen_fixture.h"

namespace {

// Every test starts from a monitor reset to log mode, so a test of another screen has to set
// screen_mode itself before it calls render.
class SentenceLogTest : public ScreenFixture {
protected:
    void SetUp() override { reset_monitor(SCREEN_LOG); }

    // Compares each row with a fully blank one and stops at the first that differs, so a single
    // stray character anywhere makes it false.
    static bool screen_blank() {
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            if (row(r) != full("")) {
                return false;
            }
        }
        return true;
    }
};

using sample::GGA;
using sample::GSV_2_OF_3;
using sample::RMC;

// Row 20 holds text that no GGA would overwrite, so finding it blank proves the clear. Row 4
// proves that the same render call goes on to log the sentence, after the clear and not before it.
TEST_F(SentenceLogTest, RedrawOnTheLogClearsTheScreenAndOpensTheLog) {
    console_goto(20, 1);
    console_print("Opened Com1:");
    screen_mode = SCREEN_LOG | REDRAW_PENDING;
    render(GGA);
    // The pending flag is gone and the plain mode is left, so the next render won't clear again.
    EXPECT_EQ(screen_mode, SCREEN_LOG);
    EXPECT_EQ(row(20), full(""));
    EXPECT_EQ(row(4), full(std::string("\"") + GGA + "\"    "));
}

// An RMC brings no satellites, so only the rings and their centre may appear. Row 23, where the
// satellite numbers go, has to stay blank.
TEST_F(SentenceLogTest, RedrawOnTheSatelliteScreenDrawsOnlyTheBackgroundForAnRmc) {
    console_goto(2, 1);
    console_print("old speed line");
    screen_mode = SCREEN_SATS | REDRAW_PENDING;
    render(RMC);
    EXPECT_EQ(screen_mode, SCREEN_SATS);
    EXPECT_EQ(row(2), full(""));
    EXPECT_EQ(screen_char(11, 20), '*');
    EXPECT_EQ(screen_char(4, 20), '.');
    // The plot is symmetric about the '*' in column 20: the inner ring crosses at columns 16 and
    // 24, the outer one at 11 and 29.
    EXPECT_EQ(row(11), full("          .    .   *   .    ."));
    EXPECT_EQ(row(23), full(""));
}

// A GSV is of no use to the speed screen, yet it still triggers the pending clear and uses up the
// flag.
TEST_F(SentenceLogTest, RedrawOnTheSpeedScreenClearsAndWaitsForAnRmc) {
    console_goto(2, 1);
    console_print("Speed: 1.0    1.1");
    screen_mode = SCREEN_SPEED | REDRAW_PENDING;
    render(GSV_2_OF_3);
    EXPECT_EQ(screen_mode, SCREEN_SPEED);
    EXPECT_TRUE(screen_blank());
}

TEST_F(SentenceLogTest, RedrawOnTheWaypointScreenClearsWhateverTheSentence) {
    console_goto(5, 1);
    console_print("old list line");
    screen_mode = SCREEN_WAYPOINTS | REDRAW_PENDING;
    render(GGA);
    EXPECT_EQ(screen_mode, SCREEN_WAYPOINTS);
    EXPECT_TRUE(screen_blank());

    // The flag is raised a second time because the GGA used it up. Now a WPL arrives with the
    // clear, and it must be both listed and counted in that one call.
    screen_mode = SCREEN_WAYPOINTS | REDRAW_PENDING;
    render(sample::WPL);
    EXPECT_EQ(screen_mode, SCREEN_WAYPOINTS);
    EXPECT_EQ(row(1), full(std::string(sample::WPL) + "   "));
    EXPECT_EQ(wpts, 1);
}

TEST_F(SentenceLogTest, ModeWordOutsideTheTableDrawsNothingAndChangesNothing) {
    for (std::uint16_t mode : {1, 5, 129, 0x0100, 0x8080, 0xFFFF}) {
        SCOPED_TRACE(mode);
        screen_mode = mode;
        // Taken afresh for each mode, just before the two renders, so the comparison covers only
        // what they do.
        const std::uint64_t before = screen_generation();
        render(GGA);
        render(RMC);
        EXPECT_EQ(screen_generation(), before);
        EXPECT_EQ(screen_mode, mode);
    }
}

// Only a pointer to the sentence is kept, so the characters must outlive the test run; text owns
// its copy.
struct log_case {
    const char* sentence;
    int row;
    std::string text;  // the row's content, blank-padded to 80 columns
};

// GoogleTest prints a parameter through this operator, which makes a failing case readable instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const log_case& c) {
    return os << '"' << c.sentence << "\" on row " << c.row;
}

// TEST_P needs GetParam from the interface, while the base fixture supplies the log-mode SetUp and
// remains usable with TEST_F.
class SentenceLogRowTest : public SentenceLogTest, public ::testing::WithParamInterface<log_case> {};

// The screen starts blank, so trailing blanks in text look the same as the padding here. The tests
// that write over older rows are the ones that pin them down.
TEST_P(SentenceLogRowTest, SentenceLandsOnItsRowInItsFormat) {
    const log_case& c = GetParam();
    render(c.sentence);
    EXPECT_EQ(row(c.row), full(c.text));
    // Nothing else on the screen is written.
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        if (r != c.row) {
            EXPECT_EQ(row(r), full("")) << "row " << r;
        }
    }
}

// These live at namespace scope because the cases keep only their c_str() pointers. ZDA may have
// at most 78 characters: the padding is computed as 78 minus its size, which is unsigned and would
// wrap.
const std::string ZDA = sample::ZDA;
const std::string LONG_ZDA = "$GPZDA,201530.00,04,07,2002,00,00,EXTRA,FIELDS,THAT,RUN,PAST,THE,CUT,AT,SEVENTY-EIGHT";

// GSV and RTE rows come from the character at index 9, less 42 or 33: '1' is 49, giving 7 and 16,
// and '4' is 52, giving RTE row 19. A ',' is 44, hence rows 2 and 11.
INSTANTIATE_TEST_SUITE_P(
    Rows, SentenceLogRowTest,
    ::testing::Values(
        log_case{.sentence = sample::BOD_EMPTY, .row = 3, .text = std::string("\"") + sample::BOD_EMPTY + "\"    "},
        log_case{.sentence = "$GPGGA,1", .row = 4, .text = "\"$GPGGA,1\"    "},
        log_case{.sentence = "$GPGLL,1", .row = 5, .text = "\"$GPGLL,1\"    "},
        log_case{.sentence = "$GPGSA,1", .row = 6, .text = "\"$GPGSA,1\"    "},
        log_case{.sentence = "$GPGSV,3,1,11", .row = 7, .text = "F5  $GPGSV,3,1,11  "},
        log_case{.sentence = GSV_2_OF_3, .row = 8, .text = std::string("F5  ") + GSV_2_OF_3 + "  "},
        log_case{.sentence = "$GPGSV,3,3,11", .row = 9, .text = "F5  $GPGSV,3,3,11  "},
        log_case{.sentence = sample::RMB_EMPTY, .row = 10, .text = std::string("\"") + sample::RMB_EMPTY + "\"    "},
        log_case{.sentence = "$GPRMC,1", .row = 11, .text = "\"$GPRMC,1\"    "},
        log_case{.sentence = "$PGRMV,1", .row = 12, .text = "\"$PGRMV,1\"  "},
        log_case{.sentence = "$GPWPL,1", .row = 12, .text = "F8  $GPWPL,1  "},
        log_case{.sentence = "$PGRME,1", .row = 13, .text = "\"$PGRME,1\"    "},
        log_case{.sentence = "$PGRMM,1", .row = 14, .text = "\"$PGRMM,1\"    "},
        log_case{.sentence = "$PGRMZ,1", .row = 15, .text = "\"$PGRMZ,1\"    "},
        log_case{.sentence = "$GPRTE,2,1,c,0,W1,W2*12", .row = 16, .text = "\"$GPRTE,2,1,c,0,W1,W2*12\"    "},
        log_case{.sentence = "$GPRTE,4,4,c,0", .row = 19, .text = "\"$GPRTE,4,4,c,0\"    "},
        log_case{.sentence = "$GPVTG,1", .row = 20, .text = "\"$GPVTG,1\"    "},
        log_case{.sentence = "$GPBWC,1", .row = 21, .text = "\"$GPBWC,1\"    "},
        log_case{.sentence = "$GPXTE,1", .row = 22, .text = "\"$GPXTE,1\"    "},
        // A two-digit message count puts the "," at index 9.
        log_case{.sentence = "$GPGSV,12,1,40", .row = 2, .text = "F5  $GPGSV,12,1,40  "},
        log_case{.sentence = "$GPRTE,10,1,c", .row = 11, .text = "\"$GPRTE,10,1,c\"    "},
        // Everything else: cut or padded to 78, then one blank.
        log_case{.sentence = ZDA.c_str(), .row = 23, .text = ZDA + std::string(78 - ZDA.size(), ' ') + " "},
        log_case{.sentence = LONG_ZDA.c_str(), .row = 23, .text = LONG_ZDA.substr(0, 78) + " "},
        log_case{.sentence = "GPGGA,no dollar", .row = 23, .text = "GPGGA,no dollar"},
        log_case{.sentence = "$gpgga,1", .row = 23, .text = "$gpgga,1"},
        log_case{.sentence = "$GPGG", .row = 23, .text = "$GPGG"}, log_case{.sentence = "", .row = 23, .text = ""},
        // Too short to carry a message number.
        log_case{.sentence = "$GPGSV,3,", .row = 23, .text = "$GPGSV,3,"},
        log_case{.sentence = "$GPRTE", .row = 23, .text = "$GPRTE"}));

TEST_F(SentenceLogTest, MessageNumberOffTheScreenWritesNothing) {
    // A blank at index 9 gives row -10, a letter a row beyond the screen.
    render("$GPGSV,3, ,11");
    // 'z' is 122, so the row would be 122 - 33 = 89.
    render("$GPRTE,2,z,c");
    EXPECT_TRUE(screen_blank());
}

// Both types share row 12, and a write covers only its own length. The WPL line takes 17 columns,
// so columns 18 to 31 still show the end of the PGRMV line.
TEST_F(SentenceLogTest, LastOfPgrmvAndWplHoldsRowTwelveOverTheOldTail) {
    const std::string pgrmv = "$PGRMV,0.0,0.0,0.0*5C,LONGER";
    render(pgrmv.c_str());
    render("$GPWPL,1*00");
    const std::string wpl_line = "F8  $GPWPL,1*00  ";
    const std::string old_line = "\"" + pgrmv + "\"  ";
    EXPECT_EQ(row(12), full(wpl_line + old_line.substr(wpl_line.size())));
}

// The GLL goes first because its row 5 lies directly below the GGA's and shows whether anything
// spilled over.
TEST_F(SentenceLogTest, QuotedLineLongerThanTheRowSpillsOntoTheNext) {
    render("$GPGLL,4916.45,N,12311.12,W,225444,A");
    const std::string gll_row = row(5);

    // 74 characters: quotes and four blanks fill the row exactly.
    const std::string gga74 = "$GPGGA," + std::string(74 - 7, '9');
    // 74 characters, two quotes and four blanks make 80, so row 5 must be untouched.
    render(gga74.c_str());
    EXPECT_EQ(row(4), "\"" + gga74 + "\"    ");
    EXPECT_EQ(row(5), gll_row);

    // 75 characters: the last blank lands in column 1 of the GLL's row.
    const std::string gga75 = "$GPGGA," + std::string(75 - 7, '8');
    // One more character makes 81: row 4 keeps three of the four blanks, and the fourth replaces
    // the opening quote of the GLL line.
    render(gga75.c_str());
    EXPECT_EQ(row(4), "\"" + gga75 + "\"   ");
    EXPECT_EQ(row(5), " " + gll_row.substr(1));
}

}  // namespace
