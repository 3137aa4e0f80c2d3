// The receiver's epochs: the sentences of one receiver time gathered, and
// the fix, figures and sky each epoch tells. One reader serves every host
// output (the status, the log, the report, the track, the data files), so
// that they never disagree. Nothing allocates.
//
// An epoch is the sentences of one UTC time (within one second, sentences
// of different types stamped with different fractions are one epoch, as
// some receivers stamp them). A sentence without a time (GSA,
// GSV, VTG, or a GGA or RMC whose time field is empty, as receivers send
// before their first fix) belongs to the epoch under way; between sentences
// without a time, a second GGA, RMC or GNS begins a new epoch. The fix of an
// epoch comes from its own sentences only: a GSA of an earlier epoch says
// nothing of a later one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "nmea0183/fix.h"
#include "nmea0183/nmea0183.h"

namespace nmea0183 {

// A number as the receiver wrote it: its value and its digits, so that an
// output can give it back unchanged. Fields longer than the digits kept are
// no number (no receiver sends them; a hostile one may).
struct figure {
    static constexpr std::size_t DIGITS = 15;
    bool known = false;
    double value = 0;
    std::array<char, DIGITS + 1> text{};  // NUL-terminated

    // Takes the field when it is a decimal number within `limit` either way.
    constexpr bool take(field_view f, double limit) {
        double v = 0;
        if (f.length == 0 || f.length > DIGITS || !decimal_value(f, v) || v > limit || v < -limit) return false;
        known = true;
        value = v;
        for (std::size_t i = 0; i < f.length; ++i) text[i] = f.text[i];
        text[f.length] = '\0';
        return true;
    }
};

// What a receiver can mean: figures beyond these are no figures of a fix.
constexpr double ALTITUDE_LIMIT_M = 100'000;
constexpr double DOP_LIMIT = 100;
constexpr double SPEED_LIMIT_KNOTS = 100'000;
constexpr double COURSE_LIMIT = 360;

// One satellite as the epoch's GSV sentences list it; -1 where a field was
// empty.
struct sky_entry {
    gnss system = gnss::by_number;  // by the talker, else by the GP number
    std::int32_t number = 0;        // the GP number (nmea0183's table), or the sent one for an unknown talker
    std::int32_t sent = 0;          // the number as the receiver sent it
    int elevation = -1;             // degrees
    int azimuth = -1;               // degrees
    int snr = -1;                   // C/N0, dB-Hz
};

// Satellites one epoch keeps; a receiver tracking every system sees about 60.
constexpr std::size_t EPOCH_SKY = 96;
// Distinct satellites used that one epoch keeps.
constexpr std::size_t EPOCH_USED = 96;

// The sentence types an epoch gathers, as bits of `epoch::types`.
enum class epoch_type : std::uint8_t { gga, rmc, gsa, gsv, vtg, gll, gns, zda };
constexpr unsigned type_bit(epoch_type t) { return 1u << static_cast<unsigned>(t); }

// One epoch of the receiver.
struct epoch {
    std::uint64_t index = 0;   // 0 for the line's first epoch
    std::int64_t utc_ms = -1;  // of the day, as sent (a leap second is 86'400'000 and on); -1 without a time
    // The receiver's own clock: ms since the line's first timed epoch, days
    // and midnights counted; -1 without a time.
    std::int64_t clock_ms = -1;
    utc_date date = {};      // the epoch's RMC or ZDA date, else the last one carried over midnight
    bool date_sent = false;  // the date came with the epoch itself
    bool reported = false;   // a GGA, RMC, GSA or GNS spoke of the fix
    bool valid = false;      // the receiver has a fix: some sentence says so and none says not
    fix_dimension dimension = fix_dimension::unknown;  // of a valid fix: two_d or three_d
    fix_kind kind = fix_kind::none;
    bool has_position = false;
    double latitude = 0;
    double longitude = 0;
    int position_decimals = 8;  // decimals of degrees that keep the receiver's digits (8 at least)
    figure altitude;            // metres above mean sea level, of a valid fix
    figure hdop, pdop, vdop;
    figure speed_knots, course;  // RMC, else VTG
    int used = -1;               // distinct satellites of the GSA lists, else GGA's (or GNS's) count
    int in_view = -1;            // the GSV totals, one per talker
    unsigned types = 0;          // epoch_type bits of the sentences that came
    std::array<sky_entry, EPOCH_SKY> sky{};
    std::size_t sky_count = 0;
};

// "23:59:60.5": a time of day as ISO 8601 writes it, a leap second as 60 and
// the receiver's fraction to the millisecond when it has one; `size` of 13 or
// more. Returns the length.
constexpr std::size_t time_of_day_text(std::int64_t utc_ms, char* buf, std::size_t size) {
    if (size < 13 || utc_ms < 0) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    const bool leap = utc_ms >= MS_PER_DAY;
    const std::int64_t ms = leap ? MS_PER_DAY - MS_PER_SECOND + utc_ms % MS_PER_SECOND : utc_ms;
    const std::int64_t s = ms / MS_PER_SECOND;
    const int parts[3] = {static_cast<int>(s / SECONDS_PER_HOUR),
                          static_cast<int>(s / SECONDS_PER_MINUTE % MINUTES_PER_HOUR),
                          leap ? LAST_SECOND : static_cast<int>(s % SECONDS_PER_MINUTE)};
    std::size_t n = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) buf[n++] = ':';
        buf[n++] = static_cast<char>('0' + parts[i] / 10);
        buf[n++] = static_cast<char>('0' + parts[i] % 10);
    }
    const int fraction = static_cast<int>(ms % MS_PER_SECOND);
    if (fraction != 0) {
        buf[n++] = '.';
        buf[n++] = static_cast<char>('0' + fraction / 100);
        buf[n++] = static_cast<char>('0' + fraction / 10 % 10);
        buf[n++] = static_cast<char>('0' + fraction % 10);
        while (buf[n - 1] == '0') --n;
    }
    buf[n] = '\0';
    return n;
}

