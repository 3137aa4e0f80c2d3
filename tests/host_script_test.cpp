// Reading headless scripts: events, escapes, key names, and the messages for
// malformed lines.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/script.h"
#include "tests/support/files.h"

namespace {

// Each char is converted to std::uint8_t, so '\xff' becomes 255 even where char is signed. A
// literal passed here ends at its first zero byte, which is why the case that starts with \x00
// lists its bytes by hand.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> event_bytes(const script_timeline& t, const script_event& e) {
    return {t.bytes.begin() + static_cast<std::ptrdiff_t>(e.first),
            t.bytes.begin() + static_cast<std::ptrdiff_t>(e.first + e.count)};
}

struct escape_case {
    const char* text;
    std::vector<std::uint8_t> bytes;
};

class Escapes : public ::testing::TestWithParam<escape_case> {};

// The ASSERT stops a refused text before its output is compared, and prints the problem as the
// reason.
TEST_P(Escapes, ResolveToBytes) {
    std::vector<std::uint8_t> out;
    std::string problem;
    ASSERT_TRUE(unescape_text(GetParam().text, out, problem)) << problem;
    EXPECT_EQ(out, GetParam().bytes);
}

// \x takes exactly two hex digits, in either case. So \x411 is the byte 0x41, 'A', followed by a
// plain '1'. Leading and trailing blanks in the text are kept.
INSTANTIATE_TEST_SUITE_P(Texts, Escapes,
                         ::testing::Values(escape_case{.text = "$GPGGA\\r\\n", .bytes = bytes_of("$GPGGA\r\n")},
                                           escape_case{.text = "a\\tb\\\\c", .bytes = bytes_of("a\tb\\c")},
                                           escape_case{.text = "\\x00\\xff\\x80\\xAb",
                                                       .bytes = {0x00, 0xFF, 0x80, 0xAB}},
                                           escape_case{.text = "\\x411", .bytes = bytes_of("A1")},
                                           escape_case{.text = "  spaced  ", .bytes = bytes_of("  spaced  ")}));

