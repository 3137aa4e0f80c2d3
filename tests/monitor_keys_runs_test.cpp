// The keyboard commands and the outgoing command script, end to end on the
// headless machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/sample_sentences.h"

namespace {

const std::string rmc = sample::rx_script_line(sample::RMC);
const std::string gsv = sample::rx_script_line(sample::GSV_2_OF_3);
const std::string zda = sample::rx_script_line(sample::ZDA);

bool blank(const monitor_run& run) {
    for (const std::string& row : run.screen)
        if (!row.empty()) return false;
    return true;
}

int lsr_reads(const monitor_run& run, int base = 0x3f8) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "in 0x%04x ", base + 5);
    int n = 0;
    for (const std::string& line : run.trace) n += line.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

TEST(Keys, EscOnTheLogChangesNothingAndSendsNothing) {
    const monitor_run run = run_monitor("nmeamon", zda + "key Esc\n" + rmc);
    EXPECT_TRUE(run.sent().empty());
    // No redraw was asked for: the ZDA stays beside the RMC.
    EXPECT_EQ(run.row(23).rfind("$GPZDA", 0), 0u);
    EXPECT_EQ(run.row(11).rfind("\"$GPRMC", 0), 0u);
}

TEST(Keys, EscOnAnotherScreenReturnsToTheLogAtTheNextSentence) {
    const monitor_run kept = run_monitor("nmeamon", "key F2\n" + rmc + "key Esc\n");
    EXPECT_EQ(kept.row(2), "Speed: 22.4    25.8") << "the screen stays until the next sentence";
    EXPECT_TRUE(kept.sent().empty());

    for (const char* screen : {"F2", "F3", "F8"}) {
        const monitor_run run = run_monitor("nmeamon", std::string("key ") + screen + "\n" + rmc + "key Esc\n" + zda);
        EXPECT_EQ(run.row(23).rfind("$GPZDA", 0), 0u) << screen;
        for (int row = 1; row <= 22; ++row) EXPECT_EQ(run.row(row), "") << screen << " row " << row;
    }
}

TEST(Keys, AltCAsksForARedrawAtTheNextSentence) {
    // Speed screen: 130, and a GSV first leaves the screen blank.
    const monitor_run speed = run_monitor("nmeamon", "key F2\n" + rmc + "key Alt-C\n" + gsv);
    EXPECT_TRUE(blank(speed));
    const monitor_run redrawn = run_monitor("nmeamon", "key F2\n" + rmc + "key Alt-C\n" + gsv + rmc);
    EXPECT_EQ(redrawn.row(2), "Speed: 22.4    25.8");

    // Satellite screen: 131 again, so the next sentence redraws the rings.
    const monitor_run sats = run_monitor("nmeamon", "key F3\n" + gsv + "key Alt-C\n" + rmc);
    EXPECT_EQ(sats.row(11).substr(19, 1), "*");
    EXPECT_EQ(sats.row(23), "") << "the bars were cleared and an RMC draws none";

    // Alt-C twice is the same as once.
    const monitor_run twice = run_monitor("nmeamon", "key F2\n" + rmc + "keys Alt-C Alt-C\n" + gsv);
    EXPECT_TRUE(blank(twice));
}

TEST(Keys, F2AndALetterInOnePass) {
    const monitor_run run = run_monitor("nmeamon", zda + "keys F2 A\n");
    EXPECT_EQ(run.sent(), std::vector<int>{0x41});
    EXPECT_EQ(lsr_reads(run), 0) << "typed keys are written without testing the line status";
    EXPECT_TRUE(blank(run)) << "F2 clears at once";
}

TEST(Keys, OrdinaryKeysGoToTheReceiverUnchanged) {
    const monitor_run run = run_monitor("nmeamon", "keys Enter Tab Backspace code:255\nkey z\n");
    EXPECT_EQ(run.sent(), (std::vector<int>{13, 9, 8, 255, 'z'}));
    EXPECT_EQ(run.row(20), "Opened Com1:");
}

TEST(Keys, UnknownExtendedKeyIsReportedOnRow24AndF12IsSilent) {
    const monitor_run f9 = run_monitor("nmeamon", "key F9\n");
    EXPECT_EQ(f9.row(24), "Key 0,67 pressed");
    EXPECT_TRUE(f9.sent().empty());
    const monitor_run up = run_monitor("nmeamon", "key ext:200\n");
    EXPECT_EQ(up.row(24), "Key 0,200 pressed");

    const monitor_run f12 = run_monitor("nmeamon", "keys F12 F12 F12\n");
    const monitor_run none = run_monitor("nmeamon", "");
    EXPECT_EQ(f12.screen, none.screen);
    EXPECT_TRUE(f12.sent().empty());
}

