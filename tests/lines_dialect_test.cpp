// The receiver line's dialect adapter: a table of dialect cases, the line
// around it (quiet time, end of input), the corpus's captures through file:
// (identity for GP-only receivers, one GP cycle an epoch for the others),
// and whole runs of the monitor on file: and on a pty, with and without
// --as-sent.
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

// "$" BODY "*HH" CR LF with the checksum of BODY, XORed with `wrong_by`.
std::string sentence(const std::string& body, std::uint8_t wrong_by = 0) {
    const std::uint8_t sum = static_cast<std::uint8_t>(nmea0183::checksum(body.c_str()) ^ wrong_by);
    return "$" + body + "*" + nmea0183::hex_digit(sum >> 4) + nmea0183::hex_digit(sum) + "\r\n";
}

// Everything the adapter gives for `input`, fed in pieces of `piece` bytes,
// then everything it still holds.
std::string adapt(const std::string& input, std::size_t piece = 4096) {
    static dialect_adapter adapter;
    adapter = dialect_adapter{};
    std::string out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t n = std::min(piece, input.size() - at);
        std::size_t taken = 0;
        while (taken < n) {
            taken += adapter.feed(data + at + taken, n - taken);
            out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
            adapter.consume(adapter.output_size());
        }
        at += n;
    }
    adapter.flush_all();
    out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
    return out;
}

// The sentences of `text` that start with `header` (from the last "$" of
// their line), without their line ends.
std::vector<std::string> sentences_of(const std::string& text, const std::string& header) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.rfind('$');
        if (start != std::string::npos && line.compare(start, header.size(), header) == 0)
            found.push_back(line.substr(start));
    }
    return found;
}

// The RMCs of `text` from every receiver talker.
std::vector<std::string> receiver_rmcs(const std::string& text) {
    std::vector<std::string> found;
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "QZ", "GI"})
        for (const std::string& line : sentences_of(text, std::string("$") + talker + "RMC")) found.push_back(line);
    return found;
}

fs::path corpus(const std::string& name) { return fs::path(NMEAMON_CORPUS_DIR) / name; }

// ---- dialect cases -------------------------------------------------------------

const std::string RMC_BODY = "RMC,223845.00,A,3806.63006,N,12237.61538,W,0.018,,110720,,,D,V";

