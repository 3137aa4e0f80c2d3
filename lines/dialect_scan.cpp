// The dialect adapter's byte scan: line ends completed, receivers' talkers
// made GP, the satellites-in-view sentences of an epoch gathered for the
// merge and the merged cycle put out when the epoch ends.
#include "lines/dialect_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "nmea0183/nmea0183.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t CR = '\r';
constexpr std::uint8_t LF = '\n';
constexpr int NO_SIGNAL = gsv_merge::NO_SIGNAL;
// A GSV sentence of 255 characters has at most this many fields.
constexpr std::size_t GSV_FIELDS_MAX = DIALECT_LINE_MAX / 2 + 1;
// Total, message number and satellites in view come before the satellites.
constexpr std::size_t GSV_HEADER_FIELDS = gsv_merge::HEADER_FIELDS;
constexpr std::size_t FIELDS_PER_SATELLITE = gsv_merge::FIELDS_PER_SATELLITE;

using field_span = dialect_field;

// The receivers' talkers. Entry 0, GP, is the one the program reads; the
// others are given it.
constexpr int GP_TALKER = 0;
constexpr const auto& TALKERS = nmea0183::RECEIVER_TALKERS;
static_assert(TALKERS[GP_TALKER].id[0] == 'G' && TALKERS[GP_TALKER].id[1] == 'P');
static_assert(TALKERS.size() <= 16, "one bit per talker in talkers_changed_");
// Bit c - 'A' for every letter a receiver's talker begins with.
constexpr std::uint32_t TALKER_INITIALS = [] {
    std::uint32_t bits = 0;
    for (const nmea0183::receiver_talker& t : TALKERS) bits |= 1u << (t.id[0] - 'A');
    return bits;
}();

// The sentence types the program knows (its decoders and its sentence log).
constexpr std::size_t TYPE_LENGTH = nmea0183::TYPE_LENGTH;
constexpr const auto& KNOWN_TYPES = nmea0183::MONITOR_TYPES;
constexpr std::array<char, TYPE_LENGTH> GSV_TYPE = {'G', 'S', 'V'};
static_assert(std::find(KNOWN_TYPES.begin(), KNOWN_TYPES.end(), GSV_TYPE) != KNOWN_TYPES.end(), "a GSV is typed");

// The index of the talker of `a` `b` in the table, or -1.
int find_talker(std::uint8_t a, std::uint8_t b) {
    if (a < 'A' || a > 'Z' || !(TALKER_INITIALS >> (a - 'A') & 1u)) return -1;
    return nmea0183::receiver_talker_index(static_cast<char>(a), static_cast<char>(b));
}

// True when the three bytes at `type` are a type the program knows.
bool known_type(const std::uint8_t* type) {
    for (const auto& known : KNOWN_TYPES)
        if (known[0] == type[0] && known[1] == type[1] && known[2] == type[2]) return true;
    return false;
}

bool is_gsv(const std::uint8_t* type) {
    return type[0] == GSV_TYPE[0] && type[1] == GSV_TYPE[1] && type[2] == GSV_TYPE[2];
}

// The types whose first field is the time of the epoch they begin.
constexpr std::array<std::array<char, TYPE_LENGTH>, 2> EPOCH_TYPES = {{{'R', 'M', 'C'}, {'G', 'G', 'A'}}};

bool is_epoch_type(const std::uint8_t* type) {
    for (const auto& t : EPOCH_TYPES)
        if (t[0] == type[0] && t[1] == type[1] && t[2] == type[2]) return true;
    return false;
}

// The talker of a whole header of a receiver's talker and a type the
// program knows, followed by a field or the checksum; -1 for any other.
int typed_talker(const std::uint8_t* head) {
    const std::uint8_t separator = head[DIALECT_HEAD_LENGTH - 1];
    if (separator != nmea0183::FIELD_SEPARATOR && separator != nmea0183::CHECKSUM_MARK) return -1;
    const int talker = find_talker(head[1], head[2]);
    return talker >= 0 && known_type(head + 3) ? talker : -1;
}

// True when a whole header is one the scan must take on: a receiver's GSV,
// or a sentence of a known type from a receiver's other talker.
bool header_needs_scan(const std::uint8_t* head) {
    const std::uint8_t separator = head[DIALECT_HEAD_LENGTH - 1];
    if (separator != nmea0183::FIELD_SEPARATOR && separator != nmea0183::CHECKSUM_MARK) return false;
    const int talker = find_talker(head[1], head[2]);
    if (talker < 0) return false;
    // A GP sentence changes only as a GSV, a type the program knows: the
    // other types need not be looked up.
    return talker == GP_TALKER ? is_gsv(head + 3) : known_type(head + 3);
}

