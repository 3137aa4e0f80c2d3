// The machine's status for the terminal's status line and the log: the
// serial port the program drives, its settings, what is wired to it and in
// what state, the share of the line's capacity in use, the line's health,
// and the byte counts.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/clock.h"
#include "machine/host.h"
#include "host/line_tap.h"
#include "host/machine_keys.h"
#include "lines/dialect.h"
#include "host/machine_log.h"
#include "machine/machine.h"
#include "host/observer.h"
#include "host/record.h"
#include "host/track.h"
#include "host/status.h"
#include "machine/uart.h"

namespace {

constexpr std::size_t LINE_TEXT_SIZE = 160;
constexpr std::size_t PIECE_SIZE = 96;
constexpr std::size_t SETTINGS_SIZE = 24;

// The fields of the status line, most important first. Each has the fewest
// columns it is shown in (a field that cannot have them is left out, the
// least important first); what room is left goes to them in order, and a
// field given less than its length is cut at a word with an ellipsis. A
// field that yields is left out rather than cut the fields before it.
enum field_id : unsigned char {
    ATTACHMENT,
    STATE,
    KEYS,
    RECORD,
    FIX,
    LOAD,
    HEALTH,
    ADAPTED,
    COUNTS,
    OVERRUNS,
    FIELD_COUNT
};
struct field_rule {
    const char* separator;  // put before the field
    std::size_t fewest;     // columns at least, when it is shown
    bool yields = false;    // left out when the fields before it cannot be whole with it
};
constexpr std::size_t WHOLE = SIZE_MAX;
constexpr std::array<field_rule, FIELD_COUNT> FIELD_RULES = {{
    {"", 20},          // what is wired to the port, after "COM1 4800 8N1: "
    {": ", 20},        // its state
    {"  ", WHOLE},     // the machine's keys: Ctrl-A: command key? (h: help)
    {"  ", 16},        // a recording that failed
    {"  ", 24, true},  // 3D fix, 9 used, HDOP 0.9, 102 m
    {"  ", WHOLE},     // load 46%
    {"  ", 12},        // 9.0/s ok 432 bad 0 none 0
    {"  ", 12},        // GN, GL -> GP; 2 GSV cycles merged
    {"  ", WHOLE},     // in 5234 out 12
    {" ", WHOLE},      // overruns 3
}};
constexpr char STATE_MARK[] = ": ";
constexpr char ELLIPSIS[] = "...";
constexpr std::size_t ELLIPSIS_LENGTH = sizeof ELLIPSIS - 1;

// Rates are taken over the last few seconds: a sample about every second,
// the oldest of them the start of the window.
constexpr int RATE_SAMPLES = 5;
constexpr std::uint64_t SAMPLE_INTERVAL_NS = NS_PER_SECOND;
constexpr double PERCENT = 100.0;
constexpr double FULL_LOAD_PERCENT = 100.0;

// Counts up to this are shown in full; larger ones in thousands, millions
// and thousands of millions.
constexpr std::uint64_t EXACT_COUNT_MAX = 9'999;
constexpr std::uint64_t THOUSAND = 1'000;
constexpr std::uint64_t MILLION = 1'000'000;
constexpr std::uint64_t BILLION = 1'000'000'000;

struct rate_sample {
    std::uint64_t at_ns;
    std::uint64_t bytes;
    std::uint64_t sentences;
};

// The rate samples (writer: take_sample and status_reset).
rate_sample samples[RATE_SAMPLES];
int sample_count = 0;
int newest_sample = 0;
const uart_state* sampled_uart = nullptr;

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
    std::snprintf(buf, size, "%u %d%c%s", static_cast<unsigned>(UART_BASE_RATE / uart_divisor(u)),
                  5 + (u.lcr & LCR_WORD_LENGTH), parity_letter(u.lcr), stop_bits(u.lcr));
}

