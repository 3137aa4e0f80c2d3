// The real program in a real terminal: on a pseudo-terminal the test reads
// and types on, with a second pair as the receiver's serial line; and in
// tmux, switching screens, resizing, and leaving the terminal as it was with
// the last screen on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_text.h"
#include "tests/support/child_process.h"
#include "tests/support/corpus.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/sample_sentences.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int PATIENCE_MS = 10'000;
constexpr int SLICE_MS = 20;
// tmux is asked for its pane at most this often.
constexpr int TMUX_SLICE_MS = 100;
// The monitor's own rows, the status row below them left out.
constexpr std::size_t SCREEN_ROWS_SHOWN = 25;
constexpr unsigned short ROWS_WITH_STATUS = 26;
constexpr unsigned short COLUMNS = 80;
// Leaving the alternate screen, as xterm's description has it.
constexpr char LEAVE_ALTERNATE_SCREEN[] = "\x1b[?1049l";

const std::string RMC = sample::RMC;
// A sentence of no type the log knows, with line-drawing codes of the PC in
// it: it goes to the log's last row.
const std::string TXT = "$GPTXT,01,01,02,\xc4\xc4\xb3";

std::string program_path() { return std::string(NMEAMON_BIN_DIR) + "/nmeamon"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `text` with the characters a regular expression gives a meaning escaped.
std::string regex_quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

// A pseudo-terminal pair whose slave stands for the receiver's serial device.
struct receiver_pty {
    int master = -1;
    std::string slave;

    receiver_pty() { master = open_pseudo_terminal(slave); }
    ~receiver_pty() {
        if (master >= 0) ::close(master);
    }
    receiver_pty(const receiver_pty&) = delete;
    receiver_pty& operator=(const receiver_pty&) = delete;

    bool at_4800() const {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && ::cfgetispeed(&t) == B4800;
    }
};

// The program on a terminal of its own: what it draws is collected, what
// the test types goes to it, and the receiver's side is served alongside.
class program_in_terminal {
public:
    program_in_terminal(std::vector<std::string> args, receiver_pty* receiver, const char* locale = "C.UTF-8")
        : receiver_(receiver) {
        args.insert(args.begin(), program_path());
        winsize size{};
        size.ws_row = ROWS_WITH_STATUS;
        size.ws_col = COLUMNS;
        std::fflush(nullptr);
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm", 1);
            ::setenv("LC_ALL", locale, 1);
            ::unsetenv("ESCDELAY");
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (terminal_ >= 0) ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    }
    ~program_in_terminal() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) ::close(terminal_);
    }
    program_in_terminal(const program_in_terminal&) = delete;
    program_in_terminal& operator=(const program_in_terminal&) = delete;

    bool started() const { return pid_ > 0 && terminal_ >= 0; }

    // The banner is on the screen and the receiver's line at 4800 baud.
    bool banner_shown_at_4800(const receiver_pty& receiver) const {
        return output_.find("Hit Alt-F to exit") != std::string::npos && receiver.at_4800();
    }

    // Reads both sides until `done` holds; false when the patience ran out.
    bool serve_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd fds[2] = {{terminal_, POLLIN, 0}, {receiver_ != nullptr ? receiver_->master : -1, POLLIN, 0}};
            if (::poll(fds, 2, SLICE_MS) <= 0) continue;
            char buf[4096];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(terminal_, buf, sizeof buf);
                if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(receiver_->master, buf, sizeof buf);
                if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
            }
            // A hung-up terminal reads nothing more: only the exit is left.
            if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) reap();
        }
        return true;
    }

    // The receiver sends `text` and a line end.
    void receive(const std::string& text) const {
        const std::string line = text + "\r\n";
        ASSERT_EQ(::write(receiver_->master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Serves until the program has ended; its exit status, -1 if it did not.
    int wait_exit() {
        if (!serve_until([&] { return reap(); })) return -1;
        drain_terminal();
        return status_;
    }

    // The terminal's modes as the program left them.
    termios modes() const {
        termios t{};
        ::tcgetattr(terminal_, &t);
        return t;
    }

    const std::string& output() const { return output_; }
    const std::string& received() const { return received_; }

private:
    // What the program wrote before it ended and is still in the terminal.
    void drain_terminal() {
        char buf[4096];
        pollfd fd{terminal_, POLLIN, 0};
        while (::poll(&fd, 1, SLICE_MS) > 0 && (fd.revents & POLLIN)) {
            const ssize_t n = ::read(terminal_, buf, sizeof buf);
            if (n <= 0) return;
            output_.append(buf, static_cast<std::size_t>(n));
        }
    }

    bool reap() {
        if (status_ >= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    receiver_pty* receiver_;
    int terminal_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_;
    std::string received_;
};

TEST(ProgramInATerminal, TypedKeysReachTheReceiverAndTheLastScreenStaysAtExit) {
    receiver_pty receiver;
    ASSERT_FALSE(receiver.slave.empty());
    program_in_terminal program({"--com1=" + receiver.slave}, &receiver);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.serve_until([&] { return program.banner_shown_at_4800(receiver); })) << program.output();

    program.receive(RMC);
    program.receive(TXT);
    ASSERT_TRUE(program.serve_until([&] {
        return contains(program.output(), "\"" + RMC + "\"") && contains(program.output(), "$GPTXT,01,01,02,──│");
    })) << program.output();
    program.type("x\r");
    ASSERT_TRUE(program.serve_until([&] { return program.received() == "x\r"; })) << program.received();

    // The status line, below the screen, names the port and its line.
    const std::string status = "COM1 4800 8N1: " + receiver.slave;
    ASSERT_TRUE(program.serve_until([&] { return contains(program.output(), status); })) << program.output();

    program.type("\033f");
    ASSERT_EQ(program.wait_exit(), 0) << program.output();
    const termios after = program.modes();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));

    // After the alternate screen is left, the last screen is printed on the
    // user's own screen, one line a row, the cursor on the line below it.
    const std::size_t left = program.output().rfind(LEAVE_ALTERNATE_SCREEN);
    ASSERT_NE(left, std::string::npos) << program.output();
    const std::string after_exit = program.output().substr(left);
    EXPECT_THAT(after_exit, HasSubstr("\r\n\"" + RMC + "\"\r\n"));
    EXPECT_THAT(after_exit, HasSubstr("\r\n$GPTXT,01,01,02,──│\r\n"));
    EXPECT_THAT(after_exit, Not(HasSubstr(status))) << "the status line is not part of the screen";
    EXPECT_EQ(after_exit.substr(after_exit.size() - 2), "\r\n");
}

TEST(ProgramInATerminal, WithoutUtf8TheLastScreenIsInAsciiLookAlikes) {
    receiver_pty receiver;
    ASSERT_FALSE(receiver.slave.empty());
    program_in_terminal program({"--com1=" + receiver.slave}, &receiver, "C");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(
        program.serve_until([&] { return contains(program.output(), "Hit Alt-F to exit") && receiver.at_4800(); }));
    program.receive(TXT);
    ASSERT_TRUE(program.serve_until([&] { return contains(program.output(), "$GPTXT,01,01,02,--|"); }))
        << program.output();
    program.type("\033f");
    ASSERT_EQ(program.wait_exit(), 0);
    const std::size_t left = program.output().rfind(LEAVE_ALTERNATE_SCREEN);
    ASSERT_NE(left, std::string::npos);
    EXPECT_THAT(program.output().substr(left), HasSubstr("\r\n$GPTXT,01,01,02,--|\r\n"));
    for (const char c : program.output()) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a byte beyond ASCII";
}

TEST(ProgramInATerminal, ALineThatCanComeLaterIsWaitedForOnTheStatusLine) {
    const temp_dir dir("term");
    const std::string device = (dir / "gps").string();
    program_in_terminal program({"--com1=" + device}, nullptr);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.serve_until([&] {
        return contains(program.output(), "COM1 4800 8N1: /tmp/") &&
               contains(program.output(), "/gps: waiting for the device");
    })) << program.output();
    program.type("\033f");
    // Nothing was received: the device never came.
    EXPECT_EQ(program.wait_exit(), 4);
    // Said once on the terminal before the screen took it over.
    const std::string warning = "nmeamon: --com1=" + device + ": no such device yet; waiting for it to appear";
    EXPECT_LT(program.output().find(warning), program.output().find("\x1b[?1049h")) << program.output();
}

