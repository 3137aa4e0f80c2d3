// The capture report of --report: real captures against counts made here by
// a plain scan of their text, a small capture whose every figure is known,
// the built program's report, and the option's refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/report.h"
#include "tests/support/corpus.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace {

using ::testing::HasSubstr;

// The report of the capture at `path`, as text.
std::string report_of(const std::string& path) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    EXPECT_TRUE(report_capture_file(path.c_str(), out));
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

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
        } else if (first == "fix") {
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

// ---- the independent scan ---------------------------------------------------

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
    const std::string address = fields.empty() ? "" : fields[0];
    if (address.empty()) return "- -";
    if (s[0] == '$' && address[0] == 'P') return "P " + address.substr(1, 3);
    const std::string talker = (s[0] == '!' ? "!" : "") + address.substr(0, 2);
    return talker + " " + (address.size() > 2 ? address.substr(2, 7) : "-");
}

// What the report should say of `text`, by splitting it at every CR, LF,
// "$" and "!", as the line observer does.
report_text scan(const std::string& text) {
    report_text r;
    std::vector<std::string> sentences;
    std::string current;
    bool open = false;
    for (char c : text) {
        if (c == '$' || c == '!' || c == '\r' || c == '\n') {
            if (open) sentences.push_back(current);
            open = c == '$' || c == '!';
            current = open ? std::string(1, c) : "";
        } else if (open) {
            current += c;
        }
    }
    if (open) sentences.push_back(current);

    std::map<std::string, std::set<int>> prns;
    std::string first_time, last_time;
    int rmc_a = 0, rmc = 0;
    for (const std::string& s : sentences) {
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
            const int prn = std::stoi(fields[f]);
            std::string system = talker == "GL" ? "GLONASS" : talker == "GA" ? "Galileo" : "BeiDou";
            if (talker == "GP" || talker == "GN") system = prn <= 32 ? "GPS" : prn <= 64 ? "SBAS" : "GLONASS";
            prns[system].insert(prn);
        }
    }
    for (const auto& [system, set] : prns) r.satellites[system] = static_cast<int>(set.size());
    r.time_line = first_time + " to " + last_time;
    r.fix_line = "RMC " + std::to_string(rmc_a) + " of " + std::to_string(rmc) + " A";
    return r;
}

// ---- real captures ---------------------------------------------------------

struct capture_case {
    const char* name;
    bool cr_only;  // the capture's LFs made CRs
};

class ReportOnCaptures : public ::testing::TestWithParam<capture_case> {};

TEST_P(ReportOnCaptures, CountsTimesFixesAndSatellitesMatchAPlainScan) {
    SKIP_WITHOUT_CORPUS();
    const capture_case& c = GetParam();
    std::string path = std::string(NMEAMON_CORPUS_DIR) + "/" + c.name;
    std::string text = read_file(path);
    ASSERT_FALSE(text.empty()) << path;
    temp_dir dir("report");
    if (c.cr_only) {
        for (char& ch : text)
            if (ch == '\n') ch = '\r';
        path = (dir / "cr-only.log").string();
        std::ofstream(path, std::ios::binary) << text;
    }
    const report_text expected = scan(text);
    const std::string report = report_of(path);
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
// same with CR alone.
INSTANTIATE_TEST_SUITE_P(Corpus, ReportOnCaptures,
                         ::testing::Values(capture_case{"firefly-II.log", false},
                                           capture_case{"ublox-zed-f9p-nmea.log", false},
                                           capture_case{"magellan-ec10.log", false},
                                           capture_case{"magellan-ec10.log", true}));

// ---- a capture whose figures are known ---------------------------------------

// `body` with its "$" or "!" and its correct checksum.
std::string sentence(char start, const std::string& body, bool lower_case = false) {
    int sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, lower_case ? "%02x" : "%02X", sum);
    return start + body + "*" + hex;
}

