// The vocabulary of NMEA 0183 that the host side shares: the checksum, hex
// digits, sentence headers and talkers, and the types the monitor reads.
// Everything here is constexpr and works on plain byte ranges; nothing
// allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- Satellite systems and receivers' talkers --------------------------------

// The satellite systems. `by_number` is none: the system of a satellite
// that a GP or GN talker lists is told by its number.
enum class gnss : std::uint8_t { by_number, gps, sbas, glonass, galileo, beidou, qzss, navic };
constexpr std::size_t GNSS_COUNT = 8;
// The systems' names, by their gnss value.
constexpr std::array<const char*, GNSS_COUNT> GNSS_NAMES = {nullptr,   "GPS",    "SBAS", "GLONASS",
                                                            "Galileo", "BeiDou", "QZSS", "NavIC"};
static_assert(static_cast<std::size_t>(gnss::navic) + 1 == GNSS_COUNT);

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

// Satellites' numbers: a system's satellites that its own talker numbers
// `first` to `last` are numbered from `gp_first` on in the lists of a GP or
// GN talker (and in the GP cycle the dialect adapter merges). GPS and SBAS
// are in GP lists only. The systems that count from 1 again have hundreds
// of their own there, three digits at most: QZSS its PRNs 193-202, Galileo
// 301-, BeiDou 401- (from 1-63, or from 201-263 as older receivers number
// it), NavIC 501-.
struct satellite_numbers {
    gnss system;
    std::int32_t first;
    std::int32_t last;
    std::int32_t gp_first;
};
constexpr std::array<satellite_numbers, 11> SATELLITE_NUMBERS = {{
    {gnss::gps, 1, 32, 1},
    {gnss::sbas, 33, 64, 33},
    {gnss::sbas, 120, 158, 120},
    {gnss::glonass, 1, 32, 65},
    {gnss::glonass, 65, 96, 65},
    {gnss::qzss, 1, 10, 193},
    {gnss::qzss, 193, 202, 193},
    {gnss::galileo, 1, 99, 301},
    {gnss::beidou, 1, 99, 401},
    {gnss::beidou, 201, 263, 401},
    {gnss::navic, 1, 99, 501},
}};

// The number in GP lists of satellite `number` of a talker of `system`
// (by_number: already a GP list's).
constexpr std::int32_t gp_number(gnss system, std::int32_t number) {
    if (system == gnss::by_number) return number;
    for (const satellite_numbers& n : SATELLITE_NUMBERS)
        if (n.system == system && number >= n.first && number <= n.last) return n.gp_first + (number - n.first);
    return number;
}

// The system of satellite `number` in a GP list; by_number when the number
// is none of a system's.
constexpr gnss system_of_gp_number(std::int32_t number) {
    for (const satellite_numbers& n : SATELLITE_NUMBERS)
        if (number >= n.gp_first && number <= n.gp_first + (n.last - n.first)) return n.system;
    return gnss::by_number;
}

// No GP number belongs to two systems.
static_assert([] {
    for (const satellite_numbers& a : SATELLITE_NUMBERS)
        for (const satellite_numbers& b : SATELLITE_NUMBERS)
            if (a.system != b.system && a.gp_first <= b.gp_first + (b.last - b.first) &&
                b.gp_first <= a.gp_first + (a.last - a.first))
                return false;
    return true;
}());
static_assert(gp_number(gnss::qzss, 10) == 202 && system_of_gp_number(202) == gnss::qzss);
static_assert(gp_number(gnss::beidou, 263) == 463 && system_of_gp_number(463) == gnss::beidou);
static_assert(gp_number(gnss::glonass, 70) == 70 && system_of_gp_number(33) == gnss::sbas);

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
constexpr int SECONDS_PER_HOUR = MINUTES_PER_HOUR * SECONDS_PER_MINUTE;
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
constexpr time_field TIME_FIELDS[] = {{"RMC", 1}, {"GGA", 1}, {"GLL", 5}, {"ZDA", 1}, {"GNS", 1}};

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
    // True while no "*" has come: the bytes are the body's.
    constexpr bool in_body() const { return stage_ == stage::body; }
    // A run of body bytes, none of them "*", by the XOR of its bytes.
    constexpr void add_body(std::uint8_t run_sum) { sum_ ^= run_sum; }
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

// Whether a sentence is read for the fix: its checksum is good, or it has
// none while the line has carried no good one (`good_seen`). A receiver that
// sends checksums sends them always: once the line has carried one, a
// sentence without is a damaged one (cut short, say).
constexpr bool admitted_for_fix(checksum_verdict verdict, bool good_seen) {
    return verdict == checksum_verdict::good || (verdict == checksum_verdict::none && !good_seen);
}