// "COM1 4800 8N1": the port and its settings.
void port_text(const uart_state& u, char* buf, std::size_t size) {
    char settings[SETTINGS_SIZE];
    settings_text(u, settings, sizeof settings);
    std::snprintf(buf, size, "COM%d %s", static_cast<int>(&u - uarts) + 1, settings);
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

// A count in at most six characters: 5234, 52k, 523k, 52.3M, 5.2G.
void count_text(std::uint64_t n, char* buf, std::size_t size) {
    if (n <= EXACT_COUNT_MAX)
        std::snprintf(buf, size, "%llu", static_cast<unsigned long long>(n));
    else if (n < MILLION)
        std::snprintf(buf, size, "%lluk", static_cast<unsigned long long>(n / THOUSAND));
    else if (n < BILLION)
        std::snprintf(buf, size, "%.1fM", static_cast<double>(n) / static_cast<double>(MILLION));
    else
        std::snprintf(buf, size, "%.1fG", static_cast<double>(n) / static_cast<double>(BILLION));
}

// The fields of one status line, each a fixed buffer.
using field_texts = std::array<std::array<char, LINE_TEXT_SIZE>, FIELD_COUNT>;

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
    const int n = std::snprintf(out + used, capacity - used, "%.*s%s", static_cast<int>(keep), text, tail);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// Appends the fields laid out in `width` columns after the port, by
// FIELD_RULES, to `out` at `used`; returns the new length.
std::size_t lay_out(const field_texts& fields, std::size_t width, char* out, std::size_t used, std::size_t capacity) {
    std::array<bool, FIELD_COUNT> shown{};
    std::array<std::size_t, FIELD_COUNT> length{};
    std::array<std::size_t, FIELD_COUNT> room{};
    std::size_t taken = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        length[f] = std::strlen(fields[f].data());
        shown[f] = length[f] != 0 || f == ATTACHMENT;
        if (!shown[f]) continue;
        room[f] = length[f] < FIELD_RULES[f].fewest ? length[f] : FIELD_RULES[f].fewest;
        taken += std::strlen(FIELD_RULES[f].separator) + room[f];
    }
    for (int f = FIELD_COUNT - 1; f > ATTACHMENT && taken > width; --f) {
        if (!shown[f]) continue;
        shown[f] = false;
        taken -= std::strlen(FIELD_RULES[f].separator) + room[f];
    }
    // A field that yields stays while the fields before it can be whole
    // with it, the fields after it left out for it from the last; it goes
    // when that alone lets them be whole. Else it stays, the fields after
    // it as they were.
    std::size_t before = 0;
    std::size_t at_fewest_before = 0;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!shown[f]) continue;
        const std::size_t own = std::strlen(FIELD_RULES[f].separator) + room[f];
        if (FIELD_RULES[f].yields) {
            std::array<bool, FIELD_COUNT> kept = shown;
            std::size_t rest = taken - at_fewest_before - own;
            const std::size_t all_rest = rest;
            for (int g = FIELD_COUNT - 1; g > f && before + own + rest > width; --g) {
                if (!kept[g]) continue;
                kept[g] = false;
                rest -= std::strlen(FIELD_RULES[g].separator) + room[g];
            }
            if (before + own + rest <= width) {
                taken -= all_rest - rest;
                shown = kept;
            } else if (before + all_rest <= width) {
                shown[f] = false;
                taken -= own;
                continue;
            }
        }
        before += own - room[f] + length[f];
        at_fewest_before += own;
    }
    if (taken > width) room[ATTACHMENT] -= taken - width;
    std::size_t spare = taken < width ? width - taken : 0;
    for (int f = 0; f < FIELD_COUNT && used < capacity; ++f) {
        if (!shown[f]) continue;
        const std::size_t wanted = length[f] - room[f];
        const std::size_t more = wanted < spare ? wanted : spare;
        const std::size_t separator = std::strlen(FIELD_RULES[f].separator);
        char* at = out + used;
        std::snprintf(at, capacity - used, "%s", FIELD_RULES[f].separator);
        const std::size_t after = used + separator < capacity ? used + separator : capacity - 1;
        const std::size_t text = append_cut_at_word(fields[f].data(), length[f], room[f] + more, out, after, capacity);
        // What a cut at a word leaves over goes on to the next field.
        spare -= text > room[f] ? text - room[f] : 0;
        if (text < room[f]) spare += room[f] - text;
        if (text != 0 || f == ATTACHMENT)
            used = after + text < capacity ? after + text : capacity - 1;
        else
            *at = '\0';
    }
    return used;
}

