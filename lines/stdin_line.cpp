// Standard input as the far end of a line, read only as it becomes readable
// (through the event loop's watch), on virtual time as in real time, so
// that a silent pipe never holds the machine's thread; read to its end.
// In a terminal the bytes reach the line no faster than the port's
// programmed speed carries them, the rest waiting in the kernel; headless
// and with --fast they are handed over as they come. A regular file on
// standard input is a capture, replayed as file: replays one.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lines/watch.h"
#include "lines/file_line.h"

namespace {

constexpr std::size_t STDIN_BUFFER_SIZE = 64 * 1024;

class stdin_line final : public serial_line {
public:
    explicit stdin_line(const line_config& config) : paced_(!config.virtual_time && !config.fast) { watch(); }
    ~stdin_line() override {
        if (watching_) unwatch_fd(STDIN_FILENO);
        the_line = nullptr;
    }
    stdin_line(const stdin_line&) = delete;
    stdin_line& operator=(const stdin_line&) = delete;

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override {
        std::size_t n = len_ - pos_;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        if (paced_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, allowed_by(now_ns)));
        data = buffer_ + pos_;
        pos_ += n;
        taken_ += n;
        // The pipe ran dry: the next byte starts the line's pace again.
        if (pos_ == len_) rebase_ = true;
        if (!watching_ && !at_end_ && n > 0) watch();
        return static_cast<int>(n);
    }

    std::uint64_t next_due(std::uint64_t now_ns) const override {
        if (pos_ == len_) return TIME_NEVER;
        if (!paced_ || rebase_) return now_ns;
        if (char_ns_ == 0) return TIME_NEVER;
        return base_ns_ + (taken_ + 1 - base_taken_) * char_ns_;
    }

    bool ended() const override { return at_end_ && pos_ == len_; }
    void transmit(std::uint8_t) override {}
    // A new speed paces from now on; what was due at the old one stays due.
    void settings_changed(const line_settings& settings) override {
        if (settings.char_time_ns == char_ns_) return;
        if (char_ns_ != 0 && !rebase_ && settings.changed_ns >= base_ns_) {
            base_taken_ += (settings.changed_ns - base_ns_) / char_ns_;
            if (base_taken_ < taken_) base_taken_ = taken_;
        }
        base_ns_ = settings.changed_ns;
        char_ns_ = settings.char_time_ns;
    }
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override {
        std::snprintf(buf, size, ended() ? "stdin (ended)" : "stdin");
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

    // The bytes the line has carried by `now_ns` at the port's speed and not
    // yet handed over; at most a second's worth is kept back when the
    // machine could not keep up.
    std::uint64_t allowed_by(std::uint64_t now_ns) {
        if (char_ns_ == 0) return 0;
        if (rebase_) {
            base_ns_ = now_ns;
            base_taken_ = taken_;
            rebase_ = false;
        }
        if (now_ns < base_ns_) return 0;
        const std::uint64_t sent = base_taken_ + 1 + (now_ns - base_ns_) / char_ns_;
        if (sent <= taken_) return 0;
        const std::uint64_t backlog_cap = NS_PER_SECOND / char_ns_ + 1;
        if (sent - taken_ > backlog_cap) {
            base_taken_ = taken_ + backlog_cap - 1;
            base_ns_ = now_ns;
            return backlog_cap;
        }
        return sent - taken_;
    }

    // Paced at the line's rate: by base_ns_ the line had carried
    // base_taken_ + 1 bytes, and it carries one more every char_ns_ (the
    // character time at the port's speed, 0 until the program sets it).
    bool paced_;
    bool rebase_ = true;
    std::uint64_t base_ns_ = 0;
    std::uint64_t base_taken_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t char_ns_ = 0;
    bool watching_ = false;
    bool at_end_ = false;
    std::uint8_t buffer_[STDIN_BUFFER_SIZE];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Process-wide, as the descriptor is: a process has one standard input,
// which one port at most may be wired to.
stdin_line* stdin_line::the_line = nullptr;
// Standard input replayed as a capture (a regular file) has been taken.
bool stdin_replay_taken = false;

}  // namespace

serial_line* stdin_line_create(const char*, const line_config& config, std::string& error) {
    if (stdin_line::the_line != nullptr || stdin_replay_taken) {
        error = "standard input is already wired to another port";
        return nullptr;
    }
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0)
            return file_line_from_fd(fd, "stdin", config, static_cast<std::uint64_t>(info.st_size),
                                     &stdin_replay_taken);
    }
    stdin_line::the_line = new stdin_line(config);
    return stdin_line::the_line;
}
