// The line a headless script drives: the bytes of its rx events, handed
// over in wakes of at most the per-wake limit, or all at once for a burst;
// an rxfile's bytes read from the file a buffer at a time as they are taken.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/clock.h"
#include "machine/line.h"

// An rxfile is read this much at a time.
constexpr std::size_t SCRIPT_FILE_CHUNK = 64 * 1024;

class script_line final : public serial_line {
public:
    ~script_line() override { close_file(); }
    script_line() = default;
    script_line(const script_line&) = delete;
    script_line& operator=(const script_line&) = delete;

    // The next event's bytes; the previous ones have all been handed over.
    void feed(const std::uint8_t* data, std::size_t count, bool burst) {
        data_ = data;
        remaining_ = count;
        burst_ = burst;
    }
    // The next event's bytes are the regular file open on `fd`, to its end;
    // the line closes it.
    void feed_file(int fd) {
        close_file();
        file_fd_ = fd;
        burst_ = false;
        refill();
    }
    // No event will follow.
    void finish() { finished_ = true; }
    bool empty() const { return remaining_ == 0 && file_fd_ < 0; }
    // The errno of a failed read of an rxfile (0: none).
    int file_error() const { return file_error_; }

    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        if (remaining_ == 0 && file_fd_ >= 0) refill();
        std::size_t n = remaining_;
        if (!burst_ && n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        if (n > static_cast<std::size_t>(INT32_MAX)) n = static_cast<std::size_t>(INT32_MAX);
        data = data_;
        data_ += n;
        remaining_ -= n;
        return static_cast<int>(n);
    }
    std::uint64_t next_due(std::uint64_t now_ns) const override { return remaining_ ? now_ns : TIME_NEVER; }
    bool ended() const override { return finished_ && remaining_ == 0; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "script"); }

private:
    // The file's next bytes into the chunk; at its end (or an error) the
    // file is closed.
    void refill() {
        for (;;) {
            const ssize_t r = ::read(file_fd_, chunk_, sizeof chunk_);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r < 0) file_error_ = errno;
                close_file();
                return;
            }
            data_ = chunk_;
            remaining_ = static_cast<std::size_t>(r);
            return;
        }
    }

    void close_file() {
        if (file_fd_ >= 0) ::close(file_fd_);
        file_fd_ = -1;
    }

    std::uint8_t chunk_[SCRIPT_FILE_CHUNK];
    int file_fd_ = -1;
    int file_error_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t remaining_ = 0;
    bool burst_ = false;
    bool finished_ = false;
};
