// The terminal front end, run in a child process on a pseudo-terminal: what
// reaches the terminal, the too-small message, the status line, keys, and the
// restore of the terminal's modes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/event_loop.h"
#include "console/console.h"
#include "console/frontend.h"
#include "console/screen.h"
#include "terminal/terminal.h"
#include "machine/pc.h"
#include "tests/support/files.h"
#include "tests/support/pseudo_terminal.h"

namespace {

struct pty_options {
    unsigned short rows = 25;
    unsigned short cols = 80;
    const char* locale = "C.UTF-8";
    const char* term = "xterm";
    // A folder of terminal descriptions searched first ("": the system's).
    std::string terminfo;
    // Written to the terminal once the child has reported "R" on its pipe.
    std::string input;
    // The size the terminal takes then (0: unchanged).
    unsigned short resize_rows = 0;
    unsigned short resize_cols = 0;
};

struct pty_result {
    std::string output;   // everything the child wrote to the terminal
    std::string reports;  // what it wrote on its report pipe
    int status = -1;      // its exit status, or 128 + signal
};

// Runs `body` in a child whose standard input and output are a fresh
// pseudo-terminal of the given size; `body` gets the report pipe and its
// result is the child's exit status.
pty_result run_in_pty(const pty_options& options, int (*body)(int report_fd)) {
    pty_result result;
    std::string slave_name;
    const int master = open_pseudo_terminal(slave_name);
    if (master < 0) return result;
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.cols;
    ioctl(master, TIOCSWINSZ, &size);
    int reports[2];
    if (pipe(reports) != 0) return result;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(master);
        close(reports[0]);
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(100);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        setenv("TERM", options.term, 1);
        if (!options.terminfo.empty()) setenv("TERMINFO", options.terminfo.c_str(), 1);
        setenv("LC_ALL", options.locale, 1);
        unsetenv("ESCDELAY");
        // The terminal watches its descriptors through the host's event loop.
        event_loop_reset();
        event_loop_install(false);
        _exit(body(reports[1]));
    }
    close(reports[1]);
    bool input_sent = options.input.empty() && options.resize_rows == 0;
    bool master_open = true;
    bool reports_open = true;
    while (master_open || reports_open) {
        pollfd fds[2] = {{master_open ? master : -1, POLLIN, 0}, {reports_open ? reports[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 10000) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char buf[4096];
        if (fds[0].revents != 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                result.output.append(buf, static_cast<std::size_t>(n));
            } else {
                master_open = false;
            }
        }
        if (fds[1].revents != 0) {
            ssize_t n = read(reports[0], buf, sizeof buf);
            if (n > 0) {
                result.reports.append(buf, static_cast<std::size_t>(n));
            } else {
                reports_open = false;
            }
        }
        if (!input_sent && result.reports.find('R') != std::string::npos) {
            if (options.resize_rows != 0) {
                size.ws_row = options.resize_rows;
                size.ws_col = options.resize_cols;
                ioctl(master, TIOCSWINSZ, &size);
            }
            ssize_t written = write(master, options.input.data(), options.input.size());
            EXPECT_EQ(written, static_cast<ssize_t>(options.input.size()));
            input_sent = true;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(master);
    close(reports[0]);
    return result;
}

// A terminal of `rows` by `cols` in `locale`.
pty_options terminal_of(unsigned short rows, unsigned short cols, const char* locale = "C.UTF-8") {
    pty_options options;
    options.rows = rows;
    options.cols = cols;
    options.locale = locale;
    return options;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Draws a line with a terminal escape sequence and box-drawing codes in it.
int draw_hostile_line(int) {
    if (!terminal_start()) return 10;
    screen_reset();
    console_goto(3, 1);
    console_print("\x1b]0;raw\x07|\xb3\xc4\x1b[6n");
    terminal_stop();
    return 0;
}

TEST(TerminalFrontEnd, ShowsGlyphsAsUtf8AndNoRawEscape) {
    pty_result run = run_in_pty({}, draw_hostile_line);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.output, "←]0;raw•|│─←[6n")) << run.output;
    EXPECT_FALSE(contains(run.output, "\x1b]0;raw"));
    EXPECT_FALSE(contains(run.output, "\x1b[6n"));
}

TEST(TerminalFrontEnd, FallsBackToAsciiWithoutUtf8) {
    pty_result run = run_in_pty(terminal_of(25, 80, "C"), draw_hostile_line);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.output, "<]0;raw*||-<[6n")) << run.output;
    EXPECT_FALSE(contains(run.output, "\x1b]0;raw"));
    for (char c : run.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a byte beyond ASCII";
}

// Starts and stops the front end without drawing.
int start_and_stop(int) {
    if (!terminal_start()) return 10;
    terminal_stop();
    return 0;
}

TEST(TerminalFrontEnd, SmallTerminalGetsAMessage) {
    pty_result run = run_in_pty(terminal_of(20, 60), start_and_stop);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.output, "Terminal too small: need 80x24, have 60x20")) << run.output;
}

