// What went wrong on a line while the program ran, kept for the end: a line
// to the host's devices and sockets that is not open to its far end (a
// device missing, refused or busy, a host not reached) has a problem; how
// it read, when it first came, how many times and whether it lasted to the
// end are said on standard error at exit, so that a terminal without a row
// for the status line, or a headless run, still tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

class host_line;
class serial_line;

constexpr std::size_t PROBLEM_TEXT_SIZE = 160;

class problem_watch {
public:
    // Watches `line` from now on when it is a host line; nothing otherwise.
    void start(const serial_line* line);
    // Looks at the line's state again; cheap while nothing changed.
    void check() {
        if (host_ != nullptr) update();
    }
    bool had_problem() const { return times_ != 0; }
    // True when the line never reached its far end: a device that never
    // appeared or could not be opened, a host never reached.
    bool never_open() const { return had_problem() && !ever_open_; }
    // "/dev/ttyUSB0: permission denied; since 14:02:11, 1 time, to the end".
    void report(char* buf, std::size_t size) const;

private:
    void update();

    const host_line* host_ = nullptr;
    const serial_line* line_ = nullptr;
    bool in_problem_ = false;
    bool ever_open_ = false;
    int errno_seen_ = 0;
    unsigned times_ = 0;
    std::time_t first_at_ = 0;
    char text_[PROBLEM_TEXT_SIZE] = {};
};
