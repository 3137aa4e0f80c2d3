// Checksum watch over the received bytes, one byte at a time. A sentence
// starts at "$" (or "!" for the encapsulated kind) and ends at a carriage
// return, a line feed or the start of the next sentence; its checksum is the
// XOR of every byte between the start character and the "*", written as two
// hex digits in either case. A sentence with a good checksum is read for the
// fix, and one without while the line has carried none.
#include "host/observer.h"

#include <array>
#include <cstdio>

#include "host/machine_log.h"
#include "host/track.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/uart.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr std::size_t FIX_TEXT_SIZE = 96;
// Sentences are kept to this length for the fix: receivers that give their
// position to seven decimals send GGA and RMC longer than the standard's 82.
constexpr std::size_t KEPT_SENTENCE = 160;
constexpr std::uint64_t SECONDS_PER_MINUTE = nmea0183::SECONDS_PER_MINUTE;
constexpr std::uint64_t SECONDS_PER_HOUR = nmea0183::SECONDS_PER_HOUR;
// Up to this many seconds the time without a fix is said in seconds, up to
// this many minutes in minutes.
constexpr std::uint64_t SECONDS_SHOWN_MAX = 99;
constexpr std::uint64_t MINUTES_SHOWN_MAX = 99;

// The watch's state (writer: observer_feed and observer_reset): the counts,
// the sentence under way, the fix and when it was last lost.
line_health health = {};
nmea0183::line_sentence_reader<KEPT_SENTENCE> reader;
nmea0183::fix_tracker fix;
std::uint64_t fix_lost_ns = 0;
// The fix as the log last said it, and the receiver's epoch under way: its
// second and the GGA and RMC it brought. The log speaks at the end of an
// epoch, so that the first sentences of a new fix do not count as a change.
nmea0183::fix_state logged_fix;
std::int64_t epoch_second = -1;
unsigned epoch_types = 0;
// The receiver's breaches of the standard, fed every sentence with its
// framing: the byte being read, the line it is on, the start characters
// before the sentence under way, and a sentence that a CR ended, which
// waits for the byte after it.
nmea0183::conformance_checker problems;
std::uint8_t current_byte = 0;
std::uint64_t line_number = 1;
std::uint64_t sentence_line = 1;
bool previous_cr = false;
int starts = 1;
bool waits_for_lf = false;
// The kinds of breach the log has had.
std::array<bool, nmea0183::PROBLEM_KINDS> logged_problems{};

// "3D fix, DGPS, 9 used, HDOP 0.9, 102 m": the fix, its kind when it is not
// plain GPS, then what GGA and GSA give of it.
void valid_fix_text(const nmea0183::fix_state& f, char* buf, std::size_t size) {
    const char* dimension = f.dimension == nmea0183::fix_dimension::three_d ? "3D fix" : "2D fix";
    int used = std::snprintf(buf, size, "%s", dimension);
    const auto more = [&](const char* format, auto value) {
        if (used < 0 || static_cast<std::size_t>(used) >= size) return;
        used += std::snprintf(buf + used, size - static_cast<std::size_t>(used), format, value);
    };
    if (f.kind != nmea0183::fix_kind::gps && f.kind != nmea0183::fix_kind::none)
        more(", %s", nmea0183::FIX_KIND_NAMES[static_cast<std::size_t>(f.kind)]);
    if (f.satellites >= 0) more(", %d used", f.satellites);
    if (f.has_hdop) more(", HDOP %.1f", f.hdop);
    // A 2D fix's altitude is one the receiver holds, not one it measured.
    if (f.has_altitude && f.dimension == nmea0183::fix_dimension::three_d) more(", %.0f m", f.altitude);
}

