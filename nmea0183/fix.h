// The fix a receiver reports in its GGA, GSA and RMC sentences (any talker):
// whether there is one, its dimension and kind, the satellites used, HDOP,
// altitude, position, time and date. Pure functions over a sentence's
// bytes; nothing allocates, nothing formats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nmea0183/nmea0183.h"

namespace nmea0183 {

// ---- Numbers in fields ------------------------------------------------------

// A decimal field ("-12.5", "102", ".9") as a number; false when it is
// empty or not a number.
constexpr bool decimal_value(field_view f, double& out) {
    if (f.length == 0) return false;
    std::size_t i = 0;
    bool negative = false;
    if (f.text[0] == '-' || f.text[0] == '+') {
        negative = f.text[0] == '-';
        ++i;
    }
    // The digits before a point, exact in an integer as in a double up to
    // 15 of them: the value is the one the loop below would make.
    constexpr std::size_t EXACT_DIGITS = 15;
    std::int64_t whole = 0;
    const std::size_t whole_from = i;
    for (; i < f.length && i - whole_from < EXACT_DIGITS && is_digit(f.text[i]); ++i)
        whole = whole * 10 + (f.text[i] - '0');
    double value = static_cast<double>(whole);
    double scale = 1;
    bool digits = i > whole_from;
    bool point = false;
    for (; i < f.length; ++i) {
        const char c = f.text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) return false;
        digits = true;
        if (point) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    if (!digits) return false;
    out = negative ? -value : value;
    return true;
}

// A whole number field; -1 when it is empty or not one.
constexpr int whole_value(field_view f) {
    if (f.length == 0 || f.length > 6) return -1;
    int value = 0;
    for (std::size_t i = 0; i < f.length; ++i) {
        if (!is_digit(f.text[i])) return -1;
        value = value * 10 + (f.text[i] - '0');
    }
    return value;
}

constexpr double MINUTES_PER_DEGREE = 60.0;
constexpr double MAX_LATITUDE = 90.0;
constexpr double MAX_LONGITUDE = 180.0;

// A latitude or longitude ("4916.45" and "N", "12311.12" and "W": degrees
// and minutes) in signed decimal degrees; false when either field is empty
// or wrong. The degrees are the digits before the last two of the whole
// part.
constexpr bool angle_value(field_view value, field_view hemisphere, bool latitude, double& out) {
    if (hemisphere.length != 1) return false;
    const char h = hemisphere.text[0];
    const bool negative = latitude ? h == 'S' : h == 'W';
    if (latitude ? h != 'N' && h != 'S' : h != 'E' && h != 'W') return false;
    double raw = 0;
    // Checked before the cast: a field of many digits is no angle.
    if (!decimal_value(value, raw) || raw < 0 || raw >= (MAX_LONGITUDE + 1) * 100) return false;
    const double degrees = static_cast<double>(static_cast<std::int64_t>(raw / 100));
    const double minutes = raw - degrees * 100;
    if (minutes >= MINUTES_PER_DEGREE) return false;
    const double result = degrees + minutes / MINUTES_PER_DEGREE;
    if (result > (latitude ? MAX_LATITUDE : MAX_LONGITUDE)) return false;
    out = negative ? -result : result;
    return true;
}

// ---- Dates ------------------------------------------------------------------

// A calendar date; year 0 when unknown.
struct utc_date {
    int year;
    int month;
    int day;
    constexpr bool known() const { return year != 0; }
    constexpr bool operator==(const utc_date&) const = default;
};

// Two-digit years of RMC are taken as 1980-2079: the first GPS week began
// in 1980.
constexpr int CENTURY_PIVOT = 80;

constexpr bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr int days_in_month(int y, int m) {
    constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : DAYS[static_cast<std::size_t>(m - 1)];
}
constexpr bool date_valid(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m); }

// RMC's "ddmmyy"; an unknown date when the field is not one.
constexpr utc_date rmc_date(field_view f) {
    if (f.length != 6) return {};
    const int d = two_digits(f.text), m = two_digits(f.text + 2), y = two_digits(f.text + 4);
    if (d < 0 || m < 0 || y < 0) return {};
    const int year = y < CENTURY_PIVOT ? 2000 + y : 1900 + y;
    return date_valid(year, m, d) ? utc_date{year, m, d} : utc_date{};
}

// The day after `date`.
constexpr utc_date next_day(utc_date date) {
    if (date.day < days_in_month(date.year, date.month)) return {date.year, date.month, date.day + 1};
    if (date.month < 12) return {date.year, date.month + 1, 1};
    return {date.year + 1, 1, 1};
}

static_assert(rmc_date({"230394", 6}) == utc_date{1994, 3, 23});
static_assert(rmc_date({"290223", 6}) == utc_date{} && rmc_date({"290224", 6}) == utc_date{2024, 2, 29});
static_assert(next_day({2024, 12, 31}) == utc_date{2025, 1, 1});

