// What a receiver does against NMEA 0183 (versions 2.0 to 4.11): its
// sentences checked one at a time, as they end, with the facts of their
// framing. Each breach belongs to one kind (framing, layout, values, cycles,
// epochs, talkers) and one rule of that kind; the checker counts the
// sentences that breach each kind and each rule, and remembers where each
// kind first happened: the line, the receiver's time and the sentence,
// escaped for display. A clean receiver gets nothing: empty fields,
// padding groups in GSV, NMEA 4.10's signal and system ids, every version's
// field counts and a leap second are all allowed. Pure and fixed in size:
// nothing allocates.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nmea0183/fix.h"
#include "nmea0183/nmea0183.h"

namespace nmea0183 {

// ---- Kinds and rules ---------------------------------------------------------

enum class problem_kind : std::uint8_t { framing, layout, values, cycles, epochs, talkers };
constexpr std::size_t PROBLEM_KINDS = 6;
constexpr std::array<const char*, PROBLEM_KINDS> PROBLEM_KIND_NAMES = {"framing", "layout", "values",
                                                                       "cycles",  "epochs", "talkers"};

// Every rule the checker holds a receiver to, each of one kind.
enum class problem_rule : std::uint8_t {
    unprintable,       // a byte outside printable ASCII inside a sentence
    no_line_end,       // cut short: the next sentence or the end came first
    bad_checksum,      // a "*" without the two digits of the body's XOR
    missing_checksum,  // none, on a line that has carried good ones
    lower_checksum,    // the digits in lower case; the standard has upper
    reserved_char,     // "$", "!", "\", "~" or a bare "^" inside the fields
    doubled_start,     // more than one start character before the address
    overlong,          // over 82 characters with the start and CR LF
    line_end,          // a line end other than CR LF
    field_count,       // a count of fields that no version of the type has
    not_a_number,      // a field of digits (and sign and point) with others
    not_a_time,        // a time or date field not "hhmmss.ss" or "ddmmyy"
    hemisphere,        // other than N/S or E/W
    letter,            // a status, mode or unit other than its letters
    latitude,          // over 90 degrees
    longitude,         // over 180 degrees
    minutes,           // minutes of 60 or more
    time_value,        // an hour of 24, a minute of 60, a second over 60
    date_value,        // a month of 13, a day of 32, a 30 February
    course,            // of 360 degrees or more, or negative
    speed,             // negative
    satellite_angle,   // elevation over 90, azimuth of 360 or more
    hdop_zero,         // HDOP 0 with a fix
    gsv_order,         // a message out of its cycle's order
    gsv_total,         // a total or in-view count that changes within a cycle
    gsv_in_view,       // in view unlike the satellites the cycle lists
    gsv_cut,           // a cycle that stopped before its last message
    gsa_unlisted,      // a satellite used that no GSV of the epoch lists
    epoch_times,       // sentences of one epoch with different times
    dates_disagree,    // RMC and ZDA of one time with different dates
    backwards,         // an epoch earlier than the one before, or the same
    irregular,         // an interval over 10% off the receiver's usual one
    unknown_talker,    // a talker the standard does not have
    address,           // an address other than two letters of talker and three of type
    two_talkers,       // one system under two talkers in one epoch
};
constexpr std::size_t PROBLEM_RULES = static_cast<std::size_t>(problem_rule::two_talkers) + 1;

struct rule_info {
    problem_kind kind;
    const char* text;  // what the report says of it
};
// The rules by their value.
constexpr std::array<rule_info, PROBLEM_RULES> RULE_INFO = {{
    {.kind = problem_kind::framing, .text = "byte outside printable ASCII"},
    {.kind = problem_kind::framing, .text = "cut short, no line end"},
    {.kind = problem_kind::framing, .text = "wrong checksum"},
    {.kind = problem_kind::framing, .text = "checksum missing after good ones"},
    {.kind = problem_kind::framing, .text = "checksum in lower case"},
    {.kind = problem_kind::framing, .text = "reserved character in a field"},
    {.kind = problem_kind::framing, .text = "start character doubled"},
    {.kind = problem_kind::framing, .text = "over 82 characters"},
    {.kind = problem_kind::framing, .text = "line end not CR LF"},
    {.kind = problem_kind::layout, .text = "field count of no version"},
    {.kind = problem_kind::layout, .text = "not a number"},
    {.kind = problem_kind::layout, .text = "not a time or date"},
    {.kind = problem_kind::layout, .text = "hemisphere not N/S/E/W"},
    {.kind = problem_kind::layout, .text = "status, mode or unit not its letters"},
    {.kind = problem_kind::values, .text = "latitude over 90"},
    {.kind = problem_kind::values, .text = "longitude over 180"},
    {.kind = problem_kind::values, .text = "minutes of 60 or more"},
    {.kind = problem_kind::values, .text = "impossible time"},
    {.kind = problem_kind::values, .text = "impossible date"},
    {.kind = problem_kind::values, .text = "course not below 360"},
    {.kind = problem_kind::values, .text = "negative speed"},
    {.kind = problem_kind::values, .text = "elevation over 90 or azimuth 360+"},
    {.kind = problem_kind::values, .text = "HDOP 0 with a fix"},
    {.kind = problem_kind::cycles, .text = "GSV message out of order"},
    {.kind = problem_kind::cycles, .text = "GSV total or in view changed in a cycle"},
    {.kind = problem_kind::cycles, .text = "GSV in view unlike the satellites listed"},
    {.kind = problem_kind::cycles, .text = "GSV cycle cut short"},
    {.kind = problem_kind::cycles, .text = "GSA satellite in no GSV of the epoch"},
    {.kind = problem_kind::epochs, .text = "different times in one epoch"},
    {.kind = problem_kind::epochs, .text = "RMC and ZDA dates disagree"},
    {.kind = problem_kind::epochs, .text = "time going backwards or repeated"},
    {.kind = problem_kind::epochs, .text = "interval over 10% off the usual"},
    {.kind = problem_kind::talkers, .text = "unknown talker"},
    {.kind = problem_kind::talkers, .text = "address not talker and type"},
    {.kind = problem_kind::talkers, .text = "one system under two talkers"},
}};

// ---- Framing facts -------------------------------------------------------------

// How a sentence's line ended.
enum class line_end : std::uint8_t {
    cr_lf,
    cr,    // CR and then anything but LF
    lf,    // LF alone
    none,  // no line end: the next sentence, binary bytes or the end came first
};

// One sentence as its framing delivered it.
struct sentence_facts {
    const char* text;     // its kept bytes, from its start character
    std::size_t length;   // of them
    std::uint64_t bytes;  // from its start character to its line end, all of them
    bool cut;             // longer than the kept text: its fields are not all here
    line_end end;
    int starts;        // start characters before the address (1 when sound)
    bool unprintable;  // a byte outside printable ASCII came inside it
    checksum_verdict verdict;
    std::uint64_t line;  // the line it began on, from 1
};

// ---- Where a kind first happened ------------------------------------------------

// Characters kept of the sentence of a first occurrence, escaped.
constexpr std::size_t PROBLEM_TEXT = 112;
// Bytes of a sentence shown before "...".
constexpr std::size_t PROBLEM_SHOWN = 96;

struct problem_first {
    std::uint64_t line = 0;
    std::int64_t utc_ms = -1;  // the receiver's time there, or -1 before any
    problem_rule rule = problem_rule::unprintable;
    char text[PROBLEM_TEXT] = {};  // the sentence, bytes outside printable ASCII as \xHH
};

// `length` bytes of `text` fit for display, NUL-terminated: bytes outside
// printable ASCII and the backslash as \xHH, cut with "..." after
// PROBLEM_SHOWN bytes of it.
constexpr void escape_sentence(const char* text, std::size_t length, char (&out)[PROBLEM_TEXT]) {
    std::size_t o = 0;
    const std::size_t shown = length < PROBLEM_SHOWN ? length : PROBLEM_SHOWN;
    for (std::size_t i = 0; i < shown && o + 5 < PROBLEM_TEXT; ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (is_printable(b) && b != '\\') {
            out[o++] = static_cast<char>(b);
            continue;
        }
        out[o++] = '\\';
        out[o++] = 'x';
        out[o++] = hex_digit(b >> NIBBLE_BITS);
        out[o++] = hex_digit(b);
    }
    if (shown < length && o + 4 <= PROBLEM_TEXT)
        for (int k = 0; k < 3; ++k) out[o++] = '.';
    out[o] = '\0';
}

// ---- The layouts of the types ------------------------------------------------------

// What a field holds, as written.
enum class field_form : std::uint8_t {
    any,
    time,       // hhmmss, with a fraction or not
    date,       // ddmmyy
    latitude,   // ddmm.mmm
    longitude,  // dddmm.mmm
    decimal,    // a sign, digits and a point
    whole,      // digits
    letter,     // one of `letters`
    letters,    // a run of `letters` (GNS's mode, one per system)
    hex,        // one hex digit (NMEA 4.10's system and signal ids)
};
// What values a field may take beyond its form.
enum class field_range : std::uint8_t { none, course, speed, angle_elevation, angle_azimuth, zone, minute, day, month };

struct field_rule {
    field_form form = field_form::any;
    const char* letters = "";
    field_range range = field_range::none;
    problem_rule letter_rule = problem_rule::letter;  // the rule a wrong letter breaks
};

namespace conformance_fields {
constexpr field_rule ANY{};
constexpr field_rule TIME{.form = field_form::time};
constexpr field_rule DATE{.form = field_form::date};
constexpr field_rule LATITUDE{.form = field_form::latitude};
constexpr field_rule LONGITUDE{.form = field_form::longitude};
constexpr field_rule NS{.form = field_form::letter, .letters = "NS", .letter_rule = problem_rule::hemisphere};
constexpr field_rule EW{.form = field_form::letter, .letters = "EW", .letter_rule = problem_rule::hemisphere};
constexpr field_rule NUMBER{.form = field_form::decimal};
constexpr field_rule COUNT{.form = field_form::whole};
constexpr field_rule COURSE{.form = field_form::decimal, .range = field_range::course};
constexpr field_rule SPEED{.form = field_form::decimal, .range = field_range::speed};
constexpr field_rule STATUS{.form = field_form::letter, .letters = "AV"};
// The mode indicator of NMEA 2.3 and later (F, R and P from 4.0 on).
constexpr field_rule MODE{.form = field_form::letter, .letters = "ADEFMNPRS"};
constexpr field_rule GNS_MODE{.form = field_form::letters, .letters = "ADEFMNPRS"};
// NMEA 4.10's navigational status: safe, caution, unsafe, not valid.
constexpr field_rule NAV_STATUS{.form = field_form::letter, .letters = "SCUV"};
constexpr field_rule QUALITY{.form = field_form::letter, .letters = "012345678"};
constexpr field_rule SELECTION{.form = field_form::letter, .letters = "AM"};
constexpr field_rule FIX_MODE{.form = field_form::letter, .letters = "123"};
constexpr field_rule UNIT_T{.form = field_form::letter, .letters = "T"};
constexpr field_rule UNIT_M{.form = field_form::letter, .letters = "M"};
constexpr field_rule UNIT_N{.form = field_form::letter, .letters = "N"};
constexpr field_rule UNIT_K{.form = field_form::letter, .letters = "K"};
constexpr field_rule ID{.form = field_form::hex};
constexpr field_rule ELEVATION{.form = field_form::decimal, .range = field_range::angle_elevation};
constexpr field_rule AZIMUTH{.form = field_form::decimal, .range = field_range::angle_azimuth};
constexpr field_rule ZONE{.form = field_form::decimal, .range = field_range::zone};
constexpr field_rule ZONE_MINUTES{.form = field_form::whole, .range = field_range::minute};
constexpr field_rule DAY{.form = field_form::whole, .range = field_range::day};
constexpr field_rule MONTH{.form = field_form::whole, .range = field_range::month};
}  // namespace conformance_fields

// The field counts a layout allows, as bits: bit n for n fields after the
// address.
constexpr std::uint32_t field_counts(std::initializer_list<int> counts) {
    std::uint32_t bits = 0;
    for (int n : counts) bits |= 1u << n;
    return bits;
}

constexpr std::size_t LAYOUT_FIELDS = 18;

// A type's fields in every version 2.0 to 4.11, field 1 first.
struct sentence_layout {
    char type[TYPE_LENGTH + 1];
    std::uint32_t counts;
    std::array<field_rule, LAYOUT_FIELDS> fields;
    // GSV: the fields after the first `fixed` are groups of four (`fields`
    // `fixed` to `fixed` + 3), one signal id after the last group.
    int fixed = LAYOUT_FIELDS;
    int time_field = 0;  // the field of the UTC time, or 0
    // HDOP 0 with a fix: the HDOP field, the field that says the fix, and
    // its value for none.
    int hdop_field = 0;
    int fix_field = 0;
    char no_fix = '\0';
};

namespace conformance_fields {
// GSV's groups: the satellite's number, elevation, azimuth and SNR.
constexpr int GSV_FIXED = 3;
constexpr int GSV_GROUP = 4;
constexpr int GSA_FIRST_SATELLITE = 3;
constexpr int GSA_SATELLITES = 12;
constexpr int GSA_SYSTEM = 18;
}  // namespace conformance_fields

// The types checked field by field. RMC has 11 fields in 2.0, a mode in
// 2.3 and a navigational status in 4.10; GLL its time and status from 2.0
// and a mode from 2.3; VTG a mode from 2.3; GSA a system id and GNS a
// navigational status from 4.10; GSV 0 to 4 groups and from 4.10 a signal
// id after them.
constexpr std::array<sentence_layout, 9> LAYOUTS = [] {
    using namespace conformance_fields;
    std::array<sentence_layout, 9> l = {{
        {.type = "RMC",
         .counts = field_counts({11, 12, 13}),
         .fields = {{TIME, STATUS, LATITUDE, NS, LONGITUDE, EW, SPEED, COURSE, DATE, NUMBER, EW, MODE, NAV_STATUS}},
         .time_field = 1},
        {.type = "GGA",
         .counts = field_counts({14}),
         .fields = {{TIME, LATITUDE, NS, LONGITUDE, EW, QUALITY, COUNT, NUMBER, NUMBER, UNIT_M, NUMBER, UNIT_M, NUMBER,
                     COUNT}},
         .time_field = 1,
         .hdop_field = 8,
         .fix_field = 6,
         .no_fix = '0'},
        {.type = "GSA",
         .counts = field_counts({17, 18}),
         .fields = {{SELECTION, FIX_MODE, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT, COUNT,
                     COUNT, NUMBER, NUMBER, NUMBER, ID}},
         .hdop_field = 16,
         .fix_field = 2,
         .no_fix = '1'},
        {.type = "GSV",
         .counts = field_counts({3, 4, 7, 8, 11, 12, 15, 16, 19, 20}),
         .fields = {{COUNT, COUNT, COUNT, COUNT, ELEVATION, AZIMUTH, NUMBER}},
         .fixed = GSV_FIXED},
        {.type = "VTG",
         .counts = field_counts({8, 9}),
         .fields = {{COURSE, UNIT_T, COURSE, UNIT_M, SPEED, UNIT_N, SPEED, UNIT_K, MODE}}},
        {.type = "GLL",
         .counts = field_counts({6, 7}),
         .fields = {{LATITUDE, NS, LONGITUDE, EW, TIME, STATUS, MODE}},
         .time_field = 5},
        {.type = "ZDA",
         .counts = field_counts({6}),
         .fields = {{TIME, DAY, MONTH, COUNT, ZONE, ZONE_MINUTES}},
         .time_field = 1},
        {.type = "GNS",
         .counts = field_counts({11, 12, 13}),
         .fields = {{TIME, LATITUDE, NS, LONGITUDE, EW, GNS_MODE, COUNT, NUMBER, NUMBER, NUMBER, NUMBER, COUNT,
                     NAV_STATUS}},
         .time_field = 1},
        {.type = "GST",
         .counts = field_counts({8}),
         .fields = {{TIME, NUMBER, NUMBER, NUMBER, NUMBER, NUMBER, NUMBER, NUMBER}},
         .time_field = 1},
    }};
    return l;
}();

// The index in LAYOUTS of the type `name`.
constexpr int layout_named(const char* name) {
    for (std::size_t i = 0; i < LAYOUTS.size(); ++i)
        if (name[0] == LAYOUTS[i].type[0] && name[1] == LAYOUTS[i].type[1] && name[2] == LAYOUTS[i].type[2])
            return static_cast<int>(i);
    return -1;
}
constexpr int RMC_LAYOUT = layout_named("RMC"), GSA_LAYOUT = layout_named("GSA"), GSV_LAYOUT = layout_named("GSV"),
              ZDA_LAYOUT = layout_named("ZDA");

// The index in LAYOUTS of the type of the sentence `text`, or -1.
constexpr int layout_index(const char* text, std::size_t length) {
    if (length < HEADER_LENGTH || text[0] != START || is_proprietary(text, length)) return -1;
    if (length > HEADER_LENGTH && text[HEADER_LENGTH] != FIELD_SEPARATOR && text[HEADER_LENGTH] != CHECKSUM_MARK)
        return -1;
    return layout_named(text + 1 + TALKER_LENGTH);
}

// The talkers of NMEA 0183 up to 4.11, and the receivers' own BD and QZ
// that the standard once had or receivers use beside GB and GQ.
constexpr char KNOWN_TALKERS[] =
    "AB AD AG AI AN AP AR BD BI BN CA CD CR CS CT CV CX DE DF DU EC EI EP ER FD FE FI FS GA GB GI GL GN GP GQ HC HD HE "
    "HF HN HS II IN JA JB JC JD JE JF JG JH JI JJ JK JL JM JN JO JP JQ JR JS JT JU JV JW JX JY JZ LA LC MP MX NL NV NW "
    "OM OS QZ RA RB RC RI SA SC SD SG SI SN SS ST TC TI TR U0 U1 U2 U3 U4 U5 U6 U7 U8 U9 UP VA VD VM VR VS VW WD WI WL "
    "YB YC YD YF YL YP YR YT YV YX ZA ZC ZQ ZV";

// A talker's character as a bit of its row below: digits, then letters.
constexpr int talker_char_bit(char c) {
    constexpr int DIGITS = 10;
    if (is_digit(c)) return c - '0';
    return is_upper(c) ? DIGITS + (c - 'A') : -1;
}
// KNOWN_TALKERS by their first character: a bit for each second one.
constexpr std::array<std::uint64_t, 128> KNOWN_TALKER_ROWS = [] {
    std::array<std::uint64_t, 128> rows{};
    for (std::size_t i = 0; i + 1 < sizeof KNOWN_TALKERS; i += 3)
        rows[static_cast<std::size_t>(KNOWN_TALKERS[i])] |= std::uint64_t{1} << talker_char_bit(KNOWN_TALKERS[i + 1]);
    return rows;
}();

constexpr bool known_talker(char a, char b) {
    const int bit = talker_char_bit(b);
    const auto row = static_cast<std::uint8_t>(a);
    return bit >= 0 && row < KNOWN_TALKER_ROWS.size() && (KNOWN_TALKER_ROWS[row] >> bit & 1u) != 0;
}

static_assert(known_talker('G', 'P') && known_talker('Z', 'V') && !known_talker('I', 'M') && !known_talker('G', 'Y'));
static_assert(known_talker('U', '9') && known_talker('U', 'P') && !known_talker('U', 'A') && !known_talker('g', 'p'));

// NMEA 4.10's GNSS system ids of GSA, by their value.
constexpr std::array<gnss, 7> SYSTEM_IDS = {gnss::by_number, gnss::gps,  gnss::glonass, gnss::galileo,
                                            gnss::beidou,    gnss::qzss, gnss::navic};

// ---- The checker ----------------------------------------------------------------------

class conformance_checker {
public:
    // One sentence, as it ended.
    constexpr void add(const sentence_facts& s) {
        hits_ = 0;
        scan(s);
        const int layout = s.text[0] == START ? layout_index(s.text, s.length) : -1;
        const std::int64_t own = sentence_time(s, layout);
        if (own >= 0) now_ms_ = own;
        check_framing(s);
        // A damaged sentence is counted for its framing only.
        const bool damaged = s.cut || s.unprintable || s.end == line_end::none || s.verdict == checksum_verdict::bad ||
                             (s.verdict == checksum_verdict::none && good_seen_);
        if (s.verdict == checksum_verdict::good) good_seen_ = true;
        if (!damaged && s.text[0] == START && !is_proprietary(s.text, s.length)) check_talker();
        bool sound = !damaged;
        if (!damaged && layout >= 0) sound = check_layout(LAYOUTS[static_cast<std::size_t>(layout)]);
        if (layout == GSV_LAYOUT) gsv(s, sound);
        // A sentence's time counts when it is whole and its time is one.
        if (!damaged && layout >= 0 && LAYOUTS[static_cast<std::size_t>(layout)].time_field != 0)
            take_time(s, layout, own);
        if (sound && layout >= 0) follow(s, layout);
        commit(s);
    }
    // The end of the line: the epoch under way closes.
    constexpr void finish() { close_epoch(); }

