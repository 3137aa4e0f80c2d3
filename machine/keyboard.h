// The PC keyboard as the BIOS reports it: keystroke words (scan code in the
// high byte, character code in the low byte), the scan codes of the named
// keys, and the keys of the US layout that type each ASCII character. The
// terminal front end and the headless script both make keystrokes from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machine_keyboard {

constexpr int SCAN_SHIFT = 8;
constexpr std::uint16_t CHAR_MASK = 0xFF;
// Character code of an extended key.
constexpr std::uint8_t EXTENDED_CHAR = 0x00;

// An ordinary key: its scan code and character code.
constexpr std::uint16_t keystroke(std::uint8_t scan, std::uint8_t ascii) {
    return static_cast<std::uint16_t>(scan << SCAN_SHIFT | ascii);
}
// An extended key: character code 0 and its scan code.
constexpr std::uint16_t extended(std::uint8_t scan) { return keystroke(scan, EXTENDED_CHAR); }
constexpr std::uint8_t scan_of(std::uint16_t word) { return static_cast<std::uint8_t>(word >> SCAN_SHIFT); }

// Scan codes of the keys that have a name.
constexpr std::uint8_t SCAN_ESC = 1;
constexpr std::uint8_t SCAN_2 = 3;
constexpr std::uint8_t SCAN_6 = 7;
constexpr std::uint8_t SCAN_MINUS = 12;
constexpr std::uint8_t SCAN_BACKSPACE = 14;
constexpr std::uint8_t SCAN_TAB = 15;
constexpr std::uint8_t SCAN_RIGHT_BRACKET = 27;
constexpr std::uint8_t SCAN_ENTER = 28;
constexpr std::uint8_t SCAN_BACKSLASH = 43;
constexpr std::uint8_t SCAN_F1 = 59;  // F1 to F10: 59 to 68
constexpr std::uint8_t SCAN_HOME = 71;
constexpr std::uint8_t SCAN_UP = 72;
constexpr std::uint8_t SCAN_PGUP = 73;
constexpr std::uint8_t SCAN_LEFT = 75;
constexpr std::uint8_t SCAN_RIGHT = 77;
constexpr std::uint8_t SCAN_END = 79;
constexpr std::uint8_t SCAN_DOWN = 80;
constexpr std::uint8_t SCAN_PGDN = 81;
constexpr std::uint8_t SCAN_INS = 82;
constexpr std::uint8_t SCAN_DEL = 83;
constexpr std::uint8_t SCAN_ALT_F1 = 104;  // Alt-F1 to Alt-F10: 104 to 113
// Alt with the digit row 1 to 0, then minus and equals: 120 to 131.
constexpr std::uint8_t SCAN_ALT_1 = 120;
constexpr std::uint8_t SCAN_F11 = 133;
constexpr std::uint8_t SCAN_F12 = 134;
constexpr std::uint8_t SCAN_ALT_F11 = 139;
constexpr std::uint8_t SCAN_ALT_F12 = 140;
constexpr int FUNCTION_KEYS_F1_TO_F10 = 10;

// Character codes of the keys that type control characters.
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

// The scan code of function key `n` (1 to 12).
constexpr std::uint8_t function_key_scan(int n) {
    return n <= FUNCTION_KEYS_F1_TO_F10 ? static_cast<std::uint8_t>(SCAN_F1 + n - 1)
                                        : static_cast<std::uint8_t>(SCAN_F11 + n - FUNCTION_KEYS_F1_TO_F10 - 1);
}
// The scan code of Alt with function key `n` (1 to 12).
constexpr std::uint8_t alt_function_key_scan(int n) {
    return n <= FUNCTION_KEYS_F1_TO_F10 ? static_cast<std::uint8_t>(SCAN_ALT_F1 + n - 1)
                                        : static_cast<std::uint8_t>(SCAN_ALT_F11 + n - FUNCTION_KEYS_F1_TO_F10 - 1);
}
static_assert(function_key_scan(12) == SCAN_F12 && alt_function_key_scan(11) == SCAN_ALT_F11);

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

// The scan code of the key that types ASCII character `c`; 0 when none does.
constexpr std::uint8_t char_scan(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < ASCII_CODES ? CHAR_SCANS[code] : 0;
}

// The keys that have names, as keystroke words.
struct named_key {
    std::string_view name;
    std::uint16_t word;
};
constexpr std::array<named_key, 28> NAMED_KEYS = {{
    {"F1", extended(function_key_scan(1))},
    {"F2", extended(function_key_scan(2))},
    {"F3", extended(function_key_scan(3))},
    {"F4", extended(function_key_scan(4))},
    {"F5", extended(function_key_scan(5))},
    {"F6", extended(function_key_scan(6))},
    {"F7", extended(function_key_scan(7))},
    {"F8", extended(function_key_scan(8))},
    {"F9", extended(function_key_scan(9))},
    {"F10", extended(function_key_scan(10))},
    {"F11", extended(function_key_scan(11))},
    {"F12", extended(function_key_scan(12))},
    {"Esc", keystroke(SCAN_ESC, CHAR_ESC)},
    {"Enter", keystroke(SCAN_ENTER, CHAR_ENTER)},
    {"Tab", keystroke(SCAN_TAB, CHAR_TAB)},
    {"Backspace", keystroke(SCAN_BACKSPACE, CHAR_BACKSPACE)},
    {"Up", extended(SCAN_UP)},
    {"Down", extended(SCAN_DOWN)},
    {"Left", extended(SCAN_LEFT)},
    {"Right", extended(SCAN_RIGHT)},
    {"Home", extended(SCAN_HOME)},
    {"End", extended(SCAN_END)},
    {"PgUp", extended(SCAN_PGUP)},
    {"PgDn", extended(SCAN_PGDN)},
    {"Ins", extended(SCAN_INS)},
    {"Del", extended(SCAN_DEL)},
    {"Insert", extended(SCAN_INS)},
    {"Delete", extended(SCAN_DEL)},
}};
static_assert(NAMED_KEYS[12].word == 0x011B && NAMED_KEYS[13].word == 0x1C0D, "Esc and Enter as the BIOS gives them");

}  // namespace machine_keyboard

// Forget a scan code that key_read still owes after returning 0.
void key_reset();
