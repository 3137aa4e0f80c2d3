// The dialect adapter's byte scan: a table of dialect cases through the
// whole adapter, bounded inputs, epochs that end without their cycle, and
// random streams paused anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lines/dialect.h"
#include "nmea0183/nmea0183.h"
#include "tests/support/dialect_text.h"

namespace {

// ---- dialect cases -------------------------------------------------------------

struct dialect_case {
    // Printed by both checks of the row, so that a failure names its case.
    const char* name;
    std::string input;
    // The whole output, with whatever the adapter still held when the input ended.
    std::string expected;
};

TEST(DialectAdapter, CasesOfTheWire) {
    // Where only the talker changes, the checksum changes by the XOR of the old and new letters. N
    // (4E) to P (50) is 1E, so *af becomes *b1 and *00 becomes *1E; a sum that was wrong by 21
    // stays wrong by 21. In merged cycles the satellite numbers move by system: Galileo 05 is
    // listed as 305, BeiDou 05 as 405, QZSS 02 as 194, NavIC 05 as 505, while BeiDou 206 comes out
    // as 406.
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
        {"odd satellite fields: a minus kept, garbage empty, five digits at most",
         sentence("GPGSV,1,1,02,0005,-5,1x,,07,0123456,7,-") + sentence("GLGSV,1,1,02,70,20,200,35,71,9,12345,1234") +
             sentence("GNRMC,1"),
         sentence("GPGSV,1,1,04,05,-5,,,07,99999,007,,70,20,200,35,71,09,12345,1234") + sentence("GPRMC,1")},
    };
    // A failed row does not stop the loop, so one run reports every broken case.
    for (const dialect_case& c : cases) {
        EXPECT_EQ(adapt(c.input), c.expected) << c.name;
        // Single bytes put a break at every place a sentence can be split: after the "$", inside
        // the talker, between the checksum digits, between CR and LF. The result may not depend on
        // where the pieces end.
        EXPECT_EQ(adapt(c.input, 1), c.expected) << c.name << ", a byte at a time";
    }
}

