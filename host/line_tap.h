// The host side's tap on the lines: each attachment is wrapped so that what
// it delivers to the port the program drives reaches the line-health
// observer and the recording, and so that its state changes reach the log.
// The UART and the attachment see nothing of it. Lines are tapped only when
// something watches (the terminal front end, --record, --log, --gpx): a headless
// run without them takes the bytes straight from the attachment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/line.h"

// The taps' state, a part of the run (host/run.h).
struct taps_state {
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
