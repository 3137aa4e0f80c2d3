// The keyboard: key_read's two-code form over the BIOS keyboard buffer, and
// the translation of terminal keys into PC keystroke words.
#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include "console/console.h"
#include "terminal/keyboard.h"
#include "machine/keyboard.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "tests/support/machine_harness.h"

namespace {

// A keystroke word: scan code in the high byte, character code in the low.
constexpr std::uint16_t word(int scan, int ascii) { return static_cast<std::uint16_t>(scan << 8 | ascii); }

// The key functions take no handle: the keyboard buffer and the scan code that key_read may still
// owe are shared by the whole process. Without a reset before each test, a key left over from one
// test would be read by the next.
class KeyReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset_for_tests();
        key_reset();
    }
};

// key_ready answers 0 only when no keystroke is buffered and no second code is owed; the tests
// below rely on both halves of that.
TEST_F(KeyReadTest, NothingWaitingIsReportedAsSuch) { EXPECT_EQ(key_ready(), 0); }

// All six keystrokes are queued before the first read, so the test checks their order as well as
// their form. They come back as nine codes: two each for F1, Up and F12, one each for the others.
TEST_F(KeyReadTest, OrdinaryAndExtendedKeysInTheOrderTyped) {
    machine_key_push(word(0x3B, 0));     // F1
    machine_key_push(word(0x1E, 'a'));   // a
    // The low byte is 0xE0 here, not 0, yet the key must still read as an extended one because its
    // scan code is not 0.
    machine_key_push(word(0x48, 0xE0));  // the grey Up key of the enhanced keyboard
    // The same low byte with scan code 0 is a plain character. A reader that looked at the low
    // byte alone could not tell this word from the one before.
    machine_key_push(word(0x00, 0xE0));  // 224 typed on the numeric pad
    machine_key_push(word(0x1C, 13));    // Enter
    machine_key_push(word(0x86, 0));     // F12

    // ASSERT rather than EXPECT: with nothing waiting, the reads below would have no key to take,
    // so the test ends here.
    ASSERT_NE(key_ready(), 0);
    EXPECT_EQ(key_read(), 0);
    // The scan code is still owed: a key is waiting.
    EXPECT_NE(key_ready(), 0);
    // The second code is the high byte of the pushed word: 0x3B is 59.
    EXPECT_EQ(key_read(), 59);
    EXPECT_EQ(key_read(), 'a');
    // The grey key's 0xE0 is given as 0, so a caller sees 0 and then 72 (0x48), the same pair that
    // a word of 0x4800 would give.
    EXPECT_EQ(key_read(), 0);
    EXPECT_EQ(key_read(), 72);
    // One code only: the next read is already Enter's 13, so no scan code was owed after 224.
    EXPECT_EQ(key_read(), 224);
    EXPECT_EQ(key_read(), 13);
    EXPECT_EQ(key_read(), 0);
    EXPECT_EQ(key_read(), 134);
    EXPECT_EQ(key_ready(), 0);
}

// An extended key shows this best: if either call took the word or its leading 0, the reads would
// no longer give 0 and then 33 (0x21).
TEST_F(KeyReadTest, KeyReadyConsumesNothing) {
    machine_key_push(word(0x21, 0));  // Alt-F
    EXPECT_NE(key_ready(), 0);
    EXPECT_NE(key_ready(), 0);
    EXPECT_EQ(key_read(), 0);
    EXPECT_EQ(key_read(), 33);
    EXPECT_EQ(key_ready(), 0);
}

// One row of the table: what curses delivers, whether Alt was held, and the keystroke word that
// must come out.
struct curses_case {
    const char* name;
    // Wider than a character, since it also holds curses' KEY_ codes, which lie above the byte
    // range, and -1 for no key.
    int ch;
    bool alt;
    // 0 stands for no keystroke at all. Ctrl-Space is not such a case: its character code is 0 but
    // its word is 0x0300.
    std::uint16_t expected;
};

class CursesKeyTest : public ::testing::TestWithParam<curses_case> {};

TEST_P(CursesKeyTest, MapsToThePcKeystroke) {
    // The whole word is compared, so scan code and character must both be right: 'a' gives 0x1E61
    // and 'A' gives 0x1E41.
    EXPECT_EQ(terminal_key_from_curses(GetParam().ch, GetParam().alt), GetParam().expected);
}

// A key without a character: the low byte is 0, which makes key_read give two codes. ext(59) is
// 0x3B00, the F1 word pushed in the test above.
constexpr std::uint16_t ext(int scan) { return word(scan, 0); }

