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
    HEX_DIGIT,
    STAR,      // the checksum follows
    START,     // "$" or "!"
    LINE_END,  // carriage return or line feed
};

constexpr std::uint8_t NOT_HEX = 0xFF;
constexpr int HEX_DIGIT_BITS = nmea0183::NIBBLE_BITS;

struct byte_meaning {
    std::array<std::uint8_t, 256> kind;
    std::array<std::uint8_t, 256> hex_value;
};

constexpr byte_meaning make_meanings() {
    byte_meaning m{};
    for (std::size_t b = 0; b < m.kind.size(); ++b) {
        const int value = nmea0183::hex_digit_value(static_cast<char>(b));
        m.kind[b] = value < 0 ? OTHER : HEX_DIGIT;
        m.hex_value[b] = value < 0 ? NOT_HEX : static_cast<std::uint8_t>(value);
    }
    m.kind['*'] = STAR;
    m.kind[nmea0183::START] = START;
    m.kind[nmea0183::ENCAPSULATED_START] = START;
    m.kind['\r'] = LINE_END;
    m.kind['\n'] = LINE_END;
    return m;
}

constexpr byte_meaning meanings = make_meanings();

// Where the watch stands in the current sentence.
enum class place : std::uint8_t {
    outside,       // between sentences: bytes are not looked at
    body,          // summing the body
    after_star,    // the first checksum digit is due
    second_digit,  // the second checksum digit is due
    summed,        // both digits read; the line should end now
    broken,        // the checksum cannot be good any more
};

// The watch's state (writer: observer_feed and observer_reset).
line_health health = {};
place where = place::outside;
std::uint8_t sum = 0;    // XOR of the body so far
std::uint8_t given = 0;  // the checksum the sentence carries

// The sentence under way ends here.
void finish_sentence() {
    switch (where) {
    case place::outside:
        return;
    case place::body:
        ++health.none;
        return;
    case place::summed:
        if (given == sum) {
            ++health.good;
            return;
        }
        ++health.bad;
        return;
    case place::after_star:
    case place::second_digit:
    case place::broken:
        ++health.bad;
        return;
    }
}

// One byte inside a sentence, after its start character.
void sentence_byte(std::uint8_t byte, std::uint8_t kind) {
    switch (where) {
    case place::outside:
    case place::broken:
        return;
    case place::body:
        if (kind == STAR)
            where = place::after_star;
        else
            sum ^= byte;
        return;
    case place::after_star:
        if (kind != HEX_DIGIT) {
            where = place::broken;
            return;
        }
        given = static_cast<std::uint8_t>(meanings.hex_value[byte] << HEX_DIGIT_BITS);
        where = place::second_digit;
        return;
    case place::second_digit:
        if (kind != HEX_DIGIT) {
            where = place::broken;
            return;
        }
        given = static_cast<std::uint8_t>(given | meanings.hex_value[byte]);
        where = place::summed;
        return;
    case place::summed:
        where = place::broken;
        return;
    }
}

}  // namespace

void observer_reset() {
    health = {};
    where = place::outside;
    sum = 0;
    given = 0;
}

void observer_feed(const std::uint8_t* data, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = data[i];
        const std::uint8_t kind = meanings.kind[byte];
        if (kind == START) {
            finish_sentence();
            where = place::body;
            sum = 0;
        } else if (kind == LINE_END) {
            finish_sentence();
            where = place::outside;
        } else {
            sentence_byte(byte, kind);
        }
    }
}

line_health observer_health() { return health; }

std::uint64_t observer_sentences() { return health.good + health.bad + health.none; }
