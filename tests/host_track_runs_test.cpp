// The --gpx track: a capture replayed headless becomes a GPX 1.1 file that
// gpsbabel and xmllint read back with the capture's own fixes; its segments,
// times and name; the file whole at every moment, after a signal too; the
// output-file rules it shares with the recording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/capture_text.h"
#include "tests/support/corpus.h"
#include "tests/support/child_process.h"
#include "tests/support/program_runs.h"
#include "tests/support/e2e_support.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace program_runs;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Runs the program as a child process over captures and checks the GPX file, exit status and error
// text it leaves. For real captures two separate routes yield lists of points to compare:
// valid_rmc_seconds works them out from the sentences, and gpsbabel_points has gpsbabel read them
// from the track. For sentences the tests write themselves, the expected XML is spelled out and
// compared as text, so those checks hold without the outside tools. The live cases feed a named
// pipe instead of a file, and must wait for points to appear before they send a signal.
struct point {
    double latitude;
    double longitude;
};

// "4916.45" and "N": degrees and minutes as signed degrees.
double degrees(const std::string& value, const std::string& hemisphere) {
    // std::stod throws on an empty string, so callers must drop sentences with empty position
    // fields first.
    const double raw = std::stod(value);
    // The last two digits before the decimal point are whole minutes, so dividing by 100 and
    // rounding down leaves the degrees, whether they have two digits or three. "4916.45" gives 49,
    // then 16.45 / 60, together 49.274167; "12311.12" with "W" gives -123.185333.
    const double whole = std::floor(raw / 100);
    const double result = whole + (raw - whole * 100) / 60;
    return hemisphere == "S" || hemisphere == "W" ? -result : result;
}

std::vector<std::string> split(const std::string& body) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : body) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it and is added here. Empty fields are kept, so positions
    // match the sentence's own: "A,,B," gives four fields. An empty body gives one empty field,
    // which is why f[0] can be read without a size check.
    fields.push_back(field);
    return fields;
}

// The capture's valid RMCs with a good checksum, one a second: status A,
// no mode indicator of "not valid", a position.
std::vector<point> valid_rmc_seconds(const std::string& capture) {
    // Written apart from the program's own parser, so that a mistake there does not turn up in the
    // expected points as well.
    std::vector<point> points;
    std::string last_second;
    for (std::string line : lines_of(capture)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find('$');
        const std::size_t star = line.rfind('*');
        // Both marks must be there, in order, with two characters after the star for the checksum.
        // This also keeps the substr lengths below from wrapping round.
        if (start == std::string::npos || star == std::string::npos || star < start || line.size() < star + 3) continue;
        const std::string body = line.substr(start + 1, star - start - 1);
        unsigned sum = 0;
        // The checksum is the XOR of the characters between "$" and "*", neither included.
        // unsigned char keeps a byte above 127 from being sign-extended into the sum.
        for (unsigned char c : body) sum ^= c;
        if (std::stoul(line.substr(star + 1, 2), nullptr, 16) != sum) continue;
        const std::vector<std::string> f = split(body);
        // The first two letters may be anything, so GPRMC and GNRMC both count. Ten fields are the
        // least that reach the date in f[9], and the size is tested before f[2] is read.
        if (f[0].size() != 5 || f[0].substr(2) != "RMC" || f.size() < 10 || f[2] != "A") continue;
        // Shorter sentences have no mode field at f[12] and pass on their status alone.
        if (f.size() > 12 && f[12] == "N") continue;
        if (f[3].empty() || f[5].empty()) continue;
        // Time without its fraction, plus the date: "120000.00" and "120000.50" of one day are the
        // same second, and the first of them gives the point. Only the second before is
        // remembered, so one that comes back later in the capture counts again.
        const std::string second = f[1].substr(0, 6) + f[9];
        if (second == last_second) continue;
        last_second = second;
        points.push_back({degrees(f[3], f[4]), degrees(f[5], f[6])});
    }
    return points;
}

