// Whole runs on the machine: a small program of the tests' own, booted
// headless with a script or a line, its trace, screen, exit status and the
// signal paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/exit_status.h"
#include "host/boot.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "tests/support/machine_harness.h"
#include "machine/uart.h"
#include "tests/support/files.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A small interrupt-driven serial program and the tests that boot it. run() hands mini_main to
// boot_machine with headless options, turns its return value or a machine_exited exception into a
// status, and gathers trace, screen and stderr into a run_result. Inside, mini_handler fills the
// ring, the main loop drains it into got between halts, and a signal handler sets quit so that the
// loop closes down through mini_close. Both sides share the namespace's globals: a test sets
// behaviour before the run and reads got, keys, last_signal and the counters after it, so SetUp
// must come before each boot.
constexpr std::uint16_t COM1 = 0x3F8;

// ---- the test program: COM1 under interrupt into a 256-byte ring, keys
// collected, a quit flag set by its signal handler.
struct mini_behaviour {
    // When false, signals meet no handler of the program's, so the run ends with status 128 plus
    // the signal number.
    bool register_signals = true;
    bool ignore_quit = false;          // never acts on the quit flag
    std::size_t quit_after_bytes = 0;  // quits by itself after this many (0: never)
    int raise_at_start = 0;            // a signal the program sends itself once running
    enum class fault { none, segv, ill, abort } fault_at_start = fault::none;
    // Zero or more makes mini_main return at once, before it touches console, port or vector; the
    // default -1 lets it run.
    int return_status = -1;  // returns from its entry instead of looping
};

mini_behaviour behaviour;
std::atomic<int> quit{0};
std::atomic<int> last_signal{0};
std::uint8_t ring[256];
// An 8-bit index wraps from 255 to 0 by itself, matching the 256 slots. Equal head and tail mean
// empty, so the ring holds at most 255 unread bytes: a 256th makes it look empty.
std::uint8_t head = 0;  // the handler's
std::uint8_t tail = 0;  // the loop's
interrupt_handler saved_vector = nullptr;
int handler_calls = 0;
// The largest number of handler calls seen across a single hlt(), which shows how many bytes the
// host delivered in one wake.
int most_in_one_halt = 0;
std::vector<std::uint8_t> got;
std::vector<std::uint16_t> keys;
std::vector<std::string> arguments;

// Only stores to atomics and calls write(), which are allowed in a signal handler; the closing
// work is left to the loop. The note goes out only in fault runs, where the death test checks that
// it is absent.
void mini_on_signal(int signum) {
    last_signal.store(signum);
    quit.store(1);
    if (behaviour.fault_at_start != mini_behaviour::fault::none) (void)!::write(2, "handler ran\n", 12);
}

void mini_handler() {
    (void)inb(COM1 + 2);
    // Stores without looking at tail, so a full ring is overwritten from its oldest byte on.
    ring[head++] = inb(COM1);
    ++handler_calls;
    // Ends the interrupt at the controller before chaining; the first test expects this order in
    // the trace, "out 0x0020 0x20" and then "prev 0x0c".
    outb(0x20, 0x20);
    chain_intr(saved_vector);
}

void emergency_note() { (void)!::write(2, "restored\n", 9); }

void cause_fault(mini_behaviour::fault f) {
    switch (f) {
    case mini_behaviour::fault::none:
        return;
    case mini_behaviour::fault::segv: {
        // A mapped page without access rights makes the write a real processor fault. The volatile
        // store keeps the compiler from dropping it, and a null pointer would be undefined
        // behaviour instead.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        return;
    }
    case mini_behaviour::fault::ill:
        __builtin_trap();
    case mini_behaviour::fault::abort:
        std::abort();
    }
}

[[noreturn]] void mini_close() {
    cli();
    outb(COM1 + 1, 0x00);
    outb(0x21, inb(0x21) | 0x10);
    dos_setvect(0x0C, saved_vector);
    sti();
    // Leaves the cursor where the trace can show an orderly end, "exit 0 24 1". An exit that skips
    // this function reports another position.
    console_goto(24, 1);
    dos_exit(0);
}

