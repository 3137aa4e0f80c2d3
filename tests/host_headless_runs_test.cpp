// The real program run headless on the host's side of its lines: a capture
// recorded with --record, the machine's log, and a pseudo-terminal pair as
// the serial device, with the test playing the receiver on its master side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_text.h"
#include "tests/support/corpus.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/sample_sentences.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int PATIENCE_MS = 10'000;
constexpr int SLICE_MS = 20;

const std::string RMC = sample::line_of(sample::RMC);
const std::string GGA = sample::line_of(sample::GGA);
const std::string GSA = sample::line_of(sample::GSA);

// Polls `done` until it holds or the patience runs out.
bool eventually(const std::function<bool()>& done, int patience_ms = PATIENCE_MS) {
    return eventually_within(patience_ms, SLICE_MS, done);
}

// A run of the program in a child process, standard error kept in a file.
class program_run : public child_process {
public:
    program_run(const fs::path& dir, std::vector<std::string> args)
        : child_process(with_program(std::move(args)), (dir / "stderr").string(), PATIENCE_MS),
          error_path_(dir / "stderr") {}

    std::string error() const { return read_file(error_path_); }

private:
    static std::vector<std::string> with_program(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(NMEAMON_BIN_DIR) + "/nmeamon");
        return args;
    }
    fs::path error_path_;
};

class HeadlessRun : public ::testing::Test {
protected:
    temp_dir dir_{"term-run"};
};

// ---- --record ---------------------------------------------------------------

TEST_F(HeadlessRun, RecordHoldsWhatTheLineDeliveredAndAppends) {
    SKIP_WITHOUT_CORPUS();
    // A real capture larger than the recording's buffer, as its replay
    // delivers it: without the notes of its header.
    const fs::path capture = fs::path(NMEAMON_CORPUS_DIR) / "bundg_zeus_9.log";
    const std::string bytes = without_notes(read_file(capture));
    ASSERT_GT(bytes.size(), 64u * 1024u);
    const fs::path recording = dir_ / "session.log";
    for (int run = 1; run <= 2; ++run) {
        program_run program(dir_, {"--headless", "--com1=file:" + capture.string(), "--record=" + recording.string()});
        ASSERT_EQ(program.wait(), 0) << program.error();
        EXPECT_EQ(program.error(), "");
    }
    const std::string recorded = read_file(recording);
    ASSERT_EQ(recorded.size(), 2 * bytes.size());
    EXPECT_TRUE(recorded == bytes + bytes) << "the recording differs from the capture twice over";
}

TEST_F(HeadlessRun, ARecordingReplaysAsTheSessionItRecorded) {
    const fs::path capture = dir_ / "in.log";
    std::ofstream(capture, std::ios::binary) << RMC << GGA << GSA;
    const fs::path recording = dir_ / "rec.log";
    const fs::path first_screen = dir_ / "first";
    const fs::path second_screen = dir_ / "second";
    {
        program_run program(dir_, {"--headless", "--com1=file:" + capture.string(), "--record=" + recording.string(),
                                   "--screen-out=" + first_screen.string()});
        ASSERT_EQ(program.wait(), 0) << program.error();
    }
    {
        program_run program(
            dir_, {"--headless", "--com1=file:" + recording.string(), "--screen-out=" + second_screen.string()});
        ASSERT_EQ(program.wait(), 0) << program.error();
    }
    EXPECT_THAT(read_file(first_screen), HasSubstr("$GPGSA,A,3,04,05"));
    EXPECT_EQ(read_file(second_screen), read_file(first_screen));
}