// Starts too small, reports, and follows the resize that comes.
int follow_resize(int report_fd) {
    if (!terminal_start()) return 10;
    console_print("hello");
    if (write(report_fd, "R", 1) != 1) return 11;
    // Wait, up to 5 s, until the test has grown the terminal.
    winsize size{};
    for (int i = 0; i < 500; ++i) {
        if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row >= 24) break;
        usleep(10 * 1000);
    }
    terminal_resized();
    terminal_stop();
    return 0;
}

TEST(TerminalFrontEnd, ScreenAppearsWhenTheTerminalGrows) {
    pty_options options = terminal_of(23, 80);
    options.resize_rows = 24;
    options.resize_cols = 80;
    pty_result run = run_in_pty(options, follow_resize);
    ASSERT_EQ(run.status, 0);
    std::size_t message = run.output.find("Terminal too small: need 80x24, have 80x23");
    ASSERT_NE(message, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("hello", message), std::string::npos) << run.output;
}

// A status text with an escape sequence in it.
void hostile_status(char* buf, int size) { std::snprintf(buf, static_cast<std::size_t>(size), "STATUS \x1b]0;raw"); }

int draw_with_status(int) {
    terminal_set_status_source(hostile_status);
    if (!terminal_start()) return 10;
    console_print("x");
    terminal_stop();
    terminal_set_status_source(nullptr);
    return 0;
}

TEST(TerminalFrontEnd, StatusLineOnlyOnA26thRowAndShownAsGlyphs) {
    pty_result tall = run_in_pty(terminal_of(26, 80), draw_with_status);
    ASSERT_EQ(tall.status, 0);
    EXPECT_TRUE(contains(tall.output, "STATUS ←]0;raw")) << tall.output;
    EXPECT_FALSE(contains(tall.output, "\x1b]0;raw"));
    pty_result exact = run_in_pty({}, draw_with_status);
    ASSERT_EQ(exact.status, 0);
    EXPECT_FALSE(contains(exact.output, "STATUS"));
}

// The status row's text: the first update's, then the next one's.
const char* status_texts[2] = {};
int status_text_shown = 0;
void changing_status(char* buf, int size) {
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", status_texts[status_text_shown]);
}
// Marks the end of the first update in the output without moving the cursor.
constexpr char FIRST_UPDATE_DONE[] = "\x1b]2;first update done\x07";

// Draws the status row, then again once its source says something new.
int redraw_status(int) {
    terminal_set_status_source(changing_status);
    status_text_shown = 0;
    if (!terminal_start()) return 10;
    if (write(STDOUT_FILENO, FIRST_UPDATE_DONE, sizeof FIRST_UPDATE_DONE - 1) < 0) return 11;
    status_text_shown = 1;
    terminal_status_changed();
    terminal_stop();
    terminal_set_status_source(nullptr);
    return 0;
}