// ---- the machine's keys ------------------------------------------------------

constexpr char CTRL_A[] = "\x01";

TEST(TheMachinesKeys, CtrlATwiceTypesOneCtrlAAndAnUnknownKeyIsSaidAndGoesNowhere) {
    receiver_pty receiver;
    ASSERT_FALSE(receiver.slave.empty());
    program_in_terminal program({"--com1=" + receiver.slave}, &receiver);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.serve_until([&] { return program.banner_shown_at_4800(receiver); })) << program.output();
    program.type(std::string(CTRL_A) + CTRL_A + "a");
    ASSERT_TRUE(program.serve_until([&] { return program.received().size() >= 2; })) << program.received();
    EXPECT_EQ(program.received(), "\x01"
                                  "a");

    // Ctrl-A q: no command; the status line says so and the q goes nowhere.
    program.type(std::string(CTRL_A) + "q");
    ASSERT_TRUE(program.serve_until([&] { return contains(program.output(), "Ctrl-A q: unknown; Ctrl-A h for help"); }))
        << program.output();
    program.type("b");
    ASSERT_TRUE(program.serve_until([&] { return program.received().size() >= 3; })) << program.received();
    EXPECT_EQ(program.received(), "\x01"
                                  "ab");

    // While the prefix waits for its key, the status line says so.
    program.type(CTRL_A);
    ASSERT_TRUE(program.serve_until([&] { return contains(program.output(), "Ctrl-A: command key? (h: help)"); }))
        << program.output();
    program.type(std::string(CTRL_A) + "\033f");
    EXPECT_EQ(program.wait_exit(), 0) << program.output();
    EXPECT_EQ(program.received(), "\x01"
                                  "ab"
                                  "\x01");
}

// ---- tmux ----------------------------------------------------------------------

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of the test's own, on a private socket, killed at the end.
class tmux_server {
public:
    tmux_server() {
        // The socket is named after the server's own folder, which no
        // other server of this run or another has.
        socket_ = dir_.path().filename().string();
        // No status bar of tmux's own: the pane is the whole window.
        std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    }
    ~tmux_server() { (void)run("kill-server"); }
    tmux_server(const tmux_server&) = delete;
    tmux_server& operator=(const tmux_server&) = delete;

    // One tmux command; what it printed.
    std::string run(const std::string& command) const {
        const std::string line =
            "tmux -L " + socket_ + " -f '" + (dir_ / "tmux.conf").string() + "' " + command + " 2>&1";
        std::string out;
        if (std::FILE* pipe = ::popen(line.c_str(), "r")) {
            std::array<char, 4096> buf{};
            for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
            ::pclose(pipe);
        }
        return out;
    }

    // A session of 80x26 (or `rows`) running `shell_command`.
    void start(const std::string& shell_command, int rows = 26) const {
        (void)run("new-session -d -x 80 -y " + std::to_string(rows) + " -s t \"" + shell_command + "\"");
    }

    std::string screen() const { return run("capture-pane -p -t t"); }
    std::vector<std::string> rows() const { return lines_of(screen()); }
    void keys(const std::string& names) const { (void)run("send-keys -t t " + names); }

    // Waits until the pane shows `text` (or, with `shown` false, no longer does).
    bool wait_for(const std::string& text, bool shown = true) const {
        return eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return contains(screen(), text) == shown; });
    }

    const fs::path& dir() const { return dir_; }

private:
    temp_dir dir_{"tmux"};
    std::string socket_;
};

// The demo receiver in a tmux pane, its program in the C.UTF-8 locale.
std::string demo_command() { return "env LC_ALL=C.UTF-8 " + program_path() + " --com1=demo"; }