// The track points of a GPX file as gpsbabel reads them.
std::vector<point> gpsbabel_points(const fs::path& gpx) {
    int status = -1;
    // Standard error is merged in, so a failure message shows what gpsbabel complained of.
    const std::string csv = shell("gpsbabel -t -i gpx -f '" + gpx.string() + "' -o unicsv -F - 2>&1", status);
    EXPECT_EQ(status, 0) << csv;
    std::vector<point> points;
    const std::vector<std::string> rows = lines_of(csv);
    // Row 0 holds the column names. In the others f[0] is the row's number, so latitude and
    // longitude are f[1] and f[2].
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = split(rows[i]);
        if (f.size() >= 3) points.push_back({std::stod(f[1]), std::stod(f[2])});
    }
    return points;
}

void expect_well_formed(const fs::path& gpx) {
    int status = -1;
    const std::string out = shell("xmllint --noout '" + gpx.string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
}

TEST(Track, AReplayedCaptureReadsBackInCommonTools) {
    SKIP_WITHOUT_CORPUS();
    if (!have_tool("gpsbabel") || !have_tool("xmllint"))
        GTEST_SKIP() << "gpsbabel and xmllint (packages gpsbabel, libxml2-utils) read the track back";
    temp_dir dir("track");
    for (const char* name : {"ublox-8.log", "skytraq-dgps.log", "unicore-um621.log"}) {
        const fs::path gpx = dir / (std::string(name) + ".gpx");
        const std::string capture = std::string(NMEAMON_CORPUS_DIR) + "/" + name;
        const std::string err = (dir / "err").string();
        ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=" + gpx.string(), "--com1=file:" + capture}, err), 0)
            << read_file(err);
        const std::vector<point> expected = valid_rmc_seconds(read_file(capture));
        // Guards against an empty comparison, and makes front() and back() below valid.
        ASSERT_GT(expected.size(), 10u) << name;
        const std::vector<point> got = gpsbabel_points(gpx);
        // The count is checked for the whole track but positions only at its two ends, so a lost
        // or extra point anywhere shows up here.
        ASSERT_EQ(got.size(), expected.size()) << name;
        // gpsbabel writes six decimals.
        EXPECT_NEAR(got.front().latitude, expected.front().latitude, 1e-6) << name;
        EXPECT_NEAR(got.front().longitude, expected.front().longitude, 1e-6) << name;
        EXPECT_NEAR(got.back().latitude, expected.back().latitude, 1e-6) << name;
        EXPECT_NEAR(got.back().longitude, expected.back().longitude, 1e-6) << name;
        expect_well_formed(gpx);
    }
}

TEST(Track, SegmentsTimesAndTheNameComeFromTheSentences) {
    temp_dir dir("track");
    // The folder and file names hold &, <, > and an apostrophe, which must come out escaped in the
    // track's <name>.
    const fs::path folder = dir / "a&b<c>";
    fs::create_directory(folder);
    const fs::path capture = folder / "t'.log";
    {
        // The stream lives in its own block so that it is flushed and closed before the program
        // reads the capture.
        std::ofstream out(capture, std::ios::binary);
        // A date from ZDA, and GGA's fixes across midnight.
        out << checked_line("GPZDA,235958,31,12,2024,00,00");
        out << checked_line("GPGGA,235958,4807.0380,N,01131.0000,E,2,09,0.9,545.4,M,46.9,M,,");
        out << checked_line("GPGGA,235959,4807.0390,N,01131.0000,E,1,08,1.1,545.5,M,46.9,M,,");
        out << checked_line("GPGGA,000000,4807.0400,S,01131.0000,W,1,08,1.1,545.6,M,46.9,M,,");
        // A second without a fix ends the segment.
        out << checked_line("GPGGA,000001,,,,,0,00,,,,,,,");
        // RMC alone: a point without elevation; its bad twin is not read.
        out << checked_line("GNRMC,000002,A,4807.0410,N,01131.0000,E,0.0,0.0,010125,,,A");
        out << "$GNRMC,000003,A,4807.0420,N,01131.0000,E,0.0,0.0,010125,,,A*00\r\n";
        // Silence for more than a few seconds ends it too.
        out << checked_line("GNRMC,000010.50,A,4807.0430,N,01131.0000,E,0.0,0.0,010125,,,D");
    }
    const fs::path gpx = dir / "t.gpx";
    const std::string err = (dir / "err").string();
    ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=" + gpx.string(), "--com1=file:" + capture.string()}, err), 0)
        << read_file(err);
    const std::string text = read_file(gpx);
    // Worked figures: 4807.0380 is 48 + 7.0380 / 60 = 48.11730000, and S and W turn the sign. GGA
    // has no date, so the third point gets 2025-01-01 from the ZDA's day plus the step over
    // midnight. <fix>dgps</fix> stands for GGA quality 2 and for RMC mode D; quality 1 and mode A
    // write no <fix>. The fraction .50 is written as .5.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"nmeamon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "<trk>\n"
        "<name>COM1 file:" +
        dir.string() +
        "/a&amp;b&lt;c&gt;/t&apos;.log</name>\n"
        "<trkseg>\n"
        "<trkpt lat=\"48.11730000\" lon=\"11.51666667\"><ele>545.4</ele><time>2024-12-31T23:59:58Z</time>"
        "<fix>dgps</fix><sat>9</sat><hdop>0.9</hdop></trkpt>\n"
        "<trkpt lat=\"48.11731667\" lon=\"11.51666667\"><ele>545.5</ele><time>2024-12-31T23:59:59Z</time>"
        "<sat>8</sat><hdop>1.1</hdop></trkpt>\n"
        "<trkpt lat=\"-48.11733333\" lon=\"-11.51666667\"><ele>545.6</ele><time>2025-01-01T00:00:00Z</time>"
        "<sat>8</sat><hdop>1.1</hdop></trkpt>\n"
        "</trkseg>\n"
        "<trkseg>\n"
        "<trkpt lat=\"48.11735000\" lon=\"11.51666667\"><time>2025-01-01T00:00:02Z</time></trkpt>\n"
        "</trkseg>\n"
        "<trkseg>\n"
        "<trkpt lat=\"48.11738333\" lon=\"11.51666667\"><time>2025-01-01T00:00:10.5Z</time><fix>dgps</fix></trkpt>\n"
        "</trkseg>\n"
        "</trk>\n"
        "</gpx>\n";
    EXPECT_EQ(text, expected);
    if (have_tool("xmllint")) expect_well_formed(gpx);
}

// Every epoch with a fix is a point, with the receiver's fraction and digits;
// an epoch one of whose sentences says there is no fix is none; a leap
// second keeps its 60; GPX's longitudes stop short of 180.
TEST(Track, APointForEachEpochWithTheReceiversOwnFigures) {
    temp_dir dir("track");
    const fs::path capture = dir / "epochs.log";
    {
        std::ofstream out(capture, std::ios::binary);
        // Three epochs within one second, each told twice: RMC brings the date and GGA the
        // elevation, satellites and hdop. Each pair must merge into a single point.
        for (const char* t : {"235959.00", "235959.20", "235959.40"}) {
            out << checked_line(std::string("GPRMC,") + t + ",A,4807.0380,N,17959.9999,E,0.0,0.0,311216,,,A");
            out << checked_line(std::string("GPGGA,") + t + ",4807.0380,N,17959.9999,E,1,05,0.64,1102.537,M,46.9,M,,");
        }
        // RMC says A, GGA quality 0: no fix.
        out << checked_line("GPRMC,235959.60,A,4807.0380,N,17959.9999,E,0.0,0.0,311216,,,A");
        // The refused epoch leaves no point and also closes the segment, so the expected text has
        // a new <trkseg> before the leap second.
        out << checked_line("GPGGA,235959.60,4807.0380,N,17959.9999,E,0,05,0.64,1102.537,M,46.9,M,,");
        // No RMC follows, so the date carries over from 311216: second 60 still belongs to
        // 2016-12-31, and 000000.00 is the first to fall on 2017-01-01.
        out << checked_line("GPGGA,235960.00,4807.0380,N,18000.0000,E,1,05,0.64,1102.537,M,46.9,M,,");
        out << checked_line("GPGGA,000000.00,4807.0380,N,18000.0000,E,1,05,0.64,1102.537,M,46.9,M,,");
    }
    const fs::path gpx = dir / "t.gpx";
    const std::string err = (dir / "err").string();
    ASSERT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=" + gpx.string(), "--com1=file:" + capture.string()}, err), 0)
        << read_file(err);
    const std::string text = read_file(gpx);
    const std::string figures = "<ele>1102.537</ele>";
    const std::string tail = "<sat>5</sat><hdop>0.64</hdop></trkpt>\n";
    // 179 + 59.9999 / 60 is 179.99999833 and stays east. Exactly 180 E is the same meridian as 180
    // W and is written as -180, since GPX allows -180 but not 180.
    const std::string east = "<trkpt lat=\"48.11730000\" lon=\"179.99999833\">" + figures;
    const std::string west = "<trkpt lat=\"48.11730000\" lon=\"-180.00000000\">" + figures;
    const std::string expected = "<trkseg>\n" + east + "<time>2016-12-31T23:59:59Z</time>" + tail + east +
                                 "<time>2016-12-31T23:59:59.2Z</time>" + tail + east +
                                 "<time>2016-12-31T23:59:59.4Z</time>" + tail + "</trkseg>\n<trkseg>\n" + west +
                                 "<time>2016-12-31T23:59:60Z</time>" + tail + west +
                                 "<time>2017-01-01T00:00:00Z</time>" + tail + "</trkseg>\n</trk>\n</gpx>\n";
    // Only the end is compared, but it starts at the first <trkseg>, so no point can slip in
    // unnoticed after it.
    EXPECT_THAT(text, EndsWith(expected)) << text;
    if (have_tool("xmllint")) expect_well_formed(gpx);
}

// A receiver on a FIFO that stays open: the run goes on until a signal.
class LiveTrack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        // Open for reading and writing, so that neither end waits.
        writer_ = ::open(fifo_.c_str(), O_RDWR);
        ASSERT_GE(writer_, 0);
        std::string bytes;
        for (int s = 0; s < 5; ++s) {
            char body[128];
            std::snprintf(body, sizeof body, "GPRMC,12000%d,A,4807.%03d,N,01131.000,E,0.0,0.0,140524,,,A", s, s);
            bytes += checked_line(body);
        }
        // All five sentences go in at once, far less than a pipe holds, so the write completes
        // though nobody is reading yet.
        ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void TearDown() override {
        // Runs even when SetUp failed, in which case the pipe may never have been opened.
        if (writer_ >= 0) ::close(writer_);
    }

    // Four points are written while the fifth second is still open.
    void wait_for_points(int count) {
        // The file is read while the program is still writing it, over and over until enough
        // "<trkpt" are found or the time is up.
        EXPECT_TRUE(eventually_within(PATIENCE_MS, 20, [&] {
            const std::string text = read_file(gpx_);
            std::size_t n = 0;
            for (std::size_t at = text.find("<trkpt"); at != std::string::npos; at = text.find("<trkpt", at + 1)) ++n;
            return n >= static_cast<std::size_t>(count);
        })) << read_file(gpx_);
    }

    // Declared first because the two paths below are built from it, and members are initialized in
    // order of declaration.
    temp_dir dir_{"track-live"};
    fs::path fifo_ = dir_ / "receiver";
    fs::path gpx_ = dir_ / "live.gpx";
    int writer_ = -1;
};