struct dialect_case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(DialectAdapter, CasesOfTheWire) {
    const std::vector<dialect_case> cases = {
        {"GN RMC, good checksum: good for GP", sentence("GN" + RMC_BODY), sentence("GP" + RMC_BODY)},
        {"GN RMC, wrong checksum: wrong by as much", sentence("GN" + RMC_BODY, 0x21), sentence("GP" + RMC_BODY, 0x21)},
        {"lower-case checksum stays lower case", "$GNGLL,1*af\r\n", "$GPGLL,1*b1\r\n"},
        {"every receiver talker of a known type", sentence("GLGGA,1") + sentence("GAVTG,2") + sentence("BDGSA,3"),
         sentence("GPGGA,1") + sentence("GPVTG,2") + sentence("GPGSA,3")},
        {"without a checksum", "$GNRMC,1,A\r\n", "$GPRMC,1,A\r\n"},
        {"GP unchanged", sentence("GPRMC,1") + sentence("GPZDA,2"), sentence("GPRMC,1") + sentence("GPZDA,2")},
        {"unknown type unchanged", sentence("GNZDA,1") + sentence("GNGBS,2"),
         sentence("GNZDA,1") + sentence("GNGBS,2")},
        {"marine instruments unchanged", sentence("IIGGA,1") + sentence("SDDBT,2"),
         sentence("IIGGA,1") + sentence("SDDBT,2")},
        {"lower-case talker unchanged", "$gnrmc,1*00\r\n$gNRMC,1*00\r\n", "$gnrmc,1*00\r\n$gNRMC,1*00\r\n"},
        {"proprietary unchanged", sentence("PUBX,00") + sentence("PGRME,1"), sentence("PUBX,00") + sentence("PGRME,1")},
        {"a type is three letters then a separator", sentence("GNRMCX,1"), sentence("GNRMCX,1")},
        {"LF alone gets its CR", "$GPRMC,1\n$GNGGA,2*00\nx\n", "$GPRMC,1\r\n$GPGGA,2*1E\r\nx\r\n"},
        {"CR LF and CR CR LF unchanged", "a\r\nb\r\r\nc\r", "a\r\nb\r\r\nc\r"},
        {"$$ before the sentence", "$$GNRMC,1*00\r\n", "$$GPRMC,1*1E\r\n"},
        {"glued sentences", "$GNRMC,1$GNGGA,2*00\r\n", "$GPRMC,1$GPGGA,2*1E\r\n"},
        {"a checksum cut short", "$GNRMC,1*4\r\n", "$GPRMC,1*4\r\n"},
        {"single-system GP cycle as it came",
         sentence("GPGSV,2,1,05,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") + sentence("GPGSV,2,2,05,33,,,") +
             sentence("GPGGA,1"),
         sentence("GPGSV,2,1,05,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") + sentence("GPGSV,2,2,05,33,,,") +
             sentence("GPGGA,1")},
        {"single-system cycle of seven messages as it came",
         [] {
             std::string s;
             for (int m = 1; m <= 7; ++m) s += sentence("GPGSV,7,1" + std::to_string(m) + ",25,01,02,003,04");
             return s;
         }(),
         [] {
             std::string s;
             for (int m = 1; m <= 7; ++m) s += sentence("GPGSV,7,1" + std::to_string(m) + ",25,01,02,003,04");
             return s;
         }()},
        {"a GLONASS-only cycle gets the GP talker", sentence("GLGSV,1,1,02,65,10,100,30,70,20,200,"),
         sentence("GPGSV,1,1,02,65,10,100,30,70,20,200,")},
        {"GSV per signal: each satellite once, with its strongest SNR",
         sentence("GPGSV,1,1,02,05,40,083,30,07,10,100,22,1") + sentence("GPGSV,1,1,01,05,40,083,41,8") +
             sentence("GPRMC,1"),
         sentence("GPGSV,1,1,02,05,40,083,41,07,10,100,22") + sentence("GPRMC,1")},
        {"Galileo, BeiDou, QZSS, NavIC numbered apart",
         sentence("GAGSV,1,1,01,05,10,100,30") + sentence("GBGSV,1,1,01,05,11,101,31") +
             sentence("BDGSV,1,1,01,206,12,102,32") + sentence("GQGSV,1,1,01,02,13,103,33") +
             sentence("GIGSV,1,1,01,05,14,104,34") + sentence("GNRMC,1"),
         sentence("GPGSV,2,1,05,194,13,103,33,305,10,100,30,405,11,101,31,406,12,102,32") +
             sentence("GPGSV,2,2,05,505,14,104,34") + sentence("GPRMC,1")},
        {"a cycle interrupted by another sentence: that sentence goes first",
         sentence("GPGSV,2,1,05,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") +
             sentence("GLGSV,1,1,01,70,20,200,35") + sentence("GNGGA,1") + sentence("GPGSV,2,2,05,33,10,020,30") +
             sentence("GNRMC,2"),
         sentence("GPGGA,1") + sentence("GPGSV,2,1,06,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") +
             sentence("GPGSV,2,2,06,33,10,020,30,70,20,200,35") + sentence("GPRMC,2")},
        {"a cycle that starts again ends the epoch",
         sentence("GPGSV,1,1,01,01,40,083,46") + sentence("GLGSV,1,1,01,70,20,200,35") +
             sentence("GPGSV,1,1,01,01,40,083,47") + sentence("GLGSV,1,1,01,70,20,200,36"),
         sentence("GPGSV,1,1,02,01,40,083,46,70,20,200,35") + sentence("GPGSV,1,1,02,01,40,083,47,70,20,200,36")},
        {"a wrong checksum in the epoch makes every merged message wrong by as much",
         sentence("GPGSV,1,1,01,01,40,083,46") + sentence("GLGSV,1,1,01,70,20,200,35", 0x05) + "\r\n",
         sentence("GPGSV,1,1,02,01,40,083,46,70,20,200,35", 0x05)},
        {"the last signal-id message of a cycle that began without one",
         sentence("GPGSV,2,1,05,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") +
             sentence("GPGSV,2,2,05,33,10,020,30,1") + sentence("GPRMC,1"),
         sentence("GPGSV,2,1,05,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") +
             sentence("GPGSV,2,2,05,33,10,020,30,1") + sentence("GPRMC,1")},
        {"an unreadable GSV goes on as sent", sentence("GAGSV,x,1,01,05,10,100,30"),
         sentence("GPGSV,x,1,01,05,10,100,30")},
    };
    for (const dialect_case& c : cases) {
        EXPECT_EQ(adapt(c.input), c.expected) << c.name;
        EXPECT_EQ(adapt(c.input, 1), c.expected) << c.name << ", a byte at a time";
    }
}