// Days since 1970-01-01 of a civil date.
constexpr std::int64_t days_from_civil(utc_date d) {
    const int y = d.year - (d.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}
static_assert(days_from_civil({1970, 1, 1}) == 0 && days_from_civil({2000, 3, 1}) == 11017);

// The civil date of a count of days since 1970-01-01 (the inverse).
constexpr utc_date civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}
static_assert(civil_from_days(11017) == utc_date{2000, 3, 1} && civil_from_days(-1) == utc_date{1969, 12, 31});

// "2016-12-31T23:59:60.5Z": a receiver's time as ISO 8601 writes it, with
// its date when it has one ("23:59:60.5Z" without); `size` of 32 or more.
// Returns the length, 0 without a time.
constexpr std::size_t utc_time_text(utc_date date, std::int64_t utc_ms, char* buf, std::size_t size) {
    if (size < 32 || utc_ms < 0) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    std::size_t n = 0;
    if (date.known()) {
        const int parts[3] = {date.year, date.month, date.day};
        const int widths[3] = {4, 2, 2};
        for (int i = 0; i < 3; ++i) {
            int v = parts[i] < 0 ? 0 : parts[i];
            for (int w = widths[i] - 1; w >= 0; --w, v /= 10)
                buf[n + static_cast<std::size_t>(w)] = static_cast<char>('0' + v % 10);
            n += static_cast<std::size_t>(widths[i]);
            buf[n++] = i < 2 ? '-' : 'T';
        }
    }
    n += time_of_day_text(utc_ms, buf + n, size - n);
    buf[n++] = 'Z';
    buf[n] = '\0';
    return n;
}

