// The terminal's status line and the taps behind it: the driven port, its
// line in plain words, the load, the line's health, fitting into the
// terminal's width; and what the taps pass to the recording and the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "lines/lines.h"
#include "machine/host.h"
#include "host/line_tap.h"
#include "host/machine_keys.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "host/output_files.h"
#include "host/record.h"
#include "host/replay_keys.h"
#include "host/status.h"
#include "tests/support/machine_harness.h"
#include "machine/uart.h"
#include "tests/support/capture_text.h"
#include "tests/support/files.h"
#include "tests/support/sample_sentences.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint16_t COM2 = 0x2F8;
constexpr std::uint64_t SECOND = 1'000'000'000;
// 4800 baud 8N1 carries 480 characters a second.
constexpr std::size_t FULL_SECOND_AT_4800 = 480;

// Without its checksum: the tests end it with a good, a bad or no sum.
const std::string RMC = sample::without_checksum(sample::RMC);

// A far end played by the test, whose description and end the test sets.
class played_line final : public serial_line {
public:
    std::string to_send;
    std::size_t sent = 0;
    std::string description = "played";
    bool at_end = false;

    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        std::size_t n = to_send.size() - sent;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        data = reinterpret_cast<const std::uint8_t*>(to_send.data()) + sent;
        sent += n;
        return static_cast<int>(n);
    }
    std::uint64_t next_due(std::uint64_t now_ns) const override { return sent < to_send.size() ? now_ns : TIME_NEVER; }
    bool ended() const override { return at_end; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "%s", description.c_str()); }
};

// The words of a status line, as spaces separate them.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

class StatusLine : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        taps_reset();
        status_reset();
        record_close();
        machine_log_close();
        // No pause or key message of an earlier test on this one's line.
        machine_keys_install(nullptr);
    }
    void TearDown() override {
        record_close();
        machine_log_close();
        // The files the test wrote are gone with its folder: another test's
        // file that takes their place is not theirs.
        output_files_reset();
        taps_reset();
        status_reset();
        machine_reset_for_tests();
    }

    // Wires `line` to port `index` through its tap, as a boot does.
    void wire(int index, serial_line& line, const char* kind = "played") {
        wire_line(index, tap_line(&line, index, kind));
    }

    // The program sets the port up: divisor, format, DTR and OUT2.
    static void program_port(std::uint16_t base, std::uint8_t divisor, std::uint8_t lcr = 0x03) {
        outb(base + 3, 0x80);
        outb(base + 0, divisor);
        outb(base + 1, 0x00);
        outb(base + 3, lcr);
        outb(base + 4, 0x09);
    }

    // Everything the line has to send reaches the UART now.
    static void deliver(played_line& line) {
        while (line.sent < line.to_send.size()) machine_advance_for_tests(0);
    }

    static std::string status(int width) {
        std::vector<char> text(static_cast<std::size_t>(width) + 1, '#');
        status_line(text.data(), width + 1);
        return text.data();
    }

    temp_dir dir_{"term-status"};
};

TEST_F(StatusLine, NamesNoPortUntilTheProgramReachesOneAndThenWhatIsOnIt) {
    played_line line;
    wire(0, line);
    EXPECT_EQ(status(80), "no serial port in use");
    program_port(COM1, 24);
    EXPECT_EQ(status(80), "COM1 4800 8N1: played  in 0 out 0");
    machine_reset_for_tests();
    taps_reset();
    program_port(COM2, 12, 0x1B);
    EXPECT_EQ(status(80), "COM2 9600 8E1: nothing attached  in 0 out 0");
}

// A device that runs at the port's own speed and format does not say them
// again; one at another speed (a fixed host speed) does.
TEST_F(StatusLine, ADevicesSettingsAreSaidOnceUnlessTheyDiffer) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    const struct {
        const char* description;
        const char* shown;
    } cases[] = {
        {"/dev/ttyUSB0 4800 8N1", "COM1 4800 8N1: /dev/ttyUSB0  in 0 out 0"},
        {"/dev/ttyUSB0 4800 8N1, 3 bytes lost", "COM1 4800 8N1: /dev/ttyUSB0, 3 bytes lost  in 0 out 0"},
        {"/dev/ttyUSB0 9600 8N1", "COM1 4800 8N1: /dev/ttyUSB0 9600 8N1  in 0 out 0"},
        {"/dev/ttyUSB0 4800 8N1x", "COM1 4800 8N1: /dev/ttyUSB0 4800 8N1x  in 0 out 0"},
    };
    for (const auto& c : cases) {
        line.description = c.description;
        EXPECT_EQ(status(80), c.shown);
    }
}

