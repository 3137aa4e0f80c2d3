// The satellite and fix decoders: what "$GPGSV" and "$GPRMC" store, what
// they leave alone, and the sentences they ignore.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/core/monitor_state.h"
#include "tests/support/sample_sentences.h"

namespace {

// Entry i before a test: values that no sentence of a test sends.
sat_entry marker(int i) {
    // Each field counts from its own hundred, so entry 4 holds 104, 204, 304 and 404. A value that
    // lands in the wrong field or the wrong entry therefore shows up as a mismatch.
    return {.prn = static_cast<std::int16_t>(100 + i),
            .elevation = static_cast<std::int16_t>(200 + i),
            .azimuth = static_cast<std::int16_t>(300 + i),
            .snr = static_cast<std::int16_t>(400 + i)};
}

// The fractions are all .5, which float and double both hold exactly, so an untouched field
// compares equal without rounding. No value is zero, so a field that was cleared can be told from
// one that was left alone.
constexpr fix_record FIX_MARKER = {
    .time = 999999, .latitude = 1111.5, .longitude = -2222.5, .speed = 33.5F, .course = 44.5F, .date = 311299};

// Differs from the counts the sentences carry and from zero, so a count that was stored can be
// told from one that was not.
constexpr std::int16_t COUNT_MARKER = 77;

// The trace adds the entry number to a failure, which the bare field comparisons would not show.
void expect_entry(int index, const sat_entry& want) {
    SCOPED_TRACE(testing::Message() << "entry " << index);
    const sat_entry& got = sat_table[index];
    EXPECT_EQ(got.prn, want.prn);
    EXPECT_EQ(got.elevation, want.elevation);
    EXPECT_EQ(got.azimuth, want.azimuth);
    EXPECT_EQ(got.snr, want.snr);
}

// Both ends are included: (0, 3) checks four entries, and (7, 7) checks one.
void expect_markers(int from, int to) {
    for (int i = from; i <= to; ++i) {
        expect_entry(i, marker(i));
    }
}

// Compares the reals for exact equality. This holds because the parsed decimal text and the
// literal in the test must round to the same float or double.
void expect_fix(const fix_record& want) {
    EXPECT_EQ(fix.time, want.time);
    EXPECT_EQ(fix.latitude, want.latitude);
    EXPECT_EQ(fix.longitude, want.longitude);
    EXPECT_EQ(fix.speed, want.speed);
    EXPECT_EQ(fix.course, want.course);
    EXPECT_EQ(fix.date, want.date);
}

// Passes the length up to the first NUL, without counting the NUL itself.
void decode(const char* sentence) { decode_sentence(sentence, static_cast<std::int16_t>(std::strlen(sentence))); }

// The decoders write to globals, so each test starts with every entry, the count and the fix set
// to markers. A test can then check what a sentence left alone as well as what it stored.
class Decode : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < SAT_TABLE_SIZE; ++i) {
            sat_table[i] = marker(i);
        }
        sat_count = COUNT_MARKER;
        fix = FIX_MARKER;
    }
    // Puts the globals back to zero, so that tests running later in the same process do not start
    // from markers.
    void TearDown() override {
        std::memset(sat_table, 0, sizeof sat_table);
        sat_count = 0;
        fix = {};
    }
};

// Message n fills four entries from 4 * (n - 1): message 2 starts at entry 4 and ends at entry 7.
// The markers on both sides show that no neighbour was touched.
TEST_F(Decode, SecondMessageFillsEntriesFourToSeven) {
    decode("$GPGSV,3,2,11,05,10,020,30,06,11,021,31,07,12,022,32,08,13,023,33*7A");
    EXPECT_EQ(sat_count, 11);
    expect_markers(0, 3);
    expect_entry(4, {5, 10, 20, 30});
    expect_entry(5, {6, 11, 21, 31});
    expect_entry(6, {7, 12, 22, 32});
    expect_entry(7, {8, 13, 23, 33});
    expect_markers(8, SAT_TABLE_SIZE - 1);
    expect_fix(FIX_MARKER);
}

// Of the four empty fields, the first three end at a comma and store zero. The fourth ends at the
// "*", which stops the parse before the store, so entry 11 keeps its marker SNR of 411.
TEST_F(Decode, ThirdMessageWithFourEmptyFieldsKeepsTheLastSnr) {
    decode("$GPGSV,3,3,11,09,14,024,34,10,15,025,35,11,16,026,36,,,,*7B");
    EXPECT_EQ(sat_count, 11);
    expect_markers(0, 7);
    expect_entry(8, {9, 14, 24, 34});
    expect_entry(9, {10, 15, 25, 35});
    expect_entry(10, {11, 16, 26, 36});
    expect_entry(11, {0, 0, 0, marker(11).snr});
    expect_markers(12, SAT_TABLE_SIZE - 1);
}

