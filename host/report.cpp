// The capture report: the bytes of a capture as its replay reads them,
// framed once into fixed tables, then a plain summary.
#include "host/report.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "host/accuracy.h"
#include "host/escape.h"
#include "host/run.h"
#include "lines/capture_clock.h"
#include "nmea0183/conformance.h"
#include "nmea0183/epoch.h"
#include "nmea0183/fix.h"
#include "nmea0183/nmea0183.h"

namespace {

// The longest sentence read for its fields; longer ones are counted only.
constexpr std::size_t SENTENCE_SIZE = 256;
// Rows of the table; sentences of further kinds share its last row.
constexpr std::size_t ROWS = 96;
// Slots of the index from a header's bytes to its row: a power of two,
// well above ROWS so that a look-up takes a probe or two.
constexpr std::size_t ROW_SLOTS = 256;
constexpr int ROW_SLOT_BITS = 8;
static_assert(std::size_t{1} << ROW_SLOT_BITS == ROW_SLOTS && ROWS < ROW_SLOTS / 2);
constexpr std::size_t TALKER_SIZE = 4;  // "!AI" and the NUL
constexpr std::size_t TYPE_SIZE = 8;    // up to 7 characters of the rest of the header
constexpr std::size_t MAKER_LENGTH = 3;
constexpr std::size_t TYPE_LENGTH = 3;
constexpr char PROPRIETARY_TALKER = 'P';
// A row's name, the start character and the header characters it is named
// by, is its key, in two words.
constexpr std::size_t KEY_BYTES = 16;
static_assert(1 + nmea0183::TALKER_LENGTH + TYPE_SIZE - 1 <= KEY_BYTES);
// The name of the last row once the table is full.
constexpr std::string_view OVERFLOW_TALKER = "*";
constexpr std::string_view OVERFLOW_TYPE = "others";
// The load is measured against 4800 baud 8N1: ten bits a byte.
constexpr std::uint64_t REFERENCE_BAUD = 4800;
constexpr std::uint64_t BITS_PER_BYTE_8N1 = 10;
constexpr std::uint64_t REFERENCE_BYTES_PER_SECOND = REFERENCE_BAUD / BITS_PER_BYTE_8N1;
constexpr std::uint64_t PERCENT = 100;
constexpr int MAX_PRN = 1023;
// The fields of a sentence read for its figures: a GSV's four groups and
// a signal id, with room for padding groups.
constexpr std::size_t FIELDS_KEPT = 40;
// Fields of the sentences read.
constexpr int RMC_STATUS = 2;
constexpr int RMC_DATE = 9;
constexpr std::size_t RMC_DATE_DIGITS = 6;  // ddmmyy
constexpr int GGA_QUALITY = 6;
constexpr int ZDA_DAY = 2;
constexpr int ZDA_MONTH = 3;
constexpr int ZDA_YEAR = 4;
using nmea0183::ZDA_YEAR_DIGITS;
constexpr std::size_t DAY_DIGITS = 2;  // the longest day or month field
constexpr int GSV_FIRST_SATELLITE = 4;
constexpr int GSV_FIELDS_PER_SATELLITE = 4;
constexpr std::size_t PRN_DIGITS = 4;
// Two-digit years of RMC: below this they are 20yy, else 19yy.
constexpr int CENTURY_PIVOT = 80;
constexpr int YEAR_2000 = 2000;
constexpr int YEAR_1900 = 1900;
constexpr int DATE_YEAR_SCALE = 10000;  // a date is yyyymmdd
constexpr int DATE_MONTH_SCALE = 100;
constexpr int MONTHS = 12;
constexpr int DAYS = 31;
constexpr std::int64_t HALF_DAY_MS = nmea0183::MS_PER_DAY / 2;

// The sentence types whose fields the report reads, told once per row.
enum class sentence_kind : std::uint8_t { other, rmc, gga, gll, zda, gsv, gsa, gns };
struct kind_name {
    char type[TYPE_LENGTH + 1];
    sentence_kind kind;
};
constexpr std::array<kind_name, 7> KINDS = {{
    {"RMC", sentence_kind::rmc},
    {"GGA", sentence_kind::gga},
    {"GLL", sentence_kind::gll},
    {"ZDA", sentence_kind::zda},
    {"GSV", sentence_kind::gsv},
    {"GSA", sentence_kind::gsa},
    {"GNS", sentence_kind::gns},
}};

// The fix of each epoch: its kind (the dimension and how it was found).
constexpr std::size_t DIMENSIONS = static_cast<std::size_t>(nmea0183::fix_dimension::three_d) + 1;
constexpr std::size_t FIX_KINDS = nmea0183::FIX_KIND_NAMES.size();
// A step of the receiver's clock between epochs beyond this, or back, is a
// clock set or two captures joined, as the replay takes it: one interval
// of the receiver's rate.
constexpr std::int64_t CLOCK_JUMP_MS = CAPTURE_JUMP_SECONDS * nmea0183::MS_PER_SECOND;

// Satellites are counted per system; those of no system's talker or
// number in the slot of by_number, "other".
constexpr std::size_t OTHER_SYSTEM = static_cast<std::size_t>(nmea0183::gnss::by_number);
constexpr std::string_view OTHER_SYSTEM_NAME = "other";

struct row_key {
    std::uint64_t word[2];
    bool operator==(const row_key&) const = default;
};

// One row of the table: a talker and type with its checksum counts.
struct row {
    row_key key;
    char talker[TALKER_SIZE];
    char type[TYPE_SIZE];
    sentence_kind kind;
    int time_field;  // the field of its UTC time, or -1
    std::uint64_t count;
    std::uint64_t good;
    std::uint64_t bad;
    std::uint64_t none;
};

// The fields of one sentence, split once: where each starts in its text
// and how long it is.
struct sentence_fields {
    const char* text;
    std::array<std::uint16_t, FIELDS_KEPT> start;
    std::array<std::uint16_t, FIELDS_KEPT> length;
    int count;

