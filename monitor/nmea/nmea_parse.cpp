// The field parser: walks the fields of a sentence in step with the letters
// of a format and stores each field's value through its letter's target.
#include "monitor/nmea/nmea_parse.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "console/console.h"
#include "monitor/nmea/nmea_text.h"

namespace {

constexpr char FIELD_SEPARATOR = ',';
constexpr char DATA_END = '*';
constexpr char TEXT_END = '\0';
constexpr char DECIMAL_POINT = '.';
constexpr char SOUTH = 'S';
constexpr char WEST = 'W';

// Exponents are counted only up to here: beyond it, every number that fits
// in a sentence is out of a double's range either way.
constexpr int EXPONENT_CAP = 100000;

// Halfway between the largest float and the next power of two: rounding to
// nearest gives infinity from here on, and the largest float below it.
constexpr double FLOAT_OVERFLOW_EDGE = 340282356779733661637539395458142568448.0;
static_assert(FLOAT_OVERFLOW_EDGE > static_cast<double>(std::numeric_limits<float>::max()));

// True on the character that ends a field.
bool is_field_end(char c) { return c == FIELD_SEPARATOR || c == DATA_END || c == TEXT_END; }

// The end of the field that `p` stands in: the next ",", "*" or NUL.
const char* field_end(const char* p) {
    while (!is_field_end(*p)) {
        ++p;
    }
    return p;
}

// Floating conversion: white space, then the longest decimal number with an
// optional sign, decimal point and exponent; an "e" without digits behind it
// is not part of the number. Nothing convertible gives 0.0, a number beyond
// a double's range gives an infinity, one below it a zero of its sign.
double floating_conversion(const char* p) {
    while (is_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* const start = p;
    // Where the first significant digit stands: its power of ten, before the
    // exponent; tells an overflow from an underflow.
    int lead_power = 0;
    bool significant = false;
    int integer_digits = 0;
    while (is_digit(*p)) {
        if (!significant && *p != '0') {
            significant = true;
            lead_power = -integer_digits;
        }
        ++integer_digits;
        ++p;
    }
    if (significant) {
        lead_power += integer_digits - 1;
    }
    int fraction_digits = 0;
    if (*p == DECIMAL_POINT) {
        const char* q = p + 1;
        while (is_digit(*q)) {
            if (!significant && *q != '0') {
                significant = true;
                lead_power = -(fraction_digits + 1);
            }
            ++fraction_digits;
            ++q;
        }
        if (integer_digits > 0 || fraction_digits > 0) {
            p = q;
        }
    }
    if (integer_digits == 0 && fraction_digits == 0) {
        return 0.0;
    }
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (*q == '+' || *q == '-') {
            exponent_negative = *q == '-';
            ++q;
        }
        if (is_digit(*q)) {
            while (is_digit(*q)) {
                if (exponent < EXPONENT_CAP) {
                    exponent = exponent * 10 + (*q - '0');
                }
                ++q;
            }
            if (exponent_negative) {
                exponent = -exponent;
            }
            p = q;
        }
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(start, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = lead_power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// `value` rounded to single precision, to nearest; beyond the largest float
// by half a step or more it becomes an infinity.
float to_single(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value >= FLOAT_OVERFLOW_EDGE) {
        return std::numeric_limits<float>::infinity();
    }
    if (value <= -FLOAT_OVERFLOW_EDGE) {
        return -std::numeric_limits<float>::infinity();
    }
    if (value > largest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -largest) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

// True when `target` is usable for `letter`: a letter of the vocabulary with
// a target of its type, big enough, and an address.
bool target_usable(char letter, const parse_target& target) {
    return letter_rule_index(letter) != NO_RULE && target.where != nullptr &&
           target_fits_letter(letter, target.type, target.size);
}

// Store the value of the field at `p` as `letter` says; "P" also looks at the
// hemisphere field and returns the position at its start. Every other letter
// leaves the position where it was.
const char* convert_field(char letter, const parse_target& target, const char* p) {
    switch (letter) {
    case 'D':
    case 'T':
        *static_cast<std::int32_t*>(target.where) = static_cast<std::int32_t>(decimal_integer(p));
        break;
    case 'i':
        *static_cast<std::int16_t*>(target.where) = static_cast<std::int16_t>(decimal_integer(p));
        break;
    case 'g':
        *static_cast<double*>(target.where) = floating_conversion(p);
        break;
    case 'f':
        *static_cast<float*>(target.where) = to_single(floating_conversion(p));
        break;
    case 'c':
        *static_cast<char*>(target.where) = *p;
        break;
    case 'P': {
        double* position = static_cast<double*>(target.where);
        *position = floating_conversion(p);
        p = field_end(p);
        if (*p != TEXT_END) {
            ++p;
        }
        if (*p == SOUTH || *p == WEST) {
            *position = -*position;
        }
        break;
    }
    case 'H':
        std::memcpy(target.where, HEADER_TEXT, sizeof HEADER_TEXT);
        break;
    case 's':
        std::memcpy(target.where, TIME_TEXT, sizeof TIME_TEXT);
        break;
    default:
        break;
    }
    return p;
}

}  // namespace

// Parse the fields from `text` on, one letter and one target at a time.
void nmea_parse_targets(const char* text, const char* format, std::span<const parse_target> targets) {
    const char* p = text;
    std::size_t next_target = 0;
    for (const char* letter = format; *letter != '\0'; ++letter) {
        if (next_target == targets.size()) {
            return;
        }
        const parse_target& target = targets[next_target++];
        if (target_usable(*letter, target)) {
            p = convert_field(*letter, target, p);
        } else {
            console_print("Bad value in nmea_parse\n");
        }
        p = field_end(p);
        if (*p == FIELD_SEPARATOR) {
            ++p;
        }
        if (*p == DATA_END) {
            return;
        }
    }
}