TEST_F(LiveTrack, ASignalClosesTheFileWithTheLastSecond) {
    child_process program({NMEAMON, "--headless", "--gpx=" + gpx_.string(), "--com1=file:" + fifo_.string()},
                          (dir_ / "err").string(), PATIENCE_MS);
    // The fourth point shows that the fifth sentence has been taken in, so the signal finds one
    // second pending, the one that must still reach the file.
    wait_for_points(4);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << read_file(dir_ / "err");
    const std::string text = read_file(gpx_);
    EXPECT_THAT(text, HasSubstr("<time>2024-05-14T12:00:04Z</time>"));
    EXPECT_THAT(text, EndsWith("</trkpt>\n</trkseg>\n</trk>\n</gpx>\n"));
    if (have_tool("xmllint")) expect_well_formed(gpx_);
    if (have_tool("gpsbabel")) {
        EXPECT_EQ(gpsbabel_points(gpx_).size(), 5u);
    }
}

// Killed outright, the file still holds every second but the last, whole.
TEST_F(LiveTrack, AKilledRunLeavesAWholeFile) {
    child_process program({NMEAMON, "--headless", "--gpx=" + gpx_.string(), "--com1=file:" + fifo_.string()},
                          (dir_ / "err").string(), PATIENCE_MS);
    wait_for_points(4);
    program.signal(SIGKILL);
    // SIGKILL cannot be caught, so nothing is tidied up at exit. The closing tags found below must
    // already have been there after the fourth point.
    EXPECT_EQ(program.wait(), 128 + SIGKILL);
    const std::string text = read_file(gpx_);
    EXPECT_THAT(text, HasSubstr("<time>2024-05-14T12:00:03Z</time>"));
    EXPECT_THAT(text, EndsWith("</trkpt>\n</trkseg>\n</trk>\n</gpx>\n"));
    if (have_tool("xmllint")) expect_well_formed(gpx_);
    if (have_tool("gpsbabel")) {
        EXPECT_EQ(gpsbabel_points(gpx_).size(), 4u);
    }
}