    // Field `index` (the address is 0); empty, with a null text, when the
    // sentence has no such field.
    nmea0183::field_view operator[](int index) const {
        if (index < 0 || index >= count) return {nullptr, 0};
        const auto i = static_cast<std::size_t>(index);
        return {text + start[i], length[i]};
    }
};

// The fields of the sentence `text` (`length` bytes from its start
// character), up to its "*" or its end.
void split_fields(const char* text, std::size_t length, sentence_fields& out) {
    out.text = text;
    out.count = 0;
    std::size_t begin = 1;
    for (std::size_t i = 1;; ++i) {
        const bool ends = i == length || text[i] == nmea0183::CHECKSUM_MARK;
        if (!ends && text[i] != nmea0183::FIELD_SEPARATOR) continue;
        const auto f = static_cast<std::size_t>(out.count);
        out.start[f] = static_cast<std::uint16_t>(begin);
        out.length[f] = static_cast<std::uint16_t>(i - begin);
        ++out.count;
        if (ends || out.count == static_cast<int>(FIELDS_KEPT)) return;
        begin = i + 1;
    }
}

static_assert(SENTENCE_SIZE <= UINT16_MAX, "field offsets fit their type");

// The value of a field of at most `digits` decimal digits, or -1.
int field_number(nmea0183::field_view f, std::size_t digits) {
    if (f.length == 0 || f.length > digits) return -1;
    int value = 0;
    for (std::size_t i = 0; i < f.length; ++i) {
        if (!nmea0183::is_digit(f.text[i])) return -1;
        value = value * 10 + (f.text[i] - '0');
    }
    return value;
}

// A date from its day, month and year, or 0 when it is not one.
int make_date(int day, int month, int year) {
    if (day < 1 || day > DAYS || month < 1 || month > MONTHS || year < 0) return 0;
    return year * DATE_YEAR_SCALE + month * DATE_MONTH_SCALE + day;
}

// Copies `length` characters of `text`, as many as fit, into `out` with a NUL.
void copy_text(char* out, std::size_t size, const char* text, std::size_t length) {
    const std::size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The slot of a key in the index.
std::size_t slot_of(const row_key& key) {
    constexpr std::uint64_t MIX_0 = 0x9E3779B97F4A7C15u;
    constexpr std::uint64_t MIX_1 = 0xC2B2AE3D27D4EB4Fu;
    return static_cast<std::size_t>((key.word[0] * MIX_0 ^ key.word[1] * MIX_1) >> (64 - ROW_SLOT_BITS));
}

}  // namespace

// A place on the receiver's clock: the milliseconds it gave from the first
// epoch on, and the intervals of its rate where it gave none (an epoch
// without a time, a jump of its clock). The rate is known at the end.
struct clock_place {
    std::int64_t ms;
    std::int64_t intervals;
};

// An epoch that told the fix: where it stands, its UTC time (-1 without)
// and its index.
struct moment {
    clock_place place;
    std::int64_t utc_ms;
    std::uint64_t index;
};

// A stretch of epochs without a fix: where it began, and how long it was:
// the milliseconds given and the intervals of the rate, `estimated` when
// some epoch of it had no time (the interval the last epoch of the capture
// lasts is the rate, not an estimate).
struct no_fix_stretch {
    moment from;
    std::int64_t ms;
    bool estimated;
};

// Everything one report keeps.
struct capture_report::tables {
    nmea0183::sentence_reader<SENTENCE_SIZE> reader;
    std::array<row, ROWS> rows;
    std::size_t row_count = 0;
    // Row index + 1 by slot; 0 is free.
    std::array<std::uint8_t, ROW_SLOTS> slots{};
    sentence_fields fields{};
    std::uint64_t bytes = 0;
    bool read_whole = false;
    std::int64_t first_ms = -1, last_ms = -1, previous_ms = -1;
    int first_date = 0, last_date = 0;  // yyyymmdd, 0 when none seen
    // The first date belongs to the first time, and the last to the last,
    // unless midnight passed between them.
    bool midnight_before_first_date = false, midnight_after_last_date = false;
    std::int64_t largest_gap_ms = 0, gap_after_ms = -1;
    std::int64_t capture_seconds = 0;  // 0 until the first time
    std::uint64_t rmc_a = 0, rmc_v = 0, gga_fix = 0, gga_no_fix = 0;
    std::array<std::bitset<MAX_PRN + 1>, nmea0183::GNSS_COUNT> satellites{};
    // The fix by the receiver's epochs, from the sentences admitted for it.
    nmea0183::epoch_reader epochs;
    bool good_seen = false;  // a good checksum has come
    bool finished = false;   // the last epoch has been taken
    // The receiver's clock at the last epoch, and the intervals between
    // consecutive timed epochs within CLOCK_JUMP_MS, by their count.
    clock_place place{};
    std::int64_t last_clock_ms = -1;
    bool any_epoch = false;
    std::map<std::int64_t, std::uint64_t> intervals;
    // The epochs that told the fix, by its kind; the first, the first with one.
    std::uint64_t fix_epochs = 0, no_fix_epochs = 0;
    std::array<std::array<std::uint64_t, FIX_KINDS>, DIMENSIONS> epochs_by_kind{};
    moment first_told{}, first_fix{};
    bool has_first_fix = false;
    // The HDOP of every epoch with a fix, by its distinct values; altitudes.
    std::map<double, std::uint64_t> hdops;
    report_accuracy accuracy;  // a standing receiver's, from the same epochs
    bool has_altitude = false;
    double altitude_min = 0, altitude_max = 0;
    // The stretch without a fix under way, and the longest of each count of
    // intervals (the longest overall is known with the rate, at the end).
    bool in_stretch = false;
    moment stretch_from{};
    std::map<std::int64_t, no_fix_stretch> stretches;
    // What the receiver does against the standard, sentence by sentence.
    nmea0183::capture_conformance<SENTENCE_SIZE> conformance;

