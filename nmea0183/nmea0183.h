// The vocabulary of NMEA 0183 that the host side shares: the checksum, hex
// digits, sentence headers and talkers, and the types the monitor reads.
// Everything here is constexpr and works on plain byte ranges; nothing
// allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nmea0183 {

// Longest sentence the standard allows: "$", 79 characters, CR LF.
constexpr std::size_t MAX_SENTENCE = 82;
// "$" and the five letters of talker and type: "$GPRMC".
constexpr std::size_t HEADER_LENGTH = 6;
// Two letters of talker after the start character.
constexpr std::size_t TALKER_LENGTH = 2;

constexpr char START = '$';
constexpr char ENCAPSULATED_START = '!';
constexpr char CHECKSUM_MARK = '*';

constexpr int NIBBLE_BITS = 4;
constexpr std::uint8_t NIBBLE_MASK = 0x0F;
constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";

// The value of one hex digit in either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case hex digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value) { return UPPER_HEX_DIGITS[value & NIBBLE_MASK]; }

// XOR of `count` bytes: the checksum of the text between the start
// character and the "*".
constexpr std::uint8_t checksum(const char* body, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum ^= static_cast<std::uint8_t>(body[i]);
    return sum;
}

// XOR of the characters of a NUL-terminated body.
constexpr std::uint8_t checksum(const char* body) {
    std::uint8_t sum = 0;
    for (; *body != '\0'; ++body) sum ^= static_cast<std::uint8_t>(*body);
    return sum;
}

// True when the NUL-terminated sentence at `text` ("$...*HH") carries the
// checksum of the characters between "$" and "*" as two upper-case digits.
constexpr bool checksum_matches(const char* text) {
    if (*text != START) return false;
    std::uint8_t sum = 0;
    const char* p = text + 1;
    for (; *p != '\0' && *p != CHECKSUM_MARK; ++p) sum ^= static_cast<std::uint8_t>(*p);
    if (*p != CHECKSUM_MARK) return false;
    if (p[1] == '\0' || p[2] == '\0') return false;
    return p[1] == hex_digit(sum >> NIBBLE_BITS) && p[2] == hex_digit(sum);
}

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for a proprietary sentence: "$P" and the maker's code.
constexpr bool is_proprietary(const char* text, std::size_t length) {
    return length >= 2 && text[0] == START && text[1] == 'P';
}

static_assert(checksum("GPGLL,,,,") == ('G' ^ 'P' ^ 'G' ^ 'L' ^ 'L'), "commas cancel in pairs");
static_assert(hex_digit_value('f') == 15 && hex_digit_value('G') == -1);
static_assert(checksum_matches("$PMTK605*31"), "a known receiver command");

// ---- Receivers' talkers ----------------------------------------------------

// The satellite system a receiver's talker stands for. GP and GN stand for
// none: their satellites' numbers tell the system.
enum class gnss : std::uint8_t { by_number, glonass, galileo, beidou, qzss, navic };

struct receiver_talker {
    char id[TALKER_LENGTH];
    gnss system;
};

// The receivers' talkers, GP first. Marine instruments' talkers (II, SD,
// WI, ...) are not here.
constexpr std::array<receiver_talker, 9> RECEIVER_TALKERS = {{
    {{'G', 'P'}, gnss::by_number},
    {{'G', 'N'}, gnss::by_number},
    {{'G', 'L'}, gnss::glonass},
    {{'G', 'A'}, gnss::galileo},
    {{'G', 'B'}, gnss::beidou},
    {{'B', 'D'}, gnss::beidou},
    {{'G', 'Q'}, gnss::qzss},
    {{'Q', 'Z'}, gnss::qzss},
    {{'G', 'I'}, gnss::navic},
}};

// The index in RECEIVER_TALKERS of the talker `a` `b`, or -1.
constexpr int receiver_talker_index(char a, char b) {
    for (std::size_t i = 0; i < RECEIVER_TALKERS.size(); ++i)
        if (RECEIVER_TALKERS[i].id[0] == a && RECEIVER_TALKERS[i].id[1] == b) return static_cast<int>(i);
    return -1;
}

static_assert(receiver_talker_index('G', 'P') == 0 && receiver_talker_index('I', 'I') == -1, "GP first");

// ---- The monitor's sentence types -------------------------------------------

// The letters of a sentence's type after its talker: "RMC".
constexpr std::size_t TYPE_LENGTH = 3;

// The types of the GP sentences the monitor reads: those its sentence log
// shows on rows of their own, which are also all that its decoders and
// screens read. A receiver's line gives sentences of these types the GP
// talker.
constexpr std::array<std::array<char, TYPE_LENGTH>, 12> MONITOR_TYPES = {{
    {'B', 'O', 'D'},
    {'G', 'G', 'A'},
    {'G', 'L', 'L'},
    {'G', 'S', 'A'},
    {'G', 'S', 'V'},
    {'R', 'M', 'B'},
    {'R', 'M', 'C'},
    {'W', 'P', 'L'},
    {'R', 'T', 'E'},
    {'V', 'T', 'G'},
    {'B', 'W', 'C'},
    {'X', 'T', 'E'},
}};