struct load_case {
    std::uint8_t divisor;
    std::size_t bytes_in_two_seconds;
    const char* load;
};

class StatusLoad : public StatusLine, public ::testing::WithParamInterface<load_case> {};

// The load is the received characters' bits (10 for 8N1) against the
// programmed bit rate over the window.
TEST_P(StatusLoad, IsTheShareOfTheLinesCapacity) {
    played_line line;
    wire(0, line);
    program_port(COM1, GetParam().divisor);
    EXPECT_THAT(status(120), Not(HasSubstr("load"))) << "no rate before a second has passed";
    line.to_send.assign(GetParam().bytes_in_two_seconds / 2, 'x');
    deliver(line);
    clock_virtual_ns += SECOND;
    (void)status(120);
    line.to_send.append(GetParam().bytes_in_two_seconds / 2, 'y');
    deliver(line);
    clock_virtual_ns += SECOND;
    EXPECT_THAT(status(120), HasSubstr(std::string("  ") + GetParam().load + "  ")) << status(120);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, StatusLoad,
    ::testing::Values(load_case{.divisor = 24, .bytes_in_two_seconds = 0, .load = "load 0%"},
                      load_case{.divisor = 24, .bytes_in_two_seconds = 2 * FULL_SECOND_AT_4800, .load = "load 100%"},
                      load_case{.divisor = 24, .bytes_in_two_seconds = 480, .load = "load 50%"},
                      // A receiver at 9600 baud on a port at 4800.
                      load_case{.divisor = 24, .bytes_in_two_seconds = 4 * FULL_SECOND_AT_4800, .load = "load 200%!"},
                      load_case{.divisor = 12, .bytes_in_two_seconds = 2 * FULL_SECOND_AT_4800, .load = "load 50%"}));

TEST_F(StatusLine, LoadIsTakenOverTheLastFewSecondsOnly) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    (void)status(120);
    line.to_send.assign(4 * FULL_SECOND_AT_4800, 'x');
    deliver(line);
    for (int second = 0; second < 10; ++second) {
        clock_virtual_ns += SECOND;
        (void)status(120);
    }
    // The burst at the start is long out of the window.
    EXPECT_THAT(status(120), HasSubstr("  load 0%  ")) << status(120);
}

TEST_F(StatusLine, ShowsSentencesASecondAndTheirChecksumsWhileObserving) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    EXPECT_THAT(status(120), Not(HasSubstr("ok "))) << "the observer is off without the terminal";
    taps_observe(true);
    (void)status(120);
    for (int i = 0; i < 4; ++i) line.to_send += RMC + "*6A\r\n";
    line.to_send += RMC + "*00\r\n" + RMC + "\r\n";
    deliver(line);
    clock_virtual_ns += 2 * SECOND;
    // Beside them, the receiver's breaches of the standard: the bad and the
    // missing checksum, and three RMC that repeat the first one's time.
    EXPECT_THAT(status(120), HasSubstr("  3.0/s ok 4 bad 1 none 1 problems 5  ")) << status(120);
}

TEST_F(StatusLine, FitsTheWidthMostImportantFirst) {
    played_line line;
    line.description = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0: "
                       "waiting for the device";
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    (void)status(80);
    line.to_send.assign(123456, 'x');
    deliver(line);
    clock_virtual_ns += 2 * SECOND;

    // A wide terminal has room for all of it.
    const std::string wide = status(200);
    EXPECT_EQ(wide, "COM1 4800 8N1: " + line.description +
                        "  load 12860%!  0.0/s ok 0 bad 0 none 0  in 123k out 0 overruns 123k");

    // In 80 columns the line's state and the loss stay whole, the measures
    // give way, and the path is shortened in the middle, its end kept.
    EXPECT_EQ(status(80), "COM1 4800 8N1: usb-Prolifi...r-if00-port0: waiting for the device  overruns 123k");
    // With more room the path gets it first, then the load comes back.
    EXPECT_EQ(status(100),
              "COM1 4800 8N1: usb-Prolific_Technolo..._Controller-if00-port0: waiting for the device  overruns 123k");
    EXPECT_THAT(status(132), HasSubstr(": waiting for the device  load 12860%!"));
    EXPECT_THAT(status(132), EndsWith("  overruns 123k"));

    // A narrow line keeps the port, what it can of the line, and its state.
    EXPECT_EQ(status(40), "COM1 4800 8N1: us...rt0: waiting for...");
    EXPECT_EQ(status(0), "");
}

