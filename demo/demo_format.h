// Text forms of the values a receiver puts into its sentences, and the framing
// of one sentence ($, checksum, CR LF). Pure functions over caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nmea0183/nmea0183.h"

// Longest sentence NMEA 0183 allows: "$", 79 characters, CR LF.
constexpr std::size_t NMEA_MAX_SENTENCE = nmea0183::MAX_SENTENCE;

// Writes "$" body "*" two upper-case hex digits CR LF into out. Returns the
// length, or 0 (writing nothing) when the sentence would pass capacity or the
// NMEA limit.
std::size_t demo_frame_sentence(char* out, std::size_t capacity, const char* body);

// Latitude in degrees (north positive) as "ddmm.mmmm,N" with `decimals`
// decimals of minutes (1 to 6). Rounding carries into the degrees, so the
// minutes never read 60; a value that rounds to zero is north. Returns the
// length, or 0 when it does not fit.
std::size_t demo_format_latitude(char* out, std::size_t capacity, double degrees, int decimals);

// Longitude in degrees (east positive) as "dddmm.mmmm,E", as above.
std::size_t demo_format_longitude(char* out, std::size_t capacity, double degrees, int decimals);

// A direction in degrees as "ddd.d", brought into 000.0 to 359.9 after
// rounding (359.96 reads 000.0). Returns the length, or 0.
std::size_t demo_format_bearing(char* out, std::size_t capacity, double degrees);
