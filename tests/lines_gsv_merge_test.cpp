// The merge of an epoch's satellites-in-view cycles, through the adapter:
// a checksum that cannot be read, more satellites than the merged cycle
// holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines/dialect.h"
#include "nmea0183/nmea0183.h"
#include "tests/support/dialect_text.h"

namespace {

// ---- the merged cycle ----------------------------------------------------------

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

}  // namespace
