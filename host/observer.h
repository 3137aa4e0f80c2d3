// The host's view of the line's health: the NMEA 0183 sentences in the bytes
// a port receives, and whether each carried a good, a bad or no checksum.
// It only watches; the program itself gets every byte as it came. It also
// follows the receiver's fix in the GGA, GSA and RMC sentences whose
// checksum is good (or absent, on a line that has carried none), logs its changes and hands those sentences to
// the track.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nmea0183/conformance.h"
#include "nmea0183/fix.h"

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
// What the receiver does against the standard: each kind of breach, its
// count and where it first happened (line of the line since the reset, the
// receiver's time, the sentence). The log gets the first of each kind.
const nmea0183::conformance_checker& observer_problems();
// The receiver's fix as its own sentences tell it.
const nmea0183::fix_state& observer_fix();
// The fix in words for the status line: "3D fix, 9 used, HDOP 0.9, 102 m",
// "2D fix, DGPS, 5 used", "no fix", "no fix for 12 s" (by the machine's
// clock at `now_ns`, since the fix was lost); empty while no GGA, GSA or RMC
// has come.
void observer_fix_text(std::uint64_t now_ns, char* buf, std::size_t size);