// Without growth, and without losing what follows: a line without an end,
// binary noise, a cycle that never completes, 10 000 satellites.
TEST(DialectAdapter, BoundedInputsLoseNothingAfterThem) {
    // Follows each of the hostile inputs below. If it comes out with its GP talker and a matching
    // checksum, the adapter has found its way back to whole sentences.
    const std::string rmc = sentence("GNRMC,9");
    const std::string gp_rmc = sentence("GPRMC,9");

    // It opens like a GSV but has no further comma, checksum or line end for 100 000 bytes. The
    // header is still adapted and every digit has to come out.
    const std::string endless = "$GNGSV," + std::string(100'000, '7');
    EXPECT_EQ(adapt(endless + "\r\n" + rmc), "$GPGSV," + std::string(100'000, '7') + "\r\n" + gp_rmc);

    // A fixed seed, so the noise is the same on every run.
    std::mt19937 random(12345);
    std::string noise;
    for (int i = 0; i < 50'000; ++i) noise += static_cast<char>(random() % 256);
    // The line end closes whatever the noise left open; without it the RMC could be taken as the
    // tail of a noisy line.
    const std::string after_noise = adapt(noise + "\r\n" + rmc);
    // Only the end is compared, because the noise may hold "$", CR or LF of its own and no exact
    // output is laid down for it.
    EXPECT_EQ(after_noise.substr(after_noise.size() - gp_rmc.size()), gp_rmc);

    // One message of three and one of two: neither cycle reaches its total, so both are still held
    // when the RMC comes.
    const std::string never_complete = sentence("GPGSV,3,1,09,01,40,083,46") + sentence("GLGSV,2,1,05,70,20,200,35");
    // The RMC passes the held cycles, which come out merged at the final flush. The count is 02,
    // the satellites really received, and not the 09 and 05 the messages claim.
    EXPECT_EQ(adapt(never_complete + rmc), gp_rmc + sentence("GPGSV,1,1,02,01,40,083,46,70,20,200,35"));

    // A second system beside the GN cycle, so that the epoch has something to merge; a cycle alone
    // in its epoch can go out as it came, as the case table shows.
    std::string many = sentence("GLGSV,1,1,01,70,20,200,35");
    for (int m = 1; m <= 2500; ++m) {
        std::string body = "GNGSV,2500," + std::to_string(m) + ",10000";
        // Four satellites a message, numbered without a repeat from 1000 (m = 1, i = 0) to 10999
        // (m = 2500, i = 3), so none of them can be folded into another as a duplicate.
        for (int i = 0; i < 4; ++i) body += "," + std::to_string(1000 + (m - 1) * 4 + i) + ",10,100,20";
        many += sentence(body);
    }
    const std::string out = adapt(many + rmc);
    const std::vector<std::string> gsv = sentences_of(out, "$GPGSV");
    // Of the 10 001 satellites sent, 16 go out, four to a message. This must stop the test when it
    // fails, since the next check reads the first element.
    ASSERT_EQ(gsv.size(), 4u);
    EXPECT_EQ(gsv[0].substr(0, 14), "$GPGSV,4,1,16,");
    // Here the RMC comes last: the GN cycle reached message 2500 of 2500, so it did not have to
    // wait behind the RMC as the incomplete one above did.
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
    // Satellites are listed by their new number and not by arrival: GLONASS 70 comes before
    // Galileo 301 although it was sent after it.
    const std::string merged_2_glonass = sentence("GPGSV,1,1,02,70,20,200,35,301,40,083,46");
    // The cycle begun after 120001 takes 120002 as its time, so that RMC passes it and the second
    // message still joins, giving 301 and 302 together. RMC 120003 is a new time and pushes the
    // cycle out ahead of itself. The next cycle lets GGA 120003 pass, and goes out before RMC
    // 120004.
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
    // One object serves all calls, so it has to be reset below; otherwise a cycle or half a
    // sentence left from the previous stream would show up in this one.
    static dialect_adapter adapter;
    adapter = dialect_adapter{};
    std::string out;
    // Copies the pending output before consuming it, and consumes exactly what was copied, so
    // nothing is lost or taken twice.
    const auto take = [&] {
        out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
        adapter.consume(adapter.output_size());
    };
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    for (std::size_t at = 0; at < input.size();) {
        // Pieces of 1 to 90 bytes, cut to what is left of the input.
        const std::size_t n = std::min<std::size_t>(1 + random() % 90, input.size() - at);
        // feed may take less than it is offered. The output is emptied after every call, in the
        // loop's step, so that the adapter has room again before the rest is offered.
        for (std::size_t taken = 0; taken < n; take()) taken += adapter.feed(data + at + taken, n - taken);
        at += n;
        if (random() % 3 == 0) {
            // Going quiet may release a held cycle, so the output is collected straight away,
            // before more input is fed.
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
    // All streams draw from this one generator. A failing stream can be reproduced only by running
    // those before it, and one more draw anywhere changes everything after it.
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
        // The sentences other than GSV that were sent. GSVs are left out because merging changes
        // their number.
        int others = 0;
        const auto add = [&](const std::string& body, bool gsv) {
            std::string s = sentence(body);
            // The sentence ends in CR LF, so the byte at size - 2 is the CR; removing it leaves
            // the LF alone.
            if (lf_only) s.erase(s.size() - 2, 1);
            input += s;
            if (!gsv) ++others;
        };
        for (int epoch = 0; epoch < 6; ++epoch) {
            // 120010 to 120015, shared by the RMC and GGA of an epoch. The change of time is what
            // lets out a cycle that never completed.
            const std::string time = "1200" + std::to_string(10 + epoch);
            const std::string& talker = talkers[random() % talkers.size()];
            std::vector<std::string> cycle;
            for (const std::string& system : systems) {
                if (random() % 2 == 0) continue;
                const int sent = 1 + static_cast<int>(random() % 3);
                // One cycle in five claims more messages than it sends, from one too many up to 60
                // 000 too many, and so can never complete.
                const int total = random() % 5 == 0 ? sent + 1 + static_cast<int>(random() % 60000) : sent;
                const std::string signal = random() % 2 == 0 ? "," + std::to_string(1 + random() % 8) : "";
                for (int m = 1; m <= sent; ++m) {
                    // One message in ten is lost, so a cycle with a true total may stay incomplete
                    // as well.
                    if (random() % 10 == 0) continue;
                    std::string body = system + "GSV," + std::to_string(total) + "," + std::to_string(m) + ",12";
                    // The limit is drawn again before each round: a second satellite follows in
                    // three cases of four, a third in two of four, a fourth in one of four, and
                    // never a fifth. A message thus holds one to four.
                    for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
                        body += "," + std::to_string(1 + random() % 32) + "," + digits(2) + "," + digits(3) + "," +
                                digits(2);
                    cycle.push_back(body + signal);
                }
            }
            // In a third of the epochs the cycle comes before the RMC that brings the new time, in
            // the others after the GSA, so both orders meet held cycles.
            const bool gsv_first = random() % 3 == 0;
            if (gsv_first)
                for (const std::string& body : cycle) add(body, true);
            add(talker + "RMC," + time + ",A," + digits(4) + ".0,N," + digits(5) + ".0,E", false);
            if (random() % 2 == 0) add(talker + "ZDA," + time + "," + digits(2) + ",12,2026,00,00", false);
            add(talker + "GGA," + time + "," + digits(4) + ".0,N,1,08", false);
            add(talker + "GSA,A,3," + digits(2) + ",,,", false);
            if (!gsv_first)
                for (const std::string& body : cycle) add(body, true);
            // Sent after the cycle when that follows the GSA, so it has to get through even while
            // an incomplete cycle is held.
            add(talker + "GLL," + digits(4) + ".0,N," + time + ",A", false);
        }
        const std::string out = adapt_with_pauses(input, random);
        // Checked first, because back() must not be called on an empty string.
        ASSERT_FALSE(out.empty());
        ASSERT_EQ(out.back(), '\n');
        int arrived = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // getline has removed the LF, so the CR must be last, also in streams sent with LF
            // alone, where the adapter has to add it.
            ASSERT_TRUE(!line.empty() && line.back() == '\r') << "a line without its CR: " << line << "\n" << out;
            line.pop_back();
            // A cycle let out during a pause inside a sentence would put a second "$" on that
            // line.
            ASSERT_EQ(std::count(line.begin(), line.end(), '$'), 1) << "two sentences glued: " << line;
            ASSERT_EQ(line.front(), '$') << line;
            ASSERT_EQ(nmea0183::checksum_verdict_of(line.c_str(), line.size()), nmea0183::checksum_verdict::good)
                << line;
            // Skips the "$" and the two talker letters, so the type is compared whichever talker
            // the sentence ends up with.
            if (line.compare(3, 3, "GSV") != 0) ++arrived;
        }
        EXPECT_EQ(arrived, others) << "stream " << stream;
    }
}

}  // namespace
