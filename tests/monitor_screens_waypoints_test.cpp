// The waypoint list: scanning waypoint-location sentences, merging them
// into the table by name and listing the table.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/screen_fixture.h"

namespace {

// Checks the waypoint screen, where rendering a WPL sentence both updates wpt_table and draws the
// result. A sentence is echoed and scanned; if all its fields are there, the name is looked up, an
// existing entry takes the new position or a new one is added, and the list is printed from row 3.
// Unlike the decoded fix, nothing has to be stored beforehand, so render alone drives these tests.
// They look at both the table with its count wpts and the rows on the screen, including old text
// under shorter lines and lists that scroll.
class WaypointScreenTest : public ScreenFixture {
protected:
    void SetUp() override { reset_monitor(SCREEN_WAYPOINTS); }

    static bool table_untouched() {
        for (const wpt_entry& w : wpt_table) {
            // Each byte of the name is checked, not just the first, so that characters written
            // behind an early terminator are found too.
            for (char c : w.name) {
                if (c != '\0') {
                    return false;
                }
            }
            // A NaN compares unequal to zero, so one stored by mistake also counts as a change.
            if (w.latitude != 0.0 || w.longitude != 0.0) {
                return false;
            }
        }
        return true;
    }
};

constexpr const char* WPL_003 = "$GPWPL,4917.16,N,12310.64,W,003*65";

TEST_F(WaypointScreenTest, FirstWaypointIsEchoedNamedAddedAndCountedFromZero) {
    render(WPL_003);
    EXPECT_EQ(row(1), full(std::string(WPL_003) + "   "));
    EXPECT_EQ(row(2), full("Name: 003 (4917.160000,12310.640000)  "));
    EXPECT_EQ(row(3), full("ADD          003  4917.1600 12310.6400"));
    // The line shows the count from before the addition, so it reads 0 while wpts is already 1.
    EXPECT_EQ(row(4), full("wpts=0"));
    EXPECT_EQ(row(5), full(""));
    EXPECT_EQ(wpts, 1);
    EXPECT_STREQ(wpt_table[0].name, "003");
    EXPECT_DOUBLE_EQ(wpt_table[0].latitude, 4917.16);
    EXPECT_DOUBLE_EQ(wpt_table[0].longitude, 12310.64);
}

TEST_F(WaypointScreenTest, KnownNameTakesTheNewPositionWithoutAnAddLine) {
    render("$GPWPL,1111.0,N,02222.0,E,HOME*11");
    render(WPL_003);
    render("$GPWPL,4917.20,N,12310.70,W,003*6A");
    EXPECT_EQ(wpts, 2);
    EXPECT_EQ(row(2), full("Name: 003 (4917.200000,12310.700000)  "));
    // Each list line is shorter than the ADD line it covers.
    EXPECT_EQ(row(3), full("         HOME  1111.0000 2222.0000"));
    EXPECT_EQ(row(4), full("          003  4917.2000 12310.7000"));
    // This line is left from the render that added 003. An update prints the list without a wpts
    // line, and its two list rows end just above this one.
    EXPECT_EQ(row(5), full("wpts=1"));
    EXPECT_DOUBLE_EQ(wpt_table[1].latitude, 4917.20);
    EXPECT_DOUBLE_EQ(wpt_table[1].longitude, 12310.70);
    EXPECT_DOUBLE_EQ(wpt_table[0].latitude, 1111.0);
}

// Seven characters and the terminator fill the eight bytes of the name. The second sentence must
// find the entry by that full-length name instead of adding another.
TEST_F(WaypointScreenTest, SevenCharacterNameIsKeptWholeAndMatchesItself) {
    render("$GPWPL,1000.0,N,02000.0,E,ABCDEFG*00");
    render("$GPWPL,1000.5,N,02000.5,E,ABCDEFG*00");
    EXPECT_EQ(wpts, 1);
    EXPECT_STREQ(wpt_table[0].name, "ABCDEFG");
    EXPECT_DOUBLE_EQ(wpt_table[0].latitude, 1000.5);
    // The list line is shorter than the ADD line it covers.
    EXPECT_EQ(row(3), full("      ABCDEFG  1000.5000 2000.5000"));
}

TEST_F(WaypointScreenTest, LongNameKeepsSevenCharactersAndUpdatesItsOwnEntry) {
    render("$GPWPL,1000.0,N,02000.0,E,ABCDEFGHIJ*00");
    EXPECT_STREQ(wpt_table[0].name, "ABCDEFG");
    EXPECT_EQ(wpt_table[0].name[7], '\0');
    EXPECT_EQ(row(2), full("Name: ABCDEFG (1000.000000,2000.000000)  "));
    EXPECT_EQ(row(3), full("ADD      ABCDEFG  1000.0000 2000.0000"));
    // The name has to be cut before it is looked up: the ten characters would never equal the
    // stored seven, and each sentence would add an entry. It also means that names alike in their
    // first seven characters share one entry, so ABCDEFGXYZ moves ABCDEFG to 1002.0.
    render("$GPWPL,1001.0,N,02001.0,E,ABCDEFGHIJ*00");
    render("$GPWPL,1002.0,N,02002.0,E,ABCDEFGXYZ*00");
    EXPECT_EQ(wpts, 1);
    EXPECT_DOUBLE_EQ(wpt_table[0].latitude, 1002.0);
}

// Steps run in order on one screen and one table, so the rows expected after a step depend on
// those before it.
struct list_step {
    const char* sentence;
    std::array<const char*, 7> rows;  // rows 1 to 7 after it
};

TEST_F(WaypointScreenTest, EveryRowEndsWithTheLastCharacterItsLinePrinted) {
    // Each sentence is narrower than the one before, or lists a waypoint
    // where a wider line stood; the last leaves row 6 as the one before it did.
    constexpr std::array<list_step, 4> steps{{
        {.sentence = "$GPWPL,4917.16,N,12310.64,W,003*65",
         .rows = {"$GPWPL,4917.16,N,12310.64,W,003*65   ", "Name: 003 (4917.160000,12310.640000)  ",
                  "ADD          003  4917.1600 12310.6400", "wpts=0", "", "", ""}},
        {.sentence = "$GPWPL,5112.00,S,00012.50,E,HOME*00",
         .rows = {"$GPWPL,5112.00,S,00012.50,E,HOME*00   ", "Name: HOME (5112.000000,12.500000)  ",
                  "          003  4917.1600 12310.6400", "ADD         HOME  5112.0000  12.5000", "wpts=1", "", ""}},
        {.sentence = "$GPWPL,1.5,N,2.25,E,X*00",
         .rows = {"$GPWPL,1.5,N,2.25,E,X*00   ", "Name: X (1.500000,2.250000)  ", "          003  4917.1600 12310.6400",
                  "         HOME  5112.0000  12.5000", "ADD            X  1.5000   2.2500", "wpts=2", ""}},
        {.sentence = "$GPWPL,4917.20,N,12310.70,W,003*6A",
         .rows = {"$GPWPL,4917.20,N,12310.70,W,003*6A   ", "Name: 003 (4917.200000,12310.700000)  ",
                  "          003  4917.2000 12310.7000", "         HOME  5112.0000  12.5000",
                  "            X  1.5000   2.2500", "wpts=2", ""}},
    }};
    for (const list_step& step : steps) {
        SCOPED_TRACE(step.sentence);
        render(step.sentence);
        for (int r = 1; r <= static_cast<int>(step.rows.size()); ++r) {
            EXPECT_EQ(row(r), full(step.rows[static_cast<std::size_t>(r - 1)])) << "row " << r;
        }
    }
}

// A list line as the waypoint screen prints it: " %12s  %4.4f %8.4f".
std::string list_line(const char* name, double latitude, double longitude) {
    // Must keep the same format as the screen's list. The name is right-aligned in twelve places
    // after one space; the ADD line puts three more characters in front, which is why a later list
    // line is always shorter.
    char line[SCREEN_COLS + 1];
    std::snprintf(line, sizeof line, " %12s  %4.4f %8.4f", name, latitude, longitude);
    return line;
}

TEST_F(WaypointScreenTest, ScrolledListIsWrittenWholeOverTheShiftedRows) {
    // Wide and narrow positions in turn, 23 waypoints: with the next new one
    // the list passes the bottom row and scrolls by three.
    constexpr int FILLED = 23;
    char sentence[64];
    std::array<std::string, FILLED> lines;
    for (int i = 0; i < FILLED; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "W%02d", i);
        const bool wide = i % 2 == 0;
        // Whole numbers, halves and quarters survive the two decimals of the sentence exactly, so
        // the line built here from the double equals the one drawn from the parsed text. Even
        // entries are wide and odd ones narrow.
        const double latitude = wide ? 1000.5 + i : i;
        const double longitude = wide ? 10000.25 + i : i;
        std::snprintf(sentence, sizeof sentence, "$GPWPL,%.2f,N,%.2f,E,%s*00", latitude, longitude, name);
        render(sentence);
        lines[static_cast<std::size_t>(i)] = list_line(name, latitude, longitude);
    }
    render("$GPWPL,1.0,N,2.0,E,Z*00");
    // Echo, name, 23 list lines, the ADD line and the count take 27 rows, and the last newline
    // opens a 28th. On 25 rows that scrolls by three, so entry 22 moves from row 25 to row 22.
    EXPECT_EQ(row(22), full(lines[22]));
    EXPECT_EQ(row(23), full("ADD            Z  1.0000   2.0000"));
    EXPECT_EQ(row(24), full("wpts=23"));
    EXPECT_EQ(row(25), full(""));

