// The receiver's epochs: which sentences make one, and the fix, figures,
// time and date each tells. Expected values are worked out by hand from the
// sentences of each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nmea0183/epoch.h"

namespace {

using nmea0183::epoch;
using nmea0183::fix_dimension;
using nmea0183::fix_kind;
using nmea0183::utc_date;

// The epochs of `sentences`, the last one flushed.
std::vector<epoch> epochs_of(const std::vector<std::string>& sentences) {
    // A fresh reader for each call keeps the date, clock and satellites of one case out of the
    // next.
    nmea0183::epoch_reader reader;
    std::vector<epoch> out;
    // Stores a copy, so that the checks can look at an epoch after the reader has gone on to later
    // ones.
    const auto keep = [&](const epoch& e) { out.push_back(e); };
    for (const std::string& s : sentences) reader.add(s.data(), s.size(), keep);
    // The last epoch has no later sentence to end it, so without the flush it would be absent from
    // the result and the size checks would fail.
    reader.flush(keep);
    return out;
}

// What one epoch should tell; -2 where the case does not say.
struct told {
    bool valid;
    fix_dimension dimension;
    // -1 where neither a GGA count nor a GSA list tells a number, as with RMC alone; 0 is a count
    // the receiver did send, as "00".
    int used;
    // Milliseconds since the first epoch that has a time, not since midnight; -1 for an epoch
    // without one. Times 120000 and 120001 give 0 and 1000.
    std::int64_t clock_ms;
    const char* altitude;  // the receiver's digits, "" for none
};

struct epoch_case {
    const char* name;
    std::vector<std::string> sentences;
    // In the order the reader tells them, void epochs included, since the test pairs them by
    // position.
    std::vector<told> epochs;
};

constexpr auto D3 = fix_dimension::three_d, D2 = fix_dimension::two_d, NONE = fix_dimension::none;

// Two cases traced. The GSA lists of system 1 hold satellites 1 to 10 and that of system 3 holds 1
// to 9; the repeated list of system 1 adds nothing, so used is 10 + 9 = 19 although GGA says 12.
// In the untimed case the clock does not start with the two void epochs: 120005 is the first time
// told, so its clock is 0. Where an RMC "V" follows a good GGA of the same time, the epoch loses
// its fix and altitude but keeps GGA's count of 4.
const std::vector<epoch_case> CASES = {
    {"a stale GSA says nothing of later epochs",
     {"$GPGGA,120000,,,,,0,00,,,,,,,", "$GPGSA,A,1,,,,,,,,,,,,,,,", "$GPRMC,120000,V,,,,,,,,,,N",
      "$GPGGA,120001,4807.038,N,01131.000,E,1,05,1.2,545.4,M,46.9,M,,",
      "$GPRMC,120001,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A",
      "$GPGGA,120002,4807.038,N,01131.000,E,1,05,1.2,546.0,M,46.9,M,,"},
     {{false, NONE, 0, 0, ""}, {true, D3, 5, 1000, "545.4"}, {true, D3, 5, 2000, "546.0"}}},
    {"untimed void epochs each count, delimited by their GGA and RMC",
     {"$GPGGA,,,,,,0,,,,M,,M,,", "$GPGSA,A,1,,,,,,,,,,,,,,,", "$GPRMC,,V,,,,,,,,,,N", "$GPGGA,,,,,,0,,,,M,,M,,",
      "$GPRMC,,V,,,,,,,,,,N", "$GPGGA,120005,4807.038,N,01131.000,E,1,04,2.0,10.0,M,0,M,,",
      "$GPRMC,120005,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A"},
     {{false, NONE, -1, -1, ""}, {false, NONE, -1, -1, ""}, {true, D3, 4, 0, "10.0"}}},
    {"without GSA: a GGA fix with an altitude is 3D, without one 2D, RMC alone 2D",
     {"$GPGGA,120000,4807.038,N,01131.000,E,1,04,2.0,10.0,M,0,M,,",
      "$GPGGA,120001,4807.038,N,01131.000,E,1,04,2.0,,,,,,",
      "$GPRMC,120002,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A"},
     {{true, D3, 4, 0, "10.0"}, {true, D2, 4, 1000, ""}, {true, D2, -1, 2000, ""}}},
    {"the RMC first in a new fix's epoch does not cost the GGA's altitude",
     {"$GPRMC,120000,V,,,,,,,,,,N", "$GPGGA,120000,,,,,0,00,,,,,,,",
      "$GPRMC,120001,A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A",
      "$GPGGA,120001,4807.038,N,01131.000,E,1,07,0.9,100.0,M,0,M,,"},
     {{false, NONE, 0, 0, ""}, {true, D3, 7, 1000, "100.0"}}},
    {"5 Hz: every epoch, its fraction kept",
     {"$GPGGA,120000.00,4807.038,N,01131.000,E,1,04,2.0,1.0,M,0,M,,",
      "$GPGGA,120000.20,4807.038,N,01131.000,E,1,04,2.0,2.0,M,0,M,,",
      "$GPGGA,120000.40,4807.038,N,01131.000,E,1,04,2.0,3.0,M,0,M,,",
      "$GPGGA,120000.60,4807.038,N,01131.000,E,1,04,2.0,4.0,M,0,M,,",
      "$GPGGA,120000.80,4807.038,N,01131.000,E,1,04,2.0,5.0,M,0,M,,"},
     {{true, D3, 4, 0, "1.0"},
      {true, D3, 4, 200, "2.0"},
      {true, D3, 4, 400, "3.0"},
      {true, D3, 4, 600, "4.0"},
      {true, D3, 4, 800, "5.0"}}},
    {"used: the distinct satellites of the epoch's GSA lists, above GGA's cap of 12",
     {"$GNGGA,120000,4807.038,N,01131.000,E,1,12,0.6,5.0,M,0,M,,",
      "$GNGSA,A,3,01,02,03,04,05,06,07,08,09,10,,,1.0,0.6,0.8,1",
      "$GNGSA,A,3,01,02,03,04,05,06,07,08,09,,,,1.0,0.6,0.8,3",
      "$GNGSA,A,3,01,02,03,04,05,06,07,08,09,10,,,1.0,0.6,0.8,1"},
     {{true, D3, 19, 0, "5.0"}}},
    {"GSA mode 2 of the epoch outranks the altitude",
     {"$GPGGA,120000,4807.038,N,01131.000,E,1,04,2.0,10.0,M,0,M,,", "$GPGSA,A,2,01,02,03,,,,,,,,,,2.5,2.0,1.3"},
     {{true, D2, 3, 0, "10.0"}}},
    {"a sentence of no fix in the epoch ends it",
     {"$GPGGA,120000,4807.038,N,01131.000,E,1,04,2.0,10.0,M,0,M,,", "$GPRMC,120000,V,,,,,,,,,,N"},
     {{false, NONE, 4, 0, ""}}},
    {"a leap second is one second of the day it ends",
     {"$GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,311216,,,A",
      "$GPGGA,235960,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,",
      "$GPGGA,000000,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,"},
     {{true, D2, -1, 0, ""}, {true, D3, 4, 1000, "1"}, {true, D3, 4, 2000, "1"}}},
};

TEST(EpochReader, TellsEachEpochOfTheCases) {
    for (const epoch_case& c : CASES) {
        // Names the case in the message of a failure below, which would otherwise show just the
        // values.
        SCOPED_TRACE(c.name);
        const std::vector<epoch> got = epochs_of(c.sentences);
        // Must stop the test on a mismatch, because the loop indexes both vectors by the same `i`
        // and would read past the end of the shorter one.
        ASSERT_EQ(got.size(), c.epochs.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const told& want = c.epochs[i];
            // The index starts at 0 and counts void epochs too, so a dropped or doubled epoch
            // shows here as well.
            EXPECT_EQ(got[i].index, i);
            EXPECT_EQ(got[i].valid, want.valid);
            EXPECT_EQ(got[i].dimension, want.dimension);
            EXPECT_EQ(got[i].used, want.used);
            EXPECT_EQ(got[i].clock_ms, want.clock_ms);
            // The text is looked at just when the altitude is known; an unknown one compares as
            // "". Comparing text rather than a number makes "10.0" differ from "10".
            EXPECT_STREQ(got[i].altitude.known ? got[i].altitude.text.data() : "", want.altitude);
        }
    }
}

TEST(EpochReader, KeepsTheReceiversDigitsAndRanges) {
    // GGA and RMC share the time 120000.25, and GSA and GSV carry no time, so all four sentences
    // belong to one epoch.
    const auto e = epochs_of({"$GPGGA,120000.25,4807.03812345,N,01131.00000001,W,2,08,0.64,1102.537,M,46.9,M,,",
                              "$GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.21,0.64,1.03",
                              "$GPRMC,120000.25,A,4807.03812345,N,01131.00000001,W,12.5,359.9,010120,,,D",
                              "$GPGSV,1,1,02,05,45,120,38,07,10,300,,2"});
    ASSERT_EQ(e.size(), 1U);
    // GGA's quality 2 and RMC's mode "D" both say differential, so the two sentences agree here.
    EXPECT_EQ(e[0].kind, fix_kind::dgps);
    EXPECT_STREQ(e[0].hdop.text.data(), "0.64");
    EXPECT_STREQ(e[0].pdop.text.data(), "1.21");
    EXPECT_STREQ(e[0].vdop.text.data(), "1.03");
    EXPECT_STREQ(e[0].altitude.text.data(), "1102.537");
    EXPECT_STREQ(e[0].speed_knots.text.data(), "12.5");
    EXPECT_STREQ(e[0].course.text.data(), "359.9");
    // Both coordinates have eight decimals of a minute. A minute is a sixtieth of a degree, so
    // degrees need two more decimals to keep that resolution: 8 + 2 = 10.
    EXPECT_EQ(e[0].position_decimals, 10);
    // The field is degrees and minutes run together: 4807.03812345 is 48 degrees and 7.03812345
    // minutes. The tight tolerance would show a loss of the last digits sent.
    EXPECT_NEAR(e[0].latitude, 48 + 7.03812345 / 60, 1e-12);
    EXPECT_NEAR(e[0].longitude, -(11 + 31.00000001 / 60), 1e-12);
    EXPECT_EQ(e[0].date, (utc_date{2020, 1, 1}));
    // Milliseconds since midnight: 43200000 for twelve hours plus 250 for the fraction ".25".
    EXPECT_EQ(e[0].utc_ms, 12 * 3600000 + 250);
    EXPECT_EQ(e[0].in_view, 2);
    ASSERT_EQ(e[0].sky_count, 2U);
    EXPECT_EQ(e[0].sky[0].number, 5);
    EXPECT_EQ(e[0].sky[0].snr, 38);
    // Satellite 7 has an empty signal field, which reads as -1 and not as a strength of 0; the "2"
    // after it is the signal id.
    EXPECT_EQ(e[0].sky[1].snr, -1);

    // A Galileo satellite keeps the number its talker sent beside its GP one.
    const auto galileo =
        epochs_of({"$GPGGA,120000,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,", "$GAGSV,1,1,01,04,45,120,38,7"});
    ASSERT_EQ(galileo[0].sky_count, 1U);
    EXPECT_EQ(galileo[0].sky[0].system, nmea0183::gnss::galileo);
    // 300 is added to the sent number 4, which keeps this satellite apart from GPS satellite 4.
    EXPECT_EQ(galileo[0].sky[0].number, 304);
    EXPECT_EQ(galileo[0].sky[0].sent, 4);

    // GSA's HDOP stands in when GGA carries none.
    const auto gsa = epochs_of(
        {"$GPGGA,000002,4807.038,N,01131.000,E,1,09,,102.4,M,46.9,M,,", "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.1,1.5"});
    ASSERT_EQ(gsa.size(), 1U);
    // The last three figures of the GSA are PDOP, HDOP and VDOP, in that order, so the middle one,
    // 1.1, is expected.
    EXPECT_STREQ(gsa[0].hdop.text.data(), "1.1");

    // A system id that is no system's tells satellites apart by the talker.
    const auto odd_id = epochs_of({"$GPGGA,120000,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,",
                                   "$GNGSA,A,3,01,02,,,,,,,,,,,1.0,0.6,0.8,999999"});
    ASSERT_EQ(odd_id.size(), 1U);
    // The GSA lists two satellites, and that list outranks the count of 9 in GGA even with an
    // unusable system id.
    EXPECT_EQ(odd_id[0].used, 2);

    // Figures no receiver can mean are none; a latitude of many digits is no position.
    const auto wild = epochs_of({"$GPGGA,120000,1234567890123456789012345.0,N,01131.000,W,1,08,150.0,"
                                 "123456789012345678901234567890,M,46.9,M,,"});
    // The epoch itself still counts: its time and quality are good, and just the figures out of
    // range are dropped.
    ASSERT_EQ(wild.size(), 1U);
    EXPECT_FALSE(wild[0].has_position);
    EXPECT_FALSE(wild[0].hdop.known);
    EXPECT_FALSE(wild[0].altitude.known);
}

// A satellite listed again (another signal, another GSA) counts once in its
// epoch, the strongest signal kept; the same number of another system is
// another satellite; the next epoch starts with none seen.
TEST(EpochReader, KeepsEachSatelliteOnceAnEpochAndEachEpochItsOwn) {
    // The first epoch ends at the GGA of 120001. Satellite 5 is heard there at 30 and then 41,
    // satellite 7 at 25 and then with an empty field.
    const auto e = epochs_of({"$GPGGA,120000,4807.038,N,01131.000,E,1,02,0.9,102.4,M,46.9,M,,",
                              "$GPGSV,1,1,02,05,40,083,30,07,20,100,25,1", "$GPGSV,1,1,02,05,40,083,41,07,20,100,,8",
                              "$GLGSV,1,1,01,05,30,200,35", "$GPGSA,A,3,05,07,,,,,,,,,,,1.0,0.6,0.8,1",
                              "$GPGSA,A,3,07,05,,,,,,,,,,,1.0,0.6,0.8,1",
                              "$GPGGA,120001,4807.038,N,01131.000,E,1,09,0.9,102.4,M,46.9,M,,",
                              "$GPGSV,1,1,01,05,40,083,20", "$GPGSA,A,3,05,07,,,,,,,,,,,1.0,0.6,0.8,1"});
    ASSERT_EQ(e.size(), 2U);
    ASSERT_EQ(e[0].sky_count, 3U);
    EXPECT_EQ(e[0].sky[0].number, 5);
    EXPECT_EQ(e[0].sky[0].snr, 41);
    EXPECT_EQ(e[0].sky[1].number, 7);
    // The later empty field must not replace the strength already known.
    EXPECT_EQ(e[0].sky[1].snr, 25);
    EXPECT_EQ(e[0].sky[2].system, nmea0183::gnss::glonass);
    // GLONASS satellite 5 is numbered 64 + 5 = 69, so it does not merge with GPS satellite 5.
    EXPECT_EQ(e[0].sky[2].number, 69);
    EXPECT_EQ(e[0].used, 2);
    ASSERT_EQ(e[1].sky_count, 1U);
    // 20 is weaker than the 41 of the epoch before, so a strength carried over would show here.
    EXPECT_EQ(e[1].sky[0].snr, 20);
    EXPECT_EQ(e[1].used, 2);

    // A full sky: GPS 1-32 on two signals and BeiDou 1-40, each once, in the
    // order first listed; used, GPS 1-12 twice and BeiDou 1-12.
    std::vector<std::string> full = {"$GNGGA,120000,4807.038,N,01131.000,E,1,12,0.9,102.4,M,46.9,M,,"};
    // Four satellites from `first` at C/N0 `snr`, of signal `signal`.
    const auto gsv = [](const char* talker, int first, int snr, int signal) {
        // The header says one message of one with four satellites, whatever block is asked for, so
        // the sentences are complete in themselves and form no numbered group.
        std::string text = std::string("$") + talker + "GSV,1,1,04";
        for (int n = first; n < first + 4; ++n) text += "," + std::to_string(n) + ",10,100," + std::to_string(snr);
        return text + "," + std::to_string(signal);
    };
    // The strength depends on the signal: 21 for signal 1 and 28 for signal 8. The stronger one
    // comes second, so keeping the first report would fail the check for 28.
    for (const int signal : {1, 8})
        for (int n = 1; n <= 32; n += 4) full.push_back(gsv("GP", n, 20 + signal, signal));
    for (int n = 1; n <= 40; n += 4) full.push_back(gsv("GB", n, 30, 1));
    // System 1 is GPS and 4 is BeiDou. The second GPS list repeats the first and must add nothing:
    // 12 + 12 = 24 used.
    for (const char* system : {"1", "1", "4"})
        full.push_back(std::string("$GNGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,1.0,0.6,0.8,") + system);
    const auto sky = epochs_of(full);
    ASSERT_EQ(sky.size(), 1U);
    // 32 GPS and 40 BeiDou satellites. The assertion also guards the loops below, which index the
    // sky up to 71.
    ASSERT_EQ(sky[0].sky_count, 72U);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(sky[0].sky[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(sky[0].sky[i].snr, 28) << i;
    }
    for (std::size_t i = 32; i < 72; ++i) {
        EXPECT_EQ(sky[0].sky[i].system, nmea0183::gnss::beidou);
        // BeiDou follows the 32 GPS entries, so index 32 holds sent number 1 and index 71 holds
        // 40.
        EXPECT_EQ(sky[0].sky[i].sent, static_cast<int>(i) - 31);
    }
    EXPECT_EQ(sky[0].used, 24);
}

TEST(EpochReader, DatesEpochsAcrossMidnightFromTheirOwnSentences) {
    // The last second before midnight came with only its GGA: it is the old day's.
    const auto e = epochs_of({"$GPRMC,235958,A,4807.038,N,01131.000,E,0.0,0.0,311299,,,A",
                              "$GPGGA,235959,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,",
                              "$GPRMC,000000,A,4807.038,N,01131.000,E,0.0,0.0,010100,,,A",
                              "$GPGGA,000001,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,"});
    ASSERT_EQ(e.size(), 4U);
    EXPECT_EQ(e[0].date, (utc_date{1999, 12, 31}));
    EXPECT_EQ(e[1].date, (utc_date{1999, 12, 31}));
    // The date is known but was worked out from the epoch before, and this flag tells the two
    // apart.
    EXPECT_FALSE(e[1].date_sent);
    // The two-digit years fall on both sides of the century: 99 is 1999 and 00 is 2000.
    EXPECT_EQ(e[2].date, (utc_date{2000, 1, 1}));
    EXPECT_EQ(e[3].date, (utc_date{2000, 1, 1}));
    // From 235958 to 000001 is three seconds; the clock runs on over midnight instead of falling
    // back with the time of day.
    EXPECT_EQ(e[3].clock_ms, 3000);
    // A leap second is the last second of its day.
    const auto leap = epochs_of({"$GPRMC,235959.5,A,4807.038,N,01131.000,E,0.0,0.0,311216,,,A",
                                 "$GPGGA,235960.0,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,",
                                 "$GPGGA,000000.0,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,"});
    ASSERT_EQ(leap.size(), 3U);
    EXPECT_EQ(leap[1].date, (utc_date{2016, 12, 31}));
    // The day changes after second 60, not at it, and no RMC gives the new date: month and year
    // have to roll over too.
    EXPECT_EQ(leap[2].date, (utc_date{2017, 1, 1}));
    // Carried over midnight without a new date.
    const auto carried = epochs_of({"$GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,280224,,,A",
                                    "$GPGGA,000000,4807.038,N,01131.000,E,1,04,2.0,1,M,0,M,,"});
    ASSERT_EQ(carried.size(), 2U);
    // 2024 is a leap year, so the day after 28 February is the 29th and not 1 March.
    EXPECT_EQ(carried[1].date, (utc_date{2024, 2, 29}));
}

TEST(EpochReader, WritesTimesOfDayAsIso8601) {
    // The longest text expected, "23:59:59.999", takes 13 characters with its terminator.
    char buf[16];
    const struct {
        // Milliseconds since midnight. 45319250 is 12 h (43200000), 35 min (2100000), 19 s (19000)
        // and 250 ms; the trailing zero of the fraction is dropped, giving ".25". Values from
        // 86400000 on are the leap second, written as second 60 and not as 24:00:00.
        std::int64_t ms;
        const char* text;
    } cases[] = {{0, "00:00:00"},        {45319000, "12:35:19"},  {45319250, "12:35:19.25"}, {86399999, "23:59:59.999"},
                 {86400000, "23:59:60"}, {86400500, "23:59:60.5"}};
    for (const auto& c : cases) {
        nmea0183::time_of_day_text(c.ms, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.ms;
    }
}

}  // namespace
