// Compile-time construction of command-script tables from text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "builds/build_settings.h"

// The bytes of `text` (without its NUL) as script words, followed by TX_END.
template <std::size_t N>
constexpr std::array<std::int16_t, N> script_from_text(const char (&text)[N]) {
    std::array<std::int16_t, N> words{};
    for (std::size_t i = 0; i + 1 < N; ++i) words[i] = static_cast<unsigned char>(text[i]);
    words[N - 1] = TX_END;
    return words;
}

// True when the NMEA sentence at the start of `text` ("$...*HH") carries the
// XOR checksum of the characters between "$" and "*".
constexpr bool nmea_checksum_matches(const char* text) {
    if (*text != '$') return false;
    unsigned sum = 0;
    const char* p = text + 1;
    for (; *p && *p != '*'; ++p) sum ^= static_cast<unsigned char>(*p);
    if (*p != '*') return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = hex(p[1]);
    int lo = hi < 0 ? -1 : hex(p[2]);
    return lo >= 0 && static_cast<unsigned>(hi * 16 + lo) == sum;
}