#if defined(__SSE2__)
constexpr std::size_t BLOCK = sizeof(__m128i);

// Bit i set where data[at + i] is one of `stops`, for the bytes before `to`
// (at < to, BLOCK <= to). A last block shorter than BLOCK is read from
// further back, where the data is already looked at.
template <std::size_t N>
unsigned stops_mask(const std::uint8_t* data, std::size_t at, std::size_t to,
                    const std::array<std::uint8_t, N>& stops) {
    const std::size_t base = at + BLOCK <= to ? at : to - BLOCK;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
    __m128i hits = _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops[0])));
    for (std::size_t k = 1; k < N; ++k)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops[k]))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits)) >> (at - base);
}
#endif

// Where the first of `stops` is in data[from, to), or `to`: sixteen bytes
// a step where the processor can compare them at once.
template <std::size_t N>
std::size_t find_first(const std::uint8_t* data, std::size_t from, std::size_t to,
                       const std::array<std::uint8_t, N>& stops) {
#if defined(__SSE2__)
    if (to >= BLOCK) {
        std::size_t at = from;
        for (; at + BLOCK <= to; at += BLOCK)
            if (const unsigned mask = stops_mask(data, at, at + BLOCK, stops); mask != 0)
                return at + static_cast<std::size_t>(std::countr_zero(mask));
        if (at < to)
            if (const unsigned mask = stops_mask(data, at, to, stops); mask != 0)
                return at + static_cast<std::size_t>(std::countr_zero(mask));
        return to;
    }
#endif
    for (std::size_t at = from; at < to; ++at)
        for (const std::uint8_t b : stops)
            if (data[at] == b) return at;
    return to;
}

#if defined(__SSE2__)
// The separators of a block's 16-bit mask: the processor's count where the
// build has it, else by halves (a library call costs more than the count).
std::size_t separators_in(unsigned mask) {
#if defined(__POPCNT__)
    return static_cast<std::size_t>(std::popcount(mask));
#else
    mask -= (mask >> 1) & 0x5555u;
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return (mask + (mask >> 8)) & 0x1Fu;
#endif
}
#endif

// Where `b` first is in data[from, to), or `to`.
std::size_t find_byte(const std::uint8_t* data, std::size_t from, std::size_t to, std::uint8_t b) {
    return find_first(data, from, to, std::array<std::uint8_t, 1>{b});
}

// What the scan must look at between sentences; what ends a header, a
// gathered GSV's run and a rewritten sentence's.
constexpr std::array<std::uint8_t, 2> BETWEEN_STOPS = {nmea0183::START, LF};
constexpr std::array<std::uint8_t, 3> SENTENCE_ENDS = {CR, LF, nmea0183::START};
constexpr std::array<std::uint8_t, 4> STREAM_STOPS = {nmea0183::CHECKSUM_MARK, CR, LF, nmea0183::START};

// Hands `take` each field of a GSV sentence, from the one after its header
// up to `end`, as (index, start, length); returns how many there are,
// GSV_FIELDS_MAX at most. Sixteen bytes a step where the processor allows.
template <typename Take>
std::size_t each_gsv_field(const std::uint8_t* line, std::size_t end, Take take) {
    std::size_t count = 0;
    std::size_t start = DIALECT_HEAD_LENGTH;
    // A separator, or `end`, ends a field.
    const auto close = [&](std::size_t at) {
        take(count++, start, at - start);
        start = at + 1;
    };
    std::size_t at = DIALECT_HEAD_LENGTH;
#if defined(__SSE2__)
    if (end >= BLOCK) {
        constexpr std::array<std::uint8_t, 1> SEPARATOR = {nmea0183::FIELD_SEPARATOR};
        // Whole blocks loaded as they are; the short last one as
        // stops_mask() reads it.
        const __m128i separator = _mm_set1_epi8(static_cast<char>(nmea0183::FIELD_SEPARATOR));
        for (; at + BLOCK <= end && count < GSV_FIELDS_MAX; at += BLOCK) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, separator)));
                 mask != 0 && count < GSV_FIELDS_MAX; mask &= mask - 1)
                close(at + static_cast<std::size_t>(std::countr_zero(mask)));
        }
        if (at < end && count < GSV_FIELDS_MAX)
            for (unsigned mask = stops_mask(line, at, end, SEPARATOR); mask != 0 && count < GSV_FIELDS_MAX;
                 mask &= mask - 1)
                close(at + static_cast<std::size_t>(std::countr_zero(mask)));
        at = end;
    }
#endif
    for (; at < end && count < GSV_FIELDS_MAX; ++at)
        if (line[at] == nmea0183::FIELD_SEPARATOR) close(at);
    if (count < GSV_FIELDS_MAX) close(end);
    return count;
}

}  // namespace

