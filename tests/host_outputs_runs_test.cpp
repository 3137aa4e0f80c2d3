// The run's outputs from outside, on the built program: no reader of an
// output can hold the run up, a track stays whole when the disk or the
// file-size limit refuses its writes, and signals the caller ignored stay
// ignored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/exit_status.h"
#include "tests/support/capture_text.h"
#include "tests/support/child_process.h"
#include "tests/support/program_runs.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace program_runs;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr int SLICE_MS = 10;

constexpr char GPX_START[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx version=\"1.1\" creator=\"nmeamon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                             "<trk>\n";
constexpr char GPX_END[] = "</trk>\n</gpx>\n";

// `seconds` seconds of valid RMCs from 12:00:00, second s at latitude
// 48 degrees 7.s' north (thousandths of a minute).
std::string capture_of_seconds(int seconds) {
    std::string text;
    for (int s = 0; s < seconds; ++s) {
        char body[128];
        std::snprintf(body, sizeof body, "GPRMC,12%02d%02d,A,4807.%03d,N,01131.000,E,0.0,0.0,140524,,,A", s / 60,
                      s % 60, s);
        text += checked_line(body);
    }
    return text;
}

double latitude_of_second(int s) { return 48 + (7 + s / 1000.0) / 60; }

// The latitudes of a track's points as gpsbabel reads them.
std::vector<double> gpsbabel_latitudes(const fs::path& gpx) {
    int status = -1;
    const std::string csv = shell("gpsbabel -t -i gpx -f '" + gpx.string() + "' -o unicsv -F - 2>&1", status);
    EXPECT_EQ(status, 0) << csv;
    std::vector<double> latitudes;
    const std::vector<std::string> rows = lines_of(csv);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::size_t comma = rows[i].find(',');
        if (comma != std::string::npos) latitudes.push_back(std::stod(rows[i].substr(comma + 1)));
    }
    return latitudes;
}

// A track that a refused write cut short: a whole document, read back by
// xmllint and gpsbabel, whose points are the capture's first seconds.
void expect_whole_track_of_first_seconds(const fs::path& gpx, int seconds) {
    const std::string text = read_file(gpx);
    constexpr std::size_t SHOWN = 200;
    EXPECT_THAT(text.substr(0, SHOWN), StartsWith(GPX_START));
    EXPECT_THAT(text.substr(text.size() - std::min(text.size(), SHOWN)),
                EndsWith("</trkpt>\n</trkseg>\n</trk>\n</gpx>\n"));
    if (have_tool("xmllint")) {
        int status = -1;
        const std::string out = shell("xmllint --noout '" + gpx.string() + "' 2>&1", status);
        EXPECT_EQ(status, 0) << out;
    }
    if (!have_tool("gpsbabel")) return;
    const std::vector<double> latitudes = gpsbabel_latitudes(gpx);
    EXPECT_GT(latitudes.size(), 0u);
    EXPECT_LT(latitudes.size(), static_cast<std::size_t>(seconds));
    for (std::size_t s = 0; s < latitudes.size(); ++s)
        EXPECT_NEAR(latitudes[s], latitude_of_second(static_cast<int>(s)), 1e-6) << "point " << s;
}

class Outputs : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    temp_dir dir_{"outputs"};
};

// ---- a reader that stalls --------------------------------------------------