    constexpr std::uint64_t count(problem_kind k) const { return counts_[static_cast<std::size_t>(k)]; }
    constexpr std::uint64_t rule_count(problem_rule r) const { return rule_counts_[static_cast<std::size_t>(r)]; }
    constexpr const problem_first& first(problem_kind k) const { return firsts_[static_cast<std::size_t>(k)]; }
    // Every breach of every kind.
    constexpr std::uint64_t total() const { return total_; }

private:
    static constexpr std::size_t TIMED_KEYS = 32;
    static constexpr std::size_t CYCLES = 12;
    static constexpr std::size_t CYCLE_SATELLITES = 40;
    static constexpr std::size_t EPOCH_GSAS = 8;
    static constexpr std::size_t INTERVALS = 8;
    static constexpr int USUAL_AFTER = 3;    // an interval seen this often is the usual one
    static constexpr int LEARNED_AFTER = 3;  // a type that brought a new time this often leads the epochs
    static constexpr std::int64_t INTERVAL_GRAIN_MS = 10;
    static constexpr int TENTHS = 10;  // 10%: an interval off the usual by more is irregular
    static constexpr std::size_t SATELLITE_WORDS = 16;
    static constexpr int MAX_SATELLITE = 1023;
    static constexpr std::size_t MAX_DATA_FIELDS = 40;
    // Fields kept from the scan: every one a layout looks at (a sentence
    // of more has no version's count); any further one is found again.
    static constexpr std::size_t FIELDS_KEPT = MAX_DATA_FIELDS + 1;