// Takes a sample when one is due; returns the oldest, the window's start.
const rate_sample& take_sample(const uart_state& u, std::uint64_t now_ns) {
    const rate_sample current{now_ns, u.bytes_in, observer_sentences()};
    const rate_sample& newest = samples[newest_sample];
    // Another port, or counts that started again: the window starts anew.
    if (sampled_uart != &u || (sample_count > 0 && (current.bytes < newest.bytes || now_ns < newest.at_ns ||
                                                    current.sentences < newest.sentences)))
        sample_count = 0;
    sampled_uart = &u;
    if (sample_count == 0 || now_ns - newest.at_ns >= SAMPLE_INTERVAL_NS) {
        newest_sample = sample_count == 0 ? 0 : (newest_sample + 1) % RATE_SAMPLES;
        samples[newest_sample] = current;
        if (sample_count < RATE_SAMPLES) ++sample_count;
    }
    return samples[(newest_sample + RATE_SAMPLES - (sample_count - 1)) % RATE_SAMPLES];
}

// "load 46%": the received bytes' character frames as a share of the time
// of the window; more than the line carries (a receiver at a higher speed
// than the port is programmed for) is marked.
void load_text(const uart_state& u, const rate_sample& from, std::uint64_t now_ns, char* buf, std::size_t size) {
    const double window_ns = static_cast<double>(now_ns - from.at_ns);
    const double busy_ns = static_cast<double>(u.bytes_in - from.bytes) * static_cast<double>(uart_char_time_ns(u));
    const double load = busy_ns * PERCENT / window_ns;
    std::snprintf(buf, size, "load %.0f%%%s", load, load > FULL_LOAD_PERCENT ? "!" : "");
}

// "9.0/s ok 432 bad 0 none 0": sentences a second, then how many had a good,
// a bad or no checksum.
void health_text(const rate_sample* from, std::uint64_t now_ns, char* buf, std::size_t size) {
    const line_health h = observer_health();
    char good[16];
    char bad[16];
    char none[16];
    count_text(h.good, good, sizeof good);
    count_text(h.bad, bad, sizeof bad);
    count_text(h.none, none, sizeof none);
    int used = 0;
    if (from != nullptr) {
        const double seconds = static_cast<double>(now_ns - from->at_ns) / static_cast<double>(NS_PER_SECOND);
        const double sentences = static_cast<double>(observer_sentences() - from->sentences);
        used = std::snprintf(buf, size, "%.1f/s ", sentences / seconds);
    }
    std::snprintf(buf + used, size - static_cast<std::size_t>(used), "ok %s bad %s none %s", good, bad, none);
}

// "in 5234 out 12".
void bytes_text(const uart_state& u, char* buf, std::size_t size) {
    char in[16];
    char out[16];
    count_text(u.bytes_in, in, sizeof in);
    count_text(u.bytes_out, out, sizeof out);
    std::snprintf(buf, size, "in %s out %s", in, out);
}

// "overruns 3" when there were any, else nothing.
void overruns_text(const uart_state& u, char* buf, std::size_t size) {
    buf[0] = '\0';
    if (u.overruns == 0) return;
    char overruns[16];
    count_text(u.overruns, overruns, sizeof overruns);
    std::snprintf(buf, size, "overruns %s", overruns);
}