int mini_main(int argc, char** argv) {
    // Copied before the early return, so that a run which only returns a status can still check
    // what was passed.
    arguments.assign(argv, argv + argc);
    emergency_restore = emergency_note;
    if (behaviour.return_status >= 0) return behaviour.return_status;
    console_clear();
    console_goto(20, 1);
    console_print("Mini on COM1\n");
    if (behaviour.register_signals)
        for (int s : {SIGINT, SIGILL, SIGSEGV, SIGTERM, SIGABRT}) (void)dos_signal(s, mini_on_signal);
    (void)bios_serial_init(0, 0xE3);
    cli();
    // Must be saved before the new vector goes in, because mini_handler chains to it and
    // mini_close puts it back.
    saved_vector = dos_getvect(0x0C);
    dos_setvect(0x0C, mini_handler);
    // Bit 7 of the line control register turns the next two writes into the divisor's low and high
    // byte. Writing 0x03 clears it again, so the following write to COM1 + 1 reaches the interrupt
    // enable register and not the divisor.
    outb(COM1 + 3, 0x80);
    outb(COM1 + 0, 0x18);
    outb(COM1 + 1, 0x00);
    outb(COM1 + 3, 0x03);
    outb(COM1 + 1, 0x01);
    outb(0x21, inb(0x21) & 0xEF);
    outb(COM1 + 4, inb(COM1 + 4) | 0x09);
    (void)inb(COM1);
    (void)inb(COM1);
    sti();
    // A signal sent with kill() is a request and reaches the registered handler even for SIGSEGV,
    // unlike the same signal raised by a faulting instruction in cause_fault().
    if (behaviour.raise_at_start != 0) ::kill(::getpid(), behaviour.raise_at_start);
    cause_fault(behaviour.fault_at_start);
    for (;;) {
        if (quit.load() && !behaviour.ignore_quit) mini_close();
        while (bios_key_check()) keys.push_back(bios_key_read());
        while (tail != head) got.push_back(ring[tail++]);
        // Checked after the whole ring is drained, so got may already hold more than the limit.
        if (behaviour.quit_after_bytes != 0 && got.size() >= behaviour.quit_after_bytes) mini_close();
        const int before = handler_calls;
        // Sleeps until the host has something to deliver; the difference in handler_calls around
        // it is the size of that wake.
        hlt();
        most_in_one_halt = std::max(most_in_one_halt, handler_calls - before);
    }
}

const program_info mini_info{"mini", "1.0", "the tests' own program", nullptr};

// What a run leaves behind, with trace and screen split into lines. error stays empty when stderr
// was not captured.
struct run_result {
    int status = -1;
    std::vector<std::string> trace;
    std::vector<std::string> screen;
    std::string error;
};

std::string bytes_text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

