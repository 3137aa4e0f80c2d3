// The capture report of --report: small captures with their whole report,
// every real capture against a framing written here independently.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/report.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"
#include "tests/support/report_text.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

// `body` with its "$" or "!" and its correct checksum.
std::string sentence(char start, const std::string& body, bool lower_case = false) {
    // The checksum is the exclusive or of the bytes between the start character and the "*", so
    // `body` is passed without either. Bytes alone go in, so the sum stays within 0 to 255: two
    // hex digits and the terminator fill `hex` exactly.
    int sum = 0;
    // Without the cast a byte above 0x7F could be a negative char, whose sign bits would spread
    // into the sum and print as more than two digits.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, lower_case ? "%02x" : "%02X", sum);
    return start + body + "*" + hex;
}

// ---- small captures and their whole report ------------------------------------

// The lines of a report, from its figures.
struct expected_report {
    // The cases below fill these members by position, so their order is part of the table: a
    // member added or moved shifts every case.
    std::string bytes;      // "1234" and what follows it
    std::string sentences;  // "2: 2 good, 0 bad, 0 without checksum"
    std::string notes, binary, other_text;
    // Held without the two leading blanks, which text_of adds. A capture without times has two
    // lines here and one with times has three, as the largest gap then has its own.
    std::vector<std::string> times;  // the time, largest gap and load lines
    std::string fix;
    // Empty where the capture has no good GSA, GGA or RMC, as with the ZDA, FLARM and TXT cases:
    // the report then goes from the fix line straight to the satellites.
    std::vector<std::string> fix_figures;  // the epochs, first fix ... no fix lines
    std::string satellites;
    std::vector<std::string> rows;
};

// One row of the table.
std::string row_line(const char* talker, const char* type, int count, int good, int bad, int none) {
    // The widths below and the blanks between them make 58 characters, so 96 bytes leave room for
    // a name or count wider than its column.
    char text[96];
    // Names are padded on the right and counts on the left, to stand under the heading that
    // text_of writes. A changed width here needs the same change there.
    std::snprintf(text, sizeof text, "%-6s %-7s %10d %10d %10d %10d", talker, type, count, good, bad, none);
    return text;
}

// The whole report; a capture's size where `bytes` is empty.
std::string text_of(const expected_report& e, std::size_t size) {
    // The name is fixed, so the text fits only a report made under the name t.log. The labels and
    // their padding are spelt out rather than taken from the report's code, so a shifted column
    // fails the test.
    std::string text = "file:t.log\n  bytes       " + (e.bytes.empty() ? std::to_string(size) : e.bytes) +
                       "\n  sentences   " + e.sentences + "\n  notes       " + e.notes + "\n  binary      " + e.binary +
                       "\n  other text  " + e.other_text + "\n";
    for (const std::string& line : e.times) text += "  " + line + "\n";
    text += "  fix         " + e.fix + "\n";
    // Nothing is added for an empty list, not even a blank line.
    for (const std::string& line : e.fix_figures) text += "  " + line + "\n";
    text += "  satellites  " + e.satellites + "\n";
    // This heading is written whatever the rows are.
    text += "  talker type         count       good        bad       none\n";
    for (const std::string& row : e.rows) text += "  " + row + "\n";
    return text;
}

// Two lines, not three: without times there is no largest gap line.
const std::vector<std::string> NO_TIMES = {"time        no UTC times", "load        unknown without times"};
// A share of nothing is expected as 0%, so the report must not divide by the zero count.
const std::string NO_FIX = "RMC 0 of 0 A (0%), GGA 0 of 0 with a fix (0%)";

// `name` only labels a failure. `capture` holds the exact bytes, NULs included, so its size is
// also the count expected where `report.bytes` is empty.
struct capture_case {
    const char* name;
    std::string capture;
    expected_report report;
};

// Mode 1 in the second field after the address says there is no fix. A GSA has no time of its own,
// so a capture of these alone tests the report without any clock.
const std::string GSA = sentence('$', "GPGSA,A,1,,,,,,,,,,,,,,,");
// GSAs of no fix without a time are one epoch, and without a rate its
// length is in epochs.
const std::vector<std::string> GSA_ALONE = {"epochs      1, none with a fix",
                                            "first fix   none",
                                            "fix kinds   no fix 100%",
                                            "HDOP        none",
                                            "altitude    none",
                                            "no fix      1 epoch at most, from epoch 1 (no time)"};
// With CR LF this is 35 bytes. In the 1 s given to a lone time that is 35 of 480 bytes/s, 7.3%,
// shown as 7%; 480 is 4800 baud at ten bits a byte.
const std::string ZDA_2014 = sentence('$', "GPZDA,195940,16,04,2014,00,00");