std::size_t dialect_adapter::feed(const std::uint8_t* data, std::size_t count) {
    if (out_begin_ == out_end_) out_begin_ = out_end_ = 0;
    if (room() < DIALECT_STEP_OUTPUT_MAX && out_begin_ > 0) {
        std::memmove(out_, out_ + out_begin_, out_end_ - out_begin_);
        out_end_ -= out_begin_;
        out_begin_ = 0;
    }
    std::size_t taken = 0;
    while (taken < count && room() >= DIALECT_STEP_OUTPUT_MAX) {
        // What passes as it is, or the bulk of a sentence being gathered or
        // rewritten, in one run.
        const std::size_t space = room() - DIALECT_STEP_OUTPUT_MAX;
        const std::size_t limit = count - taken < space ? count - taken : space;
        const std::size_t run = state_ == scan::between ? pass(data + taken, limit) : bulk(data + taken, limit);
        if (run > 0) {
            if (state_ == scan::between) put_bytes(data + taken, run);
            taken += run;
            continue;
        }
        // A whole header in one step.
        if (state_ == scan::between && count - taken >= DIALECT_HEAD_LENGTH && data[taken] == nmea0183::START &&
            find_first(data, taken + 1, taken + DIALECT_HEAD_LENGTH, SENTENCE_ENDS) == taken + DIALECT_HEAD_LENGTH) {
            between_byte(nmea0183::START);
            std::memcpy(head_ + 1, data + taken + 1, DIALECT_HEAD_LENGTH - 1);
            head_length_ = DIALECT_HEAD_LENGTH;
            classify_header();
            previous_cr_ = false;
            taken += DIALECT_HEAD_LENGTH;
            continue;
        }
        const std::uint8_t b = data[taken++];
        dispatch(b);
        previous_cr_ = b == CR;
    }
    return taken;
}

std::size_t dialect_adapter::pass(const std::uint8_t* data, std::size_t count) {
    if (state_ != scan::between || raw_ || after_gsv_ || flush_due_) return 0;
    const std::size_t run = passing_run(data, count);
    if (run > 0) {
        previous_cr_ = data[run - 1] == CR;
        // Only a held cycle asks whether a sentence is partly out, and it
        // began at a "$" taken, after which no "$" passes: a line feed in
        // the run ends the sentence.
        if (merge_.cycles() > 0 && sentence_open_ && find_byte(data, 0, run, LF) < run) sentence_open_ = false;
    }
    return run;
}

// Up to the first "$" or line feed that does not pass. Two blocks a step,
// their masks joined: most of a passing sentence is looked at only there.
std::size_t dialect_adapter::passing_run(const std::uint8_t* data, std::size_t count) const {
#if defined(__SSE2__)
    if (count >= BLOCK) {
        const __m128i starts = _mm_set1_epi8(static_cast<char>(BETWEEN_STOPS[0]));
        const __m128i feeds = _mm_set1_epi8(static_cast<char>(BETWEEN_STOPS[1]));
        const auto block_mask = [&](std::size_t at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            return static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, starts), _mm_cmpeq_epi8(block, feeds))));
        };
        std::size_t at = 0;
        for (; at + 2 * BLOCK <= count; at += 2 * BLOCK)
            for (std::uint32_t mask = block_mask(at) | block_mask(at + BLOCK) << BLOCK; mask != 0; mask &= mask - 1) {
                const std::size_t stop = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (!stop_passes(data, stop, count)) return stop;
            }
        for (; at < count; at += BLOCK)
            for (unsigned mask = stops_mask(data, at, count, BETWEEN_STOPS); mask != 0; mask &= mask - 1) {
                const std::size_t stop = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (!stop_passes(data, stop, count)) return stop;
            }
        return count;
    }
#endif
    for (std::size_t at = 0; at < count; ++at)
        if ((data[at] == nmea0183::START || data[at] == LF) && !stop_passes(data, at, count)) return at;
    return count;
}

// A line feed passes after its carriage return; a header that changes
// nothing passes, and the rest of its sentence is scanned on. Only a whole
// header can be told.
bool dialect_adapter::stop_passes(const std::uint8_t* data, std::size_t stop, std::size_t count) const {
    if (data[stop] == LF) return stop > 0 ? data[stop - 1] == CR : previous_cr_;
    return merge_.cycles() == 0 && count - stop >= DIALECT_HEAD_LENGTH && !header_needs_scan(data + stop);
}

