// The run's page and data files (--html, --json, --csv) from the built
// program: a made-up capture whose every figure is known gives its epochs,
// rows and accuracy exactly; standing receivers of the corpus give the
// accuracy that an independent computation here gives (on ECEF and an
// east-north-up frame, from the sentences themselves), and a 2DRMS close to
// gpsprof's method on gpsdecode's fixes; the page renders in headless
// Chromium with every chart and no outside reference; the output rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/capture_text.h"
#include "tests/support/child_process.h"
#include "tests/support/program_runs.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace program_runs;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr double PI = 3.14159265358979323846;

// The number after "KEY": in `text`, NaN when there is none.
double json_number(const std::string& text, const std::string& key) {
    // The search includes both quotes and the colon, so a key that merely ends in the wanted name
    // doesn't match. The first match wins, so callers with a repeated key cut the text down
    // beforehand.
    const std::size_t at = text.find("\"" + key + "\":");
    // A NaN fails both EXPECT_NEAR and EXPECT_EQ, because every such comparison with it is false,
    // so a missing key can't pass as a figure.
    if (at == std::string::npos) return std::nan("");
    // The 3 added to the key's length covers its two quotes and the colon, which leaves strtod at
    // the value's first character.
    return std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

// A made-up capture: an epoch without a time, one without a date, four
// fixes a hundred-thousandth of a degree north, south, east and west of
// 0°, 0° (2024-05-14), and one that has lost the fix.
std::string made_up_capture() {
    std::string c;
    c += checked_line("GPGGA,,,,,,0,00,,,,,,,");
    // A GGA carries a time of day but no date; the date comes from an RMC, and none has arrived
    // yet.
    c += checked_line("GPGGA,115959,,,,,0,00,99.9,,,,,,");
    // Latitude is in degrees and minutes: 0000.00060 is 0.0006 minutes, and 0.0006 / 60 is 0.00001
    // degrees.
    c += checked_line("GPRMC,120000,A,0000.00060,N,00000.00000,E,0.0,,140524,,,A");
    c += checked_line("GPGGA,120000,0000.00060,N,00000.00000,E,1,05,.9,010.0,M,0.0,M,,");
    // The only GSA of the capture: its 3 is a three-dimensional fix, and the later epochs with a
    // fix are still expected to show dimension 3.
    c += checked_line("GPGSA,A,3,01,02,03,04,05,,,,,,,,1.8,.9,1.5");
    // The second satellite has an empty signal field, which has to come out as null rather than as
    // 0.
    c += checked_line("GPGSV,1,1,02,01,45,090,40,02,10,270,");
    c += checked_line("GPRMC,120001.5,A,0000.00060,S,00000.00000,E,0.0,,140524,,,D");
    c += checked_line("GPGGA,120001.5,0000.00060,S,00000.00000,E,2,06,1.0,12.0,M,0.0,M,,");
    c += checked_line("GPRMC,120002,A,0000.00000,N,00000.00060,E,0.0,,140524,,,A");
    c += checked_line("GPGGA,120002,0000.00000,N,00000.00060,E,1,07,1.1,11.0,M,0.0,M,,");
    c += checked_line("GPRMC,120003,A,0000.00000,N,00000.00060,W,0.1,,140524,,,A");
    c += checked_line("GPGGA,120003,0000.00000,N,00000.00060,W,1,07,1.2,13.0,M,0.0,M,,");
    // Status V with an empty position is the lost fix. No GGA follows, so this epoch's count of
    // satellites used is unknown, not 0.
    c += checked_line("GPRMC,120004,V,,,,,0.0,,140524,,,N");
    return c;
}

TEST(RunFiles, AMadeUpCaptureGivesItsEpochsRowsAndAccuracyExactly) {
    temp_dir dir("run-files");
    const fs::path capture = dir / "made.log";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(capture, std::ios::binary) << made_up_capture();
    const fs::path json = dir / "run.json", csv = dir / "run.csv", page = dir / "run.html";
    const std::string err = (dir / "err").string();
    ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--json=" + json.string(), "--csv=" + csv.string(),
                           "--html=" + page.string(), "--com1=file:" + capture.string()},
                          err),
              0)
        << read_file(err);

    // One string for each line of the JSON's epoch array, so the trailing comma belongs to all but
    // the last. What a sentence didn't give is null: the first epoch has 0 satellites used because
    // its GGA says so, while the last has null because it has no GGA.
    const std::vector<std::string> epochs = {
        R"({"time":null,"fix":"none","dimension":null,"lat":null,"lon":null,"alt":null,"hdop":null,"used":0,"in_view":null},)",
        R"({"time":"11:59:59Z","fix":"none","dimension":null,"lat":null,"lon":null,"alt":null,"hdop":99.9,"used":0,"in_view":null},)",
        R"({"time":"2024-05-14T12:00:00Z","fix":"gps","dimension":3,"lat":0.00001000,"lon":0.00000000,"alt":10.0,"hdop":0.9,"used":5,"in_view":2},)",
        R"({"time":"2024-05-14T12:00:01.5Z","fix":"dgps","dimension":3,"lat":-0.00001000,"lon":0.00000000,"alt":12.0,"hdop":1.0,"used":6,"in_view":null},)",
        R"({"time":"2024-05-14T12:00:02Z","fix":"gps","dimension":3,"lat":0.00000000,"lon":0.00001000,"alt":11.0,"hdop":1.1,"used":7,"in_view":null},)",
        R"({"time":"2024-05-14T12:00:03Z","fix":"gps","dimension":3,"lat":0.00000000,"lon":-0.00001000,"alt":13.0,"hdop":1.2,"used":7,"in_view":null},)",
        R"({"time":"2024-05-14T12:00:04Z","fix":"none","dimension":null,"lat":null,"lon":null,"alt":null,"hdop":null,"used":null,"in_view":null})",
    };
    const std::string text = read_file(json);
    const std::vector<std::string> lines = lines_of(text);
    const auto first = std::find(lines.begin(), lines.end(), "\"epochs\":[");
    ASSERT_NE(first, lines.end()) << text;
    // The lines counted from "epochs":[ include that line itself, hence the 1. Without this check
    // a short file would make the loop below index past the end of the vector.
    ASSERT_GE(lines.end() - first, static_cast<std::ptrdiff_t>(epochs.size() + 1)) << text;
    for (std::size_t i = 0; i < epochs.size(); ++i) EXPECT_EQ(first[static_cast<std::ptrdiff_t>(i + 1)], epochs[i]);
    EXPECT_THAT(text, HasSubstr("\"satellites\":[\n"
                                "{\"system\":\"GPS\",\"number\":1,\"samples\":[[2,45,90,40]]},\n"
                                "{\"system\":\"GPS\",\"number\":2,\"samples\":[[2,10,270,null]]}\n]}\n"));
    const std::string& summary = lines.front();
    // The 99.9 of the epoch without a fix stays out of the HDOP figures: the four fixes give 0.9,
    // 1.0, 1.1 and 1.2, whose median is 1.05. The 13 good lines are all those of the capture.
    EXPECT_THAT(summary, HasSubstr("\"talkers\":[\"GP\"],\"systems\":{\"GPS\":2},\"start\":\"11:59:59Z\","
                                   "\"end\":\"2024-05-14T12:00:04Z\",\"epochs\":7,\"fixes\":4,\"ttff_s\":2.000,"
                                   "\"fix_kinds\":{\"none\":3,\"gps\":3,\"dgps\":1},\"fix_dimensions\":{\"2\":0,"
                                   "\"3\":4},\"hdop\":{\"min\":0.90,\"median\":1.05,\"max\":1.20},"
                                   "\"line\":{\"good\":13,\"bad\":0,\"none\":0},\"standing\":true"));
    // The distances from the mean are the radii's hundred-thousandths of a degree.
    const double n = 1e-5 * 6335439.327 * PI / 180, e = 1e-5 * 6378137.0 * PI / 180;
    // n, about 1.1057 m, uses the meridian's radius of curvature at the equator, and e, about
    // 1.1132 m, the equatorial radius. Sorted, the distances are n, n, e, e: the median lies
    // midway between n and e, and the 95th and 99th percentiles fall between the two e's. Eastward
    // offsets 0, 0, e, -e have a squared sum of 2e², divided by 3 for a sample of four. Altitudes
    // 10, 12, 11 and 13 average 11.5 with squared deviations summing to 5.
    const std::map<std::string, double> expected = {{"fixes", 4},
                                                    {"cep50_m", (n + e) / 2},
                                                    {"cep95_m", e},
                                                    {"cep99_m", e},
                                                    {"sigma_east_m", std::sqrt(2 * e * e / 3)},
                                                    {"sigma_north_m", std::sqrt(2 * n * n / 3)},
                                                    {"drms2_m", 2 * std::sqrt((2 * e * e + 2 * n * n) / 3)},
                                                    {"sigma_up_m", std::sqrt(5.0 / 3)},
                                                    {"lat", 0},
                                                    {"lon", 0},
                                                    {"alt", 11.5}};
    // Cut first, because "fixes" also stands earlier in the summary and json_number takes the
    // first match. If the accuracy object is missing, find gives npos and substr throws, which
    // fails the test.
    const std::string accuracy = summary.substr(summary.find("\"accuracy\":"));
    for (const auto& [key, value] : expected) EXPECT_NEAR(json_number(accuracy, key), value, 5e-5) << key;
    // A real parser checks the syntax as a whole, which the comparisons of single lines and
    // substrings can't do. The check is left out where python3 isn't installed.
    if (have_tool("python3")) {
        int status = -1;
        const std::string out = shell("python3 -m json.tool '" + json.string() + "' >/dev/null 2>&1", status);
        EXPECT_EQ(status, 0) << "not JSON: " << out;
    }

    // An unknown value is an empty cell here where the JSON has null. Speed comes from the RMC, so
    // the two epochs with only a GGA have none, while the last row keeps its 0.0 although the fix
    // is lost.
    const std::vector<std::string> rows = {
        "time,fix,dimension,lat,lon,alt,hdop,used,in_view,speed_kn,course",
        ",none,,,,,,0,,,",
        "11:59:59Z,none,,,,,99.9,0,,,",
        "2024-05-14T12:00:00Z,gps,3,0.00001000,0.00000000,10.0,0.9,5,2,0.0,",
        "2024-05-14T12:00:01.5Z,dgps,3,-0.00001000,0.00000000,12.0,1.0,6,,0.0,",
        "2024-05-14T12:00:02Z,gps,3,0.00000000,0.00001000,11.0,1.1,7,,0.0,",
        "2024-05-14T12:00:03Z,gps,3,0.00000000,-0.00001000,13.0,1.2,7,,0.1,",
        "2024-05-14T12:00:04Z,none,,,,,,,,0.0,",
    };
    EXPECT_EQ(lines_of(read_file(csv)), rows);
    // The page says the same figures.
    const std::string html = read_file(page);
    EXPECT_THAT(html, HasSubstr("<th>epochs</th><td>7, "));
    char cep95[32];
    // With e about 1.1132 this looks for "CEP95 1.11 m".
    std::snprintf(cep95, sizeof cep95, "CEP95 %.2f m", e);
    EXPECT_THAT(html, HasSubstr(cep95));
}