// Long states in the usual terminal widths: the line's problem comes whole
// right after the attachment, or cut after a word where the row is too
// narrow for it; every field after it is whole.
TEST_F(StatusLine, LongStatesAreShownWholeOrCutAtAWord) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    (void)status(80);
    line.to_send.assign(5000, 'x');
    deliver(line);
    clock_virtual_ns += 2 * SECOND;
    const char* descriptions[] = {
        "/dev/ttyUSB0: in exclusive use by gpsd, pid 812; use --com1=gpsd",
        "tcp:receiver.example.net:10110: connection refused, reconnecting in 8 s, 2 bytes not sent",
        "/dev/ttyUSB0 4800 8N1, 123456 bytes lost, 2 bytes not sent",
        ("/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00: permission denied "
         "(the device belongs to group dialout)"),
    };
    for (const char* description : descriptions) {
        line.description = description;
        const std::vector<std::string> whole = words_of(status(400));
        for (const int width : {80, 100, 132}) {
            const std::string shown = status(width);
            SCOPED_TRACE(std::to_string(width) + ": " + shown);
            EXPECT_LE(shown.size(), static_cast<std::size_t>(width));
            EXPECT_THAT(shown, ::testing::StartsWith("COM1 4800 8N1: "));
            // The line's problem follows the attachment, whole where the
            // row has room for it (and otherwise cut after a word).
            const std::string text = description;
            std::string state = text.substr(std::min(text.find(": "), text.find(", ")));
            const std::size_t at = shown.find(state.substr(0, 8));
            ASSERT_NE(at, std::string::npos);
            if (shown.compare(at, state.size(), state) != 0) {
                const std::string kept = shown.substr(at, shown.find("...", at) - at);
                ASSERT_EQ(state.compare(0, kept.size(), kept), 0);
                EXPECT_TRUE(state[kept.size()] == ' ' || state[kept.size()] == ',') << kept;
                state = kept;
            }
            // Every other word is whole.
            for (const std::string& word : words_of(shown.substr(shown.find(state) + state.size()))) {
                if (word.size() >= 3 && word.compare(word.size() - 3, 3, "...") == 0) continue;
                EXPECT_TRUE(std::find(whole.begin(), whole.end(), word) != whole.end())
                    << "'" << word << "' is cut in the middle";
            }
        }
    }
}

