// Checksum watch over the received bytes, one byte at a time with no
// buffering. A sentence starts at "$" (or "!" for the encapsulated kind) and
// ends at a carriage return, a line feed or the start of the next sentence;
// its checksum is the XOR of every byte between the start character and the
// "*", written as two hex digits in either case.
#include "host/observer.h"

#include <array>

#include "nmea0183/nmea0183.h"

namespace {

// What a received byte means to the watch.
enum byte_class : std::uint8_t {
    OTHER,
    START,     // "$" or "!"
    LINE_END,  // carriage return or line feed
};

constexpr std::array<std::uint8_t, 256> make_meanings() {
    std::array<std::uint8_t, 256> kind{};
    kind[nmea0183::START] = START;
    kind[nmea0183::ENCAPSULATED_START] = START;
    kind['\r'] = LINE_END;
    kind['\n'] = LINE_END;
    return kind;
}

constexpr std::array<std::uint8_t, 256> meanings = make_meanings();

// The watch's state (writer: observer_feed and observer_reset): the counts,
// whether a sentence is under way, and its checksum as read so far.
line_health health = {};
bool in_sentence = false;
nmea0183::checksum_reader reader;

// The sentence under way ends here.
void finish_sentence() {
    if (!in_sentence) return;
    switch (reader.verdict()) {
    case nmea0183::checksum_verdict::none:
        ++health.none;
        return;
    case nmea0183::checksum_verdict::good:
        ++health.good;
        return;
    case nmea0183::checksum_verdict::bad:
        ++health.bad;
        return;
    }
}

}  // namespace

void observer_reset() {
    health = {};
    in_sentence = false;
    reader = {};
}

void observer_feed(const std::uint8_t* data, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = data[i];
        switch (meanings[byte]) {
        case START:
            finish_sentence();
            in_sentence = true;
            reader = {};
            break;
        case LINE_END:
            finish_sentence();
            in_sentence = false;
            break;
        default:
            if (in_sentence) reader.add(byte);
            break;
        }
    }
}

line_health observer_health() { return health; }

std::uint64_t observer_sentences() { return health.good + health.bad + health.none; }
