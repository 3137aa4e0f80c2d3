// The machine's status for the terminal's status line and the log: the
// serial port the program drives, its settings, what is wired to it and in
// what state, the share of the line's capacity in use, the line's health,
// and the byte counts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "machine/clock.h"
#include "machine/host.h"
#include "host/line_tap.h"
#include "host/machine_keys.h"
#include "lines/dialect.h"
#include "host/machine_log.h"
#include "machine/machine.h"
#include "host/observer.h"
#include "host/record.h"
#include "host/replay_keys.h"
#include "host/run.h"
#include "host/status.h"
#include "host/track.h"
#include "terminal/terminal.h"
#include "machine/uart.h"

namespace {

constexpr std::size_t LINE_TEXT_SIZE = STATUS_TEXT_SIZE;
constexpr std::size_t PIECE_SIZE = 96;
constexpr std::size_t SETTINGS_SIZE = 24;

// The fields of the status line in the order they are shown, each with its
// priority: when the row is too narrow, the fields of the least important
// priority give way first (cut down to their fewest columns where they may
// be cut, then left out whole, a field that joins the one before with it),
// and what room is left goes back to them, the most important first. No
// field but a line's problem ends cut short: a field is shortened only by
// leaving out its last parts whole. A new field is an id here and a row in
// FIELD_RULES.
enum field_id : unsigned char {
    ATTACHMENT,
    POSITION,
    STATE,
    KEYS,
    NOTE,
    RECORD,
    FIX,
    LOAD,
    RATES,
    BAD,
    NONE,
    ADAPTED,
    COUNTS,
    OVERRUNS,
    FIELD_COUNT
};
// What the priorities mean: a line's problem first; losses and what the
// machine's keys just said; then what is wired and a replay's position; then
// the measures.
enum priority : unsigned char { PROBLEM, PRESSING, CURRENT, MEASURE, DETAIL, PRIORITY_COUNT };
// How a field too long for its room is shortened.
enum class cut : unsigned char {
    never,   // shown whole or not at all
    parts,   // its first parts, each whole, without the rest; or not at all
    word,    // after a word, with an ellipsis (a line's problem, which always shows)
    middle,  // in the middle, keeping a path's file name
};
struct field_rule {
    field_id id;
    const char* separator;  // put before the field
    bool joins = false;     // the separator is "  " when the field before is not shown
    priority rank;
    cut how;
    std::size_t fewest = 0;       // columns at least, when it is cut
    std::size_t ample = 0;        // cut to this first, before any field gives way (0: not)
    const char* parts = nullptr;  // what divides its parts, when it is cut by them
};
constexpr std::array<field_rule, FIELD_COUNT> FIELD_RULES = {{
    // after "COM1 4800 8N1: "
    {.id = ATTACHMENT, .separator = "", .rank = CURRENT, .how = cut::middle, .fewest = 16, .ample = 40},
    // 41% 12:34:56 x4
    {.id = POSITION, .separator = " ", .rank = CURRENT, .how = cut::never},
    // ": " its state, or ", " remarks
    {.id = STATE, .separator = "", .rank = PROBLEM, .how = cut::word, .fewest = 20},
    // Ctrl-A: command key? (h: help)
    {.id = KEYS, .separator = "  ", .rank = PRESSING, .how = cut::never},
    // paste cut: 120 keys not sent
    {.id = NOTE, .separator = "  ", .rank = PRESSING, .how = cut::never},
    // a recording that failed or fell behind
    {.id = RECORD, .separator = "  ", .rank = PRESSING, .how = cut::parts, .fewest = 16, .parts = "; "},
    // 3D fix, 9 used, HDOP 0.9, 102 m
    {.id = FIX, .separator = "  ", .rank = CURRENT, .how = cut::parts, .fewest = 6, .parts = ", "},
    // load 46%
    {.id = LOAD, .separator = "  ", .rank = MEASURE, .how = cut::never},
    // 9.0/s ok 432
    {.id = RATES, .separator = "  ", .rank = MEASURE, .how = cut::never},
    // bad 0 (PRESSING while above 0)
    {.id = BAD, .separator = " ", .joins = true, .rank = MEASURE, .how = cut::never},
    // none 0
    {.id = NONE, .separator = " ", .joins = true, .rank = MEASURE, .how = cut::never},
    // GN, GL -> GP; 2 GSV cycles merged
    {.id = ADAPTED, .separator = "  ", .rank = DETAIL, .how = cut::parts, .fewest = 12, .parts = "; "},
    // in 5234 out 12
    {.id = COUNTS, .separator = "  ", .rank = DETAIL, .how = cut::never},
    // overruns 3
    {.id = OVERRUNS, .separator = " ", .joins = true, .rank = PRESSING, .how = cut::never},
}};
constexpr bool rules_in_order() {
    for (std::size_t f = 0; f < FIELD_RULES.size(); ++f)
        if (FIELD_RULES[f].id != f) return false;
    return true;
}
static_assert(rules_in_order(), "FIELD_RULES is indexed by field_id");
constexpr char STATE_MARK[] = ": ";
constexpr char REMARK_MARK[] = ", ";
// A replay's position ends with this while it is paused, and the machine's
// keys' word for a pause starts with it.
constexpr char PAUSED_WORD[] = "paused";
constexpr char ELLIPSIS[] = "...";
constexpr std::size_t ELLIPSIS_LENGTH = sizeof ELLIPSIS - 1;
// The attachment keeps this much of itself before a line's problem is cut.
constexpr std::size_t ATTACHMENT_FEWEST_AT_ALL = ELLIPSIS_LENGTH + 5;

// Rates are taken over the last few seconds: a sample about every second
// (of STATUS_RATE_SAMPLES), the oldest of them the start of the window.
constexpr int RATE_SAMPLES = STATUS_RATE_SAMPLES;
constexpr std::uint64_t SAMPLE_INTERVAL_NS = NS_PER_SECOND;
constexpr double PERCENT = 100.0;
constexpr double FULL_LOAD_PERCENT = 100.0;
// A replay at its receiver's speed may read a little above full at the
// window's edge (a sentence or a merged cycle handed over in one wake); up to
// this it reads full, beyond it the line cannot carry what the receiver sent.
constexpr double REPLAY_EDGE_PERCENT = 110.0;

// Counts up to this are shown in full; larger ones in thousands, millions
// and thousands of millions.
constexpr std::uint64_t EXACT_COUNT_MAX = 9'999;
constexpr std::uint64_t THOUSAND = 1'000;
constexpr std::uint64_t MILLION = 1'000'000;
constexpr std::uint64_t BILLION = 1'000'000'000;

using rate_sample = status_state::rate_sample;

// The status's part of the run.
status_state& state() { return the_run.status; }

// Appends `length` bytes of `text` to `out` at `used`, as many as fit in
// `capacity` with the NUL after them; returns how many. The status line is
// put together from many short pieces, each copied as it is.
std::size_t append_bytes(const char* text, std::size_t length, char* out, std::size_t used, std::size_t capacity) {
    if (used >= capacity) return 0;
    const std::size_t n = std::min(length, capacity - 1 - used);
    std::memcpy(out + used, text, n);
    out[used + n] = '\0';
    return n;
}

// The digits of a 64-bit number at most.
constexpr std::size_t DECIMAL_DIGITS_MAX = 20;

// A text put together piece by piece in `buf`, cut to fit its `size`, NUL
// terminated at every step: the status line is made of many short pieces,
// each copied as it is, without a format to scan.
struct text_builder {
    char* buf;
    std::size_t size;
    std::size_t used = 0;
    text_builder(char* to, std::size_t capacity, std::size_t at = 0) : buf(to), size(capacity), used(at) {
        if (used < size) buf[used] = '\0';
    }
    text_builder& add(const char* text, std::size_t length) {
        used += append_bytes(text, length, buf, used, size);
        return *this;
    }
    text_builder& add(const char* text) { return add(text, std::strlen(text)); }
    text_builder& add(char c) { return add(&c, 1); }
    text_builder& add_decimal(std::uint64_t n) {
        char digits[DECIMAL_DIGITS_MAX];
        char* start = digits + sizeof digits;
        do {
            *--start = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        return add(start, static_cast<std::size_t>(digits + sizeof digits - start));
    }
};

char parity_letter(std::uint8_t lcr) {
    using namespace u16450;
    if (!(lcr & LCR_PEN)) return 'N';
    if (lcr & LCR_STICK_PARITY) return (lcr & LCR_EPS) ? 'S' : 'M';
    return (lcr & LCR_EPS) ? 'E' : 'O';
}

const char* stop_bits(std::uint8_t lcr) {
    using namespace u16450;
    if (!(lcr & LCR_STB)) return "1";
    return (lcr & LCR_WORD_LENGTH) == 0 ? "1.5" : "2";
}

// "4800 8N1": the speed and format the port is programmed for.
void settings_text(const uart_state& u, char* buf, std::size_t size) {
    using namespace u16450;
    text_builder(buf, size)
        .add_decimal(UART_BASE_RATE / uart_divisor(u))
        .add(' ')
        .add_decimal(5 + (u.lcr & LCR_WORD_LENGTH))
        .add(parity_letter(u.lcr))
        .add(stop_bits(u.lcr));
}

// "COM1 4800 8N1": the port and its settings.
void port_text(const uart_state& u, char* buf, std::size_t size) {
    char settings[SETTINGS_SIZE];
    settings_text(u, settings, sizeof settings);
    text_builder(buf, size).add("COM").add_decimal(static_cast<std::uint64_t>(&u - uarts) + 1).add(' ').add(settings);
}

// A serial device names the speed and format it runs at; when they are the
// port's own they are said once, by the port.
void drop_repeated_settings(const uart_state& u, char* text) {
    char settings[SETTINGS_SIZE];
    settings[0] = ' ';
    settings_text(u, settings + 1, sizeof settings - 1);
    const std::size_t length = std::strlen(settings);
    for (char* at = std::strstr(text, settings); at != nullptr; at = std::strstr(at + 1, settings)) {
        if (at[length] != '\0' && at[length] != ',') continue;
        std::memmove(at, at + length, std::strlen(at + length) + 1);
        return;
    }
}

// What is wired to the port, in the attachment's own words.
void attachment_text(const uart_state& u, char* buf, std::size_t size) {
    if (u.line == line_none())
        std::snprintf(buf, size, "nothing attached");
    else
        u.line->describe(buf, size);
}

// A count in at most six characters: 5234, 52k, 523k, 52.3M, 5.2G. Below a
// million its digits are written here: the counts change with every byte.
void count_text(std::uint64_t n, char* buf, std::size_t size) {
    if (n <= EXACT_COUNT_MAX)
        text_builder(buf, size).add_decimal(n);
    else if (n < MILLION)
        text_builder(buf, size).add_decimal(n / THOUSAND).add('k');
    else if (n < BILLION)
        std::snprintf(buf, size, "%.1fM", static_cast<double>(n) / static_cast<double>(MILLION));
    else
        std::snprintf(buf, size, "%.1fG", static_cast<double>(n) / static_cast<double>(BILLION));
}

// The fields of one status line, each a fixed buffer.
using field_texts = status_state::field_texts;
static_assert(FIELD_COUNT == STATUS_FIELDS);

// Appends `text` (of `length`) in at most `width` columns to `out` at
// `used`: whole, or up to a word's end (before a space or a comma, after a
// slash or a colon) and an ellipsis. Returns the columns appended.
std::size_t append_cut_at_word(const char* text, std::size_t length, std::size_t width, char* out, std::size_t used,
                               std::size_t capacity) {
    std::size_t keep = length;
    const char* tail = "";
    if (length > width) {
        if (width < ELLIPSIS_LENGTH) return 0;
        keep = 0;
        for (std::size_t end = width - ELLIPSIS_LENGTH; end > 0; --end) {
            const char c = text[end];
            if (c == ' ' || c == ',' || text[end - 1] == '/' || text[end - 1] == ':') {
                keep = end;
                break;
            }
        }
        tail = ELLIPSIS;
    }
    const std::size_t n = append_bytes(text, keep, out, used, capacity);
    return n + append_bytes(tail, std::strlen(tail), out, used + n, capacity);
}

// Appends `text` (of `length`) in at most `width` columns to `out` at
// `used`: whole, or its parts before the last `mark` that leaves them in
// `width`, or nothing. Returns the columns appended.
std::size_t append_parts(const char* text, std::size_t length, std::size_t width, const char* mark, char* out,
                         std::size_t used, std::size_t capacity) {
    std::size_t keep = length;
    if (length > width) {
        keep = 0;
        const std::size_t mark_length = std::strlen(mark);
        for (const char* at = mark_length == 0 ? nullptr : std::strstr(text, mark);
             at != nullptr && static_cast<std::size_t>(at - text) <= width; at = std::strstr(at + mark_length, mark))
            keep = static_cast<std::size_t>(at - text);
    }
    if (keep == 0) return 0;
    return append_bytes(text, keep, out, used, capacity);
}

// Appends `text` (of `length`) in at most `width` columns to `out` at
// `used`, shortened in the middle: its start up to a slash, an ellipsis, and
// its end from the slash before its file name (or as much of its end as
// fits). Returns the columns appended.
std::size_t append_cut_in_middle(const char* text, std::size_t length, std::size_t width, char* out, std::size_t used,
                                 std::size_t capacity) {
    if (length <= width) return append_cut_at_word(text, length, width, out, used, capacity);
    if (width < ELLIPSIS_LENGTH) return 0;
    const char* last_slash = std::strrchr(text, '/');
    const std::size_t name = last_slash != nullptr ? static_cast<std::size_t>(last_slash - text) : 0;
    std::size_t head = 0;
    std::size_t tail = length - name;
    const char* start = text;
    if (tail + ELLIPSIS_LENGTH < width) {
        // The start up to a slash, the end from the slash before the name.
        const std::size_t most = width - ELLIPSIS_LENGTH - tail;
        for (std::size_t end = most; end > 0 && head == 0; --end)
            if (text[end - 1] == '/') head = end;
    } else {
        // The name alone is too long: its start and its end.
        const std::size_t keep = width - ELLIPSIS_LENGTH;
        const std::size_t first = last_slash != nullptr ? name + 1 : 0;
        head = keep / 2;
        tail = keep - head;
        start = text + first;
    }
    std::size_t n = append_bytes(start, head, out, used, capacity);
    n += append_bytes(ELLIPSIS, ELLIPSIS_LENGTH, out, used + n, capacity);
    return n + append_bytes(text + length - tail, tail, out, used + n, capacity);
}

// The separator before a joining field whose field before is not shown.
constexpr char UNJOINED_SEPARATOR[] = "  ";

// The separator before field `f`, given which fields are shown.
const char* separator_of(int f, const std::array<bool, FIELD_COUNT>& shown) {
    if (FIELD_RULES[f].joins && f > 0 && !shown[f - 1]) return UNJOINED_SEPARATOR;
    return FIELD_RULES[f].separator;
}

// The columns of each field's own separator, worked out once: the layout
// sums them many times a line.
constexpr std::array<std::size_t, FIELD_COUNT> SEPARATOR_LENGTHS = [] {
    std::array<std::size_t, FIELD_COUNT> lengths{};
    for (std::size_t f = 0; f < FIELD_COUNT; ++f) lengths[f] = std::char_traits<char>::length(FIELD_RULES[f].separator);
    return lengths;
}();

// The columns of the separator before field `f`, as separator_of's.
std::size_t separator_length(int f, const std::array<bool, FIELD_COUNT>& shown) {
    if (FIELD_RULES[f].joins && f > 0 && !shown[f - 1]) return sizeof UNJOINED_SEPARATOR - 1;
    return SEPARATOR_LENGTHS[f];
}

// Appends the fields laid out in `width` columns after the port, by
// FIELD_RULES, to `out` at `used`; returns the new length. `ranks` are the
// fields' priorities for this line.
std::size_t lay_out(const field_texts& fields, const std::array<priority, FIELD_COUNT>& ranks, std::size_t width,
                    char* out, std::size_t used, std::size_t capacity) {
    std::array<bool, FIELD_COUNT> shown{};
    std::array<std::size_t, FIELD_COUNT> length{};
    std::array<std::size_t, FIELD_COUNT> room{};
    for (int f = 0; f < FIELD_COUNT; ++f) {
        length[f] = std::strlen(fields[f].data());
        shown[f] = length[f] != 0 || f == ATTACHMENT;
        room[f] = length[f];
    }
    // The columns the shown fields take, summed again only after a change
    // to what is shown or to a field's room (`counted` false).
    std::size_t columns = 0;
    bool counted = false;
    // A field left out takes with it the fields joined to it, and the one it
    // joins, that are not more important.
    const auto leave_out = [&](int f, int rank) {
        int first = f;
        while (FIELD_RULES[first].joins && first > 0) --first;
        for (int g = first; g == first || (g < FIELD_COUNT && FIELD_RULES[g].joins); ++g)
            if (ranks[g] >= rank && g != ATTACHMENT && g != STATE) shown[g] = false;
        counted = false;
    };
    const auto taken = [&] {
        if (counted) return columns;
        columns = 0;
        for (int f = 0; f < FIELD_COUNT; ++f)
            if (shown[f]) columns += separator_length(f, shown) + room[f];
        counted = true;
        return columns;
    };
    const auto set_room = [&](int f, std::size_t columns_of_f) {
        room[f] = columns_of_f;
        counted = false;
    };
    // A long field is cut to its ample columns before any field gives way.
    for (int f = 0; f < FIELD_COUNT && taken() > width; ++f)
        if (shown[f] && FIELD_RULES[f].ample != 0) set_room(f, std::min(room[f], FIELD_RULES[f].ample));
    // The least important give way first: those of a priority are cut to
    // their fewest, then left out, the last first (the attachment and the
    // line's problem are never left out).
    for (int rank = PRIORITY_COUNT - 1; rank >= 0 && taken() > width; --rank) {
        for (int f = FIELD_COUNT - 1; f >= 0 && taken() > width; --f)
            if (shown[f] && ranks[f] == rank && FIELD_RULES[f].how != cut::never)
                set_room(f, std::min(room[f], FIELD_RULES[f].fewest));
        for (int f = FIELD_COUNT - 1; f >= 0 && taken() > width; --f)
            if (shown[f] && ranks[f] == rank && f != ATTACHMENT && f != STATE) leave_out(f, rank);
    }
    // Still too wide: the attachment down to a few columns, then the line's
    // problem, then the attachment again, below their fewest.
    const std::array<std::pair<int, std::size_t>, 3> last_cuts = {
        {{ATTACHMENT, ATTACHMENT_FEWEST_AT_ALL}, {STATE, 0}, {ATTACHMENT, 0}}};
    for (const auto& [f, least] : last_cuts) {
        const std::size_t total = taken();
        if (total <= width || !shown[f] || room[f] <= least) continue;
        set_room(f, std::max(least, room[f] > total - width ? room[f] - (total - width) : 0));
    }
    // What room is left goes back to the cut fields, the most important
    // first: up to their ample columns, then whole.
    for (const bool to_ample : {true, false}) {
        for (int rank = 0; rank < PRIORITY_COUNT; ++rank) {
            for (int f = 0; f < FIELD_COUNT; ++f) {
                const std::size_t total = taken();
                const std::size_t ample = FIELD_RULES[f].ample;
                const std::size_t goal =
                    to_ample && ample != 0 ? std::min(length[f], std::max(room[f], ample)) : length[f];
                if (!shown[f] || ranks[f] != rank || room[f] >= goal || total >= width) continue;
                set_room(f, room[f] + std::min(goal - room[f], width - total));
            }
        }
    }
    for (int f = 0; f < FIELD_COUNT && used + 1 < capacity; ++f) {
        if (!shown[f]) continue;
        char* at = out + used;
        const std::size_t after =
            used + append_bytes(separator_of(f, shown), separator_length(f, shown), out, used, capacity);
        const field_rule& rule = FIELD_RULES[f];
        std::size_t text = 0;
        if (rule.how == cut::middle)
            text = append_cut_in_middle(fields[f].data(), length[f], room[f], out, after, capacity);
        else if (rule.how == cut::word)
            text = append_cut_at_word(fields[f].data(), length[f], room[f], out, after, capacity);
        else
            text = append_parts(fields[f].data(), length[f], room[f], rule.parts != nullptr ? rule.parts : "", out,
                                after, capacity);
        if (text != 0 || f == ATTACHMENT)
            used = std::min(after + text, capacity - 1);
        else
            *at = '\0';
    }
    return used;
}

// Takes a sample when one is due; returns the oldest, the window's start.
const rate_sample& take_sample(const uart_state& u, std::uint64_t now_ns) {
    const rate_sample current{now_ns, u.bytes_in, observer_sentences()};
    const rate_sample& newest = state().samples[state().newest_sample];
    // Another port, or counts that started again: the window starts anew.
    if (state().sampled_uart != &u ||
        (state().sample_count > 0 &&
         (current.bytes < newest.bytes || now_ns < newest.at_ns || current.sentences < newest.sentences)))
        state().sample_count = 0;
    state().sampled_uart = &u;
    if (state().sample_count == 0 || now_ns - newest.at_ns >= SAMPLE_INTERVAL_NS) {
        state().newest_sample = state().sample_count == 0 ? 0 : (state().newest_sample + 1) % RATE_SAMPLES;
        state().samples[state().newest_sample] = current;
        if (state().sample_count < RATE_SAMPLES) ++state().sample_count;
    }
    return state().samples[(state().newest_sample + RATE_SAMPLES - (state().sample_count - 1)) % RATE_SAMPLES];
}

// How the line's bytes are paced, for the load.
enum class pacing : unsigned char {
    live,      // as they come: more than the line carries is an overload
    replayed,  // a replay at its receiver's speed or slower: in the capture's time
    sped_up,   // a replay the user plays faster than its receiver sent it
};

// "load 46%": the received bytes' character frames as a share of the time
// of the window; more than the line carries (a receiver at a higher speed
// than the port is programmed for, a replay as sent of one) is marked,
// unless the user asked for it by speeding a replay up. A replay's reading
// a little above full is the window's edge, and reads full.
void load_text(const uart_state& u, const rate_sample& from, std::uint64_t now_ns, pacing paced, char* buf,
               std::size_t size) {
    const double window_ns = static_cast<double>(now_ns - from.at_ns);
    const double busy_ns = static_cast<double>(u.bytes_in - from.bytes) * static_cast<double>(uart_char_time_ns(u));
    double load = busy_ns * PERCENT / window_ns;
    if (paced == pacing::replayed && load <= REPLAY_EDGE_PERCENT) load = std::min(load, FULL_LOAD_PERCENT);
    std::snprintf(buf, size, "load %.0f%%%s", load, load > FULL_LOAD_PERCENT && paced != pacing::sped_up ? "!" : "");
}

// "9.0/s ok 432", "bad 0", "none 0": sentences a second, then how many had a
// good, a bad or no checksum, and "problems 3" after them when the receiver
// broke the standard; returns the bad ones.
std::uint64_t health_text(const rate_sample* from, std::uint64_t now_ns, field_texts& fields) {
    const line_health h = observer_health();
    char good[16];
    char count[16];
    count_text(h.good, good, sizeof good);
    int used = 0;
    char* rates = fields[RATES].data();
    if (from != nullptr) {
        const double seconds = static_cast<double>(now_ns - from->at_ns) / static_cast<double>(NS_PER_SECOND);
        const double sentences = static_cast<double>(observer_sentences() - from->sentences);
        used = std::snprintf(rates, fields[RATES].size(), "%.1f/s ", sentences / seconds);
    }
    text_builder(rates, fields[RATES].size(), static_cast<std::size_t>(used < 0 ? 0 : used)).add("ok ").add(good);
    count_text(h.bad, count, sizeof count);
    text_builder(fields[BAD].data(), fields[BAD].size()).add("bad ").add(count);
    count_text(h.none, count, sizeof count);
    text_builder none(fields[NONE].data(), fields[NONE].size());
    none.add("none ").add(count);
    // The receiver's breaches of the standard, when it has any.
    if (const std::uint64_t problems = observer_problems().total(); problems != 0) {
        count_text(problems, count, sizeof count);
        none.add(" problems ").add(count);
    }
    return h.bad;
}

// "in 5234 out 12".
void bytes_text(const uart_state& u, char* buf, std::size_t size) {
    char in[16];
    char out[16];
    count_text(u.bytes_in, in, sizeof in);
    count_text(u.bytes_out, out, sizeof out);
    text_builder(buf, size).add("in ").add(in).add(" out ").add(out);
}

// "overruns 3" when there were any, else nothing.
void overruns_text(const uart_state& u, char* buf, std::size_t size) {
    buf[0] = '\0';
    if (u.overruns == 0) return;
    char overruns[16];
    count_text(u.overruns, overruns, sizeof overruns);
    text_builder(buf, size).add("overruns ").add(overruns);
}

// `text` into `field`, cut to fit.
void copy_text(std::array<char, STATUS_TEXT_SIZE>& field, const char* text) {
    const std::size_t length = strnlen(text, field.size() - 1);
    std::memcpy(field.data(), text, length);
    field[length] = '\0';
}

// Copies `text` into a field.
void set_field(field_id f, const char* text) { copy_text(state().status_fields[f], text); }

// The replay's position `where` out of the attachment's text, and what the
// text says after it (", end of file") to the position.
void take_position(char* attachment, char* where, std::size_t size) {
    const std::size_t length = std::strlen(where);
    if (length == 0) return;
    char* found = nullptr;
    for (char* at = std::strstr(attachment, where); at != nullptr; at = std::strstr(at + 1, where))
        if (at > attachment && at[-1] == ' ') found = at;
    if (found == nullptr) return;
    std::snprintf(where + length, size - length, "%s", found + length);
    found[-1] = '\0';
}

}  // namespace

void status_reset() { state() = status_state{}; }

void status_full_text(char* buf, int size) {
    if (size <= 0) return;
    const auto capacity = static_cast<std::size_t>(size);
    const uart_state* u = machine_driven_uart();
    if (u == nullptr) {
        std::snprintf(buf, capacity, "no serial port in use");
        return;
    }
    using namespace u16450;
    char port[PIECE_SIZE];
    port_text(*u, port, sizeof port);
    char line_text[LINE_TEXT_SIZE];
    attachment_text(*u, line_text, sizeof line_text);
    std::snprintf(buf, capacity, "%s%s%s%s | %s | in %llu out %llu overruns %llu", port,
                  (u->mcr & MCR_DTR) ? " DTR" : "", (u->mcr & MCR_RTS) ? " RTS" : "",
                  (u->mcr & MCR_OUT2) ? " OUT2" : "", line_text, static_cast<unsigned long long>(u->bytes_in),
                  static_cast<unsigned long long>(u->bytes_out), static_cast<unsigned long long>(u->overruns));
}

namespace {

using status_inputs = status_state::line_inputs;

// The inputs of a status line of `size` for the port `u` drives.
status_inputs inputs_of(const uart_state& u, int size) {
    status_inputs in{};
    in.uart = &u;
    in.size = size;
    in.divisor = uart_divisor(u);
    in.lcr = u.lcr;
    in.mcr = u.mcr;
    in.bytes_in = u.bytes_in;
    in.bytes_out = u.bytes_out;
    in.overruns = u.overruns;
    in.sentences = observer_sentences();
    in.bad = observer_health().bad;
    in.second = machine_now() / NS_PER_SECOND;
    const replay_control* replay = replay_keys_replay(static_cast<int>(&u - uarts));
    in.moves = replay != nullptr ? replay->moves() : 0;
    in.observing = taps_observing();
    in.log_failure = machine_log_failure();
    in.track_failure = track_failure();
    attachment_text(u, in.attachment.data(), in.attachment.size());
    copy_text(in.keys, machine_keys_status());
    copy_text(in.note, terminal_note());
    record_status(in.record.data(), in.record.size());
    return in;
}

// The status line laid out anew.
void lay_out_status_line(char* buf, int size);

}  // namespace

std::uint64_t status_layouts() { return state().layouts; }

void status_line(char* buf, int size) {
    if (size <= 0) return;
    const uart_state* u = machine_driven_uart();
    if (u != nullptr) {
        const status_inputs in = inputs_of(*u, size);
        if (state().laid_out && in == state().laid_out_inputs) {
            const char* text = state().status_text.data();
            (void)append_bytes(text, std::strlen(text), buf, 0, static_cast<std::size_t>(size));
            return;
        }
        state().laid_out_inputs = in;
        state().laid_out = true;
    } else {
        state().laid_out = false;
    }
    ++state().layouts;
    lay_out_status_line(buf, size);
}

namespace {

void lay_out_status_line(char* buf, int size) {
    const auto width = static_cast<std::size_t>(size) - 1;
    char* line = state().status_text.data();
    const std::size_t capacity = state().status_text.size();
    std::size_t used = 0;
    for (auto& field : state().status_fields) field[0] = '\0';
    std::array<priority, FIELD_COUNT> ranks{};
    for (int f = 0; f < FIELD_COUNT; ++f) ranks[f] = FIELD_RULES[f].rank;
    char piece[PIECE_SIZE];
    const uart_state* u = machine_driven_uart();
    if (u == nullptr) {
        used = static_cast<std::size_t>(std::snprintf(line, capacity, "no serial port in use"));
    } else {
        port_text(*u, piece, sizeof piece);
        used = text_builder(line, capacity).add(piece).add(STATE_MARK).used;
        // The attachment's words as its inputs took them, asked of it once.
        char* attachment = state().status_fields[ATTACHMENT].data();
        std::memcpy(attachment, state().laid_out_inputs.attachment.data(), state().status_fields[ATTACHMENT].size());
        drop_repeated_settings(*u, attachment);
        // A replay's position, said apart from what is replayed.
        const replay_control* replay = replay_keys_replay(static_cast<int>(u - uarts));
        if (replay != nullptr) {
            char* where = state().status_fields[POSITION].data();
            replay->position(where, state().status_fields[POSITION].size());
            take_position(attachment, where, state().status_fields[POSITION].size());
        }
        // Its state after ": " (a closed line), or what it says after ", "
        // (an open one), whichever comes first.
        char* mark = std::strstr(attachment, STATE_MARK);
        char* remark = std::strstr(attachment, REMARK_MARK);
        if (remark != nullptr && (mark == nullptr || remark < mark)) mark = remark;
        if (mark != nullptr) {
            set_field(STATE, mark);
            // A closed line's state: down (a lost feed, a device gone).
            if (mark[0] == STATE_MARK[0]) observer_line_down();
            *mark = '\0';
        }
        set_field(KEYS, machine_keys_status());
        // A pause is said once, by the position; the keys add how to go on.
        if (replay != nullptr && machine_keys_paused() &&
            std::strstr(state().status_fields[POSITION].data(), PAUSED_WORD) &&
            std::strncmp(state().status_fields[KEYS].data(), PAUSED_WORD, std::strlen(PAUSED_WORD)) == 0) {
            set_field(KEYS, machine_keys_status() + std::strspn(machine_keys_status() + std::strlen(PAUSED_WORD), " ") +
                                std::strlen(PAUSED_WORD));
            ranks[KEYS] = MEASURE;
        }
        set_field(NOTE, terminal_note());
        record_status(state().status_fields[RECORD].data(), state().status_fields[RECORD].size());
        if (machine_log_failure() != 0) {
            char* field = state().status_fields[RECORD].data();
            const std::size_t used = std::strlen(field);
            std::snprintf(field + used, state().status_fields[RECORD].size() - used, "%slog failed: %s",
                          used != 0 ? "; " : "", std::strerror(machine_log_failure()));
        }
        if (track_failure() != 0) {
            char* field = state().status_fields[RECORD].data();
            const std::size_t used = std::strlen(field);
            std::snprintf(field + used, state().status_fields[RECORD].size() - used, "%sgpx failed: %s",
                          used != 0 ? "; " : "", std::strerror(track_failure()));
        }
        const std::uint64_t now = machine_now();
        observer_fix_text(now, state().status_fields[FIX].data(), state().status_fields[FIX].size());
        // A move of the replay's keys starts the rates' window again.
        if (replay != nullptr && replay->moves() != state().sampled_moves) {
            state().sampled_moves = replay->moves();
            state().sample_count = 0;
        }
        const rate_sample& from = take_sample(*u, now);
        // What the machine's keys say takes the place of the rates and counts.
        const bool keys_speak = state().status_fields[KEYS][0] != '\0';
        const bool rates_known = now - from.at_ns >= SAMPLE_INTERVAL_NS && !keys_speak;
        if (rates_known)
            load_text(*u, from, now,
                      replay == nullptr  ? pacing::live
                      : replay->faster() ? pacing::sped_up
                                         : pacing::replayed,
                      state().status_fields[LOAD].data(), state().status_fields[LOAD].size());
        if (taps_observing() && !keys_speak &&
            health_text(rates_known ? &from : nullptr, now, state().status_fields) != 0)
            ranks[BAD] = PRESSING;
        if (const auto* adapter = dynamic_cast<const dialect_line*>(u->line); adapter != nullptr)
            adapter->summary(state().status_fields[ADAPTED].data(), state().status_fields[ADAPTED].size());
        if (!keys_speak) bytes_text(*u, state().status_fields[COUNTS].data(), state().status_fields[COUNTS].size());
        overruns_text(*u, state().status_fields[OVERRUNS].data(), state().status_fields[OVERRUNS].size());
        if (used < width) used = lay_out(state().status_fields, ranks, width - used, line, used, capacity);
    }
    if (used > width) used = width;
    if (used >= capacity) used = capacity - 1;
    std::memcpy(buf, line, used);
    buf[used] = '\0';
    line[used] = '\0';
}

}  // namespace
