// The built program's --report: its report of regular files, a FIFO and a
// character device at the end of a run, and the option's refusals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/options.h"
#include "tests/support/child_process.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"
#include "tests/support/report_text.h"

namespace {

using ::testing::HasSubstr;

const std::string NMEAMON = std::string(NMEAMON_BIN_DIR) + "/nmeamon";
constexpr int PATIENCE_MS = 10'000;

// Runs `args` through a shell with standard output into `out` and standard
// error into `err`; the exit status.
int run_with_output(const std::string& args, const std::string& out, const std::string& err) {
    // exec replaces the shell with the program, so the status is the program's own. The shell
    // splits `args` at blanks, so a path in it must hold none.
    child_process child({"/bin/sh", "-c", "exec " + args + " >" + out}, err, 60000);
    return child.wait();
}

TEST(Report, TheProgramReportsItsCapturesAtTheEnd) {
    SKIP_WITHOUT_CORPUS();
    temp_dir dir("report");
    const std::string first = std::string(NMEAMON_CORPUS_DIR) + "/magellan-ec10.log";
    const std::string second = std::string(NMEAMON_CORPUS_DIR) + "/firefly-II.log";
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    // `out` is compared whole, so nothing but the two reports may reach standard output. A report
    // ends with a line end, and the "\n" between them makes the blank line.
    const int status = run_with_output(NMEAMON + " --headless --fast --com1=file:" + first + " --com2=file:" + second +
                                           " --report --screen-out=/dev/null",
                                       out, err);
    EXPECT_EQ(status, 0) << read_file(err);
    // Both captures, in the order of their ports, as the report reads them.
    EXPECT_EQ(read_file(out), report_of(first) + "\n" + report_of(second));
}

TEST(Report, AFifoIsReportedAsItsReplayReadItAndTheRunEndsWithIt) {
    SKIP_WITHOUT_CORPUS();
    temp_dir dir("report");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read into memory first: a FIFO gives its bytes once, so the expected report has to come from
    // this copy.
    const std::string capture = read_file(std::string(NMEAMON_CORPUS_DIR) + "/magellan-ec10.log");
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    // Started directly and not with run_with_output(), which waits for the end: here the test has
    // to feed the FIFO while the program runs.
    child_process program(
        {"/bin/sh", "-c",
         "exec " + NMEAMON + " --headless --fast --com1=file:" + fifo + " --report --screen-out=/dev/null >" + out},
        err, PATIENCE_MS);
    int writer = -1;
    // A FIFO takes a writer once its reader is there.
    ASSERT_TRUE(eventually_within(PATIENCE_MS, 10, [&] {
        // With O_NONBLOCK the open fails while no reader has the FIFO open, so it can be tried
        // again. A blocking open would hang the test if the program did not open its side.
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    ::fcntl(writer, F_SETFL, 0);
    // The descriptor is blocking again here, so one write delivers a capture larger than the
    // pipe's buffer in full. Non-blocking, it could stop short.
    ASSERT_EQ(::write(writer, capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
    ::close(writer);
    // The run ends with the FIFO's end, not waiting to open it again.
    EXPECT_EQ(program.wait(), 0) << read_file(err);
    // The FIFO's path goes in as the name, since the report's heading carries it.
    EXPECT_EQ(read_file(out), report_of_bytes(capture, fifo.c_str()));
}

TEST(Report, AnEndlessDeviceIsReportedAsFarAsItWasReadAndTermEndsTheRun) {
    temp_dir dir("report");
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    child_process program(
        {"/bin/sh", "-c",
         "exec " + NMEAMON + " --headless --fast --com1=file:/dev/zero --report --screen-out=/dev/null >" + out},
        err, PATIENCE_MS);
    // Time for the program to start and read something: the stretch expected below needs at least
    // one byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The signal reaches the program itself because exec left no shell between.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << read_file(err);
    const std::string report = read_file(out);
    // How many bytes were read depends on timing, so the figures are left out and the text around
    // them is matched.
    EXPECT_THAT(report, HasSubstr("file:/dev/zero\n  bytes       "));
    EXPECT_THAT(report, HasSubstr(", the run ended before the capture did\n"));
    EXPECT_THAT(report, HasSubstr("\n  sentences   0: "));
    // Zeros hold neither a start character nor a line end, so the whole input is one binary
    // stretch, however many reads it took.
    EXPECT_THAT(report, HasSubstr(" in 1 stretch\n"));
}

TEST(Report, TheOptionNeedsACaptureAndTakesNoValue) {
    struct refusal {
        std::vector<std::string> args;
        // A part of the expected error text, not the whole of it.
        const char* message;
    };
    // No capture at all, a port whose source is not a file, and a value given although a capture
    // is there.
    const std::vector<refusal> refusals = {
        {{"--report"}, "--report needs a capture: --comN=file:PATH"},
        {{"--headless", "--com1=demo", "--report"}, "--report needs a capture"},
        {{"--report=yes", "--com1=file:x"}, "--report takes no value"},
    };
    for (const refusal& r : refusals) {
        std::vector<std::string> text = {"nmeamon"};
        text.insert(text.end(), r.args.begin(), r.args.end());
        // These pointers lead into the strings of `text`, so `text` has to be complete before the
        // loop and must not change until the parse is over.
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(a.data());
        // Ends the list as main()'s argv does. The count passed below comes from `text` and leaves
        // it out.
        argv.push_back(nullptr);
        machine_options options{};
        std::string error;
        EXPECT_FALSE(parse_machine_options(static_cast<int>(text.size()), argv.data(), options, error));
        EXPECT_THAT(error, HasSubstr(r.message));
    }
    // The program itself: a usage error, before anything runs.
    temp_dir dir("report");
    const std::string err = (dir / "err").string();
    EXPECT_EQ(run_with_output(NMEAMON + " --headless --com1=none --report", "/dev/null", err), 2);
    EXPECT_THAT(read_file(err), HasSubstr("--report needs a capture"));
}

}  // namespace