TEST(ProgramInTmux, ScreensKeysAndResizes) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    // The shell in the pane reports the program's exit status.
    const std::string status_file = (tmux.dir() / "status").string();
    tmux.start(demo_command() + "; echo \\$? > " + status_file);
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    // The status line is the 26th row.
    ASSERT_TRUE(tmux.wait_for("  load ")) << tmux.screen();
    std::vector<std::string> rows = tmux.rows();
    ASSERT_EQ(rows.size(), 26u) << tmux.screen();
    EXPECT_THAT(rows[25], ::testing::StartsWith("COM1 4800 8N1: demo ")) << rows[25];
    // The receiver's fix comes before the load and the counts (which, left
    // out whole, may not fit beside them in 80 columns).
    EXPECT_THAT(rows[25], ::testing::ContainsRegex("  3D fix, [0-9]+ used, HDOP [0-9.]+, [0-9]+ m  load [0-9]+%( |$)"))
        << rows[25];

    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("Hdg: ")) << tmux.screen();
    // The help printed on the speed screen stays until Alt-C clears it at
    // the next sentence.
    tmux.keys("F1");
    ASSERT_TRUE(tmux.wait_for("F2-Basic Speed Display")) << tmux.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_THAT(tmux.screen(), HasSubstr("F2-Basic Speed Display"));
    tmux.keys("M-c");
    ASSERT_TRUE(tmux.wait_for("F2-Basic Speed Display", false)) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();

    tmux.keys("F3");
    ASSERT_TRUE(tmux.wait_for(".....")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("Speed: ")));
    tmux.keys("F8");
    ASSERT_TRUE(tmux.wait_for("wpts=")) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("wpts=")));

    (void)tmux.run("resize-window -t t -x 70 -y 20");
    ASSERT_TRUE(tmux.wait_for("Terminal too small: need 80x24, have 70x20")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("$GP")));
    (void)tmux.run("resize-window -t t -x 80 -y 26");
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: demo ")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("Terminal too small")));

    tmux.keys("C-c");
    std::string status;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return !(status = read_file(status_file)).empty(); });
    EXPECT_EQ(status, "0\n") << tmux.screen();
}

TEST(ProgramInTmux, ExitLeavesTheLastScreenAndTheTerminalAsItWas) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    const std::string stty = (tmux.dir() / "stty").string();
    tmux.start(demo_command() + "; echo EXIT=$?; stty -a > " + stty + "; sleep 30");
    ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: demo ")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("\"$GPGGA,")) << tmux.screen();
    tmux.keys("M-f");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();

    // The monitor's last screen, then the shell again; the status line is
    // gone with the alternate screen.
    const std::string screen = tmux.screen();
    const std::size_t sentence = screen.find("\"$GPGGA,");
    ASSERT_NE(sentence, std::string::npos) << screen;
    EXPECT_LT(sentence, screen.find("EXIT=0"));
    EXPECT_THAT(screen, Not(HasSubstr("COM1 4800 8N1: demo"))) << screen;
    EXPECT_THAT(screen, Not(HasSubstr("Opened Com1:"))) << "the first sentence cleared the banner";

    std::string modes;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return !(modes = read_file(stty)).empty(); });
    // No raw mode left behind: line editing, echo and signals are back.
    for (const char* mode : {"icanon", "echo", "isig"})
        EXPECT_THAT(modes, ::testing::ContainsRegex(std::string("(^|[ \n])") + mode + "([ \n]|$)")) << modes;
}

// The screen's cells reach the terminal by its description's own sequences
// where the description allows it, else through the library's update: a
// terminal that wraps after its last column and can neither turn its
// margins off nor wait to wrap (ansi) takes the library's. Both draw the
// same pane, attributes and all, for a replayed capture and the help in
// reverse video over it, at full height and in a short terminal.
TEST(ProgramInTmux, TheDirectOutputDrawsWhatTheLibrarysUpdateDraws) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    SKIP_WITHOUT_CORPUS();
    if (std::system("infocmp screen >/dev/null 2>&1 && infocmp ansi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the screen and ansi terminal descriptions are not installed";
    const std::string capture = std::string(NMEAMON_CORPUS_DIR) + "/bundg_zeus_9.log";
    const auto command = [&](const char* term) {
        return std::string("env TERM=") + term + " LC_ALL=C.UTF-8 " + program_path() +
               " --fast --com1=file:" + capture + "; sleep 30";
    };
    for (const int rows : {24, 26}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        tmux_server direct;
        tmux_server library;
        direct.start(command("screen"), rows);
        library.start(command("ansi"), rows);
        // The screen's rows with their attributes; the status row's rates
        // are the clock's.
        const auto pane = [](const tmux_server& tmux) {
            std::vector<std::string> lines = lines_of(tmux.run("capture-pane -p -e -t t"));
            if (lines.size() > SCREEN_ROWS_SHOWN) lines.resize(SCREEN_ROWS_SHOWN);
            std::string text;
            for (const std::string& line : lines) text += line + "\n";
            return text;
        };
        const auto alike_with = [&](const std::string& part) {
            return eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
                const std::string text = pane(direct);
                return contains(text, part) && text == pane(library);
            });
        };
        EXPECT_TRUE(alike_with("\"$GPRMC,")) << pane(direct) << "\n----\n" << pane(library);
        direct.keys("C-a h");
        library.keys("C-a h");
        EXPECT_TRUE(alike_with("Ctrl-A, then:")) << pane(direct) << "\n----\n" << pane(library);
    }
}

// The default terminal of 80x24: the monitor's rows 1 to 24 without a
// message, its status in the terminal's own status line (tmux's pane title),
// and the speed screen on F2.
TEST(ProgramInTmux, AnEightyByTwentyFourTerminalShowsTheScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    tmux.start(demo_command(), 24);
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("Terminal too small")));
    EXPECT_EQ(tmux.rows().size(), 24u);
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        return contains(tmux.run("display -p -t t '#{pane_title}'"), "[rows 1-24 of 25] COM1 4800 8N1: demo");
    })) << tmux.run("display -p -t t '#{pane_title}'");
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();
    tmux.keys("M-f");
}