    // A time of day as a sentence gave it: its milliseconds, and the
    // decimals of its seconds.
    struct stamp {
        std::int64_t ms = -1;
        int decimals = 0;
    };
    // Two times are one when they agree to the decimals of the coarser: a
    // receiver may give one sentence's time to the millisecond and
    // another's to the hundredth, rounded or cut.
    static constexpr bool same(stamp a, stamp b) {
        constexpr std::int64_t DECIMAL_MS[] = {1000, 100, 10, 1};
        const int d = a.decimals < b.decimals ? a.decimals : b.decimals;
        const std::int64_t unit = DECIMAL_MS[d < 3 ? d : 3];
        const std::int64_t off = a.ms > b.ms ? a.ms - b.ms : b.ms - a.ms;
        return off < unit;
    }

    // ---- helpers of the sentence under way

    constexpr void hit(problem_rule r) { hits_ |= std::uint64_t{1} << static_cast<unsigned>(r); }

    // The UTC time of a sentence of a timed type (its layout `layout`), or -1.
    constexpr std::int64_t sentence_time(const sentence_facts& s, int layout) const {
        if (s.cut || s.unprintable || s.verdict == checksum_verdict::bad) return -1;
        if (layout < 0 || LAYOUTS[static_cast<std::size_t>(layout)].time_field == 0) return -1;
        return utc_ms_of_day(field(LAYOUTS[static_cast<std::size_t>(layout)].time_field));
    }