    // Z again: echo, name and 24 list lines from row 1, two rows of scroll.
    // Every list line lands on a row that held a line three entries on, of
    // the other width.
    render("$GPWPL,3.0,N,4.0,E,Z*00");
    // An update prints no count line, so 26 rows and the newline scroll by two. Entry i is written
    // at row 3 + i and ends up at row i + 1, which is the row checked here.
    for (int r = 1; r <= FILLED; ++r) {
        EXPECT_EQ(row(r), full(lines[static_cast<std::size_t>(r - 1)])) << "row " << r;
    }
    EXPECT_EQ(row(24), full(list_line("Z", 3.0, 4.0)));
    EXPECT_EQ(row(25), full(""));
    EXPECT_EQ(screen_cursor_row(), 25);
    EXPECT_EQ(screen_cursor_col(), 1);
}

struct name_case {
    const char* sentence;
    const char* name;
};

// The quotes make an empty sentence or trailing spaces visible in a failure message.
std::ostream& operator<<(std::ostream& os, const name_case& c) { return os << '"' << c.sentence << '"'; }

class WaypointNameTest : public WaypointScreenTest, public ::testing::WithParamInterface<name_case> {};

TEST_P(WaypointNameTest, NameEndsAtTheChecksumWhiteSpaceOrTheEnd) {
    render(GetParam().sentence);
    EXPECT_EQ(wpts, 1);
    EXPECT_STREQ(wpt_table[0].name, GetParam().name);
}