static_assert(admitted_for_fix(checksum_verdict::good, true) && admitted_for_fix(checksum_verdict::none, false));
static_assert(!admitted_for_fix(checksum_verdict::none, true) && !admitted_for_fix(checksum_verdict::bad, false));

// ---- Stored captures read as the bytes come ----------------------------------

constexpr char CR = '\r';
constexpr char LF = '\n';
// A line of a stored capture that begins with this is a note of whoever
// stored it, not the receiver's.
constexpr char NOTE_MARK = '#';

constexpr bool is_line_end(std::uint8_t b) { return b == CR || b == LF; }
constexpr bool is_start(std::uint8_t b) { return b == START || b == ENCAPSULATED_START; }
// Printable ASCII, which sentences are made of.
constexpr bool is_printable(std::uint8_t b) { return b >= ' ' && b <= '~'; }
// A character of a sentence's address: an upper-case letter or a digit.
constexpr bool is_header_char(std::uint8_t b) {
    return is_upper(static_cast<char>(b)) || is_digit(static_cast<char>(b));
}

// The bytes a sentence's body runs on with before its "*": printable ones
// but the "*", by their value.
constexpr std::array<bool, 256> BODY_BYTES = [] {
    std::array<bool, 256> body{};
    for (unsigned b = 0; b < body.size(); ++b)
        body[b] = is_printable(static_cast<std::uint8_t>(b)) && b != static_cast<unsigned char>(CHECKSUM_MARK);
    return body;
}();

// How many of the `count` bytes at `bytes` run on a sentence's body, and
// their XOR into `sum`: sixteen bytes a step where the processor can look at
// them at once, the block where the run ends byte by byte.
constexpr std::size_t body_run(const std::uint8_t* bytes, std::size_t count, std::uint8_t& sum) {
    std::size_t end = 0;
    std::uint8_t folded = 0;
#if defined(__SSE2__)
    if (!std::is_constant_evaluated()) {
        constexpr std::size_t BLOCK = sizeof(__m128i);
        constexpr char PRINTABLE_SPAN = '~' - ' ';
        __m128i lanes = _mm_setzero_si128();
        for (; end + BLOCK <= count; end += BLOCK) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end));
            // Printable: ' ' to '~', a byte from ' ' no further than the span.
            const __m128i from_space = _mm_sub_epi8(block, _mm_set1_epi8(' '));
            const __m128i printable =
                _mm_cmpeq_epi8(_mm_min_epu8(from_space, _mm_set1_epi8(PRINTABLE_SPAN)), from_space);
            const __m128i body = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(CHECKSUM_MARK)), printable);
            if (_mm_movemask_epi8(body) != 0xFFFF) break;
            lanes = _mm_xor_si128(lanes, block);
        }
        // The sixteen lanes' XOR, folded by halves.
        lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 8));
        lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 4));
        lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 2));
        lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 1));
        folded = static_cast<std::uint8_t>(_mm_cvtsi128_si32(lanes));
    }
#endif
    for (; end < count && BODY_BYTES[bytes[end]]; ++end) folded ^= bytes[end];
    sum = folded;
    return end;
}

// How a stored capture divides, read byte by byte:
//   - a sentence starts at "$" or "!" followed by a header (upper-case
//     letters and digits) and a "," (or the "*" of a sentence without
//     fields), and runs to the line end (CR, LF or CR LF); a "$" or "!"
//     inside it starts no other; a run of start characters before the
//     header is one start;
//   - a line that begins with "#" is a note, to its line end;
//   - sentences are printable ASCII: a byte that is neither printable nor
//     a line end makes the stretch it is in binary, from the start of the
//     sentence or of the text it came in, up to the next sentence or note;
//   - anything else is other text, in stretches that line ends, sentences
//     and binary end.
// The sentence under way keeps its first SIZE bytes from its start
// character; a longer one is overlong. Its checksum is read to its end
// either way. Lines are counted as an editor counts them: each LF, and each
// CR that no LF follows at once, ends one.
template <std::size_t SIZE>
class sentence_reader {
    static_assert(SIZE >= 2, "room for a start character and a header character");

public:
    // What a sentence that a byte outside printable ASCII turns binary
    // calls when asked for nothing else.
    struct unheard {
        constexpr void operator()() const {}
    };

