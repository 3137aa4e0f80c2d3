// Captures and standard input as lines: a file replayed at the pace its
// receiver sent it (by the sentences' UTC times), at the port's programmed
// speed, or as fast as it goes, and whatever standard input brings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/line.h"

// What the machine's keys steer on a replayed capture.
class replay_control {
public:
    // Hold the replay (true) or go on from where it stands (false).
    virtual void pause(bool paused) = 0;
    // While paused: hand over the rest of the sentence under way, or the next one.
    virtual void step() = 0;
    // The pace as a fraction of the receiver's own (4/1: four times as fast).
    virtual void set_speed(unsigned numerator, unsigned denominator) = 0;
    // Back (negative) or forward by `seconds` of capture time.
    virtual void seek(int seconds) = 0;
    // Back to the start of the capture.
    virtual void to_start() = 0;

protected:
    ~replay_control() = default;
};

// What reads a capture alongside its replay: every byte of the file once,
// in the order of the file, as the replay reads it (a seek back or a loop
// reads nothing twice), and whether the replay read it to its end.
class capture_reader {
public:
    virtual void read(const std::uint8_t* bytes, std::size_t count) = 0;
    // The replay has read the capture to its end.
    virtual void read_to_end() = 0;

protected:
    ~capture_reader() = default;
};

// Has `reader` read the capture of the file: line `line` from now on; false
// when `line` is no file: line.
bool file_line_read_by(serial_line* line, capture_reader& reader);

// The replay controls of a file: line replaying a regular file in real time;
// nullptr for any other line (a live FIFO, a virtual-time replay, other kinds).
replay_control* file_line_control(serial_line* line);

// "file:PATH": the capture at PATH. Its notes, the lines that begin with
// "#", are not handed over unless `config.as_sent`.
serial_line* file_line_create(const char* path, const line_config& config, char* error, std::size_t error_size);
// "-": standard input; there is one such line at a time.
serial_line* stdin_line_create(const char* argument, const line_config& config, char* error, std::size_t error_size);
