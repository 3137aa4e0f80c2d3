// The line around the dialect adapter (quiet time, end of input), and the
// corpus's captures through file: (identity for GP-only receivers, one GP
// cycle an epoch for the others).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lines/dialect.h"
#include "lines/lines.h"
#include "machine/line.h"
#include "nmea0183/nmea0183.h"
#include "tests/support/corpus.h"
#include "tests/support/dialect_text.h"
#include "tests/support/files.h"
#include "tests/support/machine_harness.h"

namespace {

namespace fs = std::filesystem;

// The RMCs of `text` from every receiver talker.
std::vector<std::string> receiver_rmcs(const std::string& text) {
    std::vector<std::string> found;
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "QZ", "GI"})
        for (const std::string& line : sentences_of(text, std::string("$") + talker + "RMC")) found.push_back(line);
    return found;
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

// A receiver whose sentences come one a datagram (UDP, gpsd's feed), each
// when the one before would have ended at 4800 baud: the pause between
// datagrams is a sentence's time on the line, longer than the quiet time,
// and the epoch's two systems still go out as one merged cycle.
TEST(DialectLine, ASentenceADatagramAtTheLinesPaceKeepsItsEpochWhole) {
    constexpr std::uint64_t CHAR_4800_NS = 2'083'333;
    struct datagram {
        std::uint64_t at_ns;
        std::string bytes;
    };
    std::vector<datagram> feed;
    for (int second = 0; second < 3; ++second) {
        const std::string time = "12000" + std::to_string(second) + ".00";
        std::uint64_t at = static_cast<std::uint64_t>(second) * 1'000'000'000;
        for (const std::string& body : {"GNRMC," + time + ",A,4552.65393,S,17030.00670,E,0.040,,120419,,,A,V",
                                        std::string("GPGSV,2,1,06,05,06,110,18,10,24,284,33,13,37,124,29,15,63,083,11"),
                                        std::string("GPGSV,2,2,06,16,11,248,10,20,52,273,34"),
                                        std::string("GLGSV,1,1,03,65,53,144,20,66,58,305,32,81,64,223,35"),
                                        "GNGGA," + time + ",4552.65393,S,17030.00670,E,1,12,0.64,14.2,M,1.8,M,,"}) {
            feed.push_back({at, sentence(body)});
            at += sentence(body).size() * CHAR_4800_NS;
        }
    }
    scripted_line inner;
    dialect_line line(&inner);
    line.settings_changed(line_settings{24, 0x03, 0x09, CHAR_4800_NS});
    std::string out;
    std::uint64_t now = 0;
    for (std::size_t k = 0; k <= feed.size(); ++k) {
        const std::uint64_t arrives = k < feed.size() ? feed[k].at_ns : now + 10 * DIALECT_QUIET_NS;
        // The wakes the line asks for before the next datagram.
        for (std::uint64_t due = line.next_due(now); due != UINT64_MAX && due < arrives; due = line.next_due(now)) {
            now = std::max(now, due);
            out += drain(line, now);
        }
        now = arrives;
        if (k < feed.size()) inner.bytes += feed[k].bytes;
        out += drain(line, now);
    }
    const std::vector<std::string> gsv = sentences_of(out, "$GPGSV");
    ASSERT_EQ(gsv.size(), 3u * 3u) << out;
    for (const std::string& g : gsv) EXPECT_EQ(g.substr(0, 9), "$GPGSV,3,") << out;
    for (const std::string& g : gsv) EXPECT_EQ(g.substr(10, 3), ",09") << g;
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

// What the UART is given when `path` is replayed through file: and the
// adapter; the file line hands over the capture's notes too.
std::string replayed(const fs::path& path) {
    std::string error;
    serial_line* file = lines_create(("file:" + path.string()).c_str(),
                                     {.virtual_time = true, .fast = true, .loop = false, .as_sent = true}, error);
    EXPECT_NE(file, nullptr) << error;
    if (file == nullptr) return {};
    auto* line = new dialect_line(file);
    std::string out;
    while (!line->ended()) out += drain(*line, 0);
    delete line;
    delete file;
    return out;
}

class DialectCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CORPUS();
        machine_reset_for_tests();
    }
    void TearDown() override { machine_reset_for_tests(); }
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

}  // namespace
