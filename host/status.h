// The status line, and its text for the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct uart_state;

// The longest text of a status field, and the fields of the line.
constexpr std::size_t STATUS_TEXT_SIZE = 160;
constexpr std::size_t STATUS_FIELDS = 14;

// Rate samples the status keeps: the window of its rates.
constexpr int STATUS_RATE_SAMPLES = 5;

// The status's state, a part of the run (host/run.h).
struct status_state {
    struct rate_sample {
        std::uint64_t at_ns;
        std::uint64_t bytes;
        std::uint64_t sentences;
    };
    // The rate samples (writer: take_sample and status_reset).
    rate_sample samples[STATUS_RATE_SAMPLES] = {};
    int sample_count = 0;
    int newest_sample = 0;
    const uart_state* sampled_uart = nullptr;
    // The replay's moves when the window started.
    unsigned sampled_moves = 0;
    // Whether a line was laid out for the inputs status_line keeps, and how
    // often one was (writer: status_line and status_reset).
    bool laid_out = false;
    std::uint64_t layouts = 0;
    // What the status line is made of, short of its layout: while it stays
    // the same, so does the line, and it is not laid out again. The time is
    // in whole seconds: the fields that move with it (the rates, a fix lost
    // N s ago, a reconnection's countdown) tick once a second.
    struct line_inputs {
        const uart_state* uart;
        int size;
        std::uint32_t divisor;
        std::uint8_t lcr;
        std::uint8_t mcr;
        std::uint64_t bytes_in;
        std::uint64_t bytes_out;
        std::uint64_t overruns;
        std::uint64_t sentences;
        std::uint64_t bad;
        std::uint64_t second;
        unsigned moves;
        bool observing;
        int log_failure;
        int track_failure;
        std::array<char, STATUS_TEXT_SIZE> attachment;
        std::array<char, STATUS_TEXT_SIZE> keys;
        std::array<char, STATUS_TEXT_SIZE> note;
        std::array<char, STATUS_TEXT_SIZE> record;
        bool operator==(const line_inputs&) const = default;
    };
    // The inputs of the line last laid out (writer: status_line).
    line_inputs laid_out_inputs{};
    // The fields and the line being laid out (writer: status_line).
    using field_texts = std::array<std::array<char, STATUS_TEXT_SIZE>, STATUS_FIELDS>;
    field_texts status_fields{};
    std::array<char, 2 * STATUS_TEXT_SIZE> status_text{};
};

// Forgets the rate samples of the status line, for a fresh boot.
void status_reset();
// The status line's text: the serial port the program drives, its speed and
// format, what is wired to it, and the bytes in and out. Writes at most
// `size` bytes, NUL included.
void status_full_text(char* buf, int size);
// The terminal's status line, fitted to `size` - 1 columns, the most
// important first: the port the program drives with its programmed speed and
// format, what is wired to it in its own words (its state among them), the
// share of the line's capacity the received bytes take over the last few
// seconds, the sentences a second with their checksums (while the terminal
// front end watches the line), the bytes in and out. Parts after the first
// two are left out whole when they do not fit.
// Laid out again only when what it is made of has changed (its fields that
// move with time, once a second); otherwise the same text as the last time.
void status_line(char* buf, int size);
// How many times the status line has been laid out since status_reset.
std::uint64_t status_layouts();
