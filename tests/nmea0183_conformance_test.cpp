// The receiver problems checker: one made-up breach of each rule in an
// otherwise clean receiver's output, a clean receiver that uses every
// version's layouts, and three real captures against a check of their own
// faults written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "nmea0183/conformance.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

using nmea0183::problem_kind;
using nmea0183::problem_rule;

constexpr std::size_t KEPT = 256;

// `body` with its "$", "*" and checksum.
std::string with_sum(const std::string& body) {
    int sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex;
}

// The checker after a capture's bytes, framed as the report frames them,
// in reads of `chunk` bytes.
nmea0183::conformance_checker check(const std::string& capture, std::size_t chunk = 5) {
    struct feed {
        nmea0183::sentence_reader<KEPT> reader;
        nmea0183::capture_conformance<KEPT> conformance;
    };
    auto f = std::make_unique<feed>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(capture.data());
    for (std::size_t at = 0; at < capture.size(); at += chunk)
        f->reader.read(
            bytes + at, std::min(chunk, capture.size() - at), [&f] { f->conformance.ended(f->reader); },
            [&f] { f->conformance.broken(f->reader); });
    f->reader.end([&f] { f->conformance.ended(f->reader); });
    f->conformance.finish(f->reader);
    return f->conformance.checker();
}

// Every kind's count, for a message.
std::string counts_of(const nmea0183::conformance_checker& c) {
    std::string text;
    for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
        const auto kind = static_cast<problem_kind>(k);
        if (c.count(kind) == 0) continue;
        text += std::string(nmea0183::PROBLEM_KIND_NAMES[k]) + " " + std::to_string(c.count(kind)) + " (line " +
                std::to_string(c.first(kind).line) + ": " +
                nmea0183::RULE_INFO[static_cast<std::size_t>(c.first(kind).rule)].text + ") ";
    }
    return text.empty() ? "nothing" : text;
}

// ---- a clean receiver, and one breach at a time -------------------------------

// "hhmmss" of `second` seconds after 12:00:00.
std::string clock_of(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "12%02d%02d", second / 60, second % 60);
    return text;
}

// One epoch of a clean 1 Hz receiver, a sentence a line: RMC, GGA, GSA,
// two GSV and ZDA, all of one time.
std::vector<std::string> clean_epoch(int second) {
    const std::string t = clock_of(second) + ".00";
    return {
        with_sum("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"),
        with_sum("GPGGA," + t + ",4807.038,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,"),
        with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1"),
        with_sum("GPGSV,2,1,07,04,40,083,46,05,17,308,41,09,07,344,39,12,77,168,47"),
        with_sum("GPGSV,2,2,07,13,20,120,30,14,10,200,35,15,05,300,20"),
        with_sum("GPZDA," + t + ",23,03,1994,00,00"),
    };
}
constexpr int EPOCH_LINES = 6;
constexpr int EPOCHS = 9;
// Where in an epoch each of its sentences is.
constexpr int RMC = 0, GGA = 1, GSA = 2, GSV1 = 3, GSV2 = 4, ZDA = 5;

// The clean receiver's lines.
std::vector<std::string> clean_lines() {
    std::vector<std::string> lines;
    for (int e = 0; e < EPOCHS; ++e)
        for (const std::string& s : clean_epoch(e)) lines.push_back(s);
    return lines;
}

// Lines joined with CR LF after each, but LF alone after line `lf_after`.
std::string joined(const std::vector<std::string>& lines, std::size_t lf_after = SIZE_MAX) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i == lf_after ? "\n" : "\r\n");
    return text;
}

// The index of sentence `which` of epoch `epoch`.
constexpr std::size_t at(int epoch, int which) { return static_cast<std::size_t>(epoch * EPOCH_LINES + which); }

// A sentence whose checksum has a letter, given in lower case.
std::string lower_case_checksum() {
    for (int n = 0;; ++n) {
        std::string s = with_sum("PXYZ," + std::to_string(n));
        char& low = s[s.size() - 1];
        if (low >= 'A') {
            low = static_cast<char>(low - 'A' + 'a');
            return s;
        }
    }
}