TEST_F(HeadlessRun, ATcpBurstReachesTheRecordingWhole) {
    int port = 0;
    const int listener = loopback_listener(1, port);
    ASSERT_GE(listener, 0);
    const fs::path recording = dir_ / "rec.log";
    program_run program(
        dir_, {"--headless", "--com1=tcp:127.0.0.1:" + std::to_string(port), "--record=" + recording.string()});
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(client, 0);
    std::string burst;
    for (int i = 0; burst.size() < 30'000; ++i) burst += GGA.substr(0, GGA.size() - 2) + std::to_string(i) + "\r\n";
    ASSERT_EQ(::write(client, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    EXPECT_TRUE(eventually([&] { return read_file(recording).size() >= burst.size(); })) << read_file(recording).size();
    EXPECT_TRUE(read_file(recording) == burst) << "the recording differs from what was sent";
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.error();
    ::close(client);
    ::close(listener);
}

TEST_F(HeadlessRun, AFifoWhoseWriterPausesIsALiveCaptureThatTermEnds) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path recording = dir_ / "rec.log";
    program_run program(dir_, {"--headless", "--com1=file:" + fifo.string(), "--record=" + recording.string()});
    int writer = -1;
    // A FIFO takes a writer once its reader is there.
    ASSERT_TRUE(eventually_within(PATIENCE_MS, 10, [&] {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    ASSERT_EQ(::write(writer, RMC.data(), RMC.size()), static_cast<ssize_t>(RMC.size()));
    ASSERT_TRUE(eventually_within(PATIENCE_MS, 10, [&] { return read_file(recording) == RMC; }));
    // The writer is silent and still there: TERM is answered all the same.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.error();
    ::close(writer);
}

// A device the run held for exclusive use is given back at its end, also
// when the run is ended while it is still starting: a tty keeps exclusive
// mode while any other process still has it open, which would leave it busy
// for the next program that opens it.
TEST_F(HeadlessRun, ADeviceHeldExclusivelyIsGivenBackAtTheEnd) {
    std::string slave;
    const int master = open_pseudo_terminal(slave);
    ASSERT_GE(master, 0);
    // Another reader of the device, which stays after the run.
    const device_witness other(slave);
    ASSERT_TRUE(other.opened());
    const auto exclusive = [&] { return other.exclusive(); };
    ASSERT_FALSE(exclusive());
    const fs::path log = dir_ / "run.log";
    program_run program(dir_, {"--headless", "--com1=" + slave, "--log=" + log.string()});
    // Ended as soon as it holds the device, at start-up or later.
    ASSERT_TRUE(eventually_within(PATIENCE_MS, 1, exclusive)) << program.error();
    program.signal(SIGTERM);
    program.wait();
    EXPECT_FALSE(exclusive()) << program.error();
    ::close(master);
}

// A FIFO whose reader never reads: the recording falls behind, counts what it
// loses and says so, and TERM still ends the run; the lost bytes fail it.
TEST_F(HeadlessRun, ARecordingIntoAStalledFifoLosesBytesButNeverHoldsTheRunUp) {
    const fs::path capture = dir_ / "in.log";
    std::ofstream(capture, std::ios::binary) << RMC << GGA << GSA;
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const fs::path log = dir_ / "machine.log";
    program_run program(dir_, {"--headless", "--fast", "--loop", "--com1=file:" + capture.string(),
                               "--record=" + fifo.string(), "--log=" + log.string()});
    EXPECT_TRUE(eventually([&] { return read_file(log).find("recording behind") != std::string::npos; }))
        << read_file(log);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 5) << program.error();
    EXPECT_THAT(program.error(), ContainsRegex("nmeamon: --record=.*fifo: recording behind: [1-9][0-9]* bytes lost\n"));
    EXPECT_THAT(read_file(log), ContainsRegex("recording behind: [1-9][0-9]* bytes lost"));
    ::close(reader);
}

// ---- the end of a headless run ------------------------------------------------

// A script shorter than the capture beside it: the run ends when both are
// done, with the capture's last sentence on the screen.
TEST_F(HeadlessRun, AScriptedRunEndsOnlyWhenItsCaptureHasBeenReplayed) {
    const fs::path capture = dir_ / "in.log";
    {
        std::ofstream out(capture, std::ios::binary);
        for (int i = 0; i < 40; ++i) out << RMC << GGA;
        out << GSA;
    }
    const fs::path script = dir_ / "script";
    std::ofstream(script) << "key Esc\n";
    const fs::path screen = dir_ / "screen";
    program_run program(dir_, {"--headless", "--com1=file:" + capture.string(), "--script=" + script.string(),
                               "--screen-out=" + screen.string()});
    ASSERT_EQ(program.wait(), 0) << program.error();
    // The capture's last sentence, which comes after every other, is shown.
    EXPECT_THAT(read_file(screen), HasSubstr("\"" + std::string(sample::GSA) + "\"")) << read_file(screen);
}

// ---- --log --------------------------------------------------------------------

TEST_F(HeadlessRun, LogHasEveryConnectAndDropAsItHappens) {
    int port = 0;
    const int listener = loopback_listener(4, port);
    ASSERT_GE(listener, 0);
    const std::string line = "tcp:127.0.0.1:" + std::to_string(port);
    const fs::path log = dir_ / "machine.log";
    program_run program(dir_, {"--headless", "--com1=" + line, "--log=" + log.string()});
    // Each connection is dropped at once: far quicker than any sampling.
    constexpr int DROPS = 2;
    for (int i = 0; i < DROPS; ++i) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(client, 0);
        ::close(client);
    }
    const std::string connected = "COM1: " + line + " connected";
    const std::string closed = "COM1: " + line + ": connection closed, again in ";
    ASSERT_TRUE(eventually([&] {
        const std::string text = read_file(log);
        std::size_t closes = 0;
        for (std::size_t at = text.find(closed); at != std::string::npos; at = text.find(closed, at + 1)) ++closes;
        return closes == DROPS;
    })) << read_file(log);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.error();
    const std::string text = read_file(log);
    std::size_t connects = 0;
    for (std::size_t at = text.find(connected); at != std::string::npos; at = text.find(connected, at + 1)) ++connects;
    EXPECT_EQ(connects, static_cast<std::size_t>(DROPS)) << text;
    ::close(listener);
}

TEST_F(HeadlessRun, LogHasStartTheLinesStatesAndExitEachTimestamped) {
    const fs::path capture = dir_ / "in.log";
    std::ofstream(capture, std::ios::binary) << RMC << GGA;
    const fs::path log = dir_ / "machine.log";
    for (int run = 0; run < 2; ++run) {
        program_run program(dir_, {"--headless", "--com1=file:" + capture.string(), "--log=" + log.string()});
        ASSERT_EQ(program.wait(), 0) << program.error();
    }
    const std::vector<std::string> lines = lines_of(read_file(log));
    ASSERT_EQ(lines.size(), 10u) << read_file(log);
    const std::string stamp = R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} nmeamon\[[0-9]+\]: )";
    for (int run = 0; run < 2; ++run) {
        const auto at = static_cast<std::size_t>(5 * run);
        EXPECT_THAT(lines[at], ContainsRegex(stamp + "start: nmeamon [0-9.]+, headless$"));
        EXPECT_THAT(lines[at + 1], ContainsRegex(stamp + "COM1: file:.*in.log 0%$"));
        // The capture's one epoch ends with the input, before the run does.
        EXPECT_THAT(lines[at + 2], ContainsRegex(stamp + "COM1: fix acquired at 12:35:19 UTC: 3D fix, "));
        EXPECT_THAT(lines[at + 3], ContainsRegex(stamp + "COM1: file:.*in.log 100%, end of file$"));
        EXPECT_THAT(lines[at + 4], ContainsRegex(stamp + "exit 0: COM1 4800 8N1 DTR OUT2 \\| .* \\| in " +
                                                 std::to_string(RMC.size() + GGA.size()) + " out 0"));
    }
}

// ---- a pseudo-terminal as the serial device --------------------------------------

// The receiver's side of a pseudo-terminal pair, reached through a link that
// stands for the device's name, so that the device can vanish and come back
// under the same name.
class ProgramOnPty : public HeadlessRun {
protected:
    void SetUp() override {
        HeadlessRun::SetUp();
        device_ = dir_ / "gps";
        plug_in();
        // The far end starts at settings a receiver would not use.
        termios t{};
        ASSERT_EQ(::tcgetattr(master_, &t), 0);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
        ASSERT_EQ(::tcsetattr(master_, TCSANOW, &t), 0);
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        HeadlessRun::TearDown();
    }

    void plug_in() {
        // Close-on-exec: the program must not hold the receiver's side open.
        std::string slave;
        master_ = open_pseudo_terminal(slave);
        ASSERT_GE(master_, 0);
        fs::remove(device_);
        fs::create_symlink(slave, device_);
    }

    void unplug() {
        ::close(master_);
        master_ = -1;
        fs::remove(device_);
    }

    // True once the device is at 4800 baud 8N1 in raw mode (the master side
    // reads the slave's settings).
    bool at_receiver_settings() const {
        termios t{};
        if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return false;
        return ::cfgetispeed(&t) == B4800 && ::cfgetospeed(&t) == B4800 && (t.c_cflag & CSIZE) == CS8 &&
               (t.c_cflag & (PARENB | CSTOPB)) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
    }

    void send(const std::string& text) const {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Standard headless options with every output file in the test's folder.
    std::vector<std::string> options() const {
        return {"--headless",
                "--com1=" + device_.string(),
                "--screen-out=" + (dir_ / "screen").string(),
                "--trace=" + (dir_ / "trace").string(),
                "--record=" + (dir_ / "record").string(),
                "--log=" + (dir_ / "log").string()};
    }

    bool recorded(const std::string& text) const { return read_file(dir_ / "record").find(text) != std::string::npos; }

    // Once `sent` is in the recording, one more line end is sent and waited
    // for: it arrives in a later halt than `sent`, so by then the program
    // has drained and drawn `sent` and a signal cannot overtake it.
    bool drawn(const std::string& sent) const {
        if (!eventually([&] { return recorded(sent); })) return false;
        send("\r\n");
        return eventually([&] { return recorded(sent + "\r\n"); });
    }
    bool logged(const std::string& text) const { return read_file(dir_ / "log").find(text) != std::string::npos; }

    // The device at 4800 8N1 because the program set its port up: the log's
    // line of the settings it programmed. Until then the device sits at the
    // same settings, as a receiver expects, and bytes sent would reach a
    // UART whose receiver the program has not enabled yet.
    bool set_up_by_the_program() const {
        return at_receiver_settings() && logged("COM1: " + device_.string() + " 4800 8N1\n");
    }

    fs::path device_;
    int master_ = -1;
};

TEST_F(ProgramOnPty, TheProgramSetsTheLineUpAndShowsTheReceiversSentences) {
    program_run program(dir_, options());
    ASSERT_TRUE(eventually([&] { return set_up_by_the_program(); })) << "the device never came to 4800 8N1";
    send(RMC + GGA);
    // The recording is flushed within a second of the bytes' arrival.
    ASSERT_TRUE(drawn(RMC + GGA)) << read_file(dir_ / "record");
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(), 0) << program.error();
    EXPECT_EQ(program.error(), "");

    const std::string screen = read_file(dir_ / "screen");
    EXPECT_THAT(screen, HasSubstr("\"" + std::string(sample::RMC) + "\""));
    EXPECT_THAT(screen, HasSubstr("\"" + std::string(sample::GGA) + "\""));
    // The program programmed the UART for the receiver: divisor 24, 8N1.
    EXPECT_THAT(read_file(dir_ / "trace"), HasSubstr("uart 0x03f8 dll=0x18 dlm=0x00 lcr=0x03"));
}

TEST_F(ProgramOnPty, ADeviceThatGoesAndComesBackIsSurvived) {
    program_run program(dir_, options());
    ASSERT_TRUE(eventually([&] { return set_up_by_the_program(); }));
    send(RMC);
    ASSERT_TRUE(eventually([&] { return recorded(RMC); }));

    unplug();
    ASSERT_TRUE(eventually([&] { return logged("COM1: " + device_.string() + ": waiting for the device"); }))
        << read_file(dir_ / "log");
    plug_in();
    // The device is found again and set up as the UART was left.
    ASSERT_TRUE(eventually([&] { return at_receiver_settings(); })) << read_file(dir_ / "log");
    send(GSA);
    ASSERT_TRUE(drawn(RMC + GSA)) << read_file(dir_ / "record");
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(), 0) << program.error();

    EXPECT_THAT(read_file(dir_ / "screen"), HasSubstr("\"" + std::string(sample::GSA) + "\""));
    const std::string log = read_file(dir_ / "log");
    const std::size_t gone = log.find(": waiting for the device");
    ASSERT_NE(gone, std::string::npos);
    EXPECT_NE(log.find("COM1: " + device_.string() + " 4800 8N1", gone), std::string::npos) << log;
    EXPECT_THAT(log, HasSubstr("exit 0: "));
}

