// The decoders on captures from real receivers: values read off the captures
// by hand, and every capture replayed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "monitor/core/monitor_state.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

constexpr char LF = '\n';
constexpr char CR = '\r';

// Feeds a capture to decode_sentence line by line, framed as the sentence
// assembler frames bytes: "$" starts a line, line ends are not stored, the
// buffer index wraps at 256, and a carriage return completes the line. A
// line feed not preceded by a carriage return completes it too, so that
// captures with bare line feeds are decoded. Comment lines ("#" first) are
// skipped. Returns the number of lines handed over.
int replay(const std::string& capture) {
    char line[LINE_SIZE] = {};
    std::int16_t length = 0;
    int handed = 0;
    bool line_start = true;
    bool comment = false;
    char previous = 0;
    for (const char b : capture) {
        if (line_start) {
            comment = b == '#';
        }
        line_start = b == LF;
        if (comment) {
            previous = b;
            continue;
        }
        if (b == '$') {
            length = 0;
        }
        if (b != LF && b != CR) {
            line[static_cast<std::uint8_t>(length)] = b;
            ++length;
        }
        if (b == CR || (b == LF && previous != CR)) {
            line[static_cast<std::uint8_t>(length)] = '\0';
            decode_sentence(line, length);
            ++handed;
        }
        previous = b;
    }
    return handed;
}

bool all_zero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char c) { return c == 0; });
}

void expect_entry(int index, std::int16_t prn, std::int16_t elevation, std::int16_t azimuth, std::int16_t snr) {
    SCOPED_TRACE(testing::Message() << "entry " << index);
    EXPECT_EQ(sat_table[index].prn, prn);
    EXPECT_EQ(sat_table[index].elevation, elevation);
    EXPECT_EQ(sat_table[index].azimuth, azimuth);
    EXPECT_EQ(sat_table[index].snr, snr);
}

class DecodeCorpus : public testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CORPUS();
        clear();
    }
    void TearDown() override { clear(); }

    static void clear() {
        std::memset(sat_table, 0, sizeof sat_table);
        sat_count = 0;
        fix = {};
    }

    static void replay_file(const char* name) {
        const std::string capture = read_file(fs::path(NMEAMON_CORPUS_DIR) / name);
        ASSERT_FALSE(capture.empty()) << name;
        ASSERT_GT(replay(capture), 0) << name;
    }
};

// A capture replayed whole, and what its last cycle left: the fix of its
// last "$GPRMC" and entries of its last "$GPGSV" group, read off by hand.
struct capture_case {
    const char* name;
    const char* file;
    fix_record fix;
    std::int16_t sat_count;
    std::vector<std::pair<int, sat_entry>> entries;
};

void PrintTo(const capture_case& c, std::ostream* os) { *os << c.name; }

class DecodeCapture : public DecodeCorpus, public testing::WithParamInterface<capture_case> {};

TEST_P(DecodeCapture, LeavesTheLastFixAndSatellites) {
    const capture_case& c = GetParam();
    replay_file(c.file);
    EXPECT_EQ(fix.time, c.fix.time);
    EXPECT_EQ(fix.latitude, c.fix.latitude);
    EXPECT_EQ(fix.longitude, c.fix.longitude);
    EXPECT_EQ(fix.speed, c.fix.speed);
    EXPECT_EQ(fix.course, c.fix.course);
    EXPECT_EQ(fix.date, c.fix.date);
    EXPECT_EQ(sat_count, c.sat_count);
    for (const auto& [index, want] : c.entries) expect_entry(index, want.prn, want.elevation, want.azimuth, want.snr);
}