// ---- Fields and times -------------------------------------------------------

constexpr char FIELD_SEPARATOR = ',';
// Fields are counted from the address ("GPRMC") as field 0.
constexpr int ADDRESS_FIELD = 0;

// One field of a sentence: where it starts in the text and how long it is.
struct field_view {
    const char* text;
    std::size_t length;
};

// Field `index` of the sentence `text` (`length` bytes from its start
// character, which is skipped); the body ends at "*" or at the end. An
// absent field has length 0 and a null text.
constexpr field_view field_at(const char* text, std::size_t length, int index) {
    std::size_t i = length > 0 && (text[0] == START || text[0] == ENCAPSULATED_START) ? 1 : 0;
    for (int f = 0; f < index; ++f) {
        while (i < length && text[i] != FIELD_SEPARATOR && text[i] != CHECKSUM_MARK) ++i;
        if (i >= length || text[i] != FIELD_SEPARATOR) return {nullptr, 0};
        ++i;
    }
    std::size_t end = i;
    while (end < length && text[end] != FIELD_SEPARATOR && text[end] != CHECKSUM_MARK) ++end;
    return {text + i, end - i};
}

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int MINUTES_PER_HOUR = 60;
constexpr int HOURS_PER_DAY = 24;
constexpr int MS_PER_SECOND = 1000;
constexpr std::int64_t MS_PER_DAY =
    static_cast<std::int64_t>(HOURS_PER_DAY) * MINUTES_PER_HOUR * SECONDS_PER_MINUTE * MS_PER_SECOND;
// "hhmmss" before any fraction.
constexpr std::size_t TIME_DIGITS = 6;
// A leap second reads 60.
constexpr int LAST_SECOND = 60;