// ---- What one sentence says about the fix ------------------------------------

// The sentence types that speak of the fix.
enum class fix_sentence : std::uint8_t { other, gga, gsa, rmc, zda };

// The type of `text` ("$GNGGA,..."), whatever its talker; proprietary and
// encapsulated sentences are `other`.
constexpr fix_sentence fix_sentence_of(const char* text, std::size_t length) {
    if (length < HEADER_LENGTH || text[0] != START || is_proprietary(text, length)) return fix_sentence::other;
    if (length > HEADER_LENGTH && text[HEADER_LENGTH] != FIELD_SEPARATOR && text[HEADER_LENGTH] != CHECKSUM_MARK)
        return fix_sentence::other;
    struct type_name {
        char name[4];
        fix_sentence type;
    };
    constexpr type_name TYPES[] = {
        {"GGA", fix_sentence::gga}, {"GSA", fix_sentence::gsa}, {"RMC", fix_sentence::rmc}, {"ZDA", fix_sentence::zda}};
    const char* type = text + 1 + TALKER_LENGTH;
    for (const type_name& t : TYPES)
        if (type[0] == t.name[0] && type[1] == t.name[1] && type[2] == t.name[2]) return t.type;
    return fix_sentence::other;
}

// What kind of fix: how the position was found.
enum class fix_kind : std::uint8_t {
    none,
    gps,             // autonomous
    dgps,            // with differential corrections (SBAS among them)
    pps,             // the precise code
    rtk_fixed,       // real-time kinematic, integer ambiguities fixed
    rtk_float,       // real-time kinematic, floating ambiguities
    dead_reckoning,  // estimated
    manual,          // a position typed in
    simulated,
};

// The kind's words, for what a user reads.
constexpr std::array<const char*, 9> FIX_KIND_NAMES = {
    "no fix", "GPS", "DGPS", "PPS", "RTK fixed", "RTK float", "dead reckoning", "manual", "simulated",
};
static_assert(FIX_KIND_NAMES.size() == static_cast<std::size_t>(fix_kind::simulated) + 1);

// GGA's quality indicator 0..8, by its value.
constexpr std::array<fix_kind, 9> GGA_QUALITY_KINDS = {
    fix_kind::none,      fix_kind::gps,       fix_kind::dgps,           fix_kind::pps,
    fix_kind::rtk_fixed, fix_kind::rtk_float, fix_kind::dead_reckoning, fix_kind::manual,
    fix_kind::simulated,
};

// RMC's mode indicator (NMEA 2.3 and later), by its letter.
struct mode_letter {
    char letter;
    fix_kind kind;
};
constexpr std::array<mode_letter, 9> RMC_MODE_KINDS = {{
    {'N', fix_kind::none},
    {'A', fix_kind::gps},
    {'D', fix_kind::dgps},
    {'P', fix_kind::pps},
    {'R', fix_kind::rtk_fixed},
    {'F', fix_kind::rtk_float},
    {'E', fix_kind::dead_reckoning},
    {'M', fix_kind::manual},
    {'S', fix_kind::simulated},
}};

// The fix's dimension; GSA's mode 1, 2, 3 are none, two_d and three_d.
enum class fix_dimension : std::uint8_t { unknown, none, two_d, three_d };

// What a GGA, GSA, RMC or ZDA sentence says; a field it does not carry, or
// carries empty, is not `has_`.
struct fix_report {
    fix_sentence type = fix_sentence::other;
    bool says_fix = false;  // the sentence says the receiver has a fix (GGA quality > 0, RMC "A", GSA mode 2 or 3)
    fix_kind kind = fix_kind::none;  // GGA, and RMC with a mode indicator
    bool has_kind = false;
    fix_dimension dimension = fix_dimension::unknown;  // GSA
    std::int64_t utc_ms = -1;                          // GGA, RMC, ZDA: ms of the day, or -1
    utc_date date = {};                                // RMC, ZDA
    bool has_position = false;                         // GGA, RMC
    double latitude = 0;
    double longitude = 0;
    int satellites = -1;    // GGA: satellites used, or -1
    bool has_hdop = false;  // GGA, GSA
    double hdop = 0;
    bool has_altitude = false;  // GGA: above mean sea level, in metres
    double altitude = 0;
};

// Fields of each type, counted from the address as field 0.
constexpr int GGA_TIME = 1, GGA_LATITUDE = 2, GGA_QUALITY = 6, GGA_SATELLITES = 7, GGA_HDOP = 8, GGA_ALTITUDE = 9,
              GGA_ALTITUDE_UNIT = 10;
constexpr int GSA_MODE = 2, GSA_HDOP = 16;
constexpr int RMC_TIME = 1, RMC_STATUS = 2, RMC_LATITUDE = 3, RMC_DATE = 9, RMC_MODE = 12;
constexpr int ZDA_TIME = 1, ZDA_DAY = 2, ZDA_MONTH = 3, ZDA_YEAR = 4;
// ZDA gives its year whole.
constexpr std::size_t ZDA_YEAR_DIGITS = 4;
constexpr int GSA_MODE_NONE = 1, GSA_MODE_3D = 3;

