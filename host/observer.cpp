// Checksum watch over the received bytes, one byte at a time. A sentence
// starts at "$" (or "!" for the encapsulated kind) and ends at a carriage
// return, a line feed or the start of the next sentence; its checksum is the
// XOR of every byte between the start character and the "*", written as two
// hex digits in either case. A sentence with a good checksum goes to the
// epochs, and one without while the line has carried none.
#include "host/observer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "host/machine_log.h"
#include "host/run.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/uart.h"
#include "nmea0183/nmea0183.h"

namespace {

// The observer's part of the run.
observer_state& state() { return the_run.observer; }

constexpr std::size_t FIX_TEXT_SIZE = 96;
constexpr std::uint64_t SECONDS_PER_MINUTE = nmea0183::SECONDS_PER_MINUTE;
constexpr std::uint64_t SECONDS_PER_HOUR = nmea0183::SECONDS_PER_HOUR;
// Up to this many seconds the time without a fix is said in seconds, up to
// this many minutes in minutes.
constexpr std::uint64_t SECONDS_SHOWN_MAX = 99;
constexpr std::uint64_t MINUTES_SHOWN_MAX = 99;
// A line quiet this long after a sentence has sent the whole of its epoch.
constexpr std::uint64_t EPOCH_QUIET_NS = 100'000'000;

// Keeps the talker of a sentence that is no maker's own.
void note_talker(const char* text, std::size_t length) {
    if (length <= nmea0183::TALKER_LENGTH || text[0] != nmea0183::START || text[1] == 'P') return;
    for (int i = 0; i < state().talker_count; ++i)
        if (state().talkers[static_cast<std::size_t>(i)][0] == text[1] &&
            state().talkers[static_cast<std::size_t>(i)][1] == text[2])
            return;
    if (state().talker_count < OBSERVER_TALKERS)
        state().talkers[static_cast<std::size_t>(state().talker_count++)] = {text[1], text[2], '\0'};
}
// "3D fix, DGPS, 9 used, HDOP 0.9, 102 m": the fix, its kind when it is not
// plain GPS, then the satellites used, HDOP as the receiver wrote it and the
// altitude of a 3D fix.
void valid_fix_text(const nmea0183::epoch& e, char* buf, std::size_t size) {
    const char* dimension = e.dimension == nmea0183::fix_dimension::three_d ? "3D fix" : "2D fix";
    int used = std::snprintf(buf, size, "%s", dimension);
    const auto more = [&](const char* format, auto value) {
        if (used < 0 || static_cast<std::size_t>(used) >= size) return;
        used += std::snprintf(buf + used, size - static_cast<std::size_t>(used), format, value);
    };
    if (e.kind != nmea0183::fix_kind::gps && e.kind != nmea0183::fix_kind::none)
        more(", %s", nmea0183::FIX_KIND_NAMES[static_cast<std::size_t>(e.kind)]);
    if (e.used >= 0) more(", %d used", e.used);
    if (e.hdop.known) more(", HDOP %s", e.hdop.text.data());
    // A 2D fix's altitude is one the receiver holds, not one it measured.
    if (e.altitude.known && e.dimension == nmea0183::fix_dimension::three_d) more(", %.0f m", e.altitude.value);
}

// "fix acquired at 12:34:56.2 UTC: 3D fix, 9 used": a change of the fix in
// the log, with the receiver's time when it gave one.
void log_fix_change(const char* what, const nmea0183::epoch& e) {
    const uart_state* u = machine_driven_uart();
    const int port = u == nullptr ? 0 : static_cast<int>(u - uarts) + 1;
    char text[FIX_TEXT_SIZE] = "";
    if (e.valid) valid_fix_text(e, text, sizeof text);
    char time[16] = "";
    char at[32] = "";
    if (nmea0183::time_of_day_text(e.utc_ms, time, sizeof time) > 0) std::snprintf(at, sizeof at, " at %s UTC", time);
    machine_log("COM%d: fix %s%s%s%s", port, what, at, e.valid ? ": " : "", text);
}

// An epoch has ended: the log hears of a change of the fix, the status
// keeps it, and the listeners take it.
void epoch_ended(const nmea0183::epoch& e) {
    // An epoch that said nothing of the fix (a capture's first GSV cut off
    // from its epoch, say) is no epoch of the receiver's for any output.
    if (!e.reported) return;
    const bool was_valid = state().has_latest && state().latest.valid;
    if (machine_log_active()) {
        if (was_valid && !e.valid)
            log_fix_change("lost", e);
        else if (!was_valid && e.valid)
            log_fix_change("acquired", e);
        else if (e.valid && (state().latest.kind != e.kind || state().latest.dimension != e.dimension))
            log_fix_change("changed", e);
    }
    if (was_valid && !e.valid) {
        state().fix_lost_clock_ms = e.clock_ms;
        state().fix_lost_ns = machine_now();
    }
    state().ever_valid = state().ever_valid || e.valid;
    state().latest = e;
    state().has_latest = true;
    for (int i = 0; i < state().listener_count; ++i) state().listeners[static_cast<std::size_t>(i)](e);
}

// "COM1: receiver problem, framing, at 12:34:56 UTC, line 12: line end not CR
// LF: $GPRMC,...": the first of each kind of breach in the log.
void log_new_problems() {
    const uart_state* u = machine_driven_uart();
    const int port = u == nullptr ? 0 : static_cast<int>(u - uarts) + 1;
    for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
        const nmea0183::conformance_checker& checker = state().problems.checker();
        if (state().logged_problems[k] || checker.count(static_cast<nmea0183::problem_kind>(k)) == 0) continue;
        state().logged_problems[k] = true;
        const nmea0183::problem_first& f = checker.first(static_cast<nmea0183::problem_kind>(k));
        // To the second, as the receiver's time of the problem's sentence.
        char time[16] = "";
        char at[32] = "";
        if (f.utc_ms >= 0 &&
            nmea0183::time_of_day_text(f.utc_ms - f.utc_ms % nmea0183::MS_PER_SECOND, time, sizeof time) > 0)
            std::snprintf(at, sizeof at, " at %s UTC", time);
        machine_log("COM%d: receiver problem, %s%s, line %llu: %s: %s", port, nmea0183::PROBLEM_KIND_NAMES[k], at,
                    static_cast<unsigned long long>(f.line), nmea0183::RULE_INFO[static_cast<std::size_t>(f.rule)].text,
                    f.text);
    }
}

