// The machine's options, and the boot's refusals before anything starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/boot.h"
#include "machine/host.h"
#include "host/options.h"
#include "tests/support/machine_harness.h"
#include "tests/support/files.h"
#include "tests/support/resolver.h"

namespace {

using ::testing::HasSubstr;

// argv as a program gets it: writable strings, "nmeamon" first.
class argv_builder {
public:
    // Takes the arguments without the program's name, which the body puts in front, so index 1 in
    // argv is the first string a test passes.
    explicit argv_builder(std::vector<std::string> args) : text_(std::move(args)) {
        // The insert has to come before any pointer is taken: it moves the strings, and a short
        // string may keep its text inside itself, so a pointer collected earlier could go stale.
        text_.insert(text_.begin(), "nmeamon");
        for (std::string& a : text_) ptrs_.push_back(a.data());
        // C++ promises a program that argv[argc] is null, so the list ends the same way here.
        ptrs_.push_back(nullptr);
    }
    // Counts the strings, not the pointers, so the closing null stays out of the count: no
    // arguments gives 1.
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return ptrs_.data(); }

private:
    // Owns the text that ptrs_ points into. Nothing may be added or changed in size after
    // construction, and a copied builder would still point into the strings of its source.
    std::vector<std::string> text_;
    std::vector<char*> ptrs_;
};