// "fix acquired at 12:34:56 UTC: 3D fix, 9 used": a change of the fix in
// the log, with the receiver's time when it gave one.
void log_fix_change(const char* what, const nmea0183::fix_state& f) {
    if (!machine_log_active()) return;
    const uart_state* u = machine_driven_uart();
    const int port = u == nullptr ? 0 : static_cast<int>(u - uarts) + 1;
    char text[FIX_TEXT_SIZE] = "";
    if (f.valid) valid_fix_text(f, text, sizeof text);
    char at[32] = "";
    if (f.utc_ms >= 0) {
        const std::int64_t s = f.utc_ms / nmea0183::MS_PER_SECOND;
        std::snprintf(at, sizeof at, " at %02d:%02d:%02d UTC", static_cast<int>(s / nmea0183::SECONDS_PER_HOUR),
                      static_cast<int>(s / nmea0183::SECONDS_PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
                      static_cast<int>(s % nmea0183::SECONDS_PER_MINUTE));
    }
    machine_log("COM%d: fix %s%s%s%s", port, what, at, f.valid ? ": " : "", text);
}

// The log's line when the fix has changed since the last one.
void log_fix_changes() {
    const nmea0183::fix_state& now = fix.state();
    if (logged_fix.valid && !now.valid)
        log_fix_change("lost", now);
    else if (!logged_fix.valid && now.valid)
        log_fix_change("acquired", now);
    else if (now.valid && (logged_fix.kind != now.kind || logged_fix.dimension != now.dimension))
        log_fix_change("changed", now);
    logged_fix = now;
}

// A new epoch begins with a new second, or with a GGA or RMC that this one
// already brought: the last one's fix goes to the log.
void mark_epoch(const nmea0183::fix_report& r) {
    const unsigned type = r.type == nmea0183::fix_sentence::gga || r.type == nmea0183::fix_sentence::rmc
                              ? 1u << static_cast<unsigned>(r.type)
                              : 0u;
    const std::int64_t second = r.utc_ms >= 0 ? r.utc_ms / nmea0183::MS_PER_SECOND : epoch_second;
    if (second == epoch_second && (epoch_types & type) == 0) {
        epoch_types |= type;
        return;
    }
    log_fix_changes();
    epoch_second = second;
    epoch_types = type;
}

// "COM1: receiver problem, framing, at 12:34:56 UTC, line 12: line end not CR
// LF: $GPRMC,...": the first of each kind of breach in the log.
void log_new_problems() {
    const uart_state* u = machine_driven_uart();
    const int port = u == nullptr ? 0 : static_cast<int>(u - uarts) + 1;
    for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
        if (logged_problems[k] || problems.count(static_cast<nmea0183::problem_kind>(k)) == 0) continue;
        logged_problems[k] = true;
        const nmea0183::problem_first& f = problems.first(static_cast<nmea0183::problem_kind>(k));
        char at[32] = "";
        if (f.utc_ms >= 0) {
            const std::int64_t s = f.utc_ms / nmea0183::MS_PER_SECOND;
            std::snprintf(at, sizeof at, " at %02d:%02d:%02d UTC", static_cast<int>(s / nmea0183::SECONDS_PER_HOUR),
                          static_cast<int>(s / nmea0183::SECONDS_PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
                          static_cast<int>(s % nmea0183::SECONDS_PER_MINUTE));
        }
        machine_log("COM%d: receiver problem, %s%s, line %llu: %s: %s", port, nmea0183::PROBLEM_KIND_NAMES[k], at,
                    static_cast<unsigned long long>(f.line), nmea0183::RULE_INFO[static_cast<std::size_t>(f.rule)].text,
                    f.text);
    }
}

// The sentence the reader holds, to the checker, with how its line ended.
void check_sentence(nmea0183::line_end end) {
    const nmea0183::sentence_facts facts{.text = reader.text(),
                                         .length = reader.length(),
                                         .bytes = reader.overlong() ? KEPT_SENTENCE + 1 : reader.length(),
                                         .cut = reader.overlong(),
                                         .end = end,
                                         .starts = starts,
                                         .unprintable = false,
                                         .verdict = reader.verdict(),
                                         .line = sentence_line};
    starts = 1;
    const std::uint64_t before = problems.total();
    problems.add(facts);
    if (problems.total() != before && machine_log_active()) log_new_problems();
}

// The sentence the reader holds has ended: at a line end, or at the next
// start character. A lone start character before another is the first of
// a doubled start.
void sentence_checked() {
    if (current_byte == nmea0183::CR) {
        waits_for_lf = true;
        return;
    }
    if (nmea0183::is_start(current_byte) && reader.length() == 1) {
        ++starts;
        return;
    }
    check_sentence(current_byte == nmea0183::LF ? nmea0183::line_end::lf : nmea0183::line_end::none);
}

// The sentence the reader holds has ended.
void sentence_ended() {
    sentence_checked();
    const nmea0183::checksum_verdict verdict = reader.verdict();
    switch (verdict) {
    case nmea0183::checksum_verdict::none:
        ++health.none;
        break;
    case nmea0183::checksum_verdict::good:
        ++health.good;
        break;
    case nmea0183::checksum_verdict::bad:
        ++health.bad;
        return;
    }
    // A receiver that sends checksums sends them always: once the line has
    // carried one, a sentence without is a damaged one (cut short, say).
    if (reader.overlong() || (verdict == nmea0183::checksum_verdict::none && health.good > 0)) return;
    const nmea0183::fix_report report = nmea0183::read_fix(reader.text(), reader.length());
    if (report.type == nmea0183::fix_sentence::other) return;
    track_sentence(report);
    if (machine_log_active()) mark_epoch(report);
    const bool was_valid = fix.state().valid;
    if (fix.add(report) && was_valid && !fix.state().valid) fix_lost_ns = machine_now();
}

}  // namespace