// Where each key of a list of at most 255 stands in it, by open addressing:
// a satellite is found among an epoch's without a search of the list.
class key_places {
public:
    static constexpr std::size_t SIZE = 256;  // over twice the longest list: short probes
    constexpr void clear() { place_.fill(0); }
    // The bucket of `key`, or the free one where it goes; `key_at(i)` is the
    // key at place i of the list.
    template <class KeyAt>
    constexpr std::size_t bucket(std::uint32_t key, KeyAt&& key_at) const {
        std::size_t b = (key * MIX) >> (32 - BITS);
        while (place_[b] != 0 && key_at(std::size_t{place_[b]} - 1) != key) b = (b + 1) % SIZE;
        return b;
    }
    // The place in the list of the key in bucket `b`; -1 when it is free.
    constexpr int at(std::size_t b) const { return int{place_[b]} - 1; }
    // The key in free bucket `b` is at place `i` of the list.
    constexpr void put(std::size_t b, std::size_t i) { place_[b] = static_cast<std::uint8_t>(i + 1); }

private:
    static constexpr std::uint32_t MIX = 2654435761u;  // Knuth's multiplier: spreads near keys apart
    static constexpr unsigned BITS = 8;
    static_assert(SIZE == std::size_t{1} << BITS);
    std::array<std::uint8_t, SIZE> place_{};  // 1 + the place in the list; 0: free
};
// The lists keep a free bucket in every other one.
static_assert(EPOCH_SKY <= key_places::SIZE / 2 && EPOCH_USED <= key_places::SIZE / 2);

// Gathers a line's sentences into epochs. Give it each sentence the line
// admits for the fix (by its checksum); each finished epoch goes to the
// sink, which is called as `sink(const epoch&)`.
class epoch_reader {
public:
    // Fields of one sentence that are looked at.
    static constexpr int MAX_FIELDS = 40;

    // Takes the sentence at `text` (`length` bytes from "$", its checksum
    // and line end included or not); an epoch it ends goes to `sink` first.
    template <class Sink>
    void add(const char* text, std::size_t length, Sink&& sink) {
        const epoch_type_or_none t = type_of(text, length);
        if (!t.known) return;
        split(text, length);
        const std::int64_t ms = time_of();
        if (begins_epoch(t.type, ms)) finish(sink);
        if (!open_) start();
        if (ms >= 0 && current_.utc_ms < 0) set_time(ms);
        take(t.type);
    }

    // Ends the epoch under way (the input has ended); true when there was one.
    template <class Sink>
    bool flush(Sink&& sink) {
        if (!open_) return false;
        finish(sink);
        return true;
    }

    // The epochs finished so far.
    constexpr std::uint64_t count() const { return next_index_; }
    // The epoch under way as it would end now, in `out`; false when none is.
    constexpr bool peek(epoch& out) const {
        if (!open_) return false;
        out = current_;
        settle(out);
        return true;
    }
    constexpr void reset() { *this = epoch_reader{}; }

private:
    struct epoch_type_or_none {
        bool known;
        epoch_type type;
    };
    // A fix sentence's word on the fix within the epoch.
    enum : std::uint8_t { SAYS_NOTHING, SAYS_FIX, SAYS_NONE };
    static constexpr int GSA_FIRST_SATELLITE = 3, GSA_SATELLITES = 12, GSA_PDOP = 15, GSA_VDOP = 17, GSA_SYSTEM_ID = 18;
    static constexpr int GSV_IN_VIEW = 3, GSV_FIRST = 4, GSV_GROUP = 4;
    static constexpr int RMC_SPEED = 7, RMC_COURSE = 8;
    static constexpr int VTG_COURSE = 1, VTG_SPEED_KNOTS = 5;
    static constexpr int GLL_LATITUDE = 1, GLL_STATUS = 6, GLL_MODE = 7;
    static constexpr int GNS_TIME = 1, GNS_LATITUDE = 2, GNS_MODE = 6, GNS_SATELLITES = 7, GNS_HDOP = 8,
                         GNS_ALTITUDE = 9;
    static constexpr std::int64_t HALF_DAY_MS = MS_PER_DAY / 2;