// The receiver's fix as its GGA, GSA and RMC say it, at 80 and 132
// columns, after the line's state and before the load and the counts.
TEST_F(StatusLine, SaysTheReceiversFix) {
    const std::string gsa1 = "$GPGSA,A,1,,,,,,,,,,,,,,,\r\n";
    const std::string gsa2 = "$GPGSA,A,2,01,02,03,,,,,,,,,,2.5,1.3,2.1\r\n";
    const std::string gsa3 = "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,0.9,1.5\r\n";
    const auto gga = [](int quality, const char* talker = "GP") {
        return "$" + std::string(talker) + "GGA,120000,4807.038,N,01131.000,E," + std::to_string(quality) +
               ",09,0.9,102.4,M,46.9,M,,\r\n";
    };
    const std::string rmc_v = "$GPRMC,,V,,,,,,,,,,N\r\n";
    const std::string rmc_a = "$GPRMC,120000,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A\r\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* fix;  // nullptr: no fix field at all
    } cases[] = {
        {"RMC V", rmc_v, "no fix"},
        {"RMC V then A", rmc_v + rmc_a, "2D fix"},
        {"GGA quality 0", gga(0), "no fix"},
        {"GGA quality 1", gga(1), "3D fix, 9 used, HDOP 0.9, 102 m"},
        {"GGA quality 2", gga(2), "3D fix, DGPS, 9 used, HDOP 0.9, 102 m"},
        {"GGA quality 4", gga(4), "3D fix, RTK fixed, 9 used, HDOP 0.9, 102 m"},
        {"GGA quality 5", gga(5), "3D fix, RTK float, 9 used, HDOP 0.9, 102 m"},
        {"GGA quality 6", gga(6), "3D fix, dead reckoning, 9 used, HDOP 0.9, 102 m"},
        {"GSA mode 1", gsa1, "no fix"},
        {"GSA mode 2", gga(1) + gsa2, "2D fix, 3 used, HDOP 0.9"},
        {"GSA mode 3", gga(1) + gsa3, "3D fix, 4 used, HDOP 0.9, 102 m"},
        {"talker GN", gga(1, "GN") + "$GNRMC,120000,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A\r\n",
         "3D fix, 9 used, HDOP 0.9, 102 m"},
        {"a bad checksum is not read", gga(1).substr(0, gga(1).size() - 2) + "*00\r\n", nullptr},
        {"no fix sentences", "$GPGSV,1,1,01,01,40,083,46\r\n$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K\r\n", nullptr},
    };
    for (const auto& c : cases) {
        machine_reset_for_tests();
        taps_reset();
        status_reset();
        played_line line;
        wire(0, line);
        program_port(COM1, 24);
        taps_observe(true);
        line.to_send = c.bytes;
        deliver(line);
        // The receiver has sent its epoch: the line is quiet after it.
        clock_virtual_ns += SECOND;
        const std::string wide = status(132);
        const std::string narrow = status(80);
        if (c.fix == nullptr) {
            EXPECT_THAT(wide, Not(HasSubstr("fix"))) << c.name << ": " << wide;
            EXPECT_THAT(narrow, Not(HasSubstr("fix"))) << c.name << ": " << narrow;
            continue;
        }
        EXPECT_THAT(wide, HasSubstr(": played  " + std::string(c.fix) + "  ok ")) << c.name << ": " << wide;
        // In 80 columns the fix comes whole or as its first parts, each
        // whole: never cut short with an ellipsis.
        const std::string mark = ": played  ";
        const std::size_t at = narrow.find(mark);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << narrow;
        const std::string field =
            narrow.substr(at + mark.size(), narrow.find("  ", at + mark.size()) - at - mark.size());
        const std::string fix = c.fix;
        EXPECT_THAT(field, Not(EndsWith("..."))) << c.name << ": " << narrow;
        if (field != fix) {
            EXPECT_THAT(fix, StartsWith(field)) << c.name << ": " << narrow;
            EXPECT_GE(field.size(), 6u) << c.name << ": " << narrow;
            EXPECT_EQ(fix.substr(field.size(), 2), ", ") << c.name << ": " << narrow;
        }
    }
}

// By the receiver's own clock: the machine's runs faster here, as a replay's
// may, and is not what the status counts.
TEST_F(StatusLine, SaysHowLongTheFixHasBeenLost) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    const struct {
        const char* gga;
        const char* shown;
    } steps[] = {
        {"$GNGGA,120000,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,\r\n", "3D fix"},
        {"$GNGGA,120003,,,,,0,00,,,,,,,\r\n", "no fix for 0 s"},
        {"$GNGGA,120015,,,,,0,00,,,,,,,\r\n", "no fix for 12 s"},
        {"$GNGGA,120320,,,,,0,00,,,,,,,\r\n", "no fix for 3 min"},
    };
    for (const auto& step : steps) {
        line.to_send += step.gga;
        deliver(line);
        clock_virtual_ns += 30 * SECOND;
        EXPECT_THAT(status(132), HasSubstr(": played  " + std::string(step.shown))) << status(132);
    }
}

// The fix follows what is wired and its state, before the load and the
// counts: those give way first, and a line's problem stays whole before it.
TEST_F(StatusLine, TheFixComesAfterTheStateBeforeTheCounts) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    line.to_send = "$GPGGA,120000,4807.038,N,01131.000,E,2,09,0.9,102.4,M,46.9,M,,\r\n";
    deliver(line);
    clock_virtual_ns += 2 * SECOND;
    line.description = "/dev/ttyUSB0";
    const std::string fix = "3D fix, DGPS, 9 used, HDOP 0.9, 102 m";
    for (const int width : {80, 132}) {
        const std::string shown = status(width);
        SCOPED_TRACE(shown);
        EXPECT_THAT(shown, HasSubstr("/dev/ttyUSB0  " + fix));
        const std::size_t ok = shown.find(" ok ");
        if (ok != std::string::npos) {
            EXPECT_GT(ok, shown.find(fix));
        }
    }
    // Beside a long name at 80 columns the byte counts give way before the
    // fix, which starts with whether there is one.
    line.description = "/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00";
    uarts[0].overruns = 0;
    EXPECT_THAT(status(80), HasSubstr("-if00  3D fix")) << status(80);
    EXPECT_THAT(status(80), Not(HasSubstr(" in "))) << status(80);
    line.description = "/dev/ttyACM0: held by socat, pid 48213; close it or use --share";
    const std::string held = status(80);
    EXPECT_THAT(held, HasSubstr("/dev/ttyACM0: held by socat, pid 48213; close it or use --share")) << held;
}