    void end_sentence();
    row& row_of(const char* text, std::size_t length, std::size_t header_length);
    row& new_row(const row_key& key, const char* text, std::size_t name_length);
    void note_contents(const row& r, const char* text, std::size_t length);
    void note_time(std::int64_t ms);
    void note_date(int date);
    void note_satellites(const char* talker);
    void take_epoch(const nmea0183::epoch& e);
    void end_stretch(const clock_place& to, std::int64_t tail);
    void finish();
};

namespace {

// ---- reading -------------------------------------------------------------------

// The system of satellite `prn` in a GSV of `talker`.
std::size_t system_of(const char* talker, int prn) {
    const int index = nmea0183::receiver_talker_index(talker[0], talker[1]);
    if (index < 0) return OTHER_SYSTEM;
    const nmea0183::gnss system = nmea0183::RECEIVER_TALKERS[static_cast<std::size_t>(index)].system;
    if (system != nmea0183::gnss::by_number) return static_cast<std::size_t>(system);
    return static_cast<std::size_t>(nmea0183::system_of_gp_number(prn));
}

}  // namespace

// The row named by the sentence's start character and header.
row& capture_report::tables::row_of(const char* text, std::size_t length, std::size_t header_length) {
    std::size_t name_length = std::min(header_length, length - 1);
    if (text[0] == nmea0183::START && text[1] == PROPRIETARY_TALKER)
        name_length = std::min(name_length, 1 + MAKER_LENGTH);
    else
        name_length = std::min(name_length, nmea0183::TALKER_LENGTH + TYPE_SIZE - 1);
    std::array<char, KEY_BYTES> bytes{};
    std::memcpy(bytes.data(), text, 1 + name_length);
    row_key key{};
    std::memcpy(key.word, bytes.data(), sizeof key.word);
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) % ROW_SLOTS) {
        const std::uint8_t at = slots[slot];
        if (at == 0) {
            if (row_count == ROWS) return rows[ROWS - 1];
            if (row_count < ROWS - 1) slots[slot] = static_cast<std::uint8_t>(row_count + 1);
            return new_row(key, text, name_length);
        }
        if (rows[at - 1u].key == key) return rows[at - 1u];
    }
}

// A row for a new name; the last one, once made, takes every further name.
row& capture_report::tables::new_row(const row_key& key, const char* text, std::size_t name_length) {
    row& r = rows[row_count++];
    r = row{};
    r.key = key;
    r.kind = sentence_kind::other;
    r.time_field = -1;
    const char* header = text + 1;
    if (row_count == ROWS) {
        copy_text(r.talker, sizeof r.talker, OVERFLOW_TALKER.data(), OVERFLOW_TALKER.size());
        copy_text(r.type, sizeof r.type, OVERFLOW_TYPE.data(), OVERFLOW_TYPE.size());
        return r;
    }
    copy_text(r.type, sizeof r.type, "-", 1);
    if (text[0] == nmea0183::START && header[0] == PROPRIETARY_TALKER) {
        copy_text(r.talker, sizeof r.talker, header, 1);
        if (name_length > 1) copy_text(r.type, sizeof r.type, header + 1, name_length - 1);
        return r;
    }
    const bool encapsulated = text[0] == nmea0183::ENCAPSULATED_START;
    const std::size_t mark = encapsulated ? 1 : 0;
    if (encapsulated) r.talker[0] = nmea0183::ENCAPSULATED_START;
    const std::size_t split = std::min(name_length, nmea0183::TALKER_LENGTH);
    copy_text(r.talker + mark, sizeof r.talker - mark, header, split);
    if (name_length > split) copy_text(r.type, sizeof r.type, header + split, name_length - split);
    if (encapsulated || name_length != nmea0183::TALKER_LENGTH + TYPE_LENGTH) return r;
    // A talker's sentence of a type the report reads.
    for (const kind_name& k : KINDS)
        if (std::memcmp(header + nmea0183::TALKER_LENGTH, k.type, TYPE_LENGTH) == 0) r.kind = k.kind;
    r.time_field = nmea0183::time_field_of(text, 1 + name_length);
    return r;
}