struct breach_case {
    const char* name;
    std::string capture;
    problem_kind kind;
    problem_rule rule;
    std::uint64_t line;  // from 1
};

// The clean lines with line `i` replaced by `text`; `line` is where the
// breach shows, from 1.
breach_case replaced(const char* name, std::size_t i, const std::string& text, problem_rule rule,
                     std::size_t line = 0) {
    std::vector<std::string> lines = clean_lines();
    lines[i] = text;
    return {name, joined(lines), nmea0183::RULE_INFO[static_cast<std::size_t>(rule)].kind, rule,
            (line == 0 ? i : line) + 1};
}
// The clean lines with `text` put in before line `i`.
breach_case inserted(const char* name, std::size_t i, const std::string& text, problem_rule rule) {
    std::vector<std::string> lines = clean_lines();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), text);
    return {name, joined(lines), nmea0183::RULE_INFO[static_cast<std::size_t>(rule)].kind, rule, i + 1};
}

// The last epoch at another second.
breach_case last_epoch_at(const char* name, int second, problem_rule rule) {
    std::vector<std::string> lines = clean_lines();
    const std::vector<std::string> moved = clean_epoch(second);
    for (int w = 0; w < EPOCH_LINES; ++w) lines[at(EPOCHS - 1, w)] = moved[static_cast<std::size_t>(w)];
    return {name, joined(lines), nmea0183::RULE_INFO[static_cast<std::size_t>(rule)].kind, rule,
            at(EPOCHS - 1, RMC) + 1};
}