// A checksum in the epoch that cannot be read (cut short, or followed by more
// text) is no good one: the merged message's checksum is wrong too.
TEST(DialectAdapter, AnUnreadableChecksumInTheEpochLeavesTheMergedMessageWrong) {
    for (const char* tail : {"*", "*3", "*4Ax"}) {
        const std::string input =
            sentence("GPGSV,1,1,01,01,40,083,46") + "$GLGSV,1,1,01,70,20,200,35" + tail + "\r\n" + sentence("GNRMC,1");
        const std::vector<std::string> merged = sentences_of(adapt(input), "$GPGSV");
        ASSERT_EQ(merged.size(), 1u) << tail;
        EXPECT_EQ(nmea0183::checksum_verdict_of(merged[0].c_str(), merged[0].size()), nmea0183::checksum_verdict::bad)
            << tail << ": " << merged[0];
    }
}

// 40 satellites of four systems, ten each, SNR 10 + i: the 16 strongest are
// the last four of each system, listed by number in four messages.
TEST(DialectAdapter, FortySatellitesGiveTheSixteenStrongestInAStableOrder) {
    const char* talkers[] = {"GP", "GL", "GA", "GB"};
    const int first_number[] = {1, 65, 1, 1};
    std::string cycles[4];
    for (int t = 0; t < 4; ++t) {
        for (int m = 0; m < 3; ++m) {
            std::string body = std::string(talkers[t]) + "GSV,3," + std::to_string(m + 1) + ",10";
            for (int i = m * 4; i < 10 && i < m * 4 + 4; ++i)
                body += "," + std::to_string(first_number[t] + i) + ",45,100," + std::to_string(10 + i);
            cycles[t] += sentence(body);
        }
    }
    const std::string epoch = cycles[0] + cycles[1] + cycles[2] + cycles[3];
    const std::string rmc = sentence("GNRMC,1");
    const std::string out = adapt(epoch + rmc);
    EXPECT_EQ(out, sentence("GPGSV,4,1,16,07,45,100,16,08,45,100,17,09,45,100,18,10,45,100,19") +
                       sentence("GPGSV,4,2,16,71,45,100,16,72,45,100,17,73,45,100,18,74,45,100,19") +
                       sentence("GPGSV,4,3,16,307,45,100,16,308,45,100,17,309,45,100,18,310,45,100,19") +
                       sentence("GPGSV,4,4,16,407,45,100,16,408,45,100,17,409,45,100,18,410,45,100,19") +
                       sentence("GPRMC,1"));

    // The systems in another order of arrival give the same cycle.
    const std::string again = adapt(cycles[3] + cycles[1] + cycles[0] + cycles[2] + rmc);
    EXPECT_EQ(sentences_of(again, "$GPGSV"), sentences_of(out, "$GPGSV"));
}