class Run : public ::testing::Test {
protected:
    // Tests that boot several times call this by hand at the top of each pass. It also resets
    // behaviour, so settings must be made after it.
    void SetUp() override {
        machine_reset_for_tests();
        behaviour = mini_behaviour{};
        quit.store(0);
        last_signal.store(0);
        head = tail = 0;
        saved_vector = nullptr;
        handler_calls = most_in_one_halt = 0;
        got.clear();
        keys.clear();
        arguments.clear();
    }
    void TearDown() override { machine_reset_for_tests(); }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is returned. The same name overwrites the earlier file.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    // Boots the test program headless with `options` (a script, lines),
    // tracing and writing its screen, until it exits.
    run_result run(std::vector<std::string> options, bool capture_stderr = true) {
        const std::string trace = (dir_ / "trace").string();
        const std::string screen = (dir_ / "screen").string();
        std::vector<std::string> text = {"mini", "--headless", "--trace=" + trace, "--screen-out=" + screen};
        // The test's options follow the defaults, so a test can give --trace or --screen-out again
        // with its own path.
        text.insert(text.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of text, which must not grow or change from here
        // until the boot is over.
        for (std::string& t : text) argv.push_back(t.data());
        argv.push_back(nullptr);
        run_result r;
        if (capture_stderr) ::testing::internal::CaptureStderr();
        try {
            r.status = boot_machine(static_cast<int>(text.size()), argv.data(), mini_info, mini_main);
        } catch (const machine_exited& e) {
            r.status = e.status;
        }
        if (capture_stderr) r.error = ::testing::internal::GetCapturedStderr();
        r.trace = lines_of(read_file(trace));
        r.screen = lines_of(read_file(screen));
        return r;
    }
    run_result run_script(const std::string& script, std::vector<std::string> options = {}) {
        // Goes in front, because a "--" among the options hands everything after it to the
        // program.
        options.insert(options.begin(), "--script=" + file("run.script", script));
        return run(std::move(options));
    }

    temp_dir dir_{"host-run"};
};

// Compares whole lines, so "signal 2" is not found in a line that merely begins with it.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(Run, ReceivedBytesReachTheProgramAndTheTraceClosesWithTheMachineState) {
    const run_result r = run_script("rx hello\\r\\n\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), "hello\r\n");
    ASSERT_FALSE(r.trace.empty());
    // The serial setup is the first traced call; the console output before it leaves no line.
    EXPECT_EQ(r.trace.front(), "bios 0x14 ax=0x00e3 dx=0x0000");
    const auto first_int = std::find(r.trace.begin(), r.trace.end(), "int 0x0c");
    ASSERT_NE(first_int, r.trace.end());
    const std::vector<std::string> first_byte(first_int, first_int + 5);
    EXPECT_EQ(first_byte, (std::vector<std::string>{"int 0x0c", "in 0x03fa 0x04", "in 0x03f8 0x68", "out 0x0020 0x20",
                                                    "prev 0x0c"}));
    // The end of the script asks the program to end; it ends in order.
    EXPECT_TRUE(contains(r.trace, "signal 15"));
    ASSERT_GE(r.trace.size(), 4u);
    const std::vector<std::string> closing(r.trace.end() - 4, r.trace.end());
    EXPECT_EQ(closing,
              (std::vector<std::string>{"exit 0 24 1", "uart 0x03f8 dll=0x18 dlm=0x00 lcr=0x03 ier=0x00 mcr=0x09",
                                        "pic imr=0xb8", "vector 0x0c default"}));
    // Rows count from 1 in console_goto and from 0 here, so row 20 is screen[19].
    ASSERT_EQ(r.screen.size(), 25u);
    EXPECT_EQ(r.screen[19], "Mini on COM1");
}

TEST_F(Run, LongInputArrivesWithoutLossInWakesOfAtMost255) {
    std::string capture;
    for (int i = 0; i < 1000; ++i) capture += static_cast<char>('0' + i % 10);
    file("long.log", capture);
    const run_result r = run_script("rxfile long.log\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), capture);
    // 1000 bytes need at least four wakes. Exactly 255 is the most this ring can take between two
    // drains, so the limit is both kept and reached.
    EXPECT_EQ(most_in_one_halt, 255);
}

TEST_F(Run, AnRxfileLongerThanOneReadArrivesWholeAndInOrder) {
    std::string capture;
    for (int i = 0; capture.size() < 200'000; ++i) capture += "$GPGGA," + std::to_string(i) + "*00\r\n";
    file("long.log", capture);
    const run_result r = run_script("rx first\nrxfile long.log\nrx last\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), "first" + capture + "last");
}

TEST_F(Run, AnOutputThatCannotBeWrittenIsSaidAndFailsTheRun) {
    for (const char* option : {"--log", "--record"}) {
        SetUp();
        // /dev/full opens normally and refuses each write with "No space left on device", so the
        // failure appears only when output is written.
        const run_result r =
            run({"--com1=file:" + file("c.log", "$GPGGA,1*00\r\n"), std::string(option) + "=/dev/full"});
        EXPECT_EQ(r.status, EXIT_OUTPUT_FAILED) << option << ": " << r.error;
        EXPECT_THAT(r.error, HasSubstr(std::string(option) + "=/dev/full: cannot write: No space left on device"));
    }
}

// The trace and the screen are written at the end: a failure to write them
// is said, naming the option, and fails the run.
TEST_F(Run, ATraceOrScreenThatCannotBeWrittenIsSaidAndFailsTheRun) {
    for (const char* option : {"--trace", "--screen-out"}) {
        SetUp();
        const run_result r =
            run({"--com1=file:" + file("c.log", "$GPGGA,1*00\r\n"), std::string(option) + "=/dev/full"});
        EXPECT_EQ(r.status, EXIT_OUTPUT_FAILED) << option << ": " << r.error;
        EXPECT_THAT(r.error,
                    HasSubstr("mini: " + std::string(option) + "=/dev/full: cannot write: No space left on device"));
    }
}

TEST_F(Run, BurstArrivesInOneWakeAndOverrunsTheProgramsRing) {
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += static_cast<char>('a' + i % 26);
    const run_result r = run_script("rx-burst " + burst + "\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(most_in_one_halt, 300);
    // The handler took every byte from the UART; the ring kept the last 44.
    EXPECT_EQ(uarts[0].overruns, 0u);
    // After 300 bytes head is 300 - 256 = 44 and tail is still 0, so the loop reads slots 0 to 43,
    // which now hold bytes 256 to 299.
    EXPECT_EQ(bytes_text(got), burst.substr(256));
}

TEST_F(Run, KeysArriveAsBiosWordsInOrder) {
    const run_result r = run_script("keys F2 A Esc\nkey Enter\nkey ext:67\n");
    EXPECT_EQ(r.status, 0) << r.error;
    // Scan code in the high byte, character in the low one: A is 0x1E and 0x41. Keys without a
    // character have a low byte of 0, so ext:67 gives 0x4300.
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x3C00, 0x1E41, 0x011B, 0x1C0D, 0x4300}));
}

TEST_F(Run, SignalEventRunsTheRegisteredHandler) {
    const run_result r = run_script("signal INT\nrx never\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(last_signal.load(), SIGINT);
    EXPECT_TRUE(contains(r.trace, "signal 2"));
    // The program quits on signal 2 before the script runs out, so the closing request, signal 15,
    // is not sent and "never" does not arrive.
    EXPECT_FALSE(contains(r.trace, "signal 15"));
    EXPECT_TRUE(got.empty());
}

TEST_F(Run, SignalWithoutAHandlerEndsWith128PlusItsNumber) {
    for (const auto& [name, signum] :
         {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}, std::pair{"ABRT", SIGABRT}}) {
        SetUp();
        behaviour.register_signals = false;
        const run_result r = run_script(std::string("signal ") + name + "\n");
        EXPECT_EQ(r.status, 128 + signum) << name;
        const std::string signal_line = "signal " + std::to_string(signum);
        const auto at = std::find(r.trace.begin(), r.trace.end(), signal_line);
        ASSERT_NE(at, r.trace.end()) << name;
        ASSERT_NE(at + 1, r.trace.end());
        // The cursor is at row 21 because the greeting was printed on row 20 with a newline;
        // mini_close, which would move it to 24, did not run. For TERM the line is "exit 143 21
        // 1".
        EXPECT_EQ(*(at + 1), "exit " + std::to_string(128 + signum) + " 21 1") << name;
    }
}

TEST_F(Run, ProgramThatDoesNotEndAfterItsInputIsStopped) {
    behaviour.ignore_quit = true;
    const run_result r = run_script("rx x\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_THAT(r.error, HasSubstr("did not end within 1000 halts"));
    // The closing request did reach the program's handler; the loop ignored the flag, and the halt
    // limit ended the run.
    EXPECT_EQ(last_signal.load(), SIGTERM);
}

TEST_F(Run, HeadlessWithoutScriptReplaysTheCaptureThenEnds) {
    const std::string capture = "$GPGGA,1*00\r\n$GPRMC,2*00\r\n";
    const run_result r = run({"--com1=file:" + file("c.log", capture)});
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), capture);
    EXPECT_TRUE(contains(r.trace, "signal 15"));
}

TEST_F(Run, LoopReplaysTheCaptureAgain) {
    const std::string capture = "$GPGGA,1*00\r\n";
    // With --loop the input has no end, so the program has to stop itself, here after 3 * 13 = 39
    // bytes.
    behaviour.quit_after_bytes = 3 * capture.size();
    const run_result r = run({"--com1=file:" + file("c.log", capture), "--loop"});
    EXPECT_EQ(r.status, 0) << r.error;
    ASSERT_GE(got.size(), 3 * capture.size());
    EXPECT_EQ(bytes_text(got).substr(0, 3 * capture.size()), capture + capture + capture);
}

TEST_F(Run, StandardInputIsReadToItsEnd) {
    const std::string input = "$GPGSV,1*00\r\n";
    const std::string path = file("in.log", input);
    const int saved_stdin = ::dup(0);
    std::FILE* in = std::fopen(path.c_str(), "r");
    // Checked before descriptor 0 is replaced, since a failed ASSERT leaves the test at once and
    // would skip the restore.
    ASSERT_NE(in, nullptr);
    ::dup2(::fileno(in), 0);
    const run_result r = run({"--com1=-"});
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    std::fclose(in);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), input);
}