    static constexpr epoch_type_or_none type_of(const char* text, std::size_t length) {
        if (length < HEADER_LENGTH || text[0] != START || is_proprietary(text, length)) return {false, {}};
        if (length > HEADER_LENGTH && text[HEADER_LENGTH] != FIELD_SEPARATOR && text[HEADER_LENGTH] != CHECKSUM_MARK)
            return {false, {}};
        struct name {
            char letters[4];
            epoch_type type;
        };
        constexpr name NAMES[] = {{"GGA", epoch_type::gga}, {"RMC", epoch_type::rmc}, {"GSA", epoch_type::gsa},
                                  {"GSV", epoch_type::gsv}, {"VTG", epoch_type::vtg}, {"GLL", epoch_type::gll},
                                  {"GNS", epoch_type::gns}, {"ZDA", epoch_type::zda}};
        const char* type = text + 1 + TALKER_LENGTH;
        for (const name& n : NAMES)
            if (type[0] == n.letters[0] && type[1] == n.letters[1] && type[2] == n.letters[2]) return {true, n.type};
        return {false, {}};
    }

    // What ends a field: a separator, or the end of the fields.
    static constexpr std::uint8_t IN_FIELD = 0, SEPARATES = 1, ENDS = 2;
    static constexpr std::array<std::uint8_t, 256> FIELD_BYTES = [] {
        std::array<std::uint8_t, 256> bytes{};
        bytes[static_cast<unsigned char>(FIELD_SEPARATOR)] = SEPARATES;
        for (const char c : {CHECKSUM_MARK, CR, LF}) bytes[static_cast<unsigned char>(c)] = ENDS;
        return bytes;
    }();

    // The sentence's fields, split once.
    constexpr void split(const char* text, std::size_t length) {
        text_ = text;
        length_ = length;
        field_count_ = 0;
        std::size_t i = 1;
        std::size_t start = i;
        for (;; ++i) {
            const std::uint8_t kind = i >= length ? ENDS : FIELD_BYTES[static_cast<unsigned char>(text[i])];
            if (kind == IN_FIELD) continue;
            if (field_count_ < MAX_FIELDS)
                fields_[static_cast<std::size_t>(field_count_++)] = {text + start, i - start};
            start = i + 1;
            if (kind == ENDS) {
                as_field_at_ = i >= length || text[i] == CHECKSUM_MARK;
                return;
            }
        }
    }
    constexpr field_view field(int index) const {
        return index < field_count_ ? fields_[static_cast<std::size_t>(index)] : field_view{nullptr, 0};
    }

    // Field `index` as field_at() finds it: from the split, unless a line
    // end ended the split where field_at() reads on.
    constexpr field_view field_as_sent(int index) const {
        return as_field_at_ && index < MAX_FIELDS ? field(index) : field_at(text_, length_, index);
    }
    // What the sentence says of the fix, from its fields split once.
    constexpr fix_report fix_of() const {
        return read_fix_fields(text_, length_, [this](int index) { return field_as_sent(index); });
    }

    // The sentence's time, by the one table of the types that carry one.
    constexpr std::int64_t time_of() const {
        const int index = time_field_of(text_, length_);
        return index < 0 ? -1 : utc_ms_of_day(field_as_sent(index));
    }

    // Whether the sentence of type `t` (time `ms`, or -1) begins a new epoch.
    constexpr bool begins_epoch(epoch_type t, std::int64_t ms) const {
        if (!open_) return false;
        const bool repeated = (current_.types & type_bit(t)) != 0;
        if (ms >= 0 && current_.utc_ms >= 0) {
            // Some receivers stamp the sentences of one epoch with different
            // fractions of its second: within a second, a new time is a new
            // epoch when its type has come already.
            if (ms == current_.utc_ms) return false;
            return ms / MS_PER_SECOND != current_.utc_ms / MS_PER_SECOND || repeated;
        }
        const bool delimits = t == epoch_type::gga || t == epoch_type::rmc || t == epoch_type::gns;
        return delimits && repeated;
    }

    constexpr void start() {
        current_ = epoch{};
        current_.index = next_index_;
        open_ = true;
        says_fix_ = says_none_ = false;
        gga_kind_ = rmc_kind_ = gns_kind_ = fix_kind::none;
        has_gga_kind_ = has_rmc_kind_ = has_gns_kind_ = false;
        gsa_dimension_ = fix_dimension::unknown;
        altitude_from_fix_ = false;
        gga_count_ = gns_count_ = -1;
        used_count_ = 0;
        used_places_.clear();
        sky_places_.clear();
        in_view_count_ = 0;
        position_rank_ = 0;
    }

