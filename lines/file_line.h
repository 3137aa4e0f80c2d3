// Captures and standard input as lines: a file replayed at the pace its
// receiver sent it (by the sentences' UTC times), at the port's programmed
// speed, or as fast as it goes, and whatever standard input brings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    // "41% 12:34:56 x4": the share replayed, the capture's time and the
    // speed, or "paused"; the end of the line's description.
    virtual void position(char* buf, std::size_t size) const = 0;
    // How often the keys have moved it (a pause, a resume, a step, a speed, a
    // seek): rates measured across a move are not the capture's own.
    virtual unsigned moves() const = 0;
    // True while it plays faster than its receiver sent it.
    virtual bool faster() const = 0;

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
serial_line* file_line_create(const char* path, const line_config& config, std::string& error);
// A capture already open on `fd` (taken over), described as `label`: a
// regular file on standard input is replayed as file: is. `in_use`, when
// given, is set false when the line goes.
serial_line* file_line_from_fd(int fd, const char* label, const line_config& config, std::uint64_t size,
                               bool* in_use = nullptr);
// "-": standard input; there is one such line at a time.
serial_line* stdin_line_create(const char* argument, const line_config& config, std::string& error);
