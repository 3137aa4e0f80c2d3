// The satellite screen: the sky-plot background, the signal bars and the
// plot of the satellites in view.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/screen_fixture.h"

namespace {

// Checks which characters the satellite screen leaves in the console's cells when a GSV sentence
// is rendered. The tests write sat_table and sat_count directly and then call render, so the
// picture comes from that table and not from the figures in the sentence. Helpers read cells back
// by one-based row and column, and the parameterised classes send single satellites or two
// successive cycles down the same path. What one render drew stays on the screen for the next
// within a test, which is how left-over stars and digits are caught.
constexpr const char* GSV = "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74";

class SatelliteScreenTest : public ScreenFixture {
protected:
    // The mode is passed without REDRAW_PENDING, so a test that needs the background sets that bit
    // itself or calls draw_sky_background().
    void SetUp() override { reset_monitor(SCREEN_SATS); }

    // The cells holding `c`.
    static std::set<std::pair<int, int>> cells_with(char c) {
        std::set<std::pair<int, int>> found;
        // Screen coordinates start at 1, so both bounds are inclusive. The scan covers the whole
        // screen, which lets a comparison with the returned set catch a stray character far from
        // the expected cells.
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            for (int col = 1; col <= SCREEN_COLS; ++col) {
                // The cast keeps a character above 127 from comparing as a negative number where
                // char is signed.
                if (screen_char(r, col) == static_cast<std::uint8_t>(c)) {
                    found.insert({r, col});
                }
            }
        }
        return found;
    }

    // Column `col` of rows 16 to 23, top to bottom.
    static std::string bar_column(int col) {
        std::string s;
        // Characters 0 to 6 of the result are the star cells of rows 16 to 22; character 7 is the
        // label digit on row 23.
        for (int r = 16; r <= 23; ++r) {
            s += static_cast<char>(screen_char(r, col));
        }
        return s;
    }
};

// The whole background; the shortened pi leaves 0 degrees the only dot on
// row 4 and pulls 90 degrees in to column 29.
const std::array<std::string, SCREEN_ROWS> SKY_BACKGROUND = {
    "",
    "",
    "",
    "                   .",
    "              ..........",
    "             ..         ..",
    "           ..             ..",
    "           .     .....     .",
    "          .    ...   ...    .",
    "          .    .       .    .",
    "          .    .   *   .    .",
    "          .    .       .    .",
    "          .    ...   ...    .",
    "           .     .....     .",
    "           ..             ..",
    "             ..         ..",
    "               ..........",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

TEST_F(SatelliteScreenTest, BackgroundIsTheCentreMarkAndTwoRings) {
    draw_sky_background();
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        EXPECT_EQ(row(r), full(SKY_BACKGROUND[static_cast<std::size_t>(r - 1)])) << "row " << r;
    }
    // A set counts a shared cell once, so the sum of the two rings holds only while no inner dot
    // falls on an outer one.
    EXPECT_EQ(cells_with('.').size(), 51U + 28U);
    EXPECT_EQ(cells_with('*'), (std::set<std::pair<int, int>>{{11, 20}}));

    const std::set<std::pair<int, int>> dots = cells_with('.');
    // The first entry spells out std::pair because it fixes the element type of the list; the bare
    // braces after it convert to that type.
    for (std::pair<int, int> p : {std::pair{4, 20},
                                  {11, 29},
                                  {17, 20},
                                  {11, 11},  // outer ring
                                  {8, 20},
                                  {11, 24},
                                  {14, 20},
                                  {11, 16}}) {  // inner ring
        EXPECT_TRUE(dots.contains(p)) << p.first << "," << p.second;
    }
    // Ten columns right of the centre and seven rows below it: 90 and 180 degrees stop one cell
    // short of these, at column 29 and row 17.
    EXPECT_FALSE(dots.contains({11, 30}));
    EXPECT_FALSE(dots.contains({18, 20}));
}