// Within a gathered GSV or a rewritten sentence: the bytes up to the next
// one the scan must look at, gathered or put in one run.
std::size_t dialect_adapter::bulk(const std::uint8_t* data, std::size_t count) {
    std::size_t run = 0;
    if (state_ == scan::gsv) {
        const std::size_t space = DIALECT_LINE_MAX - line_length_;
        run = find_first(data, 0, count < space ? count : space, SENTENCE_ENDS);
        std::memcpy(line_ + line_length_, data, run);
        line_length_ += run;
    } else if (state_ == scan::stream) {
        run = find_first(data, 0, count, STREAM_STOPS);
        put_bytes(data, run);
    }
    if (run > 0) previous_cr_ = false;
    return run;
}

void dialect_adapter::consume(std::size_t count) {
    out_begin_ += count < output_size() ? count : output_size();
    if (out_begin_ == out_end_) out_begin_ = out_end_ = 0;
}

// One byte in the state the scan is in.
void dialect_adapter::dispatch(std::uint8_t b) {
    switch (state_) {
    case scan::between:
        between_byte(b);
        break;
    case scan::header:
        header_byte(b);
        break;
    case scan::stream:
        stream_byte(b);
        break;
    case scan::checksum:
        checksum_byte(b);
        break;
    case scan::gsv:
        gsv_byte(b);
        break;
    case scan::timed:
        timed_byte(b);
        break;
    }
}

// Outside a sentence: a "$" starts one, line ends are completed, the rest
// passes. The line ends of a gathered GSV go with it.
void dialect_adapter::between_byte(std::uint8_t b) {
    if (b == nmea0183::START) {
        // The sentence partly out, if any, is cut here by its receiver: a
        // cycle waiting for its end goes now.
        sentence_open_ = false;
        if (flush_due_) flush_cycle();
        after_gsv_ = false;
        head_[0] = b;
        head_length_ = 1;
        state_ = scan::header;
        return;
    }
    if (b == CR || b == LF) {
        if (after_gsv_ && merge_.cycles() > 0) {
            if (raw_) hold_line_end(b);
            return;
        }
        // The line ends of a gathered GSV whose cycle went out merged before
        // they came: the merged messages have their own.
        if (after_gsv_) return;
        put_line_end(b);
        if (flush_due_ && !sentence_open_) flush_cycle();
        return;
    }
    after_gsv_ = false;
    // After a lone GP cycle anything ends the epoch, so that the order of a
    // GP receiver's bytes is kept; in a merge, it goes ahead of the cycle.
    if (raw_) flush_cycle();
    put(b);
}

// The header of a sentence, until it is known what the sentence is.
void dialect_adapter::header_byte(std::uint8_t b) {
    if (b == CR || b == LF || b == nmea0183::START) {
        // Too short for a header: passed on as it came. Only one that has
        // a talker's letters counts as a sentence.
        if (head_length_ > nmea0183::TALKER_LENGTH &&
            (nmea0183::is_upper(static_cast<char>(head_[1])) || nmea0183::is_digit(static_cast<char>(head_[1]))))
            sentence_begins(false);
        put_sentence_start(head_, head_length_);
        state_ = scan::between;
        between_byte(b);
        return;
    }
    head_[head_length_++] = b;
    if (head_length_ == DIALECT_HEAD_LENGTH) classify_header();
}

// A whole header: a receiver's GSV is gathered, a receiver's sentence of a
// known type gets the GP talker, anything else passes.
void dialect_adapter::classify_header() {
    const int talker = typed_talker(head_);
    const bool typed = talker >= 0;
    if (typed && is_gsv(head_ + 3)) {
        std::memcpy(line_, head_, DIALECT_HEAD_LENGTH);
        line_length_ = DIALECT_HEAD_LENGTH;
        line_talker_ = talker;
        state_ = scan::gsv;
        return;
    }
    // While a merged cycle waits for its missing messages, an RMC or GGA is
    // held up to the end of its time: a new time ends the epoch.
    if (typed && merge_.cycles() > 0 && !raw_ && is_epoch_type(head_ + 3) &&
        head_[DIALECT_HEAD_LENGTH - 1] == nmea0183::FIELD_SEPARATOR && !cycle_complete()) {
        std::memcpy(line_, head_, DIALECT_HEAD_LENGTH);
        line_length_ = DIALECT_HEAD_LENGTH;
        line_talker_ = talker;
        state_ = scan::timed;
        return;
    }
    sentence_begins(typed);
    if (typed && talker != GP_TALKER) {
        begin_rewrite(head_, talker);
        return;
    }
    put_sentence_start(head_, head_length_);
    state_ = scan::between;
}

// A sentence other than a GSV begins. After a lone GP cycle, any sentence
// ends the epoch, so that a GP receiver's order is kept. Otherwise a
// receiver's sentence of a known type ends it once every cycle is complete;
// other sentences (proprietary, unknown types, and any while a cycle is
// incomplete) go ahead of the merged cycle.
void dialect_adapter::sentence_begins(bool known) {
    if (merge_.cycles() == 0) return;
    if (raw_) {
        flush_cycle();
        return;
    }
    if (known && cycle_complete()) flush_cycle();
}

