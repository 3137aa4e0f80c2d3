// The terminal's keys as PC keystrokes: the table of curses key codes and
// the US layout's character keys.
#include "terminal/keyboard.h"

#include <array>
#include <cstddef>
#define NCURSES_NOMACROS
#include <curses.h>

#include "machine/keyboard.h"

namespace {

using namespace machine_keyboard;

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
    {KEY_F(1), extended(function_key_scan(1)), extended(alt_function_key_scan(1))},
    {KEY_F(2), extended(function_key_scan(2)), extended(alt_function_key_scan(2))},
    {KEY_F(3), extended(function_key_scan(3)), extended(alt_function_key_scan(3))},
    {KEY_F(4), extended(function_key_scan(4)), extended(alt_function_key_scan(4))},
    {KEY_F(5), extended(function_key_scan(5)), extended(alt_function_key_scan(5))},
    {KEY_F(6), extended(function_key_scan(6)), extended(alt_function_key_scan(6))},
    {KEY_F(7), extended(function_key_scan(7)), extended(alt_function_key_scan(7))},
    {KEY_F(8), extended(function_key_scan(8)), extended(alt_function_key_scan(8))},
    {KEY_F(9), extended(function_key_scan(9)), extended(alt_function_key_scan(9))},
    {KEY_F(10), extended(function_key_scan(10)), extended(alt_function_key_scan(10))},
    {KEY_F(11), extended(SCAN_F11), extended(SCAN_ALT_F11)},
    {KEY_F(12), extended(SCAN_F12), extended(SCAN_ALT_F12)},
    {KEY_UP, extended(SCAN_UP), 0},
    {KEY_DOWN, extended(SCAN_DOWN), 0},
    {KEY_LEFT, extended(SCAN_LEFT), 0},
    {KEY_RIGHT, extended(SCAN_RIGHT), 0},
    {KEY_HOME, extended(SCAN_HOME), 0},
    {KEY_END, extended(SCAN_END), 0},
    {KEY_PPAGE, extended(SCAN_PGUP), 0},
    {KEY_NPAGE, extended(SCAN_PGDN), 0},
    {KEY_IC, extended(SCAN_INS), 0},
    {KEY_DC, extended(SCAN_DEL), 0},
    // The numeric pad's corners as some terminals report them.
    {KEY_A1, extended(SCAN_HOME), 0},
    {KEY_A3, extended(SCAN_PGUP), 0},
    {KEY_C1, extended(SCAN_END), 0},
    {KEY_C3, extended(SCAN_PGDN), 0},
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

// The PC keystroke word of a curses key or character.
std::uint16_t terminal_key_from_curses(int ch, bool alt) {
    if (ch >= 0 && ch < CHAR_CODES) return alt ? alt_char_word(ch) : char_word(ch);
    for (const curses_key& key : CURSES_KEYS) {
        if (key.code == ch) return alt ? key.alt_word : key.word;
    }
    return 0;
}
