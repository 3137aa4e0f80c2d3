// The pseudo-terminal line. The line holds the far end open itself, so that
// programs may come and go there without the near end hanging up.
#include "lines/pty_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lines/host_line.h"

namespace {

class pty_line final : public host_line {
public:
    pty_line() = default;
    ~pty_line() override {
        if (far_fd_ >= 0) ::close(far_fd_);
    }
    pty_line(const pty_line&) = delete;
    pty_line& operator=(const pty_line&) = delete;

    // Makes the pair; false with a message in `error`.
    bool open_pair(std::string& error) {
        const int near = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (near < 0) return fail("cannot make a pseudo-terminal", errno, error);
        if (::fcntl(near, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(near, F_SETFL, O_NONBLOCK) != 0 ||
            ::grantpt(near) != 0 || ::unlockpt(near) != 0 || ::ptsname_r(near, path_, sizeof path_) != 0) {
            const int reason = errno;
            ::close(near);
            return fail("cannot set up the pseudo-terminal", reason, error);
        }
        far_fd_ = ::open(path_, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (far_fd_ < 0) {
            const int reason = errno;
            ::close(near);
            return fail(path_, reason, error);
        }
        // Raw both ways: no echo of what the UART sends, no line editing or
        // CR/LF translation of what the receiver sends.
        termios t{};
        if (::tcgetattr(far_fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(far_fd_, TCSANOW, &t);
        }
        if (!attach_fd(near, false)) return fail("cannot watch the pseudo-terminal", last_errno_, error);
        return true;
    }

    const char* path() const { return path_; }

    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }

    void describe(char* buf, std::size_t size) const override {
        describe_losses(buf, size, static_cast<std::size_t>(std::snprintf(buf, size, "pty:%s", path_)));
    }

    void on_readable() override {
        if (read_stream() == read_outcome::open) return;
        // With the far end held open this should not happen; should the far
        // end be hung up all the same, do not spin on it.
        suspend_watch();
        arm_timer(PTY_REWATCH_NS);
    }

    void on_timer() override { resume_watch(); }

private:
    static bool fail(const char* what, int reason, std::string& error) {
        error = std::string("pty: ") + what + ": " + std::strerror(reason);
        return false;
    }

    char path_[PTY_PATH_MAX] = {};
    int far_fd_ = -1;
};

}  // namespace

serial_line* pty_line_create(const char*, const line_config&, std::string& error) {
    auto* line = new pty_line();
    if (!line->open_pair(error)) {
        delete line;
        return nullptr;
    }
    std::fprintf(stderr, "pty: the receiver's end of the line is %s\n", line->path());
    return line;
}
