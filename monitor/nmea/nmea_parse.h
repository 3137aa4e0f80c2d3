// The field parser: breaks the comma-separated fields of one sentence into
// typed values, one format letter and one target per field.
//
// Two ways in. `nmea_parse(text, "TcP...", &a, &b, ...)` checks at compile
// time that there is one target per letter and that each target has the type
// its letter names. `nmea_parse_targets` takes a format and a list of tagged
// targets made at run time; a target whose tag does not fit its letter is
// treated like a letter the parser does not know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// What a target points to.
enum class target_type : std::uint8_t {
    int32,      // std::int32_t
    int16,      // std::int16_t
    real64,     // double
    real32,     // float
    character,  // one char
    text,       // an array of char, `size` bytes long
    other,      // any other storage; never written
};

// One target: its type, where it is, and how many bytes it holds.
struct parse_target {
    target_type type;
    void* where;
    std::size_t size;
};

// The fixed texts of "H" and "s", written whatever their field holds.
inline constexpr char HEADER_TEXT[] = "$XXXXX";
inline constexpr char TIME_TEXT[] = "tim";
static_assert(sizeof HEADER_TEXT == 7);
static_assert(sizeof TIME_TEXT == 4);

// A letter of the parser's vocabulary and the target it needs.
struct letter_rule {
    char letter;
    target_type type;
    std::size_t min_size;  // bytes the target must hold
};

inline constexpr std::array<letter_rule, 9> letter_rules{{
    {.letter = 'D', .type = target_type::int32, .min_size = sizeof(std::int32_t)},
    {.letter = 'T', .type = target_type::int32, .min_size = sizeof(std::int32_t)},
    {.letter = 'i', .type = target_type::int16, .min_size = sizeof(std::int16_t)},
    {.letter = 'g', .type = target_type::real64, .min_size = sizeof(double)},
    {.letter = 'f', .type = target_type::real32, .min_size = sizeof(float)},
    {.letter = 'c', .type = target_type::character, .min_size = sizeof(char)},
    {.letter = 'P', .type = target_type::real64, .min_size = sizeof(double)},
    {.letter = 'H', .type = target_type::text, .min_size = sizeof HEADER_TEXT},
    {.letter = 's', .type = target_type::text, .min_size = sizeof TIME_TEXT},
}};

// Sentinel index for a letter outside the vocabulary.
inline constexpr std::size_t NO_RULE = letter_rules.size();

// Index of `letter`'s rule in `letter_rules`, or NO_RULE.
constexpr std::size_t letter_rule_index(char letter) {
    for (std::size_t i = 0; i < letter_rules.size(); ++i) {
        if (letter_rules[i].letter == letter) {
            return i;
        }
    }
    return NO_RULE;
}

// True when a target of `type` and `size` bytes may receive the value of
// `letter`: a letter outside the vocabulary takes any target and writes
// nothing through it.
constexpr bool target_fits_letter(char letter, target_type type, std::size_t size) {
    const std::size_t rule = letter_rule_index(letter);
    return rule == NO_RULE || (letter_rules[rule].type == type && size >= letter_rules[rule].min_size);
}

// The tag of storage of type T.
template <class T>
constexpr target_type target_type_of() {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return target_type::int32;
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return target_type::int16;
    } else if constexpr (std::is_same_v<T, double>) {
        return target_type::real64;
    } else if constexpr (std::is_same_v<T, float>) {
        return target_type::real32;
    } else if constexpr (std::is_same_v<T, char>) {
        return target_type::character;
    } else if constexpr (std::is_array_v<T> && std::rank_v<T> == 1 && std::is_same_v<std::remove_extent_t<T>, char> &&
                         std::extent_v<T> > 0) {
        return target_type::text;
    } else {
        return target_type::other;
    }
}

// The size that counts for storage of type T (0 for other storage).
template <class T>
constexpr std::size_t target_size_of() {
    if constexpr (target_type_of<T>() == target_type::other) {
        return 0;
    } else {
        return sizeof(T);
    }
}

// The tagged target for a typed pointer. Other storage keeps no address, so
// nothing can ever be written through it.
template <class T>
parse_target make_target([[maybe_unused]] T* where) {
    if constexpr (target_type_of<T>() == target_type::other) {
        return {.type = target_type::other, .where = nullptr, .size = 0};
    } else {
        return {.type = target_type_of<T>(), .where = where, .size = target_size_of<T>()};
    }
}

// True when `format` has exactly one letter per type of T and each type fits
// its letter.
template <class... T>
constexpr bool format_fits(const char* format) {
    std::size_t letters = 0;
    while (format[letters] != '\0') {
        ++letters;
    }
    if (letters != sizeof...(T)) {
        return false;
    }
    std::size_t i = 0;
    return (target_fits_letter(format[i++], target_type_of<T>(), target_size_of<T>()) && ...);
}

// A format string checked against the targets' types when the program is
// compiled; a mismatch makes the call ill-formed.
template <class... T>
struct checked_format {
    const char* letters;

    template <std::size_t N>
    consteval checked_format(const char (&format)[N]) : letters(format) {
        if (!format_fits<T...>(format)) {
            throw "the targets do not match the format's letters";
        }
    }
};

// Parse the fields from `text` on as the letters of `format` say, one tagged
// target per letter; a letter with no target left ends the parse.
void nmea_parse_targets(const char* text, const char* format, std::span<const parse_target> targets);

// Parse the fields from `text` on as the letters of `format` say, storing
// each value through the target of its letter.
template <class... T>
void nmea_parse(const char* text, std::type_identity_t<checked_format<T...>> format, T*... targets) {
    const std::array<parse_target, sizeof...(T)> list{make_target(targets)...};
    nmea_parse_targets(text, format.letters, list);
}