// An RMC or GGA held up to the end of its time.
void dialect_adapter::timed_byte(std::uint8_t b) {
    if (b == nmea0183::FIELD_SEPARATOR || b == nmea0183::CHECKSUM_MARK || b == CR || b == LF || b == nmea0183::START ||
        line_length_ == DIALECT_HEAD_LENGTH + DIALECT_TIME_MAX) {
        end_timed();
        dispatch(b);
        return;
    }
    line_[line_length_++] = b;
}

// The time of a held RMC or GGA is known: a new one ends the epoch, and the
// cycle goes out whole or not; the sentence goes on as any other would. A
// cycle that began before any time was known takes this one as its epoch's.
void dialect_adapter::end_timed() {
    state_ = scan::between;
    const std::uint8_t* time = line_ + DIALECT_HEAD_LENGTH;
    const std::size_t length = line_length_ - DIALECT_HEAD_LENGTH;
    if (length > 0 && cycle_epoch_length_ == 0) {
        std::memcpy(cycle_epoch_, time, length);
        cycle_epoch_length_ = length;
    } else if (length > 0 && (length != cycle_epoch_length_ || std::memcmp(time, cycle_epoch_, length) != 0)) {
        flush_cycle();
    }
    if (length > 0) {
        std::memcpy(epoch_time_, time, length);
        epoch_length_ = length;
    }
    sentence_begins(true);
    if (line_talker_ == GP_TALKER) {
        put_sentence_start(line_, line_length_);
        return;
    }
    begin_rewrite(line_, line_talker_);
    for (std::size_t i = DIALECT_HEAD_LENGTH; i < line_length_; ++i) dispatch(line_[i]);
}

// Writes `head` with the GP talker; the rest of the sentence follows in the
// stream state.
void dialect_adapter::begin_rewrite(const std::uint8_t* head, int talker) {
    note_talker(talker);
    delta_ = static_cast<std::uint8_t>(head[1] ^ head[2] ^ TALKERS[GP_TALKER].id[0] ^ TALKERS[GP_TALKER].id[1]);
    put(nmea0183::START);
    put(static_cast<std::uint8_t>(TALKERS[GP_TALKER].id[0]));
    put(static_cast<std::uint8_t>(TALKERS[GP_TALKER].id[1]));
    put_bytes(head + 3, DIALECT_HEAD_LENGTH - 3);
    digit_count_ = 0;
    state_ = head[DIALECT_HEAD_LENGTH - 1] == nmea0183::CHECKSUM_MARK ? scan::checksum : scan::stream;
}

// In a sentence whose talker changes: everything passes up to the "*".
void dialect_adapter::stream_byte(std::uint8_t b) {
    if (b == nmea0183::CHECKSUM_MARK) {
        put(b);
        digit_count_ = 0;
        state_ = scan::checksum;
        return;
    }
    if (b == CR || b == LF || b == nmea0183::START) {
        state_ = scan::between;
        between_byte(b);
        return;
    }
    put(b);
}

// The two digits after the "*" get the talker's difference; the case of a
// received letter is kept.
void dialect_adapter::checksum_byte(std::uint8_t b) {
    if (digit_count_ < 2 && nmea0183::hex_digit_value(static_cast<char>(b)) >= 0) {
        digits_[digit_count_++] = b;
        if (digit_count_ < 2) return;
        const int received = nmea0183::hex_digit_value(static_cast<char>(digits_[0])) << nmea0183::NIBBLE_BITS |
                             nmea0183::hex_digit_value(static_cast<char>(digits_[1]));
        const unsigned sum = static_cast<unsigned>(received) ^ delta_;
        const bool lower = (digits_[0] >= 'a' && digits_[0] <= 'f') || (digits_[1] >= 'a' && digits_[1] <= 'f');
        constexpr char LOWER_CASE = 'a' - 'A';
        for (const unsigned nibble : {sum >> nmea0183::NIBBLE_BITS, sum}) {
            char c = nmea0183::hex_digit(nibble);
            if (lower && nmea0183::is_upper(c)) c = static_cast<char>(c + LOWER_CASE);
            put(static_cast<std::uint8_t>(c));
        }
        state_ = scan::between;
        return;
    }
    put_bytes(digits_, digit_count_);
    digit_count_ = 0;
    state_ = scan::between;
    between_byte(b);
}

// A GSV sentence, gathered up to its end; one too long to gather goes on
// as sent.
void dialect_adapter::gsv_byte(std::uint8_t b) {
    if (b == CR || b == LF || b == nmea0183::START) {
        end_gsv();
        dispatch(b);
        return;
    }
    if (line_length_ == DIALECT_LINE_MAX) {
        divert_gsv();
        dispatch(b);
        return;
    }
    line_[line_length_++] = b;
}