// A replay at x1 of a receiver that sent four times what 4800 baud carries
// loads the line beyond full and says so; the same at 40% reads its share.
TEST_F(StatusLine, AReplayTooDenseForTheLineIsMarkedOverloaded) {
    const struct {
        std::size_t bytes_a_second;
        const char* load;                                                         // a pattern
    } cases[] = {{1920, "load (39[5-9]|40[0-5])%!"}, {192, "load (39|40|41)%"}};  // within the window's edge
    for (const auto& c : cases) {
        machine_reset_for_tests();
        taps_reset();
        status_reset();
        const std::filesystem::path capture = dir_ / ("dense-" + std::to_string(c.bytes_a_second) + ".log");
        {
            std::ofstream out(capture, std::ios::binary);
            for (int second = 0; second < 20; ++second) out << capture_second(second, c.bytes_a_second);
        }
        std::string error;
        serial_line* file = lines_create(("file:" + capture.string()).c_str(),
                                         line_config{.virtual_time = false, .fast = false, .loop = false}, error);
        ASSERT_NE(file, nullptr) << error;
        own_line(file);
        serial_line* wiring[UART_COUNT] = {file};
        replay_keys_install(wiring, UART_COUNT);
        wire(0, *file, "file:");
        program_port(COM1, 24);
        // Seconds of the replay, the status looked at every 100 ms as the
        // terminal does; no program reads the UART here.
        for (int tick = 0; tick < 60; ++tick) {
            machine_advance_for_tests(100'000'000);
            (void)status(200);
        }
        uarts[0].overruns = 0;
        EXPECT_THAT(status(200), ::testing::ContainsRegex(std::string("  ") + c.load + "( |$)")) << status(200);
        replay_keys_install(nullptr, 0);
    }
}

// The status line is laid out again only when something in it changed:
// asked again with nothing new it gives the same text without a layout; a
// byte, a new state, another width or the next second lays it out once.
TEST_F(StatusLine, IsLaidOutOnlyWhenSomethingInItChanged) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    line.to_send = "$GPGGA,120000,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,\r\n";
    deliver(line);
    const std::string first = status(132);
    const std::uint64_t layouts = status_layouts();
    for (int again = 0; again < 5; ++again) EXPECT_EQ(status(132), first);
    EXPECT_EQ(status_layouts(), layouts);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a byte",
         [&] {
             line.to_send += "$";
             deliver(line);
         }},
        {"a state", [&] { line.description = "played: gone"; }},
        {"the next second", [&] { clock_virtual_ns += SECOND; }},
    };
    std::uint64_t expected = layouts;
    for (const auto& c : changes) {
        c.change();
        const std::string changed = status(132);
        EXPECT_EQ(status_layouts(), ++expected) << c.name;
        EXPECT_EQ(status(132), changed) << c.name;
        EXPECT_EQ(status_layouts(), expected) << c.name;
    }
    (void)status(80);
    EXPECT_EQ(status_layouts(), expected + 1) << "another width";
}