TEST_F(Run, ScriptFeedsThePortTheProgramDrives) {
    const std::string capture = "0123456789";
    const run_result r = run_script("rx abc\n", {"--com2=file:" + file("c.log", capture)});
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), "abc");
    EXPECT_EQ(uarts[0].bytes_in, 3u);
    // The second port still takes in its own file, although the program does not drive it.
    EXPECT_EQ(uarts[1].bytes_in, capture.size());
    // The other ports the script stands in for, which the program does not
    // drive, receive nothing.
    EXPECT_EQ(uarts[2].bytes_in, 0u);
    EXPECT_EQ(uarts[3].bytes_in, 0u);
    // Only the port the program drives appears in the closing state.
    EXPECT_EQ(std::count_if(r.trace.begin(), r.trace.end(),
                            [](const std::string& line) { return line.rfind("uart ", 0) == 0; }),
              1);
}

TEST_F(Run, ScriptBytesReachNoPortWhenTheDrivenPortHasItsOwnLine) {
    const std::string capture = "0123456789";
    const run_result r = run_script("rx abc\n", {"--com1=file:" + file("c.log", capture)});
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(bytes_text(got), capture);
    for (int i = 1; i < UART_COUNT; ++i) EXPECT_EQ(uarts[i].bytes_in, 0u) << i;
}