// Help printed at the foot of the screen scrolls it: an 80x24 terminal
// follows the cursor onto row 25, so the help's last line is in view.
TEST(ProgramInTmux, AShortTerminalFollowsTheCursorOntoTheLastRow) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    tmux.start(demo_command(), 24);
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    for (int i = 0; i < 3; ++i) tmux.keys("F1");
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        return contains(tmux.run("display -p -t t '#{pane_title}'"), "[rows 2-25 of 25]");
    })) << tmux.screen();
    tmux.keys("M-f");
}

// 200 characters pasted at once reach a receiver on a pseudo-terminal whole
// and in order.
TEST(ProgramInTmux, PastedTextReachesTheReceiverWhole) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    const std::string path_file = (tmux.dir() / "pty").string();
    tmux.start("env LC_ALL=C.UTF-8 " + program_path() + " --com1=pty 2> " + path_file);
    std::string pty;
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        const std::string text = read_file(path_file);
        const std::size_t at = text.find("/dev/pts/");
        if (at == std::string::npos) return false;
        pty = text.substr(at, text.find_first_of(" \n", at) - at);
        return true;
    })) << read_file(path_file);
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << pty;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    std::string paste;
    for (int i = 0; paste.size() < 200; ++i) paste += "$PMTK" + std::to_string(600 + i % 10) + "*31,";
    paste.resize(200);
    (void)tmux.run("send-keys -t t -l '" + paste + "'");
    std::string got;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        char buf[512];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        return got.size() >= paste.size();
    });
    ::close(fd);
    EXPECT_EQ(got, paste);
    tmux.keys("M-f");
}

// A capture piped in: the line is standard input and the keys come from the
// terminal.
TEST(ProgramInTmux, APipedCaptureIsShownAndTheKeysStillWork) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    const std::string capture = (tmux.dir() / "capture.log").string();
    {
        std::ofstream out(capture);
        for (int i = 0; i < 4; ++i) out << "$GPRMC,112228,A,5128.5004,N,00001.0008,E,004.7,050.8,140524,000.9,E*7B\r\n";
    }
    const std::string status_file = (tmux.dir() / "status").string();
    // A receiver that keeps sending: the capture again every half second.
    tmux.start("(while cat " + capture + "; do sleep 0.5; done) | env LC_ALL=C.UTF-8 " + program_path() +
               " --com1=-; echo \\$? > " + status_file);
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,112228,A")) << tmux.screen();
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();
    tmux.keys("M-f");
    std::string status;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return !(status = read_file(status_file)).empty(); });
    EXPECT_EQ(status, "0\n") << tmux.screen();
}

// The process id that a --log file's first line names ("nmeamon[PID]: ").
pid_t pid_in_log(const std::string& log) {
    const std::size_t open = log.find("nmeamon[");
    if (open == std::string::npos) return -1;
    return static_cast<pid_t>(std::atol(log.c_str() + open + std::strlen("nmeamon[")));
}

// Every signal whose default ends the process, sent to a program in a
// terminal with a receiver on a pseudo-terminal it holds exclusively: the
// program's quit signals end it with 0, every other one with 128 + the
// signal, and each through the same restore: the terminal's modes as they
// were, the screen given back, the device's exclusive mode off.
class FatalSignalInTmux : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignalInTmux, RestoresTheTerminalTheScreenAndTheDevice) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    const int signum = GetParam();
    std::string slave;
    const int master = open_pseudo_terminal(slave);
    ASSERT_GE(master, 0);
    // Another holder of the device, which stays after the run.
    const device_witness other(slave);
    ASSERT_TRUE(other.opened());
    const auto exclusive = [&] { return other.exclusive(); };
    tmux_server tmux;
    const fs::path& d = tmux.dir();
    tmux.start("stty -a > " + (d / "before").string() + "; env LC_ALL=C.UTF-8 " + program_path() + " --com1=" + slave +
               " --log=" + (d / "log").string() + "; echo EXIT=\\$?; stty -a > " + (d / "after").string() +
               "; sleep 30");
    ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: ")) << tmux.screen();
    ASSERT_TRUE(eventually_within(PATIENCE_MS, SLICE_MS, exclusive)) << tmux.screen();
    const pid_t pid = pid_in_log(read_file(d / "log"));
    ASSERT_GT(pid, 0) << read_file(d / "log");
    ASSERT_EQ(::kill(pid, signum), 0);
    const bool quit_signal =
        signum == SIGINT || signum == SIGTERM || signum == SIGABRT || signum == SIGILL || signum == SIGSEGV;
    const int expected = quit_signal ? 0 : 128 + signum;
    ASSERT_TRUE(tmux.wait_for("EXIT=" + std::to_string(expected))) << tmux.screen();
    std::string after;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return !(after = read_file(d / "after")).empty(); });
    EXPECT_EQ(after, read_file(d / "before"));
    EXPECT_EQ(tmux.run("display-message -p -t t '#{alternate_on} #{keypad_flag} #{keypad_cursor_flag}'"), "0 0 0\n");
    EXPECT_FALSE(exclusive());
    ::close(master);
}

INSTANTIATE_TEST_SUITE_P(EveryOne, FatalSignalInTmux,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                                           SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                           SIGPROF, SIGPOLL, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const char* name = sigabbrev_np(info.param);
                             return info.param == SIGRTMIN   ? std::string("RTMIN")
                                    : info.param == SIGRTMAX ? std::string("RTMAX")
                                                             : std::string(name != nullptr ? name : "unknown");
                         });

// A suspend key whose signal the caller ignores does not stop the program:
// it runs on and quits as ever. In a shell with job control, where a
// program that stopped would wait for the shell's fg.
TEST(ProgramInTmux, ASuspendKeyTheCallerIgnoresLeavesTheProgramRunning) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash runs the job-control shell";
    tmux_server tmux;
    tmux.start("bash --norc --noprofile -i");
    tmux.keys("\"trap '' TSTP; " + demo_command() + "; echo EXIT=\\$?\" Enter");
    ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: demo ")) << tmux.screen();
    tmux.keys("C-z");
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();
    tmux.keys("M-f");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
}