// The value of the two decimal digits at `p`, or -1.
constexpr int two_digits(const char* p) {
    return is_digit(p[0]) && is_digit(p[1]) ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// A UTC time field, "hhmmss" or "hhmmss.s..." (fractions to the millisecond
// taken, further digits ignored), as milliseconds of the day; -1 when the
// field is not a time.
constexpr std::int64_t utc_ms_of_day(field_view f) {
    if (f.length < TIME_DIGITS) return -1;
    const int h = two_digits(f.text), m = two_digits(f.text + 2), s = two_digits(f.text + 4);
    if (h < 0 || h >= HOURS_PER_DAY || m < 0 || m >= MINUTES_PER_HOUR || s < 0 || s > LAST_SECOND) return -1;
    std::int64_t ms = ((static_cast<std::int64_t>(h) * MINUTES_PER_HOUR + m) * SECONDS_PER_MINUTE + s) * MS_PER_SECOND;
    if (f.length == TIME_DIGITS) return ms;
    if (f.text[TIME_DIGITS] != '.') return -1;
    int scale = MS_PER_SECOND;
    for (std::size_t i = TIME_DIGITS + 1; i < f.length; ++i) {
        if (!is_digit(f.text[i])) return -1;
        scale /= 10;
        ms += (f.text[i] - '0') * scale;
    }
    return ms;
}

// The sentence types that carry the UTC time of day, and in which field.
struct time_field {
    char type[4];  // the three letters after the talker
    int field;
};
constexpr time_field TIME_FIELDS[] = {{"RMC", 1}, {"GGA", 1}, {"GLL", 5}, {"ZDA", 1}};

// The field that holds the UTC time in the sentence `text` ("$GPRMC,..."),
// or -1 when its type carries none. Proprietary sentences carry none.
constexpr int time_field_of(const char* text, std::size_t length) {
    if (length < HEADER_LENGTH || text[0] != START || is_proprietary(text, length)) return -1;
    const char* type = text + 1 + TALKER_LENGTH;
    if (HEADER_LENGTH < length && text[HEADER_LENGTH] != FIELD_SEPARATOR && text[HEADER_LENGTH] != CHECKSUM_MARK)
        return -1;
    for (const time_field& t : TIME_FIELDS)
        if (type[0] == t.type[0] && type[1] == t.type[1] && type[2] == t.type[2]) return t.field;
    return -1;
}

// The UTC time of the sentence, in milliseconds of the day, or -1.
constexpr std::int64_t sentence_utc_ms(const char* text, std::size_t length) {
    const int index = time_field_of(text, length);
    return index < 0 ? -1 : utc_ms_of_day(field_at(text, length, index));
}

static_assert(sentence_utc_ms("$GPRMC,123519,A", 15) == 45319000);
static_assert(sentence_utc_ms("$GPGLL,4916.45,N,12311.12,W,225444.25,A", 39) == 82484250);
static_assert(sentence_utc_ms("$GPGSV,123519", 13) == -1 && sentence_utc_ms("$GPGGA,12351", 12) == -1);

// ---- A checksum read as the bytes come --------------------------------------

// What a sentence's checksum says: none given, given and matching, or given
// badly (a "*" without exactly two hex digits of either case that match the
// XOR of the body, or with anything after them before the line ends).
enum class checksum_verdict : std::uint8_t { none, good, bad };

// The checksum of one sentence, byte by byte after its start character, for
// sentences of any length.
class checksum_reader {
public:
    // One byte after the start character, before the line end.
    constexpr void add(std::uint8_t byte) {
        switch (stage_) {
        case stage::body:
            if (byte == static_cast<std::uint8_t>(CHECKSUM_MARK))
                stage_ = stage::first_digit;
            else
                sum_ ^= byte;
            return;
        case stage::first_digit:
        case stage::second_digit: {
            const int value = hex_digit_value(static_cast<char>(byte));
            if (value < 0) {
                stage_ = stage::broken;
                return;
            }
            given_ = static_cast<std::uint8_t>(given_ << NIBBLE_BITS | value);
            stage_ = stage_ == stage::first_digit ? stage::second_digit : stage::summed;
            return;
        }
        case stage::summed:
        case stage::broken:
            stage_ = stage::broken;
            return;
        }
    }
    // The verdict once the sentence has ended.
    constexpr checksum_verdict verdict() const {
        if (stage_ == stage::body) return checksum_verdict::none;
        return stage_ == stage::summed && given_ == sum_ ? checksum_verdict::good : checksum_verdict::bad;
    }

private:
    enum class stage : std::uint8_t { body, first_digit, second_digit, summed, broken };
    stage stage_ = stage::body;
    std::uint8_t sum_ = 0;
    std::uint8_t given_ = 0;
};

// The verdict on a whole sentence (`length` bytes from its start character).
constexpr checksum_verdict checksum_verdict_of(const char* text, std::size_t length) {
    checksum_reader reader;
    for (std::size_t i = 1; i < length; ++i) reader.add(static_cast<std::uint8_t>(text[i]));
    return reader.verdict();
}

static_assert(checksum_verdict_of("$PMTK605*31", 11) == checksum_verdict::good);
static_assert(checksum_verdict_of("$GPRMB,A,,,,,,,,,,,,V*71", 24) == checksum_verdict::good);
static_assert(checksum_verdict_of("$PMTK605*3", 10) == checksum_verdict::bad);
static_assert(checksum_verdict_of("$PMTK605*31 ", 12) == checksum_verdict::bad);
static_assert(checksum_verdict_of("$PMTK605", 8) == checksum_verdict::none);

// ---- Sentences read as the bytes come -----------------------------------------

constexpr char CR = '\r';
constexpr char LF = '\n';

// The sentence under way in a stream of bytes: one runs from "$" or "!" to a
// line end or the next start character. Its first SIZE bytes are kept; a
// longer one is overlong. Its checksum is read to its end either way.
template <std::size_t SIZE>
class sentence_reader {
public:
    // One byte of the stream. A start character or a line end first ends the
    // sentence under way, calling `ended()` while its text is still here; a
    // start character then begins the next one. True when the byte begins a
    // sentence.
    template <typename Ended>
    constexpr bool add(std::uint8_t byte, Ended&& ended) {
        const char c = static_cast<char>(byte);
        const bool starts = c == START || c == ENCAPSULATED_START;
        if (starts || c == CR || c == LF) {
            end(ended);
            if (!starts) return false;
            open_ = true;
            text_[0] = c;
            length_ = 1;
            checksum_ = checksum_reader{};
            return true;
        }
        if (!open_) return false;
        checksum_.add(byte);
        // One past SIZE says the sentence was too long to keep.
        if (length_ < SIZE) text_[length_] = c;
        if (length_ <= SIZE) ++length_;
        return false;
    }
    // The stream has ended: so has the sentence under way, if any.
    template <typename Ended>
    constexpr void end(Ended&& ended) {
        if (!open_) return;
        open_ = false;
        ended();
    }
    // The sentence under way is dropped unread.
    constexpr void drop() {
        open_ = false;
        length_ = 0;
    }

    constexpr bool open() const { return open_; }
    // The sentence's kept bytes, from its start character.
    constexpr const char* text() const { return text_; }
    constexpr std::size_t length() const { return length_ < SIZE ? length_ : SIZE; }
    constexpr bool overlong() const { return length_ > SIZE; }
    constexpr checksum_verdict verdict() const { return checksum_.verdict(); }

private:
    char text_[SIZE] = {};
    std::size_t length_ = 0;
    bool open_ = false;
    checksum_reader checksum_;
};

}  // namespace nmea0183