// A line that is down says nothing of the fix it had before: not while it
// is down, nor once it is up again until it brings sentences again.
TEST_F(StatusLine, ALineThatIsDownShowsNoFixFromBefore) {
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    taps_observe(true);
    line.description = "tcp:127.0.0.1:10110 connected";
    line.to_send = "$GPGGA,120000,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,\r\n";
    deliver(line);
    clock_virtual_ns += SECOND;
    EXPECT_THAT(status(132), HasSubstr("connected  3D fix")) << status(132);
    for (const char* down : {"tcp:127.0.0.1:10110: Connection refused, again in 2 s", "/dev/ttyUSB0: gone"}) {
        line.description = down;
        EXPECT_THAT(status(132), Not(HasSubstr("fix"))) << status(132);
    }
    line.description = "tcp:127.0.0.1:10110 connected";
    EXPECT_THAT(status(132), Not(HasSubstr("fix"))) << status(132);
    // A sentence that says nothing of the fix brings back no old one.
    line.to_send += "$GPGSV,1,1,01,01,40,083,46\r\n";
    deliver(line);
    clock_virtual_ns += SECOND;
    EXPECT_THAT(status(132), Not(HasSubstr("fix"))) << status(132);
    line.to_send += "$GPGGA,120005,4807.038,N,01131.000,E,1,07,1.2,99.0,M,46.9,M,,\r\n";
    deliver(line);
    clock_virtual_ns += SECOND;
    EXPECT_THAT(status(132), HasSubstr("connected  3D fix, 7 used")) << status(132);
}

// What a user needs first stays in the usual widths: a replay's share, time
// and speed with the capture's file name; a held device's holder, pid and
// hint; a bad checksum.
TEST_F(StatusLine, KeepsWhatTheUserNeedsFirstAtEveryWidth) {
    std::filesystem::create_directories(dir_ / "captures");
    const std::filesystem::path capture = dir_ / "captures" / "2026-12-24-drive-to-grandma.nmea";
    {
        std::ofstream out(capture, std::ios::binary);
        // A sentence a second from 12:35:00.
        for (int i = 0; i < 60; ++i) {
            std::string rmc = RMC;
            rmc.replace(rmc.find("123519"), 6,
                        "1235" + std::string(1, static_cast<char>('0' + i / 10)) + static_cast<char>('0' + i % 10));
            out << rmc << "\r\n";
        }
    }
    std::string error;
    serial_line* file = lines_create(("file:" + capture.string()).c_str(),
                                     line_config{.virtual_time = false, .fast = false, .loop = false}, error);
    ASSERT_NE(file, nullptr) << error;
    own_line(file);
    serial_line* wiring[UART_COUNT] = {file};
    replay_keys_install(wiring, UART_COUNT);
    wire(0, *file, "file:");
    program_port(COM1, 24);
    taps_observe(true);
    for (int i = 0; i < 50; ++i) machine_advance_for_tests(100'000'000);
    clock_virtual_ns += 2 * SECOND;
    // No program reads the UART here: its overruns are not what is looked at.
    uarts[0].overruns = 0;
    for (const int width : {80, 100, 132}) {
        const std::string shown = status(width);
        SCOPED_TRACE(std::to_string(width) + ": " + shown);
        EXPECT_LE(shown.size(), static_cast<std::size_t>(width));
        EXPECT_THAT(shown, HasSubstr("/2026-12-24-drive-to-grandma.nmea "));
        EXPECT_THAT(shown, ::testing::ContainsRegex(" [0-9]+% 12:35:0[0-9] x1( |$)"));
        // A field that does not fit is left out whole: none ends cut short,
        // and the sentence counts come together or not at all.
        EXPECT_THAT(shown, Not(::testing::ContainsRegex("\\.\\.\\.( |$)")));
        if (shown.find(" ok ") != std::string::npos) {
            EXPECT_THAT(shown, ::testing::ContainsRegex(" ok [0-9]+ bad [0-9]+ none [0-9]+"));
        }
    }
    replay_keys_install(nullptr, 0);

    played_line line;
    wire(0, line);
    line.description = "/dev/ttyACM0: held by socat, pid 48213; close it or use --share";
    for (const int width : {80, 100, 132})
        EXPECT_THAT(status(width), HasSubstr("/dev/ttyACM0: held by socat, pid 48213; close it or use --share"));
    line.description = "/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00";
    line.to_send = RMC + "*6A\r\n" + RMC + "*00\r\n";
    deliver(line);
    clock_virtual_ns += 2 * SECOND;
    for (const int width : {80, 100, 132}) EXPECT_THAT(status(width), HasSubstr(" bad 1")) << status(width);
}

