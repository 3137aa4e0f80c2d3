// The line-health observer: sentences counted by their checksum, good, bad
// or missing, whatever the chunks the bytes come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/machine_log.h"
#include "host/observer.h"
#include "nmea0183/conformance.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"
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

// The receiver problems of `bytes` framed as a stored capture is.
nmea0183::conformance_checker stored_problems(const std::string& bytes) {
    struct feed {
        nmea0183::sentence_reader<256> reader;
        nmea0183::capture_conformance<256> conformance;
    };
    auto f = std::make_unique<feed>();
    f->reader.read(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), [&f] { f->conformance.ended(f->reader); },
        [&f] { f->conformance.broken(f->reader); });
    f->reader.end([&f] { f->conformance.ended(f->reader); });
    f->conformance.finish(f->reader);
    return f->conformance.checker();
}

// A live line finds in sound captures what the report finds in them
// stored, a byte at a time or all at once: each kind's count and where it
// first happened. (They part where the framings do: a "$" inside a
// sentence, a binary stretch.)
TEST(Observer, ALiveLineFindsTheProblemsOfAStoredCapture) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"eXplorist210.log", "ublox-neo-m9n-nmea.log", "haicom-305N.log", "telit-pls83-w.log",
                             "magellan-ec10.log", "st-teseo-liv4f.log", "ublox-8.log"}) {
        // Without the notes, as a replay hands a capture to the line.
        std::string bytes;
        for (const std::string& line : lines_of(read_file(std::string(NMEAMON_CORPUS_DIR) + "/" + name)))
            if (line.empty() || line[0] != '#') bytes += line + "\n";
        const nmea0183::conformance_checker stored = stored_problems(bytes);
        for (std::size_t chunk : {std::size_t{1}, bytes.size()}) {
            observer_reset();
            for (std::size_t at = 0; at < bytes.size(); at += chunk) feed(bytes.substr(at, chunk));
            // The input ends, as a run's does.
            observer_flush();
            const nmea0183::conformance_checker& live = observer_problems();
            for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
                const auto kind = static_cast<nmea0183::problem_kind>(k);
                EXPECT_EQ(live.count(kind), stored.count(kind)) << name << " " << nmea0183::PROBLEM_KIND_NAMES[k];
                EXPECT_EQ(live.first(kind).line, stored.first(kind).line)
                    << name << " " << nmea0183::PROBLEM_KIND_NAMES[k];
            }
        }
        EXPECT_NE(stored.total(), 0u) << name;
    }
    observer_reset();
}

// The log gets the first of each kind once, with the receiver's time, the
// line, the rule and the sentence; the rest of the kind is only counted.
TEST(Observer, TheLogGetsTheFirstProblemOfEachKind) {
    const temp_dir dir("observer");
    const std::filesystem::path log = dir / "machine.log";
    std::string error;
    ASSERT_TRUE(machine_log_open(log.c_str(), "nmeamon", error)) << error;
    observer_reset();
    const std::string cycle = "$GPGSV,1,1,03,04,40,083,46,05,17,308,41*7E\r\n";
    feed("$GPRMC,120000.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*27\r\n" + cycle + cycle +
         "$GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1*35\n$GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1*35\n");
    machine_log_close();
    observer_reset();
    std::vector<std::string> problems;
    for (const std::string& line : lines_of(read_file(log)))
        if (line.find("receiver problem") != std::string::npos) problems.push_back(line.substr(line.find("COM")));
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "COM0: receiver problem, cycles at 12:00:00 UTC, line 2: GSV in view unlike the "
                            "satellites listed: $GPGSV,1,1,03,04,40,083,46,05,17,308,41*7E",
                            "COM0: receiver problem, framing at 12:00:00 UTC, line 4: line end not CR LF: "
                            "$GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1*35",
                        }));
    EXPECT_EQ(observer_problems().total(), 0u) << "reset";
}

}  // namespace