// A UTC time: the span, the gaps and the capture's seconds.
void capture_report::tables::note_time(std::int64_t ms) {
    if (first_ms < 0) {
        first_ms = last_ms = previous_ms = ms;
        capture_seconds = 1;
        return;
    }
    if (ms == previous_ms) return;
    const std::int64_t gap = ((ms - previous_ms) % nmea0183::MS_PER_DAY + nmea0183::MS_PER_DAY) % nmea0183::MS_PER_DAY;
    if (gap < HALF_DAY_MS && gap > largest_gap_ms) {
        largest_gap_ms = gap;
        gap_after_ms = previous_ms;
    }
    const capture_step step = capture_step_between(previous_ms, ms);
    if (step.kind != capture_step_kind::late && step.kind != capture_step_kind::same && ms < previous_ms) {
        if (first_date == 0) midnight_before_first_date = true;
        midnight_after_last_date = true;
    }
    capture_seconds += step.seconds;
    if (step.kind != capture_step_kind::late) last_ms = ms;
    previous_ms = ms;
}

// One epoch of the receiver: its place on the clock, and its fix when it
// told one.
void capture_report::tables::take_epoch(const nmea0183::epoch& e) {
    accuracy.epoch(e);
    if (any_epoch) {
        const std::int64_t step = e.clock_ms >= 0 && last_clock_ms >= 0 ? e.clock_ms - last_clock_ms : -1;
        if (step >= 0 && step <= CLOCK_JUMP_MS) {
            place.ms += step;
            if (step > 0) ++intervals[step];
        } else {
            ++place.intervals;
        }
    }
    any_epoch = true;
    last_clock_ms = e.clock_ms;
    if (!e.reported) return;
    const moment now{.place = place, .utc_ms = e.utc_ms, .index = e.index};
    if (fix_epochs + no_fix_epochs == 0) first_told = now;
    if (!e.valid) {
        ++no_fix_epochs;
        if (!in_stretch) stretch_from = now;
        in_stretch = true;
        return;
    }
    if (in_stretch) end_stretch(place, 0);
    ++fix_epochs;
    ++epochs_by_kind[static_cast<std::size_t>(e.dimension)][static_cast<std::size_t>(e.kind)];
    if (!has_first_fix) first_fix = now;
    has_first_fix = true;
    if (e.hdop.known) ++hdops[e.hdop.value];
    if (e.altitude.known) {
        altitude_min = has_altitude ? std::min(altitude_min, e.altitude.value) : e.altitude.value;
        altitude_max = has_altitude ? std::max(altitude_max, e.altitude.value) : e.altitude.value;
        has_altitude = true;
    }
}

// The stretch without a fix under way ends at `to` and `tail` intervals on.
void capture_report::tables::end_stretch(const clock_place& to, std::int64_t tail) {
    in_stretch = false;
    const std::int64_t given = to.intervals - stretch_from.place.intervals;
    const no_fix_stretch s{.from = stretch_from, .ms = to.ms - stretch_from.place.ms, .estimated = given > 0};
    const auto [at, added] = stretches.try_emplace(given + tail, s);
    if (!added && s.ms > at->second.ms) at->second = s;
}

// The epoch under way is the last, and a stretch without a fix ends with the
// capture: its last epoch lasts one interval.
void capture_report::tables::finish() {
    if (finished) return;
    finished = true;
    epochs.flush([this](const nmea0183::epoch& e) { take_epoch(e); });
    if (in_stretch) end_stretch(place, 1);
}

void capture_report::tables::note_date(int date) {
    if (date == 0) return;
    if (first_date == 0) first_date = date;
    last_date = date;
    midnight_after_last_date = false;
}

// The satellites the GSV in `fields` lists.
void capture_report::tables::note_satellites(const char* talker) {
    for (int field = GSV_FIRST_SATELLITE; field + GSV_FIELDS_PER_SATELLITE - 1 < fields.count;
         field += GSV_FIELDS_PER_SATELLITE) {
        // A group counts when all four of its fields are there; a lone
        // field after the last group is the signal id.
        const int prn = field_number(fields[field], PRN_DIGITS);
        if (prn <= 0 || prn > MAX_PRN) continue;
        const std::size_t system = system_of(talker, prn);
        const std::int32_t number =
            system == OTHER_SYSTEM ? prn : nmea0183::gp_number(static_cast<nmea0183::gnss>(system), prn);
        if (number <= MAX_PRN) satellites[system].set(static_cast<std::size_t>(number));
    }
}

