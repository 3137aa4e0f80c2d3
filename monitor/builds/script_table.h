// Compile-time construction of command-script tables from text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "monitor/core/build_settings.h"
#include "nmea0183/nmea0183.h"

// The bytes of `text` (without its NUL) as script words, followed by TX_END.
template <std::size_t N>
constexpr std::array<std::int16_t, N> script_from_text(const char (&text)[N]) {
    std::array<std::int16_t, N> words{};
    for (std::size_t i = 0; i + 1 < N; ++i) words[i] = static_cast<unsigned char>(text[i]);
    words[N - 1] = TX_END;
    return words;
}