TEST_F(SatelliteScreenTest, RedrawOnTheSatelliteScreenDrawsTheBackgroundThenTheGsv) {
    // The order of drawing matters here. Both the centre mark and a satellite at elevation 90
    // belong in row 11, column 20, so painting the background second would replace the 3 with a
    // star.
    screen_mode = SCREEN_SATS | REDRAW_PENDING;
    sat_table[0] = {.prn = 3, .elevation = 90, .azimuth = 0, .snr = 0};
    sat_count = 1;
    render(GSV);
    // The render uses up the request: the pending bit is gone and the plain mode remains.
    EXPECT_EQ(screen_mode, SCREEN_SATS);
    // The label covers the centre mark.
    EXPECT_EQ(screen_char(11, 20), '3');
    EXPECT_EQ(screen_char(4, 20), '.');
    EXPECT_EQ(screen_char(23, 1), '3');
}

// One SNR for a satellite numbered 5 and the column it must give. For 40 the string is three
// blanks, four stars and the 5, so rows 19 to 22 are starred and bars grow upwards from row 22.
struct bar_case {
    std::int16_t snr;
    std::string column;  // rows 16 to 23, top to bottom
};

// GoogleTest prints a parameter through this operator when a case fails.
std::ostream& operator<<(std::ostream& os, const bar_case& c) { return os << "snr " << c.snr; }

class SatelliteBarTest : public SatelliteScreenTest, public ::testing::WithParamInterface<bar_case> {};

TEST_P(SatelliteBarTest, StarWhereTheThresholdIsBelowTheSnr) {
    // Full bars first, to show that every cell is rewritten.
    sat_table[0] = {.prn = 5, .elevation = 0, .azimuth = 0, .snr = 99};
    // Elevation 0 and azimuth 0 plot the label in row 4, column 20, well away from the bar in
    // column 1.
    sat_count = 1;
    render(GSV);
    sat_table[0].snr = GetParam().snr;
    render(GSV);
    EXPECT_EQ(bar_column(1), GetParam().column);
    EXPECT_EQ(screen_char(23, 2), ' ');
}

// The values sit around the ends of the scale. The top cell needs more than 48, as 48 gives six
// stars and 49 all seven; 28 gives none and 31 one. Zero and a negative SNR leave just the label.
INSTANTIATE_TEST_SUITE_P(
    Snr, SatelliteBarTest,
    ::testing::Values(bar_case{.snr = 40, .column = "   ****5"}, bar_case{.snr = 27, .column = "       5"},
                      bar_case{.snr = 28, .column = "       5"}, bar_case{.snr = 31, .column = "      *5"},
                      bar_case{.snr = 48, .column = " ******5"}, bar_case{.snr = 49, .column = "*******5"},
                      bar_case{.snr = 0, .column = "       5"}, bar_case{.snr = -1, .column = "       5"}));

// Slot i starts at column 1 + 3i, so entry 11 stands at column 34 with its number 21 in columns 34
// and 35. Column 33 is the gap after entry 10 and has to stay blank. Only the first and last
// entries get stars, which shows that each bar uses its own SNR.
TEST_F(SatelliteScreenTest, BarsStandThreeColumnsApartWithTheirNumbers) {
    for (int i = 0; i < 12; ++i) {
        sat_table[i] = {.prn = static_cast<std::int16_t>(i + 10), .elevation = 90, .azimuth = 0, .snr = 0};
    }
    sat_table[0].snr = 49;
    sat_table[11].snr = 49;
    sat_count = 12;
    render(GSV);
    EXPECT_EQ(bar_column(1), "*******1");
    EXPECT_EQ(screen_char(23, 2), '0');
    EXPECT_EQ(bar_column(34), "*******2");
    EXPECT_EQ(screen_char(23, 35), '1');
    EXPECT_EQ(row(23), full("10 11 12 13 14 15 16 17 18 19 20 21"));
    EXPECT_EQ(bar_column(33), "        ");
}

struct plot_case {
    std::int16_t elevation;
    std::int16_t azimuth;
    int row;
    int col;
};

std::ostream& operator<<(std::ostream& os, const plot_case& c) {
    return os << "elevation " << c.elevation << " azimuth " << c.azimuth;
}