TEST(ProgramInTmux, ARecordingWhoseReaderLeavesFailsAloneAndTheProgramRunsOn) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    const fs::path fifo = tmux.dir() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that takes a little and goes.
    child_process reader({"head", "-c", "100", fifo.string()}, "", PATIENCE_MS);
    tmux.start(demo_command() + " --record=" + fifo.string() + "; echo EXIT=\\$?; sleep 30");
    ASSERT_TRUE(tmux.wait_for("record failed: Broken pipe")) << tmux.screen();
    EXPECT_EQ(reader.wait(), 0);
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: ")) << tmux.screen();
    tmux.keys("M-f");
    ASSERT_TRUE(tmux.wait_for("EXIT=5")) << tmux.screen();
}

TEST(ProgramOnATerminalThatIsNotItsOwn, EndsWhenTheTerminalHangsUp) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = ROWS_WITH_STATUS;
    size.ws_col = COLUMNS;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own without a controlling terminal: the hang-up
        // sends no SIGHUP.
        ::setsid();
        ::close(master);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave, fd);
        ::setenv("TERM", "xterm", 1);
        std::string program = program_path();
        std::string line = "--com1=demo";
        char* argv[] = {program.data(), line.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string drawn;
    const bool started = eventually_within(PATIENCE_MS, SLICE_MS, [&] {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buf, sizeof buf)) > 0) {
            drawn.append(buf, static_cast<std::size_t>(n));
            if (drawn.find("demo") != std::string::npos) return true;
        }
        return false;
    });
    EXPECT_TRUE(started);
    ::close(master);
    int status = 0;
    const bool ended =
        eventually_within(PATIENCE_MS, SLICE_MS, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the program kept running on a terminal that had hung up";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

// A copy of the program in `dir`, which is opened to every user, for running
// it as nobody: the build folder may sit where only its owner goes (under
// /root, or in a folder of mktemp -d). "" when nobody cannot run it there
// either.
std::string program_nobody_may_run(const temp_dir& dir) {
    using fs::perms;
    const fs::path copy = dir / "nmeamon";
    const perms everyone =
        perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    std::error_code error;
    fs::permissions(dir.path(), everyone, error);
    if (!error) fs::copy_file(program_path(), copy, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(copy, everyone, error);
    if (error) return "";
    const std::string check = "setpriv --reuid=nobody --regid=nogroup --clear-groups test -x " + copy.string();
    return std::system(check.c_str()) == 0 ? copy.string() : "";
}

// A line that fails to open: a device that never comes, and one that only
// root may open with the program run as nobody.
struct line_failure_case {
    const char* name;
    bool as_nobody;  // the device is root's own and the program runs as nobody
};

// Its name in the test's listing, in place of the bytes of the case.
void PrintTo(const line_failure_case& c, std::ostream* out) { *out << c.name; }

class LineFailureInTmux : public ::testing::TestWithParam<line_failure_case> {};

// In a terminal of exactly 80x25 there is no row for the status line: a
// device that never came, or could not be opened, is said on standard error
// at the end, and the run ends with status 4 since nothing was received.
TEST_P(LineFailureInTmux, IsSaidAtTheEndWithStatusFour) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    const tmux_server paths;
    std::string path = (paths.dir() / "no-such-dir" / "ttyUSB0").string();
    std::string prefix;  // runs the program as another user, or ""
    std::string problem = "waiting for the device";
    std::string program = program_path();
    receiver_pty forbidden;
    const temp_dir nobodys("nobody");
    if (GetParam().as_nobody) {
        // Root opens any device; the program runs as nobody to be refused.
        if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "a device that cannot be opened needs root and setpriv to run as nobody";
        program = program_nobody_may_run(nobodys);
        if (program.empty())
            GTEST_SKIP() << "nobody cannot run a program in " << nobodys.string()
                         << ", so no device can be refused to it";
        ASSERT_FALSE(forbidden.slave.empty());
        // Only its owner, root, may open it: joining a group would not help.
        ASSERT_EQ(::chown(forbidden.slave.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(forbidden.slave.c_str(), 0600), 0);
        path = forbidden.slave;
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        problem = ::getgrnam("dialout") != nullptr
                      ? "permission denied (only root may open it; a udev rule can give it to group dialout)"
                      : "permission denied (only root may open it";
    }
    tmux_server tmux;
    // The status as the pane's shell has it: tmux's command line is in
    // double quotes, so the test's own shell must not expand it.
    const std::string status_file = (tmux.dir() / "status").string();
    const std::string error_file = (tmux.dir() / "error").string();
    tmux.start(prefix + "env LC_ALL=C.UTF-8 " + program + " --com1=" + path + " 2> " + error_file + "; echo \\$? > " +
                   status_file,
               25);
    ASSERT_TRUE(tmux.wait_for("Hit Alt-F to exit")) << tmux.screen();
    tmux.keys("M-f");
    std::string status;
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        return !(status = read_file(status_file)).empty();
    })) << tmux.screen();
    EXPECT_EQ(status, "4\n");
    const std::vector<std::string> lines = lines_of(read_file(error_file));
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex("nmeamon: COM1: " + path + ": " + regex_quoted(problem) +
                                                      "; since [0-9]{2}:[0-9]{2}:[0-9]{2}, 1 time, to the end"))
        << read_file(error_file);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineFailureInTmux,
                         ::testing::Values(line_failure_case{.name = "missing", .as_nobody = false},
                                           line_failure_case{.name = "forbidden", .as_nobody = true}),
                         [](const ::testing::TestParamInfo<line_failure_case>& info) {
                             return std::string(info.param.name);
                         });