// The receiver's fix, as its own sentences on the line tell it.
void fix_text(std::uint64_t now_ns, char* buf, std::size_t size) { observer_fix_text(now_ns, buf, size); }

// The fields and the line being laid out (writer: pc_status_line).
field_texts status_fields;
std::array<char, 2 * LINE_TEXT_SIZE> status_text;

// Copies `text` into a field.
void set_field(field_id f, const char* text) {
    std::snprintf(status_fields[f].data(), status_fields[f].size(), "%s", text);
}

}  // namespace

void status_reset() {
    sample_count = 0;
    newest_sample = 0;
    sampled_uart = nullptr;
}

void pc_status_text(char* buf, int size) {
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

void pc_status_line(char* buf, int size) {
    if (size <= 0) return;
    const auto width = static_cast<std::size_t>(size) - 1;
    char* line = status_text.data();
    const std::size_t capacity = status_text.size();
    std::size_t used = 0;
    for (auto& field : status_fields) field[0] = '\0';
    char piece[PIECE_SIZE];
    const uart_state* u = machine_driven_uart();
    if (u == nullptr) {
        used = static_cast<std::size_t>(std::snprintf(line, capacity, "no serial port in use"));
    } else {
        port_text(*u, piece, sizeof piece);
        used = static_cast<std::size_t>(std::snprintf(line, capacity, "%s%s", piece, STATE_MARK));
        char* attachment = status_fields[ATTACHMENT].data();
        attachment_text(*u, attachment, status_fields[ATTACHMENT].size());
        drop_repeated_settings(*u, attachment);
        if (char* mark = std::strstr(attachment, STATE_MARK); mark != nullptr) {
            set_field(STATE, mark + std::strlen(STATE_MARK));
            *mark = '\0';
        }
        set_field(KEYS, machine_keys_status());
        record_status(status_fields[RECORD].data(), status_fields[RECORD].size());
        if (machine_log_failure() != 0) {
            char* field = status_fields[RECORD].data();
            const std::size_t used = std::strlen(field);
            std::snprintf(field + used, status_fields[RECORD].size() - used, "%slog failed: %s", used != 0 ? "; " : "",
                          std::strerror(machine_log_failure()));
        }
        if (track_failure() != 0) {
            char* field = status_fields[RECORD].data();
            const std::size_t used = std::strlen(field);
            std::snprintf(field + used, status_fields[RECORD].size() - used, "%sgpx failed: %s", used != 0 ? "; " : "",
                          std::strerror(track_failure()));
        }
        const std::uint64_t now = machine_now();
        fix_text(now, status_fields[FIX].data(), status_fields[FIX].size());
        const rate_sample& from = take_sample(*u, now);
        // What the machine's keys say takes the place of the rates and counts.
        const bool keys_speak = status_fields[KEYS][0] != '\0';
        const bool rates_known = now - from.at_ns >= SAMPLE_INTERVAL_NS && !keys_speak;
        if (rates_known) load_text(*u, from, now, status_fields[LOAD].data(), status_fields[LOAD].size());
        if (taps_observing() && !keys_speak)
            health_text(rates_known ? &from : nullptr, now, status_fields[HEALTH].data(), status_fields[HEALTH].size());
        if (const auto* adapter = dynamic_cast<const dialect_line*>(u->line); adapter != nullptr)
            adapter->summary(status_fields[ADAPTED].data(), status_fields[ADAPTED].size());
        if (!keys_speak) bytes_text(*u, status_fields[COUNTS].data(), status_fields[COUNTS].size());
        overruns_text(*u, status_fields[OVERRUNS].data(), status_fields[OVERRUNS].size());
        if (used < width) used = lay_out(status_fields, width - used, line, used, capacity);
    }
    if (used > width) used = width;
    if (used >= capacity) used = capacity - 1;
    std::memcpy(buf, line, used);
    buf[used] = '\0';
}