class SatellitePlotTest : public SatelliteScreenTest, public ::testing::WithParamInterface<plot_case> {};

TEST_P(SatellitePlotTest, PrnStandsWhereElevationAndAzimuthPutIt) {
    sat_table[0] = {.prn = 7, .elevation = GetParam().elevation, .azimuth = GetParam().azimuth, .snr = 0};
    sat_count = 1;
    render(GSV);
    // The set must match exactly: one 7 in the label row and one in the plot. The PRN has a single
    // digit so that each place is a single cell.
    EXPECT_EQ(cells_with('7'), (std::set<std::pair<int, int>>{{23, 1}, {GetParam().row, GetParam().col}}));
}

// The distance from the centre follows the cosine of the elevation. At 60 degrees and azimuth 90
// the label stands five columns right of column 20, at 25; at 90 degrees the distance is nil, so
// azimuths 0 and 217 share the centre. Azimuth 0 points up and 90 to the right.
INSTANTIATE_TEST_SUITE_P(Positions, SatellitePlotTest,
                         ::testing::Values(plot_case{.elevation = 0, .azimuth = 0, .row = 4, .col = 20},
                                           plot_case{.elevation = 0, .azimuth = 90, .row = 11, .col = 29},
                                           plot_case{.elevation = 0, .azimuth = 180, .row = 17, .col = 20},
                                           plot_case{.elevation = 0, .azimuth = 270, .row = 11, .col = 11},
                                           plot_case{.elevation = 90, .azimuth = 0, .row = 11, .col = 20},
                                           plot_case{.elevation = 90, .azimuth = 217, .row = 11, .col = 20},
                                           plot_case{.elevation = 45, .azimuth = 45, .row = 8, .col = 24},
                                           plot_case{.elevation = 60, .azimuth = 90, .row = 11, .col = 25}));

TEST_F(SatelliteScreenTest, CountRaisedByAGsvDrawsTheOldEntriesBeyondIt) {
    for (int i = 0; i < 11; ++i) {
        sat_table[i] = {.prn = static_cast<std::int16_t>(i + 1), .elevation = 90, .azimuth = 0, .snr = 0};
    }
    // All eleven entries are already filled; the count alone hides numbers 9 to 11 from the first
    // render.
    sat_count = 8;
    render(GSV);
    EXPECT_EQ(row(23), full("1  2  3  4  5  6  7  8"));
    // Message 1 of 3 announces 11; entries 8 to 10 still hold what they held.
    sat_count = 11;
    render(GSV);
    EXPECT_EQ(row(23), full("1  2  3  4  5  6  7  8  9  10 11"));
}

TEST_F(SatelliteScreenTest, NoMoreThanTheTableIsDrawnWhateverTheCount) {
    for (int i = 0; i < SAT_TABLE_SIZE; ++i) {
        sat_table[i] = {.prn = static_cast<std::int16_t>(i + 1), .elevation = 90, .azimuth = 0, .snr = 49};
    }
    // The count is above the table size on purpose, and the drawing has to stop at the end of the
    // table.
    sat_count = 40;
    render(GSV);
    // Entry 26 is the last whose column (79) is on the screen; the rest go
    // off the screen's right edge and are dropped there.
    std::string labels;
    // 27 labels of three characters make 81, one more than the row holds; the cut below drops only
    // the blank after 27.
    for (int i = 0; i < 27; ++i) {
        std::string n = std::to_string(i + 1);
        labels += n + std::string(3 - n.size(), ' ');
    }
    EXPECT_EQ(row(23), labels.substr(0, SCREEN_COLS));
    EXPECT_EQ(row(24), full(""));
    EXPECT_EQ(row(25), full(""));
    // Row 16, column 79 is the top star of entry 26, the last bar with a column on the screen.
    EXPECT_EQ(screen_char(16, 79), '*');
    // The last label drawn is the 32nd, over the centre.
    EXPECT_EQ(screen_char(11, 20), '3');
    // Every entry is at the zenith, so the labels overwrite one another at the centre and the last
    // one drawn remains.
    EXPECT_EQ(screen_char(11, 21), '2');
}