// Four ways to fail: an unknown letter, one hex digit where two are needed, a character that is
// not a hex digit, and a backslash with nothing after it. Only the presence of a message is
// checked here; ScriptParseBad compares the wording.
TEST(EscapesBad, NamedInTheProblem) {
    for (const char* text : {"\\q", "\\x4", "\\xg0", "end\\"}) {
        std::vector<std::uint8_t> out;
        std::string problem;
        EXPECT_FALSE(unescape_text(text, out, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

// The word has the scan code in its high byte and the character in its low byte: Enter is 0x1C0D,
// scan code 0x1C with character 0x0D. Keys without a character leave the low byte zero, so F1 is
// 59 << 8, or 0x3B00.
struct key_case {
    const char* name;
    std::uint16_t word;
};

class KeyNames : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyNames, GiveBiosKeystrokeWords) {
    std::uint16_t word = 0;
    // The return value has to be checked apart from the word: ext:0 gives the word 0, which is
    // also the starting value, so only the true result shows that the name was accepted.
    ASSERT_TRUE(key_from_name(GetParam().name, word)) << GetParam().name;
    EXPECT_EQ(word, GetParam().word) << GetParam().name;
}

// Scan codes run from 59 to 68 for F1 to F10, then jump to 133 for F11. Case is ignored in a name
// such as esc, but matters for a single letter: A is 0x1E41 and a is 0x1E61. A code:N word may
// still carry a scan code: code:65 equals A, while code:13 is 0x000D and not Enter's 0x1C0D.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyNames,
    ::testing::Values(key_case{.name = "F1", .word = 59 << 8}, key_case{.name = "F10", .word = 68 << 8},
                      key_case{.name = "F11", .word = 133 << 8}, key_case{.name = "F12", .word = 134 << 8},
                      key_case{.name = "Esc", .word = 0x011B}, key_case{.name = "Enter", .word = 0x1C0D},
                      key_case{.name = "Tab", .word = 0x0F09}, key_case{.name = "Backspace", .word = 0x0E08},
                      key_case{.name = "Alt-F", .word = 33 << 8}, key_case{.name = "Alt-C", .word = 46 << 8},
                      key_case{.name = "Alt-Q", .word = 16 << 8}, key_case{.name = "Alt-Z", .word = 44 << 8},
                      key_case{.name = "Alt-x", .word = 45 << 8}, key_case{.name = "Up", .word = 72 << 8},
                      key_case{.name = "Down", .word = 80 << 8}, key_case{.name = "Left", .word = 75 << 8},
                      key_case{.name = "Right", .word = 77 << 8}, key_case{.name = "Home", .word = 71 << 8},
                      key_case{.name = "End", .word = 79 << 8}, key_case{.name = "PgUp", .word = 73 << 8},
                      key_case{.name = "PgDn", .word = 81 << 8}, key_case{.name = "Ins", .word = 82 << 8},
                      key_case{.name = "Del", .word = 83 << 8}, key_case{.name = "esc", .word = 0x011B},
                      key_case{.name = "A", .word = 0x1E41}, key_case{.name = "a", .word = 0x1E61},
                      key_case{.name = "1", .word = 0x0231}, key_case{.name = "$", .word = 0x0524},
                      key_case{.name = "code:13", .word = 0x000D}, key_case{.name = "code:65", .word = 0x1E41},
                      key_case{.name = "code:0xE9", .word = 0x00E9}, key_case{.name = "ext:67", .word = 67 << 8},
                      key_case{.name = "ext:0", .word = 0}));

// These names sit just outside the accepted ranges: F0 and F13 around F1 to F12, code:0 and
// code:256 around 1 to 255, and ext:256 above 255. Zero is refused for code but accepted for ext.
// A raw tab or DEL character is refused too, though a printable one such as $ is a key name.
TEST(KeyNamesBad, AreRefused) {
    for (const char* name : {"", "F13", "F0", "Alt-1", "Alt-", "code:0", "code:256", "code:", "ext:256", "ext:x",
                             "Escape!", "\x7f", "\t"}) {
        std::uint16_t word = 0;
        EXPECT_FALSE(key_from_name(name, word)) << name;
    }
}

TEST(ScriptParse, EventsInOrderWithBlankAndCommentLinesSkipped) {
    const std::string text = "# a comment\n"
                             "\n"
                             "rx $GPRMC,1*00\\r\\n\n"
                             "   \t\n"
                             "  # indented comment\n"
                             "keys F2 A\r\n"
                             "key Alt-F\n"
                             "rx-burst xyz\n"
                             "signal INT\n"
                             "signal SIGTERM\n"
                             "rx  two spaces";
    script_timeline t;
    std::string error;
    ASSERT_TRUE(script_parse(text, "s", "", t, error)) << error;
    // Eleven lines leave seven events. The ASSERT guards the fixed indexes used below.
    ASSERT_EQ(t.events.size(), 7u);

    EXPECT_EQ(t.events[0].kind, script_kind::rx);
    EXPECT_EQ(t.events[0].line_number, 3);
    EXPECT_EQ(event_bytes(t, t.events[0]), bytes_of("$GPRMC,1*00\r\n"));

    EXPECT_EQ(t.events[1].kind, script_kind::keys);
    EXPECT_EQ(t.events[1].line_number, 6);
    ASSERT_EQ(t.events[1].count, 2u);
    // For key events, first and count select words in t.keys, which the whole timeline shares. F2
    // is one above F1's 59, hence 60 << 8.
    EXPECT_EQ(t.keys[t.events[1].first], 60 << 8);
    EXPECT_EQ(t.keys[t.events[1].first + 1], 0x1E41);

    // key and keys give the same kind; they differ only in how many names the line may hold.
    EXPECT_EQ(t.events[2].kind, script_kind::keys);
    EXPECT_EQ(t.keys[t.events[2].first], 33 << 8);

    EXPECT_EQ(t.events[3].kind, script_kind::rx_burst);
    EXPECT_EQ(event_bytes(t, t.events[3]), bytes_of("xyz"));

    EXPECT_EQ(t.events[4].kind, script_kind::signal);
    // Signal names work with or without the SIG prefix: INT here, SIGTERM on the next line.
    EXPECT_EQ(t.events[4].signum, SIGINT);
    EXPECT_EQ(t.events[5].signum, SIGTERM);

    // The text begins after the single blank that ends the event's name.
    EXPECT_EQ(event_bytes(t, t.events[6]), bytes_of(" two spaces"));
}

struct bad_line_case {
    const char* text;
    const char* message;
};

class ScriptParseBad : public ::testing::TestWithParam<bad_line_case> {};

// The whole message is compared, so a change of wording in the parser must be made in the table
// below as well. The second argument of script_parse is the name put before the line number.
TEST_P(ScriptParseBad, NamesFileLineAndProblem) {
    script_timeline t;
    std::string error;
    ASSERT_FALSE(script_parse(GetParam().text, "run.script", "", t, error));
    EXPECT_EQ(error, GetParam().message);
}

// The first case has a good line before the bad one, to show that the number is that of the
// failing line. The keys case lists a to p, 16 names, one more than the limit of 15. A blank after
// rx-burst does not count as text.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptParseBad,
    ::testing::Values(
        bad_line_case{.text = "rx ok\nrz oops\n",
                      .message = "run.script:2: unknown event 'rz' (rx, rxfile, rx-burst, key, keys or signal)"},
        bad_line_case{.text = "# c\n\nrx\n", .message = "run.script:3: rx needs the text to send"},
        bad_line_case{.text = "rx-burst \n", .message = "run.script:1: rx-burst needs the text to send"},
        bad_line_case{.text = "rx a\\qb\n", .message = "run.script:1: unknown escape '\\q' (\\r \\n \\t \\\\ \\xHH)"},
        bad_line_case{.text = "rx \\x4\n", .message = "run.script:1: \\x needs two hex digits"},
        bad_line_case{.text = "key F13\n", .message = "run.script:1: unknown key 'F13'"},
        bad_line_case{.text = "key\n", .message = "run.script:1: key needs a key name"},
        bad_line_case{.text = "key F1 F2\n", .message = "run.script:1: key takes one key name; keys takes several"},
        bad_line_case{.text = "keys a b c d e f g h i j k l m n o p\n",
                      .message = "run.script:1: more than 15 keys at once; the keyboard buffer holds 15"},
        bad_line_case{.text = "signal HUP\n",
                      .message = "run.script:1: unknown signal 'HUP' (INT, TERM, ILL, SEGV or ABRT)"},
        bad_line_case{.text = "rxfile\n", .message = "run.script:1: rxfile needs a path"},
        bad_line_case{.text = "rxfile /nonexistent/capture.log\n",
                      .message = "run.script:1: cannot read /nonexistent/capture.log: No such file or directory"}));

TEST(ScriptLoad, RxfileIsRelativeToTheScriptsFolder) {
    const temp_dir dir("host-script");
    std::filesystem::create_directories(dir / "captures");
    // The stream is a temporary, closed at the end of the statement, so the capture is complete
    // before the script is loaded. Binary mode keeps \r\n as written.
    std::ofstream(dir / "captures" / "one.log", std::ios::binary) << "$GPGSV\r\n\x01\xff";
    // The same capture is named twice, once relative to the script's folder and once by its full
    // path. Both must resolve to the same file.
    std::ofstream(dir / "run.script") << "rxfile captures/one.log\nrxfile " << (dir / "captures" / "one.log").string()
                                      << "\n";
    script_timeline t;
    std::string error;
    ASSERT_TRUE(script_load((dir / "run.script").c_str(), t, error)) << error;
    ASSERT_EQ(t.events.size(), 2u);
    // Naming one file twice gives two entries; they are not merged.
    ASSERT_EQ(t.files.size(), 2u);
    // For rx_file events, first is an index into t.files and count is the file's size: 6 bytes of
    // $GPGSV, 2 of line end and 2 binary ones make 10.
    for (const script_event& e : t.events) {
        EXPECT_EQ(e.kind, script_kind::rx_file);
        EXPECT_EQ(e.count, 10u);
        EXPECT_EQ(read_file(t.files[e.first]), "$GPGSV\r\n\x01\xff");
    }
}

// When the script itself cannot be read there is no line to blame, so the message has no file:line
// prefix, unlike the one for a bad rxfile line.
TEST(ScriptLoad, UnreadableScriptIsNamed) {
    script_timeline t;
    std::string error;
    EXPECT_FALSE(script_load("/nonexistent/run.script", t, error));
    EXPECT_EQ(error, "cannot read /nonexistent/run.script: No such file or directory");
}

}  // namespace