    // ---- the sentence read once

    // What a byte is to the checks, as bits.
    static constexpr std::uint8_t BYTE_OUTSIDE = 1;   // outside printable ASCII
    static constexpr std::uint8_t BYTE_RESERVED = 2;  // a delimiter that no field may hold
    static constexpr std::uint8_t BYTE_CARET = 4;     // reserved unless "^hh"
    static constexpr std::uint8_t BYTE_MARK = 8;      // the checksum's "*"
    static constexpr std::uint8_t BYTE_SEPARATOR = 16;
    static constexpr std::array<std::uint8_t, 256> BYTE_CLASS = [] {
        std::array<std::uint8_t, 256> classes{};
        for (std::size_t b = 0; b < classes.size(); ++b)
            if (!is_printable(static_cast<std::uint8_t>(b))) classes[b] = BYTE_OUTSIDE;
        for (const char c : {START, ENCAPSULATED_START, '\\', '~'})
            classes[static_cast<unsigned char>(c)] = BYTE_RESERVED;
        classes[static_cast<unsigned char>('^')] = BYTE_CARET;
        classes[static_cast<unsigned char>(CHECKSUM_MARK)] = BYTE_MARK;
        classes[static_cast<unsigned char>(FIELD_SEPARATOR)] = BYTE_SEPARATOR;
        return classes;
    }();

    // One pass over the sentence for every check of its bytes: whether one
    // is outside printable ASCII, whether its fields hold a reserved
    // character, and its fields up to the "*" (counted from the address as
    // field_at() counts them, for a sentence that begins with "$").
    constexpr void scan(const sentence_facts& s) {
        text_ = s.text;
        length_ = s.length;
        field_count_ = 0;
        reserved_ = false;
        unprintable_ = s.length > 0 && !is_printable(static_cast<std::uint8_t>(s.text[0]));
        std::size_t i = s.length > 0 ? 1 : 0;
        std::size_t start = i;
#if defined(__SSE2__)
        if (!std::is_constant_evaluated()) scan_blocks(s, i, start);
#endif
        for (; i < s.length; ++i) {
            const std::uint8_t c = BYTE_CLASS[static_cast<std::uint8_t>(s.text[i])];
            if (c == 0) continue;
            if ((c & BYTE_MARK) != 0) break;
            if ((c & BYTE_SEPARATOR) != 0) {
                keep_field(start, i);
                start = i + 1;
            } else if ((c & BYTE_OUTSIDE) != 0) {
                unprintable_ = true;
            } else if ((c & BYTE_RESERVED) != 0 || !caret_escape(s, i)) {
                reserved_ = true;
            }
        }
        keep_field(start, i);
        for (; i < s.length; ++i)
            if (!is_printable(static_cast<std::uint8_t>(s.text[i]))) unprintable_ = true;
    }
#if defined(__SSE2__)
    // The scan sixteen bytes a step from `i`, the fields from `start`, up to
    // the block that holds the "*" or a "^" (whose next bytes say what it
    // is), or the last whole block: the rest goes byte by byte.
    void scan_blocks(const sentence_facts& s, std::size_t& i, std::size_t& start) {
        constexpr std::size_t BLOCK = sizeof(__m128i);
        constexpr char PRINTABLE_SPAN = '~' - ' ';
        const auto of = [](char c) { return _mm_set1_epi8(c); };
        for (; i + BLOCK <= s.length; i += BLOCK) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.text + i));
            const auto bits = [&](__m128i matches) { return static_cast<unsigned>(_mm_movemask_epi8(matches)); };
            const auto equal = [&](char c) { return _mm_cmpeq_epi8(block, of(c)); };
            if (bits(_mm_or_si128(equal(CHECKSUM_MARK), equal('^'))) != 0) return;
            const __m128i from_space = _mm_sub_epi8(block, of(' '));
            if (bits(_mm_cmpeq_epi8(_mm_min_epu8(from_space, of(PRINTABLE_SPAN)), from_space)) != 0xFFFF)
                unprintable_ = true;
            if (bits(_mm_or_si128(_mm_or_si128(equal(START), equal(ENCAPSULATED_START)),
                                  _mm_or_si128(equal('\\'), equal('~')))) != 0)
                reserved_ = true;
            for (unsigned separators = bits(equal(FIELD_SEPARATOR)); separators != 0; separators &= separators - 1) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(separators));
                keep_field(start, at);
                start = at + 1;
            }
        }
    }