TEST_F(StatusLine, SaysPlainlyWhenALinesInputHasEnded) {
    const std::filesystem::path capture = dir_ / "track.log";
    std::ofstream(capture, std::ios::binary) << RMC << "*6A\r\n";
    std::string error;
    serial_line* file = lines_create(("file:" + capture.string()).c_str(),
                                     line_config{.virtual_time = true, .fast = false, .loop = false}, error);
    ASSERT_NE(file, nullptr) << error;
    own_line(file);
    wire(0, *file, ("file:" + capture.string()).c_str());
    played_line other;
    other.description = "demo 10 of 10 s";
    wire(1, other, "demo:10");
    program_port(COM1, 24);
    while (!file->ended()) machine_advance_for_tests(0);
    other.at_end = true;
    char text[256];
    uarts[0].line->describe(text, sizeof text);
    EXPECT_EQ(std::string(text), "file:" + capture.string() + " 100%, end of file");
    uarts[1].line->describe(text, sizeof text);
    EXPECT_STREQ(text, "demo 10 of 10 s, ended");
    EXPECT_THAT(status(200), HasSubstr(" 100%, end of file  ")) << status(200);
}

// Only the port the program drives is watched and recorded: a second line
// on another port does not mix into either.
TEST_F(StatusLine, TapsPassOnOnlyTheDrivenPortsBytes) {
    const std::filesystem::path recording = dir_ / "rec.log";
    std::string error;
    ASSERT_TRUE(record_open(recording.c_str(), error)) << error;
    played_line driven;
    played_line other;
    wire(0, driven);
    wire(1, other);
    program_port(COM1, 24);
    taps_observe(true);
    driven.to_send = RMC + "*6A\r\n";
    other.to_send = RMC + "\r\n" + RMC + "\r\n";
    deliver(driven);
    deliver(other);
    record_close();
    EXPECT_EQ(read_file(recording), driven.to_send);
    const line_health h = observer_health();
    EXPECT_EQ(h.good, 1u);
    EXPECT_EQ(h.none, 0u);
    // The UART of the other port got its bytes all the same.
    EXPECT_EQ(uarts[1].bytes_in, other.to_send.size());
}

TEST_F(StatusLine, ARecordingThatFailsSaysWhyAndStops) {
    std::string error;
    ASSERT_TRUE(record_open("/dev/full", error)) << error;
    played_line line;
    wire(0, line);
    program_port(COM1, 24);
    line.to_send = RMC + "*6A\r\n";
    deliver(line);
    record_flush();
    EXPECT_FALSE(record_active());
    EXPECT_THAT(status(120), HasSubstr(": played  record failed: " + std::string(std::strerror(ENOSPC)) + "  "));
}

// Counts moving on are no change; the line's speed and format changing is,
// and before the program reaches the port they are the UART's power-on
// state, said as such.
TEST_F(StatusLine, TheLogGetsALineWhenAStatesWordsOrSettingsChange) {
    const std::filesystem::path log = dir_ / "machine.log";
    std::string error;
    ASSERT_TRUE(machine_log_open(log.c_str(), "nmeamon", error)) << error;
    played_line line;
    line.description = "/dev/ttyUSB0 9600 5N1";
    wire(0, line);
    wire(2, line);
    taps_log_changes();
    program_port(COM1, 24);
    for (const char* state : {
             "/dev/ttyUSB0 9600 5N1",  // the same words, now the program's
             "/dev/ttyUSB0 4800 8N1",
             "/dev/ttyUSB0: waiting for the device",
             "/dev/ttyUSB0: waiting for the device",
             "/dev/ttyUSB0 4800 8N1",
             "/dev/ttyUSB0 4800 8N1, 12 bytes lost",
             "/dev/ttyUSB0 4800 8N1, 13 bytes lost",
         }) {
        line.description = state;
        taps_log_changes();
    }
    machine_log_close();
    const std::vector<std::string> lines = lines_of(read_file(log));
    const std::vector<std::string> expected = {
        "COM1,COM3: /dev/ttyUSB0 9600 5N1 (before the program sets the port up)",
        "COM1,COM3: /dev/ttyUSB0 9600 5N1",
        "COM1,COM3: /dev/ttyUSB0 4800 8N1",
        "COM1,COM3: /dev/ttyUSB0: waiting for the device",
        "COM1,COM3: /dev/ttyUSB0 4800 8N1",
        "COM1,COM3: /dev/ttyUSB0 4800 8N1, 12 bytes lost",
    };
    ASSERT_EQ(lines.size(), expected.size()) << read_file(log);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_THAT(lines[i], EndsWith(" nmeamon[" + std::to_string(::getpid()) + "]: " + expected[i]));
    // Local time to the millisecond first: "2024-05-14 11:22:33.456 ".
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")))
        << lines[0];
}

}  // namespace