// A terminal like xterm whose description moves the cursor by the other
// ANSI sequence (ESC [ row ; column f), compiled into `folder`; false when
// the description compiler is not there.
bool compile_hvp_terminal(const temp_dir& folder) {
    const std::filesystem::path source = folder / "hvp.src";
    std::ofstream(source) << "nmeamon-hvp|xterm moving the cursor by HVP,\n\tcup=\\E[%i%p1%d;%p2%df, use=xterm,\n";
    const std::string command = "tic -x -o '" + folder.string() + "' '" + source.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The status row is written again only where its text changed: the same
// text writes no cell of it, one changed column only that column (row 26,
// column 11 from 1, in reverse video), changes apart the stretch from the
// first to the last, each moved to by the description's own cursor address.
TEST(TerminalFrontEnd, StatusRowWritesOnlyTheColumnsThatChanged) {
    const temp_dir terminfo("terminfo");
    if (!compile_hvp_terminal(terminfo)) GTEST_SKIP() << "no tic to compile a terminal description";
    const struct {
        const char* name;
        const char* term;
        const char* second;
        const char* expected;  // after the first update; nullptr: no reverse cell at all
    } cases[] = {
        {"the same text", "xterm", "STATUS 1111 ok", nullptr},
        {"one column changed", "xterm", "STATUS 1112 ok", "\x1b[26;11H\x1b[7m2"},
        {"two columns apart changed", "xterm", "STATUS 2111 on", "\x1b[26;8H\x1b[7m2111 on"},
        {"one column changed, HVP moves", "nmeamon-hvp", "STATUS 1112 ok", "\x1b[26;11f\x1b[7m2"},
    };
    for (const auto& c : cases) {
        status_texts[0] = "STATUS 1111 ok";
        status_texts[1] = c.second;
        pty_options options = terminal_of(26, 80);
        options.term = c.term;
        options.terminfo = terminfo.string();
        pty_result run = run_in_pty(options, redraw_status);
        ASSERT_EQ(run.status, 0) << c.name;
        const std::size_t done = run.output.find(FIRST_UPDATE_DONE);
        ASSERT_NE(done, std::string::npos) << c.name;
        EXPECT_TRUE(contains(run.output.substr(0, done), "STATUS 1111 ok")) << c.name;
        const std::string after = run.output.substr(done);
        EXPECT_FALSE(contains(after, "STATUS")) << c.name << ": " << after;
        if (c.expected == nullptr)
            EXPECT_FALSE(contains(after, "\x1b[7m")) << c.name << ": " << after;
        else
            EXPECT_TRUE(contains(after, c.expected)) << c.name << ": " << after;
    }
}
// Reads the typed keys and reports them as BIOS keystroke words in hex.
int read_typed_keys(int report_fd) {
    if (!terminal_start()) return 10;
    while (bios_key_check()) bios_key_read();
    if (write(report_fd, "R", 1) != 1) return 11;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 5000) != 1) return 12;
    usleep(200 * 1000);
    terminal_read_keys();
    terminal_stop();
    while (bios_key_check()) {
        char word[8];
        int length = std::snprintf(word, sizeof word, " %04x", bios_key_read());
        if (write(report_fd, word, static_cast<std::size_t>(length)) != length) return 13;
    }
    return 0;
}

TEST(TerminalFrontEnd, TypedKeysBecomePcKeystrokes) {
    // a, Alt-F, F1, Up, Backspace as 127, e acute, Enter, F12, a lone Esc.
    pty_options options;
    options.input = "a\033f\033OP\033OA\177\xc3\xa9\r\033[24~\033";
    pty_result run = run_in_pty(options, read_typed_keys);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.reports, "R 1e61 2100 3b00 4800 0e08 0082 1c0d 8600 011b");
}

// Reports whether the terminal is back in its own modes after `restore`.
int modes_after(void (*restore)()) {
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    if (!terminal_start()) return 10;
    termios during{};
    tcgetattr(STDIN_FILENO, &during);
    if ((during.c_lflag & (ICANON | ECHO)) != 0) return 11;
    restore();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) return 12;
    // Whatever ran first, a second restore does nothing.
    terminal_stop();
    terminal_emergency_restore();
    return 0;
}

TEST(TerminalFrontEnd, StopRestoresTheTerminal) {
    pty_result run = run_in_pty({}, [](int) { return modes_after(terminal_stop); });
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.output.rfind("\x1b[?1049l"), run.output.rfind("\x1b[?1049h"));
}

TEST(TerminalFrontEnd, EmergencyRestoreNeedsNoLibrary) {
    pty_result run = run_in_pty({}, [](int) { return modes_after(terminal_emergency_restore); });
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.output.rfind("\x1b[?1049h"), std::string::npos);
    EXPECT_GT(run.output.rfind("\x1b[?1049l"), run.output.rfind("\x1b[?1049h"));
    EXPECT_TRUE(contains(run.output.substr(run.output.rfind("\x1b[?1049h")), "\x1b[?12l\x1b[?25h"));
}

TEST(TerminalFrontEnd, RefusesWhenNotATerminal) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        _exit(terminal_start() ? 1 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