// What a sentence with a checksum that is not bad says.
void capture_report::tables::note_contents(const row& r, const char* text, std::size_t length) {
    if (r.kind == sentence_kind::other) return;
    split_fields(text, length, fields);
    if (r.time_field >= 0) {
        const std::int64_t ms = nmea0183::utc_ms_of_day(fields[r.time_field]);
        if (ms >= 0) note_time(ms);
    }
    switch (r.kind) {
    case sentence_kind::rmc: {
        const nmea0183::field_view status = fields[RMC_STATUS];
        if (status.length == 1 && status.text[0] == 'A') ++rmc_a;
        if (status.length == 1 && status.text[0] == 'V') ++rmc_v;
        const nmea0183::field_view date = fields[RMC_DATE];
        if (date.length != RMC_DATE_DIGITS) return;
        const int day = nmea0183::two_digits(date.text), month = nmea0183::two_digits(date.text + 2);
        const int yy = nmea0183::two_digits(date.text + 4);
        if (yy >= 0) note_date(make_date(day, month, yy < CENTURY_PIVOT ? YEAR_2000 + yy : YEAR_1900 + yy));
        return;
    }
    case sentence_kind::gga: {
        const nmea0183::field_view quality = fields[GGA_QUALITY];
        const int value = field_number(quality, DAY_DIGITS);
        if (value > 0) ++gga_fix;
        if (value == 0 || quality.length == 0) ++gga_no_fix;
        return;
    }
    case sentence_kind::zda:
        // A year of fewer digits is no year to print.
        if (fields[ZDA_YEAR].length == ZDA_YEAR_DIGITS)
            note_date(make_date(field_number(fields[ZDA_DAY], DAY_DIGITS), field_number(fields[ZDA_MONTH], DAY_DIGITS),
                                field_number(fields[ZDA_YEAR], ZDA_YEAR_DIGITS)));
        return;
    case sentence_kind::gsv:
        note_satellites(text + 1);
        return;
    case sentence_kind::gsa:
    case sentence_kind::gll:
    case sentence_kind::gns:
    case sentence_kind::other:
        return;
    }
}

// The sentence under way has ended.
void capture_report::tables::end_sentence() {
    const std::size_t length = reader.length();
    row& r = row_of(reader.text(), length, reader.header_length());
    ++r.count;
    switch (reader.verdict()) {
    case nmea0183::checksum_verdict::good:
        ++r.good;
        break;
    case nmea0183::checksum_verdict::bad:
        ++r.bad;
        return;
    case nmea0183::checksum_verdict::none:
        ++r.none;
        break;
    }
    if (reader.overlong()) return;
    note_contents(r, reader.text(), length);
    if (nmea0183::admitted_for_fix(reader.verdict(), good_seen))
        epochs.add(reader.text(), length, [this](const nmea0183::epoch& e) { take_epoch(e); });
    if (reader.verdict() == nmea0183::checksum_verdict::good) good_seen = true;
}

capture_report::capture_report() : tables_(std::make_unique<tables>()) {}
capture_report::~capture_report() = default;

void capture_report::read(const std::uint8_t* bytes, std::size_t count) {
    tables& t = *tables_;
    t.bytes += count;
    t.reader.read(
        bytes, count,
        [&t] {
            t.conformance.ended(t.reader);
            t.end_sentence();
        },
        [&t] { t.conformance.broken(t.reader); });
}

// The end of the capture ends the sentence under way; a run that ends
// before it leaves that one uncounted, cut short by the reading.
void capture_report::read_to_end() {
    tables& t = *tables_;
    if (t.read_whole) return;
    t.read_whole = true;
    t.reader.end([&t] {
        t.conformance.ended(t.reader);
        t.end_sentence();
    });
    t.finish();
}

// ---- the summary ----------------------------------------------------------------