    // The epoch's time, and with it its place on the receiver's clock.
    constexpr void set_time(std::int64_t ms) {
        current_.utc_ms = ms;
        if (last_utc_ms_ < 0) {
            current_.clock_ms = 0;
        } else {
            std::int64_t step = ms - last_utc_ms_;
            // A leap second is one more second of the day it ends.
            if (last_utc_ms_ >= MS_PER_DAY && ms < MS_PER_DAY) step += MS_PER_SECOND;
            if (step < -HALF_DAY_MS) step += MS_PER_DAY;
            if (step > HALF_DAY_MS) step -= MS_PER_DAY;
            current_.clock_ms = last_clock_ms_ + step;
        }
        last_utc_ms_ = ms;
        last_clock_ms_ = current_.clock_ms;
    }

    constexpr void say(bool fix) { (fix ? says_fix_ : says_none_) = true; }

    // A position of rank `rank` (RMC 3, GGA 2, GNS and GLL 1) replaces one of a lower rank.
    constexpr void position(int at, int rank) {
        if (rank <= position_rank_) return;
        double lat = 0, lon = 0;
        if (!angle_value(field(at), field(at + 1), true, lat) || !angle_value(field(at + 2), field(at + 3), false, lon))
            return;
        position_rank_ = rank;
        current_.has_position = true;
        current_.latitude = lat;
        current_.longitude = lon;
        current_.position_decimals = DEGREE_DIGITS + std::max(decimals_of(field(at)), decimals_of(field(at + 2)));
        if (current_.position_decimals < MIN_DEGREE_DECIMALS) current_.position_decimals = MIN_DEGREE_DECIMALS;
        if (current_.position_decimals > MAX_DEGREE_DECIMALS) current_.position_decimals = MAX_DEGREE_DECIMALS;
    }
    // Minutes with n decimals are degrees with n + 2 to keep every digit.
    static constexpr int DEGREE_DIGITS = 2, MIN_DEGREE_DECIMALS = 8, MAX_DEGREE_DECIMALS = 12;
    static constexpr int decimals_of(field_view f) {
        for (std::size_t i = 0; i < f.length; ++i)
            if (f.text[i] == '.') return static_cast<int>(f.length - i - 1);
        return 0;
    }

    static constexpr fix_kind kind_of_letter(char c, bool& known) {
        for (const mode_letter& m : RMC_MODE_KINDS)
            if (m.letter == c) {
                known = true;
                return m.kind;
            }
        known = false;
        return fix_kind::none;
    }

    constexpr void take(epoch_type t) {
        const bool first_of_type = (current_.types & type_bit(t)) == 0;
        current_.types |= type_bit(t);
        switch (t) {
        case epoch_type::gga:
            take_gga(first_of_type);
            break;
        case epoch_type::rmc:
            take_rmc(first_of_type);
            break;
        case epoch_type::gsa:
            take_gsa();
            break;
        case epoch_type::gsv:
            take_gsv();
            break;
        case epoch_type::vtg:
            if (!current_.speed_knots.known) current_.speed_knots.take(field(VTG_SPEED_KNOTS), SPEED_LIMIT_KNOTS);
            if (!current_.course.known) take_course(field(VTG_COURSE));
            break;
        case epoch_type::gll:
            take_gll();
            break;
        case epoch_type::gns:
            take_gns(first_of_type);
            break;
        case epoch_type::zda: {
            const fix_report r = fix_of();
            if (r.date.known() && !current_.date_sent) {
                current_.date = r.date;
                current_.date_sent = true;
            }
            break;
        }
        }
    }

    constexpr void take_course(field_view f) {
        figure c;
        if (c.take(f, COURSE_LIMIT) && c.value >= 0 && c.value < COURSE_LIMIT) current_.course = c;
    }