TEST(Track, KeepsTheRulesOfOutputFiles) {
    temp_dir dir("track");
    const fs::path capture = dir / "c.log";
    // The temporary stream closes at the end of the statement, so the capture is complete before
    // any run.
    std::ofstream(capture, std::ios::binary)
        << checked_line("GPRMC,120000,A,4807.038,N,01131.000,E,0.0,0.0,140524,,,A");
    const std::string line = "--com1=file:" + capture.string();
    const std::string err = (dir / "err").string();

    // Not through a link.
    const fs::path target = dir / "target.gpx";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir / "link.gpx");
    // Status 2 is expected for each output path or option refused here; a write that fails later
    // gives 5.
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=" + (dir / "link.gpx").string(), line}, err), 2);
    EXPECT_THAT(read_file(err), HasSubstr("is a symbolic link, which is not followed"));
    // The refusal must come before the file is opened for writing, or the link's target would have
    // been emptied.
    EXPECT_EQ(read_file(target), "keep");

    // Not the recording's file, nor the capture it reads.
    const fs::path recording = dir / "rec.log";
    EXPECT_EQ(run_nmeamon(
                  {"--headless", "--fast", "--record=" + recording.string(), "--gpx=" + recording.string(), line}, err),
              2);
    EXPECT_THAT(read_file(err), HasSubstr("is the file that --record=" + recording.string() + " writes"));
    const std::string captured = read_file(capture);
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=" + capture.string(), line}, err), 2);
    // Being refused is not enough: the capture must keep its bytes.
    EXPECT_EQ(read_file(capture), captured);

    // A file that cannot be written is said, and fails the run.
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", "--gpx=/dev/full", line}, err), 5);
    // /dev/full opens normally and fails each write with ENOSPC, so this reaches the write error
    // and not the checks on the path.
    EXPECT_THAT(read_file(err), HasSubstr("--gpx=/dev/full: cannot write: No space left on device"));

    // The bare option stands last, so no other argument could be taken for its value.
    EXPECT_EQ(run_nmeamon({"--headless", "--fast", line, "--gpx"}, err), 2);
    EXPECT_THAT(read_file(err), HasSubstr("--gpx needs a value: --gpx=FILE"));
}

}  // namespace