// Headless there is nobody to watch a device being waited for: a missing
// one is refused at start with the reason (a terminal waits for it).
TEST_F(ProgramOnPty, AMissingDeviceIsRefusedAtStartWhenHeadless) {
    unplug();
    program_run program(dir_, options());
    EXPECT_EQ(program.wait(), 2);
    EXPECT_EQ(program.error(), "nmeamon: --com1=" + device_.string() + ": no such device\n");
}

// Another program's exclusive mode is respected even by root: the device is
// busy with its holder named (headless, a busy device is refused at start),
// until --share opens it anyway, warning that the bytes will be split. The
// test holds the pseudo-terminal's other end, as the program that plays the
// receiver does, and is never the one named. The holder's name comes from
// outside and reaches standard error escaped.
TEST_F(ProgramOnPty, AnExclusiveHoldIsBusyNamingItsHolderUntilShare) {
    const holder_process other(device_.string(), {.name = "gps\033]0;x\a", .exclusive = true});
    ASSERT_TRUE(other.held());
    const std::string holder = "gps\\x1B]0;x\\x07, pid " + std::to_string(other.pid());
    const std::string self = ", pid " + std::to_string(::getpid());
    {
        program_run program(dir_, options());
        EXPECT_EQ(program.wait(), 2);
        EXPECT_THAT(program.error(), HasSubstr(device_.string() + ": held by " + holder + "; close it or use --share"));
        EXPECT_THAT(program.error(), Not(HasSubstr(self)));
        EXPECT_EQ(program.error().find_first_of("\033\a"), std::string::npos);
        EXPECT_FALSE(at_receiver_settings()) << "the held device was set up";
    }
    std::vector<std::string> shared = options();
    shared.push_back("--share");
    program_run program(dir_, shared);
    const std::string opened =
        "COM1: " + device_.string() + " 4800 8N1, also open by " + holder + ": bytes will be split";
    ASSERT_TRUE(eventually([&] { return at_receiver_settings() && logged(opened + "\n"); })) << read_file(dir_ / "log");
    send(GGA);
    ASSERT_TRUE(drawn(GGA)) << read_file(dir_ / "record");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.error();
    const std::string log = read_file(dir_ / "log");
    // Opened as a receiver expects (4800 8N1) before the program sets the
    // port up, and said so; then as the program set it up.
    EXPECT_THAT(log, HasSubstr(opened + " (before the program sets the port up)\n"));
    EXPECT_THAT(log, Not(HasSubstr(self))) << log;
}

}  // namespace