std::vector<breach_case> breach_cases() {
    const int e = 5;  // the epoch that breaks a rule, once the receiver's ways are learned
    const std::string t = clock_of(e) + ".00";
    std::vector<breach_case> cases;
    // Framing.
    cases.push_back(
        {"LF alone", joined(clean_lines(), at(e, GSA)), problem_kind::framing, problem_rule::line_end, at(e, GSA) + 1});
    cases.push_back(
        inserted("over 82 characters", at(e, GSA), with_sum("PXYZ," + std::string(80, '1')), problem_rule::overlong));
    {
        std::string bad = clean_lines()[at(e, GSA)];
        bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
        cases.push_back(replaced("wrong checksum", at(e, GSA), bad, problem_rule::bad_checksum));
    }
    {
        std::string none = clean_lines()[at(e, GSA)];
        cases.push_back(
            replaced("checksum missing", at(e, GSA), none.substr(0, none.size() - 3), problem_rule::missing_checksum));
    }
    cases.push_back(inserted("lower-case checksum", at(e, GSA), lower_case_checksum(), problem_rule::lower_checksum));
    cases.push_back(replaced("control byte", at(e, GSA), with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.\x01"),
                             problem_rule::unprintable));
    cases.push_back(inserted("FLARM's ! in a field", at(e, GSA),
                             with_sum("PFLAA,0,-1234,1234,220,2,39103C!FJLKN,180,,30,-1.4,1"),
                             problem_rule::reserved_char));
    cases.push_back(inserted("a ~ far into a long sentence", at(e, GSA),
                             with_sum("PXYZ,1234567890,1234567890,12345~7890,1234567890,1"),
                             problem_rule::reserved_char));
    cases.push_back(
        replaced("doubled start", at(e, GSA), "$" + clean_lines()[at(e, GSA)], problem_rule::doubled_start));
    {
        const std::string text = joined(clean_lines()) + "$GPRMC,1209";
        cases.push_back({"a last sentence cut short", text, problem_kind::framing, problem_rule::no_line_end,
                         static_cast<std::uint64_t>(EPOCHS * EPOCH_LINES + 1)});
    }
    // Layout.
    cases.push_back(replaced("GSA of 16 fields", at(e, GSA), with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,2.5,1.3,2.1"),
                             problem_rule::field_count));
    cases.push_back(replaced("GSA of 35 fields, more than a count's bits", at(e, GSA),
                             with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1" + std::string(18, ',')),
                             problem_rule::field_count));
    cases.push_back(replaced("a letter in a number", at(e, GSA), with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1x"),
                             problem_rule::not_a_number));
    cases.push_back(replaced("a latitude of 25 digits", at(e, GGA),
                             with_sum("GPGGA," + t + ",1234567890123456789012345,N,01131.000,E,1,04,0.9,1,M,,M,,"),
                             problem_rule::latitude));
    cases.push_back(replaced("hemisphere X", at(e, GGA),
                             with_sum("GPGGA," + t + ",4807.038,X,01131.000,E,1,04,0.9,545.4,M,46.9,M,,"),
                             problem_rule::hemisphere));
    cases.push_back(replaced("GSA selection Q", at(e, GSA), with_sum("GPGSA,Q,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1"),
                             problem_rule::letter));
    cases.push_back(replaced("RMC date 2208-1", at(e, RMC),
                             with_sum("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,084.4,2208-1,003.1,W,A"),
                             problem_rule::not_a_time));
    // Values.
    cases.push_back(replaced("latitude 91", at(e, GGA),
                             with_sum("GPGGA," + t + ",9100.000,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,"),
                             problem_rule::latitude));
    cases.push_back(replaced("longitude 181", at(e, GGA),
                             with_sum("GPGGA," + t + ",4807.038,N,18100.000,E,1,04,0.9,545.4,M,46.9,M,,"),
                             problem_rule::longitude));
    cases.push_back(replaced("60 minutes", at(e, GGA),
                             with_sum("GPGGA," + t + ",4860.000,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,"),
                             problem_rule::minutes));
    cases.push_back(
        replaced("hour 24", at(e, ZDA), with_sum("GPZDA,240000.00,23,03,1994,00,00"), problem_rule::time_value));
    cases.push_back(replaced("month 13", at(e, RMC),
                             with_sum("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,084.4,231394,003.1,W,A"),
                             problem_rule::date_value));
    cases.push_back(replaced("course 360", at(e, RMC),
                             with_sum("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,360.0,230394,003.1,W,A"),
                             problem_rule::course));
    cases.push_back(replaced("negative speed", at(e, RMC),
                             with_sum("GPRMC," + t + ",A,4807.038,N,01131.000,E,-2.4,084.4,230394,003.1,W,A"),
                             problem_rule::speed));
    cases.push_back(replaced("HDOP 0 with a fix", at(e, GGA),
                             with_sum("GPGGA," + t + ",4807.038,N,01131.000,E,1,04,0.0,545.4,M,46.9,M,,"),
                             problem_rule::hdop_zero));
    // Cycles.
    {
        std::vector<std::string> lines = clean_lines();
        lines[at(e, GSV1)] = with_sum("GPGSV,3,1,07,04,40,083,46,05,17,308,41,09,07,344,39,12,77,168,47");
        lines[at(e, GSV2)] = with_sum("GPGSV,3,3,07,13,20,120,30,14,10,200,35,15,05,300,20");
        cases.push_back(
            {"GSV 1 then 3", joined(lines), problem_kind::cycles, problem_rule::gsv_order, at(e, GSV2) + 1});
    }
    cases.push_back(replaced("GSV in view changes", at(e, GSV2),
                             with_sum("GPGSV,2,2,08,13,20,120,30,14,10,200,35,15,05,300,20"), problem_rule::gsv_total));
    {
        std::vector<std::string> lines = clean_lines();
        lines[at(e, GSV1)] = with_sum("GPGSV,2,1,08,04,40,083,46,05,17,308,41,09,07,344,39,12,77,168,47");
        lines[at(e, GSV2)] = with_sum("GPGSV,2,2,08,13,20,120,30,14,10,200,35,15,05,300,20");
        cases.push_back(
            {"8 in view, 7 listed", joined(lines), problem_kind::cycles, problem_rule::gsv_in_view, at(e, GSV2) + 1});
    }
    {
        std::vector<std::string> lines = clean_lines();
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at(e, GSV2)));
        // Where it was cut: its last message.
        cases.push_back(
            {"a GSV cycle cut short", joined(lines), problem_kind::cycles, problem_rule::gsv_cut, at(e, GSV1) + 1});
    }
    cases.push_back(replaced("GSA uses satellite 20", at(e, GSA), with_sum("GPGSA,A,3,04,05,09,20,,,,,,,,,2.5,1.3,2.1"),
                             problem_rule::gsa_unlisted));
    // Epochs.
    cases.push_back(replaced("GGA 0.3 s late", at(e, GGA),
                             with_sum("GPGGA," + clock_of(e) + ".30,4807.038,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,"),
                             problem_rule::epoch_times));
    cases.push_back(replaced("ZDA a day on", at(e, ZDA), with_sum("GPZDA," + t + ",24,03,1994,00,00"),
                             problem_rule::dates_disagree));
    cases.push_back(last_epoch_at("the last epoch 2 s back", EPOCHS - 4, problem_rule::backwards));
    cases.push_back(last_epoch_at("the last epoch 2 s on", EPOCHS, problem_rule::irregular));
    // Talkers.
    cases.push_back(inserted("talker IM", at(e, GSV1), with_sum("IMGSA,A,3,,,,,,,,,,,,,1.7,1.0,1.4"),
                             problem_rule::unknown_talker));
    cases.push_back(inserted("$SNRSTAT", at(e, GSV1), with_sum("SNRSTAT,1,1,0,0"), problem_rule::address));
    {
        std::vector<std::string> lines = clean_lines();
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(e, GSV1)),
                     {with_sum("BDGSA,A,3,,,,,,,,,,,,,1.7,1.0,1.4"), with_sum("GBGSA,A,3,,,,,,,,,,,,,1.7,1.0,1.4")});
        cases.push_back(
            {"BeiDou as BD and GB", joined(lines), problem_kind::talkers, problem_rule::two_talkers, at(e, GSV1) + 2});
    }
    return cases;
}

