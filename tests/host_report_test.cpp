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
    int sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, lower_case ? "%02x" : "%02X", sum);
    return start + body + "*" + hex;
}

// ---- small captures and their whole report ------------------------------------

// The lines of a report, from its figures.
struct expected_report {
    std::string bytes;      // "1234" and what follows it
    std::string sentences;  // "2: 2 good, 0 bad, 0 without checksum"
    std::string notes, binary, other_text;
    std::vector<std::string> times;  // the time, largest gap and load lines
    std::string fix, satellites;
    std::vector<std::string> rows;
};

// One row of the table.
std::string row_line(const char* talker, const char* type, int count, int good, int bad, int none) {
    char text[96];
    std::snprintf(text, sizeof text, "%-6s %-7s %10d %10d %10d %10d", talker, type, count, good, bad, none);
    return text;
}

// The whole report; a capture's size where `bytes` is empty.
std::string text_of(const expected_report& e, std::size_t size) {
    std::string text = "file:t.log\n  bytes       " + (e.bytes.empty() ? std::to_string(size) : e.bytes) +
                       "\n  sentences   " + e.sentences + "\n  notes       " + e.notes + "\n  binary      " + e.binary +
                       "\n  other text  " + e.other_text + "\n";
    for (const std::string& line : e.times) text += "  " + line + "\n";
    text += "  fix         " + e.fix + "\n  satellites  " + e.satellites + "\n";
    text += "  talker type         count       good        bad       none\n";
    for (const std::string& row : e.rows) text += "  " + row + "\n";
    return text;
}

const std::vector<std::string> NO_TIMES = {"time        no UTC times", "load        unknown without times"};
const std::string NO_FIX = "RMC 0 of 0 A (0%), GGA 0 of 0 with a fix (0%)";

struct capture_case {
    const char* name;
    std::string capture;
    expected_report report;
};

const std::string GSA = sentence('$', "GPGSA,A,1,,,,,,,,,,,,,,,");
const std::string ZDA_2014 = sentence('$', "GPZDA,195940,16,04,2014,00,00");

std::vector<capture_case> small_captures() {
    // u-blox and RTCM3-like frames with "$", "!", line ends and headers
    // cut short by binary bytes, between sentences.
    const std::string binary = "\xb5\x62\x01\x07$\x10!\x03\r\n\xd3\x00\x13>$GP\x00\xff!AI\x80,\x01\x02\x03\x04"s;
    const std::string flarm = sentence('$', "PFLAA,0,-1234,1234,220,2,39103C!FJLKN,180,,30,-1.4,1");
    const std::string gsv = sentence('$', "GPGSV,1,1,02,05,40,083,46,193,20,100,30");
    const std::string txt = sentence('$', "GPTXT,01,01,01," + std::string(10'000, 'x'));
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
          "none",
          {row_line("GP", "GGA", 1, 0, 1, 0)}}},
    };
}

TEST(Report, SmallCapturesGiveTheirWholeReport) {
    for (const capture_case& c : small_captures()) {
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
    const std::string sound_gsv = sentence('$', "GPGSV,1,1,02,04,40,083,46,05,17,308,41");
    EXPECT_THAT(report_of_bytes(sound_gsv + "\r\n" + rmc + "\r\n"), Not(HasSubstr("receiver problems")));
}

TEST(Report, NoByteOfTheCaptureReachesItRaw) {
    // Control bytes where a talker and a type would be, an escape
    // sequence, bytes above 0x7F, and a name that holds them too.
    const std::string capture =
        "$\x01\x02GSV,1*00\r\n$G\x1b]0;x\x07,1\r\n!\x1b[31mVDM,\r\n$GP\xc3\xa9,1\r\n$\x7f\x9b,\r\n"s + GSA + "\r\n";
    const std::string report = report_of_bytes(capture, "in\x1b[2J.log");
    for (const char c : report) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte <= '~')) << "byte " << static_cast<int>(byte) << "\n"
                                                                  << report;
    }
    EXPECT_THAT(report, HasSubstr("file:in\\x1B[2J.log\n"));
    EXPECT_THAT(report, HasSubstr("sentences   1: 1 good"));
}