TEST(Report, ASmallCaptureGivesEveryFigure) {
    temp_dir dir("report");
    const std::string capture =
        "# a comment line\n" + sentence('$', "GPZDA,235958.50,01,02,2024,00,00") + "\r" +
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
    const std::string path = (dir / "small.log").string();
    std::ofstream(path, std::ios::binary) << capture;
    const std::string report = report_of(path);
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

TEST(Report, EachTalkerCountsItsSatellitesInItsOwnSystem) {
    temp_dir dir("report");
    // One satellite a talker; GP and GN are told by number, a talker that
    // is no receiver's by nothing.
    const std::vector<const char*> gsvs = {
        "GPGSV,1,1,01,12,40,083,46", "GNGSV,1,1,01,40,40,083,46", "GNGSV,1,1,01,70,40,083,46",
        "GLGSV,1,1,01,01,40,083,46", "GAGSV,1,1,01,05,40,083,46", "GBGSV,1,1,01,01,40,083,46",
        "BDGSV,1,1,01,02,40,083,46", "GQGSV,1,1,01,01,40,083,46", "QZGSV,1,1,01,02,40,083,46",
        "GIGSV,1,1,01,03,40,083,46", "IIGSV,1,1,01,07,40,083,46",
    };
    std::string capture;
    for (const char* body : gsvs) capture += sentence('$', body) + "\r\n";
    const std::string path = (dir / "talkers.log").string();
    std::ofstream(path, std::ios::binary) << capture;
    const std::string report = report_of(path);
    const std::map<std::string, int> satellites = {{"GPS", 1},    {"SBAS", 1}, {"GLONASS", 2}, {"Galileo", 1},
                                                   {"BeiDou", 2}, {"QZSS", 2}, {"NavIC", 1},   {"other", 1}};
    EXPECT_EQ(parse_report(report).satellites, satellites) << report;
}

TEST(Report, ACaptureWithoutTimesSaysSo) {
    temp_dir dir("report");
    const std::string path = (dir / "no-times.log").string();
    std::ofstream(path, std::ios::binary) << "noise\n$GPGSA,A,1*00\n\n";
    const std::string report = report_of(path);
    EXPECT_THAT(report, HasSubstr("time        no UTC times"));
    EXPECT_THAT(report, HasSubstr("load        unknown without times"));
    EXPECT_THAT(report, HasSubstr("satellites  none"));
    EXPECT_THAT(report, HasSubstr("sentences   1: 0 good, 1 bad, 0 without checksum"));
}

// ---- the built program -------------------------------------------------------

// Runs `args` through a shell with standard output into `out` and standard
// error into `err`; the exit status.
int run_with_output(const std::string& args, const std::string& out, const std::string& err) {
    child_process child({"/bin/sh", "-c", "exec " + args + " >" + out}, err, 60000);
    return child.wait();
}

TEST(Report, TheProgramReportsItsCapturesAtTheEnd) {
    SKIP_WITHOUT_CORPUS();
    temp_dir dir("report");
    const std::string nmeamon = std::string(NMEAMON_BIN_DIR) + "/nmeamon";
    const std::string first = std::string(NMEAMON_CORPUS_DIR) + "/magellan-ec10.log";
    const std::string second = std::string(NMEAMON_CORPUS_DIR) + "/firefly-II.log";
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const int status = run_with_output(nmeamon + " --headless --fast --com1=file:" + first + " --com2=file:" + second +
                                           " --report --screen-out=/dev/null",
                                       out, err);
    EXPECT_EQ(status, 0) << read_file(err);
    // Both captures, in the order of their ports, as the report reads them.
    EXPECT_EQ(read_file(out), report_of(first) + "\n" + report_of(second));
}

TEST(Report, TheOptionNeedsACaptureAndTakesNoValue) {
    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<refusal> refusals = {
        {{"--report"}, "--report needs a capture: --comN=file:PATH"},
        {{"--headless", "--com1=demo", "--report"}, "--report needs a capture"},
        {{"--report=yes", "--com1=file:x"}, "--report takes no value"},
    };
    for (const refusal& r : refusals) {
        std::vector<std::string> text = {"nmeamon"};
        text.insert(text.end(), r.args.begin(), r.args.end());
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        machine_options options{};
        std::string error;
        EXPECT_FALSE(parse_machine_options(static_cast<int>(text.size()), argv.data(), options, error));
        EXPECT_THAT(error, HasSubstr(r.message));
    }
    // The program itself: a usage error, before anything runs.
    temp_dir dir("report");
    const std::string err = (dir / "err").string();
    const std::string nmeamon = std::string(NMEAMON_BIN_DIR) + "/nmeamon";
    EXPECT_EQ(run_with_output(nmeamon + " --headless --com1=none --report", "/dev/null", err), 2);
    EXPECT_THAT(read_file(err), HasSubstr("--report needs a capture"));
}

}  // namespace