// ---- the corpus's standing receivers ---------------------------------------------

struct llh {
    // Latitude and longitude in signed degrees, south and west negative; altitude as the GGA gives
    // it, in metres.
    double lat, lon, alt;
};

// Splits at each comma and keeps empty fields, so that positions match the sentence's field
// numbers: "a,,b" gives three. The push after the loop adds the last field, so even an empty body
// gives one and f[0] exists.
std::vector<std::string> fields_of(const std::string& body) {
    std::vector<std::string> f;
    std::string field;
    for (const char c : body) {
        if (c == ',') {
            f.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    f.push_back(field);
    return f;
}

double degrees_of(const std::string& value, const std::string& hemisphere) {
    const double raw = std::stod(value);
    // The digits above the hundreds are whole degrees and the rest is minutes: 4807.0038 gives 48
    // and 7.0038 / 60, so 48.11673. The sign goes on last, since floor on a negative value would
    // round the degrees the wrong way.
    const double whole = std::floor(raw / 100);
    const double d = whole + (raw - whole * 100) / 60;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// Each second's GGA with a fix and a good checksum in the capture: its
// position and altitude. (These captures send a GGA and an RMC a second
// that agree.)
std::vector<llh> gga_fixes(const std::string& capture) {
    std::vector<llh> out;
    // Set only when a fix is taken, so a rejected sentence doesn't shut out a good one of the same
    // second, while a repeat from another talker isn't counted twice.
    std::string last_time;
    for (std::string line : lines_of(capture)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find('$'), star = line.rfind('*');
        // The size test makes sure that two checksum digits follow the star before they are read
        // below.
        if (start == std::string::npos || star == std::string::npos || star < start || line.size() < star + 3) continue;
        const std::string body = line.substr(start + 1, star - start - 1);
        // The NMEA checksum is the exclusive or of all characters between the $ and the *, written
        // as two hexadecimal digits.
        unsigned sum = 0;
        for (const unsigned char c : body) sum ^= c;
        if (std::stoul(line.substr(star + 1, 2), nullptr, 16) != sum) continue;
        const std::vector<std::string> f = fields_of(body);
        // The order of these tests matters: the length of f[0] is known before substr(2) and the
        // number of fields before f[6]. Only the last three letters of the name are compared, so a
        // GGA of any two-letter talker counts. Quality 0 means no fix.
        if (f[0].size() != 5 || f[0].substr(2) != "GGA" || f.size() < 10 || f[6].empty() || f[6] == "0") continue;
        if (f[1] == last_time || f[2].empty() || f[4].empty()) continue;
        last_time = f[1];
        out.push_back({degrees_of(f[2], f[3]), degrees_of(f[4], f[5]), f[9].empty() ? 0 : std::stod(f[9])});
    }
    return out;
}

struct figures {
    // All in metres. ecef_figures fills these by position, so a change of their order must be made
    // there too.
    double cep50, cep95, cep99, sigma_east, sigma_north, drms2, sigma_up;
};

// numpy.percentile's linear interpolation, written from its definition.
double percentile(std::vector<double> v, double q) {
    // Sorts its own copy, so the caller's order stays. The vector must not be empty, or size() - 1
    // wraps around.
    std::sort(v.begin(), v.end());
    // The rank runs from 0 to size - 1 and may fall between two values: for four values and q =
    // 0.5 it is 1.5, halfway between v[1] and v[2]. The min below keeps the upper neighbour in
    // range when q is 1.
    const double rank = q * static_cast<double>(v.size() - 1);
    const auto below = static_cast<std::size_t>(rank);
    const std::size_t above = std::min(below + 1, v.size() - 1);
    const double w = rank - static_cast<double>(below);
    return (1 - w) * v[below] + w * v[above];
}

double sample_sigma(const std::vector<double>& v) {
    double mean = 0;
    for (const double x : v) mean += x / static_cast<double>(v.size());
    double sum = 0;
    for (const double x : v) sum += (x - mean) * (x - mean);
    // Divides by one less than the count, as for a sample, so it needs at least two values; a
    // single one gives 0 / 0, which is NaN.
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// The figures by another way: each fix to ECEF (on the ellipsoid), then to
// east-north-up about the mean latitude and longitude.
figures ecef_figures(const std::vector<llh>& fixes) {
    // The WGS 84 ellipsoid: semi-major axis in metres, flattening, and the squared eccentricity
    // that follows from it.
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const auto ecef = [&](double lat, double lon, double out[3]) {
        const double p = lat * PI / 180, l = lon * PI / 180;
        // The radius of curvature in the prime vertical at this latitude. No height is added to
        // it, so scatter in altitude can't leak into the horizontal figures.
        const double n = a / std::sqrt(1 - e2 * std::sin(p) * std::sin(p));
        out[0] = n * std::cos(p) * std::cos(l);
        out[1] = n * std::cos(p) * std::sin(l);
        out[2] = n * (1 - e2) * std::sin(p);
    };
    // A plain mean of degrees, which holds for a receiver standing away from the 180° meridian,
    // where longitudes would jump in sign.
    double lat0 = 0, lon0 = 0;
    for (const llh& x : fixes) {
        lat0 += x.lat / static_cast<double>(fixes.size());
        lon0 += x.lon / static_cast<double>(fixes.size());
    }
    double origin[3];
    ecef(lat0, lon0, origin);
    const double p = lat0 * PI / 180, l = lon0 * PI / 180;
    std::vector<double> east, north, distance, up;
    for (const llh& x : fixes) {
        double c[3];
        ecef(x.lat, x.lon, c);
        const double d[3] = {c[0] - origin[0], c[1] - origin[1], c[2] - origin[2]};
        // These two lines turn the offset from the origin into the local frame there. Its upward
        // part isn't needed: sigma_up comes from the reported altitudes.
        const double e = -std::sin(l) * d[0] + std::cos(l) * d[1];
        const double n = -std::sin(p) * std::cos(l) * d[0] - std::sin(p) * std::sin(l) * d[1] + std::cos(p) * d[2];
        east.push_back(e);
        north.push_back(n);
        distance.push_back(std::hypot(e, n));
        up.push_back(x.alt);
    }
    const double se = sample_sigma(east), sn = sample_sigma(north);
    return {percentile(distance, 0.5),
            percentile(distance, 0.95),
            percentile(distance, 0.99),
            se,
            sn,
            2 * std::sqrt(se * se + sn * sn),
            sample_sigma(up)};
}

// gpsprof's 2DRMS: every TPV with a 2D or 3D fix that gpsdecode gives, each
// fix's offsets east and north of the centroid measured along its latitude
// and its meridian (gpsprof's MeterOffset, here with the small-distance
// form of its EarthDistance), and 2·√(σx² + σy²) of them.
double gpsprof_2drms(const std::string& capture_path) {
    int status = -1;
    const std::string out = shell("gpsdecode <'" + capture_path + "' 2>/dev/null", status);
    std::vector<std::pair<double, double>> fixes;
    // Groups 1 to 3 are mode, latitude and longitude, and must stand in that order on the line.
    // Mode 2 is a 2D fix and mode 3 a 3D one, so reports without a fix don't match.
    const std::regex tpv(R"("class":"TPV".*"mode":([23]).*"lat":(-?[0-9.]+),"lon":(-?[0-9.]+))");
    for (const std::string& line : lines_of(out)) {
        std::smatch m;
        if (std::regex_search(line, m, tpv)) fixes.emplace_back(std::stod(m[2]), std::stod(m[3]));
    }
    // One fix has no spread. The NaN makes the caller's comparison fail rather than pass on
    // nothing.
    if (fixes.size() < 2) return std::nan("");
    double lat0 = 0, lon0 = 0;
    for (const auto& [lat, lon] : fixes) {
        lat0 += lat / static_cast<double>(fixes.size());
        lon0 += lon / static_cast<double>(fixes.size());
    }
    const auto small_distance = [](double lat1, double lon1, double lat2, double lon2) {
        const double phi = (lat1 + lat2) / 2 * PI / 180;
        // Metres in a degree of latitude, as a series in the mean latitude: at 45° the first
        // cosine is 0 and the second -1, which gives 111131.779. The cosine of the latitude then
        // shortens it for longitude.
        const double m_per_d = 111132.954 - 559.822 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi);
        return std::hypot((lat1 - lat2) * m_per_d, (lon1 - lon2) * m_per_d * std::cos(phi));
    };
    std::vector<double> xs, ys;
    for (const auto& [lat, lon] : fixes) {
        // Each distance varies one coordinate only, so it is purely east-west here and purely
        // north-south on the next line. A distance has no sign, so copysign gives it that of the
        // offset; without it the deviations would be far too small.
        xs.push_back(std::copysign(small_distance(lat, lon, lat, lon0), lon - lon0));
        ys.push_back(std::copysign(small_distance(lat, lon, lat0, lon), lat - lat0));
    }
    const double sx = sample_sigma(xs), sy = sample_sigma(ys);
    return 2 * std::sqrt(sx * sx + sy * sy);
}

TEST(RunFiles, StandingReceiversOfTheCorpusGiveTheAccuracyComputedHere) {
    SKIP_WITHOUT_CORPUS();
    temp_dir dir("run-files");
    for (const char* name : {"ais-nmea.log", "skytraq-dgps.log"}) {
        const std::string capture = std::string(NMEAMON_CORPUS_DIR) + "/" + name;
        const fs::path json = dir / (std::string(name) + ".json");
        const std::string err = (dir / "err").string();
        ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--json=" + json.string(), "--com1=file:" + capture}, err), 0)
            << read_file(err);
        const std::string text = read_file(json);
        // The same cut as for the made-up capture: json_number must find the accuracy's own
        // "fixes", not the run's.
        const std::string accuracy = text.substr(text.find("\"accuracy\":"));
        EXPECT_THAT(text, HasSubstr("\"standing\":true")) << name;
        const std::vector<llh> fixes = gga_fixes(read_file(capture));
        // A floor on the sample, so that agreement isn't reached on a handful of fixes; it also
        // keeps percentile and sample_sigma within their preconditions.
        ASSERT_GT(fixes.size(), 50u) << name;
        EXPECT_EQ(json_number(accuracy, "fixes"), static_cast<double>(fixes.size())) << name;
        const figures f = ecef_figures(fixes);
        // A millimetre: the frames differ by far less over metres.
        const std::map<std::string, double> expected = {
            {"cep50_m", f.cep50},      {"cep95_m", f.cep95},           {"cep99_m", f.cep99},
            {"drms2_m", f.drms2},      {"sigma_east_m", f.sigma_east}, {"sigma_north_m", f.sigma_north},
            {"sigma_up_m", f.sigma_up}};
        for (const auto& [key, value] : expected) EXPECT_NEAR(json_number(accuracy, key), value, 1e-3) << name << key;
        if (!have_tool("gpsdecode")) continue;
        const double gpsprof = gpsprof_2drms(capture);
        // Five percent rather than a millimetre, because gpsdecode picks its own set of fixes and
        // the distance formula is an approximation.
        EXPECT_NEAR(json_number(accuracy, "drms2_m"), gpsprof, 0.05 * gpsprof) << name;
    }
    // Skips only after the loop, so the exact comparisons above have run for both captures even
    // where gpsdecode is absent.
    if (!have_tool("gpsdecode")) GTEST_SKIP() << "gpsdecode (package gpsd-clients) gives gpsprof's fixes";
}

// ---- the page in a browser -------------------------------------------------------

// The browser of the page's test, on PATH.
std::string chromium() {
    for (const char* name : {"chromium", "chromium-browser"})
        if (have_tool(name)) return name;
    return "";
}

TEST(RunFiles, ThePageRendersInHeadlessChromiumWithEveryChart) {
    SKIP_WITHOUT_CORPUS();
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium (package chromium) renders the page";
    temp_dir dir("run-page");
    const std::string capture = std::string(NMEAMON_CORPUS_DIR) + "/telit-he910.log";
    const fs::path page = dir / "run.html";
    const std::string err = (dir / "err").string();
    ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--html=" + page.string(), "--com1=file:" + capture}, err), 0)
        << read_file(err);
    const std::string html = read_file(page);
    // Anything that could load from elsewhere is barred as plain text, scripts and style imports
    // included. The ban on "http:" and "//" also covers an SVG namespace declaration, which SVG
    // inside HTML doesn't need.
    for (const char* outside : {"http:", "https:", "//", "src=", "url(", "<script", "<link", "@import"})
        EXPECT_THAT(html, Not(HasSubstr(outside))) << outside;
    // A profile inside the temporary directory keeps the run apart from the user's own browser.
    // Chromium refuses to start as root with its sandbox on, hence the extra flag for that case.
    const std::string flags = " --headless --disable-gpu --no-first-run --disable-background-networking "
                              "--disable-component-update --disable-sync --user-data-dir='" +
                              (dir / "profile").string() + "'" + (::geteuid() == 0 ? " --no-sandbox" : "");
    int status = -1;
    // The document as the browser parsed it, and what its console said.
    const std::string dom = shell(browser + flags + " --enable-logging=stderr --v=0 --dump-dom 'file://" +
                                      page.string() + "' 2>'" + (dir / "console").string() + "'",
                                  status);
    EXPECT_EQ(status, 0);
    // Looked for in the parsed document, not in the file, so markup that the parser drops or
    // treats as text doesn't count.
    for (const char* chart : {"fix-band", "satellites", "signal-map", "sky", "position", "dop", "altitude"})
        EXPECT_THAT(dom, HasSubstr(std::string("<svg id=\"") + chart + "\"")) << chart;
    const std::string console = read_file(dir / "console");
    EXPECT_THAT(console, Not(HasSubstr("Uncaught"))) << console;
    // Chromium's log marks each message from a page's console with CONSOLE, so a single one of
    // them fails the test.
    EXPECT_THAT(console, Not(HasSubstr("CONSOLE"))) << console;

    const fs::path png = dir / "page.png";
    (void)shell(browser + flags + " --screenshot='" + png.string() + "' --window-size=1200,3000 'file://" +
                    page.string() + "' >/dev/null 2>&1",
                status);
    const std::string image = read_file(png);
    // The browser's exit status isn't checked for the screenshot, so this stands in for it, and it
    // guarantees that the header bytes read below exist.
    ASSERT_GT(image.size(), 24u) << "no screenshot";
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Reads a big-endian 32-bit number. Going through unsigned char matters: 1200 is 00 00 04 B0,
    // and B0 as a signed char would extend its sign over the higher bytes.
    const auto be32 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(image[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 2])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(image[at + 3]));
    };
    // After the 8 bytes of signature, the first chunk has 4 of length and 4 of type, so the width
    // is at 16 and the height at 20.
    EXPECT_EQ(be32(16), 1200u);
    EXPECT_EQ(be32(20), 3000u);
    // A blank page of that size compresses to a few kilobytes; charts do not.
    EXPECT_GT(image.size(), 60'000u);
}

// ---- a live run ----------------------------------------------------------------------

// In a terminal, a capture replayed at its receiver's pace: the page is
// there before the run ends, and every read of it while the program writes
// it again finds a whole page.
TEST(RunFiles, InATerminalThePageComesEachIntervalAlwaysWhole) {
    if (!have_tool("tmux")) GTEST_SKIP() << "tmux runs the program in a terminal";
    temp_dir dir("run-live");
    const fs::path capture = dir / "slow.log", page = dir / "live.html", csv = dir / "live.csv";
    {
        // The inner block closes the stream, so the capture is complete on disk before the program
        // is started.
        std::ofstream out(capture, std::ios::binary);
        for (int s = 0; s < 40; ++s) {
            char body[128];
            // Sentence s has the time 12:00:s and a latitude that many ten-thousandths of a minute
            // past 48°07', so each one is an epoch of its own.
            std::snprintf(body, sizeof body, "GPRMC,1200%02d,A,4807.%04d,N,01131.0000,E,0.0,,140524,,,A", s, s);
            out << checked_line(body);
        }
    }
    // The temporary directory's name gives tmux a server of its own, so kill-server below can't
    // touch the user's sessions; -f /dev/null leaves out their settings.
    const std::string socket = dir.path().filename().string();
    const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    const std::string program = std::string(NMEAMON_BIN_DIR) + "/nmeamon_quick_files";
    int status = -1;
    // Made by the shell once the program has ended, whatever its exit status, since a semicolon
    // joins the two commands.
    const fs::path done = dir / "done";
    (void)shell(tmux + "new-session -d -x 80 -y 26 -s t \"" + program + " --com1=file:" + capture.string() +
                    " --html=" + page.string() + " --csv=" + csv.string() + "; touch " + done.string() + "\" 2>&1",
                status);
    ASSERT_EQ(status, 0);
    // Emptied at start, then written whole each interval (two seconds in
    // this build) of the 40 s the capture lasts.
    const std::regex epochs_text("<th>epochs</th><td>([0-9]+)");
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    std::smatch m;
    // Counts reads that found a page. More than 20 are wanted before the loop may stop, to give a
    // half-written page a chance to be seen.
    std::size_t reads = 0;
    int first_epochs = -1;
    int latest_epochs = -1;
    // The limit is shorter than the capture's replay, so these reads happen while the program is
    // still running.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(25)) {
        text = read_file(page);
        if (!text.empty()) {
            ++reads;
            // A page caught partway through being written would lack its closing tag.
            EXPECT_THAT(text, testing::EndsWith("</html>\n"));
            if (std::regex_search(text, m, epochs_text)) {
                latest_epochs = std::stoi(m[1]);
                if (first_epochs < 0) first_epochs = latest_epochs;
            }
            // A second write while the program runs, with more epochs.
            if (first_epochs >= 0 && latest_epochs > first_epochs && reads > 20) break;
        }
        ::usleep(20'000);
    }
    // Ctrl-C ends the program, which writes its files a last time.
    (void)shell(tmux + "send-keys -t t C-c 2>&1", status);
    // Waits for the program to end by itself: killing the tmux server or reading the files sooner
    // could miss the last write.
    EXPECT_TRUE(eventually_within(PATIENCE_MS, 20, [&] { return fs::exists(done); }));
    (void)shell(tmux + "kill-server 2>&1", status);
    EXPECT_GT(reads, 0u) << "no page while the program ran";
    // Both start at -1, so this also fails when no page with an epoch count was ever read.
    EXPECT_GT(latest_epochs, first_epochs) << "one page while the program ran";
    text = read_file(page);
    ASSERT_TRUE(std::regex_search(text, m, epochs_text)) << text;
    const int epochs = std::stoi(m[1]);
    EXPECT_GE(epochs, latest_epochs);
    // Fewer than the capture's 40 sentences shows that Ctrl-C cut the replay short and the last
    // files came from an interrupted run.
    EXPECT_LT(epochs, 40);
    // The CSV of the same moment, whole too.
    const std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "time,fix,dimension,lat,lon,alt,hdop,used,in_view,speed_kn,course");
}

// ---- the rules of outputs ----------------------------------------------------------

TEST(RunFiles, KeepTheRulesOfOutputFiles) {
    temp_dir dir("run-files");
    const fs::path capture = dir / "c.log";
    std::ofstream(capture, std::ios::binary) << made_up_capture();
    const std::string line = "--com1=file:" + capture.string();
    const std::string err = (dir / "err").string();
    const std::string captured = read_file(capture);
    for (const char* option : {"--html=", "--json=", "--csv="}) {
        // An output that names the run's own input must be refused with status 2 before it is
        // opened for writing; the comparison below shows that the capture kept its bytes.
        EXPECT_EQ(run_nmeamon({"--headless", "--fast", option + capture.string(), line}, err), 2) << option;
        EXPECT_EQ(read_file(capture), captured) << option;
    }
    const fs::path same = dir / "same";
    // Two outputs on one path would overwrite each other, so this too is status 2, and the message
    // names the option that already has the file.
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", "--html=" + same.string(), "--csv=" + same.string(), line}, err), 2);
    EXPECT_THAT(read_file(err), HasSubstr("is the file that --html=" + same.string() + " writes"));
    // On Linux /dev/full opens normally and fails each write with "No space left on device", which
    // tests a failing write without filling a disk. It has a status of its own, 5.
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", "--json=/dev/full", line}, err), 5);
    EXPECT_THAT(read_file(err), HasSubstr("--json=/dev/full: cannot write: No space left on device"));
    // A file replaced whole keeps nothing of what was there and no temporary beside it.
    const fs::path page = dir / "page.html";
    std::ofstream(page) << std::string(100'000, 'x');
    ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--html=" + page.string(), line}, err), 0) << read_file(err);
    const std::string html = read_file(page);
    // Looks for a run of eleven x's, since a single x is ordinary in HTML. Writing over the old
    // file without truncating it could leave such a run.
    EXPECT_EQ(html.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_THAT(html, testing::EndsWith("</html>\n"));
    std::size_t entries = 0;
    // Counts everything in the directory, so a leftover temporary is noticed whatever its name.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 4u);  // c.log, err, same, page.html
}

}  // namespace