TEST(Report, ARunThatEndsBeforeTheCaptureSaysSo) {
    EXPECT_THAT(
        report_of_bytes(GSA + "\r\n", "t.log", false),
        HasSubstr("  bytes       " + std::to_string(GSA.size() + 2) + ", the run ended before the capture did\n"));
}

// ---- the framing, written again -------------------------------------------------

struct framed {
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
    const std::regex start("[$!]+[A-Z0-9]+[,*]");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '#') {
            ++out.notes;
            continue;
        }
        std::size_t from = 0;
        while (from < line.size()) {
            std::size_t to = from;
            while (to < line.size() && static_cast<unsigned char>(line[to]) >= 0x20 &&
                   static_cast<unsigned char>(line[to]) <= 0x7e)
                ++to;
            const std::string run = line.substr(from, to - from);
            std::smatch found;
            if (to == line.size() && std::regex_search(run, found, start)) {
                const std::string rest = run.substr(static_cast<std::size_t>(found.position(0)));
                out.sentences.push_back(rest.substr(rest.find_first_not_of("$!") - 1));
            }
            from = to + 1;
        }
    }
    return out;
}

TEST(Report, EveryCorpusCaptureCountsWhatItsFramingFinds) {
    SKIP_WITHOUT_CORPUS();
    const std::vector<std::filesystem::path> logs = corpus_logs();
    ASSERT_FALSE(logs.empty());
    for (const std::filesystem::path& log : logs) {
        const std::string text = read_file(log);
        const framed expected = frame(text);
        const std::string report = report_of(log.string());
        EXPECT_THAT(report, HasSubstr("  sentences   " + std::to_string(expected.sentences.size()) + ": "))
            << log << "\n"
            << report;
        const std::string notes = expected.notes == 1 ? "1 line" : std::to_string(expected.notes) + " lines";
        EXPECT_THAT(report, HasSubstr("  notes       " + notes + "\n")) << log;
    }
}

// ---- real captures against a plain reading of their sentences ---------------------

struct counts {
    unsigned long long count = 0, good = 0, bad = 0, none = 0;
    bool operator==(const counts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const counts& c) {
    return os << c.count << " (" << c.good << " good, " << c.bad << " bad, " << c.none << " none)";
}

// What a report says, read back from its text.
struct report_text {
    std::map<std::string, counts> rows;  // "GP RMC"
    std::map<std::string, int> satellites;
    std::string time_line, fix_line;
};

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
            r.fix_line = line;
        } else if (first == "satellites") {
            std::string name;
            int n = 0;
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
    if (given.size() != 2 || !std::isxdigit(static_cast<unsigned char>(given[0])) ||
        !std::isxdigit(static_cast<unsigned char>(given[1])))
        return "bad";
    int sum = 0;
    for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(s[i]);
    return std::stoi(given, nullptr, 16) == sum ? "good" : "bad";
}

std::vector<std::string> fields_of(const std::string& s) {
    std::vector<std::string> fields;
    std::string body = s.substr(1, s.find('*') == std::string::npos ? std::string::npos : s.find('*') - 1);
    std::istringstream in(body);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (!body.empty() && body.back() == ',') fields.push_back("");
    return fields;
}

// "GP RMC", "P GRM", "!AI VDM" for a sentence.
std::string row_name(const std::string& s, const std::vector<std::string>& fields) {
    const std::string& address = fields[0];
    if (s[0] == '$' && address[0] == 'P') return "P " + (address.size() > 1 ? address.substr(1, 3) : "-");
    const std::string talker = (s[0] == '!' ? "!" : "") + address.substr(0, 2);
    return talker + " " + (address.size() > 2 ? address.substr(2, 7) : "-");
}