void observer_reset() {
    health = {};
    reader = {};
    fix.reset();
    fix_lost_ns = 0;
    logged_fix = {};
    epoch_second = -1;
    epoch_types = 0;
    problems = {};
    current_byte = 0;
    line_number = 1;
    sentence_line = 1;
    previous_cr = false;
    starts = 1;
    waits_for_lf = false;
    logged_problems = {};
}

void observer_feed(const std::uint8_t* data, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        // A sentence that a CR ended is checked before the reader takes the
        // byte after it, while its text is still there.
        if (waits_for_lf) {
            waits_for_lf = false;
            check_sentence(b == nmea0183::LF ? nmea0183::line_end::cr_lf : nmea0183::line_end::cr);
        }
        current_byte = b;
        if (reader.add(b, sentence_ended)) sentence_line = line_number;
        // Lines as an editor counts them: each LF, and each CR without one.
        if (b == nmea0183::LF ? !previous_cr : b == nmea0183::CR) ++line_number;
        previous_cr = b == nmea0183::CR;
    }
}

const nmea0183::conformance_checker& observer_problems() { return problems; }

line_health observer_health() { return health; }

std::uint64_t observer_sentences() { return health.good + health.bad + health.none; }

const nmea0183::fix_state& observer_fix() { return fix.state(); }

void observer_fix_text(std::uint64_t now_ns, char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    const nmea0183::fix_state& f = fix.state();
    if (!f.reported) return;
    if (f.valid) {
        valid_fix_text(f, buf, size);
        return;
    }
    if (!f.ever_valid) {
        std::snprintf(buf, size, "no fix");
        return;
    }
    const std::uint64_t seconds = now_ns > fix_lost_ns ? (now_ns - fix_lost_ns) / NS_PER_SECOND : 0;
    if (seconds <= SECONDS_SHOWN_MAX)
        std::snprintf(buf, size, "no fix for %llu s", static_cast<unsigned long long>(seconds));
    else if (seconds / SECONDS_PER_MINUTE <= MINUTES_SHOWN_MAX)
        std::snprintf(buf, size, "no fix for %llu min", static_cast<unsigned long long>(seconds / SECONDS_PER_MINUTE));
    else
        std::snprintf(buf, size, "no fix for %llu h", static_cast<unsigned long long>(seconds / SECONDS_PER_HOUR));
}
