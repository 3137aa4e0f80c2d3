// Code page 437, the PC's character set: the glyph of every character code as
// Unicode, a plain-ASCII look-alike for terminals without UTF-8, and UTF-8
// encoding of a glyph.
#pragma once

#include <cstdint>

constexpr int CP437_CODES = 256;
// Longest UTF-8 encoding of one code point.
constexpr int UTF8_MAX_BYTES = 4;

// The glyph that the PC's text screen shows for character code `code`.
char32_t cp437_glyph(std::uint8_t code);
// A printable ASCII character (32-126) that looks like that glyph.
char cp437_ascii(std::uint8_t code);
// The character code 128-255 whose glyph is `glyph`, or -1 when there is none
// (for keys that the terminal delivers as Unicode characters).
int cp437_from_unicode(char32_t glyph);
// `glyph` as UTF-8 into `out` (UTF8_MAX_BYTES at least); returns the length.
int utf8_encode(char32_t glyph, char* out);
