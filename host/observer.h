// The host's view of the line's health: the NMEA 0183 sentences in the bytes
// a port receives, and whether each carried a good, a bad or no checksum.
// It only watches; the program itself gets every byte as it came.
#pragma once

#include <cstdint>

// Sentences seen since the last reset, by their checksum.
struct line_health {
    std::uint64_t good;  // "*hh" after the body, matching the XOR of the body
    std::uint64_t bad;   // a "*" without two hex digits that match, or bytes after them
    std::uint64_t none;  // no "*" before the line ended
};

// Nothing seen, and no sentence under way.
void observer_reset();
// The next bytes of the line, in the order received; a sentence may be split
// across calls anywhere.
void observer_feed(const std::uint8_t* data, int count);
// The counts so far.
line_health observer_health();
// Every sentence counted, whatever its checksum.
std::uint64_t observer_sentences();