// White space before a name is skipped and white space after it ends it, so CAMP 2 is stored as
// CAMP. A comma is part of the name, which gives A,B. Numbers may have leading blanks or an
// exponent.
INSTANTIATE_TEST_SUITE_P(
    Names, WaypointNameTest,
    ::testing::Values(name_case{.sentence = "$GPWPL,4917.16,N,12310.64,W,003*65", .name = "003"},
                      name_case{.sentence = "$GPWPL,4917.16,N,12310.64,W,HOME", .name = "HOME"},
                      name_case{.sentence = "$GPWPL,4917.16,N,12310.64,W,CAMP 2*3A", .name = "CAMP"},
                      name_case{.sentence = "$GPWPL,4917.16,N,12310.64,W,  PEAK*00", .name = "PEAK"},
                      name_case{.sentence = "$GPWPL,4917.16,N,12310.64,W,A,B*00", .name = "A,B"},
                      // The letter fields take any one character.
                      name_case{.sentence = "$GPWPL,4917.16,,,12310.64,?,X", .name = "X"},
                      name_case{.sentence = "$GPWPL, 4917.16,N, 1e2,W,SCI", .name = "SCI"}));

// The hemisphere letter does not affect the stored value, so a southern waypoint is held as a
// positive number, whereas the speed screen's fix is negative there.
TEST_F(WaypointScreenTest, SouthAndWestAreStoredAndShownWithoutASign) {
    render("$GPWPL,3351.5000,S,15112.2500,W,SYD*00");
    EXPECT_DOUBLE_EQ(wpt_table[0].latitude, 3351.5);
    EXPECT_DOUBLE_EQ(wpt_table[0].longitude, 15112.25);
    EXPECT_EQ(row(2), full("Name: SYD (3351.500000,15112.250000)  "));
    EXPECT_EQ(row(3), full("ADD          SYD  3351.5000 15112.2500"));
}

// One missing or unusable field rejects the sentence as a whole: an empty number or name, a
// missing comma, nan, inf, hexadecimal, a number too large for a double, or a sign and point
// without digits. Only the echo appears, with no name line and no list.
TEST_F(WaypointScreenTest, SentenceWithoutAllItsFieldsIsOnlyEchoed) {
    for (const char* s :
         {"$GPWPL", "$GPWPL,", "$GPWPL,,N,12310.64,W,003*65", "$GPWPL,4917.16,N,12310.64,W,*65",
          "$GPWPL,4917.16,N,12310.64,W,", "$GPWPL,4917.16,N,12310.64,W", "$GPWPL,4917.16N,12310.64,W,003",
          "$GPWPL,4917.16,N,,W,003", "$GPWPL,nan,N,12310.64,W,003", "$GPWPL,inf,N,12310.64,W,003",
          "$GPWPL,0x10,N,12310.64,W,003", "$GPWPL,1e999,N,12310.64,W,003", "$GPWPL,-.,N,12310.64,W,003",
          "$GPWPL,4917.16,N,12310.64,W, "}) {
        SCOPED_TRACE(s);
        // Clears the previous echo, so that row 2 and the end of row 1 show this sentence's output
        // alone. The table is not reset, so an entry stored by an earlier sentence would fail the
        // later ones too.
        screen_reset();
        render(s);
        EXPECT_EQ(row(1), full(std::string(s) + "   "));
        EXPECT_EQ(row(2), full(""));
        EXPECT_EQ(wpts, 0);
        EXPECT_TRUE(table_untouched());
    }
}