// A whole GSV sentence: into the epoch's gathering when it reads as one,
// else on as sent.
void dialect_adapter::end_gsv() {
    state_ = scan::between;
    if (gather_gsv()) {
        after_gsv_ = true;
        return;
    }
    divert_gsv();
}

// The gathered sentence goes on as any other sentence of its talker would,
// after the epoch's cycle.
void dialect_adapter::divert_gsv() {
    flush_cycle();
    state_ = scan::between;
    if (line_talker_ == GP_TALKER) {
        put_sentence_start(line_, line_length_);
        return;
    }
    begin_rewrite(line_, line_talker_);
    for (std::size_t i = DIALECT_HEAD_LENGTH; i < line_length_; ++i) dispatch(line_[i]);
}

// Splits the fields of a GSV sentence, from the one after its header up to
// `end`, into `fields`; returns how many there are, GSV_FIELDS_MAX at most.
std::size_t dialect_adapter::split_fields(const std::uint8_t* line, std::size_t end, dialect_field* fields) {
    return each_gsv_field(line, end, [&](std::size_t index, std::size_t start, std::size_t length) {
        fields[index] = dialect_field{start, length};
    });
}

// As split_fields, but of the fields only the first two and the last are
// set: what tells a sentence's cycle. Sixteen bytes a step, the separators
// counted at once.
std::size_t dialect_adapter::outline_fields(const std::uint8_t* line, std::size_t end, dialect_field* fields) {
#if defined(__SSE2__)
    if (end < BLOCK) return split_fields(line, end, fields);
    constexpr std::array<std::uint8_t, 1> SEPARATOR = {nmea0183::FIELD_SEPARATOR};
    constexpr std::size_t KEPT = 2;
    std::size_t separators[KEPT] = {};
    std::size_t count = 0;  // separators seen, GSV_FIELDS_MAX at most
    std::size_t last = 0;
    std::size_t before_last = 0;
    for (std::size_t at = DIALECT_HEAD_LENGTH; at < end && count < GSV_FIELDS_MAX; at += BLOCK) {
        unsigned mask = stops_mask(line, at, end, SEPARATOR);
        if (mask == 0) continue;
        const std::size_t seen = separators_in(mask);
        if (count >= KEPT && count + seen < GSV_FIELDS_MAX) {
            count += seen;
            last = at + static_cast<std::size_t>(std::bit_width(mask)) - 1;
            continue;
        }
        for (; mask != 0 && count < GSV_FIELDS_MAX; mask &= mask - 1) {
            before_last = last;
            last = at + static_cast<std::size_t>(std::countr_zero(mask));
            if (count < KEPT) separators[count] = last;
            ++count;
        }
    }
    // A field ends at the separator after it, or at `end`.
    const auto field = [&](std::size_t start, std::size_t index) {
        const std::size_t stop = index < count ? (index < KEPT ? separators[index] : last) : end;
        return dialect_field{start, stop - start};
    };
    fields[0] = field(DIALECT_HEAD_LENGTH, 0);
    if (count >= 1) fields[1] = field(separators[0] + 1, 1);
    if (count >= GSV_FIELDS_MAX) {
        fields[GSV_FIELDS_MAX - 1] = dialect_field{before_last + 1, last - before_last - 1};
        return GSV_FIELDS_MAX;
    }
    if (count >= KEPT) fields[count] = dialect_field{last + 1, end - last - 1};
    return count + 1;
#else
    return split_fields(line, end, fields);
#endif
}

namespace {

// The value of a digit, or NOT_DIGIT.
constexpr std::uint8_t NOT_DIGIT = 0x80;
constexpr std::array<std::uint8_t, 256> DIGIT_VALUES = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(NOT_DIGIT);
    for (int d = 0; d < 10; ++d) values[static_cast<std::size_t>('0' + d)] = static_cast<std::uint8_t>(d);
    return values;
}();

// gsv_merge::field_value() of a field, with the fields of a satellite
// (one to three digits) read without a loop.
std::int32_t gsv_value(const std::uint8_t* line, std::size_t start, std::size_t length) {
    const std::uint8_t* p = line + start;
    switch (length) {
    case 0:
        return gsv_merge::NO_VALUE;
    case 1:
        return (DIGIT_VALUES[p[0]] & NOT_DIGIT) != 0 ? gsv_merge::NO_VALUE : DIGIT_VALUES[p[0]];
    case 2: {
        const std::uint8_t tens = DIGIT_VALUES[p[0]], ones = DIGIT_VALUES[p[1]];
        if (((tens | ones) & NOT_DIGIT) == 0) return tens * 10 + ones;
        break;
    }
    case 3: {
        const std::uint8_t hundreds = DIGIT_VALUES[p[0]], tens = DIGIT_VALUES[p[1]], ones = DIGIT_VALUES[p[2]];
        if (((hundreds | tens | ones) & NOT_DIGIT) == 0) return hundreds * 100 + tens * 10 + ones;
        break;
    }
    default:
        break;
    }
    return gsv_merge::field_value(line, dialect_field{start, length});
}

}  // namespace

