// key_ready and key_read over the BIOS keyboard services, and the terminal
// key table.
#include "console/terminal/keyboard.h"

#include <array>
#include <cstddef>
#define NCURSES_NOMACROS
#include <curses.h>

#include "console/console.h"
#include "machine/pc.h"

namespace {

// ---- the two-code form ----------------------------------------------------

// Character codes of a BIOS keystroke word that mark an extended key: 0, and
// 0xE0 for the grey keys of the enhanced keyboard. A word 0xE0 with scan code
// 0 is the character 224 typed on the numeric pad, not an extended key.
constexpr std::uint8_t EXTENDED_CHAR = 0x00;
constexpr std::uint8_t ENHANCED_CHAR = 0xE0;
constexpr int SCAN_SHIFT = 8;
constexpr std::uint16_t CHAR_MASK = 0xFF;

bool scan_pending = false;
std::uint8_t pending_scan = 0;

// ---- keystroke words ------------------------------------------------------

// An ordinary key: its scan code and character code.
constexpr std::uint16_t keystroke(std::uint8_t scan, std::uint8_t ascii) {
    return static_cast<std::uint16_t>(scan << SCAN_SHIFT | ascii);
}
// An extended key: character code 0 and its scan code.
constexpr std::uint16_t extended(std::uint8_t scan) { return keystroke(scan, EXTENDED_CHAR); }

// PC scan codes of keys named below.
constexpr std::uint8_t SCAN_ESC = 1;
constexpr std::uint8_t SCAN_2 = 3;
constexpr std::uint8_t SCAN_6 = 7;
constexpr std::uint8_t SCAN_MINUS = 12;
constexpr std::uint8_t SCAN_BACKSPACE = 14;
constexpr std::uint8_t SCAN_TAB = 15;
constexpr std::uint8_t SCAN_RIGHT_BRACKET = 27;
constexpr std::uint8_t SCAN_ENTER = 28;
constexpr std::uint8_t SCAN_BACKSLASH = 43;
// Alt with the digit row 1 to 0, then minus and equals: 120 to 131.
constexpr std::uint8_t SCAN_ALT_1 = 120;

constexpr std::uint8_t CHAR_BACKSPACE = 8;
constexpr std::uint8_t CHAR_TAB = 9;
constexpr std::uint8_t CHAR_LINE_FEED = 10;
constexpr std::uint8_t CHAR_ENTER = 13;
constexpr std::uint8_t CHAR_ESC = 27;
constexpr std::uint8_t CHAR_DELETE = 127;
constexpr int ASCII_CODES = 128;
constexpr int CONTROL_CODES = 32;
// Ctrl with a letter gives the letter's code less 64 (Ctrl-A is 1).
constexpr int CONTROL_OFFSET = 64;

// The rows of the US PC keyboard: the characters of consecutive keys without
// and with Shift, and the scan code of the first key.
struct key_row {
    const char* keys;
    const char* shifted;
    std::uint8_t first_scan;
};
constexpr std::array<key_row, 6> US_KEY_ROWS = {{
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\", "|", 43},
    {"zxcvbnm,./", "ZXCVBNM<>?", 44},
    {" ", " ", 57},
}};

// Control codes that are keys of their own, or Ctrl with a non-letter.
struct control_key {
    std::uint8_t ascii;
    std::uint8_t scan;
};
constexpr std::array<control_key, 9> CONTROL_KEYS = {{
    {CHAR_BACKSPACE, SCAN_BACKSPACE},
    {CHAR_TAB, SCAN_TAB},
    {CHAR_LINE_FEED, SCAN_ENTER},  // Ctrl-Enter
    {CHAR_ENTER, SCAN_ENTER},
    {CHAR_ESC, SCAN_ESC},
    {28, SCAN_BACKSLASH},      // Ctrl-backslash
    {29, SCAN_RIGHT_BRACKET},  // Ctrl-]
    {30, SCAN_6},              // Ctrl-^
    {31, SCAN_MINUS},          // Ctrl-_
}};

// Scan code of the key that types each ASCII code (0: none).
constexpr std::array<std::uint8_t, ASCII_CODES> build_char_scans() {
    std::array<std::uint8_t, ASCII_CODES> scans{};
    for (const key_row& row : US_KEY_ROWS) {
        for (int i = 0; row.keys[i] != '\0'; ++i) {
            auto scan = static_cast<std::uint8_t>(row.first_scan + i);
            scans[static_cast<std::size_t>(row.keys[i])] = scan;
            scans[static_cast<std::size_t>(row.shifted[i])] = scan;
        }
    }
    for (int ctrl = 1; ctrl < CONTROL_CODES; ++ctrl) {
        scans[static_cast<std::size_t>(ctrl)] = scans[static_cast<std::size_t>(ctrl + CONTROL_OFFSET)];
    }
    for (const control_key& key : CONTROL_KEYS) scans[key.ascii] = key.scan;
    return scans;
}
constexpr std::array<std::uint8_t, ASCII_CODES> CHAR_SCANS = build_char_scans();
static_assert(CHAR_SCANS['a'] == 30 && CHAR_SCANS['A'] == 30 && CHAR_SCANS[1] == 30);
static_assert(CHAR_SCANS[CHAR_ENTER] == SCAN_ENTER && CHAR_SCANS['?'] == 53);

// Alt with a digit, minus or equals, in scan code order from SCAN_ALT_1.
constexpr char ALT_DIGIT_KEYS[] = "1234567890-=";

// A curses key code and the PC keystroke word it stands for, alone and with
// Alt (0: no Alt form).
struct curses_key {
    int code;
    std::uint16_t word;
    std::uint16_t alt_word;
};
constexpr std::array<curses_key, 29> CURSES_KEYS = {{
    {KEY_F(1), extended(59), extended(104)},
    {KEY_F(2), extended(60), extended(105)},
    {KEY_F(3), extended(61), extended(106)},
    {KEY_F(4), extended(62), extended(107)},
    {KEY_F(5), extended(63), extended(108)},
    {KEY_F(6), extended(64), extended(109)},
    {KEY_F(7), extended(65), extended(110)},
    {KEY_F(8), extended(66), extended(111)},
    {KEY_F(9), extended(67), extended(112)},
    {KEY_F(10), extended(68), extended(113)},
    {KEY_F(11), extended(133), extended(139)},
    {KEY_F(12), extended(134), extended(140)},
    {KEY_UP, extended(72), 0},
    {KEY_DOWN, extended(80), 0},
    {KEY_LEFT, extended(75), 0},
    {KEY_RIGHT, extended(77), 0},
    {KEY_HOME, extended(71), 0},
    {KEY_END, extended(79), 0},
    {KEY_PPAGE, extended(73), 0},
    {KEY_NPAGE, extended(81), 0},
    {KEY_IC, extended(82), 0},
    {KEY_DC, extended(83), 0},
    // The numeric pad's corners as some terminals report them.
    {KEY_A1, extended(71), 0},
    {KEY_A3, extended(73), 0},
    {KEY_C1, extended(79), 0},
    {KEY_C3, extended(81), 0},
    {KEY_ENTER, keystroke(SCAN_ENTER, CHAR_ENTER), 0},
    {KEY_BACKSPACE, keystroke(SCAN_BACKSPACE, CHAR_BACKSPACE), 0},
    {KEY_BTAB, extended(SCAN_TAB), 0},  // Shift-Tab
}};

// The Alt form of a character key: letters, digits, minus and equals.
std::uint16_t alt_char_word(int ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return extended(CHAR_SCANS[static_cast<std::size_t>(ch)]);
    for (int i = 0; ALT_DIGIT_KEYS[i] != '\0'; ++i) {
        if (ALT_DIGIT_KEYS[i] == ch) return extended(static_cast<std::uint8_t>(SCAN_ALT_1 + i));
    }
    return 0;
}

// The keystroke of a character key without Alt.
std::uint16_t char_word(int ch) {
    // Delete, as many terminals send for Backspace, is the PC's Backspace.
    if (ch == CHAR_DELETE) return keystroke(SCAN_BACKSPACE, CHAR_BACKSPACE);
    // Ctrl-@ (Ctrl-Space) is the PC's extended Ctrl-2.
    if (ch == 0) return extended(SCAN_2);
    // Codes from 128 are typed on the numeric pad with Alt, without a scan code.
    if (ch >= ASCII_CODES) return keystroke(0, static_cast<std::uint8_t>(ch));
    return keystroke(CHAR_SCANS[static_cast<std::size_t>(ch)], static_cast<std::uint8_t>(ch));
}

constexpr int CHAR_CODES = 256;

}  // namespace

// Non-zero when a key (or the second code of an extended key) is waiting.
int key_ready() { return scan_pending || bios_key_check() != 0; }

// The next key's character code, or 0 and then the scan code.
int key_read() {
    if (scan_pending) {
        scan_pending = false;
        return pending_scan;
    }
    std::uint16_t word = bios_key_read();
    auto ascii = static_cast<std::uint8_t>(word & CHAR_MASK);
    auto scan = static_cast<std::uint8_t>(word >> SCAN_SHIFT);
    if (ascii == EXTENDED_CHAR || (ascii == ENHANCED_CHAR && scan != 0)) {
        scan_pending = true;
        pending_scan = scan;
        return 0;
    }
    return ascii;
}

void key_reset() {
    scan_pending = false;
    pending_scan = 0;
}

// The PC keystroke word of a curses key or character.
std::uint16_t pc_key_from_curses(int ch, bool alt) {
    if (ch >= 0 && ch < CHAR_CODES) return alt ? alt_char_word(ch) : char_word(ch);
    for (const curses_key& key : CURSES_KEYS) {
        if (key.code == ch) return alt ? key.alt_word : key.word;
    }
    return 0;
}