namespace {

// "hh:mm:ss" and, when the time has them, its fractions.
void print_time(std::FILE* out, std::int64_t ms) {
    const std::int64_t seconds = ms / nmea0183::MS_PER_SECOND;
    constexpr std::int64_t PER_MINUTE = nmea0183::SECONDS_PER_MINUTE;
    constexpr std::int64_t PER_HOUR = PER_MINUTE * nmea0183::MINUTES_PER_HOUR;
    std::fprintf(out, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / PER_HOUR),
                 static_cast<long long>(seconds / PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
                 static_cast<long long>(seconds % PER_MINUTE));
    if (ms % nmea0183::MS_PER_SECOND != 0)
        std::fprintf(out, ".%03lld", static_cast<long long>(ms % nmea0183::MS_PER_SECOND));
}

// A span of milliseconds in seconds, with fractions when it has them.
void print_seconds(std::FILE* out, std::int64_t ms) {
    std::fprintf(out, "%lld", static_cast<long long>(ms / nmea0183::MS_PER_SECOND));
    if (ms % nmea0183::MS_PER_SECOND != 0)
        std::fprintf(out, ".%03lld", static_cast<long long>(ms % nmea0183::MS_PER_SECOND));
    std::fprintf(out, " s");
}

// "yyyy-mm-dd " when the date is known.
void print_date(std::FILE* out, int date) {
    if (date == 0) return;
    std::fprintf(out, "%04d-%02d-%02d ", date / DATE_YEAR_SCALE, date / DATE_MONTH_SCALE % DATE_MONTH_SCALE,
                 date % DATE_MONTH_SCALE);
}

// A share as a whole percentage of `total`.
unsigned long long percent(std::uint64_t part, std::uint64_t total) {
    return total == 0 ? 0 : static_cast<unsigned long long>((part * PERCENT + total / 2) / total);
}

// "N things" with the noun for one or many; "none" for 0.
void print_count(std::FILE* out, std::uint64_t n, const char* one, const char* many) {
    if (n == 0)
        std::fprintf(out, "none");
    else
        std::fprintf(out, "%llu %s", static_cast<unsigned long long>(n), n == 1 ? one : many);
}

// A stretch of bytes of one kind: "12 bytes in 3 stretches", or "none".
void print_stretches(std::FILE* out, const char* label, std::uint64_t bytes, std::uint64_t stretches) {
    std::fprintf(out, "  %-11s ", label);
    print_count(out, bytes, "byte", "bytes");
    if (bytes != 0) {
        std::fprintf(out, " in ");
        print_count(out, stretches, "stretch", "stretches");
    }
    std::fputc('\n', out);
}

// The median of values kept by their counts: the middle one, or the mean
// of the middle two of an even count.
template <class Value>
double median_of(const std::map<Value, std::uint64_t>& counts) {
    std::uint64_t total = 0;
    for (const auto& [value, n] : counts) total += n;
    const std::uint64_t lower = (total - 1) / 2, upper = total / 2;
    double low = 0, high = 0;
    std::uint64_t seen = 0;
    for (const auto& [value, n] : counts) {
        if (seen <= lower && lower < seen + n) low = static_cast<double>(value);
        if (seen <= upper && upper < seen + n) {
            high = static_cast<double>(value);
            break;
        }
        seen += n;
    }
    return (low + high) / 2;
}

// The receiver's rate: the median interval between its consecutive timed
// epochs, to the millisecond; -1 when it gave none.
std::int64_t usual_interval(const capture_report::tables& t) {
    if (t.intervals.empty()) return -1;
    return std::llround(median_of(t.intervals));
}

// A span of the receiver's clock: its milliseconds and `intervals` of the
// rate, "(estimated)" when some of it came from the rate; in `epochs` when
// the receiver gave no rate.
void print_span(std::FILE* out, std::int64_t ms, std::int64_t intervals, bool estimated, std::int64_t interval,
                std::uint64_t epochs) {
    if (intervals > 0 && interval < 0) {
        print_count(out, epochs, "epoch", "epochs");
        return;
    }
    print_seconds(out, std::max<std::int64_t>(0, ms + intervals * std::max<std::int64_t>(0, interval)));
    if (estimated) std::fprintf(out, " (estimated)");
}

// " at 12:35:19.099 UTC", or the epoch's number where it had no time.
void print_moment(std::FILE* out, const char* word, const moment& m) {
    if (m.utc_ms < 0) {
        std::fprintf(out, " %s epoch %llu (no time)", word, static_cast<unsigned long long>(m.index + 1));
        return;
    }
    std::fprintf(out, " %s ", word);
    print_time(out, m.utc_ms);
    std::fprintf(out, " UTC");
}

// The share of each fix kind and of no fix, by epochs, in whole percents
// that sum to 100: each its rounded-down share, and the percents left to
// the largest remainders (the first of equal ones).
void print_fix_shares(std::FILE* out, const capture_report::tables& t) {
    struct share {
        std::uint64_t epochs = 0;
        std::size_t dimension = 0, kind = 0;  // DIMENSIONS for no fix
        std::uint64_t percent = 0, remainder = 0;
    };
    std::array<share, DIMENSIONS * FIX_KINDS + 1> shares{};
    std::size_t count = 0;
    for (std::size_t d = 0; d < DIMENSIONS; ++d)
        for (std::size_t k = 0; k < FIX_KINDS; ++k)
            if (t.epochs_by_kind[d][k] != 0)
                shares[count++] = {.epochs = t.epochs_by_kind[d][k], .dimension = d, .kind = k};
    if (t.no_fix_epochs != 0) shares[count++] = {.epochs = t.no_fix_epochs, .dimension = DIMENSIONS};
    const std::uint64_t total = t.fix_epochs + t.no_fix_epochs;
    std::uint64_t left = PERCENT;
    for (std::size_t i = 0; i < count; ++i) {
        shares[i].percent = shares[i].epochs * PERCENT / total;
        shares[i].remainder = shares[i].epochs * PERCENT % total;
        left -= shares[i].percent;
    }
    for (; left > 0; --left) {
        std::size_t largest = 0;
        for (std::size_t i = 1; i < count; ++i)
            if (shares[i].remainder > shares[largest].remainder) largest = i;
        ++shares[largest].percent;
        shares[largest].remainder = 0;
    }
    std::fprintf(out, "  fix kinds  ");
    const char* separator = " ";
    for (std::size_t i = 0; i < count; ++i) {
        const share& s = shares[i];
        if (s.dimension == DIMENSIONS) {
            std::fprintf(out, "%sno fix %llu%%", separator, static_cast<unsigned long long>(s.percent));
            continue;
        }
        const bool plain = static_cast<nmea0183::fix_kind>(s.kind) == nmea0183::fix_kind::gps;
        std::fprintf(out, "%s%s%s%s %llu%%", separator,
                     static_cast<nmea0183::fix_dimension>(s.dimension) == nmea0183::fix_dimension::two_d ? "2D" : "3D",
                     plain ? "" : " ", plain ? "" : nmea0183::FIX_KIND_NAMES[s.kind],
                     static_cast<unsigned long long>(s.percent));
        separator = ", ";
    }
    std::fputc('\n', out);
}

// The epochs that told the fix, the time to the first fix, the share of each
// fix kind, HDOP, altitude and the longest stretch without a fix, all by the
// receiver's epochs and in its time.
void print_fix_figures(std::FILE* out, const capture_report::tables& t) {
    // Nothing to say without a sentence of the fix.
    const std::uint64_t epochs = t.fix_epochs + t.no_fix_epochs;
    if (epochs == 0) return;
    const std::int64_t interval = usual_interval(t);
    std::fprintf(out, "  epochs      %llu, ", static_cast<unsigned long long>(epochs));
    if (t.fix_epochs == 0)
        std::fprintf(out, "none with a fix\n");
    else
        std::fprintf(out, "%llu with a fix\n", static_cast<unsigned long long>(t.fix_epochs));
    std::fprintf(out, "  first fix   ");
    if (!t.has_first_fix) {
        std::fprintf(out, "none\n");
    } else {
        const std::int64_t intervals = t.first_fix.place.intervals - t.first_told.place.intervals;
        std::fprintf(out, "after ");
        print_span(out, t.first_fix.place.ms - t.first_told.place.ms, intervals, intervals > 0, interval,
                   t.first_fix.index - t.first_told.index);
        std::fprintf(out, ",");
        print_moment(out, "at", t.first_fix);
        std::fputc('\n', out);
    }
    print_fix_shares(out, t);
    if (t.hdops.empty())
        std::fprintf(out, "  HDOP        none\n");
    else
        std::fprintf(out, "  HDOP        median %.2f, largest %.2f\n", median_of(t.hdops), t.hdops.rbegin()->first);
    if (t.has_altitude)
        std::fprintf(out, "  altitude    %.1f to %.1f m\n", t.altitude_min, t.altitude_max);
    else
        std::fprintf(out, "  altitude    none\n");
    std::fprintf(out, "  no fix      ");
    // The longest stretch, now that the rate is known; the first of equal ones.
    const no_fix_stretch* longest = nullptr;
    std::int64_t longest_ms = -1, longest_intervals = 0;
    for (const auto& [intervals, s] : t.stretches) {
        const std::int64_t ms = interval < 0 ? intervals : s.ms + intervals * interval;
        if (longest == nullptr || ms > longest_ms || (ms == longest_ms && s.from.index < longest->from.index)) {
            longest = &s;
            longest_ms = ms;
            longest_intervals = intervals;
        }
    }
    if (longest == nullptr) {
        std::fprintf(out, "never\n");
        return;
    }
    print_span(out, longest->ms, longest_intervals, longest->estimated, interval,
               static_cast<std::uint64_t>(longest_intervals));
    std::fprintf(out, " at most,");
    print_moment(out, "from", longest->from);
    std::fputc('\n', out);
}

// The receiver problems: per kind of breach, how many sentences broke it,
// where it first happened and that sentence, then each of its rules that
// was broken and how often, the first one's first. Nothing for a clean
// receiver.
void print_problems(std::FILE* out, const nmea0183::conformance_checker& c) {
    if (c.total() == 0) return;
    std::fprintf(out, "  receiver problems\n");
    for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
        const auto kind = static_cast<nmea0183::problem_kind>(k);
        if (c.count(kind) == 0) continue;
        const nmea0183::problem_first& first = c.first(kind);
        std::fprintf(out, "  %-11s %llu, first at line %llu, ", nmea0183::PROBLEM_KIND_NAMES[k],
                     static_cast<unsigned long long>(c.count(kind)), static_cast<unsigned long long>(first.line));
        if (first.utc_ms < 0) {
            std::fprintf(out, "before any time");
        } else {
            print_time(out, first.utc_ms);
            std::fprintf(out, " UTC");
        }
        std::fprintf(out, ": %s\n", first.text);
        // The rules, indented under the row, as many a line as fit 80
        // columns.
        constexpr int INDENT = 14, WIDTH = 80;
        int column = std::fprintf(out, "%*s", INDENT, "");
        const char* separator = "";
        const auto rule_text = [&](std::size_t r) {
            char text[96];
            const int length =
                std::snprintf(text, sizeof text, "%s %llu", nmea0183::RULE_INFO[r].text,
                              static_cast<unsigned long long>(c.rule_count(static_cast<nmea0183::problem_rule>(r))));
            if (*separator != '\0' && column + 2 + length > WIDTH) {
                column = std::fprintf(out, ",\n%*s", INDENT, "") - 2;
                separator = "";
            }
            column += std::fprintf(out, "%s%s", separator, text);
            separator = ", ";
        };
        const auto first_rule = static_cast<std::size_t>(first.rule);
        rule_text(first_rule);
        for (std::size_t r = 0; r < nmea0183::PROBLEM_RULES; ++r)
            if (r != first_rule && nmea0183::RULE_INFO[r].kind == kind &&
                c.rule_count(static_cast<nmea0183::problem_rule>(r)) != 0)
                rule_text(r);
        std::fputc('\n', out);
    }
}

}  // namespace