#endif
    // NMEA 3.0's "^hh" at `i` is an escape; a bare "^" is reserved.
    static constexpr bool caret_escape(const sentence_facts& s, std::size_t i) {
        return i + 2 < s.length && hex_digit_value(s.text[i + 1]) >= 0 && hex_digit_value(s.text[i + 2]) >= 0;
    }
    constexpr void keep_field(std::size_t start, std::size_t end) {
        if (field_count_ < FIELDS_KEPT) fields_[field_count_] = {text_ + start, end - start};
        ++field_count_;
    }
    // Field `index` of the sentence under way, as field_at() gives it.
    constexpr field_view field(int index) const {
        const auto i = static_cast<std::size_t>(index);
        if (index < 0 || i >= field_count_) return {nullptr, 0};
        return i < FIELDS_KEPT ? fields_[i] : field_at(text_, length_, index);
    }

    // The tally of the sentence under way: each kind it breached once.
    // Where a sentence came, for a breach found later: its bytes kept as
    // they came, escaped only when a breach is recorded there.
    struct place {
        std::uint64_t line = 0;
        std::int64_t utc_ms = -1;
        std::size_t length = 0;  // the sentence's, of which the bytes shown are kept
        std::array<char, PROBLEM_SHOWN> text{};
    };
    // The place of the sentence under way.
    constexpr place here(const sentence_facts& s) const {
        place p;
        p.line = s.line;
        p.utc_ms = now_ms_;
        p.length = s.length;
        const std::size_t kept = s.length < PROBLEM_SHOWN ? s.length : PROBLEM_SHOWN;
        for (std::size_t i = 0; i < kept; ++i) p.text[i] = s.text[i];
        return p;
    }
    static constexpr problem_first first_at(const place& p) {
        problem_first f;
        f.line = p.line;
        f.utc_ms = p.utc_ms;
        escape_sentence(p.text.data(), p.length, f.text);
        return f;
    }

    // The rules of each kind, as bits of `hits_`.
    static constexpr std::array<std::uint64_t, PROBLEM_KINDS> KIND_RULES = [] {
        std::array<std::uint64_t, PROBLEM_KINDS> rules{};
        for (std::size_t r = 0; r < PROBLEM_RULES; ++r)
            rules[static_cast<std::size_t>(RULE_INFO[r].kind)] |= std::uint64_t{1} << r;
        return rules;
    }();
    static_assert(PROBLEM_RULES <= 64, "a bit of hits_ for each rule");

    constexpr void commit(const sentence_facts& s) {
        if (hits_ == 0) return;
        for (std::uint64_t h = hits_; h != 0; h &= h - 1) ++rule_counts_[static_cast<std::size_t>(std::countr_zero(h))];
        // Each kind once, shown at its first rule.
        for (std::size_t k = 0; k < PROBLEM_KINDS; ++k) {
            const std::uint64_t of_kind = hits_ & KIND_RULES[k];
            if (of_kind == 0) continue;
            ++counts_[k];
            ++total_;
            note_first(static_cast<problem_rule>(std::countr_zero(of_kind)), s.line, now_ms_, s.text, s.length);
        }
        hits_ = 0;
    }
    // A breach found apart from the sentence under way, with its own place.
    constexpr void record(problem_rule r, const place& where) {
        ++rule_counts_[static_cast<std::size_t>(r)];
        const auto k = static_cast<std::size_t>(RULE_INFO[static_cast<std::size_t>(r)].kind);
        ++counts_[k];
        ++total_;
        if (counts_[k] == 1 || where.line < firsts_[k].line) {
            firsts_[k] = first_at(where);
            firsts_[k].rule = r;
        }
    }
    constexpr void note_first(problem_rule r, std::uint64_t line, std::int64_t ms, const char* text,
                              std::size_t length) {
        const auto k = static_cast<std::size_t>(RULE_INFO[static_cast<std::size_t>(r)].kind);
        if (counts_[k] != 1 && line >= firsts_[k].line) return;
        problem_first& f = firsts_[k];
        f.line = line;
        f.utc_ms = ms;
        f.rule = r;
        escape_sentence(text, length, f.text);
    }
    // ---- framing

    constexpr void check_framing(const sentence_facts& s) {
        const bool unprintable = s.unprintable || unprintable_;
        if (unprintable) hit(problem_rule::unprintable);
        // A sentence that a byte outside printable ASCII broke off has no
        // line end and no checksum of its own to judge.
        if (!s.unprintable) {
            if (s.end == line_end::none) hit(problem_rule::no_line_end);
            if (s.verdict == checksum_verdict::bad) hit(problem_rule::bad_checksum);
            if (s.verdict == checksum_verdict::none && good_seen_) hit(problem_rule::missing_checksum);
        }
        if (s.verdict == checksum_verdict::good && !s.cut && !unprintable && s.length >= 3) {
            const char* digits = s.text + s.length - 2;
            for (int d = 0; d < 2; ++d)
                if (digits[d] >= 'a' && digits[d] <= 'f') hit(problem_rule::lower_checksum);
        }
        if (s.starts > 1) hit(problem_rule::doubled_start);
        // Reserved characters: delimiters, and "^" but as "^hh", NMEA 3.0's
        // escape of one.
        if (reserved_) hit(problem_rule::reserved_char);
        if (s.bytes + 2 > MAX_SENTENCE) hit(problem_rule::overlong);
        if (s.end == line_end::cr || s.end == line_end::lf) hit(problem_rule::line_end);
    }

    // ---- talkers

    // Of a sentence that begins with "$": its address is field 0.
    constexpr void check_talker() {
        if (field(ADDRESS_FIELD).length != TALKER_LENGTH + TYPE_LENGTH) {
            hit(problem_rule::address);
            return;
        }
        if (!known_talker(text_[1], text_[2])) hit(problem_rule::unknown_talker);
    }

    // ---- layout and values

    // The rule of field `i` (from 1) of a sentence of `n` fields.
    static constexpr field_rule rule_of(const sentence_layout& l, int i, int n) {
        if (i <= l.fixed) return l.fields[static_cast<std::size_t>(i - 1)];
        using conformance_fields::GSV_GROUP;
        const int in_group = (i - l.fixed - 1) % GSV_GROUP;
        // The lone field after the last group is NMEA 4.10's signal id.
        if (i == n && in_group == 0) return conformance_fields::ID;
        return l.fields[static_cast<std::size_t>(l.fixed + in_group)];
    }

    static constexpr bool whole_form(field_view f) {
        for (std::size_t i = 0; i < f.length; ++i)
            if (!is_digit(f.text[i])) return false;
        return true;
    }
    static constexpr bool has_letter(const char* letters, char c) {
        for (; *letters != '\0'; ++letters)
            if (*letters == c) return true;
        return false;
    }

    // A field's form, then its values; true when its form is sound.
    constexpr bool check_field(const field_rule& r, field_view f) {
        if (f.length == 0) return true;
        double v = 0;
        switch (r.form) {
        case field_form::any:
            return true;
        case field_form::time: {
            bool fraction_ok = f.length == TIME_DIGITS || f.text[TIME_DIGITS] == '.';
            for (std::size_t i = TIME_DIGITS + 1; i < f.length; ++i) fraction_ok = fraction_ok && is_digit(f.text[i]);
            if (f.length < TIME_DIGITS || !fraction_ok || !whole_form({f.text, TIME_DIGITS})) {
                hit(problem_rule::not_a_time);
                return false;
            }
            if (two_digits(f.text) >= HOURS_PER_DAY || two_digits(f.text + 2) >= MINUTES_PER_HOUR ||
                two_digits(f.text + 4) > LAST_SECOND)
                hit(problem_rule::time_value);
            return true;
        }
        case field_form::date: {
            if (f.length != 6 || !whole_form(f)) {
                hit(problem_rule::not_a_time);
                return false;
            }
            const int y = two_digits(f.text + 4);
            if (!date_valid(y < CENTURY_PIVOT ? 2000 + y : 1900 + y, two_digits(f.text + 2), two_digits(f.text)))
                hit(problem_rule::date_value);
            return true;
        }
        case field_form::latitude:
        case field_form::longitude: {
            // A sign, digits and a point: read as its value, in one pass.
            if (f.text[0] == '-' || f.text[0] == '+' || !decimal_value(f, v)) {
                hit(problem_rule::not_a_number);
                return false;
            }
            const bool latitude = r.form == field_form::latitude;
            // Checked before the cast: a field of many digits is out of range.
            if (v >= (MAX_LONGITUDE + 1) * 100) {
                hit(latitude ? problem_rule::latitude : problem_rule::longitude);
                return true;
            }
            const double degrees = static_cast<double>(static_cast<std::int64_t>(v / 100));
            const double minutes = v - degrees * 100;
            if (minutes >= MINUTES_PER_DEGREE) hit(problem_rule::minutes);
            if (degrees + minutes / MINUTES_PER_DEGREE > (latitude ? MAX_LATITUDE : MAX_LONGITUDE))
                hit(latitude ? problem_rule::latitude : problem_rule::longitude);
            return true;
        }
        case field_form::decimal:
            if (!decimal_value(f, v)) {
                hit(problem_rule::not_a_number);
                return false;
            }
            check_range(r.range, v);
            return true;
        case field_form::whole:
            if (!whole_form(f)) {
                hit(problem_rule::not_a_number);
                return false;
            }
            decimal_value(f, v);
            check_range(r.range, v);
            return true;
        case field_form::letter:
            if (f.length != 1 || !has_letter(r.letters, f.text[0])) {
                hit(r.letter_rule);
                return false;
            }
            return true;
        case field_form::letters:
            for (std::size_t i = 0; i < f.length; ++i)
                if (!has_letter(r.letters, f.text[i])) {
                    hit(r.letter_rule);
                    return false;
                }
            return true;
        case field_form::hex:
            if (f.length != 1 || hex_digit_value(f.text[0]) < 0) {
                hit(problem_rule::not_a_number);
                return false;
            }
            return true;
        }
        return true;
    }
    constexpr void check_range(field_range r, double v) {
        constexpr double FULL_CIRCLE = 360, RIGHT_ANGLE = 90, ZONE_HOURS = 13, LAST_MINUTE = 59, LAST_DAY = 31,
                         LAST_MONTH = 12;
        switch (r) {
        case field_range::none:
            return;
        case field_range::course:
            if (v < 0 || v >= FULL_CIRCLE) hit(problem_rule::course);
            return;
        case field_range::speed:
            if (v < 0) hit(problem_rule::speed);
            return;
        case field_range::angle_elevation:
            if (v < -RIGHT_ANGLE || v > RIGHT_ANGLE) hit(problem_rule::satellite_angle);
            return;
        case field_range::angle_azimuth:
            if (v < 0 || v >= FULL_CIRCLE) hit(problem_rule::satellite_angle);
            return;
        case field_range::zone:
            if (v < -ZONE_HOURS || v > ZONE_HOURS) hit(problem_rule::time_value);
            return;
        case field_range::minute:
            if (v > LAST_MINUTE) hit(problem_rule::time_value);
            return;
        case field_range::day:
            if (v < 1 || v > LAST_DAY) hit(problem_rule::date_value);
            return;
        case field_range::month:
            if (v < 1 || v > LAST_MONTH) hit(problem_rule::date_value);
            return;
        }
    }

    // The sentence's fields against its type's layout; true when they are
    // all of their forms.
    constexpr bool check_layout(const sentence_layout& l) {
        // The separators before the "*".
        const int n = static_cast<int>(field_count_) - 1;
        // The layouts' counts are bits of 32: a sentence of more fields than
        // that has a count no version has.
        constexpr int COUNT_BITS = 32;
        if (n >= static_cast<int>(MAX_DATA_FIELDS) || n >= COUNT_BITS || (l.counts >> n & 1u) == 0) {
            hit(problem_rule::field_count);
            return false;
        }
        bool sound = true;
        for (int i = 1; i <= n; ++i)
            if (!check_field(rule_of(l, i, n), field(i))) sound = false;
        if (l.hdop_field != 0 && sound) {
            const field_view fix = field(l.fix_field);
            const field_view hdop = field(l.hdop_field);
            double h = 0;
            if (fix.length == 1 && fix.text[0] != l.no_fix && decimal_value(hdop, h) && h == 0)
                hit(problem_rule::hdop_zero);
        }
        return sound;
    }

    // ---- GSV cycles

    struct cycle {
        char talker[TALKER_LENGTH] = {};
        bool open = false;  // a cycle is under way: its message 1 came
        int total = 0, next = 0, in_view = 0, listed = 0;
        int satellites = 0;
        std::array<std::int16_t, CYCLE_SATELLITES> numbers{};
        place last{};  // its latest message
    };

    constexpr cycle& cycle_of(const char* talker) {
        for (cycle& c : cycles_)
            if (c.talker[0] == talker[0] && c.talker[1] == talker[1]) return c;
        for (cycle& c : cycles_)
            if (c.talker[0] == '\0') {
                c.talker[0] = talker[0];
                c.talker[1] = talker[1];
                return c;
            }
        return cycles_[CYCLES - 1];
    }

    // A GSV: its place in its talker's cycle. One that is not sound
    // leaves its talker's cycle unknown until its next message 1.
    constexpr void gsv(const sentence_facts& s, bool sound) {
        cycle& c = cycle_of(s.text + 1);
        const int total = whole_value(field(1));
        const int number = whole_value(field(2));
        const int in_view = whole_value(field(3));
        if (!sound || total < 1 || number < 1) {
            c.open = false;
            return;
        }
        if (number == 1) {
            // Shown at the last message the cut cycle brought.
            if (c.open) record(problem_rule::gsv_cut, c.last);
            c.open = true;
            c.total = total;
            c.in_view = in_view;
            c.next = 1;
            c.listed = 0;
            c.satellites = 0;
        } else if (!c.open) {
            return;  // the line began inside a cycle, or after a damaged one
        }
        if (number != c.next || number > total) {
            hit(problem_rule::gsv_order);
            c.open = false;
            return;
        }
        if (total != c.total || in_view != c.in_view) hit(problem_rule::gsv_total);
        c.last = here(s);
        const gnss system = talker_system(s.text + 1);
        for (int f = conformance_fields::GSV_FIXED + 1;; f += conformance_fields::GSV_GROUP) {
            const field_view prn = field(f);
            if (prn.text == nullptr || field(f + 1).text == nullptr) break;
            // A group of empty fields is padding; one with any field is an
            // entry, its number given or not.
            bool entry = false;
            for (int g = 0; g < conformance_fields::GSV_GROUP; ++g) entry = entry || field(f + g).length != 0;
            if (!entry) continue;
            ++c.listed;
            const int n = whole_value(prn);
            if (n < 0) continue;
            const std::int32_t gp = gp_number(system, n);
            if (c.satellites < static_cast<int>(CYCLE_SATELLITES) && gp <= MAX_SATELLITE)
                c.numbers[static_cast<std::size_t>(c.satellites++)] = static_cast<std::int16_t>(gp);
        }
        ++c.next;
        if (number < c.total) return;
        // The cycle is whole: its count against its list, its satellites for
        // the epoch's GSA.
        c.open = false;
        if (c.listed != c.in_view) hit(problem_rule::gsv_in_view);
        for (int i = 0; i < c.satellites; ++i) {
            const auto gp = static_cast<std::size_t>(c.numbers[static_cast<std::size_t>(i)]);
            listed_[gp / 64] |= std::uint64_t{1} << (gp % 64);
            covered_ |= 1u << static_cast<unsigned>(system_of_gp_number(c.numbers[static_cast<std::size_t>(i)]));
        }
    }

    static constexpr gnss talker_system(const char* talker) {
        const int index = receiver_talker_index(talker[0], talker[1]);
        return index < 0 ? gnss::by_number : RECEIVER_TALKERS[static_cast<std::size_t>(index)].system;
    }

    // ---- epochs

    struct stored_gsa {
        place where{};
        gnss system = gnss::by_number;
        std::array<std::int16_t, conformance_fields::GSA_SATELLITES> numbers{};
        int count = 0;
    };
    struct interval_seen {
        std::int64_t ms = 0;
        int count = 0;
        place first{};
    };

    // The index of a timed (talker, type) among those seen.
    constexpr int timed_key(const char* text, int layout) {
        const auto key = static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16 |
                         static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8 |
                         static_cast<std::uint32_t>(layout + 1);
        for (std::size_t i = 0; i < key_count_; ++i)
            if (keys_[i] == key) return static_cast<int>(i);
        if (key_count_ == TIMED_KEYS) return static_cast<int>(TIMED_KEYS - 1);
        keys_[key_count_] = key;
        return static_cast<int>(key_count_++);
    }

    // The time `ms` of a whole sentence, as sentence_time() read it.
    constexpr void take_time(const sentence_facts& s, int layout, std::int64_t ms) {
        const field_view f = field(LAYOUTS[static_cast<std::size_t>(layout)].time_field);
        const int decimals = f.length > TIME_DIGITS + 1 ? static_cast<int>(f.length - TIME_DIGITS - 1) : 0;
        if (ms >= 0) timed(s, layout, {ms, decimals});
    }

    // A sound sentence of a known type: its talker, its GSV's systems, its
    // GSA, its date.
    constexpr void follow(const sentence_facts& s, int layout) {
        const gnss system = talker_system(s.text + 1);
        if (system != gnss::by_number) mark_system(system, s.text + 1);
        if (layout == GSV_LAYOUT) {
            for (int f = conformance_fields::GSV_FIXED + 1;; f += conformance_fields::GSV_GROUP) {
                const field_view prn = field(f);
                if (prn.text == nullptr) break;
                const int n = whole_value(prn);
                if (n > 0 && system == gnss::by_number) {
                    const gnss of = system_of_gp_number(n);
                    if (of != gnss::by_number) mark_system(of, s.text + 1);
                }
            }
        }
        if (layout == GSA_LAYOUT) keep_gsa(s, system);
        if (layout == RMC_LAYOUT || layout == ZDA_LAYOUT) dates(s, layout == RMC_LAYOUT);
    }

    // Two talkers for one system in one epoch.
    constexpr void mark_system(gnss system, const char* talker) {
        char(&t)[TALKER_LENGTH] = system_talkers_[static_cast<std::size_t>(system)];
        if (t[0] == '\0') {
            t[0] = talker[0];
            t[1] = talker[1];
            return;
        }
        if (t[0] != talker[0] || t[1] != talker[1]) hit(problem_rule::two_talkers);
    }

    constexpr void keep_gsa(const sentence_facts& s, gnss talker) {
        if (gsa_count_ == EPOCH_GSAS) return;
        stored_gsa& g = gsas_[gsa_count_++];
        g = stored_gsa{};
        g.where = here(s);
        g.system = talker;
        const field_view id = field(conformance_fields::GSA_SYSTEM);
        const int value = id.length == 1 ? hex_digit_value(id.text[0]) : -1;
        if (value > 0 && value < static_cast<int>(SYSTEM_IDS.size()))
            g.system = SYSTEM_IDS[static_cast<std::size_t>(value)];
        for (int i = 0; i < conformance_fields::GSA_SATELLITES; ++i) {
            const int n = whole_value(field(conformance_fields::GSA_FIRST_SATELLITE + i));
            if (n > 0) g.numbers[static_cast<std::size_t>(g.count++)] = static_cast<std::int16_t>(n);
        }
    }

    // RMC's and ZDA's dates at one time.
    constexpr void dates(const sentence_facts& s, bool rmc) {
        const fix_report r = read_fix_fields(s.text, s.length, [this](int index) { return field(index); });
        if (r.utc_ms < 0 || !r.date.known()) return;
        dated& mine = rmc ? rmc_date_ : zda_date_;
        const dated& other = rmc ? zda_date_ : rmc_date_;
        mine = {r.utc_ms, r.date};
        if (other.ms == r.utc_ms && !(other.date == r.date)) hit(problem_rule::dates_disagree);
    }

    // A sentence with a time. An epoch begins at the type that leads the
    // receiver's epochs, at a type that this epoch already brought, or at a
    // time half the usual interval or more ahead of it. The leading type is
    // the first to bring a new time LEARNED_AFTER times: a line that begins
    // inside an epoch shows another type's time moving once. Until it is
    // known, an epoch begins at any new time, and the rate is not judged.
    // A sentence with another time than its epoch's is judged when the next
    // epoch begins: when it had that epoch's time, the receiver has changed
    // the order of its sentences, and its type leads from then on.
    constexpr void timed(const sentence_facts& s, int layout, stamp t) {
        const std::size_t known_keys = key_count_;
        const int key = timed_key(s.text, layout);
        // A type never seen before with a new time begins an epoch, as a
        // receiver that changes its talker (GP to GN) begins one.
        const bool fresh = key_count_ != known_keys;
        const std::uint32_t bit = 1u << static_cast<unsigned>(key);
        if (leading_ < 0 && last_.ms >= 0 && !same(t, last_) &&
            ++moves_[static_cast<std::size_t>(key)] == LEARNED_AFTER)
            leading_ = key;
        last_ = t;
        const bool led = leading_ >= 0;
        // Half the usual interval or more ahead of its epoch, a time is the
        // next epoch's, whatever the type (a capture of selected lines, a
        // multiplexer's relays); a smaller difference is one epoch's.
        const std::int64_t ahead = after(t, epoch_);
        const bool far_ahead = epoch_.ms >= 0 && ahead * 2 >= (usual_ms_ > 0 ? usual_ms_ : MS_PER_SECOND);
        const bool starts = epoch_.ms < 0 || (epoch_keys_ & bit) != 0 || far_ahead ||
                            (led && !fresh ? key == leading_ && !same(t, epoch_) : !same(t, epoch_));
        if (!starts) {
            epoch_keys_ |= bit;
            if (!same(t, epoch_) && led && odd_key_ < 0) {
                odd_key_ = key;
                odd_ = t;
                odd_where_ = here(s);
            }
            return;
        }
        bool reordered = false;
        if (odd_key_ >= 0) {
            reordered = same(odd_, t);
            if (reordered)
                leading_ = odd_key_;
            else
                record(problem_rule::epoch_times, odd_where_);
            odd_key_ = -1;
        }
        close_epoch();
        const stamp previous = epoch_;
        // The rate is judged once the leading type is known: both ends of
        // an interval began as the receiver begins them.
        const bool paced = led && epoch_led_;
        epoch_ = t;
        epoch_keys_ = bit;
        epoch_led_ = led;
        if (previous.ms < 0 || reordered) return;
        const std::int64_t back = after(t, previous);
        if (back <= 0 || (back < MS_PER_SECOND && same(t, previous))) {
            hit(problem_rule::backwards);
            return;
        }
        if (paced) rate(back, s);
    }

    // The milliseconds from `from` to `t`, across midnight and a leap
    // second (23:59:60 is the second before midnight).
    static constexpr std::int64_t after(stamp t, stamp from) {
        std::int64_t interval = t.ms - from.ms;
        if (interval < -MS_PER_DAY / 2) {
            interval += MS_PER_DAY;
            // From a leap second, midnight is a second further on.
            if (from.ms >= MS_PER_DAY) interval += MS_PER_SECOND;
        }
        return interval;
    }

    // The epochs' intervals against the usual one, once one is.
    constexpr void rate(std::int64_t interval, const sentence_facts& s) {
        const std::int64_t grain = (interval + INTERVAL_GRAIN_MS / 2) / INTERVAL_GRAIN_MS * INTERVAL_GRAIN_MS;
        if (usual_ms_ > 0) {
            if (irregular(grain)) hit(problem_rule::irregular);
            return;
        }
        interval_seen* slot = nullptr;
        for (std::size_t i = 0; i < interval_count_; ++i)
            if (intervals_[i].ms == grain) slot = &intervals_[i];
        if (slot == nullptr) {
            if (interval_count_ == INTERVALS) return;
            slot = &intervals_[interval_count_++];
            *slot = interval_seen{.ms = grain, .count = 0, .first = here(s)};
        }
        if (++slot->count < USUAL_AFTER) return;
        // The usual interval is known: the ones before that were off it
        // are counted now, where each first came.
        usual_ms_ = grain;
        for (std::size_t i = 0; i < interval_count_; ++i)
            if (irregular(intervals_[i].ms))
                for (int n = 0; n < intervals_[i].count; ++n) record(problem_rule::irregular, intervals_[i].first);
    }
    constexpr bool irregular(std::int64_t ms) const {
        const std::int64_t off = ms > usual_ms_ ? ms - usual_ms_ : usual_ms_ - ms;
        return off * TENTHS > usual_ms_;
    }

    // The epoch under way ends: its GSA against its GSV, then all anew.
    constexpr void close_epoch() {
        for (std::size_t i = 0; i < gsa_count_; ++i) {
            const stored_gsa& g = gsas_[i];
            for (int k = 0; k < g.count; ++k) {
                const std::int32_t gp = gp_number(g.system, g.numbers[static_cast<std::size_t>(k)]);
                const gnss of = system_of_gp_number(gp);
                if (of == gnss::by_number || gp > MAX_SATELLITE || (covered_ >> static_cast<unsigned>(of) & 1u) == 0)
                    continue;
                const auto at = static_cast<std::size_t>(gp);
                if ((listed_[at / 64] >> (at % 64) & 1u) == 0) {
                    record(problem_rule::gsa_unlisted, g.where);
                    break;
                }
            }
        }
        gsa_count_ = 0;
        listed_ = {};
        covered_ = 0;
        system_talkers_ = {};
    }

    struct dated {
        std::int64_t ms = -1;
        utc_date date{};
    };

    std::array<std::uint64_t, PROBLEM_KINDS> counts_{};
    std::uint64_t total_ = 0;  // of counts_
    std::array<std::uint64_t, PROBLEM_RULES> rule_counts_{};
    std::array<problem_first, PROBLEM_KINDS> firsts_{};
    std::uint64_t hits_ = 0;  // the rules the sentence under way breaks
    // The sentence under way as scan() read it.
    const char* text_ = nullptr;
    std::size_t length_ = 0;
    std::array<field_view, FIELDS_KEPT> fields_{};
    std::size_t field_count_ = 0;  // its fields up to the "*", kept or not
    bool unprintable_ = false;     // a byte of it is outside printable ASCII
    bool reserved_ = false;        // its fields hold a reserved character
    bool good_seen_ = false;
    std::int64_t now_ms_ = -1;  // the receiver's latest time
    std::array<cycle, CYCLES> cycles_{};
    // The epoch under way.
    stamp epoch_{};
    std::uint32_t epoch_keys_ = 0;
    std::array<std::uint32_t, TIMED_KEYS> keys_{};
    std::size_t key_count_ = 0;
    std::array<int, TIMED_KEYS> moves_{};  // how often each timed type brought a new time, while learning
    stamp last_{};                         // the time of the last sentence with one
    bool epoch_led_ = false;               // the epoch under way began once the leading type was known // the type
                                           // that began the epoch under way
    // The first sentence of the epoch under way with another time, its type
    // (-1: none) and where it came.
    int odd_key_ = -1;
    stamp odd_{};
    place odd_where_{};
    int leading_ = -1;
    std::array<stored_gsa, EPOCH_GSAS> gsas_{};
    std::size_t gsa_count_ = 0;
    std::array<std::uint64_t, SATELLITE_WORDS> listed_{};
    unsigned covered_ = 0;
    std::array<char[TALKER_LENGTH], GNSS_COUNT> system_talkers_{};
    dated rmc_date_{}, zda_date_{};
    std::array<interval_seen, INTERVALS> intervals_{};
    std::size_t interval_count_ = 0;
    std::int64_t usual_ms_ = 0;
};