// The "*" behind 32 ends a field that is not empty: that SNR is stored first, and then the parse
// stops. Entry 7 keeps all four markers.
TEST_F(Decode, MessageEndingBehindTheThirdSnrLeavesTheFourthEntry) {
    decode("$GPGSV,3,2,11,05,10,020,30,06,11,021,31,07,12,022,32*7A");
    expect_entry(4, {5, 10, 20, 30});
    expect_entry(5, {6, 11, 21, 31});
    expect_entry(6, {7, 12, 22, 32});
    expect_markers(7, 7);
}

// An empty field closed by a comma is stored as zero, so old values do not survive in the middle
// of a message.
TEST_F(Decode, EmptyFieldsInTheMiddleStoreZero) {
    decode("$GPGSV,2,1,08,01,,083,,02,17,,46,03,,,,04,05,006,07*70");
    EXPECT_EQ(sat_count, 8);
    expect_entry(0, {1, 0, 83, 0});
    expect_entry(1, {2, 17, 0, 46});
    expect_entry(2, {3, 0, 0, 0});
    expect_entry(3, {4, 5, 6, 7});
    expect_markers(4, SAT_TABLE_SIZE - 1);
}

// The count is ended by the "*", so it is stored, and the parse stops before any satellite field.
TEST_F(Decode, NoSatellitesInViewSetsTheCountOnly) {
    decode("$GPGSV,1,1,00*79");
    EXPECT_EQ(sat_count, 0);
    expect_markers(0, SAT_TABLE_SIZE - 1);
}

// Message 8 starts at entry 4 * 7 = 28 and ends at entry 31.
TEST_F(Decode, LastMessageNumberFillsTheTableEnd) {
    decode("$GPGSV,8,8,32,29,1,2,3,30,4,5,6,31,7,8,9,32,10,11,12*00");
    EXPECT_EQ(sat_count, 32);
    expect_markers(0, 27);
    expect_entry(28, {29, 1, 2, 3});
    expect_entry(31, {32, 10, 11, 12});
}

// A message number outside 1 to 8 still sets the count; its satellites have
// no entries in the table and are dropped.
class DecodeMessageNumber : public Decode, public testing::WithParamInterface<const char*> {};

TEST_P(DecodeMessageNumber, OutsideTheTableWritesNoEntry) {
    char sentence[96];
    // The longest number, "-32768", gives 73 characters, so the 96 bytes hold every case with its
    // NUL.
    std::snprintf(sentence, sizeof sentence, "$GPGSV,3,%s,11,05,10,020,30,06,11,021,31,07,12,022,32,08,13,023,33*7A",
                  GetParam());
    decode(sentence);
    EXPECT_EQ(sat_count, 11);
    expect_markers(0, SAT_TABLE_SIZE - 1);
    expect_fix(FIX_MARKER);
}

// "0" and "9" lie just outside the range, and "" and "x" parse as 0. "16385" is there for the
// arithmetic: 4 * 16384 = 65536, which is 0 in 16 bits, so an index cut to 16 bits would land on
// entry 0.
INSTANTIATE_TEST_SUITE_P(Numbers, DecodeMessageNumber,
                         testing::Values("0", "9", "99", "-1", "-32768", "", "x", "16385"));

// The time loses its fraction, the date loses its leading zero, and the "S" makes the latitude
// negative. The satellites must stay as they were.
TEST_F(Decode, FixFromARecommendedMinimum) {
    decode("$GPRMC,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,003.1,W*6A");
    expect_fix(
        {.time = 123519, .latitude = -4807.038, .longitude = 1131.0, .speed = 22.4F, .course = 84.4F, .date = 10203});
    EXPECT_EQ(sat_count, COUNT_MARKER);
    expect_markers(0, SAT_TABLE_SIZE - 1);
}

// Each coordinate takes its sign from its own letter: here the longitude turns negative and the
// latitude does not.
TEST_F(Decode, WestAndNorth) {
    decode("$GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E*68");
    expect_fix(
        {.time = 225446, .latitude = 4916.45, .longitude = -12311.12, .speed = 0.5F, .course = 54.7F, .date = 191194});
}

// The status "V" does not hold back the store: the empty fields up to the date all end at commas,
// so zeros replace every marker.
TEST_F(Decode, VoidSentenceWithEmptyFieldsStoresZero) {
    decode("$GPRMC,,V,,,,,,,,,*31");
    expect_fix({});
}

