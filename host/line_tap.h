// The host side's tap on the lines: each attachment is wrapped so that what
// it delivers to the port the program drives reaches the line-health
// observer and the recording, and so that its state changes reach the log.
// The UART and the attachment see nothing of it. Lines are tapped only when
// something watches (the terminal front end, --record, --log, --gpx): a headless
// run without them takes the bytes straight from the attachment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/line_problems.h"
#include "machine/line.h"
#include "machine/uart.h"

// The longest description of a tapped line.
constexpr std::size_t TAP_STATE_TEXT_SIZE = 160;

// A tap: forwards every call to the attachment it wraps, and hands each
// chunk delivered to the driven port to the observer and the recording.
class tapped_line final : public serial_line {
public:
    void attach(serial_line* inner, bool is_file);
    void add_port(int index) { ports_ = static_cast<std::uint8_t>(ports_ | (1u << index)); }
    const serial_line* inner() const { return inner_; }
    void wrapped_by(const serial_line* outer) { outer_ = outer; }

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override;
    std::uint64_t next_due(std::uint64_t now_ns) const override { return inner_->next_due(now_ns); }
    std::uint64_t batch_due(std::uint64_t now_ns) const override { return inner_->batch_due(now_ns); }
    bool ended() const override { return inner_->ended(); }
    void transmit(std::uint8_t byte) override { inner_->transmit(byte); }
    void settings_changed(const line_settings& settings) override { inner_->settings_changed(settings); }
    std::uint8_t modem_status() const override { return inner_->modem_status(); }

    // The attachment's own words, with the end of its input said plainly.
    void describe(char* buf, std::size_t size) const override;

    // Logs the description when its words changed since the last log line;
    // counts and percentages moving on are not a change, the line's speed
    // and format changing is. Before the program sets a port up, the speed
    // and format are the UART's power-on state and said to be.
    void log_if_changed();

    // True once the program has reached a port this line is wired to.
    bool programmed() const;

    const problem_watch& problems() const { return problems_; }

    // True when this line is wired to the port the program drives.
    bool feeds_driven_port() const;

    // "COM1", or "COM1,COM3" for a line on several ports.
    void ports_text(char* buf, std::size_t size) const;

private:
    serial_line* inner_ = nullptr;
    const serial_line* outer_ = nullptr;  // the line the port holds
    bool is_file_ = false;
    std::uint8_t ports_ = 0;
    char logged_[TAP_STATE_TEXT_SIZE] = {};
    bool ever_logged_ = false;
    problem_watch problems_;
};

// The taps' state, a part of the run (host/run.h).
struct taps_state {
    // The taps' objects, one per distinct line, of which tap_count are in
    // use (writer: tap_line).
    tapped_line taps[UART_COUNT];
    // The taps in use (writer: tap_line).
    int tap_count = 0;
    // Whether the observer is fed (writer: taps_observe).
    bool observing = false;
    // When the periodic work is next due, in host time (writer: taps_tick).
    std::uint64_t next_check_ns = 0;
};

// How often the taps flush the recording and look for state changes that a
// line did not report as they happened.
constexpr std::uint64_t TAP_CHECK_NS = 250'000'000;

// The tap of `line`, the attachment wired to port `index` (0 = COM1), made
// once per distinct line; `kind_text` is the --comN text that made it
// (nullptr for a port's default). The line of nothing is not tapped.
serial_line* tap_line(serial_line* line, int index, const char* kind_text);
// The line the port holds in place of `tap` when another wraps it (the
// dialect adapter); the tap still counts as feeding the driven port.
void tap_wrapped_by(serial_line* tap, const serial_line* outer);
// No taps, no observing, a fresh observer; the lines' state changes are
// logged as they come (the boot builds a run and wires that instead).
void taps_reset();
// Whether the observer is fed (while the terminal front end is on).
void taps_observe(bool on);
bool taps_observing();
// Logs every tapped line whose state has changed since its last log line:
// its ports and its description.
void taps_log_changes();
// The taps' periodic work, due every TAP_CHECK_NS of host time: the
// recording flushed and the lines' states logged. Runs from the taps' own
// receive calls, which every halt makes.
void taps_tick();
// One line on standard error per tapped line that had a problem while the
// program ran: its ports, what the problem was, since when, how often.
void taps_report_problems();
// True when the port the program drives never received a byte and its line
// had a problem: the line failed, not the receiver.
bool taps_driven_line_failed();
