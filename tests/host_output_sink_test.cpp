// The bounded writer of the run's outputs: a reader that stalls costs bytes,
// never a wait, and the loss is counted exactly and said in the file itself
// once the reader takes again, and on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/machine_log.h"
#include "host/output_files.h"
#include "host/output_sink.h"
#include "tests/support/files.h"
#include "tests/support/machine_harness.h"

namespace {

using ::testing::HasSubstr;

// Everything the pipe holds now.
std::string drain_pipe(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

TEST(OutputSink, AStalledReaderLosesWhatFindsTheBufferFullAndIsToldAtTheEnd) {
    machine_reset_for_tests();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    // A pipe larger than the buffer, so that the buffer and the note both
    // fit once the reader has emptied it.
    (void)::fcntl(ends[1], F_SETPIPE_SZ, 4 * output_sink::BUFFER_SIZE);
    const auto pipe_size = static_cast<std::size_t>(::fcntl(ends[1], F_GETPIPE_SZ));
    if (pipe_size <= output_sink::BUFFER_SIZE) GTEST_SKIP() << "pipes here hold at most " << pipe_size << " bytes";

    // Numbered lines, more than the pipe and the buffer hold together.
    std::string stream;
    for (int i = 0; stream.size() < pipe_size + output_sink::BUFFER_SIZE + 10'000; ++i)
        stream += "line " + std::to_string(i) + "\n";
    auto sink = std::make_unique<output_sink>();
    sink_open(*sink, ends[1], "--trace", "t.fifo", "trace behind: %llu bytes lost\n");
    for (std::size_t at = 0; at < stream.size(); at += 100)
        sink_write(*sink, stream.data() + at, std::min<std::size_t>(100, stream.size() - at));
    // The reader takes again before the close: what the pipe took, and
    // then what the buffer held, the next BUFFER_SIZE bytes.
    std::string read = drain_pipe(ends[0]);
    const std::size_t kept = read.size() + output_sink::BUFFER_SIZE;
    ASSERT_LT(kept, stream.size());
    const std::size_t lost = stream.size() - kept;
    EXPECT_EQ(sink->lost, lost);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sink_close(*sink));
    const std::string err = ::testing::internal::GetCapturedStderr();
    read += drain_pipe(ends[0]);
    const std::string cut = stream.substr(0, kept);
    const std::string note =
        (cut.back() == '\n' ? "" : "\n") + std::string("trace behind: ") + std::to_string(lost) + " bytes lost\n";
    EXPECT_TRUE(read == cut + note) << read.substr(read.size() - 200);
    EXPECT_THAT(err,
                HasSubstr("--trace=t.fifo: the reader does not keep up: " + std::to_string(lost) + " bytes lost\n"));
    ::close(ends[0]);
    machine_reset_for_tests();
}

TEST(OutputSink, AReaderThatKeepsUpGetsEveryByteAndNoNote) {
    machine_reset_for_tests();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    auto sink = std::make_unique<output_sink>();
    sink_open(*sink, ends[1], "--log", "l.fifo", "lost %llu\n");
    std::string read;
    std::string stream;
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "event " + std::to_string(i) + "\n";
        stream += line;
        sink_write(*sink, line.data(), line.size());
        if (i % 100 == 0) read += drain_pipe(ends[0]);
    }
    EXPECT_TRUE(sink_close(*sink));
    read += drain_pipe(ends[0]);
    EXPECT_TRUE(read == stream);
    ::close(ends[0]);
    machine_reset_for_tests();
}

// The log's own word of a loss is one of its lines, with its time and
// process, after what did go out; the count is what the reader missed.
TEST(OutputSink, ALogThatLostLinesSaysSoAsItsLastLine) {
    machine_reset_for_tests();
    output_files_reset();
    temp_dir dir("output-sink");
    const std::string fifo = (dir / "log.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    (void)::fcntl(reader, F_SETPIPE_SZ, 4 * output_sink::BUFFER_SIZE);
    std::string error;
    ASSERT_TRUE(machine_log_open(fifo.c_str(), "nmeamon", error)) << error;
    // "2025-01-01 12:00:00.123 nmeamon[PID]: " before each event.
    const std::size_t head =
        std::string("2025-01-01 12:00:00.123 nmeamon[]: ").size() + std::to_string(::getpid()).size();
    std::size_t total = 0;
    for (int i = 0; i < 20'000; ++i) {
        machine_log("event %d", i);
        total += head + ("event " + std::to_string(i) + "\n").size();
    }
    std::string read = drain_pipe(reader);
    ::testing::internal::CaptureStderr();
    machine_log_close();
    const std::string err = ::testing::internal::GetCapturedStderr();
    read += drain_pipe(reader);
    ::close(reader);

    ASSERT_FALSE(read.empty());
    const std::size_t last_start = read.rfind('\n', read.size() - 2) + 1;
    const std::string last = read.substr(last_start);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(last, m,
                         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{3} nmeamon\\[[0-9]+\\]: log: the "
                                    "reader does not keep up: ([0-9]+) bytes lost\n")))
        << last;
    // What went out before the note, without the line end the note may
    // have added after a line cut short.
    std::size_t received = last_start;
    const std::vector<std::string> lines = lines_of(read.substr(0, received));
    ASSERT_FALSE(lines.empty());
    const std::size_t k = lines.size() - 1;
    if (lines[k].size() != head + ("event " + std::to_string(k)).size()) --received;
    EXPECT_GT(std::stoull(m[1].str()), 0u);
    EXPECT_EQ(std::stoull(m[1].str()), total - received);
    EXPECT_THAT(err, HasSubstr("--log=" + fifo + ": the reader does not keep up: " + m[1].str() + " bytes lost\n"));
    // The lines before it are the events in order, each whole.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        ASSERT_THAT(lines[i], ::testing::EndsWith("]: event " + std::to_string(i))) << i;
    machine_reset_for_tests();
}

}  // namespace