TEST_F(Run, HostSignalSentAsARequestRunsTheProgramsHandler) {
    for (int signum : {SIGINT, SIGTERM, SIGSEGV}) {
        SetUp();
        behaviour.raise_at_start = signum;
        const run_result r = run_script("rx never\n");
        EXPECT_EQ(r.status, 0) << signum << r.error;
        EXPECT_EQ(last_signal.load(), signum);
        EXPECT_TRUE(contains(r.trace, "signal " + std::to_string(signum))) << signum;
        EXPECT_TRUE(got.empty()) << signum;
    }
}

TEST_F(Run, EntryThatReturnsExitsWithItsResult) {
    behaviour.return_status = 7;
    const run_result r = run_script("", {"--", "300", "--help"});
    EXPECT_EQ(r.status, 7);
    // The "--" itself is removed, and "--help" after it reaches the program as plain text and is
    // not taken as an option of the host.
    EXPECT_EQ(arguments, (std::vector<std::string>{"mini", "300", "--help"}));
    ASSERT_FALSE(r.trace.empty());
    EXPECT_EQ(r.trace.front().rfind("exit 7 ", 0), 0u);
    // No vector line follows, because the program returned before it installed one.
    EXPECT_EQ(r.trace.back(), "pic imr=0xb8");
}

struct fault_case {
    mini_behaviour::fault fault;
    int signum;
};

class Faults : public Run, public ::testing::WithParamInterface<fault_case> {};

// A fault the processor raised must not come back to the program's handler
// (it would fault again on return): the terminal is restored and the
// process dies of the fault.
TEST_P(Faults, RestoreTheTerminalAndDieOfTheFault) {
    behaviour.fault_at_start = GetParam().fault;
    const std::string script = file("run.script", "rx never\n");
    // The run happens in a child process, which inherits behaviour from the line above. Capture is
    // off so that the child's stderr reaches the death test's matcher, which is also why run() is
    // called directly: run_script() cannot turn it off.
    EXPECT_EXIT((void)run({"--script=" + script}, false), ::testing::KilledBySignal(GetParam().signum),
                AllOf(HasSubstr("restored"), Not(HasSubstr("handler ran"))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
                         ::testing::Values(fault_case{.fault = mini_behaviour::fault::segv, .signum = SIGSEGV},
                                           fault_case{.fault = mini_behaviour::fault::ill, .signum = SIGILL},
                                           fault_case{.fault = mini_behaviour::fault::abort, .signum = SIGABRT}));

}  // namespace