// ---- Fed from a stored capture's framing ----------------------------------------------

// The checker fed from a stored capture's framing (sentence_reader): a
// sentence that a CR ended waits for the byte after it, known once the next
// sentence ends or the capture does.
template <std::size_t SIZE>
class capture_conformance {
public:
    // From the reader's `ended()`.
    constexpr void ended(const sentence_reader<SIZE>& r) {
        settle(r);
        take(r, false);
    }
    // From the reader's `broken()`.
    constexpr void broken(const sentence_reader<SIZE>& r) {
        settle(r);
        take(r, true);
    }
    // After each byte the reader took: a sentence that a CR ended is checked
    // as soon as the byte after its CR is known, as a live line needs.
    constexpr void took(const sentence_reader<SIZE>& r) {
        if (pending_ && r.after_its_cr() != after_cr::waiting) settle(r);
    }
    // After the reader's `end()`.
    constexpr void finish(const sentence_reader<SIZE>& r) {
        settle(r);
        checker_.finish();
    }
    constexpr const conformance_checker& checker() const { return checker_; }

private:
    using after_cr = typename sentence_reader<SIZE>::after_cr;

    // The sentence that waited for the byte after its CR. A capture that
    // ends between the CR and the LF was cut there, not sent so.
    constexpr void settle(const sentence_reader<SIZE>& r) {
        if (!pending_) return;
        pending_ = false;
        facts_.end = r.after_its_cr() == after_cr::other ? line_end::cr : line_end::cr_lf;
        facts_.text = text_.data();
        checker_.add(facts_);
    }
    constexpr void take(const sentence_reader<SIZE>& r, bool broken) {
        const int extra = r.starts() > 1 ? r.starts() - 1 : 0;
        facts_ = sentence_facts{.text = r.text(),
                                .length = r.length(),
                                .bytes = r.span() - static_cast<std::uint64_t>(extra),
                                .cut = r.overlong(),
                                .end = line_end::none,
                                .starts = r.starts(),
                                .unprintable = broken,
                                .verdict = r.verdict(),
                                .line = r.line()};
        if (!broken && r.ended_by() == static_cast<std::uint8_t>(CR)) {
            for (std::size_t i = 0; i < facts_.length; ++i) text_[i] = facts_.text[i];
            pending_ = true;
            return;
        }
        if (!broken && r.ended_by() == static_cast<std::uint8_t>(LF)) facts_.end = line_end::lf;
        checker_.add(facts_);
    }

    conformance_checker checker_;
    sentence_facts facts_{};
    std::array<char, SIZE> text_{};
    bool pending_ = false;
};

}  // namespace nmea0183
