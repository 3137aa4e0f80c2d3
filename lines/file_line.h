// Captures and standard input as lines: a file replayed at the pace its
// receiver sent it (by the sentences' UTC times), at the port's programmed
// speed, or as fast as it goes, and whatever standard input brings.
#pragma once

#include <cstddef>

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

// The replay controls of a file: line replaying a regular file in real time;
// nullptr for any other line (a live FIFO, a virtual-time replay, other kinds).
replay_control* file_line_control(serial_line* line);

// "file:PATH": the capture at PATH.
serial_line* file_line_create(const char* path, const line_config& config, char* error, std::size_t error_size);
// "-": standard input; there is one such line at a time.
serial_line* stdin_line_create(const char* argument, const line_config& config, char* error, std::size_t error_size);