// Without growth, and without losing what follows: a line without an end,
// binary noise, a cycle that never completes, 10 000 satellites.
TEST(DialectAdapter, BoundedInputsLoseNothingAfterThem) {
    const std::string rmc = sentence("GNRMC,9");
    const std::string gp_rmc = sentence("GPRMC,9");

    const std::string endless = "$GNGSV," + std::string(100'000, '7');
    EXPECT_EQ(adapt(endless + "\r\n" + rmc), "$GPGSV," + std::string(100'000, '7') + "\r\n" + gp_rmc);

    std::mt19937 random(12345);
    std::string noise;
    for (int i = 0; i < 50'000; ++i) noise += static_cast<char>(random() % 256);
    const std::string after_noise = adapt(noise + "\r\n" + rmc);
    EXPECT_EQ(after_noise.substr(after_noise.size() - gp_rmc.size()), gp_rmc);

    const std::string never_complete = sentence("GPGSV,3,1,09,01,40,083,46") + sentence("GLGSV,2,1,05,70,20,200,35");
    EXPECT_EQ(adapt(never_complete + rmc), gp_rmc + sentence("GPGSV,1,1,02,01,40,083,46,70,20,200,35"));

    std::string many = sentence("GLGSV,1,1,01,70,20,200,35");
    for (int m = 1; m <= 2500; ++m) {
        std::string body = "GNGSV,2500," + std::to_string(m) + ",10000";
        for (int i = 0; i < 4; ++i) body += "," + std::to_string(1000 + (m - 1) * 4 + i) + ",10,100,20";
        many += sentence(body);
    }
    const std::string out = adapt(many + rmc);
    const std::vector<std::string> gsv = sentences_of(out, "$GPGSV");
    ASSERT_EQ(gsv.size(), 4u);
    EXPECT_EQ(gsv[0].substr(0, 14), "$GPGSV,4,1,16,");
    EXPECT_EQ(out.substr(out.size() - gp_rmc.size()), gp_rmc);
}

// A cycle whose messages never all come (a total that lies) goes out at the
// next epoch, an RMC or GGA with a new time, ahead of it; a sentence of the
// same epoch goes ahead of the cycle. The first cycle takes the first time
// it sees as its epoch's.
TEST(DialectAdapter, AnIncompleteCycleGoesOutAtTheNextEpoch) {
    const std::string lying_1 = sentence("GAGSV,9,1,33,01,40,083,46");
    const std::string lying_2 = sentence("GAGSV,9,2,33,02,17,308,41");
    const std::string glonass = sentence("GLGSV,1,1,01,70,20,200,35");
    const std::string merged_2 = sentence("GPGSV,1,1,02,301,40,083,46,302,17,308,41");
    const std::string merged_2_glonass = sentence("GPGSV,1,1,02,70,20,200,35,301,40,083,46");
    const std::string input = sentence("GPRMC,120001") + lying_1 + sentence("GPGLL,1") + sentence("GPRMC,120002") +
                              lying_2 + sentence("GNRMC,120003") + lying_1 + glonass + sentence("GNGGA,120003") +
                              sentence("GPRMC,120004");
    const std::string expected = sentence("GPRMC,120001") + sentence("GPGLL,1") + sentence("GPRMC,120002") + merged_2 +
                                 sentence("GPRMC,120003") + sentence("GPGGA,120003") + merged_2_glonass +
                                 sentence("GPRMC,120004");
    EXPECT_EQ(adapt(input), expected);
    EXPECT_EQ(adapt(input, 1), expected);
}

// What comes out of `input` fed in random pieces, the line going quiet after
// some of them (often inside a sentence), then the end.
std::string adapt_with_pauses(const std::string& input, std::mt19937& random) {
    static dialect_adapter adapter;
    adapter = dialect_adapter{};
    std::string out;
    const auto take = [&] {
        out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
        adapter.consume(adapter.output_size());
    };
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 90, input.size() - at);
        for (std::size_t taken = 0; taken < n; take()) taken += adapter.feed(data + at + taken, n - taken);
        at += n;
        if (random() % 3 == 0) {
            adapter.quiet();
            take();
        }
    }
    adapter.flush_all();
    take();
    return out;
}

// Random receivers' streams of good sentences (several talkers, cycles of
// several systems with and without signal ids, totals that lie, messages
// lost, LF or CR LF), fed in random pieces with the line going quiet at
// random: every line the UART gets is one whole sentence with a good
// checksum, and every sentence other than a GSV arrives.
TEST(DialectAdapter, EverySentenceTheUartGetsIsWholeWhereverTheLinePauses) {
    std::mt19937 random(20260101);
    const std::vector<std::string> talkers = {"GP", "GN", "GL"};
    const std::vector<std::string> systems = {"GP", "GL", "GA", "GB"};
    const auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
        return d;
    };
    for (int stream = 0; stream < 2000; ++stream) {
        const bool lf_only = random() % 2 == 0;
        std::string input;
        int others = 0;
        const auto add = [&](const std::string& body, bool gsv) {
            std::string s = sentence(body);
            if (lf_only) s.erase(s.size() - 2, 1);
            input += s;
            if (!gsv) ++others;
        };
        for (int epoch = 0; epoch < 6; ++epoch) {
            const std::string time = "1200" + std::to_string(10 + epoch);
            const std::string talker = talkers[random() % talkers.size()];
            std::vector<std::string> cycle;
            for (const std::string& system : systems) {
                if (random() % 2 == 0) continue;
                const int sent = 1 + static_cast<int>(random() % 3);
                const int total = random() % 5 == 0 ? sent + 1 + static_cast<int>(random() % 60000) : sent;
                const std::string signal = random() % 2 == 0 ? "," + std::to_string(1 + random() % 8) : "";
                for (int m = 1; m <= sent; ++m) {
                    if (random() % 10 == 0) continue;
                    std::string body = system + "GSV," + std::to_string(total) + "," + std::to_string(m) + ",12";
                    for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
                        body += "," + std::to_string(1 + random() % 32) + "," + digits(2) + "," + digits(3) + "," +
                                digits(2);
                    cycle.push_back(body + signal);
                }
            }
            const bool gsv_first = random() % 3 == 0;
            if (gsv_first)
                for (const std::string& body : cycle) add(body, true);
            add(talker + "RMC," + time + ",A," + digits(4) + ".0,N," + digits(5) + ".0,E", false);
            if (random() % 2 == 0) add(talker + "ZDA," + time + "," + digits(2) + ",12,2026,00,00", false);
            add(talker + "GGA," + time + "," + digits(4) + ".0,N,1,08", false);
            add(talker + "GSA,A,3," + digits(2) + ",,,", false);
            if (!gsv_first)
                for (const std::string& body : cycle) add(body, true);
            add(talker + "GLL," + digits(4) + ".0,N," + time + ",A", false);
        }
        const std::string out = adapt_with_pauses(input, random);
        ASSERT_FALSE(out.empty());
        ASSERT_EQ(out.back(), '\n');
        int arrived = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            ASSERT_TRUE(!line.empty() && line.back() == '\r') << "a line without its CR: " << line << "\n" << out;
            line.pop_back();
            ASSERT_EQ(std::count(line.begin(), line.end(), '$'), 1) << "two sentences glued: " << line;
            ASSERT_EQ(line.front(), '$') << line;
            ASSERT_EQ(nmea0183::checksum_verdict_of(line.c_str(), line.size()), nmea0183::checksum_verdict::good)
                << line;
            if (line.compare(3, 3, "GSV") != 0) ++arrived;
        }
        EXPECT_EQ(arrived, others) << "stream " << stream;
    }
}

