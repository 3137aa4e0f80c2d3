// Golden screens of the whole programs, headless: the speed screen of both
// builds, the satellite screen and the waypoint list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/e2e_support.h"
#include "tests/support/sample_sentences.h"

namespace {

const std::string rmc = sample::rx_script_line(sample::RMC);
const std::string rmc_text = sample::RMC;

// The expected screen: rows not named are blank.
std::vector<std::string> screen_with(std::initializer_list<std::pair<int, std::string>> rows) {
    std::vector<std::string> screen(25);
    for (const auto& [row, text] : rows) screen.at(static_cast<std::size_t>(row - 1)) = text;
    return screen;
}

}  // namespace

TEST(SpeedScreen, MainBuildShowsMilesPerHourAndTwoBars) {
    const monitor_run run = run_monitor("nmeamon", "key F2\n" + rmc);
    EXPECT_EQ(run.screen, screen_with({
                              {2, "Speed: 22.4    25.8"},
                              {3, "3/23/94 12:35:19"},
                              {4, "4807.0380 1131.0000"},
                              {5, "Hdg: 84.4"},
                              {6, "\"" + rmc_text + "\""},
                              {7, std::string(12, '*')},
                              {8, std::string(5, '*')},
                          }));
}

TEST(SpeedScreen, Com2BuildDividesBy115AndDrawsOneBar) {
    const monitor_run run = run_monitor("nmeamon2", "key F2\n" + rmc);
    EXPECT_EQ(run.screen, screen_with({
                              {2, "Speed: 22.4    19.5"},
                              {3, "3/23/94 12:35:19"},
                              {4, "4807.0380 1131.0000"},
                              {5, "Hdg: 84.4"},
                              {6, "\"" + rmc_text + "\""},
                              {7, std::string(12, '*')},
                          }));
}

TEST(SpeedScreen, Com2BuildNeverWritesRow8) {
    // The help printed over row 8 stays there through later fixes.
    const monitor_run run =
        run_monitor("nmeamon2", "key F2\n" + rmc + "key F1\n" + rmc +
                                    "rx $GPRMC,123520,A,4807.038,N,01131.000,E,100.0,084.4,230394,,*00\\r\\n\n");
    // The help began on row 8, right below the single bar; the later fix
    // redraws rows 2 to 7 and leaves it.
    EXPECT_EQ(run.row(8), "Hit Alt-F to exit (from Alt-F X to exit like win programs)");
    EXPECT_EQ(run.row(9), "");
    EXPECT_EQ(run.row(10), "F1-Help");
    EXPECT_EQ(run.row(7), std::string(39, '*'));
}

struct whole_line_case {
    const char* program;
    const char* speed_line;
    std::vector<std::pair<int, std::string>> bars;
};

TEST(SpeedScreen, EachBuildWritesItsLinesWholeOverAWiderFix) {
    // South, west, faster, a longer heading, a two-digit month and a longer
    // sentence: every line of the fix after it is narrower.
    const std::string wider = "rx $GPRMC,235959,A,3345.1234,S,11751.500,W,100.0,180.5,311299,003.1,W*6A\\r\\n\n";
    const std::vector<whole_line_case> cases = {
        {.program = "nmeamon",
         .speed_line = "Speed: 22.4    25.8",
         .bars = {{7, std::string(12, '*')}, {8, std::string(5, '*')}}},
        {.program = "nmeamon2", .speed_line = "Speed: 22.4    19.5", .bars = {{7, std::string(12, '*')}}},
    };
    for (const whole_line_case& c : cases) {
        SCOPED_TRACE(c.program);
        const monitor_run run = run_monitor(c.program, "key F2\n" + wider + rmc);
        std::vector<std::string> expected = screen_with({
            {2, c.speed_line},
            {3, "3/23/94 12:35:19"},
            {4, "4807.0380 1131.0000"},
            {5, "Hdg: 84.4"},
            {6, "\"" + rmc_text + "\""},
        });
        for (const auto& [row, text] : c.bars) expected.at(static_cast<std::size_t>(row - 1)) = text;
        EXPECT_EQ(run.screen, expected);
    }
}