// Puts "300" ninth, followed by one more option. Parsing has to stop at index 9 and leave
// "--com2=none" for the program.
TEST(MachineOptions, EveryOptionAndTheProgramsArguments) {
    argv_builder args({"--com1=file:a.log", "--com4=-", "--headless", "--script=s", "--screen-out=-", "--trace=t",
                       "--fast", "--loop", "300", "--com2=none"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_STREQ(o.com[0], "file:a.log");
    // "--com2=none" does stand on the command line, but behind "300", so the port stays unset. Had
    // the parser read on, this would hold "none".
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

// One way of dividing the command line. The index counts in argv, where 0 is the program's name,
// so 1 means that the first argument already belongs to the program.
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

// A "--" is consumed, so {"--headless", "--", "--help"} gives 3 and "--help" goes to the program,
// not the machine. Only the first one counts: {"--", "--"} gives 2, which leaves the second as an
// argument. A dash with a digit, as in "-5", and a lone "-" are not options and end the parsing
// where they stand. With no arguments the index is 1, equal to argc. "--com1" takes "none" along
// as its value, so "300" is at 3.
INSTANTIATE_TEST_SUITE_P(Splits, ProgramArguments,
                         ::testing::Values(split_case{.args = {}, .first_program_arg = 1},
                                           split_case{.args = {"--headless"}, .first_program_arg = 2},
                                           split_case{.args = {"--headless", "--", "--help"}, .first_program_arg = 3},
                                           split_case{.args = {"-5"}, .first_program_arg = 1},
                                           split_case{.args = {"--", "--"}, .first_program_arg = 2},
                                           split_case{.args = {"-", "--headless"}, .first_program_arg = 1},
                                           split_case{.args = {"--com1", "none", "300"}, .first_program_arg = 3},
                                           split_case{.args = {"--com1=none", "--", "300"}, .first_program_arg = 3},
                                           split_case{.args = {"-V", "-5"}, .first_program_arg = 2},
                                           split_case{.args = {"--", "-5"}, .first_program_arg = 2}));

// A "-" is accepted as the value of "--com2" and "--screen-out", although the same "-" in an
// option's place would end the parsing. Eight options with their values take sixteen places and
// "--headless" one, so "300" is at index 18.
TEST(MachineOptions, AValueMayComeAsTheNextArgument) {
    argv_builder args({"--com1", "/dev/ttyUSB0", "--com2", "-", "--headless", "--script", "s", "--screen-out", "-",
                       "--trace", "t", "--record", "r", "--log", "l", "--pace", "line", "300"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_STREQ(o.com[0], "/dev/ttyUSB0");
    EXPECT_STREQ(o.com[1], "-");
    EXPECT_STREQ(o.script, "s");
    EXPECT_STREQ(o.screen_out, "-");
    EXPECT_STREQ(o.trace, "t");
    EXPECT_STREQ(o.record, "r");
    EXPECT_STREQ(o.log, "l");
    EXPECT_TRUE(o.pace_line);
    EXPECT_EQ(o.first_program_arg, 18);
}

// Shortened names work with a value after "=" ("--scre=-"), with a value as the next argument
// ("--scri", "s") and with no value ("--hea"). Each beginning goes just far enough to rule out its
// neighbours: "--hea" and "--hel" part headless from help, "--rec" and "--rep" part record from
// report. A new option that shares one of these beginnings makes it ambiguous and fails this test.
TEST(MachineOptions, ALongOptionMayBeShortenedToABeginningThatNamesOnlyIt) {
    argv_builder args({"--hea", "--scri", "s", "--scre=-", "--rec=r", "--loo", "--f", "--as", "--sh", "--pa=line",
                       "--com3", "none", "--rep", "--com1=file:x", "--tr", "t", "--v", "--hel"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_STREQ(o.script, "s");
    EXPECT_STREQ(o.screen_out, "-");
    EXPECT_STREQ(o.record, "r");
    // "--loo" must reach loop alone. The shorter "--lo" would fit log as well and is refused as
    // ambiguous in the BadOptions cases.
    EXPECT_EQ(o.log, nullptr);
    EXPECT_TRUE(o.loop);
    EXPECT_TRUE(o.fast);
    EXPECT_TRUE(o.as_sent);
    EXPECT_TRUE(o.share);
    EXPECT_TRUE(o.pace_line);
    EXPECT_STREQ(o.com[2], "none");
    EXPECT_TRUE(o.report);
    EXPECT_STREQ(o.com[0], "file:x");
    EXPECT_STREQ(o.trace, "t");
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(o.help);
    // With no program argument left over, the index is one past the last argument, the same as
    // argc.
    EXPECT_EQ(o.first_program_arg, args.argc());
}

// Short options may share one dash: "-hV" sets both flags from a single argument, which is why the
// index is 2 in each of the three cases.
TEST(MachineOptions, ShortHelpAndVersion) {
    for (const auto& [arg, help, version] :
         {std::tuple{"-h", true, false}, std::tuple{"-V", false, true}, std::tuple{"-hV", true, true}}) {
        argv_builder args({arg});
        machine_options o{};
        std::string error;
        ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << arg << ": " << error;
        EXPECT_EQ(o.help, help) << arg;
        EXPECT_EQ(o.version, version) << arg;
        EXPECT_EQ(o.first_program_arg, 2) << arg;
    }
}

// Arguments the parser refuses, with the whole text of its complaint. The text has no program name
// and no line end; the boot puts those around it, as the UnknownOption refusal further down shows.
struct bad_option_case {
    std::vector<std::string> args;
    const char* error;
};

class BadOptions : public ::testing::TestWithParam<bad_option_case> {};

// Compares the error whole, not by a part of it, so a change of wording in the parser has to be
// made in the table too.
TEST_P(BadOptions, AreNamed) {
    argv_builder args(GetParam().args);
    machine_options o{};
    std::string error;
    EXPECT_FALSE(parse_machine_options(args.argc(), args.argv(), o, error));
    EXPECT_EQ(error, GetParam().error);
}

// An unknown option is quoted as typed, value included ('--com5=none'), while an ambiguous one is
// quoted without its value ('--com') and followed by the names it could mean. A shortened option
// is reported by its full name: "--scri" without a value complains about "--script". In a group of
// short letters just the bad one is named, so "-hq" gives '-q'. An empty value counts as a missing
// one, both in "--trace=" and in "--trace" followed by "". A port given twice is shown in the "="
// form even when its values came as separate arguments.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(
        bad_option_case{.args = {"--colour"}, .error = "unknown option '--colour'"},
        bad_option_case{.args = {"--com5=none"}, .error = "unknown option '--com5=none'"},
        bad_option_case{.args = {"--com1"}, .error = "--com1 needs a value: --com1=LINE"},
        bad_option_case{.args = {"--trace="}, .error = "--trace needs a value: --trace=FILE"},
        bad_option_case{.args = {"--headless=yes"}, .error = "--headless takes no value"},
        bad_option_case{.args = {"--script=s"}, .error = "--script needs --headless"},
        bad_option_case{.args = {"--pace"}, .error = "--pace needs a value: --pace=line"},
        bad_option_case{.args = {"--pace=fast"}, .error = "--pace takes capture or line, not 'fast'"},
        bad_option_case{.args = {"--pace", "fast"}, .error = "--pace takes capture or line, not 'fast'"},
        bad_option_case{.args = {"--trace", ""}, .error = "--trace needs a value: --trace=FILE"},
        bad_option_case{.args = {"--scri"}, .error = "--script needs a value: --script=FILE"},
        bad_option_case{.args = {"--hea=yes"}, .error = "--headless takes no value"},
        bad_option_case{.args = {"--help=me"}, .error = "--help takes no value"},
        bad_option_case{.args = {"--s"}, .error = "ambiguous option '--s': --script, --screen-out or --share"},
        bad_option_case{.args = {"--com=none"}, .error = "ambiguous option '--com': --com1, --com2, --com3 or --com4"},
        bad_option_case{.args = {"--lo", "x"}, .error = "ambiguous option '--lo': --log or --loop"},
        bad_option_case{.args = {"--he"}, .error = "ambiguous option '--he': --headless or --help"},
        bad_option_case{.args = {"-x"}, .error = "unknown option '-x'"},
        bad_option_case{.args = {"-hq"}, .error = "unknown option '-q'"},
        bad_option_case{.args = {"--com1", "none", "--com1", "demo"},
                        .error = "--com1 is given twice: --com1=none and --com1=demo"}));

// Repeating "--pace" is allowed and the last one wins: "--pace=line" followed by "--pace=capture"
// ends with pace_line false. A port given twice is refused instead.
TEST(MachineOptions, PaceIsTheCapturesOwnUnlessLineIsAsked) {
    for (const auto& [args, line] :
         {std::pair{std::vector<std::string>{}, false}, std::pair{std::vector<std::string>{"--pace=line"}, true},
          std::pair{std::vector<std::string>{"--pace=line", "--pace=capture"}, false}}) {
        argv_builder built(args);
        machine_options o{};
        std::string error;
        ASSERT_TRUE(parse_machine_options(built.argc(), built.argv(), o, error)) << error;
        EXPECT_EQ(o.pace_line, line) << args.size();
    }
}

// Kept outside the fixture because counting_entry is a plain function with no object to count in.
// SetUp puts it back to 0, so a test sees only the runs of its own boots.
int entry_runs = 0;
// Stands in for the program's main. The tests here expect a count of 0 wherever they check it,
// since help and refusals both have to end the boot before the program is entered.
int counting_entry(int, char**) {
    ++entry_runs;
    return 0;
}

// The first two texts make up the version line, "nmeamon 9.9", and the last one has to turn up in
// the help output. The tests below compare against both, so a change here needs one there.
const program_info test_info{"nmeamon", "9.9", "test program", "Keys:\n  F1  help\n"};

// Runs the boot inside the test process and keeps what it returned and printed. A test may boot
// many times; the reset comes only before and after the whole test, not between its boots.
class Boot : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        entry_runs = 0;
    }
    // Runs before the members are destroyed, so the machine is reset while the test's folder and
    // resolver still exist.
    void TearDown() override { machine_reset_for_tests(); }

    // Boots with `args`; returns the status and keeps standard error.
    int boot(std::vector<std::string> args) {
        // Has to live until boot_machine returns, since argv points into it.
        argv_builder a(std::move(args));
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = boot_machine(a.argc(), a.argv(), test_info, counting_entry);
        // Ends the capture begun above. GoogleTest allows one capture per stream at a time, so
        // both have to be fetched before the next boot starts its own.
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }
    // Writes a file into the test's folder and returns its full path. An existing file is emptied
    // and rewritten in place, so hard links to it show the new text as well. A name with a folder
    // in it, such as "sub/s.script", needs that folder to be there already.
    std::string file(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_ / name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Host names are looked up by a resolver that knows none.
    unknown_names_resolver resolver_;
    temp_dir dir_{"host-options"};
    // Holds the output of the latest boot alone; err_ does the same for standard error. A test
    // that compares two boots must copy the first text before the second boot.
    std::string out_;
    std::string err_;
};

// Help is an ordinary end with status 0, unlike a refusal's 2. It is looked for on standard output
// and checked by parts, so layout and wording around these parts may change freely.
TEST_F(Boot, HelpListsEveryOptionAndTheKeys) {
    EXPECT_EQ(boot({"--help"}), 0);
    for (const char* option :
         {"--com1=LINE", "--com4=LINE", "--headless", "--script=FILE", "--screen-out=FILE", "--trace=FILE", "--fast",
          "--loop", "--help", "--version", "none", "file:PATH", "rx-burst", "signal", "Keys:\n  F1  help"})
        EXPECT_THAT(out_, HasSubstr(option));
    EXPECT_EQ(entry_runs, 0);
}

TEST_F(Boot, VersionNamesTheProgram) {
    EXPECT_EQ(boot({"--version"}), 0);
    EXPECT_EQ(out_, "nmeamon 9.9\n");
}

// Takes the long option's text as the measure and asks for the short one's to be identical, so the
// help text itself need not be repeated here.
TEST_F(Boot, ShortOptionsShowTheSameHelpAndVersion) {
    EXPECT_EQ(boot({"--help"}), 0);
    // A copy, because the next boot overwrites out_.
    const std::string help = out_;
    EXPECT_THAT(help, HasSubstr("  -h, --help "));
    EXPECT_THAT(help, HasSubstr("  -V, --version "));
    EXPECT_EQ(boot({"-h"}), 0);
    EXPECT_EQ(out_, help);
    EXPECT_EQ(boot({"-V"}), 0);
    EXPECT_EQ(out_, "nmeamon 9.9\n");
    EXPECT_EQ(entry_runs, 0);
}

// A boot refused: its arguments and the one line it says. "{dir}" stands
// for the test's folder, which holds a script with an unknown key in it
// (bad.script), a capture (ok.log) and a plain file (plain).
struct refusal_case {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters
    // and digits.
    const char* name;
    std::vector<std::string> args;
    // Everything expected on standard error, line end included. The comparison is exact, so one
    // extra line of output fails the case.
    std::string message;
};

// GoogleTest finds this by the type's namespace and uses it to describe a failed parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the Boot fixture, which has none itself, so boot() and file() serve plain
// and parameterised tests alike.
class BootRefusal : public Boot, public ::testing::WithParamInterface<refusal_case> {
protected:
    void SetUp() override {
        // The override replaces the base's SetUp, so the reset of the machine and of the counter
        // has to be called for by hand, and first.
        Boot::SetUp();
        file("bad.script", "rx ok\nkey F99\n");
        file("ok.log", "$GPGGA\r\n");
        file("plain", "");
        // Terminal control bytes inside the event's name. The message has to show them as the
        // visible text \x1B and \x07, so that printing it cannot steer the terminal. The name ends
        // at the space, so the "x" is not quoted.
        file("hostile.script", "\x1b]2;pwned\x07 x\n");
        // One word of 1000 letters. The refusal quotes the first 40 and then "...", which keeps
        // the line short whatever the script holds.
        file("long.script", std::string(1000, 'a') + "\n");
        file("device.script", "rxfile /dev/zero\n");
        file("same", "");
        // A link whose target does not exist. An output opened through it in the ordinary way
        // would create the target, and a later test checks that this does not happen.
        std::filesystem::create_symlink(dir_ / "target", dir_ / "dangling");
    }

    // `text` with "{dir}" replaced by the test's folder.
    std::string in_dir(std::string text) const {
        const std::string mark = "{dir}";
        // Replaces every mark, since a message may hold several: the one for NotASerialDevice has
        // two. The search goes on from the start of the text just put in, so the folder's path
        // must not contain "{dir}" itself, or the loop would not end.
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), dir_.string());
        return text;
    }
};

// The folder's name is known only at run time, so arguments and message both get it here and not
// in the table.
TEST_P(BootRefusal, IsOneLineAndStatusTwoBeforeTheProgramStarts) {
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(in_dir(arg));
    const std::string message = in_dir(GetParam().message);
    EXPECT_EQ(boot(args), 2) << message;
    EXPECT_EQ(err_, message);
    EXPECT_EQ(entry_runs, 0) << message;
}

// Refusals of the options themselves end in "(see nmeamon --help)", as for an unknown option or a
// port given twice; later ones name the option or the file and its problem. Endless input needs a
// bound: /dev/zero as a script stops at 4194304 bytes, which is 4 * 1024 * 1024.
// MissingDeviceWhenHeadless adds --record so that the rule about runs that never end does not
// apply and the missing device is the one thing wrong. HugePort, a number far above 65535, gets
// the same wording as a port left out.
INSTANTIATE_TEST_SUITE_P(
    Problems, BootRefusal,
    ::testing::Values(
        refusal_case{.name = "UnknownOption",
                     .args = {"--bogus"},
                     .message = "nmeamon: unknown option '--bogus' (see nmeamon --help)\n"},
        refusal_case{.name = "UnknownKeyInTheScript",
                     .args = {"--headless", "--script={dir}/bad.script"},
                     .message = "nmeamon: {dir}/bad.script:2: unknown key 'F99'\n"},
        refusal_case{.name = "UnreadableScript",
                     .args = {"--headless", "--script=/nonexistent/s"},
                     .message = "nmeamon: cannot read /nonexistent/s: No such file or directory\n"},
        refusal_case{.name = "MissingCapture",
                     .args = {"--headless", "--com2=file:/nonexistent/c.log"},
                     .message = "nmeamon: --com2=file:/nonexistent/c.log: cannot open /nonexistent/c.log: "
                                "No such file or directory\n"},
        refusal_case{.name = "UnknownLine",
                     .args = {"--headless", "--com1=serial:x"},
                     .message = "nmeamon: --com1=serial:x: unknown line; see --help for the kinds of LINE\n"},
        refusal_case{.name = "StandardInputOnTwoPorts",
                     .args = {"--headless", "--com1=-", "--com2=-"},
                     .message = "nmeamon: --com2=-: standard input is already wired to another port\n"},
        refusal_case{.name = "UnwritableTrace",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--trace=/nonexistent/t"},
                     .message = "nmeamon: --trace=/nonexistent/t: cannot write: No such file or directory\n"},
        refusal_case{.name = "UnwritableScreen",
                     .args = {"--headless", "--screen-out=/nonexistent/s"},
                     .message = "nmeamon: --screen-out=/nonexistent/s: cannot write: No such file or directory\n"},
        refusal_case{.name = "UnopenableRecording",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--record=/nonexistent/r"},
                     .message = "nmeamon: --record=/nonexistent/r: cannot open: No such file or directory\n"},
        refusal_case{.name = "UnopenableLog",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--log=/nonexistent/l"},
                     .message = "nmeamon: --log=/nonexistent/l: cannot open: No such file or directory\n"},
        // The line's own message names it; the option is not repeated.
        refusal_case{.name = "NotASerialDevice",
                     .args = {"--headless", "--com1={dir}/plain"},
                     .message = "nmeamon: --com1={dir}/plain is not a serial device "
                                "(a capture is replayed with file:{dir}/plain)\n"},
        refusal_case{.name = "DirectoryAsALine",
                     .args = {"--headless", "--com1={dir}"},
                     .message = "nmeamon: --com1={dir} is a directory, not a serial device "
                                "(file: wants a capture file)\n"},
        // Headless without a script, a run ends with its lines.
        refusal_case{.name = "DemoWithoutAnEnd",
                     .args = {"--headless", "--com1=demo"},
                     .message = "nmeamon: --com1=demo never ends, so a headless run without a script would not end "
                                "either: give it an end (demo:N for N seconds) or add --script=FILE\n"},
        // A device that is there: /dev/ptmx opens as a terminal device anywhere.
        refusal_case{.name = "DeviceWithoutARecording",
                     .args = {"--headless", "--com1=/dev/ptmx"},
                     .message = "nmeamon: --com1=/dev/ptmx never ends, so a headless run without a "
                                "script would not end either: add --script=FILE, whose end ends the run, or "
                                "--record=FILE to record it until a signal\n"},
        refusal_case{.name = "MissingDeviceWhenHeadless",
                     .args = {"--headless", "--com1=/nonexistent/ttyUSB9", "--record={dir}/rec"},
                     .message = "nmeamon: --com1=/nonexistent/ttyUSB9: no such device\n"},
        refusal_case{.name = "PortNamedTwice",
                     .args = {"--headless", "--com1=demo:5", "--com2=none", "--com1=/dev/ttyUSB0"},
                     .message = "nmeamon: --com1 is given twice: --com1=demo:5 and --com1=/dev/ttyUSB0 "
                                "(see nmeamon --help)\n"},
        // Hostile values: each is refused at start with one printable line.
        refusal_case{.name = "EndlessScript",
                     .args = {"--headless", "--script=/dev/zero"},
                     .message = "nmeamon: /dev/zero: longer than 4194304 bytes\n"},
        refusal_case{.name = "ScriptIsAFolder",
                     .args = {"--headless", "--script={dir}"},
                     .message = "nmeamon: cannot read {dir}: Is a directory\n"},
        refusal_case{.name = "ControlBytesInTheScript",
                     .args = {"--headless", "--script={dir}/hostile.script"},
                     .message = "nmeamon: {dir}/hostile.script:1: unknown event '\\x1B]2;pwned\\x07' "
                                "(rx, rxfile, rx-burst, key, keys or signal)\n"},
        refusal_case{.name = "LongWordInTheScript",
                     .args = {"--headless", "--script={dir}/long.script"},
                     .message = "nmeamon: {dir}/long.script:1: unknown event '" + std::string(40, 'a') +
                                "...' (rx, rxfile, rx-burst, key, keys or signal)\n"},
        refusal_case{.name = "RxfileOfADevice",
                     .args = {"--headless", "--script={dir}/device.script"},
                     .message = "nmeamon: {dir}/device.script:1: cannot read /dev/zero: not a regular file\n"},
        refusal_case{.name = "ControlBytesInALine",
                     .args = {"--headless", "--com1=file:/nonexistent/\x1b[2J"},
                     .message = "nmeamon: --com1=file:/nonexistent/\\x1B[2J: cannot open /nonexistent/\\x1B[2J: "
                                "No such file or directory\n"},
        refusal_case{.name = "HugePort",
                     .args = {"--headless", "--com2=tcp:localhost:99999999999999999999999"},
                     .message = "nmeamon: --com2=tcp:localhost:99999999999999999999999: expected tcp:HOST:PORT "
                                "with a port from 1 to 65535\n"},
        refusal_case{.name = "RecordingThroughASymbolicLink",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--record={dir}/dangling"},
                     .message = "nmeamon: --record={dir}/dangling: is a symbolic link, which is not followed; "
                                "name its target\n"},
        refusal_case{.name = "LogThroughASymbolicLink",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--log={dir}/dangling"},
                     .message = "nmeamon: --log={dir}/dangling: is a symbolic link, which is not followed; "
                                "name its target\n"},
        refusal_case{.name = "ScreenThroughASymbolicLink",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--screen-out={dir}/dangling"},
                     .message = "nmeamon: --screen-out={dir}/dangling: is a symbolic link, which is not followed; "
                                "name its target\n"},
        refusal_case{.name = "RecordAndLogInOneFile",
                     .args = {"--headless", "--com1=file:{dir}/ok.log", "--record={dir}/same", "--log={dir}/same"},
                     .message = "nmeamon: --log={dir}/same: is the file that --record={dir}/same writes; "
                                "nothing written\n"},
        refusal_case{.name = "TcpWithoutAPort",
                     .args = {"--headless", "--com2=tcp:localhost"},
                     .message = "nmeamon: --com2=tcp:localhost: expected tcp:HOST:PORT with a port from 1 to 65535\n"}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// Every output against the capture it would destroy, named as it is, through
// "./", through a hard link, and with the capture read through a symbolic
// link; and every pair of outputs in one file. Each is refused before a byte
// is written: status 2, one line naming both, the capture as it was.
TEST_F(Boot, AnOutputNamingAnInputOrAnotherOutputIsRefused) {
    const std::string capture = "$GPRMC,120000,A,5230.0,N,01320.0,E,0.0,0.0,010125,,*3A\r\n";
    const std::string in = file("in.log", capture);
    // A second name for the same file, with nothing in the path to show it. Only comparing the
    // files themselves, not their names, can find this one.
    std::filesystem::create_hard_link(in, dir_ / "hard.log");
    std::filesystem::create_symlink(in, dir_ / "link.log");
    // A path keeps the "." it was built with, so this text differs from `in` while it leads to the
    // same file.
    const std::string dot = (dir_ / "." / "in.log").string();
    const std::string hard = (dir_ / "hard.log").string();
    const std::string link = (dir_ / "link.log").string();
    struct naming {
        std::string input;   // what --com1=file: names
        std::string output;  // what the output names
    };
    // Each pair leads to one file by two routes, and the first by the very same name. With four
    // options that makes 20 boots, each of which must leave the capture untouched.
    const std::vector<naming> namings = {{in, in}, {in, dot}, {dot, in}, {in, hard}, {link, in}};
    for (const char* option : {"--record", "--log", "--trace", "--screen-out"}) {
        for (const naming& n : namings) {
            const std::string output = std::string(option) + "=" + n.output;
            const std::string input = "--com1=file:" + n.input;
            EXPECT_EQ(boot({"--headless", input, output}), 2) << output;
            EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
            // Both options must be quoted as the user wrote them, not as a resolved path, so that
            // the line can be matched to the command.
            EXPECT_THAT(err_, HasSubstr(output)) << output;
            EXPECT_THAT(err_, HasSubstr(input)) << output;
            // Opening an output in a way that empties it would already show here, even if nothing
            // were written afterwards.
            EXPECT_EQ(read_file(in), capture) << output;
        }
    }
    const std::string out = (dir_ / "out").string();
    // Two spellings again, so that a plain comparison of the two arguments would not catch the
    // clash.
    const std::string out_dot = (dir_ / "." / "out").string();
    const std::vector<std::string> outputs = {"--record=", "--log=", "--trace=", "--screen-out="};
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        // Starts behind `a`, so no output is paired with itself: four outputs give six pairs, each
        // given in the order of the list.
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            // Written anew for each pair. The file has to hold something, or emptying it would
            // leave no trace for the check below.
            file("out", capture);
            const std::string first = outputs[a] + out;
            const std::string second = outputs[b] + out_dot;
            EXPECT_EQ(boot({"--headless", "--com1=file:" + in, first, second}), 2) << first << " " << second;
            EXPECT_THAT(err_, HasSubstr(first));
            EXPECT_THAT(err_, HasSubstr(second));
            EXPECT_EQ(read_file(dir_ / "out"), capture) << first << " " << second;
        }
    }
    EXPECT_EQ(entry_runs, 0);
}

// Every kind of file a run reads against every output: a capture, the
// script, a capture the script's rxfile streams (named relative to the
// script's folder, as the script resolves it, and through a hard link), and
// standard input. Each output is refused with nothing written, the input
// as it was.
TEST_F(Boot, EveryFileTheRunReadsIsAnInput) {
    const std::string capture = "$GPRMC,120000,A,5230.0,N,01320.0,E,0.0,0.0,010125,,*3A\r\n";
    const std::string in = file("in.log", capture);
    // Comes before the link and the script, which both go into this folder.
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_hard_link(in, dir_ / "sub" / "hard.log");
    // Leads to in.log only when read from the script's own folder: "sub" and then ".." is the
    // test's folder. Read from the working directory it would name some other place.
    const std::string script_text = "rxfile ../in.log\n";
    const std::string script = file("sub/s.script", script_text);
    // Separates the file that is read from the name the output gives it, because in the hard link
    // case the two paths differ and the check must look at the file that is read.
    struct input_case {
        std::string name;
        std::vector<std::string> args;  // what makes the run read the file
        std::string read;               // the file it reads
        std::string text;               // what the file holds
        std::string named;              // the output names it so
    };
    // The two rxfile cases put only the script on the command line, so the boot has to look into
    // the script to learn that in.log is read. For standard input there is no path at all, only an
    // open descriptor, and in.log must still be recognised as the file behind it.
    const std::vector<input_case> inputs = {
        {"capture", {"--com1=file:" + in}, in, capture, in},
        {"script", {"--script=" + script}, script, script_text, script},
        {"rxfile", {"--script=" + script}, in, capture, in},
        {"rxfile through a link", {"--script=" + script}, in, capture, (dir_ / "sub" / "hard.log").string()},
        {"standard input", {"--com1=-"}, in, capture, in},
    };
    // Covers "--gpx" too, which the test before this one leaves out. Five options against five
    // inputs make 25 boots.
    for (const char* option : {"--record", "--log", "--trace", "--screen-out", "--gpx"}) {
        for (const input_case& c : inputs) {
            const std::string output = std::string(option) + "=" + c.named;
            std::vector<std::string> args = {"--headless"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(output);
            // The test runner's own standard input is kept aside and put back straight after the
            // boot, before any check, so a failed check cannot leave it replaced.
            const int saved_stdin = ::dup(STDIN_FILENO);
            // Opened afresh on each turn, so the run would find the capture at its beginning. It
            // is put in place for all five inputs, though only the last one names "-".
            const int reading = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
            ::dup2(reading, STDIN_FILENO);
            ::close(reading);
            const int status = boot(args);
            ::dup2(saved_stdin, STDIN_FILENO);
            ::close(saved_stdin);
            EXPECT_EQ(status, 2) << c.name << ": " << output << ": " << err_;
            // The refusal says "reads" for an input, where two outputs in one file get "writes".
            // The exact input it names is left open here.
            EXPECT_THAT(err_, HasSubstr(output + ": is the file that ")) << c.name;
            EXPECT_THAT(err_, HasSubstr(" reads; nothing written")) << c.name;
            EXPECT_EQ(read_file(c.read), c.text) << c.name << ": " << output;
        }
    }
    EXPECT_EQ(entry_runs, 0);
}

// Uses the parameterised fixture just for the files it sets up. It is a plain test, so GetParam
// must not be called in it.
TEST_F(BootRefusal, ALinkThatIsRefusedCreatesNothing) {
    EXPECT_EQ(boot({"--headless", "--com1=file:" + (dir_ / "ok.log").string(),
                    "--record=" + (dir_ / "dangling").string(), "--log=" + (dir_ / "dangling").string()}),
              2);
    // Asks for the target and not the link, as neither of the two outputs may have brought it into
    // being before the refusal.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "target"));
}

TEST(MachineOptions, RecordAndLogTakeAFile) {
    argv_builder args({"--record=rec.log", "--log=machine.log", "--headless"});
    machine_options o{};
    std::string error;
    ASSERT_TRUE(parse_machine_options(args.argc(), args.argv(), o, error)) << error;
    EXPECT_STREQ(o.record, "rec.log");
    EXPECT_STREQ(o.log, "machine.log");
    // One value is missing altogether and the other is empty, and both get the same kind of
    // message. The error string is shared by both turns, so the second passes only if the parser
    // replaces the old text and does not add to it.
    for (const auto& [arg, message] : {std::pair{"--record", "--record needs a value: --record=FILE"},
                                       std::pair{"--log=", "--log needs a value: --log=FILE"}}) {
        argv_builder bad({arg});
        EXPECT_FALSE(parse_machine_options(bad.argc(), bad.argv(), o, error));
        EXPECT_EQ(error, message);
    }
}

// Checks the parts of the help that the earlier help test does not look for, again by fragments
// and not as a whole.
TEST_F(Boot, HelpListsTheRecordingTheLogAndTheStatusLine) {
    EXPECT_EQ(boot({"--help"}), 0);
    for (const char* text : {"--record=FILE", "--log=FILE", "file:FILE replays", "status line", "Ctrl-C"})
        EXPECT_THAT(out_, HasSubstr(text));
}

TEST_F(Boot, AHostThatCannotBeResolvedIsOneLine) {
    // The ending ".invalid" is reserved for names that never exist, so the lookup has to fail
    // whatever the network is like.
    EXPECT_EQ(boot({"--headless", "--com1=tcp:nonexistent.invalid:2947"}), 2);
    // Checks the beginning only, since the rest of the line is the resolver's own reason. The
    // count of line ends below makes sure that this reason stays on the same line.
    EXPECT_THAT(err_, ::testing::StartsWith(
                          "nmeamon: --com1=tcp:nonexistent.invalid:2947: cannot resolve nonexistent.invalid: "));
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(entry_runs, 0);
    // The name went to the test's resolver, once, and to no name server.
    EXPECT_EQ(unknown_names_resolver::asked(), std::vector<std::string>{"nonexistent.invalid"});
}

}  // namespace
