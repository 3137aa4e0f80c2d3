// The taps on the lines: a wrapper per attachment that forwards every call
// and hands each chunk delivered to the driven port to the observer and the
// recording.
#include "host/line_tap.h"
#include "host/escape.h"
#include "host/exit_status.h"

#include <cstdio>
#include <cstring>

#include "machine/clock.h"
#include "host/line_problems.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "host/output_sink.h"
#include "host/record.h"
#include "host/run.h"
#include "host/run_files.h"
#include "host/track.h"
#include "lines/watch.h"
#include "nmea0183/nmea0183.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

constexpr std::size_t STATE_TEXT_SIZE = TAP_STATE_TEXT_SIZE;
constexpr std::size_t PORTS_TEXT_SIZE = 24;
constexpr char FILE_KIND[] = "file:";
constexpr char ENDED_WORD[] = "ended";
constexpr char POWER_ON_NOTE[] = " (before the program sets the port up)";
constexpr char POWER_ON_MARK = '*';
constexpr int FIRST_DATA_BITS = 5;
constexpr int LAST_DATA_BITS = 8;
constexpr char PARITY_LETTERS[] = "NOEMS";

// The speed and format in a line's description (" 4800 8N1", " 9600
// 7E1.5"): where they start and their length, or nullptr.
const char* find_settings(const char* text, std::size_t& length) {
    // Each space may start the settings, and a mismatch moves on to the next one. In " 4800 8N1"
    // the digits run to the second space, then 8, N and 1 follow, and the length is 9 with the
    // leading space.
    for (const char* at = std::strchr(text, ' '); at != nullptr; at = std::strchr(at + 1, ' ')) {
        const char* c = at + 1;
        if (!nmea0183::is_digit(*c)) continue;
        while (nmea0183::is_digit(*c)) ++c;
        if (*c++ != ' ' || *c < '0' + FIRST_DATA_BITS || *c > '0' + LAST_DATA_BITS) continue;
        // strchr also finds the terminator of PARITY_LETTERS, so the end of the text is ruled out
        // first.
        if (*++c == '\0' || std::strchr(PARITY_LETTERS, *c) == nullptr) continue;
        ++c;
        // 1.5 goes before the single digits: taken as 1, it would leave ".5" and fail the
        // delimiter test below.
        if (std::strncmp(c, "1.5", 3) == 0)
            c += 3;
        else if (*c == '1' || *c == '2')
            ++c;
        else
            continue;
        if (*c != '\0' && *c != ',' && *c != ' ' && *c != ':') continue;
        length = static_cast<std::size_t>(c - at);
        return at;
    }
    return nullptr;
}

// The taps' part of the run.
taps_state& state() { return the_run.taps; }

}  // namespace

// Sets every field anew, since taps_reset keeps the objects and a slot may have served another
// line. The ports start empty, so add_port comes after this. Until wrapped_by says otherwise, the
// port is taken to hold the tap itself.
void tapped_line::attach(serial_line* inner, bool is_file) {
    inner_ = inner;
    is_file_ = is_file;
    ports_ = 0;
    outer_ = this;
    logged_[0] = '\0';
    ever_logged_ = false;
    problems_.start(inner);
}

int tapped_line::receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) {
    const int count = inner_->receive(now_ns, data, limit);
    if (count > 0 && feeds_driven_port()) {
        if (taps_observing() || observer_listened() || machine_log_active()) observer_feed(data, count);
        record_bytes(data, count);
    }
    // Looked at on empty receives too, and after the inner call, so that a state change made
    // during it is seen at once.
    problems_.check();
    taps_tick();
    return count;
}

void tapped_line::describe(char* buf, std::size_t size) const {
    if (size == 0) return;
    inner_->describe(buf, size);
    if (!inner_->ended()) return;
    const std::size_t used = std::strlen(buf);
    if (is_file_)
        std::snprintf(buf + used, size - used, ", end of file");
    else if (std::strstr(buf, ENDED_WORD) == nullptr)
        std::snprintf(buf + used, size - used, ", %s", ENDED_WORD);
}

