// The machine's options, and the boot's refusals before anything starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "machine/host.h"
#include "host/options.h"
#include "machine/test_support.h"

namespace {

using ::testing::HasSubstr;

// argv as a program gets it: writable strings, "nmeamon" first.
class argv_builder {
public:
    explicit argv_builder(std::vector<std::string> args) : text_(std::move(args)) {
        text_.insert(text_.begin(), "nmeamon");
        for (std::string& a : text_) ptrs_.push_back(a.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return ptrs_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> ptrs_;
};

TEST(MachineOptions, EveryOptionAndTheProgramsArguments) {
    argv_builder args({"--com1=file:a.log", "--com4=-", "--headless", "--script=s", "--screen-out=-", "--trace=t",
                       "--fast", "--loop", "300", "--com2=none"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_STREQ(o.com[0], "file:a.log");
    EXPECT_EQ(o.com[1], nullptr);
    EXPECT_EQ(o.com[2], nullptr);
    EXPECT_STREQ(o.com[3], "-");
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.fast);
    EXPECT_TRUE(o.loop);
    EXPECT_FALSE(o.help);
    EXPECT_STREQ(o.script, "s");
    EXPECT_STREQ(o.screen_out, "-");
    EXPECT_STREQ(o.trace, "t");
    // The first argument that is not an option ends the machine's options.
    EXPECT_EQ(o.first_program_arg, 9);
}

struct split_case {
    std::vector<std::string> args;
    int first_program_arg;
};

class ProgramArguments : public ::testing::TestWithParam<split_case> {};

TEST_P(ProgramArguments, StartAfterTheMachinesOptionsOrTheDoubleDash) {
    argv_builder args(GetParam().args);
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_EQ(o.first_program_arg, GetParam().first_program_arg);
}

INSTANTIATE_TEST_SUITE_P(Splits, ProgramArguments,
                         ::testing::Values(split_case{.args = {}, .first_program_arg = 1},
                                           split_case{.args = {"--headless"}, .first_program_arg = 2},
                                           split_case{.args = {"--headless", "--", "--help"}, .first_program_arg = 3},
                                           split_case{.args = {"-5"}, .first_program_arg = 1},
                                           split_case{.args = {"--", "--"}, .first_program_arg = 2},
                                           split_case{.args = {"-", "--headless"}, .first_program_arg = 1}));

struct bad_option_case {
    std::vector<std::string> args;
    const char* error;
};

class BadOptions : public ::testing::TestWithParam<bad_option_case> {};

TEST_P(BadOptions, AreNamed) {
    argv_builder args(GetParam().args);
    machine_options o{};
    std::string error;
    EXPECT_FALSE(parse_machine_options(args.argc(), args.argv(), o, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(bad_option_case{.args = {"--colour"}, .error = "unknown option '--colour'"},
                      bad_option_case{.args = {"--com5=none"}, .error = "unknown option '--com5=none'"},
                      bad_option_case{.args = {"--com1"}, .error = "--com1 needs a value: --com1=LINE"},
                      bad_option_case{.args = {"--trace="}, .error = "--trace needs a value: --trace=FILE"},
                      bad_option_case{.args = {"--headless=yes"}, .error = "--headless takes no value"},
                      bad_option_case{.args = {"--script=s"}, .error = "--script needs --headless"}));

int entry_runs = 0;
int counting_entry(int, char**) {
    ++entry_runs;
    return 0;
}

const program_info test_info{"nmeamon", "9.9", "test program", "Keys:\n  F1  help\n"};

class Boot : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset_for_tests();
        entry_runs = 0;
        // Each test runs in a process of its own, often side by side.
        dir_ = std::filesystem::temp_directory_path() / ("pc_options_test." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        pc_reset_for_tests();
        std::filesystem::remove_all(dir_);
    }

    // Boots with `args`; returns the status and keeps standard error.
    int boot(std::vector<std::string> args) {
        argv_builder a(std::move(args));
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = pc_boot(a.argc(), a.argv(), test_info, counting_entry);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    std::filesystem::path dir_;
    std::string out_;
    std::string err_;
};

TEST_F(Boot, HelpListsEveryOptionAndTheKeys) {
    EXPECT_EQ(boot({"--help"}), 0);
    for (const char* option : {"--com1=LINE", "--com4=LINE", "--headless", "--script=FILE", "--screen-out=FILE",
                               "--trace=FILE", "--fast", "--loop", "--help", "--version", "none", "file:PATH",
                               "rx-burst", "signal", "Keys:\n  F1  help"})
        EXPECT_THAT(out_, HasSubstr(option));
    EXPECT_EQ(entry_runs, 0);
}

TEST_F(Boot, VersionNamesTheProgram) {
    EXPECT_EQ(boot({"--version"}), 0);
    EXPECT_EQ(out_, "nmeamon 9.9\n");
}

TEST_F(Boot, ProblemsGetOneLineAndStatusTwoBeforeTheProgramStarts) {
    const std::string script = file("bad.script", "rx ok\nkey F99\n");
    const std::string capture = file("ok.log", "$GPGGA\r\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "nmeamon: unknown option '--bogus' (see nmeamon --help)\n"},
        {{"--headless", "--script=" + script}, "nmeamon: " + script + ":2: unknown key 'F99'\n"},
        {{"--headless", "--script=/nonexistent/s"},
         "nmeamon: cannot read /nonexistent/s: No such file or directory\n"},
        {{"--headless", "--com2=file:/nonexistent/c.log"},
         "nmeamon: --com2=file:/nonexistent/c.log: cannot open /nonexistent/c.log: No such file or directory\n"},
        {{"--headless", "--com1=serial:x"}, "nmeamon: --com1=serial:x: unknown line; see --help for the kinds of LINE\n"},
        {{"--headless", "--com1=-", "--com2=-"},
         "nmeamon: --com2=-: standard input is already wired to another port\n"},
        {{"--headless", "--com1=file:" + capture, "--trace=/nonexistent/t"},
         "nmeamon: --trace=/nonexistent/t: cannot write: No such file or directory\n"},
        {{"--headless", "--screen-out=/nonexistent/s"},
         "nmeamon: --screen-out=/nonexistent/s: cannot write: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boot(c.args), 2) << c.message;
        EXPECT_EQ(err_, c.message);
        EXPECT_EQ(entry_runs, 0) << c.message;
    }
}


TEST(MachineOptions, RecordAndLogTakeAFile) {
    argv_builder args({"--record=rec.log", "--log=machine.log", "--headless"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_STREQ(o.record, "rec.log");
    EXPECT_STREQ(o.log, "machine.log");
    for (const auto& [arg, message] : {std::pair{"--record", "--record needs a value: --record=FILE"},
                                       std::pair{"--log=", "--log needs a value: --log=FILE"}}) {
        argv_builder bad({arg});
        EXPECT_FALSE(parse_machine_options(bad.argc(), bad.argv(), o, error));
        EXPECT_EQ(error, message);
    }
}

TEST_F(Boot, HelpListsTheRecordingTheLogAndTheStatusLine) {
    EXPECT_EQ(boot({"--help"}), 0);
    for (const char* text : {"--record=FILE", "--log=FILE", "file:FILE replays", "status line", "Ctrl-C"})
        EXPECT_THAT(out_, HasSubstr(text));
}

TEST_F(Boot, OutputsAndLinesThatCannotBeHadAreOneLineEach) {
    const std::string capture = file("ok.log", "$GPGGA\r\n");
    const std::string not_a_device = file("plain", "");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--headless", "--com1=file:" + capture, "--record=/nonexistent/r"},
         "nmeamon: --record=/nonexistent/r: cannot open: No such file or directory\n"},
        {{"--headless", "--com1=file:" + capture, "--log=/nonexistent/l"},
         "nmeamon: --log=/nonexistent/l: cannot open: No such file or directory\n"},
        // The line's own message names it; the option is not repeated.
        {{"--headless", "--com1=" + not_a_device},
         "nmeamon: --com1=" + not_a_device + " is not a serial device (a capture is replayed with file:" +
             not_a_device + ")\n"},
        {{"--headless", "--com2=tcp:localhost"},
         "nmeamon: --com2=tcp:localhost: expected tcp:HOST:PORT with a port from 1 to 65535\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boot(c.args), 2) << c.message;
        EXPECT_EQ(err_, c.message);
        EXPECT_EQ(entry_runs, 0) << c.message;
    }
}

TEST_F(Boot, AHostThatCannotBeResolvedIsOneLine) {
    EXPECT_EQ(boot({"--headless", "--com1=tcp:nonexistent.invalid:2947"}), 2);
    EXPECT_THAT(err_, ::testing::StartsWith(
                          "nmeamon: --com1=tcp:nonexistent.invalid:2947: cannot resolve nonexistent.invalid: "));
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(entry_runs, 0);
}

}  // namespace