// Reads the fields of a GSV sentence, from the one after its header up to
// `end`, in one pass: into `values` each one's value as
// gsv_merge::field_value() gives it, and into `last` where the last one is
// (a signal id is a hex digit). Returns how many there are, GSV_FIELDS_MAX
// at most, as split_fields() counts them.
std::size_t dialect_adapter::read_fields(const std::uint8_t* line, std::size_t end, std::int32_t* values,
                                         dialect_field& last) {
    return each_gsv_field(line, end, [&](std::size_t index, std::size_t start, std::size_t length) {
        values[index] = gsv_value(line, start, length);
        last = dialect_field{start, length};
    });
}

// Reads the GSV sentence in line_ into the epoch's gathering; false when it
// does not read as one. A lone GP cycle is only held: its satellites are
// read once a second cycle joins it.
bool dialect_adapter::gather_gsv() {
    const std::uint8_t* line = line_;
    if (line[DIALECT_HEAD_LENGTH - 1] != nmea0183::FIELD_SEPARATOR) return false;
    const std::size_t end = find_byte(line, 1, line_length_, nmea0183::CHECKSUM_MARK);
    // A sentence that is gathered as it comes (another system's, or a GP one
    // in an epoch that has another system's) has its fields read once, for
    // its cycle and its satellites; one of a GP cycle that may stay as it is
    // only outlined.
    const bool gathered = line_talker_ != GP_TALKER || (merge_.cycles() > 0 && !raw_);
    std::int32_t values[GSV_FIELDS_MAX];
    std::size_t field_count = 0;
    std::int32_t total = 0;
    std::int32_t number = 0;
    field_span last{};
    if (gathered) {
        field_count = read_fields(line, end, values, last);
        if (field_count < GSV_HEADER_FIELDS) return false;
        total = values[0];
        number = values[1];
    } else {
        field_span fields[GSV_FIELDS_MAX];
        field_count = outline_fields(line, end, fields);
        if (field_count < GSV_HEADER_FIELDS) return false;
        total = gsv_merge::field_value(line, fields[0]);
        number = gsv_merge::field_value(line, fields[1]);
        last = fields[field_count - 1];
    }
    if (total < 1 || number < 1 || number > total) return false;
    const std::size_t satellite_fields = field_count - GSV_HEADER_FIELDS;
    const int signal = satellite_fields % FIELDS_PER_SATELLITE == 1 ? gsv_merge::signal_value(line, last) : NO_SIGNAL;

    // Which cycle it belongs to: the one of its talker that it continues,
    // else its talker and signal's; a cycle that starts again is a new epoch.
    const int talker = line_talker_;
    int key = merge_.continued(talker, number);
    if (key < 0 && merge_.repeats(talker, signal)) flush_cycle();
    // A held cycle that would outgrow the hold goes out as it is.
    if (key >= 0 && raw_ && hold_length_ + line_length_ + 2 * DIALECT_HEAD_LENGTH > DIALECT_HOLD_CAPACITY) {
        flush_cycle();
        key = -1;
    }
    if (merge_.cycles() == 0) {
        raw_ = talker == GP_TALKER;
        std::memcpy(cycle_epoch_, epoch_time_, epoch_length_);
        cycle_epoch_length_ = epoch_length_;
        hold_length_ = 0;
        merge_.begin();
    }
    if (key < 0) key = merge_.add_cycle(talker, signal);
    if (key >= 0) merge_.advance(key, number, total);
    if (raw_ && merge_.cycles() > 1) {
        raw_ = false;
        gather_held();
    }
    if (raw_) {
        std::memcpy(hold_ + hold_length_, line_, line_length_);
        hold_length_ += line_length_;
        return true;
    }
    if (!gathered) field_count = read_fields(line, end, values, last);
    merge_.gather(line, line_length_, end, values, field_count, talker);
    return true;
}

// The satellites of the held GP cycle's sentences, in the order they came,
// as though each had been read on its arrival.
void dialect_adapter::gather_held() {
    std::int32_t values[GSV_FIELDS_MAX];
    field_span last{};
    std::size_t at = 0;
    while (at < hold_length_) {
        if (hold_[at] != nmea0183::START) {
            ++at;
            continue;
        }
        const std::size_t length = find_first(hold_ + at, 1, hold_length_ - at, SENTENCE_ENDS);
        const std::uint8_t* line = hold_ + at;
        const std::size_t end = find_byte(line, 1, length, nmea0183::CHECKSUM_MARK);
        merge_.gather(line, length, end, values, read_fields(line, end, values, last), GP_TALKER);
        at += length;
    }
}