// One GSV's worth of the table: the first entries and the count in view.
struct gsv_cycle {
    // Kept apart from the count so that a case can announce zero or a negative number while the
    // table still holds older entries.
    std::vector<sat_entry> entries;
    std::int16_t count;
};

// `n` satellites numbered from `first_prn` at the zenith, where the plot
// stays clear of the bars, all with `snr`.
gsv_cycle numbered(int n, int first_prn, std::int16_t snr) {
    gsv_cycle cycle{.entries = {}, .count = static_cast<std::int16_t>(n)};
    for (int i = 0; i < n; ++i) {
        cycle.entries.push_back(
            {.prn = static_cast<std::int16_t>(first_prn + i), .elevation = 90, .azimuth = 0, .snr = snr});
    }
    return cycle;
}

// `cycle` with entry `i` numbered `prn` instead.
gsv_cycle with_prn(gsv_cycle cycle, std::size_t i, std::int16_t prn) {
    // The cycle was passed by value, so the caller's copy is unchanged; at() throws for an index
    // beyond the entries.
    cycle.entries.at(i).prn = prn;
    return cycle;
}

struct cycle_pair_case {
    // Also becomes the suffix of the test name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    gsv_cycle before;
    gsv_cycle after;
    // Strings left out of the initialiser are empty, so an empty list expects eight blank rows.
    std::array<std::string, 8> bars;  // rows 16 to 23 after the second cycle
};

std::ostream& operator<<(std::ostream& os, const cycle_pair_case& c) { return os << c.name; }

class SatelliteCyclePairTest : public SatelliteScreenTest, public ::testing::WithParamInterface<cycle_pair_case> {};

// Renders two cycles in turn and compares the complete rows 16 to 23, so a star or digit surviving
// from the first cycle fails the case. The plot cannot disturb these rows, since the entries used
// are at the zenith and their labels land on row 11.
TEST_P(SatelliteCyclePairTest, BarsAndLabelsShowOnlyTheLastCycle) {
    // Row 24 lies right after the last slot's column 80.
    console_goto(24, 1);
    console_print("row 24");
    for (const gsv_cycle* cycle : {&GetParam().before, &GetParam().after}) {
        for (std::size_t i = 0; i < cycle->entries.size(); ++i) {
            // Only the entries given are replaced. With an empty second cycle the table keeps the
            // first one's data, and the count alone must make the bars disappear.
            sat_table[i] = cycle->entries[i];
        }
        sat_count = cycle->count;
        render(GSV);
    }
    for (int r = 16; r <= 23; ++r) {
        EXPECT_EQ(row(r), full(GetParam().bars.at(static_cast<std::size_t>(r - 16)))) << "row " << r;
    }
    // Blanking the last slot must stop at column 80; one cell more would run on into this text.
    EXPECT_EQ(row(24), full("row 24"));
}

// Thirteen stars three columns apart, from column 1 to column 37.
const std::string STARS_13 = "*  *  *  *  *  *  *  *  *  *  *  *  *";
const std::string STARS_5 = "*  *  *  *  *";