TEST(Conformance, TheCleanReceiverOfTheBreachesIsClean) {
    EXPECT_EQ(counts_of(check(joined(clean_lines()))), "nothing");
}

TEST(Conformance, EachBreachIsReportedOnceWhereItHappened) {
    for (const breach_case& c : breach_cases())
        for (std::size_t chunk : {std::size_t{1}, std::size_t{64}}) {
            const nmea0183::conformance_checker checker = check(c.capture, chunk);
            EXPECT_EQ(checker.total(), 1u) << c.name << ": " << counts_of(checker);
            EXPECT_EQ(checker.count(c.kind), 1u) << c.name << ": " << counts_of(checker);
            EXPECT_EQ(checker.rule_count(c.rule), 1u) << c.name << ": " << counts_of(checker);
            EXPECT_EQ(checker.first(c.kind).line, c.line) << c.name << ": " << checker.first(c.kind).text;
            EXPECT_EQ(checker.first(c.kind).rule, c.rule) << c.name;
        }
}

TEST(Conformance, TheFirstKeepsItsSentenceEscapedAndItsTime) {
    std::vector<std::string> lines = clean_lines();
    lines[at(5, GSA)] = with_sum("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.\x01");
    const nmea0183::conformance_checker c = check(joined(lines));
    const nmea0183::problem_first& f = c.first(problem_kind::framing);
    // The capture's framing keeps it to the byte that made the rest binary.
    EXPECT_STREQ(f.text, "$GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.\\x01");
    EXPECT_EQ(f.utc_ms, (12 * 3600 + 5) * 1000);
    // Before any time, none.
    EXPECT_EQ(check(with_sum("GPGSA,A,1,,,,,,,,,,,,,,,") + "\n").first(problem_kind::framing).utc_ms, -1);
}