INSTANTIATE_TEST_SUITE_P(Captures, DecodeCapture,
                         testing::Values(
                             // Last cycle: "$GPGSV,2,1,07,13,59,135,35,15,74,242,42,17,25,105,33,19,13,130,27",
                             // "$GPGSV,2,2,07,20,25,301,27,24,43,270,40,28,39,054,46"; last fix:
                             // "$GPRMC,105459.408,A,5050.4126,N,00420.8228,E,0.00,0.0,120319,,,A".
                             capture_case{.name = "TelitLongLog",
                                          .file = "telit-he910.log",
                                          .fix = {.time = 105459,
                                                  .latitude = 5050.4126,
                                                  .longitude = 420.8228,
                                                  .speed = 0.0F,
                                                  .course = 0.0F,
                                                  .date = 120319},
                                          .sat_count = 7,
                                          .entries = {{0, {.prn = 13, .elevation = 59, .azimuth = 135, .snr = 35}},
                                                      {3, {.prn = 19, .elevation = 13, .azimuth = 130, .snr = 27}},
                                                      {4, {.prn = 20, .elevation = 25, .azimuth = 301, .snr = 27}},
                                                      {6, {.prn = 28, .elevation = 39, .azimuth = 54, .snr = 46}}}},
                             // Southern hemisphere, unpadded PRNs: "$GPGSV,3,1,12,2,14,123,25,...",
                             // "$GPGSV,3,3,12,...,30,59,312,44"; last fix:
                             // "$GPRMC,095415.787,A,2712.6404,S,15303.1200,E,2.11,96.86,080407,,,A".
                             capture_case{.name = "HaicomSouthern",
                                          .file = "haicom-305N.log",
                                          .fix = {.time = 95415,
                                                  .latitude = -2712.6404,
                                                  .longitude = 15303.12,
                                                  .speed = 2.11F,
                                                  .course = 96.86F,
                                                  .date = 80407},
                                          .sat_count = 12,
                                          .entries = {{0, {.prn = 2, .elevation = 14, .azimuth = 123, .snr = 25}},
                                                      {5, {.prn = 12, .elevation = 39, .azimuth = 2, .snr = 43}},
                                                      {11, {.prn = 30, .elevation = 59, .azimuth = 312, .snr = 44}}}},
                             // Western longitude, empty course in the middle of the fix, empty SNRs:
                             // "$GPGSV,5,2,17,08,22,167,,10,65,329,43,...", "$GPGSV,5,5,17,50,45,190,*43";
                             // last fix: "$GPRMC,112301.00,A,3844.23907,N,00908.43804,W,0.0,,220312,5.6,E,A".
                             capture_case{.name = "PolarxWestern",
                                          .file = "polarx2.log",
                                          .fix = {.time = 112301,
                                                  .latitude = 3844.23907,
                                                  .longitude = -908.43804,
                                                  .speed = 0.0F,
                                                  .course = 0.0F,
                                                  .date = 220312},
                                          .sat_count = 17,
                                          .entries = {{4, {.prn = 8, .elevation = 22, .azimuth = 167, .snr = 0}},
                                                      {5, {.prn = 10, .elevation = 65, .azimuth = 329, .snr = 43}},
                                                      {16, {.prn = 50, .elevation = 45, .azimuth = 190, .snr = 0}}}}),
                         [](const testing::TestParamInfo<capture_case>& info) { return std::string(info.param.name); });

// Every capture once, damaged ones included. A capture without a "$GPRMC"
// leaves the fix at zero, one without a "$GPGSV" the satellites.
TEST_F(DecodeCorpus, EveryCaptureReplays) {
    const std::vector<fs::path> files = corpus_logs();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        clear();
        const std::string capture = read_file(file);
        EXPECT_GT(replay(capture), 0);
        if (capture.find("$GPRMC") == std::string::npos) {
            EXPECT_EQ(fix.time, 0);
            EXPECT_EQ(fix.latitude, 0.0);
            EXPECT_EQ(fix.longitude, 0.0);
            EXPECT_EQ(fix.speed, 0.0F);
            EXPECT_EQ(fix.course, 0.0F);
            EXPECT_EQ(fix.date, 0);
        }
        if (capture.find("$GPGSV") == std::string::npos) {
            EXPECT_EQ(sat_count, 0);
            EXPECT_TRUE(all_zero(sat_table, sizeof sat_table));
        }
    }
}

}  // namespace
