// The demo receiver's sentence framing and field formats.
#include "demo/demo_format.h"
#include "tests/support/sample_sentences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// The standard example is cut down to the characters after its dollar, which is the span the
// checksum covers. Including the dollar itself would change the XOR.
TEST(DemoFrame, ChecksumIsTheXorBetweenDollarAndStar) {
    // The textbook GGA example carries checksum 47.
    const std::string between = sample::without_checksum(sample::GGA).substr(1);
    EXPECT_EQ(nmea0183::checksum(between.c_str()), 0x47);
    // No characters leave the running XOR at its starting value, 0.
    EXPECT_EQ(nmea0183::checksum(""), 0);
}

// Results are compared as strings built from the returned length, so the count must cover the
// whole frame. "PGRMM,WGS 84" has 12 characters and comes back as 18: dollar, body, star, two hex
// digits, CR and LF.
TEST(DemoFrame, FramesWithUpperCaseHexAndCrLf) {
    char out[NMEA_MAX_SENTENCE];
    const std::size_t n = demo_frame_sentence(out, sizeof out, "PGRMM,WGS 84");
    EXPECT_EQ(std::string(out, n), "$PGRMM,WGS 84*06\r\n");

    // The textbook XTE example: a checksum with a letter digit, in upper case.
    const std::size_t m = demo_frame_sentence(out, sizeof out, "GPXTE,A,A,0.67,L,N");
    EXPECT_EQ(std::string(out, m), "$GPXTE,A,A,0.67,L,N*6F\r\n");
}

TEST(DemoFrame, RefusesWhatPassesTheLimitOrTheBuffer) {
    char out[128];
    std::memset(out, '#', sizeof out);
    // Framing adds six characters to the body, so this body gives a sentence of exactly the limit
    // and the next one, a character longer, passes it by one.
    const std::string longest(NMEA_MAX_SENTENCE - 6, 'A');
    EXPECT_EQ(demo_frame_sentence(out, sizeof out, longest.c_str()), NMEA_MAX_SENTENCE);
    const std::string too_long(NMEA_MAX_SENTENCE - 5, 'A');
    // The accepted call above left a dollar in the first byte. Filling again makes the later '#'
    // checks show that a refused call wrote nothing there.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(demo_frame_sentence(out, sizeof out, too_long.c_str()), 0u);
    EXPECT_EQ(out[0], '#');
    // Seven characters of body need 13 bytes framed, so nine are too few although the sentence
    // itself is short.
    EXPECT_EQ(demo_frame_sentence(out, 9, "GPRMC,1"), 0u);
    EXPECT_EQ(out[0], '#');
}

struct position_case {
    double degrees;
    int decimals;
    bool longitude;
    const char* text;
};

// GoogleTest finds this by argument lookup and prints it for a failing case; without it the raw
// bytes of the struct would be shown.
void PrintTo(const position_case& c, std::ostream* os) {
    *os << (c.longitude ? "longitude " : "latitude ") << c.degrees << " to " << c.decimals << " decimals";
}

class DemoPosition : public ::testing::TestWithParam<position_case> {};

TEST_P(DemoPosition, FormatsDegreesAndMinutes) {
    const position_case& c = GetParam();
    char out[32];
    const std::size_t n = c.longitude ? demo_format_longitude(out, sizeof out, c.degrees, c.decimals)
                                      : demo_format_latitude(out, sizeof out, c.degrees, c.decimals);
    EXPECT_EQ(std::string(out, n), c.text);
}

// 48.1173 degrees is 48 degrees and 0.1173 * 60 = 7.038 minutes, hence "4807.0380". Latitude pads
// its degrees to two digits, longitude to three.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoPosition,
    ::testing::Values(position_case{.degrees = 48.1173, .decimals = 4, .longitude = false, .text = "4807.0380,N"},
                      position_case{.degrees = -33.8568, .decimals = 4, .longitude = false, .text = "3351.4080,S"},
                      // 59.99999 minutes rounds up into the next degree, not to "60".
                      position_case{.degrees = 47.9999999, .decimals = 4, .longitude = false, .text = "4800.0000,N"},
                      // A hair south of the equator that rounds to zero is not "S".
                      position_case{.degrees = -1e-9, .decimals = 4, .longitude = false, .text = "0000.0000,N"},
                      position_case{.degrees = 11.5166667, .decimals = 3, .longitude = true, .text = "01131.000,E"},
                      position_case{.degrees = -0.5, .decimals = 4, .longitude = true, .text = "00030.0000,W"},
                      position_case{.degrees = -123.19, .decimals = 3, .longitude = true, .text = "12311.400,W"},
                      position_case{
                          .degrees = 179.99999999, .decimals = 4, .longitude = true, .text = "18000.0000,E"}));

TEST(DemoPosition, RefusesDecimalsOutOfRangeAndShortBuffers) {
    char out[32];
    EXPECT_EQ(demo_format_latitude(out, sizeof out, 10.0, 0), 0u);
    EXPECT_EQ(demo_format_latitude(out, sizeof out, 10.0, 7), 0u);
    // Ten degrees east with four decimals is "01000.0000,E", 12 characters, so eight bytes cannot
    // hold it.
    EXPECT_EQ(demo_format_longitude(out, 8, 10.0, 4), 0u);
}

TEST(DemoBearing, StaysWithinOneTurnAfterRounding) {
    struct bearing_case {
        double degrees;
        const char* text;
    };
    // Wrapping has to hold after rounding too: 359.96 rounds to 360.0 and must read "000.0", while
    // 359.94 stays at 359.9. 725 loses two full turns and leaves 5.
    constexpr bearing_case CASES[] = {
        {.degrees = 12.34, .text = "012.3"}, {.degrees = 359.94, .text = "359.9"}, {.degrees = 359.96, .text = "000.0"},
        {.degrees = -0.04, .text = "000.0"}, {.degrees = -90.0, .text = "270.0"},  {.degrees = 725.0, .text = "005.0"},
    };
    for (const bearing_case& c : CASES) {
        char out[16];
        const std::size_t n = demo_format_bearing(out, sizeof out, c.degrees);
        EXPECT_EQ(std::string(out, n), c.text) << c.degrees;
    }
}

}  // namespace