// The capture second the status line shows ("12:00:07" is 7), and what
// follows it ("x4", "paused"); -1 when it shows none.
int shown_second(const std::vector<std::string>& rows, std::string* state = nullptr) {
    if (rows.size() < ROWS_WITH_STATUS) return -1;
    const std::string& status = rows[ROWS_WITH_STATUS - 1];
    const std::size_t at = status.find(" 12:");
    if (at == std::string::npos || at + 10 > status.size()) return -1;
    if (state != nullptr) *state = status.substr(at + 10, status.find(' ', at + 10) - at - 10);
    return std::atoi(status.substr(at + 4, 2).c_str()) * 60 + std::atoi(status.substr(at + 7, 2).c_str());
}

// The newest RMC second the monitor's screen shows (its last RMC), -1 for none.
int newest_rmc(const std::vector<std::string>& rows) {
    int newest = -1;
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        for (std::size_t at = rows[r].find("$GPRMC,12"); at != std::string::npos;
             at = rows[r].find("$GPRMC,12", at + 1)) {
            const int second =
                std::atoi(rows[r].substr(at + 9, 2).c_str()) * 60 + std::atoi(rows[r].substr(at + 11, 2).c_str());
            if (second > newest) newest = second;
        }
    }
    return newest;
}

// "12:00:07" of capture second 7.
std::string clock_text(int second) {
    const std::string t = noon_plus(second);
    return t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
}

TEST(ProgramInTmux, TheMachinesKeysSteerACaptureReplay) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    {
        // Two minutes of a receiver that sends one RMC a second.
        std::ofstream out(tmux.dir() / "c.log", std::ios::binary);
        for (int s = 0; s < 120; ++s) out << rmc_at(noon_plus(s));
    }
    const std::string status_file = (tmux.dir() / "status").string();
    tmux.start("cd " + tmux.dir().string() + " && env LC_ALL=C.UTF-8 " + program_path() +
               " --com1=file:c.log; echo \\$? > " + status_file);
    ASSERT_TRUE(tmux.wait_for("file:c.log ")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for(" 12:00:01 x1")) << tmux.screen();

    // Four times as fast: two steps up from x1; the status line says so.
    tmux.keys("C-a");
    ASSERT_TRUE(tmux.wait_for("Ctrl-A: command key? (h: help)")) << tmux.screen();
    tmux.keys("+");
    tmux.keys("C-a");
    tmux.keys("+");
    ASSERT_TRUE(tmux.wait_for(" x4")) << tmux.screen();
    // At x4, 12 more capture seconds go by in about 3 s.
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return shown_second(tmux.rows()) >= 14; }))
        << tmux.screen();

    // Paused, the screen stops; a step gives the next sentence, and no more.
    tmux.keys("C-a");
    tmux.keys("Space");
    ASSERT_TRUE(tmux.wait_for(" paused")) << tmux.screen();
    // Said once, with how to go on.
    ASSERT_TRUE(tmux.wait_for(" paused  (Ctrl-A Space: resume)")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("paused (Ctrl-A Space: resume)")));
    const int newest = newest_rmc(tmux.rows());
    ASSERT_GE(newest, 13) << tmux.screen();
    tmux.keys("C-a");
    tmux.keys(".");
    ASSERT_TRUE(tmux.wait_for("$GPRMC," + noon_plus(newest + 1))) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for(" " + clock_text(newest + 1) + " paused")) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("$GPRMC," + noon_plus(newest + 2))));

    // Back 10 s, still paused: the step gives the RMC of that second again.
    tmux.keys("C-a");
    tmux.keys("[");
    tmux.keys("C-a");
    tmux.keys(".");
    ASSERT_TRUE(tmux.wait_for(" " + clock_text(newest + 1 - 10) + " paused")) << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("$GPRMC," + noon_plus(newest + 1 - 10))) << tmux.screen();
    EXPECT_THAT(tmux.screen(), Not(HasSubstr("$GPRMC," + noon_plus(newest + 2))));

    // Ctrl-A and a key that is no command: said on the status line.
    tmux.keys("C-a");
    tmux.keys("q");
    ASSERT_TRUE(tmux.wait_for("Ctrl-A q: unknown; Ctrl-A h for help")) << tmux.screen();

    // The keys' list over the screen; the status line hidden and shown again.
    tmux.keys("C-a");
    tmux.keys("h");
    ASSERT_TRUE(tmux.wait_for("Space    pause or resume the replay")) << tmux.screen();
    tmux.keys("C-a");
    tmux.keys("s");
    ASSERT_TRUE(tmux.wait_for("file:c.log", false)) << tmux.screen();
    tmux.keys("C-a");
    tmux.keys("s");
    ASSERT_TRUE(tmux.wait_for("file:c.log")) << tmux.screen();

    tmux.keys("C-a");
    tmux.keys("x");
    std::string status;
    (void)eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return !(status = read_file(status_file)).empty(); });
    EXPECT_EQ(status, "0\n") << tmux.screen();
}

// A terminal without a row for the status line, and what the program
// receives there.
struct title_case {
    const char* name;
    int rows;
    bool receiver;  // a four-system receiver on a pseudo-terminal, else the demo
};

// Its name in the test's listing, in place of the bytes of the case.
void PrintTo(const title_case& c, std::ostream* out) { *out << c.name; }

class TitleInTmux : public ::testing::TestWithParam<title_case> {};

