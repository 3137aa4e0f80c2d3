// The vocabulary of NMEA 0183 that the host side shares: the checksum, hex
// digits, sentence headers and talkers. Everything here is constexpr and
// works on plain byte ranges; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nmea0183 {

// Longest sentence the standard allows: "$", 79 characters, CR LF.
constexpr std::size_t MAX_SENTENCE = 82;
// "$" and the five letters of talker and type: "$GPRMC".
constexpr std::size_t HEADER_LENGTH = 6;
// Two letters of talker after the start character.
constexpr std::size_t TALKER_LENGTH = 2;

constexpr char START = '$';
constexpr char ENCAPSULATED_START = '!';
constexpr char CHECKSUM_MARK = '*';

constexpr int NIBBLE_BITS = 4;
constexpr std::uint8_t NIBBLE_MASK = 0x0F;
constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";

// The value of one hex digit in either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case hex digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value) { return UPPER_HEX_DIGITS[value & NIBBLE_MASK]; }

// XOR of `count` bytes: the checksum of the text between the start
// character and the "*".
constexpr std::uint8_t checksum(const char* body, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum ^= static_cast<std::uint8_t>(body[i]);
    return sum;
}

// XOR of the characters of a NUL-terminated body.
constexpr std::uint8_t checksum(const char* body) {
    std::uint8_t sum = 0;
    for (; *body != '\0'; ++body) sum ^= static_cast<std::uint8_t>(*body);
    return sum;
}

// True when the NUL-terminated sentence at `text` ("$...*HH") carries the
// checksum of the characters between "$" and "*" as two upper-case digits.
constexpr bool checksum_matches(const char* text) {
    if (*text != START) return false;
    std::uint8_t sum = 0;
    const char* p = text + 1;
    for (; *p != '\0' && *p != CHECKSUM_MARK; ++p) sum ^= static_cast<std::uint8_t>(*p);
    if (*p != CHECKSUM_MARK) return false;
    if (p[1] == '\0' || p[2] == '\0') return false;
    return p[1] == hex_digit(sum >> NIBBLE_BITS) && p[2] == hex_digit(sum);
}

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when `text` (at least `length` bytes) starts with the six-character
// header `header` ("$GPRMC").
constexpr bool has_header(const char* text, std::size_t length, const char* header) {
    if (length < HEADER_LENGTH) return false;
    for (std::size_t i = 0; i < HEADER_LENGTH; ++i)
        if (text[i] != header[i]) return false;
    return true;
}

// True for a proprietary sentence: "$P" and the maker's code.
constexpr bool is_proprietary(const char* text, std::size_t length) {
    return length >= 2 && text[0] == START && text[1] == 'P';
}

static_assert(checksum("GPGLL,,,,") == ('G' ^ 'P' ^ 'G' ^ 'L' ^ 'L'), "commas cancel in pairs");
static_assert(hex_digit_value('f') == 15 && hex_digit_value('G') == -1);
static_assert(checksum_matches("$PMTK605*31"), "a known receiver command");

}  // namespace nmea0183
