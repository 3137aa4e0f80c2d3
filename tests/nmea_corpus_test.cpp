// The decoders on captures from real receivers: values read off the captures
// by hand, and every capture replayed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/monitor_state.h"

namespace {

namespace fs = std::filesystem;

constexpr char LF = '\n';
constexpr char CR = '\r';

std::string read_capture(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

void expect_entry(int index, std::int16_t prn, std::int16_t elevation, std::int16_t azimuth,
                  std::int16_t snr) {
    SCOPED_TRACE(testing::Message() << "entry " << index);
    EXPECT_EQ(sat_table[index].prn, prn);
    EXPECT_EQ(sat_table[index].elevation, elevation);
    EXPECT_EQ(sat_table[index].azimuth, azimuth);
    EXPECT_EQ(sat_table[index].snr, snr);
}

class DecodeCorpus : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear() {
        std::memset(sat_table, 0, sizeof sat_table);
        sat_count = 0;
        fix = {};
    }

    static void replay_file(const char* name) {
        const std::string capture = read_capture(fs::path(NMEAMON_CORPUS_DIR) / name);
        ASSERT_FALSE(capture.empty()) << name;
        ASSERT_GT(replay(capture), 0) << name;
    }
};

// Last cycle: "$GPGSV,2,1,07,13,59,135,35,15,74,242,42,17,25,105,33,19,13,130,27",
// "$GPGSV,2,2,07,20,25,301,27,24,43,270,40,28,39,054,46"; last fix:
// "$GPRMC,105459.408,A,5050.4126,N,00420.8228,E,0.00,0.0,120319,,,A".
TEST_F(DecodeCorpus, TelitLongLog) {
    replay_file("telit-he910.log");
    EXPECT_EQ(fix.time, 105459);
    EXPECT_EQ(fix.latitude, 5050.4126);
    EXPECT_EQ(fix.longitude, 420.8228);
    EXPECT_EQ(fix.speed, 0.0F);
    EXPECT_EQ(fix.course, 0.0F);
    EXPECT_EQ(fix.date, 120319);
    EXPECT_EQ(sat_count, 7);
    expect_entry(0, 13, 59, 135, 35);
    expect_entry(3, 19, 13, 130, 27);
    expect_entry(4, 20, 25, 301, 27);
    expect_entry(6, 28, 39, 54, 46);
}

// Southern hemisphere, unpadded PRNs: "$GPGSV,3,1,12,2,14,123,25,...",
// "$GPGSV,3,3,12,...,30,59,312,44"; last fix:
// "$GPRMC,095415.787,A,2712.6404,S,15303.1200,E,2.11,96.86,080407,,,A".
TEST_F(DecodeCorpus, HaicomSouthern) {
    replay_file("haicom-305N.log");
    EXPECT_EQ(fix.time, 95415);
    EXPECT_EQ(fix.latitude, -2712.6404);
    EXPECT_EQ(fix.longitude, 15303.12);
    EXPECT_EQ(fix.speed, 2.11F);
    EXPECT_EQ(fix.course, 96.86F);
    EXPECT_EQ(fix.date, 80407);
    EXPECT_EQ(sat_count, 12);
    expect_entry(0, 2, 14, 123, 25);
    expect_entry(5, 12, 39, 2, 43);
    expect_entry(11, 30, 59, 312, 44);
}

// Western longitude, empty course in the middle of the fix, empty SNRs:
// "$GPGSV,5,2,17,08,22,167,,10,65,329,43,...", "$GPGSV,5,5,17,50,45,190,*43";
// last fix: "$GPRMC,112301.00,A,3844.23907,N,00908.43804,W,0.0,,220312,5.6,E,A".
TEST_F(DecodeCorpus, PolarxWestern) {
    replay_file("polarx2.log");
    EXPECT_EQ(fix.time, 112301);
    EXPECT_EQ(fix.latitude, 3844.23907);
    EXPECT_EQ(fix.longitude, -908.43804);
    EXPECT_EQ(fix.speed, 0.0F);
    EXPECT_EQ(fix.course, 0.0F);
    EXPECT_EQ(fix.date, 220312);
    EXPECT_EQ(sat_count, 17);
    expect_entry(4, 8, 22, 167, 0);
    expect_entry(5, 10, 65, 329, 43);
    EXPECT_EQ(sat_table[16].prn, 50);
    EXPECT_EQ(sat_table[16].elevation, 45);
    EXPECT_EQ(sat_table[16].azimuth, 190);
}

// Every capture once, damaged ones included. A capture without a "$GPRMC"
// leaves the fix at zero, one without a "$GPGSV" the satellites.
TEST_F(DecodeCorpus, EveryCaptureReplays) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(NMEAMON_CORPUS_DIR)) {
        if (entry.path().extension() == ".log") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        clear();
        const std::string capture = read_capture(file);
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