TEST_F(WaypointScreenTest, WaypointsOnOtherScreensAreNotStored) {
    // The OR of two modes has type int, so those values are wrapped in std::uint16_t to give the
    // braced list a single element type.
    for (std::uint16_t mode :
         {SCREEN_LOG, SCREEN_SPEED, SCREEN_SATS, std::uint16_t{SCREEN_LOG | REDRAW_PENDING},
          std::uint16_t{SCREEN_SPEED | REDRAW_PENDING}, std::uint16_t{SCREEN_SATS | REDRAW_PENDING}}) {
        SCOPED_TRACE(mode);
        screen_mode = mode;
        render(WPL_003);
        EXPECT_EQ(wpts, 0);
        EXPECT_TRUE(table_untouched());
    }
}

TEST_F(WaypointScreenTest, OtherSentencesDrawNothingHere) {
    const std::uint64_t before = screen_generation();
    for (const char* s :
         {"$GPRMC,123519,A", "$GNWPL,4917.16,N,12310.64,W,003", "$gpwpl,4917.16,N,12310.64,W,003", ""}) {
        render(s);
    }
    EXPECT_EQ(screen_generation(), before);
    EXPECT_EQ(wpts, 0);
}

TEST_F(WaypointScreenTest, ListSurvivesASwitchToAnotherScreenAndBack) {
    render("$GPWPL,1111.0,N,02222.0,E,HOME*11");
    render(WPL_003);
    // The pending bit asks for a redraw on the way out and again on the way back; neither may
    // empty the table or reset the count.
    screen_mode = SCREEN_LOG | REDRAW_PENDING;
    render("$GPGGA,1");
    screen_mode = SCREEN_WAYPOINTS | REDRAW_PENDING;
    render("$GPWPL,5000.0,N,00100.0,W,NEW*00");
    EXPECT_EQ(row(3), full("         HOME  1111.0000 2222.0000"));
    EXPECT_EQ(row(4), full("          003  4917.1600 12310.6400"));
    EXPECT_EQ(row(5), full("ADD          NEW  5000.0000 100.0000"));
    // The count goes on from the two entries stored before the switch.
    EXPECT_EQ(row(6), full("wpts=2"));
    EXPECT_EQ(row(7), full(""));
    EXPECT_EQ(wpts, 3);
}

TEST_F(WaypointScreenTest, FullTableListsButDoesNotStoreANewName) {
    char sentence[64];
    for (int i = 0; i < WPT_TABLE_SIZE; ++i) {
        // Five-character names stay within the seven that are kept, so each of them makes an entry
        // of its own.
        std::snprintf(sentence, sizeof sentence, "$GPWPL,%d.5,N,%d.25,E,WP%03d*00", 1000 + i, 2000 + i, i);
        render(sentence);
    }
    // Stops the test if the table is not full, since the checks below depend on it.
    ASSERT_EQ(wpts, WPT_TABLE_SIZE);
    EXPECT_STREQ(wpt_table[99].name, "WP099");
    EXPECT_DOUBLE_EQ(wpt_table[99].latitude, 1099.5);

    wpt_entry before[WPT_TABLE_SIZE];
    // The copy includes any padding bytes, so comparing raw memory afterwards is meaningful and
    // covers each entry completely.
    std::memcpy(before, wpt_table, sizeof before);
    render("$GPWPL,5000.0,N,00100.0,W,EXTRA*00");
    EXPECT_EQ(wpts, WPT_TABLE_SIZE);
    EXPECT_EQ(std::memcmp(before, wpt_table, sizeof before), 0);
    // The list scrolled the screen; its last entry and the notice are at
    // the bottom, above the row the final newline opened.
    EXPECT_EQ(row(23), full("        WP099  1099.5000 2099.2500"));
    // The notice stands where an addition would have its ADD line, directly below the last entry.
    EXPECT_EQ(row(24), full("Waypoint table full"));
    EXPECT_EQ(row(25), full(""));

    // A name already in the full table is still updated.
    render("$GPWPL,7777.0,N,00100.0,W,WP042*00");
    // The name is looked up before the table is tested for room, so a full table still takes new
    // positions for the names it holds.
    EXPECT_EQ(wpts, WPT_TABLE_SIZE);
    EXPECT_DOUBLE_EQ(wpt_table[42].latitude, 7777.0);
}

}  // namespace