void tapped_line::log_if_changed() {
    char text[STATE_TEXT_SIZE];
    describe(text, sizeof text);
    std::size_t settings_length = 0;
    const char* settings = find_settings(text, settings_length);
    const bool power_on = settings != nullptr && !programmed();
    char words[STATE_TEXT_SIZE + 1];
    std::size_t n = 0;
    // Digits outside the settings are dropped before the comparison: a text going from "12%, 4800
    // 8N1" to "13%, 4800 8N1" keeps the same words and is not logged again, whereas 9600 in place
    // of 4800 is.
    for (const char* c = text; *c != '\0'; ++c) {
        const bool in_settings = settings != nullptr && c >= settings && c < settings + settings_length;
        if (in_settings || *c < '0' || *c > '9') words[n++] = *c;
    }
    // The mark makes the words differ once the program reaches the port, so the line is logged
    // again without the note even when its speed and format stay the same.
    if (power_on) words[n++] = POWER_ON_MARK;
    words[n] = '\0';
    if (ever_logged_ && std::strcmp(words, logged_) == 0) return;
    std::memcpy(logged_, words, n + 1);
    ever_logged_ = true;
    char ports[PORTS_TEXT_SIZE];
    ports_text(ports, sizeof ports);
    machine_log("%s: %s%s", ports, text, power_on ? POWER_ON_NOTE : "");
}

bool tapped_line::programmed() const {
    for (int i = 0; i < UART_COUNT; ++i)
        if ((ports_ & (1u << i)) && uarts[i].touched) return true;
    return false;
}

// A wrapped line's port holds the wrapper, not the tap, so both addresses count.
bool tapped_line::feeds_driven_port() const {
    const uart_state* u = machine_driven_uart();
    return u != nullptr && (u->line == this || u->line == outer_);
}

void tapped_line::ports_text(char* buf, std::size_t size) const {
    std::size_t used = 0;
    buf[0] = '\0';
    // snprintf returns the length it wanted, so used can pass size after a cut; the loop test then
    // stops before size - used wraps around. Bits 0 and 2 give "COM1,COM3".
    for (int i = 0; i < UART_COUNT && used < size; ++i) {
        if (!(ports_ & (1u << i))) continue;
        used +=
            static_cast<std::size_t>(std::snprintf(buf + used, size - used, "%sCOM%d", used == 0 ? "" : ",", i + 1));
    }
}

serial_line* tap_line(serial_line* line, int index, const char* kind_text) {
    if (line == line_none()) return line;
    // A line wired to a second port gets its first tap back, with the port added; its state and
    // problems are then told once, under both ports.
    for (int t = 0; t < state().tap_count; ++t) {
        if (state().taps[t].inner() != line) continue;
        state().taps[t].add_port(index);
        return &state().taps[t];
    }
    if (state().tap_count == UART_COUNT) return line;
    tapped_line& tap = state().taps[state().tap_count++];
    tap.attach(line, kind_text != nullptr && std::strncmp(kind_text, FILE_KIND, sizeof FILE_KIND - 1) == 0);
    tap.add_port(index);
    return &tap;
}

void tap_wrapped_by(serial_line* tap, const serial_line* outer) {
    for (int t = 0; t < state().tap_count; ++t)
        if (&state().taps[t] == tap) state().taps[t].wrapped_by(outer);
}

void taps_reset() {
    lines_on_state_change(taps_log_changes);
    // The taps' objects stay: a port may still hold one until it is wired
    // again.
    state().tap_count = 0;
    state().observing = false;
    state().next_check_ns = 0;
    observer_reset();
}

void taps_observe(bool on) { state().observing = on; }

bool taps_observing() { return state().observing; }

void taps_log_changes() {
    // Returning here keeps logged_ untouched while the log is inactive, so a line's first state is
    // still news when logging begins.
    if (!machine_log_active()) return;
    for (int t = 0; t < state().tap_count; ++t) state().taps[t].log_if_changed();
}

void taps_tick() {
    run_files_tick();
    if (!record_active() && !machine_log_active() && !sinks_waiting()) return;
    const std::uint64_t now = host_monotonic_ns();
    if (now < state().next_check_ns) return;
    // Counted from now, not from the last due time, so a long pause is followed by one check
    // rather than a burst.
    state().next_check_ns = now + TAP_CHECK_NS;
    record_flush();
    sinks_flush();
    taps_log_changes();
}

void taps_report_problems() {
    char ports[PORTS_TEXT_SIZE];
    char report[STATE_TEXT_SIZE + PROBLEM_TEXT_SIZE];
    for (int t = 0; t < state().tap_count; ++t) {
        if (!state().taps[t].problems().had_problem()) continue;
        state().taps[t].ports_text(ports, sizeof ports);
        state().taps[t].problems().report(report, sizeof report);
        // Holders' names and paths come from outside: escaped as in the log.
        std::fprintf(stderr, "%s: %s: %s\n", program_name, ports, escape_controls(report).c_str());
    }
}

bool taps_driven_line_failed() {
    const uart_state* u = machine_driven_uart();
    if (u == nullptr || u->bytes_in != 0) return false;
    for (int t = 0; t < state().tap_count; ++t)
        if (state().taps[t].feeds_driven_port()) return state().taps[t].problems().never_open();
    return false;
}