// Where the status goes to the window's title (80x24 and 80x25), every title
// is written whole, ending with the counts, and no byte of it reaches the
// monitor's screen: with the demo, and with a four-system receiver on a
// pseudo-terminal sending at the line's full rate.
TEST_P(TitleInTmux, IsWrittenWholeAndNeverReachesTheScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    const title_case& c = GetParam();
    const fs::path capture = fs::path(NMEAMON_CORPUS_DIR) / "quectel-eg25-g.log";
    std::string sentences;
    if (c.receiver) {
        for (const std::string& line : lines_of(read_file(capture)))
            if (!line.empty() && line[0] != '#') sentences += line + "\n";
        if (sentences.empty()) GTEST_SKIP() << "no corpus capture at " << capture.string();
    }
    // At most SAMPLES looks, ended once more than half have found a title.
    constexpr int SAMPLES = 16;
    constexpr int SAMPLE_MS = 250;
    constexpr std::size_t BYTES_A_SECOND = 480;
    constexpr std::size_t BYTES_A_SAMPLE = BYTES_A_SECOND * SAMPLE_MS / 1000;
    const std::regex whole_title(
        "(\\[rows [0-9]+-[0-9]+ of 25\\] )?COM1 4800 8N1: .* in [0-9.]+[kMG]? out [0-9.]+[kMG]?"
        "( overruns [0-9.]+[kMG]?)?");
    const std::regex status_text("8N1: |  load [0-9]|in [0-9.]+[kMG]? out [0-9]| ok [0-9]+ bad");
    receiver_pty line;
    ASSERT_FALSE(line.slave.empty());
    ::fcntl(line.master, F_SETFL, ::fcntl(line.master, F_GETFL) | O_NONBLOCK);
    tmux_server tmux;
    tmux.start(c.receiver ? "env LC_ALL=C.UTF-8 " + program_path() + " --com1=" + line.slave : demo_command(), c.rows);
    std::size_t sent = 0;
    int titles = 0;
    for (int sample = 0; sample < SAMPLES && titles <= SAMPLES / 2; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SAMPLE_MS));
        if (c.receiver) {
            // A second's worth at 4800 baud every second.
            for (std::size_t n = 0; n < BYTES_A_SAMPLE;) {
                const std::size_t at = (sent + n) % sentences.size();
                const std::size_t chunk = std::min(BYTES_A_SAMPLE - n, sentences.size() - at);
                const ssize_t r = ::write(line.master, sentences.data() + at, chunk);
                if (r <= 0) break;
                n += static_cast<std::size_t>(r);
            }
            sent += BYTES_A_SAMPLE;
        }
        std::string title = tmux.run("display -p -t t '#{pane_title}'");
        while (!title.empty() && title.back() == '\n') title.pop_back();
        const std::vector<std::string> shown = tmux.rows();
        for (const std::string& row : shown) EXPECT_FALSE(std::regex_search(row, status_text)) << row;
        if (title.find("COM1") == std::string::npos) continue;
        ++titles;
        EXPECT_TRUE(std::regex_match(title, whole_title)) << title;
    }
    EXPECT_GT(titles, SAMPLES / 2);
}

// Each case on its own, so that ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Terminals, TitleInTmux,
                         ::testing::Values(title_case{.name = "rows24_demo", .rows = 24, .receiver = false},
                                           title_case{.name = "rows24_receiver", .rows = 24, .receiver = true},
                                           title_case{.name = "rows25_demo", .rows = 25, .receiver = false},
                                           title_case{.name = "rows25_receiver", .rows = 25, .receiver = true}),
                         [](const ::testing::TestParamInfo<title_case>& info) { return std::string(info.param.name); });

// Where the status borrows the window's title (80x24, 80x25), the title the
// window had before the run is its title again after it: at a normal exit, at
// a signal, and while the run goes on once the window grows to 26 rows and
// the status has its row.
TEST(ProgramInTmux, TheWindowsTitleIsGivenBackOnEveryWayOut) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    enum class way : unsigned char { quit_key, terminate, grow };
    const struct {
        const char* name;
        int rows;
        way out;
    } cases[] = {{"quit key at 24 rows", 24, way::quit_key},
                 {"SIGTERM at 25 rows", 25, way::terminate},
                 {"grown to 26 rows", 25, way::grow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmux_server tmux;
        tmux.start("sh", c.rows);
        (void)tmux.run("select-pane -t t -T users-own-title");
        const auto title = [&] {
            std::string t = tmux.run("display -p -t t '#{pane_title}'");
            while (!t.empty() && t.back() == '\n') t.pop_back();
            return t;
        };
        ASSERT_EQ(title(), "users-own-title");
        tmux.keys("'" + demo_command() + "; echo EXIT=$?' Enter");
        ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
            return contains(title(), "COM1 4800 8N1: demo");
        })) << title();
        switch (c.out) {
        case way::quit_key:
            tmux.keys("M-f");
            break;
        case way::terminate: {
            // The program is the pane's shell's child.
            const std::string shell = tmux.run("display -p -t t '#{pane_pid}'");
            const int shell_pid = std::atoi(shell.c_str());
            const std::string children =
                read_file("/proc/" + std::to_string(shell_pid) + "/task/" + std::to_string(shell_pid) + "/children");
            const int pid = std::atoi(children.c_str());
            ASSERT_GT(pid, 0) << children;
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            break;
        }
        case way::grow:
            (void)tmux.run("resize-window -t t -y 26");
            EXPECT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return title() == "users-own-title"; }))
                << title();
            ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: demo")) << tmux.screen();
            tmux.keys("M-f");
            break;
        }
        ASSERT_TRUE(tmux.wait_for("EXIT=")) << tmux.screen();
        EXPECT_EQ(title(), "users-own-title");
    }
}

// The status row of a replay of a four-system receiver at 80x26: the
// fields that do not fit are left out whole, none ends cut short.
TEST(ProgramInTmux, AReplaysStatusRowEndsNoFieldCutShort) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    const fs::path capture = fs::path(NMEAMON_CORPUS_DIR) / "ublox-zed-f9p-nmea.log";
    if (!fs::exists(capture)) GTEST_SKIP() << "no corpus capture at " << capture;
    tmux_server tmux;
    tmux.start("env LC_ALL=C.UTF-8 " + program_path() + " --com1=file:" + capture.string(), 26);
    ASSERT_TRUE(tmux.wait_for(" x1  3D fix")) << tmux.screen();
    for (int sample = 0; sample < 6; ++sample) {
        const std::vector<std::string> rows = tmux.rows();
        ASSERT_EQ(rows.size(), 26u) << tmux.screen();
        EXPECT_THAT(rows.back(), Not(::testing::ContainsRegex("\\.\\.\\.( |$)"))) << rows.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    tmux.keys("M-f");
}

