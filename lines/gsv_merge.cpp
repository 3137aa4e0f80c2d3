// The satellites-in-view cycles of an epoch merged into one GP cycle.
#include "lines/gsv_merge.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "nmea0183/nmea0183.h"

namespace {

constexpr std::uint8_t CR = '\r';
constexpr std::uint8_t LF = '\n';
constexpr std::int32_t NO_VALUE = gsv_merge::NO_VALUE;

using field_span = dialect_field;

// The receivers' talkers, whose index a cycle keeps.
constexpr const auto& TALKERS = nmea0183::RECEIVER_TALKERS;

// A satellite's number in the merged cycle: its number in GP lists, where
// the systems that count from 1 again have hundreds of their own, three
// digits at most so that a label fits its column of the signal bars.
std::int32_t merged_number(int talker, std::int32_t number) {
    return nmea0183::gp_number(TALKERS[static_cast<std::size_t>(talker)].system, number);
}

// A field of the merged message at `at`: "," and `value` in decimal, with
// zeros to `width` characters (a minus among them), or "," alone when it has
// none; returns its length. Values are within FIELD_VALUE_MAX.
std::size_t print_field(std::uint8_t* at, std::int32_t value, int width) {
    constexpr int DIGITS_MAX = 10;
    std::uint8_t* p = at;
    *p++ = nmea0183::FIELD_SEPARATOR;
    if (value == NO_VALUE) return 1;
    // A satellite's fields: up to three digits, without a loop.
    constexpr std::int32_t HUNDRED = 100, THOUSAND = 1000, TEN = 10;
    if (value >= 0 && value < THOUSAND) {
        const int n = value >= HUNDRED ? 3 : value >= TEN ? 2 : 1;
        for (int pad = width - n; pad > 0; --pad) *p++ = '0';
        if (n == 3) *p++ = static_cast<std::uint8_t>('0' + value / HUNDRED);
        if (n >= 2) *p++ = static_cast<std::uint8_t>('0' + value / TEN % TEN);
        *p++ = static_cast<std::uint8_t>('0' + value % TEN);
        return static_cast<std::size_t>(p - at);
    }
    const bool negative = value < 0;
    auto magnitude = static_cast<std::uint32_t>(negative ? -static_cast<std::int64_t>(value) : value);
    std::uint8_t digits[DIGITS_MAX];
    int n = 0;
    do {
        digits[n++] = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *p++ = '-';
    for (int pad = width - n - (negative ? 1 : 0); pad > 0; --pad) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return static_cast<std::size_t>(p - at);
}

}  // namespace

std::int32_t gsv_merge::field_value(const std::uint8_t* line, field_span f) {
    std::size_t i = 0;
    bool negative = false;
    if (f.length > 0 && line[f.start] == '-') {
        negative = true;
        i = 1;
    }
    if (i == f.length) return NO_VALUE;
    std::int32_t value = 0;
    for (; i < f.length; ++i) {
        const char c = static_cast<char>(line[f.start + i]);
        if (!nmea0183::is_digit(c)) return NO_VALUE;
        if (value < FIELD_VALUE_MAX) value = value * 10 + (c - '0');
    }
    if (value > FIELD_VALUE_MAX) value = FIELD_VALUE_MAX;
    return negative ? -value : value;
}

// A gathered sentence's checksum (good, wrong with its difference kept,
// unreadable, or missing) and satellites into the epoch's gathering. `end`
// is where its "*" is, or its length.
void gsv_merge::gather(const std::uint8_t* line, std::size_t length, std::size_t end, const std::int32_t* values,
                       std::size_t field_count, int talker) {
    // "*" and two hex digits end a sentence's checksummed text.
    constexpr std::size_t CHECKSUM_TEXT_LENGTH = 3;
    constexpr std::uint8_t UNREADABLE_CHECKSUM_DAMAGE = 0xFF;
    const int high = end + 1 < length ? nmea0183::hex_digit_value(static_cast<char>(line[end + 1])) : -1;
    const int low = end + 2 < length ? nmea0183::hex_digit_value(static_cast<char>(line[end + 2])) : -1;
    if (end == length) {
        unchecked_ = true;
    } else if (high >= 0 && low >= 0 && end + CHECKSUM_TEXT_LENGTH == length) {
        const std::uint8_t sum = nmea0183::checksum(reinterpret_cast<const char*>(line + 1), end - 1);
        const auto difference = static_cast<std::uint8_t>((high << nmea0183::NIBBLE_BITS | low) ^ sum);
        if (difference != 0 && damage_ == 0) damage_ = difference;
    } else if (damage_ == 0) {
        // A checksum cut short or followed by more text is no good one: the
        // merged messages are wrong in every bit of theirs.
        damage_ = UNREADABLE_CHECKSUM_DAMAGE;
    }
    for (std::size_t f = HEADER_FIELDS; f + FIELDS_PER_SATELLITE <= field_count; f += FIELDS_PER_SATELLITE) {
        const std::int32_t prn = values[f];
        if (prn == NO_VALUE || prn < 1) continue;
        add_satellite(satellite{merged_number(talker, prn), values[f + 1], values[f + 2], values[f + 3]});
    }
}

// The table slot of satellite `number`: from the map, or for a number
// beyond it (garbage), by looking.
int gsv_merge::slot_of(std::int32_t number) const {
    if (mapped(number)) return slot_map_[static_cast<std::size_t>(number)];
    for (int i = 0; i < satellite_count_; ++i)
        if (satellites_[i].number == number) return i;
    return -1;
}

// Once per satellite: a signal seen again keeps the strongest SNR; with the
// table full, a stronger satellite takes the weakest one's place.
void gsv_merge::add_satellite(const satellite& s) {
    if (const int slot = slot_of(s.number); slot >= 0) {
        satellite& known = satellites_[slot];
        const satellite before = known;
        if (s.snr > known.snr) known = s;
        if (known.elevation == NO_VALUE) known.elevation = s.elevation != NO_VALUE ? s.elevation : before.elevation;
        if (known.azimuth == NO_VALUE) known.azimuth = s.azimuth != NO_VALUE ? s.azimuth : before.azimuth;
        return;
    }
    const auto map = [&](int slot) {
        if (mapped(s.number)) slot_map_[static_cast<std::size_t>(s.number)] = static_cast<std::int8_t>(slot);
    };
    if (satellite_count_ < DIALECT_SATELLITES_MAX) {
        map(satellite_count_);
        satellites_[satellite_count_++] = s;
        return;
    }
    int weakest = 0;
    for (int i = 1; i < satellite_count_; ++i) {
        const satellite& w = satellites_[weakest];
        const satellite& c = satellites_[i];
        if (c.snr < w.snr || (c.snr == w.snr && c.number > w.number)) weakest = i;
    }
    const satellite& w = satellites_[weakest];
    if (s.snr > w.snr || (s.snr == w.snr && s.number < w.number)) {
        unmap(w.number);
        map(weakest);
        satellites_[weakest] = s;
    }
}

// The epoch's satellites as one GP cycle: the strongest 16, in the order of
// their numbers, four a message.
std::size_t gsv_merge::emit(std::uint8_t* out) const {
    std::size_t length = 0;
    const auto put = [&](std::uint8_t b) { out[length++] = b; };
    satellite chosen[DIALECT_SATELLITES_MAX];
    int count = satellite_count_;
    std::memcpy(chosen, satellites_, sizeof(satellite) * static_cast<std::size_t>(count));
    // The strongest 16 (of equal SNR, the lowest numbers), in any order:
    // numbers are distinct, so they are one set however they are found.
    if (count > DIALECT_SATELLITES_SENT) {
        std::nth_element(chosen, chosen + DIALECT_SATELLITES_SENT - 1, chosen + count,
                         [](const satellite& a, const satellite& b) {
                             return a.snr > b.snr || (a.snr == b.snr && a.number < b.number);
                         });
        count = DIALECT_SATELLITES_SENT;
    }
    for (int i = 1; i < count; ++i) {
        const satellite s = chosen[i];
        int j = i;
        for (; j > 0 && chosen[j - 1].number > s.number; --j) chosen[j] = chosen[j - 1];
        chosen[j] = s;
    }
    const int messages = count == 0 ? 1 : (count + DIALECT_SATELLITES_PER_MESSAGE - 1) / DIALECT_SATELLITES_PER_MESSAGE;
    constexpr int NUMBER_WIDTH = 2;
    constexpr int ELEVATION_WIDTH = 2;
    constexpr int AZIMUTH_WIDTH = 3;
    constexpr int SNR_WIDTH = 2;
    constexpr int MESSAGE_NUMBER_WIDTH = 1;
    constexpr int COUNT_WIDTH = 2;
    constexpr std::array<std::uint8_t, 6> HEAD = {'$', 'G', 'P', 'G', 'S', 'V'};
    for (int m = 0; m < messages; ++m) {
        std::uint8_t text[DIALECT_MESSAGE_MAX];
        std::memcpy(text, HEAD.data(), HEAD.size());
        std::size_t used = HEAD.size();
        used += print_field(text + used, messages, MESSAGE_NUMBER_WIDTH);
        used += print_field(text + used, m + 1, MESSAGE_NUMBER_WIDTH);
        used += print_field(text + used, count, COUNT_WIDTH);
        for (int i = m * DIALECT_SATELLITES_PER_MESSAGE; i < count && i < (m + 1) * DIALECT_SATELLITES_PER_MESSAGE;
             ++i) {
            const satellite& s = chosen[i];
            used += print_field(text + used, s.number, NUMBER_WIDTH);
            used += print_field(text + used, s.elevation, ELEVATION_WIDTH);
            used += print_field(text + used, s.azimuth, AZIMUTH_WIDTH);
            used += print_field(text + used, s.snr, SNR_WIDTH);
        }
        std::memcpy(out + length, text, used);
        length += used;
        // A wrong checksum among the epoch's messages stays wrong in every
        // merged one, by the same difference; a missing one stays missing.
        if (damage_ != 0 || !unchecked_) {
            const std::uint8_t sum = static_cast<std::uint8_t>(
                nmea0183::checksum(reinterpret_cast<const char*>(text + 1), used - 1) ^ damage_);
            put(nmea0183::CHECKSUM_MARK);
            put(static_cast<std::uint8_t>(nmea0183::hex_digit(sum >> nmea0183::NIBBLE_BITS)));
            put(static_cast<std::uint8_t>(nmea0183::hex_digit(sum)));
        }
        put(CR);
        put(LF);
    }
    return length;
}