    constexpr void take_gga(bool first) {
        if (!first) return;
        const fix_report r = fix_of();
        if (r.type != fix_sentence::gga) return;
        current_.reported = true;
        say(r.says_fix);
        gga_kind_ = r.kind;
        has_gga_kind_ = true;
        gga_count_ = r.satellites;
        if (r.says_fix) {
            position(GGA_LATITUDE, 2);
            const field_view unit = field(GGA_ALTITUDE_UNIT);
            if ((unit.length == 0 || (unit.length == 1 && unit.text[0] == 'M')) &&
                current_.altitude.take(field(GGA_ALTITUDE), ALTITUDE_LIMIT_M))
                altitude_from_fix_ = true;
        }
        current_.hdop.take(field(GGA_HDOP), DOP_LIMIT);
    }

    constexpr void take_rmc(bool first) {
        if (!first) return;
        const fix_report r = fix_of();
        if (r.type != fix_sentence::rmc) return;
        current_.reported = true;
        say(r.says_fix);
        rmc_kind_ = r.has_kind ? r.kind : r.says_fix ? fix_kind::gps : fix_kind::none;
        has_rmc_kind_ = true;
        if (r.says_fix) position(RMC_LATITUDE, 3);
        if (r.date.known()) {
            current_.date = r.date;
            current_.date_sent = true;
        }
        current_.speed_knots.take(field(RMC_SPEED), SPEED_LIMIT_KNOTS);
        take_course(field(RMC_COURSE));
    }

    constexpr void take_gsa() {
        const fix_report r = fix_of();
        if (r.type != fix_sentence::gsa) return;
        current_.reported = true;
        say(r.says_fix);
        if (r.says_fix && (gsa_dimension_ == fix_dimension::unknown || r.dimension > gsa_dimension_))
            gsa_dimension_ = r.dimension;
        if (!current_.pdop.known) current_.pdop.take(field(GSA_PDOP), DOP_LIMIT);
        if (!gsa_hdop_.known) gsa_hdop_.take(field(GSA_HDOP), DOP_LIMIT);
        if (!current_.vdop.known) current_.vdop.take(field(GSA_VDOP), DOP_LIMIT);
        // The satellites of the list, told apart by the system the sentence names
        // (NMEA 4.10's system id), else by its talker.
        const int system_id = whole_value(field(GSA_SYSTEM_ID));
        const int group = system_id > 0 && system_id <= MAX_SYSTEM_ID ? system_id : talker_group();
        for (int i = 0; i < GSA_SATELLITES; ++i) {
            const int prn = whole_value(field(GSA_FIRST_SATELLITE + i));
            if (prn <= 0) continue;
            const std::int32_t key = group * KEY_SPAN + prn;
            const std::size_t b = used_places_.bucket(static_cast<std::uint32_t>(key), [this](std::size_t i) {
                return static_cast<std::uint32_t>(used_[i]);
            });
            if (used_places_.at(b) >= 0 || used_count_ == used_.size()) continue;
            used_places_.put(b, used_count_);
            used_[used_count_++] = key;
        }
    }
    static constexpr std::int32_t KEY_SPAN = 1'000'000;
    // NMEA 4.11 numbers the systems from 1; a larger id is no system's.
    static constexpr int MAX_SYSTEM_ID = 99;
    // The talker as a number that tells systems apart in the GSA lists.
    constexpr int talker_group() const {
        const int index = receiver_talker_index(text_[1], text_[2]);
        return 100 + (index < 0 ? 99 : index);
    }