// What the report should say of `text`.
report_text scan(const std::string& text) {
    report_text r;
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
        if (verdict == "bad" || s[0] != '$' || name.size() != 6) continue;
        const std::string talker = name.substr(0, 2), type = name.substr(3);
        const std::map<std::string, std::size_t> time_fields = {{"RMC", 1}, {"GGA", 1}, {"GLL", 5}, {"ZDA", 1}};
        if (time_fields.count(type) && fields.size() > time_fields.at(type) &&
            fields[time_fields.at(type)].size() >= 6) {
            const std::string& t = fields[time_fields.at(type)];
            last_time = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
            if (first_time.empty()) first_time = last_time;
        }
        if (type == "RMC" && fields.size() > 2) {
            rmc_a += fields[2] == "A";
            rmc += fields[2] == "A" || fields[2] == "V";
        }
        if (type != "GSV") continue;
        for (std::size_t f = 4; f + 3 < fields.size(); f += 4) {
            if (fields[f].empty()) continue;
            int prn = std::stoi(fields[f]);
            std::string system = "BeiDou";
            if (talker == "GL") {
                system = "GLONASS";
                if (prn <= 32) prn += 64;
            } else if (talker == "GA") {
                system = "Galileo";
            } else if (talker == "GP" || talker == "GN") {
                system = prn <= 32 ? "GPS" : prn <= 64 ? "SBAS" : "GLONASS";
            }
            prns[system].insert(prn);
        }
    }
    for (const auto& [system, set] : prns) r.satellites[system] = static_cast<int>(set.size());
    r.time_line = first_time + " to " + last_time;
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
    ASSERT_FALSE(text.empty()) << path;
    if (c.cr_only)
        for (char& ch : text)
            if (ch == '\n') ch = '\r';
    const report_text expected = scan(text);
    const std::string report = report_of_bytes(text);
    const report_text got = parse_report(report);

    EXPECT_EQ(got.rows, expected.rows) << report;
    EXPECT_EQ(got.satellites, expected.satellites) << report;
    EXPECT_THAT(got.fix_line, HasSubstr(expected.fix_line)) << report;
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

    const std::map<std::string, counts> rows = {
        {"GP ZDA", {1, 1, 0, 0}}, {"GP RMC", {2, 1, 1, 0}}, {"GP GGA", {2, 1, 0, 1}}, {"!AI VDM", {1, 1, 0, 0}},
        {"P GRM", {1, 1, 0, 0}},  {"GP GSV", {1, 1, 0, 0}}, {"GP GSA", {1, 0, 0, 1}},
    };
    EXPECT_EQ(got.rows, rows) << report;
    EXPECT_THAT(report, HasSubstr("sentences   9: 6 good, 1 bad, 2 without checksum"));
    // Midnight passed after the last date: the last time has none.
    EXPECT_THAT(report, HasSubstr("time        2024-02-01 23:59:58.500 to 00:00:03 UTC, 6 s of capture time"));
    EXPECT_THAT(report, HasSubstr("largest gap 3 s after 00:00:00\n"));
    EXPECT_THAT(report, HasSubstr("fix         RMC 1 of 1 A (100%), GGA 1 of 2 with a fix (50%)"));
    const std::map<std::string, int> satellites = {{"GPS", 1}, {"SBAS", 1}, {"GLONASS", 1}};
    EXPECT_EQ(got.satellites, satellites) << report;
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
    const std::vector<second_fix> seconds = {
        {"V", 0, "", "", 1},         {"V", 0, "", "", 1},        {"A", 1, "1.5", "100.0", 3},
        {"A", 2, "0.9", "120.5", 3}, {"A", 2, "1.1", "90.0", 2}, {"V", 0, "", "", 1},
        {"V", 0, "", "", 1},         {"V", 0, "", "", 1},        {"A", 4, "0.7", "110.0", 3},
        {"A", 1, "3.0", "105.0", 3},
    };
    std::string capture;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const second_fix& f = seconds[i];
        const std::string time = "10000" + std::to_string(i);
        capture +=
            sentence('$', "GPRMC," + time + "," + f.rmc_status + ",4807.038,N,01131.000,E,0.0,0.0,010224,,") + "\r\n";
        capture += sentence('$', "GPGGA," + time + ",4807.038,N,01131.000,E," + std::to_string(f.quality) + ",08," +
                                     f.hdop + "," + f.altitude + ",M,46.9,M,,") +
                   "\r\n";
        capture += sentence('$', "GPGSA,A," + std::to_string(f.gsa_mode) + ",05,12,,,,,,,,,,,,,") + "\r\n";
    }
    const std::string report = report_of_bytes(capture);
    EXPECT_THAT(report,
                HasSubstr("\n  first fix   after 2 s, at 10:00:02 UTC\n"
                          "  fix kinds   2D DGPS 10%, 3D 20%, 3D DGPS 10%, 3D RTK fixed 10%, no fix 50% of 10 s\n"
                          "  HDOP        median 1.10, largest 3.00\n"
                          "  altitude    90.0 to 120.5 m\n"
                          "  no fix      3 s at most, from 10:00:05 UTC\n"))
        << report;
}