// The position in fields `at` (latitude), `at` + 1 (N/S), `at` + 2
// (longitude), `at` + 3 (E/W), of a sentence whose field `i` is `field(i)`.
template <class Fields>
constexpr void read_position(const Fields& field, int at, fix_report& r) {
    double lat = 0, lon = 0;
    if (angle_value(field(at), field(at + 1), true, lat) && angle_value(field(at + 2), field(at + 3), false, lon)) {
        r.has_position = true;
        r.latitude = lat;
        r.longitude = lon;
    }
}

// What the sentence at `text` (`length` bytes from "$") says of the fix, its
// field `i` being `field(i)` as field_at() gives it: a reader that has split
// the sentence already reads it without a second pass. Its type is `other`
// for a sentence that says nothing of the fix. The checksum is not looked at.
template <class Fields>
constexpr fix_report read_fix_fields(const char* text, std::size_t length, const Fields& field) {
    fix_report r;
    r.type = fix_sentence_of(text, length);
    switch (r.type) {
    case fix_sentence::other:
        break;
    case fix_sentence::gga: {
        r.utc_ms = utc_ms_of_day(field(GGA_TIME));
        const int quality = whole_value(field(GGA_QUALITY));
        if (quality < 0 || quality >= static_cast<int>(GGA_QUALITY_KINDS.size())) {
            r.type = fix_sentence::other;
            break;
        }
        r.kind = GGA_QUALITY_KINDS[static_cast<std::size_t>(quality)];
        r.has_kind = true;
        r.says_fix = r.kind != fix_kind::none;
        read_position(field, GGA_LATITUDE, r);
        r.satellites = whole_value(field(GGA_SATELLITES));
        r.has_hdop = decimal_value(field(GGA_HDOP), r.hdop);
        const field_view unit = field(GGA_ALTITUDE_UNIT);
        r.has_altitude = decimal_value(field(GGA_ALTITUDE), r.altitude) &&
                         (unit.length == 0 || (unit.length == 1 && unit.text[0] == 'M'));
        break;
    }
    case fix_sentence::gsa: {
        const int mode = whole_value(field(GSA_MODE));
        if (mode < GSA_MODE_NONE || mode > GSA_MODE_3D) {
            r.type = fix_sentence::other;
            break;
        }
        r.dimension = static_cast<fix_dimension>(mode);
        r.says_fix = mode != GSA_MODE_NONE;
        r.has_hdop = decimal_value(field(GSA_HDOP), r.hdop);
        break;
    }
    case fix_sentence::rmc: {
        r.utc_ms = utc_ms_of_day(field(RMC_TIME));
        const field_view status = field(RMC_STATUS);
        if (status.length != 1 || (status.text[0] != 'A' && status.text[0] != 'V')) {
            r.type = fix_sentence::other;
            break;
        }
        r.says_fix = status.text[0] == 'A';
        const field_view mode = field(RMC_MODE);
        if (mode.length == 1)
            for (const mode_letter& m : RMC_MODE_KINDS)
                if (m.letter == mode.text[0]) {
                    r.kind = m.kind;
                    r.has_kind = true;
                }
        // A mode indicator of no fix overrides "A"; some receivers say "V"
        // with a dead-reckoning mode, which is no fix of theirs either.
        if (r.has_kind && r.kind == fix_kind::none) r.says_fix = false;
        if (!r.says_fix) r.kind = fix_kind::none;
        read_position(field, RMC_LATITUDE, r);
        r.date = rmc_date(field(RMC_DATE));
        break;
    }
    case fix_sentence::zda: {
        r.utc_ms = utc_ms_of_day(field(ZDA_TIME));
        const int d = whole_value(field(ZDA_DAY)), m = whole_value(field(ZDA_MONTH)), y = whole_value(field(ZDA_YEAR));
        // A year of fewer digits ("14") is no year of the calendar.
        if (field(ZDA_YEAR).length == ZDA_YEAR_DIGITS && date_valid(y, m, d)) r.date = {y, m, d};
        break;
    }
    }
    return r;
}

// What the sentence at `text` (`length` bytes from "$") says of the fix, its
// fields found as they are read.
constexpr fix_report read_fix(const char* text, std::size_t length) {
    return read_fix_fields(text, length, [&](int index) { return field_at(text, length, index); });
}

// The sentence of the NUL-terminated `text`.
constexpr fix_report read_fix(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return read_fix(text, length);
}

static_assert(read_fix("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47").satellites == 8);
static_assert(read_fix("$GNRMC,,V,,,,,,,,,,N*4D").type == fix_sentence::rmc);
static_assert(!read_fix("$GNRMC,,V,,,,,,,,,,N*4D").says_fix);

}  // namespace nmea0183