// The sentence the reader holds, to the checker: ended, or made binary by a
// control byte (`broken`); the log hears of a new kind of breach.
void check_sentence(bool broken) {
    observer_state& s = state();
    const std::uint64_t before = s.problems.checker().total();
    if (broken)
        s.problems.broken(s.reader);
    else
        s.problems.ended(s.reader);
    if (s.problems.checker().total() != before && machine_log_active()) log_new_problems();
}

void sentence_broken() { check_sentence(true); }

// The sentence the reader holds has ended.
void sentence_ended() {
    check_sentence(false);
    const nmea0183::checksum_verdict verdict = state().reader.verdict();
    switch (verdict) {
    case nmea0183::checksum_verdict::none:
        ++state().health.none;
        break;
    case nmea0183::checksum_verdict::good:
        ++state().health.good;
        break;
    case nmea0183::checksum_verdict::bad:
        ++state().health.bad;
        return;
    }
    if (state().reader.overlong() || !nmea0183::admitted_for_fix(verdict, state().health.good > 0)) return;
    state().last_sentence_ns = machine_now();
    if (state().listener_count > 0) note_talker(state().reader.text(), state().reader.length());
    state().epochs.add(state().reader.text(), state().reader.length(), epoch_ended);
}

// The epoch the status shows: the one under way once the line has been
// quiet after it (a receiver sends an epoch's sentences together), else the
// latest to have ended. False before any has spoken of the fix.
bool shown_epoch(std::uint64_t now_ns, nmea0183::epoch& out) {
    if (now_ns >= state().last_sentence_ns + EPOCH_QUIET_NS && state().epochs.peek(out) && out.reported) return true;
    if (!state().has_latest) return false;
    out = state().latest;
    return true;
}

}  // namespace