    // One byte of the stream. A line end first ends the sentence under way,
    // calling `ended()` while its text is still here; a byte that turns the
    // sentence under way binary calls `broken()` while its text is still
    // here. True when the byte may begin a sentence: the first start
    // character of a run, outside one.
    template <typename Ended, typename Broken = unheard>
    constexpr bool add(std::uint8_t byte, Ended&& ended, Broken&& broken = Broken{}) {
        if (after_cr_ == after_cr::waiting)
            after_cr_ = byte == static_cast<std::uint8_t>(LF) ? after_cr::lf : after_cr::other;
        if (byte == static_cast<std::uint8_t>(LF) ? !previous_cr_ : byte == static_cast<std::uint8_t>(CR)) ++lines_;
        previous_cr_ = byte == static_cast<std::uint8_t>(CR);
        for (;;) {
            switch (stage_) {
            case stage::sentence:
                if (is_printable(byte)) {
                    keep(byte);
                    return false;
                }
                if (is_line_end(byte)) {
                    stage_ = stage::text;
                    after_line_end_ = true;
                    ended_by_ = byte;
                    ended();
                    after_cr_ = byte == static_cast<std::uint8_t>(CR) ? after_cr::waiting : after_cr::none;
                    return false;
                }
                // The byte is shown with the sentence it broke.
                if (length_ < SIZE) text_[length_++] = static_cast<char>(byte);
                broken();
                become_binary(span_ + 1);
                return false;
            case stage::head:
                if (is_start(byte) && header_length_ == 0) {
                    text_[0] = static_cast<char>(byte);
                    ++span_;
                    ++starts_;
                    return false;
                }
                if (is_header_char(byte)) {
                    ++header_length_;
                    keep(byte);
                    return false;
                }
                if (header_length_ > 0 && (byte == FIELD_SEPARATOR || byte == CHECKSUM_MARK)) {
                    confirm();
                    keep(byte);
                    return false;
                }
                // No sentence: its bytes go back to what they came in, and
                // the byte is read there.
                if (head_in_binary_) {
                    binary_bytes_ += span_;
                    stage_ = stage::binary;
                } else {
                    text_run_ += span_;
                    stage_ = stage::text;
                }
                continue;
            case stage::note:
                if (is_line_end(byte)) {
                    stage_ = stage::text;
                    after_line_end_ = true;
                }
                return false;
            case stage::binary:
                if (is_start(byte)) return begin_head(byte, true);
                if (byte == static_cast<std::uint8_t>(NOTE_MARK) && after_line_end_) {
                    begin_note();
                    return false;
                }
                ++binary_bytes_;
                after_line_end_ = is_line_end(byte);
                return false;
            case stage::text:
                if (is_start(byte)) return begin_head(byte, false);
                if (is_line_end(byte)) {
                    end_text();
                    after_line_end_ = true;
                    return false;
                }
                if (byte == static_cast<std::uint8_t>(NOTE_MARK) && after_line_end_) {
                    begin_note();
                    return false;
                }
                if (is_printable(byte)) {
                    ++text_run_;
                    after_line_end_ = false;
                    return false;
                }
                become_binary(text_run_ + 1);
                text_run_ = 0;
                return false;
            }
            return false;
        }
    }
    // A block of the stream, as add() would take it byte by byte; a run of
    // a sentence's body up to its "*" goes in one step. `took()` is called
    // after each byte taken alone: the byte after a line end always is.
    template <typename Ended, typename Broken = unheard, typename Took = unheard>
    constexpr void read(const std::uint8_t* bytes, std::size_t count, Ended&& ended, Broken&& broken = Broken{},
                        Took&& took = Took{}) {
        for (std::size_t i = 0; i < count;) {
            if (stage_ == stage::sentence && checksum_.in_body()) {
                std::uint8_t sum = 0;
                const std::size_t run = body_run(bytes + i, count - i, sum);
                keep_run(bytes + i, run, sum);
                i += run;
                if (i == count) return;
            }
            add(bytes[i++], ended, broken);
            took();
        }
    }
    // The stream has ended: so has the sentence under way, if any.
    template <typename Ended>
    constexpr void end(Ended&& ended) {
        if (stage_ == stage::sentence) {
            stage_ = stage::text;
            ended_by_ = 0;
            ended();
            after_cr_ = after_cr::none;
        } else if (stage_ == stage::head) {
            if (head_in_binary_)
                binary_bytes_ += span_;
            else
                text_run_ += span_;
            stage_ = stage::text;
        }
        end_text();
        after_line_end_ = true;
    }
    // The sentence under way is dropped unread, and the next byte begins a
    // line; the counts stay.
    constexpr void drop() {
        stage_ = stage::text;
        after_line_end_ = true;
        text_run_ = 0;
        length_ = 0;
        span_ = 0;
    }

