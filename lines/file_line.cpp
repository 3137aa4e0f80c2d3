// A capture file replayed onto the line as though a receiver sent it: at the
// port's programmed speed in real time, as fast as the machine takes it on
// virtual time or with --fast, again from the start with --loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lines/file_line.h"
#include "lines/host_line.h"

namespace {

constexpr std::size_t FILE_BUFFER_SIZE = 64 * 1024;
constexpr std::uint64_t PERCENT = 100;

class file_line final : public serial_line {
public:
    file_line(int fd, const char* path, const line_config& config, std::uint64_t size)
        : fd_(fd), path_(path), paced_(!config.virtual_time && !config.fast), loop_(config.loop), size_(size) {}
    ~file_line() override { ::close(fd_); }
    file_line(const file_line&) = delete;
    file_line& operator=(const file_line&) = delete;

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override {
        if (pos_ == len_) refill();
        std::size_t n = len_ - pos_;
        if (n > static_cast<std::size_t>(limit)) n = static_cast<std::size_t>(limit);
        if (paced_) {
            const std::uint64_t allowed = allowed_by(now_ns);
            if (n > allowed) n = static_cast<std::size_t>(allowed);
        }
        data = buffer_ + pos_;
        pos_ += n;
        taken_ += n;
        return static_cast<int>(n);
    }

    std::uint64_t next_due(std::uint64_t now_ns) const override {
        if (ended()) return TIME_NEVER;
        if (!paced_) return now_ns;
        if (char_time_ns_ == 0) return TIME_NEVER;
        if (taken_ < base_taken_) return now_ns;
        return base_ns_ + (taken_ + 1 - base_taken_) * char_time_ns_;
    }

    bool ended() const override { return at_end_ && pos_ == len_; }

    void transmit(std::uint8_t) override {}

    // A new speed applies from now on; what was due at the old one stays due.
    void settings_changed(const line_settings& settings) override {
        if (settings.char_time_ns == char_time_ns_) return;
        const std::uint64_t now_ns = settings.changed_ns;
        if (char_time_ns_ != 0 && now_ns >= base_ns_) {
            base_taken_ = base_taken_ + (now_ns - base_ns_) / char_time_ns_;
            if (base_taken_ < taken_) base_taken_ = taken_;
        }
        base_ns_ = now_ns;
        char_time_ns_ = settings.char_time_ns;
    }

    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }

    void describe(char* buf, std::size_t size) const override {
        if (size_ == 0) {
            std::snprintf(buf, size, "file:%s", path_.c_str());
            return;
        }
        const std::uint64_t done = offset_ - (len_ - pos_);
        std::snprintf(buf, size, "file:%s %llu%%", path_.c_str(),
                      static_cast<unsigned long long>(done * PERCENT / size_));
    }

private:
    // The bytes the receiver has sent by `now_ns` and not yet handed over.
    // A receiver that the machine could not keep up with does not wait: at
    // most one second's worth is kept back, the rest is passed over in time.
    std::uint64_t allowed_by(std::uint64_t now_ns) {
        if (char_time_ns_ == 0 || now_ns < base_ns_) return 0;
        const std::uint64_t sent = base_taken_ + (now_ns - base_ns_) / char_time_ns_;
        if (sent <= taken_) return 0;
        const std::uint64_t backlog_cap = NS_PER_SECOND / char_time_ns_ + 1;
        if (sent - taken_ > backlog_cap) {
            base_taken_ = taken_ + backlog_cap;
            base_ns_ = now_ns;
            return backlog_cap;
        }
        return sent - taken_;
    }

    void refill() {
        pos_ = 0;
        len_ = 0;
        while (!at_end_) {
            const ssize_t r = ::read(fd_, buffer_, sizeof buffer_);
            if (r > 0) {
                len_ = static_cast<std::size_t>(r);
                offset_ += len_;
                read_since_rewind_ = true;
                return;
            }
            if (r < 0 && errno == EINTR) continue;
            // At the end, a loop starts again unless the file gave nothing
            // since the last start; a read error ends the capture.
            if (r == 0 && loop_ && read_since_rewind_ && ::lseek(fd_, 0, SEEK_SET) == 0) {
                read_since_rewind_ = false;
                offset_ = 0;
                continue;
            }
            at_end_ = true;
        }
    }

    int fd_;
    std::string path_;
    bool paced_;
    bool loop_;
    std::uint64_t size_;
    std::uint8_t buffer_[FILE_BUFFER_SIZE];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool at_end_ = false;
    bool read_since_rewind_ = false;
    std::uint64_t offset_ = 0;  // bytes read from the file since the last start
    std::uint64_t taken_ = 0;   // bytes handed over since boot
    // Pacing: by base_ns_ the receiver had sent base_taken_ bytes, and it
    // sends one more every char_time_ns_.
    std::uint64_t base_ns_ = 0;
    std::uint64_t base_taken_ = 0;
    std::uint64_t char_time_ns_ = 0;  // 0 until the UART's settings are known
};

// A FIFO, a character device or a socket named as a capture: a live source,
// read as it becomes readable and never waited on, to its end of file.
class live_file_line final : public host_line {
public:
    live_file_line(int fd, const char* path) : path_(path) {
        read_only_ = true;
        attached_ = attach_fd(fd, false);
    }
    // False when the event loop had no room to watch the descriptor.
    bool attached() const { return attached_; }

    bool ended() const override { return ended_ && rx_drained(); }
    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override {
        std::size_t used = 0;
        if (!ended_)
            used = static_cast<std::size_t>(std::snprintf(buf, size, "file:%s", path_.c_str()));
        else if (last_errno_ != 0)
            used = static_cast<std::size_t>(
                std::snprintf(buf, size, "file:%s: %s", path_.c_str(), std::strerror(last_errno_)));
        else
            used = static_cast<std::size_t>(std::snprintf(buf, size, "file:%s (ended)", path_.c_str()));
        describe_losses(buf, size, used);
    }
    void on_readable() override {
        if (read_stream() == read_outcome::open) return;
        ended_ = true;
        detach_fd();
    }
    void on_timer() override {}

private:
    std::string path_;
    bool attached_ = false;
    bool ended_ = false;
};

}  // namespace

serial_line* file_line_create(const char* path, const line_config& config, char* error, std::size_t error_size) {
    if (*path == '\0') {
        std::snprintf(error, error_size, "file: needs a path (file:PATH)");
        return nullptr;
    }
    // Not blocking: opening a FIFO would otherwise wait for its writer.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::snprintf(error, error_size, "cannot open %s: %s", path, std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        std::snprintf(error, error_size, "cannot read %s: %s", path, std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        std::snprintf(error, error_size, "cannot read %s: %s", path, std::strerror(EISDIR));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        auto* live = new live_file_line(fd, path);
        if (live->attached()) return live;
        delete live;
        std::snprintf(error, error_size, "cannot watch %s: %s", path, std::strerror(EMFILE));
        return nullptr;
    }
    return new file_line(fd, path, config, static_cast<std::uint64_t>(info.st_size));
}