void dialect_adapter::flush_cycle() {
    if (merge_.cycles() == 0) return;
    if (raw_) {
        // The held sentences as they came; the last one's line feed may be
        // still to come.
        put_bytes(hold_, hold_length_);
        sentence_open_ = hold_length_ > 0 && hold_[hold_length_ - 1] != LF;
    } else {
        for (int i = 0; i < merge_.cycles(); ++i)
            if (merge_.cycle_talker(i) != GP_TALKER) note_talker(merge_.cycle_talker(i));
        if (merge_.cycles() > 1) {
            if (cycles_in_last_merge_ == 0) ++generation_;
            cycles_in_last_merge_ = merge_.cycles();
        }
        // Every merged message ends with its line feed.
        out_end_ += merge_.emit(out_ + out_end_);
        sentence_open_ = false;
    }
    merge_.clear();
    hold_length_ = 0;
    // A merged cycle's gathered line ends that are still to come are not
    // put out; a held one's are, as they came.
    after_gsv_ = after_gsv_ && !raw_;
    raw_ = false;
    flush_due_ = false;
}

void dialect_adapter::quiet() {
    if (merge_.cycles() == 0) return;
    if (sentence_open_)
        flush_due_ = true;
    else
        flush_cycle();
}

void dialect_adapter::flush_all() {
    if (state_ == scan::timed) end_timed();
    switch (state_) {
    case scan::between:
        break;
    case scan::header:
        flush_cycle();
        put_sentence_start(head_, head_length_);
        break;
    case scan::stream:
        break;
    case scan::checksum:
        put_bytes(digits_, digit_count_);
        break;
    case scan::gsv:
        divert_gsv();
        if (state_ == scan::checksum) put_bytes(digits_, digit_count_);
        break;
    case scan::timed:
        break;
    }
    state_ = scan::between;
    digit_count_ = 0;
    flush_cycle();
}

void dialect_adapter::note_talker(int talker) {
    const auto bit = static_cast<std::uint16_t>(1u << talker);
    if (talkers_changed_ & bit) return;
    talkers_changed_ = static_cast<std::uint16_t>(talkers_changed_ | bit);
    ++generation_;
}

void dialect_adapter::put_bytes(const std::uint8_t* data, std::size_t count) {
    std::memcpy(out_ + out_end_, data, count);
    out_end_ += count;
}

// A sentence's first bytes, from its "$", put out.
void dialect_adapter::put_sentence_start(const std::uint8_t* data, std::size_t count) {
    put_bytes(data, count);
    sentence_open_ = true;
}

// A line end; a line feed without its carriage return gets one.
void dialect_adapter::put_line_end(std::uint8_t b) {
    if (b == LF && !previous_cr_) {
        put(CR);
        if (!line_ends_completed_) {
            line_ends_completed_ = true;
            ++generation_;
        }
    }
    put(b);
}

// A line end of a GSV cycle held as it came, completed as any other.
void dialect_adapter::hold_line_end(std::uint8_t b) {
    if (hold_length_ + 2 > DIALECT_HOLD_CAPACITY) {
        flush_cycle();
        put_line_end(b);
        return;
    }
    if (b == LF && !previous_cr_) {
        hold_[hold_length_++] = CR;
        if (!line_ends_completed_) {
            line_ends_completed_ = true;
            ++generation_;
        }
    }
    hold_[hold_length_++] = b;
}

void dialect_adapter::summary(char* buf, std::size_t size) const {
    if (size == 0) return;
    buf[0] = '\0';
    std::size_t used = 0;
    const auto append = [&](const char* format, auto... args) {
        if (used >= size) return;
        const int n = std::snprintf(buf + used, size - used, format, args...);
        if (n > 0) used += static_cast<std::size_t>(n);
    };
    if (talkers_changed_ != 0) {
        bool first = true;
        for (std::size_t i = 0; i < TALKERS.size(); ++i) {
            if (!(talkers_changed_ & (1u << i))) continue;
            append("%s%c%c", first ? "" : ", ", TALKERS[i].id[0], TALKERS[i].id[1]);
            first = false;
        }
        append(" -> %c%c", TALKERS[GP_TALKER].id[0], TALKERS[GP_TALKER].id[1]);
    }
    if (cycles_in_last_merge_ > 0) append("%s%d GSV cycles merged", used > 0 ? "; " : "", cycles_in_last_merge_);
    if (line_ends_completed_) append("%sLF -> CR LF", used > 0 ? "; " : "");
}