// ---- the line around the adapter ----------------------------------------------

// A line that gives its bytes once, then nothing, and may end.
class scripted_line final : public serial_line {
public:
    std::string bytes;
    bool over = false;
    // When the next byte is due once all are given: never (a paused replay,
    // a silent receiver), or at a time a paced replay knows.
    std::uint64_t next_when_given = UINT64_MAX;
    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        const auto n = static_cast<int>(std::min<std::size_t>(bytes.size() - given_, static_cast<std::size_t>(limit)));
        data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + given_;
        given_ += static_cast<std::size_t>(n);
        return n;
    }
    std::uint64_t next_due(std::uint64_t now_ns) const override {
        return given_ < bytes.size() ? now_ns : next_when_given;
    }
    bool ended() const override { return over && given_ == bytes.size(); }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "scripted"); }

private:
    std::size_t given_ = 0;
};

// Everything `line` hands over at `now_ns`.
std::string drain(serial_line& line, std::uint64_t now_ns) {
    std::string out;
    for (;;) {
        const std::uint8_t* data = nullptr;
        const int n = line.receive(now_ns, data, 255);
        if (n <= 0) return out;
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
}

std::vector<std::string> noticed;
void notice(int port, const char* summary) { noticed.push_back("COM" + std::to_string(port + 1) + ": " + summary); }

TEST(DialectLine, AGatheredCycleGoesOutAfterTheQuietTimeAndAtTheEnd) {
    scripted_line inner;
    inner.bytes = sentence("GPGSV,1,1,01,01,40,083,46") + sentence("GAGSV,1,1,01,05,10,100,30");
    auto* line = new dialect_line(&inner);
    noticed.clear();
    line->on_change(notice, 0);
    const std::uint64_t start = 5'000'000'000;
    EXPECT_EQ(drain(*line, start), "");
    EXPECT_EQ(line->next_due(start), start + DIALECT_QUIET_NS);
    EXPECT_EQ(drain(*line, start + DIALECT_QUIET_NS - 1), "");
    const std::string merged = sentence("GPGSV,1,1,02,01,40,083,46,305,10,100,30");
    EXPECT_EQ(drain(*line, start + DIALECT_QUIET_NS), merged);
    char text[DIALECT_SUMMARY_SIZE];
    line->summary(text, sizeof text);
    EXPECT_STREQ(text, "GA -> GP; 2 GSV cycles merged");
    EXPECT_EQ(noticed, std::vector<std::string>{"COM1: GA -> GP; 2 GSV cycles merged"});
    EXPECT_FALSE(line->ended());

    // At the end of the input, nothing is held back.
    inner.bytes += sentence("GPGSV,1,1,01,01,40,083,47") + sentence("GLGSV,1,1,01,70,20,200,35") + "$GNRM";
    inner.over = true;
    EXPECT_EQ(drain(*line, start + 2 * DIALECT_QUIET_NS), sentence("GPGSV,1,1,02,01,40,083,47,70,20,200,35") + "$GNRM");
    EXPECT_TRUE(line->ended());
    EXPECT_EQ(noticed.back(), "COM1: GL, GA -> GP; 2 GSV cycles merged");
    delete line;
}

// A replay paused inside a sentence while a cycle is held: the quiet time
// does not put the cycle into the sentence, nor wake the line again for it;
// the cycle follows the sentence's end when the replay goes on.
TEST(DialectLine, APauseInsideASentenceKeepsTheCycleForItsEnd) {
    scripted_line inner;
    const std::string zda = sentence("GPZDA,120001.00,25,12,2026,00,00");
    inner.bytes = sentence("GPGSV,1,1,01,01,40,083,46") + sentence("GAGSV,1,1,01,05,10,100,30") + zda.substr(0, 12);
    dialect_line line(&inner);
    const std::uint64_t start = 5'000'000'000;
    EXPECT_EQ(drain(line, start), zda.substr(0, 12));
    EXPECT_EQ(drain(line, start + DIALECT_QUIET_NS), "");
    EXPECT_EQ(line.next_due(start + DIALECT_QUIET_NS), UINT64_MAX);
    inner.bytes += zda.substr(12);
    EXPECT_EQ(drain(line, start + 10 * DIALECT_QUIET_NS),
              zda.substr(12) + sentence("GPGSV,1,1,02,01,40,083,46,305,10,100,30"));
}

// A paced replay knows when its next byte comes: a whole cycle with nothing
// after it within the quiet time goes at once, in the wake that completed
// it; with the next byte due sooner, the line wakes for that byte and not
// for the quiet time.
TEST(DialectLine, APacedReplayHandsAWholeCycleOverAtItsEnd) {
    const std::uint64_t start = 5'000'000'000;
    const std::string cycle = sentence("GPGSV,1,1,01,01,40,083,46") + sentence("GAGSV,1,1,01,05,10,100,30");
    const std::string merged = sentence("GPGSV,1,1,02,01,40,083,46,305,10,100,30");
    {
        scripted_line inner;
        inner.bytes = cycle;
        inner.next_when_given = start + 10 * DIALECT_QUIET_NS;
        dialect_line line(&inner);
        EXPECT_EQ(drain(line, start), merged);
    }
    {
        scripted_line inner;
        inner.bytes = cycle;
        inner.next_when_given = start + DIALECT_QUIET_NS / 4;
        dialect_line line(&inner);
        EXPECT_EQ(drain(line, start), "");
        EXPECT_EQ(line.next_due(start), start + DIALECT_QUIET_NS / 4);
    }
}

// Bytes arriving a few at a time, as a pseudo-terminal delivers them: the
// line is due again only while it has bytes to give, so that a halt that
// wakes for it is not spent on nothing; GP sentences still pass as they are,
// a GN one adapted, in order.
TEST(DialectLine, IsDueOnlyWithBytesToGiveWhileBytesTrickleIn) {
    const std::string gp = sentence("GPRTE,4,1,c,0,HOME,MILL,BRIDGE") + sentence("GPGLL,5128.99,N,00001.92,W,112229,A");
    const std::string gn = sentence("GN" + RMC_BODY);
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {{gp + gp, gp + gp}, {gp + gn + gp, gp + sentence("GP" + RMC_BODY) + gp}};
    for (const auto& c : cases) {
        for (std::size_t piece : {1u, 3u, 5u, 7u}) {
            scripted_line inner;
            dialect_line line(&inner);
            std::string out;
            int idle_receives = 0;
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                inner.bytes += c.input.substr(at, piece);
                // The wake for the new bytes takes them; a halt after it
                // finds the line due only with more to give.
                for (bool woken = true; woken || line.next_due(0) == 0; woken = false) {
                    const std::uint8_t* data = nullptr;
                    const int n = line.receive(0, data, 255);
                    if (n > 0) out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
                    if (n > 0 || woken) continue;
                    ++idle_receives;
                    break;
                }
            }
            inner.over = true;
            out += drain(line, 0);
            EXPECT_EQ(idle_receives, 0) << "pieces of " << piece;
            EXPECT_EQ(out, c.expected) << "pieces of " << piece;
        }
    }
}

