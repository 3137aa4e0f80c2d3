// The sentence reader the capture report and the capture clock share: where
// a sentence begins and ends in a stream, what is kept of a long one, and
// its checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nmea0183/nmea0183.h"

namespace {

constexpr std::size_t KEPT = 8;

// One sentence as the reader ended it.
struct ended_sentence {
    std::string text;
    bool overlong;
    nmea0183::checksum_verdict verdict;
    bool operator==(const ended_sentence&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ended_sentence& s) {
    return os << '"' << s.text << '"' << (s.overlong ? " overlong" : "") << " verdict " << static_cast<int>(s.verdict);
}

// The sentences of `stream`, the last one ended by the end of the stream,
// and the bytes that began one.
std::vector<ended_sentence> read_all(const std::string& stream, std::string* starts = nullptr) {
    nmea0183::sentence_reader<KEPT> reader;
    std::vector<ended_sentence> got;
    const auto ended = [&] {
        got.push_back({std::string(reader.text(), reader.length()), reader.overlong(), reader.verdict()});
    };
    for (char c : stream)
        if (reader.add(static_cast<std::uint8_t>(c), ended) && starts != nullptr) *starts += c;
    reader.end(ended);
    return got;
}

using nmea0183::checksum_verdict;
constexpr checksum_verdict NONE = checksum_verdict::none;
constexpr checksum_verdict GOOD = checksum_verdict::good;
constexpr checksum_verdict BAD = checksum_verdict::bad;

TEST(SentenceReader, SplitsAStreamAtStartsAndLineEnds) {
    struct stream_case {
        const char* name;
        std::string stream;
        std::vector<ended_sentence> sentences;
    };
    const std::vector<stream_case> cases = {
        {"CR LF ends a sentence once", "$AB,1\r\n$CD\r\n", {{"$AB,1", false, NONE}, {"$CD", false, NONE}}},
        {"a lone CR or LF ends it too", "$AB\r$CD\n", {{"$AB", false, NONE}, {"$CD", false, NONE}}},
        {"a start character ends the one before",
         "$AB!CD$",
         {{"$AB", false, NONE}, {"!CD", false, NONE}, {"$", false, NONE}}},
        {"bytes outside a sentence are not read", "noise\r\nxx$AB\r\nyy", {{"$AB", false, NONE}}},
        {"the end of the stream ends the last one", "$AB,", {{"$AB,", false, NONE}}},
        {"no sentence at all", "\r\nplain text\n", {}},
        {"as many bytes as are kept", "$1234567\r\n", {{"$1234567", false, NONE}}},
        {"one more is overlong, its start kept", "$12345678\r\n", {{"$1234567", true, NONE}}},
        {"the checksum of an overlong one is read to its end",
         "$PMTK605*31\r\n$PMTK605*30",
         {{"$PMTK605", true, GOOD}, {"$PMTK605", true, BAD}}},
        {"a checksum after each start afresh",
         "$A*41$A*40$A*41",
         {{"$A*41", false, GOOD}, {"$A*40", false, BAD}, {"$A*41", false, GOOD}}},
    };
    for (const stream_case& c : cases) EXPECT_EQ(read_all(c.stream), c.sentences) << c.name;
}

TEST(SentenceReader, SaysWhichBytesBeginASentence) {
    std::string starts;
    read_all("x$A\r\n!B$\r$", &starts);
    EXPECT_EQ(starts, "$!$$");
}

TEST(SentenceReader, ADroppedSentenceIsNotEnded) {
    nmea0183::sentence_reader<KEPT> reader;
    int ended = 0;
    const auto count = [&] { ++ended; };
    for (char c : std::string("$GPRMC,1")) reader.add(static_cast<std::uint8_t>(c), count);
    EXPECT_TRUE(reader.open());
    reader.drop();
    EXPECT_FALSE(reader.open());
    reader.add('\r', count);
    reader.end(count);
    EXPECT_EQ(ended, 0);
}

}  // namespace
