// The line-health observer: sentences counted by their checksum, good, bad
// or missing, whatever the chunks the bytes come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/observer.h"
#include "tests/support/sample_sentences.h"

namespace {

// Well-known sentences without their checksums, *6A and *47.
const std::string RMC = sample::without_checksum(sample::RMC);
const std::string GGA = sample::without_checksum(sample::GGA);
const std::string AIS = "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0";

void feed(const std::string& bytes) {
    observer_feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

struct health_case {
    const char* name;
    std::string bytes;
    std::uint64_t good;
    std::uint64_t bad;
    std::uint64_t none;
};

void PrintTo(const health_case& c, std::ostream* os) { *os << c.name; }

class ObserverCounts : public ::testing::TestWithParam<health_case> {
protected:
    void SetUp() override { observer_reset(); }
    void TearDown() override { observer_reset(); }

    void expect_counts(const health_case& c) {
        const line_health h = observer_health();
        EXPECT_EQ(h.good, c.good);
        EXPECT_EQ(h.bad, c.bad);
        EXPECT_EQ(h.none, c.none);
        EXPECT_EQ(observer_sentences(), c.good + c.bad + c.none);
    }
};

TEST_P(ObserverCounts, InOneChunk) {
    feed(GetParam().bytes);
    expect_counts(GetParam());
}

// The state carries over from chunk to chunk: a byte at a time gives the
// same counts as the whole.
TEST_P(ObserverCounts, AByteAtATime) {
    for (const char c : GetParam().bytes) feed(std::string(1, c));
    expect_counts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ObserverCounts,
    ::testing::Values(
        health_case{.name = "Good", .bytes = RMC + "*6A\r\n" + GGA + "*47\r\n", .good = 2, .bad = 0, .none = 0},
        health_case{.name = "LowerCaseHex", .bytes = RMC + "*6a\r\n", .good = 1, .bad = 0, .none = 0},
        health_case{.name = "Encapsulated", .bytes = AIS + "*26\r\n", .good = 1, .bad = 0, .none = 0},
        health_case{.name = "WrongSum", .bytes = RMC + "*6B\r\n" + GGA + "*74\r\n", .good = 0, .bad = 2, .none = 0},
        health_case{.name = "NoSum", .bytes = RMC + "\r\n" + GGA + "\n", .good = 0, .bad = 0, .none = 2},
        health_case{.name = "OneDigit", .bytes = RMC + "*6\r\n", .good = 0, .bad = 1, .none = 0},
        health_case{.name = "StarOnly", .bytes = RMC + "*\r\n", .good = 0, .bad = 1, .none = 0},
        health_case{.name = "NotHex", .bytes = RMC + "*6G\r\n" + RMC + "*x6A\r\n", .good = 0, .bad = 2, .none = 0},
        health_case{.name = "BytesAfterTheSum", .bytes = RMC + "*6A \r\n", .good = 0, .bad = 1, .none = 0},
        // A bit flipped in the body on the way: the carried sum no longer fits.
        health_case{.name = "CorruptedBody",
                    .bytes = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,V*6A\r\n",
                    .good = 0,
                    .bad = 1,
                    .none = 0},
        // A "$" or "!" inside a sentence's fields starts no other, as in a
        // stored capture: a FLARM sentence that carries them is one good one,
        // and a sentence cut short by the next one's start is one bad one.
        health_case{.name = "StartsInsideFields",
                    .bytes = "$PFLAU,3,1,2,1,2,-30,2,-32,755,!DD8F12*26\r\n$PFLAM,U,!1,$ID*16\r\n",
                    .good = 2,
                    .bad = 0,
                    .none = 0},
        health_case{
            .name = "CutByTheNextStart", .bytes = "$GPGGA,1235" + RMC + "*6A\r\n", .good = 0, .bad = 1, .none = 0},
        // Carriage return and line feed end one sentence, not two; bytes
        // outside a sentence are not looked at.
        health_case{.name = "OutsideASentence",
                    .bytes = "junk*00\r\n\r\n\n" + GGA + "*47\r\n\r\nmore*12\r\n",
                    .good = 1,
                    .bad = 0,
                    .none = 0},
        // An unfinished sentence is not counted until its line ends.
        health_case{.name = "Unfinished", .bytes = GGA + "*47", .good = 0, .bad = 0, .none = 0},
        // A start character without a header begins no sentence.
        health_case{.name = "NoHeader", .bytes = "$*00\r\n$\r\n!,1*00\r\n", .good = 0, .bad = 0, .none = 0}),
    [](const ::testing::TestParamInfo<health_case>& info) { return std::string(info.param.name); });

TEST(Observer, ResetForgetsTheCountsAndTheSentenceUnderWay) {
    observer_reset();
    feed(RMC + "*6A\r\n" + GGA);
    observer_reset();
    feed("*47\r\n");
    EXPECT_EQ(observer_sentences(), 0u);
    observer_reset();
}

}  // namespace