// ---- a clean receiver with every version's layouts -----------------------------

// `n` empty fields: their commas.
std::string empty_fields(int n) { return std::string(static_cast<std::size_t>(n), ','); }

// One epoch at `clock` ("235960.00") on `date` (ddmmyy), in the layouts of
// version `v`: 0 NMEA 2.0, 1 NMEA 2.3, 2 NMEA 4.10 and 4.11.
std::vector<std::string> versioned_epoch(const std::string& clock, const std::string& date, int v) {
    const std::string day = date.substr(0, 2), month = date.substr(2, 2), year = "20" + date.substr(4, 2);
    const std::string rmc = "GPRMC," + clock + ",A,4807.038,N,01131.000,E,0.4,," + date + ",,";
    const std::string rmc_tail[] = {"", ",A", ",D,S"};
    const std::string vtg_tail[] = {"", ",A", ",D"};
    const std::string gll_tail[] = {"", ",A", ",D"};
    const std::string gsa_tail[] = {"", "", ",1"};
    std::vector<std::string> e = {
        with_sum(rmc + rmc_tail[v]),
        with_sum("GPGGA," + clock + ",4807.038,N,01131.000,E,1,05,0.9,-12.5,M,46.9,M,2.0,0031"),
        with_sum("GPVTG,084.4,T,,M,0.4,N,0.7,K" + vtg_tail[v]),
        with_sum("GPGLL,4807.038,N,01131.000,E," + clock + ",A" + gll_tail[v]),
        // Twelve satellites' fields, then PDOP, HDOP and VDOP.
        with_sum("GPGSA,M,3,04,05,,09,12" + empty_fields(7) + empty_fields(2) + "1.3," + gsa_tail[v]),
        with_sum("GPZDA," + clock + "," + day + "," + month + "," + year + ",-01,30"),
        with_sum("GPGST," + clock + ",2.1,1.5,0.9,045.0,1.4,1.1,2.9"),
    };
    if (v == 2) {
        // 4.10: GNSS with a navigational status; GSV with signal ids and
        // padding; GLONASS beside GPS.
        e.push_back(with_sum("GNGNS," + clock + ",4807.038,N,01131.000,E,AAN,08,0.9,-12.5,46.9,,,S"));
        e.push_back(with_sum("GPGSV,2,1,05,04,40,083,46,05,17,308,41,09,07,344,,12,77,,47,1"));
        e.push_back(with_sum("GPGSV,2,2,05,32,01,020," + empty_fields(12) + ",1"));
        e.push_back(with_sum("GNGSA,A,3,65,80" + empty_fields(10) + ",1.8,0.9,1.5,2"));
        e.push_back(with_sum("GLGSV,1,1,02,65,33,100,30,80,10,012,25,1"));
        e.push_back(with_sum("GLGSV,1,1,00,7"));
    } else {
        // 2.x: GNSS without it; GSV of four, one and no groups.
        e.push_back(with_sum("GNGNS," + clock + ",4807.038,N,01131.000,E,AN,08,0.9,-12.5,46.9,,"));
        e.push_back(with_sum("GPGSV,2,1,05,04,40,083,46,05,17,308,41,09,07,344,,12,77,,47"));
        e.push_back(with_sum("GPGSV,2,2,05,32,01,020,"));
        e.push_back(with_sum("GLGSV,1,1,00"));
    }
    // A sentence with every field empty.
    e.push_back(with_sum("GPGGA,,,,,,0,,,,,,,,"));
    return e;
}

