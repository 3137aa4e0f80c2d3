// Text written to a descriptor through a buffer, with the few number forms
// the page and the data files need made by hand: a long run's files hold
// millions of numbers, and printf for each would cost more than the run.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class text_out {
public:
    explicit text_out(int fd) : fd_(fd) { buffer_.reserve(BUFFER); }
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;

    text_out& put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= BUFFER) flush();
        return *this;
    }
    text_out& put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= BUFFER) flush();
        return *this;
    }
    text_out& put_int(std::int64_t v) {
        char digits[24];
        std::size_t n = 0;
        std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m > 0);
        if (v < 0) buffer_.push_back('-');
        while (n > 0) buffer_.push_back(digits[--n]);
        if (buffer_.size() >= BUFFER) flush();
        return *this;
    }
    // `v` with `decimals` decimals (printf's %.*f).
    text_out& put_fixed(double v, int decimals) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
        if (n > 0) buffer_.append(text, static_cast<std::size_t>(n));
        return *this;
    }
    // printf-style, for the rare line.
    template <class... Args>
    text_out& format(const char* f, Args... args) {
        char text[512];
        const int n = std::snprintf(text, sizeof text, f, args...);
        if (n > 0) buffer_.append(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
        return *this;
    }
    // Writes what is buffered; false (with error() the reason) once a write failed.
    bool flush() {
        const char* data = buffer_.data();
        std::size_t left = buffer_.size();
        while (left > 0 && error_ == 0) {
            const ssize_t r = ::write(fd_, data, left);
            if (r < 0 && errno == EINTR) continue;
            // A reader that takes nothing for a while is not waited on further.
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
                if (::poll(&ready, 1, STALL_MS) > 0) continue;
                error_ = EAGAIN;
                break;
            }
            if (r <= 0) {
                error_ = r == 0 ? EIO : errno;
                break;
            }
            data += r;
            left -= static_cast<std::size_t>(r);
        }
        buffer_.clear();
        return error_ == 0;
    }
    int error() const { return error_; }

private:
    static constexpr std::size_t BUFFER = 1 << 16;
    // How long a descriptor set non-blocking may take nothing before the
    // writing stops: a FIFO whose reader stalls never holds the run up.
    static constexpr int STALL_MS = 200;
    int fd_;
    int error_ = 0;
    std::string buffer_;
};