// Each pair leaves something behind unless whole slots are blanked: 8 over 10 would leave a 0, and
// 79 over 305 a 5. Fewer satellites than before must clear the slots no longer used, as with slot
// 13 when fourteen become thirteen.
INSTANTIATE_TEST_SUITE_P(
    Cycles, SatelliteCyclePairTest,
    ::testing::Values(
        cycle_pair_case{.name = "OneDigitOverTwo",
                        .before = {.entries = {{.prn = 10, .elevation = 90, .azimuth = 0, .snr = 49},
                                               {.prn = 20, .elevation = 90, .azimuth = 0, .snr = 49}},
                                   .count = 2},
                        .after = {.entries = {{.prn = 8, .elevation = 90, .azimuth = 0, .snr = 40},
                                              {.prn = 20, .elevation = 90, .azimuth = 0, .snr = 0}},
                                  .count = 2},
                        .bars = {"", "", "", "*", "*", "*", "*", "8  20"}},
        cycle_pair_case{.name = "TwoDigitsOverThree",
                        .before = {.entries = {{.prn = 305, .elevation = 90, .azimuth = 0, .snr = 33}}, .count = 1},
                        .after = {.entries = {{.prn = 79, .elevation = 90, .azimuth = 0, .snr = 45}}, .count = 1},
                        .bars = {"", "", "*", "*", "*", "*", "*", "79"}},
        cycle_pair_case{.name = "FourteenThenThirteen",
                        .before = numbered(14, 1, 49),
                        .after = numbered(13, 1, 49),
                        .bars = {STARS_13, STARS_13, STARS_13, STARS_13, STARS_13, STARS_13, STARS_13,
                                 "1  2  3  4  5  6  7  8  9  10 11 12 13"}},
        cycle_pair_case{.name = "ThreeThenNone",
                        .before = with_prn(numbered(3, 16, 49), 2, 123),
                        .after = {.entries = {}, .count = 0},
                        .bars = {}},
        cycle_pair_case{.name = "ThreeThenNegativeCount",
                        .before = numbered(3, 1, 49),
                        .after = {.entries = {}, .count = -1},
                        .bars = {}},
        // Entries 27 to 29 stand beyond column 80 and are never blanked.
        cycle_pair_case{.name = "ThirtyThenFive",
                        .before = numbered(30, 1, 49),
                        .after = numbered(5, 1, 49),
                        .bars = {STARS_5, STARS_5, STARS_5, STARS_5, STARS_5, STARS_5, STARS_5, "1  2  3  4  5"}},
        // The last slot that fits ends at column 80.
        cycle_pair_case{.name = "OneDigitInTheLastSlot",
                        .before = numbered(27, 10, 49),
                        .after = with_prn(numbered(27, 10, 0), 26, 7),
                        .bars = {"", "", "", "", "", "", "",
                                 "10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 7"}}),
    [](const ::testing::TestParamInfo<cycle_pair_case>& info) { return std::string(info.param.name); });

TEST_F(SatelliteScreenTest, RingDotsBeyondTheDrawnBarsStay) {
    // Fourteen bars before the redraw cross the rings' bottom rows; after it
    // only the entries drawn since are blanked.
    const gsv_cycle wide = numbered(14, 1, 49);
    for (std::size_t i = 0; i < wide.entries.size(); ++i) sat_table[i] = wide.entries[i];
    sat_count = wide.count;
    render(GSV);
    // Empty bars from here on leave rows 16 and 17 to the rings.
    for (sat_entry& sat : sat_table) sat.snr = 0;
    screen_mode = SCREEN_SATS | REDRAW_PENDING;
    // Three slots end at column 9, left of the first ring dot in row 16 at column 14. Blanking
    // back to the fourteen bars from before the redraw would reach column 42 and wipe the dots.
    for (std::int16_t count : {3, 1, 0}) {
        SCOPED_TRACE(count);
        sat_count = count;
        render(GSV);
        EXPECT_EQ(row(16), full(SKY_BACKGROUND[15]));
        EXPECT_EQ(row(17), full(SKY_BACKGROUND[16]));
    }
    EXPECT_EQ(row(23), full(""));
}

// The entry has a full bar ready, so any drawing would have something to show. Nothing was drawn
// earlier in the test, so a count of zero or less has nothing to blank either.
TEST_F(SatelliteScreenTest, NothingDrawnForNoSatellitesOrOtherSentences) {
    sat_table[0] = {.prn = 9, .elevation = 0, .azimuth = 0, .snr = 49};
    const std::uint64_t before = screen_generation();
    for (std::int16_t count : {0, -1, -32768}) {
        sat_count = count;
        render(GSV);
    }
    // A usable count again, so that the sentence type is the only reason left for drawing nothing.
    // The prefix must match in full and in upper case.
    sat_count = 1;
    for (const char* s : {"$GPRMC,123519,A", "$GLGSV,1,1,01", "$gpgsv,1,1,01", "$GPGS", ""}) {
        render(s);
    }
    EXPECT_EQ(screen_generation(), before);
}

}  // namespace