void observer_reset() {
    // The listeners stay over resets.
    observer_state& s = state();
    const std::array<epoch_listener, OBSERVER_LISTENERS> listeners = s.listeners;
    const int listener_count = s.listener_count;
    s = observer_state{};
    s.listeners = listeners;
    s.listener_count = listener_count;
}

void observer_feed(const std::uint8_t* data, int count) {
    if (count <= 0) return;
    // A sentence's body in runs; after each byte taken alone, a sentence
    // that a CR ended is checked once the byte after the CR is known.
    state().reader.read(data, static_cast<std::size_t>(count), sentence_ended, sentence_broken, [] {
        observer_state& s = state();
        const std::uint64_t before = s.problems.checker().total();
        s.problems.took(s.reader);
        if (s.problems.checker().total() != before && machine_log_active()) log_new_problems();
    });
}

const nmea0183::conformance_checker& observer_problems() { return state().problems.checker(); }

line_health observer_health() { return state().health; }

std::uint64_t observer_sentences() { return state().health.good + state().health.bad + state().health.none; }

const nmea0183::epoch* observer_epoch() { return state().has_latest ? &state().latest : nullptr; }

void observer_listen(epoch_listener listener) {
    for (int i = 0; i < state().listener_count; ++i)
        if (state().listeners[static_cast<std::size_t>(i)] == listener) return;
    if (state().listener_count < OBSERVER_LISTENERS)
        state().listeners[static_cast<std::size_t>(state().listener_count++)] = listener;
}

void observer_unlisten_all() { state().listener_count = 0; }

bool observer_listened() { return state().listener_count > 0; }

int observer_talker_count() { return state().talker_count; }

const char* observer_talker(int index) {
    return index >= 0 && index < state().talker_count ? state().talkers[static_cast<std::size_t>(index)].data() : "";
}

void observer_flush() {
    observer_state& s = state();
    s.epochs.flush(epoch_ended);
    const std::uint64_t before = s.problems.checker().total();
    // A sentence the input cut off is one to check, not one to read.
    s.reader.end([] { state().problems.ended(state().reader); });
    s.problems.finish(s.reader);
    if (s.problems.checker().total() != before && machine_log_active()) log_new_problems();
}

void observer_line_down() {
    state().epochs.flush(epoch_ended);
    state().has_latest = false;
}

void observer_fix_text(std::uint64_t now_ns, char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    nmea0183::epoch& shown = state().shown_buffer;
    if (!shown_epoch(now_ns, shown)) return;
    if (shown.valid) {
        valid_fix_text(shown, buf, size);
        return;
    }
    const bool lost_now = state().has_latest && state().latest.valid && shown.index != state().latest.index;
    if (!state().ever_valid && !lost_now) {
        std::snprintf(buf, size, "no fix");
        return;
    }
    // The receiver's own clock where it sends one, the machine's where not.
    const std::int64_t lost_clock_ms = lost_now ? shown.clock_ms : state().fix_lost_clock_ms;
    const std::uint64_t lost_ns = lost_now ? state().last_sentence_ns : state().fix_lost_ns;
    const bool receiver_time = shown.clock_ms >= 0 && lost_clock_ms >= 0;
    std::uint64_t seconds = 0;
    if (receiver_time)
        seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, shown.clock_ms - lost_clock_ms)) /
                  nmea0183::MS_PER_SECOND;
    else if (now_ns > lost_ns)
        seconds = (now_ns - lost_ns) / NS_PER_SECOND;
    if (seconds <= SECONDS_SHOWN_MAX)
        std::snprintf(buf, size, "no fix for %llu s", static_cast<unsigned long long>(seconds));
    else if (seconds / SECONDS_PER_MINUTE <= MINUTES_SHOWN_MAX)
        std::snprintf(buf, size, "no fix for %llu min", static_cast<unsigned long long>(seconds / SECONDS_PER_MINUTE));
    else
        std::snprintf(buf, size, "no fix for %llu h", static_cast<unsigned long long>(seconds / SECONDS_PER_HOUR));
}