// Scan codes name the physical key, so 'a', 'A' and Ctrl-A share 0x1E and differ in the low byte
// alone, while Alt drops the character and makes 'f' and 'F' the same word. F1 to F10 run from 59
// to 68, but F11 and F12 jump to 133 and 134. Codes 8, 127 and KEY_BACKSPACE all become one
// Backspace word. A new row needs a unique name of letters, digits or underscores, because it
// becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Keys, CursesKeyTest,
    ::testing::Values(curses_case{.name = "F1", .ch = KEY_F(1), .alt = false, .expected = ext(59)},
                      curses_case{.name = "F2", .ch = KEY_F(2), .alt = false, .expected = ext(60)},
                      curses_case{.name = "F9", .ch = KEY_F(9), .alt = false, .expected = ext(67)},
                      curses_case{.name = "F10", .ch = KEY_F(10), .alt = false, .expected = ext(68)},
                      curses_case{.name = "F11", .ch = KEY_F(11), .alt = false, .expected = ext(133)},
                      curses_case{.name = "F12", .ch = KEY_F(12), .alt = false, .expected = ext(134)},
                      curses_case{.name = "AltF1", .ch = KEY_F(1), .alt = true, .expected = ext(104)},
                      curses_case{.name = "Up", .ch = KEY_UP, .alt = false, .expected = ext(72)},
                      curses_case{.name = "Down", .ch = KEY_DOWN, .alt = false, .expected = ext(80)},
                      curses_case{.name = "Left", .ch = KEY_LEFT, .alt = false, .expected = ext(75)},
                      curses_case{.name = "Right", .ch = KEY_RIGHT, .alt = false, .expected = ext(77)},
                      curses_case{.name = "Home", .ch = KEY_HOME, .alt = false, .expected = ext(71)},
                      curses_case{.name = "End", .ch = KEY_END, .alt = false, .expected = ext(79)},
                      curses_case{.name = "PgUp", .ch = KEY_PPAGE, .alt = false, .expected = ext(73)},
                      curses_case{.name = "PgDn", .ch = KEY_NPAGE, .alt = false, .expected = ext(81)},
                      curses_case{.name = "Ins", .ch = KEY_IC, .alt = false, .expected = ext(82)},
                      curses_case{.name = "Del", .ch = KEY_DC, .alt = false, .expected = ext(83)},
                      curses_case{.name = "ShiftTab", .ch = KEY_BTAB, .alt = false, .expected = ext(15)},
                      curses_case{.name = "Enter", .ch = 13, .alt = false, .expected = word(0x1C, 13)},
                      curses_case{.name = "KeypadEnter", .ch = KEY_ENTER, .alt = false, .expected = word(0x1C, 13)},
                      curses_case{.name = "Backspace", .ch = KEY_BACKSPACE, .alt = false, .expected = word(0x0E, 8)},
                      curses_case{.name = "CtrlH", .ch = 8, .alt = false, .expected = word(0x0E, 8)},
                      curses_case{.name = "Delete127", .ch = 127, .alt = false, .expected = word(0x0E, 8)},
                      curses_case{.name = "Tab", .ch = 9, .alt = false, .expected = word(0x0F, 9)},
                      curses_case{.name = "Esc", .ch = 27, .alt = false, .expected = word(0x01, 27)},
                      curses_case{.name = "LowerA", .ch = 'a', .alt = false, .expected = word(0x1E, 'a')},
                      curses_case{.name = "UpperA", .ch = 'A', .alt = false, .expected = word(0x1E, 'A')},
                      curses_case{.name = "CtrlA", .ch = 1, .alt = false, .expected = word(0x1E, 1)},
                      curses_case{.name = "Digit1", .ch = '1', .alt = false, .expected = word(0x02, '1')},
                      curses_case{.name = "Exclamation", .ch = '!', .alt = false, .expected = word(0x02, '!')},
                      curses_case{.name = "Question", .ch = '?', .alt = false, .expected = word(0x35, '?')},
                      curses_case{.name = "Dollar", .ch = '$', .alt = false, .expected = word(0x05, '$')},
                      curses_case{.name = "Space", .ch = ' ', .alt = false, .expected = word(0x39, ' ')},
                      curses_case{.name = "CtrlSpace", .ch = 0, .alt = false, .expected = ext(3)},
                      curses_case{.name = "EAcute", .ch = 0x82, .alt = false, .expected = word(0, 0x82)},
                      curses_case{.name = "AltF", .ch = 'f', .alt = true, .expected = ext(33)},
                      curses_case{.name = "AltShiftF", .ch = 'F', .alt = true, .expected = ext(33)},
                      curses_case{.name = "AltC", .ch = 'c', .alt = true, .expected = ext(46)},
                      curses_case{.name = "AltX", .ch = 'x', .alt = true, .expected = ext(45)},
                      curses_case{.name = "AltQ", .ch = 'q', .alt = true, .expected = ext(16)},
                      curses_case{.name = "AltM", .ch = 'm', .alt = true, .expected = ext(50)},
                      curses_case{.name = "Alt1", .ch = '1', .alt = true, .expected = ext(120)},
                      curses_case{.name = "Alt0", .ch = '0', .alt = true, .expected = ext(129)},
                      curses_case{.name = "AltEquals", .ch = '=', .alt = true, .expected = ext(131)},
                      // No Alt form: the caller sends Esc and the key on its own.
                      curses_case{.name = "AltPeriod", .ch = '.', .alt = true, .expected = 0},
                      curses_case{.name = "AltEsc", .ch = 27, .alt = true, .expected = 0},
                      curses_case{.name = "AltUp", .ch = KEY_UP, .alt = true, .expected = 0},
                      curses_case{.name = "Mouse", .ch = KEY_MOUSE, .alt = false, .expected = 0},
                      curses_case{.name = "NotAKey", .ch = -1, .alt = false, .expected = 0}),
    [](const ::testing::TestParamInfo<curses_case>& info) { return std::string(info.param.name); });

}  // namespace