// ---- the corpus through file: -------------------------------------------------

const std::vector<std::string> GP_ONLY = {
    "ais-nmea.log",
    "april6_2019.log",
    "bundg_zeus_9.log",
    "cat-ms352.log",
    "com-1289.log",
    "eXplorist110.log",
    "eXplorist210.log",
    "firefly-II.log",
    "gp-320fw-2019-04-06-overflow.log",
    "haicom-305N.log",
    "hp58534a.log",
    "isync.log",
    "magellan-ec10.log",
    "mtk-3301.log",
    "myguide-3100.log",
    "polarx2.log",
    "telit-he910.log",
    "triton400.log",
    "gp-320fw-2019-04-07-coldboot.log",
};
const std::vector<std::string> MULTI_GNSS = {
    "beidou-bd.log",        "furuno_gl_ga.log",       "gpsdf.log",
    "nmea-fuzzy-cases.log", "quectel-eg25-g.log",     "quectelLC79D.log",
    "skytraq-dgps.log",     "st-teseo-liv4f.log",     "telit-pls83-w.log",
    "ublox-8.log",          "ublox-neo-m9n-nmea.log", "ublox-zed-f9p-nmea.log",
    "ublox-zed-f9r.log",    "unicore-um621.log",
};
const std::vector<std::string> GN_RMC_ONLY = {
    "ublox-8.log",       "ublox-neo-m9n-nmea.log", "ublox-zed-f9p-nmea.log", "ublox-zed-f9r.log",
    "unicore-um621.log", "st-teseo-liv4f.log",     "furuno_gl_ga.log",       "beidou-bd.log",
};