// The captures with the report expected of each. Sizes are added up from the parts, so a changed
// sample sentence carries its figures along. Literals that hold NUL bytes need the `s` suffix, or
// the string would end at the first NUL.
std::vector<capture_case> small_captures() {
    // u-blox and RTCM3-like frames with "$", "!", line ends and headers
    // cut short by binary bytes, between sentences.
    const std::string binary = "\xb5\x62\x01\x07$\x10!\x03\r\n\xd3\x00\x13>$GP\x00\xff!AI\x80,\x01\x02\x03\x04"s;
    // "!FJLKN," looks like the start of another sentence. The whole must still count as one, under
    // talker P with the next three letters, FLA, as its type.
    const std::string flarm = sentence('$', "PFLAA,0,-1234,1234,220,2,39103C!FJLKN,180,,30,-1.4,1");
    // Satellite 05 is counted as GPS and 193 as QZSS although both come from talker GP. It stands
    // last in its capture with no line end, so it also shows that an unterminated sentence counts.
    const std::string gsv = sentence('$', "GPGSV,1,1,02,05,40,083,46,193,20,100,30");
    // The length is meant to go far past an ordinary sentence: the report must neither cut it nor
    // split it.
    const std::string txt = sentence('$', "GPTXT,01,01,01," + std::string(10'000, 'x'));
    // Binary stretches count their line ends, other text does not. In the NUL case the broken
    // sentence is 26 bytes with its CR LF and the lone NULs are 6 with theirs, giving 32 in 2
    // stretches; "GSV,1,1,00*79" is 13 bytes of other text although its line takes 15.
    return {
        {"binary holding start characters between clean sentences",
         GSA + "\r\n" + binary + GSA + "\r\n",
         {std::to_string(2 * (GSA.size() + 2) + binary.size()),
          "2: 2 good, 0 bad, 0 without checksum",
          "none",
          std::to_string(binary.size()) + " bytes in 1 stretch",
          "none",
          NO_TIMES,
          NO_FIX,
          GSA_ALONE,
          "none",
          {row_line("GP", "GSA", 2, 2, 0, 0)}}},
        {"a FLARM sentence with ! inside a field",
         flarm + "\r\n" + flarm + "\r\n",
         {std::to_string(2 * flarm.size() + 4),
          "2: 2 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "none",
          NO_TIMES,
          NO_FIX,
          {},
          "none",
          {row_line("P", "FLA", 2, 2, 0, 0)}}},
        {"notes quoting sentences",
         "# Sample-Notes: One $GPGSV with bad checksum\n#$GPRMC,120000,A,,,,,,,010124,,\r\n" + GSA + "\n",
         {"",
          "1: 1 good, 0 bad, 0 without checksum",
          "2 lines",
          "none",
          "none",
          NO_TIMES,
          NO_FIX,
          GSA_ALONE,
          "none",
          {row_line("GP", "GSA", 1, 1, 0, 0)}}},
        {"a doubled start on every line",
         "$" + GSA + "\r\n$" + GSA + "\r\n",
         {"",
          "2: 2 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "none",
          NO_TIMES,
          NO_FIX,
          GSA_ALONE,
          "none",
          {row_line("GP", "GSA", 2, 2, 0, 0)}}},
        {"LF, CR, CR LF and CR CR LF line ends",
         GSA + "\n" + GSA + "\r" + GSA + "\r\n" + GSA + "\r\r\n" + gsv,
         {std::to_string(4 * GSA.size() + 7 + gsv.size()),
          "5: 5 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "none",
          NO_TIMES,
          NO_FIX,
          GSA_ALONE,
          "GPS 1, QZSS 1",
          {row_line("GP", "GSA", 4, 4, 0, 0), row_line("GP", "GSV", 1, 1, 0, 0)}}},
        {"a ZDA with a two-digit year gives no date",
         sentence('$', "GPZDA,195940,16,04,14,00,00") + "\r\n",
         {"",
          "1: 1 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "none",
          {"time        19:59:40 to 19:59:40 UTC, 1 s of capture time", "largest gap none",
           "load        33 bytes/s, 7% of 4800 baud 8N1 (480 bytes/s)"},
          NO_FIX,
          {},
          "none",
          {row_line("GP", "ZDA", 1, 1, 0, 0)}}},
        {"one with four digits does",
         ZDA_2014 + "\r\n",
         {"",
          "1: 1 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "none",
          {"time        2014-04-16 19:59:40 to 2014-04-16 19:59:40 UTC, 1 s of capture time", "largest gap none",
           "load        35 bytes/s, 7% of 4800 baud 8N1 (480 bytes/s)"},
          NO_FIX,
          {},
          "none",
          {row_line("GP", "ZDA", 1, 1, 0, 0)}}},
        {"a sentence of 10,000 printable bytes and a line of them without a start",
         txt + "\r\n" + std::string(10'000, 'y') + "\r\n",
         {std::to_string(txt.size() + 10'004),
          "1: 1 good, 0 bad, 0 without checksum",
          "none",
          "none",
          "10000 bytes in 1 stretch",
          NO_TIMES,
          NO_FIX,
          {},
          "none",
          {row_line("GP", "TXT", 1, 1, 0, 0)}}},
        {"NUL bytes inside a sentence make it binary, and alone too",
         "$GPRMC,12\0\0\0\0,A,,,,,,,,,\r\n"s + GSA + "\r\n\0\0\0\0\r\n"s + GSA + "\r\n",
         {std::to_string(26 + 2 * (GSA.size() + 2) + 6),
          "2: 2 good, 0 bad, 0 without checksum",
          "none",
          "32 bytes in 2 stretches",
          "none",
          NO_TIMES,
          NO_FIX,
          GSA_ALONE,
          "none",
          {row_line("GP", "GSA", 2, 2, 0, 0)}}},
        {"glued sentences are one, its checksum bad; a part line is other text",
         "$GPGGA,1,2" + GSA + "\r\nGSV,1,1,00*79\r\n",
         {std::to_string(10 + GSA.size() + 2 + 15),
          "1: 0 good, 1 bad, 0 without checksum",
          "none",
          "none",
          "13 bytes in 1 stretch",
          NO_TIMES,
          NO_FIX,
          {},
          "none",
          {row_line("GP", "GGA", 1, 0, 1, 0)}}},
    };
}

// Each capture is reported twice, and both reports must equal the same hand-written text. What
// before_problems leaves out is tested on its own below.
TEST(Report, SmallCapturesGiveTheirWholeReport) {
    for (const capture_case& c : small_captures()) {
        // The size passed here is used only by cases that leave `bytes` empty. The others state
        // their own sum, which checks the sizes of their parts as well.
        const std::string expected = text_of(c.report, c.capture.size());
        EXPECT_EQ(before_problems(report_of_bytes(c.capture)), expected) << c.name;
        // However the reads cut it.
        EXPECT_EQ(before_problems(report_of_bytes(c.capture, "t.log", true, 1)), expected) << c.name;
    }
}

// The receiver problems close the report: a row per kind with its count,
// where it first happened and that sentence, then its rules; nothing for a
// clean receiver.
TEST(Report, TheReceiverProblemsSayWhereEachKindFirstHappened) {
    // The header announces 03 satellites in view and the sentence lists two, 04 and 05. That
    // mismatch is the one problem of the kind "cycles".
    const std::string gsv = sentence('$', "GPGSV,1,1,03,04,40,083,46,05,17,308,41");
    const std::string rmc = sentence('$', "GPRMC,120000.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A");
    const std::string report = report_of_bytes(gsv + "\r\n" + rmc + "\n" + rmc + "\x01\r\n");
    EXPECT_THAT(report, HasSubstr("  receiver problems\n"
                                  "  framing     2, first at line 2, 12:00:00 UTC: " +
                                  rmc +
                                  "\n"
                                  "              line end not CR LF 1, byte outside printable ASCII 1\n"
                                  "  cycles      1, first at line 1, before any time: " +
                                  gsv +
                                  "\n"
                                  "              GSV in view unlike the satellites listed 1\n"));
    // The same two satellites with a header of 02, and CR LF throughout: with nothing to tell,
    // even the heading must be absent.
    const std::string sound_gsv = sentence('$', "GPGSV,1,1,02,04,40,083,46,05,17,308,41");
    EXPECT_THAT(report_of_bytes(sound_gsv + "\r\n" + rmc + "\r\n"), Not(HasSubstr("receiver problems")));
}

TEST(Report, NoByteOfTheCaptureReachesItRaw) {
    // Control bytes where a talker and a type would be, an escape
    // sequence, bytes above 0x7F, and a name that holds them too.
    const std::string capture =
        "$\x01\x02GSV,1*00\r\n$G\x1b]0;x\x07,1\r\n!\x1b[31mVDM,\r\n$GP\xc3\xa9,1\r\n$\x7f\x9b,\r\n"s + GSA + "\r\n";
    // The file name is hostile too, as a name can hold an escape sequence that a terminal would
    // obey.
    const std::string report = report_of_bytes(capture, "in\x1b[2J.log");
    for (const char c : report) {
        // Where char is signed, bytes above 0x7F are negative, so the byte is made unsigned before
        // it is compared and printed as a number.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte <= '~')) << "byte " << static_cast<int>(byte) << "\n"
                                                                  << report;
    }
    // The escape byte comes out as the four characters \x1B, while the printable "[2J" after it
    // stays as it is.
    EXPECT_THAT(report, HasSubstr("file:in\\x1B[2J.log\n"));
    // None of the five damaged starts may count as a sentence, not even as a bad one: only the GSA
    // at the end is left.
    EXPECT_THAT(report, HasSubstr("sentences   1: 1 good"));
}

// The third argument is false here and true in the calls that spell it out for a finished capture.
// The bytes read so far are still counted, line end included.
TEST(Report, ARunThatEndsBeforeTheCaptureSaysSo) {
    EXPECT_THAT(
        report_of_bytes(GSA + "\r\n", "t.log", false),
        HasSubstr("  bytes       " + std::to_string(GSA.size() + 2) + ", the run ended before the capture did\n"));
}

// ---- the framing, written again -------------------------------------------------

struct framed {
    // Each begins with exactly one start character and ends where its line did, without the line
    // end.
    std::vector<std::string> sentences;
    int notes = 0;
};

// The sentences and notes of `text` by the framing's rules, from its lines
// and, within them, its runs of printable bytes: a line that begins with
// "#" is a note; in a run of printable bytes the first "$" or "!" (after
// others) followed by upper-case letters and digits and a "," or "*"
// begins a sentence, which is one when the run goes on to the line end.
framed frame(const std::string& text) {
    framed out;
    // The class before the address takes a whole run of start characters, so "$$GPGSA," matches
    // from its first "$". Lower-case letters in the address, or no "," or "*" after it, make no
    // match.
    const std::regex start("[$!]+[A-Z0-9]+[,*]");
    std::size_t at = 0;
    while (at < text.size()) {
        // CR and LF each end a line, so CR LF gives an empty line in between. That line holds
        // neither a note nor a run, so all the line end styles give the same result without being
        // told apart.
        std::size_t end = text.find_first_of("\r\n", at);
        // A last line without a line end is still a line.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Tested on the line's first byte, before any search for sentences, so a "$GPGSV," quoted
        // in a note is not counted.
        if (!line.empty() && line[0] == '#') {
            ++out.notes;
            continue;
        }
        std::size_t from = 0;
        while (from < line.size()) {
            // `from` and `to` bound one run of printable bytes, 0x20 to 0x7E. An unprintable byte
            // at `from` gives an empty run, which matches nothing.
            std::size_t to = from;
            while (to < line.size() && static_cast<unsigned char>(line[to]) >= 0x20 &&
                   static_cast<unsigned char>(line[to]) <= 0x7e)
                ++to;
            const std::string run = line.substr(from, to - from);
            std::smatch found;
            // Only a run that reaches the line end can be a sentence: in "$GPRMC,12" followed by
            // NULs the run stops at the first NUL and is dropped. One search is made in each run,
            // so two glued sentences come out as one.
            if (to == line.size() && std::regex_search(run, found, start)) {
                const std::string rest = run.substr(static_cast<std::size_t>(found.position(0)));
                // Drops all but the last start character. In "$$GPGSA," the first other character
                // is at 2, so the sentence is taken from 1. The expression demands at least one
                // start, so the subtraction cannot go below zero.
                out.sentences.push_back(rest.substr(rest.find_first_not_of("$!") - 1));
            }
            // Steps over the unprintable byte that ended the run. At the line end it goes one past
            // the size, which ends the loop.
            from = to + 1;
        }
    }
    return out;
}

// Only the numbers of sentences and notes are compared here, over the whole corpus; their verdicts
// and contents are left to the scan further down.
TEST(Report, EveryCorpusCaptureCountsWhatItsFramingFinds) {
    SKIP_WITHOUT_CORPUS();
    const std::vector<std::filesystem::path> logs = corpus_logs();
    ASSERT_FALSE(logs.empty());
    for (const std::filesystem::path& log : logs) {
        const std::string text = read_file(log);
        const framed expected = frame(text);
        const std::string report = report_of(log.string());
        // The colon after the number matters: without it an expected 1 would also be found in a
        // report of 12.
        EXPECT_THAT(report, HasSubstr("  sentences   " + std::to_string(expected.sentences.size()) + ": "))
            << log << "\n"
            << report;
        const std::string notes = expected.notes == 1 ? "1 line" : std::to_string(expected.notes) + " lines";
        EXPECT_THAT(report, HasSubstr("  notes       " + notes + "\n")) << log;
    }
}

// ---- real captures against a plain reading of their sentences ---------------------

struct counts {
    // The order is that of the table's columns, so a row can be written as {2, 1, 1, 0}: two in
    // all, one good, one bad, none without a checksum.
    unsigned long long count = 0, good = 0, bad = 0, none = 0;
    bool operator==(const counts&) const = default;
};
// Lets a failed comparison print the counts in words. It has to stay in the namespace of `counts`,
// where gtest's lookup finds it.
std::ostream& operator<<(std::ostream& os, const counts& c) {
    return os << c.count << " (" << c.good << " good, " << c.bad << " bad, " << c.none << " none)";
}

// What a report says, read back from its text.
struct report_text {
    std::map<std::string, counts> rows;  // "GP RMC"
    std::map<std::string, int> satellites;
    // parse_report stores the report's whole lines here, while scan stores just the piece that
    // such a line must contain. Compare them by substring, not for equality.
    std::string time_line, fix_line;
};

// Goes by the first word of each line, and from the "talker" heading on takes lines as table rows.
// Lines it does not know are passed over.
report_text parse_report(const std::string& text) {
    report_text r;
    bool in_table = false;
    for (const std::string& line : lines_of(text)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (in_table) {
            std::string type;
            counts c;
            if (in >> type >> c.count >> c.good >> c.bad >> c.none) r.rows[first + " " + type] = c;
        } else if (first == "talker") {
            in_table = true;
        } else if (first == "time") {
            r.time_line = line;
        } else if (first == "fix" && r.fix_line.empty()) {
            // The "fix kinds" line begins with the same word and comes later, so only the first
            // such line is kept.
            r.fix_line = line;
        } else if (first == "satellites") {
            std::string name;
            int n = 0;
            // "GPS 1, QZSS 1" is read as pairs. For "none" the number is missing, so the loop ends
            // at once and the map stays empty.
            while (in >> name >> n) {
                r.satellites[name] = n;
                in.ignore(1);  // the comma
            }
        }
    }
    return r;
}

// A sentence's checksum: none, good or bad.
const char* verdict_of(const std::string& s) {
    const std::size_t star = s.find('*');
    if (star == std::string::npos) return "none";
    const std::string given = s.substr(star + 1);
    // Anything but exactly two hex digits after the "*" is bad, extra characters included. The
    // test also keeps stoi below from meeting text it would throw on.
    if (given.size() != 2 || !std::isxdigit(static_cast<unsigned char>(given[0])) ||
        !std::isxdigit(static_cast<unsigned char>(given[1])))
        return "bad";
    int sum = 0;
    // Starts at 1 because the start character is not part of the sum.
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(s[i]);
    // Base 16 accepts both cases, so the lower-case checksums of some receivers are good as well.
    return std::stoi(given, nullptr, 16) == sum ? "good" : "bad";
}

std::vector<std::string> fields_of(const std::string& s) {
    std::vector<std::string> fields;
    // Cuts off the start character and everything from the "*" on. Without a "*" the body runs to
    // the end of the sentence.
    std::string body = s.substr(1, s.find('*') == std::string::npos ? std::string::npos : s.find('*') - 1);
    std::istringstream in(body);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    // getline gives no field after a trailing comma. "GPGSA,A," would yield two fields, and the
    // empty third one is added here so that positions and counts hold.
    if (!body.empty() && body.back() == ',') fields.push_back("");
    return fields;
}

// "GP RMC", "P GRM", "!AI VDM" for a sentence.
std::string row_name(const std::string& s, const std::vector<std::string>& fields) {
    // There must be a first field and it must not be empty. Sentences from frame() keep to that,
    // as their address has at least one letter or digit.
    const std::string& address = fields[0];
    // A proprietary address has no talker: "PGRME" becomes "P GRM", its fourth letter dropped. A
    // lone "P" has "-" for its type.
    if (s[0] == '$' && address[0] == 'P') return "P " + (address.size() > 1 ? address.substr(1, 3) : "-");
    const std::string talker = (s[0] == '!' ? "!" : "") + address.substr(0, 2);
    // At most seven characters of the type are kept, the width of the table's column; an address
    // of only two has "-".
    return talker + " " + (address.size() > 2 ? address.substr(2, 7) : "-");
}

// What the report should say of `text`.
report_text scan(const std::string& text) {
    report_text r;
    // Sets, because a satellite appears in GSV after GSV and must be counted once.
    std::map<std::string, std::set<int>> prns;
    std::string first_time, last_time;
    int rmc_a = 0, rmc = 0;
    for (const std::string& s : frame(text).sentences) {
        const std::vector<std::string> fields = fields_of(s);
        const std::string name = row_name(s, fields);
        counts& c = r.rows[name];
        ++c.count;
        const std::string verdict = verdict_of(s);
        (verdict == "good" ? c.good : verdict == "bad" ? c.bad : c.none)++;
        // A bad sentence is counted in its row and then goes no further. The size test passes "GP
        // RMC" with 6, and stops "!AI VDM" with 7 and "P GRM" with 5.
        if (verdict == "bad" || s[0] != '$' || name.size() != 6) continue;
        const std::string talker = name.substr(0, 2), type = name.substr(3);
        // Where each type carries its UTC time: GLL has the position first, so its time is the
        // fifth field after the address.
        const std::map<std::string, std::size_t> time_fields = {{"RMC", 1}, {"GGA", 1}, {"GLL", 5}, {"ZDA", 1}};
        if (time_fields.count(type) && fields.size() > time_fields.at(type) &&
            fields[time_fields.at(type)].size() >= 6) {
            const std::string& t = fields[time_fields.at(type)];
            // Only hours, minutes and seconds are taken, so a fraction is dropped.
            last_time = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
            if (first_time.empty()) first_time = last_time;
        }
        if (type == "RMC" && fields.size() > 2) {
            rmc_a += fields[2] == "A";
            // An RMC whose status is neither A nor V is left out of both figures.
            rmc += fields[2] == "A" || fields[2] == "V";
        }
        if (type != "GSV") continue;
        // Satellites come in groups of four after the address and three header fields. A group
        // must be complete, so a single field after the last group, as a signal number is, is not
        // read as a satellite.
        for (std::size_t f = 4; f + 3 < fields.size(); f += 4) {
            if (fields[f].empty()) continue;
            int prn = std::stoi(fields[f]);
            // Talkers not named below fall to BeiDou. That holds for the captures listed for this
            // scan; the other talkers have a test of their own below.
            std::string system = "BeiDou";
            if (talker == "GL") {
                system = "GLONASS";
                // GL may number its satellites from 1, while GN lists use 65 and up. Adding 64
                // makes slot 1 into 65, so the same satellite from both talkers is one entry in
                // the set.
                if (prn <= 32) prn += 64;
            } else if (talker == "GA") {
                system = "Galileo";
            } else if (talker == "GP" || talker == "GN") {
                // GP and GN numbers tell the system themselves: up to 32 is GPS, 33 to 64 SBAS,
                // and the rest is taken as GLONASS here.
                system = prn <= 32 ? "GPS" : prn <= 64 ? "SBAS" : "GLONASS";
            }
            prns[system].insert(prn);
        }
    }
    for (const auto& [system, set] : prns) r.satellites[system] = static_cast<int>(set.size());
    r.time_line = first_time + " to " + last_time;
    // Without the percentage and the GGA part, as the test looks for this text inside the report's
    // line.
    r.fix_line = "RMC " + std::to_string(rmc_a) + " of " + std::to_string(rmc) + " A";
    return r;
}

struct real_case {
    const char* name;
    bool cr_only;  // the capture's LFs made CRs
};

class ReportOnCaptures : public ::testing::TestWithParam<real_case> {};

TEST_P(ReportOnCaptures, CountsTimesFixesAndSatellitesMatchAPlainScan) {
    SKIP_WITHOUT_CORPUS();
    const real_case& c = GetParam();
    const std::string path = std::string(NMEAMON_CORPUS_DIR) + "/" + c.name;
    std::string text = read_file(path);
    // Stops on a missing or empty file, which would otherwise compare two empty results.
    ASSERT_FALSE(text.empty()) << path;
    if (c.cr_only)
        for (char& ch : text)
            if (ch == '\n') ch = '\r';
    // Scanned after the LFs are changed, so the scan and the report work on the same bytes.
    const report_text expected = scan(text);
    const std::string report = report_of_bytes(text);
    const report_text got = parse_report(report);

    EXPECT_EQ(got.rows, expected.rows) << report;
    EXPECT_EQ(got.satellites, expected.satellites) << report;
    EXPECT_THAT(got.fix_line, HasSubstr(expected.fix_line)) << report;
    // The halves are looked for apart, since a report with dates puts the second date between " to
    // " and the last time. Each half must touch what follows it, so a capture listed here needs a
    // first and last time on whole seconds.
    const std::size_t to = expected.time_line.find(" to ");
    EXPECT_THAT(got.time_line, HasSubstr(expected.time_line.substr(0, to) + " to ")) << report;
    EXPECT_THAT(got.time_line, HasSubstr(expected.time_line.substr(to + 4) + " UTC")) << report;
    EXPECT_THAT(report, HasSubstr("  bytes       " + std::to_string(text.size()) + "\n"));
}

// GP only with every GGA's checksum wrong (CR LF); four constellations in
// GN, GL, GA and GB sentences (CR LF); lower-case checksums (LF), and the
// same with CR alone; "$$" before every sentence; NMEA between binary UBX
// and RTCM3.
INSTANTIATE_TEST_SUITE_P(Corpus, ReportOnCaptures,
                         ::testing::Values(real_case{"firefly-II.log", false},
                                           real_case{"ublox-zed-f9p-nmea.log", false},
                                           real_case{"magellan-ec10.log", false}, real_case{"magellan-ec10.log", true},
                                           real_case{"st-teseo-liv4f.log", false},
                                           real_case{"ublox-zed-f9r.log", false}));

// ---- figures of a capture that are known ---------------------------------------

TEST(Report, ASmallCaptureGivesEveryFigure) {
    // CR alone ends every line but the last, which has no end. The times run 23:59:58.5, 23:59:59,
    // 00:00:00 and 00:00:03, and every other sentence is there to be counted without adding a
    // time.
    const std::string capture =
        sentence('$', "GPZDA,235958.50,01,02,2024,00,00") + "\r" +
        sentence('$', "GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,010224,003.1,W") + "\r" +
        sentence('$', "GPGGA,000000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r" +
        // three seconds of silence, then no fix and a sentence without checksum
        "$GPGGA,000003,,,,,0,00,,,M,,M,,\r" +
        // a wrong checksum: neither its time nor its status count
        "$GPRMC,001000,V,,,,,,,010224,,*00\r" + sentence('!', "AIVDM,1,1,,A,13aG?P0P00PD;88MD5MTDww@2<0L,0") + "\r" +
        sentence('$', "PGRME,15.0,M,45.0,M,25.0,M", true) + "\r" +
        sentence('$', "GPGSV,1,1,03,05,40,083,46,33,20,100,30,70,10,010,,1") + "\r" +
        // an unterminated sentence at the end counts too
        "$GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1";
    const std::string report = report_of_bytes(capture);
    const report_text got = parse_report(report);

    // The wrong RMC and the GGA without a checksum still count in their rows, in the "bad" and
    // "none" columns.
    const std::map<std::string, counts> rows = {
        {"GP ZDA", {1, 1, 0, 0}}, {"GP RMC", {2, 1, 1, 0}}, {"GP GGA", {2, 1, 0, 1}}, {"!AI VDM", {1, 1, 0, 0}},
        {"P GRM", {1, 1, 0, 0}},  {"GP GSV", {1, 1, 0, 0}}, {"GP GSA", {1, 0, 0, 1}},
    };
    EXPECT_EQ(got.rows, rows) << report;
    EXPECT_THAT(report, HasSubstr("sentences   9: 6 good, 1 bad, 2 without checksum"));
    // Midnight passed after the last date: the last time has none.
    EXPECT_THAT(report, HasSubstr("time        2024-02-01 23:59:58.500 to 00:00:03 UTC, 6 s of capture time"));
    // The GGA at 00:00:03 has no checksum and still sets a time. Had the bad RMC's 00:10:00 been
    // believed, the largest gap would be minutes long.
    EXPECT_THAT(report, HasSubstr("largest gap 3 s after 00:00:00\n"));
    // The bad RMC is left out of both RMC numbers, but the GGA without a checksum counts as one
    // without a fix: 1 of 2. The fix figures are stricter and skip such a GGA once a good sentence
    // has come.
    EXPECT_THAT(report, HasSubstr("fix         RMC 1 of 1 A (100%), GGA 1 of 2 with a fix (50%)"));
    // 05 is GPS, 33 SBAS and 70 GLONASS. The lone "1" after the last group must not become a
    // fourth satellite.
    const std::map<std::string, int> satellites = {{"GPS", 1}, {"SBAS", 1}, {"GLONASS", 1}};
    EXPECT_EQ(got.satellites, satellites) << report;
    // The divisor is the 6 s of capture time checked above; changing the times in the capture
    // means changing both.
    EXPECT_THAT(report, HasSubstr("load        " + std::to_string(capture.size() / 6) + " bytes/s"));
}

// Ten seconds of RMC, GGA and GSA whose fix figures are known.
TEST(Report, TheFixFiguresOfAKnownCapture) {
    struct second_fix {
        const char* rmc_status;
        int quality;
        const char* hdop;
        const char* altitude;
        int gsa_mode;
    };
    // One row a second. Fixes are rows 2, 3, 4, 8 and 9 counted from 0, which leaves stretches
    // without one of two and three seconds.
    const std::vector<second_fix> seconds = {
        {"V", 0, "", "", 1},         {"V", 0, "", "", 1},        {"A", 1, "1.5", "100.0", 3},
        {"A", 2, "0.9", "120.5", 3}, {"A", 2, "1.1", "90.0", 2}, {"V", 0, "", "", 1},
        {"V", 0, "", "", 1},         {"V", 0, "", "", 1},        {"A", 4, "0.7", "110.0", 3},
        {"A", 1, "3.0", "105.0", 3},
    };
    std::string capture;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const second_fix& f = seconds[i];
        // One digit is appended for the second, so the table can hold ten rows at most; an
        // eleventh would make a time of seven digits.
        const std::string time = "10000" + std::to_string(i);
        capture +=
            sentence('$', "GPRMC," + time + "," + f.rmc_status + ",4807.038,N,01131.000,E,0.0,0.0,010224,,") + "\r\n";
        capture += sentence('$', "GPGGA," + time + ",4807.038,N,01131.000,E," + std::to_string(f.quality) + ",08," +
                                     f.hdop + "," + f.altitude + ",M,46.9,M,,") +
                   "\r\n";
        capture += sentence('$', "GPGSA,A," + std::to_string(f.gsa_mode) + ",05,12,,,,,,,,,,,,,") + "\r\n";
    }
    const std::string report = report_of_bytes(capture);
    // The first fix is row 2, hence 2 s. The HDOPs in order are 0.7, 0.9, 1.1, 1.5 and 3.0, with
    // 1.1 in the middle. The longest stretch runs from row 5 to the fix in row 8, 3 s.
    EXPECT_THAT(report, HasSubstr("\n  epochs      10, 5 with a fix\n"
                                  "  first fix   after 2 s, at 10:00:02 UTC\n"
                                  "  fix kinds   2D DGPS 10%, 3D 20%, 3D DGPS 10%, 3D RTK fixed 10%, no fix 50%\n"
                                  "  HDOP        median 1.10, largest 3.00\n"
                                  "  altitude    90.0 to 120.5 m\n"
                                  "  no fix      3 s at most, from 10:00:05 UTC\n"))
        << report;
}

// The fix figures' lines of a report, from "epochs" to "no fix".
std::vector<std::string> fix_figure_lines(const std::string& report) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines_of(report)) {
        in = in || line.starts_with("  epochs ");
        // Drops the two leading blanks, so the lines compare with those written in the cases. A
        // report without an epochs line gives an empty list.
        if (in) out.push_back(line.substr(2));
        // "no fix" is the last of the figures, so the satellites and the table do not get in.
        if (in && line.starts_with("  no fix ")) break;
    }
    return out;
}

// A GGA of `time` with `quality`, HDOP and altitude, and RMC and GSA bodies.
std::string gga(const std::string& time, int quality, const std::string& hdop, const std::string& altitude) {
    // The position and the 08 satellites are there even for quality 0, so only the quality can
    // tell the report whether there is a fix.
    return sentence('$', "GPGGA," + time + ",4807.038,N,01131.000,E," + std::to_string(quality) + ",08," + hdop + "," +
                             altitude + ",M,46.9,M,,") +
           "\r\n";
}
std::string rmc(const std::string& time, const char* status) {
    // Position, date and the final A are the same for either status, so the status field alone
    // decides.
    return sentence('$', "GPRMC," + time + "," + status + ",4807.038,N,01131.000,E,0.0,0.0,010224,,,A") + "\r\n";
}
std::string gsa(int mode) { return sentence('$', "GPGSA,A," + std::to_string(mode) + ",05,12,,,,,,,,,,,,,") + "\r\n"; }

struct epochs_case {
    const char* name;
    std::string capture;
    std::vector<std::string> lines;  // the fix figures' lines of its report
};

// Made-up epochs and the report's fix figures, worked out by hand from
// their sentences.
std::vector<epochs_case> epochs_cases() {
    // The captures built in loops: one for altitudes, one for epochs without a time, one for the
    // rounding of shares.
    std::string altitudes, untimed, shares;
    for (const char* second : {"120000", "120001", "120002", "120003"})
        altitudes += rmc(second, "A") + gga(second, 1, "1.0", std::to_string(100 * (second[5] - '0' + 1)) + ".0");
    // Three epochs of no fix without a time, then a fix every 2 s.
    for (int i = 0; i < 3; ++i) untimed += gga("", 0, "", "") + gsa(1) + rmc("", "V");
    // The steps of 2 s seen here set the rate for the three epochs before, so the first fix comes
    // after 3 intervals of 2 s: 6 s, marked as estimated.
    for (const char* second : {"123519", "123521", "123523"})
        untimed += gga(second, 1, "1.1", "20.0") + rmc(second, "A");
    // 1, 1, 1 and 3 epochs of 6: 16.67% three times and 50%.
    for (const auto& [second, quality, mode] : std::vector<std::tuple<const char*, int, int>>{{"120000", 0, 1},
                                                                                              {"120001", 1, 2},
                                                                                              {"120002", 2, 3},
                                                                                              {"120003", 1, 3},
                                                                                              {"120004", 1, 3},
                                                                                              {"120005", 1, 3}})
        shares += gga(second, quality, quality > 0 ? "1.0" : "", quality > 0 ? "10.0" : "") + gsa(mode);
    // In the clock jump case the steps are 1 s, a jump that counts as one interval of 1 s, and 1
    // s: 3 s to the fix. The void epoch at the end lasts only 1 s, so the first stretch stays the
    // longest.
    return {
        {"a GSA of no fix, then GGA and RMC of a fix without one",
         gga("120000", 0, "", "") + gsa(1) + rmc("120000", "V") + gga("120001", 1, "1.2", "545.4") +
             rmc("120001", "A") + gga("120002", 1, "1.4", "546.0") + rmc("120002", "A"),
         {"epochs      3, 2 with a fix", "first fix   after 1 s, at 12:00:01 UTC", "fix kinds   3D 67%, no fix 33%",
          "HDOP        median 1.30, largest 1.40", "altitude    545.4 to 546.0 m",
          "no fix      1 s at most, from 12:00:00 UTC"}},
        {"void epochs without a time before fixes, timed by the rate seen later",
         untimed,
         {"epochs      6, 3 with a fix", "first fix   after 6 s (estimated), at 12:35:19 UTC",
          "fix kinds   3D 50%, no fix 50%", "HDOP        median 1.10, largest 1.10", "altitude    20.0 to 20.0 m",
          "no fix      6 s (estimated) at most, from epoch 1 (no time)"}},
        {"altitudes by the second, RMC first and no GSA: each a 3D fix",
         altitudes,
         {"epochs      4, 4 with a fix", "first fix   after 0 s, at 12:00:00 UTC", "fix kinds   3D 100%",
          "HDOP        median 1.00, largest 1.00", "altitude    100.0 to 400.0 m", "no fix      never"}},
        {"2 Hz: the first fix at its half second",
         gga("120000.00", 0, "", "") + gga("120000.50", 1, "0.8", "5.0") + gga("120001.00", 1, "0.9", "6.0") +
             gga("120001.50", 1, "0.7", "4.0"),
         {"epochs      4, 3 with a fix", "first fix   after 0.500 s, at 12:00:00.500 UTC",
          "fix kinds   3D 75%, no fix 25%", "HDOP        median 0.80, largest 0.90", "altitude    4.0 to 6.0 m",
          "no fix      0.500 s at most, from 12:00:00 UTC"}},
        {"5 Hz RMC: every epoch, a fix without an altitude 2D",
         rmc("120000.0", "V") + rmc("120000.2", "V") + rmc("120000.4", "A") + rmc("120000.6", "A") +
             rmc("120000.8", "A") + rmc("120001.0", "V"),
         {"epochs      6, 3 with a fix", "first fix   after 0.400 s, at 12:00:00.400 UTC",
          "fix kinds   2D 50%, no fix 50%", "HDOP        none", "altitude    none",
          "no fix      0.400 s at most, from 12:00:00 UTC"}},
        {"HDOP 99.99 in every epoch, as sent",
         gga("120000", 1, "99.99", "1.0") + gga("120001", 1, "99.99", "1.0") + gga("120002", 1, "99.99", "1.0"),
         {"epochs      3, 3 with a fix", "first fix   after 0 s, at 12:00:00 UTC", "fix kinds   3D 100%",
          "HDOP        median 99.99, largest 99.99", "altitude    1.0 to 1.0 m", "no fix      never"}},
        {"an even count's median is the mean of the middle two",
         gga("120000", 1, "8.0", "1.0") + gga("120001", 1, "1.0", "1.0") + gga("120002", 1, "4.0", "1.0") +
             gga("120003", 1, "2.0", "1.0"),
         {"epochs      4, 4 with a fix", "first fix   after 0 s, at 12:00:00 UTC", "fix kinds   3D 100%",
          "HDOP        median 3.00, largest 8.00", "altitude    1.0 to 1.0 m", "no fix      never"}},
        {"shares sum to 100: the percents left go to the first largest remainders",
         shares,
         {"epochs      6, 5 with a fix", "first fix   after 1 s, at 12:00:01 UTC",
          "fix kinds   2D 17%, 3D 50%, 3D DGPS 17%, no fix 16%", "HDOP        median 1.00, largest 1.00",
          "altitude    10.0 to 10.0 m", "no fix      1 s at most, from 12:00:00 UTC"}},
        {"a jump of the receiver's clock is one interval, a stretch at the end lasts one",
         gga("235958", 0, "", "") + gga("235959", 0, "", "") + gga("081433", 0, "", "") +
             gga("081434", 1, "2.0", "3.0") + gga("081435", 0, "", ""),
         {"epochs      5, 1 with a fix", "first fix   after 3 s (estimated), at 08:14:34 UTC",
          "fix kinds   3D 20%, no fix 80%", "HDOP        median 2.00, largest 2.00", "altitude    3.0 to 3.0 m",
          "no fix      3 s (estimated) at most, from 23:59:58 UTC"}},
        {"after good checksums, a sentence without one is not read for the fix; a bad one never",
         gga("120000", 1, "1.0", "1.0") + "$GPGGA,120001,,,,,0,00,,,M,,M,,\r\n" +
             "$GPGGA,120002,,,,,0,00,,,M,,M,,*00\r\n" + gga("120003", 1, "1.5", "2.0"),
         {"epochs      2, 2 with a fix", "first fix   after 0 s, at 12:00:00 UTC", "fix kinds   3D 100%",
          "HDOP        median 1.25, largest 1.50", "altitude    1.0 to 2.0 m", "no fix      never"}},
    };
}

// The figures are compared as whole lines, so wording and rounding are tested with the numbers.
// The second report, from differently cut reads, must equal the first in full.
TEST(Report, TheFixFiguresOfMadeUpEpochs) {
    for (const epochs_case& c : epochs_cases()) {
        const std::string report = report_of_bytes(c.capture);
        EXPECT_EQ(fix_figure_lines(report), c.lines) << c.name << "\n" << report;
        // The epoch under way at the end of a read is not cut by it.
        EXPECT_EQ(report_of_bytes(c.capture, "t.log", true, 1), report) << c.name;
    }
}

// "12:35:19.099" of milliseconds of the day.
std::string time_text(long long ms) {
    char text[32];
    // For example 45319099 ms gives 12 hours, 35 minutes and 19 seconds, and the 99 ms left are
    // added below as ".099".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    std::string out = text;
    // A whole second shows no fraction; any other shows three digits, padded with zeros so that 50
    // ms reads .050 and not .50.
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", ms % 1000);
        out += text;
    }
    return out;
}

// "28.050 s" of milliseconds.
std::string seconds_text(long long ms) {
    // The same rule for the fraction as in time_text: 6000 gives "6 s" and 500 gives "0.500 s".
    std::string out = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char text[32];
        std::snprintf(text, sizeof text, ".%03lld", ms % 1000);
        out += text;
    }
    return out + " s";
}

