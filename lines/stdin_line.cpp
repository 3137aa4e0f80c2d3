// Standard input as the far end of a line, read only as it becomes readable
// (through the event loop's watch), on virtual time as in real time, so
// that a silent pipe never holds the machine's thread; read to its end.
// Bytes are handed over as they come, without pacing.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lines/watch.h"
#include "lines/file_line.h"

namespace {

constexpr std::size_t STDIN_BUFFER_SIZE = 64 * 1024;

class stdin_line final : public serial_line {
public:
    explicit stdin_line(const line_config&) { watch(); }
    ~stdin_line() override {
        if (watching_) unwatch_fd(STDIN_FILENO);
        the_line = nullptr;
    }
    stdin_line(const stdin_line&) = delete;
    stdin_line& operator=(const stdin_line&) = delete;

    int receive(std::uint64_t, const std::uint8_t*& data, int limit) override {
        std::size_t n = len_ - pos_;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        data = buffer_ + pos_;
        pos_ += n;
        if (!watching_ && !at_end_ && n > 0) watch();
        return static_cast<int>(n);
    }

    std::uint64_t next_due(std::uint64_t now_ns) const override { return pos_ < len_ ? now_ns : TIME_NEVER; }

    bool ended() const override { return at_end_ && pos_ == len_; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override {
        std::snprintf(buf, size, at_end_ ? "stdin (ended)" : "stdin");
    }

    // Standard input is readable: take what one read gives.
    static void on_readable(void* context, int) { static_cast<stdin_line*>(context)->read_more(); }

    static stdin_line* the_line;

private:
    void watch() { watching_ = watch_fd(STDIN_FILENO, on_readable, this); }

    void unwatch() {
        unwatch_fd(STDIN_FILENO);
        watching_ = false;
    }

    // One read into the free end of the buffer; the bytes already handed
    // over make room first.
    void read_more() {
        if (pos_ > 0) {
            std::memmove(buffer_, buffer_ + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
        }
        if (len_ == sizeof buffer_) {
            if (watching_) unwatch();
            return;
        }
        // Another reader of the same pipe may have taken what poll saw.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) return;
        for (;;) {
            const ssize_t r = ::read(STDIN_FILENO, buffer_ + len_, sizeof buffer_ - len_);
            if (r > 0) {
                len_ += static_cast<std::size_t>(r);
                return;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno == EAGAIN) return;
            at_end_ = true;
            if (watching_) unwatch();
            return;
        }
    }

    bool watching_ = false;
    bool at_end_ = false;
    std::uint8_t buffer_[STDIN_BUFFER_SIZE];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

stdin_line* stdin_line::the_line = nullptr;

}  // namespace

serial_line* stdin_line_create(const char*, const line_config& config, char* error, std::size_t error_size) {
    if (stdin_line::the_line != nullptr) {
        std::snprintf(error, error_size, "standard input is already wired to another port");
        return nullptr;
    }
    stdin_line::the_line = new stdin_line(config);
    return stdin_line::the_line;
}
