// The framing of stored captures that the capture report and the capture
// clock share: where sentences begin and end, what is a note, binary or
// other text, what is kept of a long sentence, and its checksum.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nmea0183/nmea0183.h"

namespace {

using namespace std::string_literals;

// Small on purpose, so that short texts reach the limit: "$123456," is exactly eight bytes and is
// kept whole, while "$1234567," is nine, keeps "$1234567" and counts as overlong.
constexpr std::size_t KEPT = 8;

// One sentence as the reader ended it.
struct ended_sentence {
    // At most KEPT bytes, without the line end; a checksum is part of it as far as it fits.
    std::string text;
    bool overlong;
    nmea0183::checksum_verdict verdict;
    bool operator==(const ended_sentence&) const = default;
};
// Lets gtest print a sentence when a comparison fails. The verdict is a scoped enum without stream
// output of its own, hence the cast.
std::ostream& operator<<(std::ostream& os, const ended_sentence& s) {
    return os << '"' << s.text << '"' << (s.overlong ? " overlong" : "") << " verdict " << static_cast<int>(s.verdict);
}

// What the stream held besides sentences.
struct other_counts {
    // A stretch is one unbroken run of such bytes. Line ends count as binary inside a binary
    // stretch but are not counted as other text: "$,1", "$ab,1", "$AB" and "$AB;1" on four lines
    // make 3 + 5 + 3 + 5 = 16 text bytes in 4 stretches.
    std::uint64_t notes, binary_bytes, binary_stretches, text_bytes, text_stretches;
    bool operator==(const other_counts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const other_counts& c) {
    return os << c.notes << " notes, binary " << c.binary_bytes << " in " << c.binary_stretches << ", text "
              << c.text_bytes << " in " << c.text_stretches;
}

struct read_result {
    std::vector<ended_sentence> sentences;
    other_counts others;
    std::string starts;  // the bytes that may have begun a sentence
};

// The sentences of `stream`, the last one ended by the end of the stream.
read_result read_all(const std::string& stream) {
    nmea0183::sentence_reader<KEPT> reader;
    read_result got;
    // Runs while the reader still holds the ended sentence. The text is copied by pointer and
    // length, so nothing here depends on a NUL behind it.
    const auto ended = [&] {
        got.sentences.push_back({std::string(reader.text(), reader.length()), reader.overlong(), reader.verdict()});
    };
    // The cast keeps bytes from 0x80 up, such as 0xb5, from arriving as negative values where char
    // is signed.
    for (char c : stream)
        if (reader.add(static_cast<std::uint8_t>(c), ended)) got.starts += c;
    // Needed for a stream that stops without CR or LF: "$AB," alone is reported from here. The
    // counts are read afterwards, so they cover the whole stream.
    reader.end(ended);
    got.others = {reader.notes(), reader.binary_bytes(), reader.binary_stretches(), reader.text_bytes(),
                  reader.text_stretches()};
    return got;
}

using nmea0183::checksum_verdict;
constexpr checksum_verdict NONE = checksum_verdict::none;
constexpr checksum_verdict GOOD = checksum_verdict::good;
constexpr checksum_verdict BAD = checksum_verdict::bad;
constexpr other_counts NOTHING_ELSE = {0, 0, 0, 0, 0};

TEST(SentenceReader, FramesAStoredCapture) {
    struct stream_case {
        const char* name;
        std::string stream;
        std::vector<ended_sentence> sentences;
        other_counts others;
    };
    // The literal with NULs carries the s suffix, since it would otherwise end at the first NUL.
    // Its 13 binary bytes are "$AB,12", three NULs, ",3" and CR LF. "$A*41" is good because the
    // checksum is the XOR of the characters between "$" and "*", here just "A", which is 0x41.
    const std::vector<stream_case> cases = {
        {"CR LF ends a sentence once",
         "$AB,1\r\n$CD,\r\n",
         {{"$AB,1", false, NONE}, {"$CD,", false, NONE}},
         NOTHING_ELSE},
        {"a lone CR or LF ends it too", "$AB,\r$CD,\n", {{"$AB,", false, NONE}, {"$CD,", false, NONE}}, NOTHING_ELSE},
        {"a start character inside a sentence starts none", "$AB,!C$\r\n", {{"$AB,!C$", false, NONE}}, NOTHING_ELSE},
        {"a run of starts is one", "$$$AB,1\n!!CD,\n", {{"$AB,1", false, NONE}, {"!CD,", false, NONE}}, NOTHING_ELSE},
        {"a sentence without fields ends its header at the checksum",
         "$A*41\r\n",
         {{"$A*41", false, GOOD}},
         NOTHING_ELSE},
        {"no header, a lower-case one, or no comma after it: other text",
         "$,1\r\n$ab,1\n$AB\r\n$AB;1\n",
         {},
         {0, 0, 0, 16, 4}},
        {"text before a sentence on its line is other text", "noise$AB,\r\n", {{"$AB,", false, NONE}}, {0, 0, 0, 5, 1}},
        {"the end of the stream ends the last one", "$AB,", {{"$AB,", false, NONE}}, NOTHING_ELSE},
        {"a note is a line that begins with #",
         "# $GPRMC,1\r\n#\n$AB,# x\n x#\n",
         {{"$AB,# x", false, NONE}},
         {2, 0, 0, 3, 1}},
        {"a note right after binary ends it", "\x01\n# $GPRMC,1\n$AB,\n", {{"$AB,", false, NONE}}, {1, 2, 1, 0, 0}},
        {"binary runs to the next sentence, line ends and all",
         "\xb5\x62$\x01!\r\n$G\xff$AB,1\r\n",
         {{"$AB,1", false, NONE}},
         {0, 10, 1, 0, 0}},
        {"a byte that is not text makes its sentence binary",
         "$AB,12\0\0\0,3\r\n$CD,\r\n"s,
         {{"$CD,", false, NONE}},
         {0, 13, 1, 0, 0}},
        {"and the text before it on its line", "ab\x1b[1m\r\n$CD,\r\n", {{"$CD,", false, NONE}}, {0, 8, 1, 0, 0}},
        {"as many bytes as are kept", "$123456,\r\n", {{"$123456,", false, NONE}}, NOTHING_ELSE},
        {"one more is overlong, its start kept", "$1234567,\r\n", {{"$1234567", true, NONE}}, NOTHING_ELSE},
        {"the checksum of an overlong one is read to its end",
         "$PMTK605*31\r\n$PMTK605*30",
         {{"$PMTK605", true, GOOD}, {"$PMTK605", true, BAD}},
         NOTHING_ELSE},
        {"a glued sentence is one with a bad checksum", "$A*41$A*41\r\n", {{"$A*41$A*", true, BAD}}, NOTHING_ELSE},
    };
    for (const stream_case& c : cases) {
        const read_result got = read_all(c.stream);
        EXPECT_EQ(got.sentences, c.sentences) << c.name;
        EXPECT_EQ(got.others, c.others) << c.name;
    }
}

// A block read in one call reads as its bytes one at a time: bodies long
// enough to go sixteen bytes a step, ended at every place of a block by each
// kind of byte that ends a body, with checksums that match.
TEST(SentenceReader, ReadsABlockAsItsBytesOneAtATime) {
    constexpr std::size_t LONG = 160;
    std::string stream;
    for (std::size_t length = 0; length < 40; ++length)
        for (const char end : {'*', '\x7f', '\x80', '\x1f', '\r'}) {
            const std::string body = "GPTXT," + std::string(length, static_cast<char>('a' + length % 26));
            unsigned sum = 0;
            for (const char c : body) sum ^= static_cast<unsigned char>(c);
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", sum);
            // Text long enough for a block of its own after a byte that breaks the body.
            stream += "$" + body + (end == '*' ? "*"s + digits : std::string(1, end) + std::string(20, 'x')) + "\r\n";
        }
    const auto sentences = [&](bool whole) {
        nmea0183::sentence_reader<LONG> reader;
        std::vector<ended_sentence> got;
        const auto ended = [&] {
            got.push_back({std::string(reader.text(), reader.length()), reader.overlong(), reader.verdict()});
        };
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
        if (whole)
            reader.read(bytes, stream.size(), ended);
        else
            for (std::size_t i = 0; i < stream.size(); ++i) reader.add(bytes[i], ended);
        reader.end(ended);
        got.push_back({std::to_string(reader.binary_bytes()) + " binary", false, NONE});
        return got;
    };
    const std::vector<ended_sentence> one_at_a_time = sentences(false);
    EXPECT_EQ(sentences(true), one_at_a_time);
    std::size_t good = 0;
    for (const ended_sentence& e : one_at_a_time) good += e.verdict == GOOD ? 1 : 0;
    EXPECT_EQ(good, 40u);
}

// The four starts are the "$" of "$A,", the first "!" of "!!B,", the "$" of "$#" and the last "$".
// The third never becomes a sentence, as no header follows it: the reader answers when the byte
// arrives, before it can know.
TEST(SentenceReader, SaysWhichBytesMayBeginASentence) {
    // Only the first of a run; none inside a sentence or a note.
    EXPECT_EQ(read_all("x$A,\r\n!!B,$\r$#\n#$\n$").starts, "$!$$");
}

TEST(SentenceReader, ADroppedSentenceIsNotEnded) {
    nmea0183::sentence_reader<KEPT> reader;
    int ended = 0;
    const auto count = [&] { ++ended; };
    // No line end is fed, so the sentence is still open when it is dropped.
    for (char c : std::string("$GPRMC,1")) reader.add(static_cast<std::uint8_t>(c), count);
    EXPECT_TRUE(reader.open());
    reader.drop();
    EXPECT_FALSE(reader.open());
    // Either of these two calls would end an open sentence; after drop() neither may run the
    // callback.
    reader.add('\r', count);
    reader.end(count);
    EXPECT_EQ(ended, 0);
}

}  // namespace
