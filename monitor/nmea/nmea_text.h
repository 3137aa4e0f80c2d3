// The monitor's own reading of sentence text: its character classes, its
// decimal integer conversion and the exact six-character test by which a
// sentence type is recognised. The parser, the screens and the command
// script all read text through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// "$" and the five letters of talker and type: "$GPRMC".
constexpr std::size_t SENTENCE_ID_LENGTH = 6;

// True for a decimal digit.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for the white space that the C library's conversions skip.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decimal integer conversion: blanks and tabs, an optional sign, decimal
// digits up to the first other character; none give 0. The arithmetic is
// 32-bit and wraps, so it is done unsigned.
inline std::uint32_t decimal_integer(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::uint32_t value = 0;
    for (; is_digit(*p); ++p) value = value * 10U + static_cast<std::uint32_t>(*p - '0');
    return negative ? 0U - value : value;
}

// True when `sentence` is of the type `id` names ("$GPRMC"): its first six
// characters, compared exactly.
inline bool sentence_is(const char* sentence, const char* id) {
    return std::strncmp(sentence, id, SENTENCE_ID_LENGTH) == 0;
}
