// The fix as a receiver's GGA, GSA and RMC sentences tell it: each
// sentence's fields, and the fix a sequence of them leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nmea0183/epoch.h"
#include "nmea0183/fix.h"

namespace {

using nmea0183::fix_dimension;
using nmea0183::fix_kind;
using nmea0183::fix_sentence;

// Reads one sentence by itself: nothing is carried from call to call, unlike the epoch reader used
// further down.
nmea0183::fix_report read(const std::string& s) { return nmea0183::read_fix(s.data(), s.size()); }

// A field's number against the C library's reading of the same digits; a
// field that is no number of a sign, digits and one point is refused.
TEST(FixReader, ReadsANumberFieldAsTheCLibraryDoes) {
    // The longest entries have more digits than a double can hold exactly, so they test rounding.
    // The comparison allows a difference of a few units in the last place.
    for (const char* text : {"0", "102", "-12.5", "+7", ".9", "9.", "4916.45", "00012311.1200", "-0.000001",
                             "999999999999999", "1234567890123456789", "12345678901234567.25"}) {
        double value = 0;
        // Stops on a refusal, since `value` would then hold no reading worth comparing.
        ASSERT_TRUE(nmea0183::decimal_value({text, std::strlen(text)}, value)) << text;
        EXPECT_DOUBLE_EQ(value, std::strtod(text, nullptr)) << text;
    }
    // These have no counterpart in strtod, which would take the leading 12 of "12a" and ignore the
    // rest; here the whole field must be a number.
    for (const char* text : {"", "-", "+", ".", "1.2.3", "12a", "1 2", "--1", "1-"}) {
        double value = 0;
        EXPECT_FALSE(nmea0183::decimal_value({text, std::strlen(text)}, value)) << '"' << text << '"';
    }
}

TEST(FixReader, ReadsTheFieldsOfEachType) {
    const auto gga = read("$GPGGA,123519.50,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,*47");
    EXPECT_EQ(gga.type, fix_sentence::gga);
    EXPECT_TRUE(gga.says_fix);
    EXPECT_EQ(gga.kind, fix_kind::gps);
    // 12:35:19 is 45319 seconds after midnight, so with the half second the value is 45319500 ms.
    EXPECT_EQ(gga.utc_ms, (12 * 3600 + 35 * 60 + 19) * 1000 + 500);
    ASSERT_TRUE(gga.has_position);
    EXPECT_NEAR(gga.latitude, 48 + 7.038 / 60, 1e-9);
    // West is negative: 11 degrees and 31 minutes become about -11.5167.
    EXPECT_NEAR(gga.longitude, -(11 + 31.0 / 60), 1e-9);
    EXPECT_EQ(gga.satellites, 8);
    EXPECT_DOUBLE_EQ(gga.hdop, 0.9);
    EXPECT_DOUBLE_EQ(gga.altitude, 545.4);

    const auto rmc = read("$GNRMC,225446,A,4916.45,S,12311.12,E,000.5,054.7,191194,020.3,E,D*68");
    EXPECT_EQ(rmc.type, fix_sentence::rmc);
    // The kind comes from the last field, the mode "D"; the "E" before it is the direction of the
    // magnetic variation.
    EXPECT_EQ(rmc.kind, fix_kind::dgps);
    // Day, month, year: 191194 is 19 November, and the two-digit year 94 is read as 1994.
    EXPECT_EQ(rmc.date, (nmea0183::utc_date{1994, 11, 19}));
    EXPECT_NEAR(rmc.latitude, -(49 + 16.45 / 60), 1e-9);
    EXPECT_NEAR(rmc.longitude, 123 + 11.12 / 60, 1e-9);

    const auto zda = read("$GPZDA,201530.00,04,07,2002,00,00*60");
    EXPECT_EQ(zda.type, fix_sentence::zda);
    // ZDA sends the day before the month, so "04,07" is 4 July.
    EXPECT_EQ(zda.date, (nmea0183::utc_date{2002, 7, 4}));
    EXPECT_FALSE(read("$GPZDA,195940,16,04,14,00,00").date.known()) << "a two-digit year is no year";

    const auto gsa = read("$GNGSA,A,2,01,02,03,,,,,,,,,,2.5,1.3,2.1*2B");
    EXPECT_EQ(gsa.dimension, fix_dimension::two_d);
    // The second of the three closing figures, between PDOP 2.5 and VDOP 2.1.
    EXPECT_DOUBLE_EQ(gsa.hdop, 1.3);
}

TEST(FixReader, RefusesWhatIsNotAFix) {
    const std::vector<std::string> cases = {
        "$GPRMC,,V,,,,,,,,,,N*53",                              // no fix, empty
        "$GPRMC,120000,A,4916.45,N,12311.12,W,0,0,010120,,,N",  // "A" but mode says none
        "$GPGGA,120000,,,,,0,00,99.9,,,,,,",                    // quality 0
        "$GPGSA,A,1,,,,,,,,,,,,,,,",                            // mode 1
    };
    for (const std::string& s : cases) {
        const auto r = read(s);
        // The type must be recognised even so: "no fix" is news that can end a fix, while a
        // sentence of type `other` says nothing about it.
        EXPECT_NE(r.type, fix_sentence::other) << s;
        EXPECT_FALSE(r.says_fix) << s;
    }
    // Broken sentences say nothing of the fix at all.
    for (const char* s : {"$GPGGA,120000,,,,,9,,,", "$GPGSA,A,4", "$GPRMC,120000,X,", "$GPRMCX,1,A", "$PGRMC,120000,A",
                          "$GPGSV,3,1,12"})
        EXPECT_EQ(read(s).type, fix_sentence::other) << s;
    // A position out of range, or minutes of 60 or more, is no position.
    EXPECT_FALSE(read("$GPRMC,120000,A,9100.00,N,00000.00,E,,,010120").has_position);
    // 49 degrees and 60 minutes would be 50 degrees by sum, but minutes have to stay below 60.
    EXPECT_FALSE(read("$GPRMC,120000,A,4960.00,N,00000.00,E,,,010120").has_position);
    EXPECT_FALSE(read("$GPRMC,120000,A,4900.00,X,00000.00,E,,,010120").has_position);
    // 310220 is 31 February, which passes a plain check of day up to 31 and month up to 12; the
    // length of the month has to be checked as well.
    EXPECT_FALSE(read("$GPRMC,120000,A,4900.00,N,00000.00,E,,,310220").date.known());
}

// What a sequence of sentences leaves.
struct expected_fix {
    bool valid;
    fix_dimension dimension;
    fix_kind kind;
    // -1 where the last epoch has neither a GGA count nor a GSA list.
    int satellites;
};

// The fix of a sequence's last epoch, as the epoch reader settles it.
TEST(FixOfEpochs, FollowsTheFixThroughSequences) {
    struct sequence_case {
        const char* name;
        std::vector<std::string> sentences;
        expected_fix fix;
    };
    // Lists four satellites while the GGA built below says 9, so the expected count shows which of
    // the two was used.
    const std::string gsa3 = "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,0.9,1.5";
    // With the default time, sentences fall in one epoch with the others of 120000; a case passes
    // another time to begin a new epoch.
    const auto gga = [](int quality, const char* time = "120000") {
        return "$GPGGA," + std::string(time) + ",4807.038,N,01131.000,E," + std::to_string(quality) +
               ",09,0.9,102.0,M,46.9,M,,";
    };
    // Just the last epoch is judged. In "a lost fix" the closing RMC has a new time, 120001, and
    // so stands alone: its count is -1, not the 4 or 9 told at 120000. In "GSA mode 1 overrules
    // GGA" both sentences share an epoch, so the fix is gone but GGA's 9 stays. For talker GN the
    // two GSA lists name satellites 1 and 65, which makes 2 and not GGA's 12.
    const std::vector<sequence_case> cases = {
        {"RMC V", {"$GPRMC,,V,,,,,,,,,,N"}, {false, fix_dimension::none, fix_kind::none, -1}},
        {"RMC V then A",
         {"$GPRMC,120000,V,,,,,,,010120,,,N", "$GPRMC,120001,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A"},
         {true, fix_dimension::two_d, fix_kind::gps, -1}},
        {"RMC A without a mode indicator",
         {"$GPRMC,120001,A,4807.038,N,01131.000,E,0.0,0.0,010120,,"},
         {true, fix_dimension::two_d, fix_kind::gps, -1}},
        {"GGA quality 0", {gga(0)}, {false, fix_dimension::none, fix_kind::none, 9}},
        {"GGA quality 1", {gga(1)}, {true, fix_dimension::three_d, fix_kind::gps, 9}},
        {"GGA quality 2", {gga(2)}, {true, fix_dimension::three_d, fix_kind::dgps, 9}},
        {"GGA quality 4", {gga(4)}, {true, fix_dimension::three_d, fix_kind::rtk_fixed, 9}},
        {"GGA quality 5", {gga(5)}, {true, fix_dimension::three_d, fix_kind::rtk_float, 9}},
        {"GGA quality 6", {gga(6)}, {true, fix_dimension::three_d, fix_kind::dead_reckoning, 9}},
        {"GGA without altitude is 2D",
         {"$GPGGA,120000,4807.038,N,01131.000,E,1,04,2.0,,,,,,"},
         {true, fix_dimension::two_d, fix_kind::gps, 4}},
        {"GSA mode 1 overrules GGA",
         {gga(1), "$GPGSA,A,1,,,,,,,,,,,,,,,"},
         {false, fix_dimension::none, fix_kind::none, 9}},
        {"GSA mode 2",
         {gga(1), "$GPGSA,A,2,01,02,03,,,,,,,,,,2.5,1.3,2.1"},
         {true, fix_dimension::two_d, fix_kind::gps, 3}},
        {"GSA mode 3", {gga(2), gsa3}, {true, fix_dimension::three_d, fix_kind::dgps, 4}},
        {"a lost fix",
         {gga(1), gsa3, "$GPRMC,120000,A,4807.038,N,01131.000,E,,,010120,,,A", gga(0), "$GPGSA,A,1,,,,,,,,,,,,,,,",
          "$GPRMC,120001,V,,,,,,,010120,,,N"},
         {false, fix_dimension::none, fix_kind::none, -1}},
        {"the fix back after it was lost",
         {gga(1), gga(0, "120001"), gga(5, "120002")},
         {true, fix_dimension::three_d, fix_kind::rtk_float, 9}},
        {"talker GN",
         {"$GNGGA,120000,4807.038,N,01131.000,E,4,12,0.6,10.0,M,,,,", "$GNGSA,A,3,01,,,,,,,,,,,,1.0,0.6,0.8",
          "$GNGSA,A,3,65,,,,,,,,,,,,1.0,0.6,0.8", "$GNRMC,120000,A,4807.038,N,01131.000,E,,,010120,,,R"},
         {true, fix_dimension::three_d, fix_kind::rtk_fixed, 2}},
        {"RMC's mode gives the kind without GGA",
         {"$GNRMC,120000,A,4807.038,N,01131.000,E,,,010120,,,F"},
         {true, fix_dimension::two_d, fix_kind::rtk_float, -1}},
        {"other sentences change nothing",
         {"$GPGSV,3,1,12,01,40,083,46", "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"},
         {false, fix_dimension::unknown, fix_kind::none, -1}},
    };
    for (const sequence_case& c : cases) {
        nmea0183::epoch_reader reader;
        // Keeps its initial values if the reader tells no epoch, so these must read as no fix,
        // with the dimension unknown.
        nmea0183::epoch last;
        // Overwrites the epoch before, which leaves the final one once the sequence is flushed.
        const auto keep = [&](const nmea0183::epoch& e) { last = e; };
        for (const std::string& s : c.sentences) reader.add(s.data(), s.size(), keep);
        // Without this, `last` would hold the epoch before the final one, or none for a case with
        // a single epoch.
        reader.flush(keep);
        // Expectations rather than assertions, so that one failing case does not hide the results
        // of the cases after it.
        EXPECT_EQ(last.valid, c.fix.valid) << c.name;
        EXPECT_EQ(last.dimension, c.fix.dimension) << c.name;
        EXPECT_EQ(last.kind, c.fix.kind) << c.name;
        EXPECT_EQ(last.used, c.fix.satellites) << c.name;
    }
}

}  // namespace