// The fix figures of a capture of GGA, RMC and GSA counted here, epoch by
// epoch. An epoch is the sentences of one time (within one second, a type
// that came already begins another); those without a time join the epoch
// under way unless they repeat its GGA or RMC. Its fix is there when one of
// them says so and none says not; its dimension is its GSA's, else 3D with
// an altitude; its HDOP GGA's, else GSA's. The clock steps as the times do
// between timed epochs up to 5 s apart; other steps, and epochs without a
// time, take the median of those steps and are estimated. Sentences count
// with a good checksum, or none before the first good one.
std::vector<std::string> fix_figures_of(const std::string& text) {
    struct told {
        // -1 stands for no time, as 0 is midnight.
        long long ms = -1;
        std::set<std::string> types;
        // Kept apart because sentences of one epoch can disagree: an epoch with both set counts as
        // having no fix, and so does one with neither.
        bool fix = false, no_fix = false;
        int quality = 0, mode = 0;
        std::string hdop, gsa_hdop, altitude;
    };
    std::vector<told> epochs;
    bool good_seen = false;
    for (const std::string& s : frame(text).sentences) {
        const std::string verdict = verdict_of(s);
        const bool admitted = verdict == "good" || (verdict == "none" && !good_seen);
        good_seen = good_seen || verdict == "good";
        const std::vector<std::string> f = fields_of(s);
        // Five characters are a two-letter talker and a three-letter type. Three fields at least
        // make the reads of f[1] and f[2] below valid.
        if (!admitted || f[0].size() != 5 || f.size() < 3) continue;
        const std::string type = f[0].substr(2);
        if (type != "GGA" && type != "RMC" && type != "GSA") continue;
        long long ms = -1;
        // The field after a GSA's address is no time, so a GSA stays untimed however it looks.
        if (type != "GSA" && f[1].size() >= 6) {
            ms = (std::stoll(f[1].substr(0, 2)) * 3600 + std::stoll(f[1].substr(2, 2)) * 60 +
                  std::stoll(f[1].substr(4, 2))) *
                 1000;
            // Skips the point and pads to three digits: "5" becomes "500" and "099" stays. A time
            // that ends in the bare point has no digit and adds nothing.
            if (f[1].size() > 7) ms += std::stoll((f[1].substr(7) + "00").substr(0, 3));
        }
        bool begins = epochs.empty();
        if (!begins) {
            // This reference ends with the block, before emplace_back can move the epochs; the one
            // used afterwards is taken anew.
            const told& e = epochs.back();
            const bool repeated = e.types.count(type) != 0;
            // With two times, an RMC at .0 and a GGA at .2 of one second share an epoch, while a
            // second RMC at .2 begins the next. If either time is missing, only a repeated GGA or
            // RMC begins one.
            begins =
                ms >= 0 && e.ms >= 0 ? ms != e.ms && (ms / 1000 != e.ms / 1000 || repeated) : type != "GSA" && repeated;
        }
        if (begins) epochs.emplace_back();
        told& e = epochs.back();
        // An epoch opened by a sentence without a time takes the first time that joins it.
        if (e.ms < 0) e.ms = ms;
        // Repeats of a GGA or RMC within an epoch are ignored below; GSAs are all read, as a
        // receiver may send several for one epoch.
        const bool first = e.types.insert(type).second;
        if (type == "GGA" && first && f.size() > 9) {
            e.quality = f[6].empty() ? 0 : std::stoi(f[6]);
            (e.quality > 0 ? e.fix : e.no_fix) = true;
            e.hdop = f[8];
            // An altitude sent without a fix is not kept, so it neither enters the range nor makes
            // an epoch 3D.
            if (e.quality > 0) e.altitude = f[9];
        } else if (type == "RMC" && first) {
            (f[2] == "A" ? e.fix : e.no_fix) = true;
        } else if (type == "GSA" && !f[2].empty()) {
            const int mode = std::stoi(f[2]);
            (mode > 1 ? e.fix : e.no_fix) = true;
            // Of several GSAs the highest mode gives the dimension, though one that says there is
            // no fix still voids the epoch.
            if (mode > 1) e.mode = std::max(e.mode, mode);
            if (e.gsa_hdop.empty() && f.size() > 16) e.gsa_hdop = f[16];
        }
    }
    // The clock: milliseconds given and intervals of the rate, by epoch.
    std::vector<long long> steps, given(epochs.size()), intervals(epochs.size());
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        long long step = -1;
        // Brings the difference into the range of -12 to +12 hours. From 23:59:59 to 00:00:00 it
        // is -86399000 ms, which becomes 1000.
        if (epochs[i].ms >= 0 && epochs[i - 1].ms >= 0)
            step = ((epochs[i].ms - epochs[i - 1].ms) % 86400000 + 86400000 + 43200000) % 86400000 - 43200000;
        // Steps back, steps over 5 s and steps with a time missing (-1) all fail this and count as
        // one interval of the rate.
        const bool real = step >= 0 && step <= 5000;
        given[i] = given[i - 1] + (real ? step : 0);
        intervals[i] = intervals[i - 1] + (real ? 0 : 1);
        // Steps of zero move no clock and would pull the median down, so they are left out of it.
        if (real && step > 0) steps.push_back(step);
    }
    std::sort(steps.begin(), steps.end());
    // The middle step, or the mean of the middle two rounded to the nearest: 1000 and 2000 give
    // 1500. For an odd number both indexes are the same.
    const long long rate = steps.empty() ? 0 : (steps[(steps.size() - 1) / 2] + steps[steps.size() / 2] + 1) / 2;
    // Milliseconds since the first epoch. Measured time and intervals are summed apart because the
    // rate is known only after all the steps have been seen.
    const auto clock = [&](std::size_t i) { return given[i] + intervals[i] * rate; };
    const auto at = [&](std::size_t i) {
        return epochs[i].ms >= 0 ? time_text(epochs[i].ms) + " UTC" : "epoch " + std::to_string(i + 1) + " (no time)";
    };

    // The map's order is the order of the "fix kinds" line: 2D before 3D, then by quality.
    std::map<std::pair<int, int>, int> kinds;  // (dimension, quality) of each fix
    int fixes = 0;
    long long first_fix = -1;
    std::vector<double> hdops, altitudes;
    std::string longest = "never";
    // Below zero, so that even a stretch of no length replaces "never".
    long long longest_ms = -1;
    long long stretch = -1;  // the first epoch of the stretch without a fix under way
    const auto end_stretch = [&](long long end_ms, bool estimated) {
        if (stretch < 0) return;
        const long long ms = end_ms - clock(static_cast<std::size_t>(stretch));
        // Strictly longer, so the first of equal stretches is the one reported.
        if (ms > longest_ms) {
            longest_ms = ms;
            longest = seconds_text(ms) + (estimated ? " (estimated)" : "") + " at most, from " +
                      at(static_cast<std::size_t>(stretch));
        }
        stretch = -1;
    };
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const told& e = epochs[i];
        if (!e.fix || e.no_fix) {
            if (stretch < 0) stretch = static_cast<long long>(i);
            continue;
        }
        // A stretch runs up to the epoch of the fix that ends it, not just to its last void epoch.
        // It is estimated if any interval was counted in between.
        if (stretch >= 0) end_stretch(clock(i), intervals[i] != intervals[static_cast<std::size_t>(stretch)]);
        ++fixes;
        if (first_fix < 0) first_fix = static_cast<long long>(i);
        const int dimension = e.mode != 0 ? e.mode : e.altitude.empty() ? 2 : 3;
        ++kinds[{dimension, e.quality}];
        const std::string& hdop = e.hdop.empty() ? e.gsa_hdop : e.hdop;
        if (!hdop.empty()) hdops.push_back(std::stod(hdop));
        if (!e.altitude.empty()) altitudes.push_back(std::stod(e.altitude));
    }
    // No fix ends this stretch, so its last epoch is given one interval of the rate.
    if (stretch >= 0)
        end_stretch(clock(epochs.size() - 1) + rate, intervals.back() != intervals[static_cast<std::size_t>(stretch)]);

    const int count = static_cast<int>(epochs.size());
    std::vector<std::string> lines = {"epochs      " + std::to_string(count) + ", " +
                                      (fixes == 0 ? std::string("none") : std::to_string(fixes)) + " with a fix"};
    if (first_fix < 0) {
        lines.push_back("first fix   none");
    } else {
        // Any interval counted since the first epoch makes the time to the fix an estimate.
        const auto i = static_cast<std::size_t>(first_fix);
        lines.push_back("first fix   after " + seconds_text(clock(i)) + (intervals[i] > 0 ? " (estimated)" : "") +
                        ", at " + at(i));
    }
    // Largest remainders, the first of equal ones.
    std::vector<std::pair<std::string, int>> shares;
    // The names go by the GGA's quality. at() throws for a quality not listed, so a capture with
    // another kind of fix stops the test instead of printing a nameless kind.
    const std::map<int, std::string> names = {{1, ""}, {2, " DGPS"}, {4, " RTK fixed"}, {5, " RTK float"}};
    for (const auto& [kind, n] : kinds) shares.emplace_back((kind.first == 2 ? "2D" : "3D") + names.at(kind.second), n);
    if (count > fixes) shares.emplace_back("no fix", count - fixes);
    std::vector<int> percents, remainders;
    int left = 100;
    for (const auto& [name, n] : shares) {
        percents.push_back(n * 100 / count);
        remainders.push_back(n * 100 % count);
        left -= percents.back();
    }
    // Rounding down 1, 1, 1 and 3 of 6 gives 16, 16, 16 and 50, so 2 are left. They go to the
    // first two shares with the largest remainder; the -1 keeps a share from getting a second one.
    for (; left > 0; --left) {
        const auto most = std::max_element(remainders.begin(), remainders.end()) - remainders.begin();
        ++percents[static_cast<std::size_t>(most)];
        remainders[static_cast<std::size_t>(most)] = -1;
    }
    std::string kinds_line = "fix kinds  ";
    for (std::size_t i = 0; i < shares.size(); ++i)
        kinds_line += (i == 0 ? " " : ", ") + shares[i].first + " " + std::to_string(percents[i]) + "%";
    lines.push_back(kinds_line);
    char line[160];
    // The median needs the order, and the largest is then the last.
    std::sort(hdops.begin(), hdops.end());
    if (hdops.empty())
        lines.emplace_back("HDOP        none");
    else {
        std::snprintf(line, sizeof line, "HDOP        median %.2f, largest %.2f",
                      (hdops[(hdops.size() - 1) / 2] + hdops[hdops.size() / 2]) / 2, hdops.back());
        lines.emplace_back(line);
    }
    if (altitudes.empty()) {
        lines.emplace_back("altitude    none");
    } else {
        const auto [low, high] = std::minmax_element(altitudes.begin(), altitudes.end());
        std::snprintf(line, sizeof line, "altitude    %.1f to %.1f m", *low, *high);
        lines.emplace_back(line);
    }
    lines.push_back("no fix      " + longest);
    return lines;
}