// Each output into a FIFO whose reader holds it open and never reads, its
// pipe already full: the run goes on, SIGTERM ends it, and what was lost is
// said and fails the run.
TEST_F(Outputs, AReaderThatNeverReadsHoldsNoOutputUp) {
    const std::string capture = write("in.log", capture_of_seconds(20));
    for (const char* option : {"--gpx", "--log", "--trace", "--screen-out", "--html", "--json", "--csv"}) {
        SCOPED_TRACE(option);
        const fs::path fifo = dir_ / (std::string(option + 2) + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The reader end, held by the test; its pipe filled to the brim.
        const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        (void)::fcntl(reader, F_SETPIPE_SZ, 4096);
        const std::string fill(4096, 'x');
        while (::write(reader, fill.data(), fill.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        const fs::path recording = dir_ / "rec.log";
        fs::remove(recording);
        const fs::path err = dir_ / "err";
        child_process program({NMEAMON, "--headless", "--fast", "--loop", "--com1=file:" + capture,
                               "--record=" + recording.string(), std::string(option) + "=" + fifo.string()},
                              err.string(), PATIENCE_MS);
        // Running: the capture goes round into the recording.
        ASSERT_TRUE(eventually_within(PATIENCE_MS, SLICE_MS, [&] {
            return read_file(recording).size() > 2 * capture.size();
        })) << read_file(err);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), EXIT_OUTPUT_FAILED) << read_file(err);
        EXPECT_THAT(read_file(err),
                    ContainsRegex(std::string("nmeamon: ") + option + "=" + fifo.string() +
                                  ": the reader does not keep up: ([1-9][0-9]* bytes lost|not written whole)\n"));
        ::close(reader);
    }
}

// /dev/null takes every output, as a file that neither fills nor can be cut.
TEST_F(Outputs, EveryOutputGoesToTheNullDevice) {
    const std::string capture = write("in.log", capture_of_seconds(20));
    for (const char* option : {"--gpx", "--log", "--trace", "--screen-out", "--record", "--html", "--json", "--csv"}) {
        const fs::path err = dir_ / "err";
        child_process program(
            {NMEAMON, "--headless", "--fast", "--com1=file:" + capture, std::string(option) + "=/dev/null"},
            err.string(), PATIENCE_MS);
        EXPECT_EQ(program.wait(), 0) << option << ": " << read_file(err);
    }
}

// ---- a track whose writes are refused ---------------------------------------

// The file-size limit refuses the track's writes part way, with SIGXFSZ at
// its default (which would end the process) and ignored: the run ends with
// status 5 and the track whole, its points the capture's first seconds.
TEST_F(Outputs, ATrackOverTheFileSizeLimitStaysWhole) {
    constexpr int SECONDS = 400;
    const std::string capture = write("in.log", capture_of_seconds(SECONDS));
    for (const char* signal_setting : {"", "trap '' XFSZ; "}) {
        SCOPED_TRACE(signal_setting);
        const fs::path gpx = dir_ / "t.gpx";
        fs::remove(gpx);
        const fs::path err = dir_ / "err";
        // 16 blocks: a few kilobytes, far less than the whole track.
        child_process program({"/bin/sh", "-c", std::string(signal_setting) + "ulimit -f 16; exec \"$0\" \"$@\"",
                               NMEAMON, "--headless", "--fast", "--gpx=" + gpx.string(), "--com1=file:" + capture},
                              err.string(), PATIENCE_MS);
        EXPECT_EQ(program.wait(), EXIT_OUTPUT_FAILED) << read_file(err);
        EXPECT_THAT(read_file(err), ContainsRegex("--gpx=.*t.gpx: cannot write: File too large\n"));
        expect_whole_track_of_first_seconds(gpx, SECONDS);
    }
}

// A full disk: a tmpfs of one page in a mount namespace of the test's own
// (skipped where none can be made).
TEST_F(Outputs, ATrackOnAFullDiskStaysWhole) {
    constexpr int SECONDS = 400;
    const std::string capture = write("in.log", capture_of_seconds(SECONDS));
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    const fs::path gpx = dir_ / "t.gpx";
    const fs::path err = dir_ / "err";
    constexpr int NO_MOUNT = 99;
    // The mount goes with its namespace: the track is copied out of it.
    const std::string script = "mount -t tmpfs -o size=4k tmpfs '" + small.string() + "' 2>/dev/null || exit " +
                               std::to_string(NO_MOUNT) + "; \"$0\" \"$@\"; s=$?; cp '" + (small / "t.gpx").string() +
                               "' '" + gpx.string() + "'; exit $s";
    const char* unshare = ::geteuid() == 0 ? "-m" : "-Urm";
    child_process program({"unshare", unshare, "/bin/sh", "-c", script, NMEAMON, "--headless", "--fast",
                           "--gpx=" + (small / "t.gpx").string(), "--com1=file:" + capture},
                          err.string(), PATIENCE_MS);
    const int status = program.wait();
    if (status == NO_MOUNT || status == 127 || (status == 1 && !fs::exists(gpx)))
        GTEST_SKIP() << "no mount namespace with a tmpfs of its own here: " << read_file(err);
    EXPECT_EQ(status, EXIT_OUTPUT_FAILED) << read_file(err);
    EXPECT_THAT(read_file(err), ContainsRegex("--gpx=.*t.gpx: cannot write: No space left on device\n"));
    expect_whole_track_of_first_seconds(gpx, SECONDS);
}

// The file a track replaces holds the whole empty document from the start,
// never nothing and never what it held before.
TEST_F(Outputs, ATrackStartsAsTheWholeEmptyDocument) {
    const fs::path fifo = dir_ / "receiver";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string gpx = write("t.gpx", std::string(10000, '<'));
    const fs::path log = dir_ / "run.log";
    child_process program(
        {NMEAMON, "--headless", "--gpx=" + gpx, "--log=" + log.string(), "--com1=file:" + fifo.string()},
        (dir_ / "err").string(), PATIENCE_MS);
    // The log's first line comes after every output is open.
    ASSERT_TRUE(eventually_within(PATIENCE_MS, SLICE_MS, [&] { return !read_file(log).empty(); }));
    EXPECT_EQ(read_file(gpx), std::string(GPX_START) + GPX_END);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(read_file(gpx), std::string(GPX_START) + GPX_END);
    ::close(writer);
}

// ---- signals the caller ignored ----------------------------------------------

// A recorder started under nohup, or with a signal the shell traps as
// ignored, records on through that signal; TERM still ends it.
TEST_F(Outputs, ASignalIgnoredAtStartStaysIgnored) {
    struct ignoring {
        const char* name;
        std::vector<std::string> prefix;  // what starts the program
        int signum;
    };
    const std::vector<ignoring> cases = {
        {"nohup", {"nohup"}, SIGHUP},
        {"trap '' USR1", {"/bin/sh", "-c", "trap '' USR1; exec \"$0\" \"$@\""}, SIGUSR1},
        {"trap '' PWR", {"/bin/sh", "-c", "trap '' PWR; exec \"$0\" \"$@\""}, SIGPWR},
    };
    const std::string rmc = checked_line("GPRMC,120000,A,4807.000,N,01131.000,E,0.0,0.0,140524,,,A");
    for (const ignoring& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fifo = dir_ / "receiver";
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const fs::path recording = dir_ / "rec.log";
        fs::remove(recording);
        std::vector<std::string> args = c.prefix;
        for (const std::string& a :
             {NMEAMON, std::string("--headless"), "--com1=file:" + fifo.string(), "--record=" + recording.string()})
            args.push_back(a);
        const fs::path err = dir_ / "err";
        child_process program(args, err.string(), PATIENCE_MS);
        ASSERT_EQ(::write(writer, rmc.data(), rmc.size()), static_cast<ssize_t>(rmc.size()));
        ASSERT_TRUE(eventually_within(PATIENCE_MS, SLICE_MS, [&] { return read_file(recording) == rmc; }))
            << read_file(err);
        program.signal(c.signum);
        // Still recording after the signal has been taken.
        ASSERT_EQ(::write(writer, rmc.data(), rmc.size()), static_cast<ssize_t>(rmc.size()));
        ASSERT_TRUE(eventually_within(PATIENCE_MS, SLICE_MS, [&] { return read_file(recording) == rmc + rmc; }))
            << read_file(err);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), 0) << read_file(err);
        ::close(writer);
    }
}

