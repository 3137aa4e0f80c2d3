// The host's view of the line's health: the NMEA 0183 sentences in the bytes
// a port receives, and whether each carried a good, a bad or no checksum.
// It only watches; the program itself gets every byte as it came. It also
// gathers the sentences whose checksum is good (or absent, on a line that
// has carried none) into the receiver's epochs (nmea0183/epoch.h), logs the
// fix's changes and hands each epoch to the outputs that listen: the track
// and the data files, so that every output tells the same fix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nmea0183/conformance.h"
#include "nmea0183/epoch.h"
#include "nmea0183/nmea0183.h"

// Sentences seen since the last reset, by their checksum.
struct line_health {
    std::uint64_t good;  // "*hh" after the body, matching the XOR of the body
    std::uint64_t bad;   // a "*" without two hex digits that match, or bytes after them
    std::uint64_t none;  // no "*" before the line ended
};

// An output that takes each epoch of the line that spoke of the fix, as it ends.
using epoch_listener = void (*)(const nmea0183::epoch&);
constexpr int OBSERVER_LISTENERS = 4;
constexpr int OBSERVER_TALKERS = 16;
// Sentences are kept to this length for the fix: receivers that give their
// position to seven decimals send GGA and RMC longer than the standard's 82.
constexpr std::size_t OBSERVER_KEPT_SENTENCE = 160;

// The observer's state, a part of the run (host/run.h).
struct observer_state {
    // The watch (writer: observer_feed and observer_reset): the counts, the
    // sentence under way, the receiver's epochs, the latest one and when the
    // fix was last lost (by the receiver's clock and by the machine's).
    line_health health = {};
    nmea0183::sentence_reader<OBSERVER_KEPT_SENTENCE> reader;
    nmea0183::epoch_reader epochs;
    nmea0183::epoch latest;
    bool has_latest = false;
    bool ever_valid = false;
    std::int64_t fix_lost_clock_ms = -1;
    std::uint64_t fix_lost_ns = 0;
    // When the last sentence ended, by the machine's clock.
    std::uint64_t last_sentence_ns = 0;
    // The status's copy of the epoch it shows (writer: observer_fix_text).
    nmea0183::epoch shown_buffer;
    // The outputs that take the epochs (writer: observer_listen).
    std::array<epoch_listener, OBSERVER_LISTENERS> listeners{};
    int listener_count = 0;
    // The talkers seen while listened to (writer: sentence_ended).
    std::array<std::array<char, nmea0183::TALKER_LENGTH + 1>, OBSERVER_TALKERS> talkers{};
    int talker_count = 0;
    // The receiver's breaches of the standard, fed every sentence with its
    // framing as a stored capture's report feeds them, so that both find the same.
    nmea0183::capture_conformance<OBSERVER_KEPT_SENTENCE> problems;
    // The kinds of breach the log has had.
    std::array<bool, nmea0183::PROBLEM_KINDS> logged_problems{};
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
// The latest epoch the receiver finished, or nullptr before the first.
const nmea0183::epoch* observer_epoch();
// Adds a listener (at most OBSERVER_LISTENERS); listeners stay over resets.
void observer_listen(epoch_listener listener);
// Removes every listener.
void observer_unlisten_all();
// True while some output listens.
bool observer_listened();
// The talkers ("GP", "GL") of the sentences taken for the epochs while some
// output listens, in the order first seen: at most OBSERVER_TALKERS.
int observer_talker_count();
const char* observer_talker(int index);
// The input has ended: the epoch under way is over and goes to the listeners.
void observer_flush();
// The line went down (a lost feed, a device gone): the epoch under way is
// over, and the status shows no fix from before until an epoch comes again.
void observer_line_down();
// What the receiver does against the standard: each kind of breach, its
// count and where it first happened (line of the line since the reset, the
// receiver's time, the sentence). The log gets the first of each kind.
const nmea0183::conformance_checker& observer_problems();
// The fix in words for the status line: "3D fix, 9 used, HDOP 0.9, 102 m",
// "2D fix, DGPS, 5 used", "no fix", "no fix for 12 s" (since the fix was
// lost, by the receiver's own clock; by the machine's at `now_ns` when the
// receiver sends no time); empty while no epoch has spoken of the fix.
void observer_fix_text(std::uint64_t now_ns, char* buf, std::size_t size);