// A two-system receiver fed one sentence a datagram (UDP) or a sentence a
// write (gpsd's raw feed, played here on the loopback), each when the one
// before would have ended at 4800 baud: the satellite screen shows both
// systems' satellites at once, as the same bytes on a pty do.
TEST(ProgramInTmux, AUdpOrGpsdFeedShowsBothSystemsOnTheSatelliteScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    constexpr std::uint64_t CHAR_4800_US = 2083;
    const auto with_sum = [](const std::string& body) {
        int sum = 0;
        for (const char c : body) sum ^= static_cast<unsigned char>(c);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", sum);
        return "$" + body + "*" + hex + "\r\n";
    };
    std::vector<std::string> sentences;
    for (int second = 0; second < 4; ++second) {
        const std::string time = "12000" + std::to_string(second) + ".00";
        for (const std::string& body : {"GNRMC," + time + ",A,4552.65393,S,17030.00670,E,0.040,,120419,,,A,V",
                                        std::string("GPGSV,2,1,06,05,06,110,18,10,24,284,33,13,37,124,29,15,63,083,11"),
                                        std::string("GPGSV,2,2,06,16,11,248,10,20,52,273,34"),
                                        std::string("GLGSV,1,1,03,65,53,144,20,66,58,305,32,81,64,223,35"),
                                        "GNGGA," + time + ",4552.65393,S,17030.00670,E,1,09,0.64,14.2,M,1.8,M,,"})
            sentences.push_back(with_sum(body));
    }
    for (const bool gpsd : {false, true}) {
        SCOPED_TRACE(gpsd ? "gpsd" : "udp");
        int port = 0;
        int listener = -1;
        int sender = -1;
        if (gpsd) {
            listener = loopback_listener(1, port);
            ASSERT_GE(listener, 0);
        } else {
            port = free_loopback_port(SOCK_DGRAM);
            sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(sender, 0);
        }
        tmux_server tmux;
        tmux.start("env LC_ALL=C.UTF-8 " + program_path() + " --com1=" + (gpsd ? "gpsd:" : "udp:") +
                   "127.0.0.1:" + std::to_string(port));
        ASSERT_TRUE(tmux.wait_for("COM1 4800 8N1: ")) << tmux.screen();
        int feed = sender;
        if (gpsd) {
            feed = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ASSERT_GE(feed, 0);
        }
        tmux.keys("F3");
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto next = std::chrono::steady_clock::now();
        for (const std::string& one : sentences) {
            std::this_thread::sleep_until(next);
            const ssize_t sent =
                gpsd ? ::write(feed, one.data(), one.size())
                     : ::sendto(feed, one.data(), one.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ASSERT_EQ(sent, static_cast<ssize_t>(one.size()));
            next += std::chrono::microseconds(one.size() * CHAR_4800_US);
        }
        // The satellites' numbers under their bars: GPS's and GLONASS's.
        EXPECT_TRUE(tmux.wait_for("5  10 13 15 16 20 65 66 81")) << tmux.screen();
        tmux.keys("M-f");
        ::close(feed);
        if (listener >= 0) ::close(listener);
    }
}

// A capture piped into standard input plays at the line's pace, not all at
// once: after a few seconds the sentence log still moves, and F2 shows the
// speed. The terminal's own flow control is off while it runs.
TEST(ProgramInTmux, APipedCaptureIsPacedAtTheLineRate) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    {
        // About 21 KB: 300 RMC sentences, some 44 s at 4800 baud.
        std::ofstream out(tmux.dir() / "c.log", std::ios::binary);
        for (int s = 0; s < 300; ++s) out << rmc_at(noon_plus(s));
    }
    tmux.start("cd " + tmux.dir().string() + " && cat c.log | env LC_ALL=C.UTF-8 " + program_path() + " --com1=-");
    ASSERT_TRUE(tmux.wait_for("$GPRMC,")) << tmux.screen();
    std::string pane_tty = tmux.run("display -p -t t '#{pane_tty}'");
    while (!pane_tty.empty() && pane_tty.back() == '\n') pane_tty.pop_back();
    std::string modes;
    if (std::FILE* stty = ::popen(("stty -a -F " + pane_tty).c_str(), "r")) {
        std::array<char, 4096> buf{};
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), stty)) > 0;) modes.append(buf.data(), n);
        ::pclose(stty);
    }
    EXPECT_THAT(modes, HasSubstr("-ixon"));
    EXPECT_THAT(modes, HasSubstr("-ixoff"));

    std::this_thread::sleep_for(std::chrono::seconds(5));
    const int newest = newest_rmc(tmux.rows());
    EXPECT_GT(newest, 0) << tmux.screen();
    EXPECT_LT(newest, 299) << "the whole capture went by at once";
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] { return newest_rmc(tmux.rows()) > newest; }))
        << tmux.screen();
    EXPECT_THAT(tmux.rows().back(), ::testing::ContainsRegex("COM1 4800 8N1: stdin  (2D fix  )?load 1"))
        << tmux.screen();
    tmux.keys("F2");
    ASSERT_TRUE(tmux.wait_for("Speed: 22.4")) << tmux.screen();
    tmux.keys("M-f");
}

// A paste longer than the keyboard's queue is cut, and the status line says
// how many keys were not sent.
TEST(ProgramInTmux, APasteBeyondTheKeyboardsQueueIsSaid) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed; the tests in a real terminal need it";
    tmux_server tmux;
    std::ofstream(tmux.dir() / "paste") << std::string(6000, 'a');
    tmux.start(demo_command());
    ASSERT_TRUE(tmux.wait_for("\"$GPRMC,")) << tmux.screen();
    (void)tmux.run("load-buffer '" + (tmux.dir() / "paste").string() + "'");
    (void)tmux.run("paste-buffer -t t");
    ASSERT_TRUE(eventually_within(PATIENCE_MS, TMUX_SLICE_MS, [&] {
        return std::regex_search(tmux.rows().back(), std::regex("  paste cut: [0-9]+ keys not sent"));
    })) << tmux.screen();
    tmux.keys("M-f");
}

}  // namespace