    constexpr void take_gsv() {
        // The talker's total in view; NMEA 4.10's signals of one talker repeat it.
        const int in_view = whole_value(field(GSV_IN_VIEW));
        const int talker = receiver_talker_index(text_[1], text_[2]);
        if (in_view >= 0) {
            const std::int32_t key = talker < 0 ? (text_[1] << 8 | text_[2]) : talker;
            std::size_t k = 0;
            while (k < in_view_count_ && in_view_key_[k] != key) ++k;
            if (k == in_view_count_ && k < in_view_key_.size()) {
                in_view_key_[k] = key;
                in_view_[k] = in_view;
                ++in_view_count_;
            } else if (k < in_view_count_ && in_view > in_view_[k]) {
                in_view_[k] = in_view;
            }
            int total = 0;
            for (std::size_t i = 0; i < in_view_count_; ++i) total += in_view_[i];
            current_.in_view = total;
        }
        const gnss talker_system =
            talker < 0 ? gnss::by_number : RECEIVER_TALKERS[static_cast<std::size_t>(talker)].system;
        for (int at = GSV_FIRST; at + GSV_GROUP - 1 < field_count_; at += GSV_GROUP) {
            const int prn = whole_value(field(at));
            if (prn <= 0 || prn > MAX_SATELLITE_NUMBER) continue;
            sky_entry e;
            e.system = talker_system;
            e.number = prn;
            e.sent = prn;
            if (talker >= 0) {
                e.number = talker_system == gnss::by_number ? prn : gp_number(talker_system, prn);
                if (talker_system == gnss::by_number) e.system = system_of_gp_number(prn);
            }
            e.elevation = whole_value(field(at + 1));
            e.azimuth = whole_value(field(at + 2));
            e.snr = whole_value(field(at + 3));
            if (e.elevation > 90) e.elevation = -1;
            if (e.azimuth >= 360) e.azimuth = -1;
            if (e.snr > 99) e.snr = -1;
            const std::size_t b =
                sky_places_.bucket(sky_key(e), [this](std::size_t i) { return sky_key(current_.sky[i]); });
            if (const int k = sky_places_.at(b); k >= 0) {
                // Another signal of the same satellite: the strongest is kept.
                sky_entry& seen = current_.sky[static_cast<std::size_t>(k)];
                if (e.snr > seen.snr) seen.snr = e.snr;
                continue;
            }
            if (current_.sky_count < current_.sky.size()) {
                sky_places_.put(b, current_.sky_count);
                current_.sky[current_.sky_count++] = e;
            }
        }
    }
    static constexpr int MAX_SATELLITE_NUMBER = 999;
    // A satellite of the sky told apart from the others by system and number.
    static constexpr std::uint32_t sky_key(const sky_entry& e) {
        return std::uint32_t{static_cast<std::uint8_t>(e.system)} << 16 | static_cast<std::uint32_t>(e.number);
    }

    constexpr void take_gll() {
        const field_view status = field(GLL_STATUS);
        if (status.length != 1 || (status.text[0] != 'A' && status.text[0] != 'V')) return;
        bool mode_known = false;
        const field_view mode = field(GLL_MODE);
        const fix_kind kind = mode.length == 1 ? kind_of_letter(mode.text[0], mode_known) : fix_kind::none;
        const bool fix = status.text[0] == 'A' && !(mode_known && kind == fix_kind::none);
        current_.reported = true;
        say(fix);
        if (fix) position(GLL_LATITUDE, 1);
    }

    constexpr void take_gns(bool first) {
        if (!first) return;
        const field_view mode = field(GNS_MODE);
        if (mode.length == 0) return;
        // One letter a system; the fix is the best of them.
        fix_kind best = fix_kind::none;
        bool any_known = false;
        for (std::size_t i = 0; i < mode.length; ++i) {
            bool known = false;
            const fix_kind k = kind_of_letter(mode.text[i], known);
            if (!known) return;
            any_known = true;
            if (k != fix_kind::none && (best == fix_kind::none || k > best)) best = k;
        }
        if (!any_known) return;
        current_.reported = true;
        const bool fix = best != fix_kind::none;
        say(fix);
        gns_kind_ = best;
        has_gns_kind_ = true;
        gns_count_ = whole_value(field(GNS_SATELLITES));
        if (fix) {
            position(GNS_LATITUDE, 1);
            if (!current_.altitude.known && current_.altitude.take(field(GNS_ALTITUDE), ALTITUDE_LIMIT_M))
                altitude_from_fix_ = true;
        }
        if (!current_.hdop.known) current_.hdop.take(field(GNS_HDOP), DOP_LIMIT);
    }