// The "*" ends the hemisphere field, so the latitude is still stored with its sign. Everything
// from the longitude on keeps its old value.
TEST_F(Decode, SentenceStoppingEarlyKeepsTheLaterFields) {
    decode("$GPRMC,081836,A,3751.65,S*1F");
    expect_fix({.time = 81836,
                .latitude = -3751.65,
                .longitude = FIX_MARKER.longitude,
                .speed = FIX_MARKER.speed,
                .course = FIX_MARKER.course,
                .date = FIX_MARKER.date});
}

// Only the exact headers count: other talkers, lower case, other types,
// short lines and lines without a header change nothing.
class DecodeIgnored : public Decode, public testing::WithParamInterface<const char*> {};

// Checks the fix, the count and the table together, since a header taken by mistake could reach
// either decoder.
TEST_P(DecodeIgnored, ChangesNothing) {
    decode(GetParam());
    expect_fix(FIX_MARKER);
    EXPECT_EQ(sat_count, COUNT_MARKER);
    expect_markers(0, SAT_TABLE_SIZE - 1);
}

INSTANTIATE_TEST_SUITE_P(Sentences, DecodeIgnored,
                         testing::Values("$GNRMC,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,003.1,W*74",
                                         "$gprmc,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,003.1,W*6A",
                                         "$GPrmc,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,003.1,W*6A",
                                         "$GLGSV,3,2,11,05,10,020,30,06,11,021,31,07,12,022,32,08,13,023,33*7A",
                                         "$gpgsv,3,2,11,05,10,020,30,06,11,021,31,07,12,022,32,08,13,023,33*7A",
                                         sample::GGA,
                                         "GPRMC,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,003.1,W*6A",
                                         "$$GPRMC,123519.00,A,4807.038,S,01131.000,E,022.4,084.4,010203,,*6A", "$GPRM",
                                         "$GPGS", "$", ""));

// A sentence that ends right behind its header has only empty fields: the
// parse starts on its NUL, never behind it, whatever the buffer holds there.
TEST_F(Decode, HeaderAloneParsesEmptyFields) {
    // The literal is split behind "\0" on purpose: written in one piece, "\012" would be read as a
    // single octal escape and the NUL would be lost.
    const char rmc[] = "$GPRMC\0"
                       "123519,A,4807.038,S,01131.000,E,022.4,084.4,010203,,*6A";
    decode_sentence(rmc, 6);
    expect_fix({});

    const char gsv[] = "$GPGSV\0"
                       "3,2,11,05,10,020,30,06,11,021,31,07,12,022,32*7A";
    decode_sentence(gsv, 6);
    EXPECT_EQ(sat_count, 0);
    // The empty message number parses as 0, which is outside 1 to 8, so the count is set but no
    // entry is written.
    expect_markers(0, SAT_TABLE_SIZE - 1);
}

// The "X" stands where the comma belongs. The parse starts one character behind the header
// whatever that character is, unless it is the NUL.
TEST_F(Decode, CommaAfterTheHeaderIsNotExamined) {
    decode("$GPRMCX123519.00,A,4807.038,N,01131.000,E,1.5,2.5,010203,,*6A");
    expect_fix(
        {.time = 123519, .latitude = 4807.038, .longitude = 1131.0, .speed = 1.5F, .course = 2.5F, .date = 10203});
}

// Each message writes its own four entries, so the earlier ones survive until the cycle is
// complete. The count is 11 after each of the three.
TEST_F(Decode, ThreeMessageCycleFillsElevenEntries) {
    decode("$GPGSV,3,1,11,01,50,100,40,02,51,101,41,03,52,102,42,04,53,103,43*70");
    decode("$GPGSV,3,2,11,05,10,020,30,06,11,021,31,07,12,022,32,08,13,023,33*7A");
    decode("$GPGSV,3,3,11,09,14,024,34,10,15,025,35,11,16,026,36,,,,*7B");
    EXPECT_EQ(sat_count, 11);
    for (int i = 0; i < 4; ++i) {
        expect_entry(i, {static_cast<std::int16_t>(1 + i), static_cast<std::int16_t>(50 + i),
                         static_cast<std::int16_t>(100 + i), static_cast<std::int16_t>(40 + i)});
    }
    expect_entry(7, {8, 13, 23, 33});
    expect_entry(10, {11, 16, 26, 36});
    expect_entry(11, {0, 0, 0, marker(11).snr});
    expect_markers(12, SAT_TABLE_SIZE - 1);
}

}  // namespace