// A SiRF-II receiver that gets its first fix, 2D and 3D with gaps in its
// times; a long GP-only log that begins with epochs without a time; an MTK
// one whose clock is set before its first fix, which comes while its last
// GSA said none.
TEST(Report, TheFixFiguresOfRealCapturesMatchACountMadeHere) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"haicom-305N.log", "telit-he910.log", "mtk-3301.log"}) {
        const std::string text = read_file(std::string(NMEAMON_CORPUS_DIR) + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        const std::string report = report_of_bytes(text);
        // Whole lines are compared, so the two independent counts must agree on every figure and
        // on what is marked as estimated.
        EXPECT_EQ(fix_figure_lines(report), fix_figures_of(text)) << name;
    }
}

TEST(Report, EachTalkerCountsItsSatellitesInItsOwnSystem) {
    // One satellite a talker; GP and GN are told by number, a talker that
    // is no receiver's by nothing. QZSS 193-202 and BeiDou 401-463 in a GN
    // list are the numbers the talkers' own lists have there.
    const std::vector<const char*> gsvs = {
        "GPGSV,1,1,01,12,40,083,46",  "GNGSV,1,1,01,40,40,083,46",  "GNGSV,1,1,01,70,40,083,46",
        "GLGSV,1,1,01,01,40,083,46",  "GAGSV,1,1,01,05,40,083,46",  "GBGSV,1,1,01,01,40,083,46",
        "BDGSV,1,1,01,02,40,083,46",  "GQGSV,1,1,01,01,40,083,46",  "QZGSV,1,1,01,02,40,083,46",
        "GIGSV,1,1,01,03,40,083,46",  "IIGSV,1,1,01,07,40,083,46",  "GNGSV,1,1,01,202,40,083,46",
        "GNGSV,1,1,01,402,40,083,46", "GBGSV,1,1,01,202,40,083,46", "GNGSV,1,1,01,305,40,083,46",
    };
    std::string capture;
    for (const char* body : gsvs) capture += sentence('$', body) + "\r\n";
    const std::string report = report_of_bytes(capture);
    // Fifteen sentences give twelve satellites: GN 402 is BD 02 again, GN 305 is GA 05, and 202
    // from GN and from GB is one QZSS satellite. GL 01 and GN 70 are two different ones.
    const std::map<std::string, int> satellites = {{"GPS", 1},    {"SBAS", 1}, {"GLONASS", 2}, {"Galileo", 1},
                                                   {"BeiDou", 2}, {"QZSS", 3}, {"NavIC", 1},   {"other", 1}};
    EXPECT_EQ(parse_report(report).satellites, satellites) << report;
}

TEST(Report, ACaptureWithoutTimesSaysSo) {
    // The only sentence has a wrong checksum and no time, so every figure but the counts has to
    // fall back to its words for nothing known.
    const std::string report = report_of_bytes("noise\n$GPGSA,A,1*00\n\n");
    EXPECT_THAT(report, HasSubstr("time        no UTC times"));
    EXPECT_THAT(report, HasSubstr("load        unknown without times"));
    EXPECT_THAT(report, HasSubstr("satellites  none"));
    EXPECT_THAT(report, HasSubstr("sentences   1: 0 good, 1 bad, 0 without checksum"));
}

}  // namespace