    // The epoch's fix, figures and date from what its sentences said.
    constexpr void settle(epoch& e) const {
        if (!e.hdop.known && gsa_hdop_.known) e.hdop = gsa_hdop_;
        e.valid = e.reported && says_fix_ && !says_none_;
        if (e.valid) {
            e.kind = has_gga_kind_ ? gga_kind_ : has_rmc_kind_ ? rmc_kind_ : has_gns_kind_ ? gns_kind_ : fix_kind::gps;
            if (gsa_dimension_ != fix_dimension::unknown)
                e.dimension = gsa_dimension_;
            else
                e.dimension = altitude_from_fix_ ? fix_dimension::three_d : fix_dimension::two_d;
        } else {
            e.kind = fix_kind::none;
            e.dimension = e.reported ? fix_dimension::none : fix_dimension::unknown;
            e.altitude = figure{};
            e.has_position = false;
        }
        e.used = used_count_ > 0 ? static_cast<int>(used_count_) : gga_count_ >= 0 ? gga_count_ : gns_count_;
        if (!e.date_sent) e.date = carried_date(e);
    }

    // The epoch is over: settled, its date kept for the next, handed on.
    template <class Sink>
    void finish(Sink& sink) {
        open_ = false;
        settle(current_);
        gsa_hdop_ = figure{};
        if (current_.date_sent) {
            last_date_ = current_.date;
            last_date_clock_ms_ = current_.clock_ms;
            last_date_utc_ms_ = current_.utc_ms;
        }
        ++next_index_;
        sink(static_cast<const epoch&>(current_));
    }

    // The date of an epoch that came without one: the last one, carried over
    // the midnights between; unknown when there is none.
    constexpr utc_date carried_date(const epoch& e) const {
        if (!last_date_.known() || e.clock_ms < 0 || last_date_clock_ms_ < 0) return {};
        const std::int64_t dated_day_ms = last_date_utc_ms_ >= MS_PER_DAY ? MS_PER_DAY - 1 : last_date_utc_ms_;
        // A leap second is the last of its day, not the first of the next.
        const std::int64_t leap = e.utc_ms >= MS_PER_DAY ? MS_PER_SECOND : 0;
        const std::int64_t since_midnight = dated_day_ms + (e.clock_ms - last_date_clock_ms_) - leap;
        if (since_midnight < 0) return {};
        utc_date d = last_date_;
        for (std::int64_t i = 0; i < since_midnight / MS_PER_DAY && i < MAX_CARRIED_DAYS; ++i) d = next_day(d);
        return d;
    }
    static constexpr std::int64_t MAX_CARRIED_DAYS = 31;

    epoch current_;
    bool open_ = false;
    std::uint64_t next_index_ = 0;
    const char* text_ = nullptr;
    std::size_t length_ = 0;
    std::array<field_view, MAX_FIELDS> fields_{};
    int field_count_ = 0;
    bool as_field_at_ = true;  // the split ended where field_at() ends a sentence's fields
    bool says_fix_ = false, says_none_ = false;
    fix_kind gga_kind_ = fix_kind::none, rmc_kind_ = fix_kind::none, gns_kind_ = fix_kind::none;
    bool has_gga_kind_ = false, has_rmc_kind_ = false, has_gns_kind_ = false;
    fix_dimension gsa_dimension_ = fix_dimension::unknown;
    bool altitude_from_fix_ = false;
    int gga_count_ = -1, gns_count_ = -1;
    figure gsa_hdop_;
    std::array<std::int32_t, EPOCH_USED> used_{};
    std::size_t used_count_ = 0;
    // Where each used satellite and each satellite of the sky stands in its list.
    key_places used_places_, sky_places_;
    std::array<std::int32_t, 16> in_view_key_{};
    std::array<int, 16> in_view_{};
    std::size_t in_view_count_ = 0;
    int position_rank_ = 0;
    std::int64_t last_utc_ms_ = -1, last_clock_ms_ = -1;
    utc_date last_date_ = {};
    std::int64_t last_date_clock_ms_ = -1, last_date_utc_ms_ = -1;
};

}  // namespace nmea0183