// The fix figures of `text` counted here: each second (a new whole
// second of an RMC, GGA, GLL or ZDA time, a step of up to 5 s counted in
// full) takes the fix as the last GGA, GSA and RMC left it, a fix being
// there while none of them says it is not.
std::vector<std::string> fix_figures_of(const std::string& text) {
    const std::map<int, std::string> quality_kinds = {{1, ""}, {2, " DGPS"}, {4, " RTK fixed"}, {5, " RTK float"}};
    bool seen_gga = false, seen_gsa = false, seen_rmc = false, gga_fix = false, gsa_fix = false, rmc_fix = false;
    int quality = 0, mode = 0;
    std::string hdop, altitude, time;
    int second = -1, last_whole = -1, seconds = 0, first_fix = -1, no_fix_from = -1, longest = -1;
    std::string first_fix_time, no_fix_time, longest_time;
    std::map<std::string, int> kinds;
    std::vector<double> hdops, altitudes;
    const auto sample = [&] {
        if (!seen_gga && !seen_gsa && !seen_rmc) return;
        ++seconds;
        const bool valid = (!seen_gga || gga_fix) && (!seen_gsa || gsa_fix) && (!seen_rmc || rmc_fix);
        if (!valid) {
            ++kinds["no fix"];
            if (no_fix_from < 0) no_fix_from = second, no_fix_time = time;
            return;
        }
        if (no_fix_from >= 0 && second - no_fix_from > longest)
            longest = second - no_fix_from, longest_time = no_fix_time;
        no_fix_from = -1;
        ++kinds[(mode == 2 ? "2D" : "3D") + quality_kinds.at(quality)];
        if (first_fix < 0) first_fix = second, first_fix_time = time;
        if (!hdop.empty()) hdops.push_back(std::stod(hdop));
        if (!altitude.empty()) altitudes.push_back(std::stod(altitude));
    };
    for (const std::string& s : frame(text).sentences) {
        const std::vector<std::string> f = fields_of(s);
        if (std::string(verdict_of(s)) == "bad" || f[0].size() != 5) continue;
        const std::string type = f[0].substr(2);
        const std::map<std::string, std::size_t> time_fields = {{"RMC", 1}, {"GGA", 1}, {"GLL", 5}, {"ZDA", 1}};
        if (time_fields.count(type) && f.size() > time_fields.at(type) && f[time_fields.at(type)].size() >= 6) {
            const std::string& t = f[time_fields.at(type)];
            const int whole =
                std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 + std::stoi(t.substr(4, 2));
            if (whole != last_whole) {
                const int ahead = ((whole - last_whole) % 86400 + 86400) % 86400;
                if (second >= 0) sample();
                second += last_whole < 0 || ahead > 5 ? 1 : ahead;
                last_whole = whole;
            }
            std::string fraction = t.size() > 7 ? t.substr(7) + "000" : "000";
            fraction = fraction.substr(0, 3);
            time = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2) +
                   (fraction == "000" ? "" : "." + fraction);
        }
        if (type == "GGA" && f.size() > 10) {
            seen_gga = true;
            quality = std::stoi(f[6]);
            gga_fix = quality > 0;
            hdop = gga_fix ? f[8] : "";
            altitude = gga_fix ? f[9] : "";
        } else if (type == "GSA" && f.size() > 2) {
            seen_gsa = true;
            mode = std::stoi(f[2]);
            gsa_fix = mode > 1;
        } else if (type == "RMC" && f.size() > 2) {
            seen_rmc = true;
            rmc_fix = f[2] == "A";
        }
    }
    sample();
    if (no_fix_from >= 0 && second + 1 - no_fix_from > longest)
        longest = second + 1 - no_fix_from, longest_time = no_fix_time;
    std::sort(hdops.begin(), hdops.end());
    const auto [low, high] = std::minmax_element(altitudes.begin(), altitudes.end());
    char line[4][160];
    std::snprintf(line[0], sizeof line[0], "first fix   after %d s, at %s UTC", first_fix, first_fix_time.c_str());
    std::snprintf(line[1], sizeof line[1], "HDOP        median %.2f, largest %.2f", hdops[(hdops.size() + 1) / 2 - 1],
                  hdops.back());
    std::snprintf(line[2], sizeof line[2], "altitude    %.1f to %.1f m", *low, *high);
    if (longest < 0)
        std::snprintf(line[3], sizeof line[3], "no fix      never");
    else
        std::snprintf(line[3], sizeof line[3], "no fix      %d s at most, from %s UTC", longest, longest_time.c_str());
    std::string shares = "fix kinds  ";
    const char* separator = " ";
    for (const auto& [kind, n] : kinds) {
        if (kind == "no fix") continue;
        shares += separator + kind + " " + std::to_string((n * 100 + seconds / 2) / seconds) + "%";
        separator = ", ";
    }
    if (kinds.count("no fix"))
        shares +=
            separator + std::string("no fix ") + std::to_string((kinds["no fix"] * 100 + seconds / 2) / seconds) + "%";
    shares += " of " + std::to_string(seconds) + " s";
    return {line[0], shares, line[1], line[2], line[3]};
}