TEST(SatelliteScreen, RealCaptureDrawsBarsAndPlotInsideTheScreen) {
    SKIP_WITHOUT_CORPUS();
    // A capture with 12 satellites: every bar column and plot label lands on
    // the screen, and the rings' centre survives where no label covers it.
    const monitor_run run = run_monitor("nmeamon", "key F3\nrxfile " NMEAMON_CORPUS_DIR "/myguide-3100.log\n");
    EXPECT_EQ(run.status, 0) << run.error;
    // Row 23 holds the PRN under each bar, three columns apart.
    ASSERT_FALSE(run.row(23).empty());
    EXPECT_NE(run.row(23).find_first_of("0123456789"), std::string::npos);
    // The outer ring's top dot or a label over it.
    EXPECT_FALSE(run.row(4).empty());
}

TEST(SatelliteScreen, EachBuildDrawsTheBarsOfTheLastGsvOverAWiderOne) {
    // Four satellites with longer numbers, then two: the bars show only the
    // two, while the plot keeps every label it drew.
    const std::string script = "key F3\n"
                               "rx $GPGSV,1,1,04,305,00,000,45,12,00,090,40,21,45,045,49,133,90,000,30*00\\r\\n\n"
                               "rx $GPGSV,1,1,02,79,00,270,36,7,60,090,28*00\\r\\n\n";
    const std::vector<std::string> expected = screen_with({
        {4, "                   305"},
        {5, "              .........."},
        {6, "             ..         .."},
        {7, "           ..             .."},
        {8, "           .     ..... 21  ."},
        {9, "          .    ...   ...    ."},
        {10, "          .    .       .    ."},
        {11, "          79   .   133 .7   12"},
        {12, "          .    .       .    ."},
        {13, "          .    ...   ...    ."},
        {14, "           .     .....     ."},
        {15, "           ..             .."},
        {16, "             ..         .."},
        {17, "               .........."},
        {21, "*"},
        {22, "*"},
        {23, "79 7"},
    });
    for (const char* program : {"nmeamon", "nmeamon2"}) {
        SCOPED_TRACE(program);
        const monitor_run run = run_monitor(program, script);
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.screen, expected);
    }
}

TEST(WaypointScreen, CollectsOnlyWhileShownAndKeepsTheListAcrossScreens) {
    const std::string wpl_a = sample::rx_script_line(sample::WPL);
    const std::string wpl_b = "rx $GPWPL,5112.00,S,00012.50,E,HOME*00\\r\\n\n";
    const monitor_run run =
        run_monitor("nmeamon", wpl_b + "key F8\n" + wpl_a + "key F2\n" + wpl_b + "key F6\n" + wpl_b);
    EXPECT_EQ(run.screen, screen_with({
                              {1, "$GPWPL,5112.00,S,00012.50,E,HOME*00"},
                              {2, "Name: HOME (5112.000000,12.500000)"},
                              {3, "          003  4917.1600 12310.6400"},
                              {4, "ADD         HOME  5112.0000  12.5000"},
                              {5, "wpts=1"},
                          }));
}

TEST(WaypointScreen, EachBuildWritesTheListWholeOverLongerLines) {
    // Three waypoints, each sentence narrower than the last, then the first
    // again: its list lines stand where the longer "ADD" lines stood.
    const std::string script = "key F8\n"
                               "rx $GPWPL,4917.16,N,12310.64,W,003*65\\r\\n\n"
                               "rx $GPWPL,5112.00,S,00012.50,E,HOME*00\\r\\n\n"
                               "rx $GPWPL,1.5,N,2.25,E,X*00\\r\\n\n"
                               "rx $GPWPL,4917.20,N,12310.70,W,003*6A\\r\\n\n";
    for (const char* program : {"nmeamon", "nmeamon2"}) {
        SCOPED_TRACE(program);
        const monitor_run run = run_monitor(program, script);
        EXPECT_EQ(run.screen, screen_with({
                                  {1, "$GPWPL,4917.20,N,12310.70,W,003*6A"},
                                  {2, "Name: 003 (4917.200000,12310.700000)"},
                                  {3, "          003  4917.2000 12310.7000"},
                                  {4, "         HOME  5112.0000  12.5000"},
                                  {5, "            X  1.5000   2.2500"},
                                  // Left by the third sentence: the fourth ends above it.
                                  {6, "wpts=2"},
                              }));
    }
}
