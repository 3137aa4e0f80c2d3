// Whole runs of the monitor on receivers' lines through the dialect
// adapter: file:, TCP and a pty, with and without --as-sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lines/dialect.h"
#include "lines/lines.h"
#include "nmea0183/nmea0183.h"
#include "machine/line.h"
#include "tests/support/corpus.h"
#include "tests/support/dialect_text.h"
#include "tests/support/machine_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/e2e_support.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> GN_RMC_ONLY = {
    "ublox-8.log",       "ublox-neo-m9n-nmea.log", "ublox-zed-f9p-nmea.log", "ublox-zed-f9r.log",
    "unicore-um621.log", "st-teseo-liv4f.log",     "furuno_gl_ga.log",       "beidou-bd.log",
};

// ---- whole runs ---------------------------------------------------------------

// The final screen of the monitor run headless on `capture` as file:, with
// `key` pressed first when one is given (the script then sends the capture
// twice to the other ports, so that it outlasts the replay), and the bytes
// the program read from its receive register when `received` asks for them.
std::string run_on_capture(const fs::path& capture, const std::string& key, const std::string& option = "",
                           std::string* received = nullptr) {
    const temp_dir dir("dialect-run");
    std::vector<std::string> args = {std::string(NMEAMON_BIN_DIR) + "/nmeamon", "--headless",
                                     "--com1=file:" + capture.string(), "--screen-out=" + (dir / "screen").string()};
    if (!key.empty()) {
        std::ofstream(dir / "script") << "key " << key << "\nrxfile " << capture.string() << "\nrxfile "
                                      << capture.string() << "\n";
        args.push_back("--script=" + (dir / "script").string());
    }
    if (received != nullptr) args.push_back("--trace=" + (dir / "trace").string());
    if (!option.empty()) args.push_back(option);
    std::string screen;
    {
        child_process program(args, (dir / "error").string(), 60'000);
        EXPECT_EQ(program.wait(), 0) << read_file(dir / "error");
        screen = read_file(dir / "screen");
    }
    if (received != nullptr) {
        std::istringstream trace(read_file(dir / "trace"));
        for (std::string line; std::getline(trace, line);)
            if (line.rfind("in 0x03f8 0x", 0) == 0)
                *received += static_cast<char>(std::stoi(line.substr(10), nullptr, 16));
    }
    return screen;
}

// The last RMC of a capture with a line end, from its type on; with
// `whole`, the last that has all its fields up to the date.
std::string last_rmc(std::string text, bool whole) {
    text.erase(text.rfind('\n') + 1);
    std::vector<std::string> rmc = sentences_of(text, "$GNRMC");
    while (whole && !rmc.empty() && std::count(rmc.back().begin(), rmc.back().end(), ',') < 10) rmc.pop_back();
    return rmc.empty() ? std::string() : rmc.back().substr(3);
}

TEST(DialectRuns, TheSpeedScreenShowsAGnReceiversFix) {
    SKIP_WITHOUT_CORPUS();
    for (const std::string& name : GN_RMC_ONLY) {
        const std::string rmc = last_rmc(read_file(corpus(name)), false);
        const std::string whole = last_rmc(read_file(corpus(name)), true);
        ASSERT_FALSE(whole.empty()) << name;
        std::vector<std::string> fields;
        std::stringstream split(whole.substr(0, whole.find('*')));
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        ASSERT_GE(fields.size(), 10u) << name;
        char speed[64];
        std::snprintf(speed, sizeof speed, "Speed: %.1f", std::atof(fields[7].c_str()));
        const int date = std::atoi(fields[9].c_str());
        char date_text[32];
        std::snprintf(date_text, sizeof date_text, "%i/%2i/%2i ", date / 100 % 100, date / 10000, date % 100);

        const std::string screen = run_on_capture(corpus(name), "F2");
        // A capture that ends in a cut RMC shows that one (ublox-8.log).
        if (rmc == whole) {
            EXPECT_THAT(screen, HasSubstr(speed)) << name;
            EXPECT_THAT(screen, HasSubstr(date_text)) << name;
        }
        EXPECT_THAT(screen, HasSubstr("\"$GP" + rmc.substr(0, rmc.find('*')))) << name;

        EXPECT_THAT(run_on_capture(corpus(name), "F2", "--as-sent"), Not(HasSubstr("Speed:")))
            << name << ": --as-sent shows what the monitor sees unadapted";
    }
}

TEST(DialectRuns, TheSatelliteScreenShowsTheMergedConstellation) {
    SKIP_WITHOUT_CORPUS();
    const std::string screen = run_on_capture(corpus("ublox-neo-m9n-nmea.log"), "F3");
    // The last epoch's 16 strongest of GPS, SBAS, GLONASS, Galileo, BeiDou,
    // under their bars on row 23.
    EXPECT_THAT(screen, HasSubstr("\n10 18 20 29 44 46 51 67 68 82 303305315427430432\n"));
}

TEST(DialectRuns, ALineFeedCaptureShowsItsSentencesAndAsSentRestoresTheBytes) {
    SKIP_WITHOUT_CORPUS();
    const fs::path capture = corpus("telit-he910.log");
    const std::string text = read_file(capture);
    std::string received;
    const std::string rmc = sentences_of(text, "$GPRMC").back();
    EXPECT_THAT(run_on_capture(capture, "", "", &received), HasSubstr("\n\"" + rmc + "\"\n"));
    // What the program read from the receive register is the file with CR LF.
    EXPECT_THAT(received, HasSubstr(with_cr_lf(text.substr(text.find("$GP")))));

    // --as-sent: the file's bytes exactly, and no sentence ever completes.
    received.clear();
    const std::string screen = run_on_capture(capture, "", "--as-sent", &received);
    EXPECT_THAT(received, HasSubstr(text.substr(text.find("$GP"))));
    EXPECT_THAT(screen, Not(HasSubstr("$GP")));
}

// A TCP receiver that pauses 400 ms, four times the quiet time, in the
// middle of a ZDA while a whole merged cycle is held, and in the middle of
// a GGA while a cycle still missing a message is held: every line the
// program read from its receive register (the trace) is one whole sentence
// with a good checksum, and both paused sentences arrive.
TEST(DialectRuns, ATcpReceiverPausingInsideASentenceGetsNothingGluedIntoIt) {
    const temp_dir dir("dialect-tcp");
    int port = 0;
    const int listener = loopback_listener(1, port);
    ASSERT_GE(listener, 0);
    const fs::path trace = dir / "trace";
    child_process program({std::string(NMEAMON_BIN_DIR) + "/nmeamon", "--headless",
                           "--com1=tcp:127.0.0.1:" + std::to_string(port), "--trace=" + trace.string(),
                           "--log=" + (dir / "log").string()},
                          (dir / "error").string(), 20'000);
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(client, 0);
    const std::string zda = sentence("GNZDA,120001.00,25,12,2026,00,00");
    const std::string gga_fields = "GGA,120001.00,5230.0000,N,01320.0000,E,1,08,1.0,35.0,M,40.0,M,,";
    const std::string gga = sentence("GN" + gga_fields);
    const std::string last = sentence("GNRMC,120002.00,A,5230.0000,N,01320.0000,E,0.0,0.0,251226,,,A");
    const auto send = [&](const std::string& text) {
        ASSERT_EQ(::write(client, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    send(sentence("GNRMC,120001.00,A,5230.0000,N,01320.0000,E,0.0,0.0,251226,,,A") +
         sentence("GPGSV,1,1,02,01,40,083,46,02,17,308,41") + sentence("GLGSV,1,1,01,70,20,200,35") +
         zda.substr(0, 20));
    pause();
    send(zda.substr(20) + sentence("GAGSV,2,1,05,01,40,083,46,02,17,308,41,03,10,020,30,04,11,027,23") +
         gga.substr(0, 30));
    pause();
    send(gga.substr(30) + last);
    ASSERT_TRUE(eventually_within(10'000, 20, [&] {
        return read_file(dir / "log").find("adapted: GN, GL, GA -> GP") != std::string::npos;
    })) << read_file(dir / "log");
    pause();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << read_file(dir / "error");
    ::close(client);
    ::close(listener);

    std::string received;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("in 0x03f8 0x", 0) == 0) received += static_cast<char>(std::stoi(line.substr(10), nullptr, 16));
    // What the program read before the receiver's first byte is no sentence.
    received.erase(0, received.find('$'));
    std::vector<std::string> arrived;
    std::istringstream sentences(received);
    for (std::string line; std::getline(sentences, line);) {
        ASSERT_FALSE(line.empty()) << received;
        line.pop_back();
        EXPECT_EQ(std::count(line.begin(), line.end(), '$'), 1) << "glued: " << line;
        EXPECT_EQ(nmea0183::checksum_verdict_of(line.c_str(), line.size()), nmea0183::checksum_verdict::good) << line;
        arrived.push_back(line);
    }
    // A ZDA is not a type the program knows: it keeps its talker.
    const auto without_line_end = [](const std::string& s) { return s.substr(0, s.size() - 2); };
    EXPECT_THAT(arrived, ::testing::Contains(without_line_end(zda))) << received;
    EXPECT_THAT(arrived, ::testing::Contains(without_line_end(sentence("GP" + gga_fields)))) << received;
}

TEST(DialectRuns, AReceiverOnAPtyIsAdaptedAndRecordedAsSent) {
    std::string slave;
    const int master = open_pseudo_terminal(slave);
    ASSERT_GE(master, 0);
    const temp_dir dir("dialect-pty");
    {
        child_process program({std::string(NMEAMON_BIN_DIR) + "/nmeamon", "--headless", std::string("--com1=") + slave,
                               "--screen-out=" + (dir / "screen").string(), "--record=" + (dir / "record").string(),
                               "--log=" + (dir / "log").string()},
                              (dir / "error").string(), 10'000);
        // Set up by the program: its settings in the log (the device sits at
        // 4800 8N1 from the start, before the program enables its receiver).
        ASSERT_TRUE(eventually_within(10'000, 20, [&] {
            termios t{};
            return ::tcgetattr(master, &t) == 0 && ::cfgetispeed(&t) == B4800 &&
                   read_file(dir / "log").find(std::string("COM1: ") + slave + " 4800 8N1\n") != std::string::npos;
        })) << read_file(dir / "log");
        // One epoch of a four-system receiver, LF line ends.
        const std::string epoch = sentence("GNRMC,004024.00,A,4552.65393,S,17030.00670,E,0.040,,120419,,,A,V") +
                                  sentence("GPGSV,1,1,02,05,06,110,18,10,24,284,33,1") +
                                  sentence("GLGSV,1,1,01,81,64,223,35,1") + sentence("GAGSV,1,1,01,12,62,237,35,7") +
                                  sentence("GBGSV,1,1,01,08,49,229,27,1") + sentence("GNGLL,4552.65393,S,1");
        std::string lf_only = epoch;
        for (std::size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(at, 1);
        ASSERT_EQ(::write(master, lf_only.data(), lf_only.size()), static_cast<ssize_t>(lf_only.size()));
        ASSERT_TRUE(eventually_within(10'000, 20, [&] { return read_file(dir / "record") == lf_only; }))
            << read_file(dir / "record");
        ASSERT_TRUE(
            eventually_within(10'000, 20, [&] { return read_file(dir / "log").find("adapted") != std::string::npos; }));
        program.signal(SIGTERM);
        ASSERT_EQ(program.wait(), 0) << read_file(dir / "error");
    }
    const std::string screen = read_file(dir / "screen");
    EXPECT_THAT(screen, HasSubstr("\"$GPRMC,004024.00,A,4552.65393,S,17030.00670,E,0.040,,120419,,,A,V*"));
    const std::string merged = sentence("GPGSV,2,1,05,05,06,110,18,10,24,284,33,81,64,223,35,312,62,237,35");
    EXPECT_THAT(screen, HasSubstr("F5  " + merged.substr(0, merged.size() - 2)));
    EXPECT_THAT(read_file(dir / "log"),
                HasSubstr("COM1: adapted: GN, GL, GA, GB -> GP; 4 GSV cycles merged; LF -> CR LF\n"));
    ::close(master);
}

}  // namespace