// ---- every output tells the same run -------------------------------------------

// How often `needle` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One run of each capture with every output: the report, the GPX track,
// the log and the data files count the same epochs, fixes, points, changes
// of the fix and problems. The JSON's epochs are read here line by line.
TEST(OutputsAgree, OnEveryCaptureOfTheCorpus) {
    SKIP_WITHOUT_CORPUS();
    temp_dir dir("agree");
    const std::regex epochs_line(R"re(\n  epochs +([0-9]+), ([0-9]+|none) with a fix\n)re");
    const std::regex summary_counts(R"re("epochs":([0-9]+),"fixes":([0-9]+))re");
    const std::regex problem_row(R"re(\n  (framing|layout|values|cycles|epochs|talkers) +([0-9]+), first)re");
    const std::regex json_problem(R"re(\{"kind":"([a-z]+)","count":([0-9]+),)re");
    for (const fs::path& capture : corpus_logs()) {
        SCOPED_TRACE(capture.filename().string());
        const fs::path report = dir / "report.txt", gpx = dir / "run.gpx", log = dir / "run.log",
                       json = dir / "run.json", csv = dir / "run.csv";
        for (const fs::path& p : {report, gpx, log, json, csv}) fs::remove(p);
        const std::string command = "exec '" + NMEAMON + "' --headless --fast --report --gpx='" + gpx.string() +
                                    "' --log='" + log.string() + "' --json='" + json.string() + "' --csv='" +
                                    csv.string() + "' --com1=file:'" + capture.string() + "' >'" + report.string() +
                                    "'";
        child_process program({"/bin/sh", "-c", command}, (dir / "err").string(), PATIENCE_MS);
        ASSERT_EQ(program.wait(), 0) << read_file(dir / "err");
        const std::string report_text = read_file(report), json_text = read_file(json);

        // The JSON's epochs, one a line: those with a fix, and the changes.
        std::size_t epochs = 0, fixes = 0, points = 0, acquired = 0, lost = 0;
        bool valid = false;
        for (const std::string& line : lines_of(json_text)) {
            if (!line.starts_with("{\"time\":")) continue;
            ++epochs;
            const bool fix = line.find("\"fix\":\"none\"") == std::string::npos;
            fixes += fix ? 1 : 0;
            // A point needs a position and a whole date and time.
            const std::string timed = "{\"time\":\"";
            const bool dated =
                line.starts_with(timed) &&
                line.substr(timed.size(), line.find('"', timed.size()) - timed.size()).find('T') != std::string::npos;
            if (fix && dated && line.find("\"lat\":null") == std::string::npos) ++points;
            acquired += fix && !valid ? 1 : 0;
            lost += !fix && valid ? 1 : 0;
            valid = fix;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(json_text, m, summary_counts)) << json_text.substr(0, 400);
        EXPECT_EQ(std::stoul(m[1]), epochs);
        EXPECT_EQ(std::stoul(m[2]), fixes);
        ASSERT_TRUE(std::regex_search(report_text, m, epochs_line)) << report_text;
        EXPECT_EQ(std::stoul(m[1]), epochs);
        EXPECT_EQ(m[2] == "none" ? 0 : std::stoul(m[2]), fixes);
        EXPECT_EQ(lines_of(read_file(csv)).size(), epochs + 1) << "a header and a row an epoch";
        EXPECT_EQ(occurrences(read_file(gpx), "<trkpt "), points);
        const std::string log_text = read_file(log);
        EXPECT_EQ(occurrences(log_text, ": fix acquired"), acquired) << log_text;
        EXPECT_EQ(occurrences(log_text, ": fix lost"), lost) << log_text;
        // The receiver's problems, kind by kind, with their counts.
        std::vector<std::string> in_report, in_json;
        for (auto it = std::sregex_iterator(report_text.begin(), report_text.end(), problem_row);
             it != std::sregex_iterator(); ++it)
            in_report.push_back((*it)[1].str() + " " + (*it)[2].str());
        for (auto it = std::sregex_iterator(json_text.begin(), json_text.end(), json_problem);
             it != std::sregex_iterator(); ++it)
            in_json.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(in_report, in_json);
    }
}

}  // namespace