// What the UART is given when `path` is replayed through file: and the
// adapter; the file line hands over the capture's notes too.
std::string replayed(const fs::path& path) {
    char error[256] = {};
    serial_line* file =
        lines_create(("file:" + path.string()).c_str(),
                     {.virtual_time = true, .fast = true, .loop = false, .as_sent = true}, error, sizeof error);
    EXPECT_NE(file, nullptr) << error;
    if (file == nullptr) return {};
    auto* line = new dialect_line(file);
    std::string out;
    while (!line->ended()) out += drain(*line, 0);
    delete line;
    delete file;
    return out;
}

// `text` with a carriage return before every line feed that lacks one.
std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

class DialectCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CORPUS();
        pc_reset_for_tests();
    }
    void TearDown() override { pc_reset_for_tests(); }
};

TEST_F(DialectCorpus, GpOnlyCapturesReachTheUartByteForByte) {
    for (const std::string& name : GP_ONLY) {
        const std::string raw = read_file(corpus(name));
        ASSERT_FALSE(raw.empty()) << name;
        EXPECT_TRUE(replayed(corpus(name)) == with_cr_lf(raw)) << name;
    }
}

// A multi-GNSS receiver's GSVs come as whole GP cycles, never interleaved
// and never cut by an RMC: messages 1 to n of at most four, the same count
// of at most 16 in each. The GN RMCs become GP RMCs with as many good
// checksums as were sent.
TEST_F(DialectCorpus, MultiGnssCapturesGiveWholeGpCycles) {
    for (const std::string& name : MULTI_GNSS) {
        const std::string raw = with_cr_lf(read_file(corpus(name)));
        const std::string out = replayed(corpus(name));
        // From the first RMC on: a capture's header and first lines may hold
        // part of an epoch.
        bool started = false;
        int expected_number = 1;
        int messages = 0;
        std::string count;
        int epochs_with_gsv = 0;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.rfind('$');
            if (start == std::string::npos) continue;
            line = line.substr(start);
            if (line.rfind("$GPRMC", 0) == 0) {
                if (started) {
                    EXPECT_EQ(expected_number, 1) << name << ": a cycle cut short";
                }
                started = true;
                continue;
            }
            if (!started || line.rfind("$GPGSV,", 0) != 0 || line.size() < 14) continue;
            if (expected_number == 1) {
                messages = line[7] - '0';
                count = line.substr(11, 2);
                ++epochs_with_gsv;
                EXPECT_LE(messages, DIALECT_MESSAGES_MAX) << name << ": " << line;
                EXPECT_LE(std::atoi(count.c_str()), DIALECT_SATELLITES_SENT) << name << ": " << line;
            }
            EXPECT_EQ(line[9] - '0', expected_number) << name << ": " << line;
            EXPECT_EQ(line.substr(11, 2), count) << name << ": " << line;
            expected_number = expected_number == messages ? 1 : expected_number + 1;
        }
        if (raw.find("GSV,") != std::string::npos) {
            EXPECT_GT(epochs_with_gsv, 0) << name;
        }

        int good_in = 0;
        int good_out = 0;
        for (const std::string& rmc : receiver_rmcs(raw)) good_in += nmea0183::checksum_matches(rmc.c_str());
        for (const std::string& rmc : sentences_of(out, "$GPRMC")) good_out += nmea0183::checksum_matches(rmc.c_str());
        EXPECT_EQ(good_out, good_in) << name;
        EXPECT_EQ(sentences_of(out, "$GPRMC").size(), receiver_rmcs(raw).size()) << name;
    }
}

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