void capture_report::print(std::FILE* out, const char* name) {
    tables& t = *tables_;
    t.finish();
    std::uint64_t sentences = 0, good = 0, bad = 0, none = 0;
    for (std::size_t i = 0; i < t.row_count; ++i) {
        sentences += t.rows[i].count;
        good += t.rows[i].good;
        bad += t.rows[i].bad;
        none += t.rows[i].none;
    }
    const nmea0183::sentence_reader<SENTENCE_SIZE>& reader = t.reader;
    std::fprintf(out, "file:%s\n", escape_controls(name).c_str());
    std::fprintf(out, "  bytes       %llu%s\n", static_cast<unsigned long long>(t.bytes),
                 t.read_whole ? "" : ", the run ended before the capture did");
    std::fprintf(out, "  sentences   %llu: %llu good, %llu bad, %llu without checksum\n",
                 static_cast<unsigned long long>(sentences), static_cast<unsigned long long>(good),
                 static_cast<unsigned long long>(bad), static_cast<unsigned long long>(none));
    std::fprintf(out, "  notes       ");
    print_count(out, reader.notes(), "line", "lines");
    std::fputc('\n', out);
    print_stretches(out, "binary", reader.binary_bytes(), reader.binary_stretches());
    print_stretches(out, "other text", reader.text_bytes(), reader.text_stretches());
    if (t.first_ms < 0) {
        std::fprintf(out, "  time        no UTC times\n");
        std::fprintf(out, "  load        unknown without times\n");
    } else {
        std::fprintf(out, "  time        ");
        print_date(out, t.midnight_before_first_date ? 0 : t.first_date);
        print_time(out, t.first_ms);
        std::fprintf(out, " to ");
        print_date(out, t.midnight_after_last_date ? 0 : t.last_date);
        print_time(out, t.last_ms);
        std::fprintf(out, " UTC, %lld s of capture time\n", static_cast<long long>(t.capture_seconds));
        std::fprintf(out, "  largest gap ");
        if (t.gap_after_ms < 0) {
            std::fprintf(out, "none\n");
        } else {
            print_seconds(out, t.largest_gap_ms);
            std::fprintf(out, " after ");
            print_time(out, t.gap_after_ms);
            std::fprintf(out, "\n");
        }
        const std::uint64_t per_second = t.bytes / static_cast<std::uint64_t>(t.capture_seconds);
        std::fprintf(out, "  load        %llu bytes/s, %llu%% of 4800 baud 8N1 (%llu bytes/s)\n",
                     static_cast<unsigned long long>(per_second), percent(per_second, REFERENCE_BYTES_PER_SECOND),
                     static_cast<unsigned long long>(REFERENCE_BYTES_PER_SECOND));
    }
    const std::uint64_t rmc = t.rmc_a + t.rmc_v, gga = t.gga_fix + t.gga_no_fix;
    std::fprintf(out, "  fix         RMC %llu of %llu A (%llu%%), GGA %llu of %llu with a fix (%llu%%)\n",
                 static_cast<unsigned long long>(t.rmc_a), static_cast<unsigned long long>(rmc), percent(t.rmc_a, rmc),
                 static_cast<unsigned long long>(t.gga_fix), static_cast<unsigned long long>(gga),
                 percent(t.gga_fix, gga));
    print_fix_figures(out, t);
    t.accuracy.print(out);
    std::fprintf(out, "  satellites ");
    bool any = false;
    // The systems in their table's order, then the satellites of none.
    for (std::size_t n = 1; n <= nmea0183::GNSS_COUNT; ++n) {
        const std::size_t i = n % nmea0183::GNSS_COUNT;
        if (t.satellites[i].none()) continue;
        const char* system = i == OTHER_SYSTEM ? OTHER_SYSTEM_NAME.data() : nmea0183::GNSS_NAMES[i];
        std::fprintf(out, "%s %s %zu", any ? "," : "", system, t.satellites[i].count());
        any = true;
    }
    std::fprintf(out, "%s\n", any ? "" : " none");
    std::array<const row*, ROWS> order{};
    for (std::size_t i = 0; i < t.row_count; ++i) order[i] = &t.rows[i];
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(t.row_count), [](const row* a, const row* b) {
        const int by_talker = std::strcmp(a->talker, b->talker);
        return by_talker != 0 ? by_talker < 0 : std::strcmp(a->type, b->type) < 0;
    });
    std::fprintf(out, "  %-6s %-7s %10s %10s %10s %10s\n", "talker", "type", "count", "good", "bad", "none");
    for (std::size_t i = 0; i < t.row_count; ++i) {
        const row& r = *order[i];
        std::fprintf(out, "  %-6s %-7s %10llu %10llu %10llu %10llu\n", escape_controls(r.talker).c_str(),
                     escape_controls(r.type).c_str(), static_cast<unsigned long long>(r.count),
                     static_cast<unsigned long long>(r.good), static_cast<unsigned long long>(r.bad),
                     static_cast<unsigned long long>(r.none));
    }
    t.conformance.finish(t.reader);
    print_problems(out, t.conformance.checker());
}

// ---- the program's reports ---------------------------------------------------------

namespace {

// The report's part of the run.
report_state& state() { return the_run.report; }

}  // namespace

void report_watch(serial_line* const wiring[MACHINE_PORTS], const char* const com[MACHINE_PORTS]) {
    for (std::size_t i = 0; i < MACHINE_PORTS; ++i) {
        state().reports[i].reset();
        state().report_paths[i] = nullptr;
        if (!line_is_capture(com[i])) continue;
        auto report = std::make_unique<capture_report>();
        if (!file_line_read_by(wiring[i], *report)) continue;
        state().reports[i] = std::move(report);
        state().report_paths[i] = com[i] + CAPTURE_LINE_PREFIX.size();
    }
}

void report_at_exit(int) {
    bool first = true;
    for (std::size_t i = 0; i < MACHINE_PORTS; ++i) {
        if (state().reports[i] == nullptr) continue;
        if (!first) std::fputc('\n', stdout);
        state().reports[i]->print(stdout, state().report_paths[i]);
        first = false;
    }
    std::fflush(stdout);
}