    // True while a sentence, or what may begin one, is under way.
    constexpr bool open() const { return stage_ == stage::head || stage_ == stage::sentence; }
    // The sentence's kept bytes, from its start character.
    constexpr const char* text() const { return text_; }
    constexpr std::size_t length() const { return length_ < SIZE ? length_ : SIZE; }
    constexpr bool overlong() const { return length_ > SIZE; }
    // The characters of its header, after the start character.
    constexpr std::size_t header_length() const { return header_length_; }
    constexpr checksum_verdict verdict() const { return checksum_.verdict(); }
    // Its bytes from its first start character, however many were kept.
    constexpr std::uint64_t span() const { return span_; }
    // The start characters in the run before its header.
    constexpr int starts() const { return starts_; }
    // The line it began on, from 1.
    constexpr std::uint64_t line() const { return line_; }
    // The line end that ended the last sentence, CR or LF; 0 when the end
    // of the stream did.
    constexpr std::uint8_t ended_by() const { return ended_by_; }
    // What came after the CR that ended the sentence before: LF, another
    // byte, nothing yet (waiting), or no CR ended it (none). Inside
    // `ended()` and `broken()` it is still the sentence's before the one
    // ending, so a line end is known whole once the next sentence ends.
    enum class after_cr : std::uint8_t { none, waiting, lf, other };
    constexpr after_cr after_its_cr() const { return after_cr_; }

    // What the stream held besides sentences, so far.
    constexpr std::uint64_t notes() const { return notes_; }
    constexpr std::uint64_t binary_bytes() const { return binary_bytes_; }
    constexpr std::uint64_t binary_stretches() const { return binary_stretches_; }
    constexpr std::uint64_t text_bytes() const { return text_bytes_; }
    constexpr std::uint64_t text_stretches() const { return text_stretches_; }

private:
    enum class stage : std::uint8_t { text, head, sentence, note, binary };

    // A start character outside a sentence: perhaps one begins here.
    constexpr bool begin_head(std::uint8_t byte, bool in_binary) {
        stage_ = stage::head;
        head_in_binary_ = in_binary;
        after_line_end_ = false;
        text_[0] = static_cast<char>(byte);
        length_ = 1;
        header_length_ = 0;
        span_ = 1;
        starts_ = 1;
        line_ = lines_ + 1;
        checksum_ = checksum_reader{};
        return true;
    }
    // The header is whole: a sentence, which ends the text or binary before it.
    constexpr void confirm() {
        stage_ = stage::sentence;
        if (!head_in_binary_) end_text();
    }
    // One byte of the sentence after its start character.
    constexpr void keep(std::uint8_t byte) {
        ++span_;
        checksum_.add(byte);
        // One past SIZE says the sentence was too long to keep.
        if (length_ < SIZE) text_[length_] = static_cast<char>(byte);
        if (length_ <= SIZE) ++length_;
    }
    // `count` bytes of the body at once, their XOR `sum`.
    constexpr void keep_run(const std::uint8_t* run, std::size_t count, std::uint8_t sum) {
        span_ += count;
        checksum_.add_body(sum);
        const std::size_t room = length_ < SIZE ? SIZE - length_ : 0;
        const std::size_t kept = count < room ? count : room;
        for (std::size_t k = 0; k < kept; ++k) text_[length_ + k] = static_cast<char>(run[k]);
        length_ += kept;
        // One past SIZE says the sentence was too long to keep.
        if (count > kept && length_ == SIZE) ++length_;
    }
    constexpr void begin_note() {
        end_text();
        ++notes_;
        stage_ = stage::note;
    }
    // A stretch of other text ends.
    constexpr void end_text() {
        if (text_run_ == 0) return;
        text_bytes_ += text_run_;
        ++text_stretches_;
        text_run_ = 0;
    }
    // `count` bytes up to this one, and what follows, are binary.
    constexpr void become_binary(std::uint64_t count) {
        binary_bytes_ += count;
        ++binary_stretches_;
        stage_ = stage::binary;
        after_line_end_ = false;
    }

    char text_[SIZE] = {};
    std::size_t length_ = 0;
    std::size_t header_length_ = 0;
    std::uint64_t span_ = 0;      // bytes of the sentence under way from its first start character
    std::uint64_t text_run_ = 0;  // bytes of the stretch of other text under way
    stage stage_ = stage::text;
    bool after_line_end_ = true;  // the next byte begins a line
    bool head_in_binary_ = false;
    checksum_reader checksum_;
    int starts_ = 0;
    std::uint64_t line_ = 0;    // the line the sentence under way began on
    std::uint64_t lines_ = 0;   // lines ended so far
    bool previous_cr_ = false;  // the last byte was a CR
    std::uint8_t ended_by_ = 0;
    after_cr after_cr_ = after_cr::none;
    std::uint64_t notes_ = 0;
    std::uint64_t binary_bytes_ = 0;
    std::uint64_t binary_stretches_ = 0;
    std::uint64_t text_bytes_ = 0;
    std::uint64_t text_stretches_ = 0;
};

}  // namespace nmea0183