TEST(Conformance, AReceiverOfEveryVersionsLayoutsIsClean) {
    // Second by second over the leap second at the end of 2016.
    const char* clocks[] = {"235956.00", "235957.00", "235958.00", "235959.00", "235960.00",
                            "000000.00", "000001.00", "000002.00", "000003.00"};
    std::string capture;
    for (int i = 0; i < 9; ++i) {
        const std::string date = i < 5 ? "311216" : "010117";
        for (const std::string& s : versioned_epoch(clocks[i], date, i % 3)) capture += s + "\r\n";
    }
    // A line of no fix yet, whose fields are all empty.
    capture = with_sum("GPRMC,,V,,,,,,,,,,N") + "\r\n" + capture;
    EXPECT_EQ(counts_of(check(capture)), "nothing");
    EXPECT_EQ(counts_of(check(capture, 1)), "nothing");
}

// ---- real captures against a check of their own --------------------------------

// What the test finds in a capture by itself: the framing breaches (a line
// end other than CR LF, a checksum missing after good ones) and the GSV
// cycles whose in-view count is not the number of their non-empty groups,
// each with its count and first line.
struct own_finding {
    std::uint64_t framing = 0, framing_line = 0;
    std::uint64_t cycles = 0, cycles_line = 0;
};

own_finding own_check(const std::string& bytes) {
    own_finding found;
    bool good_seen = false;
    std::map<std::string, std::pair<int, int>> listed;  // talker: in view, groups so far
    std::uint64_t line = 1;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = bytes.size();
        const std::string text = bytes.substr(begin, end - begin);
        const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
        const std::uint64_t this_line = line;
        // The next line: after CR LF, or a lone CR or LF.
        begin = end + (crlf ? 2 : 1);
        ++line;
        if (text.empty() || text[0] != '$') continue;
        const std::size_t star = text.find('*');
        const bool has_sum = star != std::string::npos && star + 3 == text.size();
        if ((!crlf || (!has_sum && good_seen)) && found.framing++ == 0) found.framing_line = this_line;
        if (has_sum) good_seen = true;
        if (!has_sum || text.compare(3, 3, "GSV") != 0) continue;
        std::vector<std::string> fields;
        for (std::size_t at = 0; at <= star;) {
            std::size_t comma = text.find_first_of(",*", at);
            fields.push_back(text.substr(at, comma - at));
            at = comma + 1;
        }
        const int total = std::stoi(fields[1]), number = std::stoi(fields[2]);
        auto& [in_view, groups] = listed[text.substr(1, 2)];
        if (number == 1) in_view = std::stoi(fields[3]), groups = 0;
        for (std::size_t g = 4; g + 3 < fields.size(); g += 4)
            if (!(fields[g] + fields[g + 1] + fields[g + 2] + fields[g + 3]).empty()) ++groups;
        if (number == total && groups != in_view && found.cycles++ == 0) found.cycles_line = this_line;
    }
    return found;
}

TEST(Conformance, ThreeCapturesGiveWhatTheirOwnCheckFinds) {
    SKIP_WITHOUT_CORPUS();
    // A last sentence cut mid-field; GSV cycles that list 12 where in view
    // says 10, on lines that end in LF alone; four systems' cycles with
    // signal ids on lines that end in LF alone.
    for (const char* name : {"ublox-8.log", "eXplorist210.log", "ublox-neo-m9n-nmea.log"}) {
        const std::string bytes = read_file(std::string(NMEAMON_CORPUS_DIR) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        const own_finding own = own_check(bytes);
        const nmea0183::conformance_checker c = check(bytes, 4096);
        EXPECT_GT(own.framing, 0u) << name;
        EXPECT_EQ(c.count(problem_kind::framing), own.framing) << name << ": " << counts_of(c);
        EXPECT_EQ(c.first(problem_kind::framing).line, own.framing_line) << name;
        EXPECT_EQ(c.count(problem_kind::cycles), own.cycles) << name << ": " << counts_of(c);
        if (own.cycles != 0) {
            EXPECT_EQ(c.first(problem_kind::cycles).line, own.cycles_line) << name;
        }
        // Their headers and the corpus's notes name no other fault.
        EXPECT_EQ(c.total(), own.framing + own.cycles) << name << ": " << counts_of(c);
    }
}

}  // namespace