// A SiRF-II receiver that gets its first fix, 2D and 3D with gaps in its
// times, and a long GP-only log.
TEST(Report, TheFixFiguresOfRealCapturesMatchACountMadeHere) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"haicom-305N.log", "telit-he910.log"}) {
        const std::string text = read_file(std::string(NMEAMON_CORPUS_DIR) + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        const std::string report = report_of_bytes(text);
        for (const std::string& line : fix_figures_of(text))
            EXPECT_THAT(report, HasSubstr("\n  " + line + "\n")) << name;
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
    const std::map<std::string, int> satellites = {{"GPS", 1},    {"SBAS", 1}, {"GLONASS", 2}, {"Galileo", 1},
                                                   {"BeiDou", 2}, {"QZSS", 3}, {"NavIC", 1},   {"other", 1}};
    EXPECT_EQ(parse_report(report).satellites, satellites) << report;
}

TEST(Report, ACaptureWithoutTimesSaysSo) {
    const std::string report = report_of_bytes("noise\n$GPGSA,A,1*00\n\n");
    EXPECT_THAT(report, HasSubstr("time        no UTC times"));
    EXPECT_THAT(report, HasSubstr("load        unknown without times"));
    EXPECT_THAT(report, HasSubstr("satellites  none"));
    EXPECT_THAT(report, HasSubstr("sentences   1: 0 good, 1 bad, 0 without checksum"));
}

}  // namespace