TEST(Keys, HelpIsPrintedAtTheCursorAndScrolls) {
    // After the banner the cursor is on row 23: the help's eight lines run
    // past row 25 and scroll the screen up by six rows.
    const monitor_run run = run_monitor("nmeamon", "key F1\n");
    const std::vector<std::string> expected = {
        "Opened Com1:",
        "Hit Alt-F to exit",
        "Hit F1 for help",
        "Hit Alt-F to exit (from Alt-F X to exit like win programs)",
        "",
        "F1-Help",
        "F2-Basic Speed Display",
        "F3-View Sat screen",
        "F8-View Waypoints",
        "F12-Auto repeat",
        "Alt-C  Clear screen",
        "",
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.row(14 + static_cast<int>(i)), expected[i]) << "row " << 14 + i;
}

TEST(Keys, HelpOnTheSpeedScreenStaysUntilOverwritten) {
    const monitor_run run = run_monitor("nmeamon", "key F2\n" + rmc + "key F1\n" + rmc);
    EXPECT_EQ(run.row(2), "Speed: 22.4    25.8");
    // The help began on row 9, below the bars, and the speed screen's second
    // drawing writes only rows 2 to 8.
    EXPECT_EQ(run.row(9), "Hit Alt-F to exit (from Alt-F X to exit like win programs)");
    EXPECT_EQ(run.row(11), "F1-Help");
}

struct script_case {
    const char* program;
    std::vector<std::string> args;
    std::vector<int> sent;
    int base;
};

class CommandScript : public ::testing::TestWithParam<script_case> {};

TEST_P(CommandScript, SendsItsBytesAndChecksums) {
    const script_case& c = GetParam();
    // The end of the script asks the program to quit: a silent key first
    // lets the whole script go out before that.
    const monitor_run run = run_monitor(c.program, "key F12\n", c.args);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.sent(c.base), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, CommandScript,
    ::testing::Values(
        script_case{.program = "nmeamon_script_sum", .args = {}, .sent = {0x41, 0x42, 0x7d}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_arg", .args = {"300"}, .sent = {0x2c, 0xd4}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_arg", .args = {}, .sent = {0x00, 0x00}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_arg", .args = {"-1"}, .sent = {0xff, 0x01}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_arg", .args = {" \t+4x"}, .sent = {0x04, 0xfc}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_arg", .args = {"4294967297"}, .sent = {0x01, 0xff}, .base = 0x3f8},
        script_case{.program = "nmeamon_script_repeat", .args = {}, .sent = {0x10, 0x20, 0xd0, 0xd0}, .base = 0x2f8}),
    [](const ::testing::TestParamInfo<script_case>& info) { return "case" + std::to_string(info.index); });

TEST(CommandScript, EmptyScriptNeverReadsTheLineStatus) {
    const monitor_run one = run_monitor("nmeamon", zda + rmc + "key A\n");
    EXPECT_EQ(lsr_reads(one), 0);
    const monitor_run two = run_monitor("nmeamon2", zda + rmc + "key A\n");
    EXPECT_EQ(lsr_reads(two, 0x2f8), 0);
    EXPECT_EQ(two.sent(0x2f8), std::vector<int>{'A'}) << "nmeamon2 sends no waypoint of its own";
}

TEST(CommandScript, EveryWordWaitsForAnEmptyTransmitHoldingRegister) {
    // Each word handled costs one read of the line status with THRE set, and
    // the reads stop once the end code is reached.
    const monitor_run run = run_monitor("nmeamon_script_sum", zda);
    int thre_set = 0;
    for (const std::string& line : run.trace)
        if (line.rfind("in 0x03fd ", 0) == 0 && (std::stoi(line.substr(10), nullptr, 16) & 0x20)) ++thre_set;
    EXPECT_EQ(thre_set, 4);
}

TEST(CommandScript, OneMoreWordAfterAQuitSignal) {
    // The reset word is handled in the first pass; the signal comes at the
    // first halt, and the next pass's script step sends 0x41 before the
    // quit check closes the port.
    const monitor_run run = run_monitor("nmeamon_script_sum", "signal TERM\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.sent(), std::vector<int>{0x41});
    EXPECT_LT(run.find("signal 15"), run.find("out 0x03f8 0x41"));
}
