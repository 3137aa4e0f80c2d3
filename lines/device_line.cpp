// A host serial device on the line: opened non-blocking and exclusive, in raw
// mode, following the UART's speed, format and DTR/RTS; reopened about once a
// second while it is missing.
#include "lines/device_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lines/device_holders.h"
#include "lines/device_settings.h"
#include "lines/host_line.h"
#include "lines/watch.h"

namespace {

// Until the program programs the UART the device runs as a receiver expects:
// 4800 baud, 8 data bits, no parity, 1 stop bit.
constexpr std::uint32_t DEFAULT_DIVISOR = 24;
constexpr std::uint8_t DEFAULT_LCR = u16450::LCR_WORD_LENGTH;  // both length bits: 8 data bits

constexpr int DECIMAL = 10;
// How much of a path too long to take is shown in its refusal.
constexpr std::size_t DEVICE_PATH_SHOWN = 40;

// The kernel's active consoles, as names under /dev.
constexpr const char* ACTIVE_CONSOLES = "/sys/class/tty/console/active";
constexpr std::size_t CONSOLE_LIST_MAX = 256;

// An open failure after which the device may yet appear or become free.
bool may_come_later(int error) {
    switch (error) {
    case ENOTTY:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return false;
    default:
        return true;
    }
}

// True when `path` is the terminal the program runs on or a console of the
// kernel (a machine whose console is on its first serial port): a port that
// is taken unasked must not be one of those.
bool is_system_terminal(const char* path) {
    struct stat device {};
    if (::stat(path, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (::fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == device.st_rdev) return true;
    }
    const int consoles = ::open(ACTIVE_CONSOLES, O_RDONLY | O_CLOEXEC);
    if (consoles < 0) return false;
    char names[CONSOLE_LIST_MAX];
    const ssize_t r = ::read(consoles, names, sizeof names - 1);
    ::close(consoles);
    if (r <= 0) return false;
    names[r] = '\0';
    // The list is the console names under /dev separated by spaces.
    char* save = nullptr;
    for (char* name = ::strtok_r(names, " \n", &save); name != nullptr; name = ::strtok_r(nullptr, " \n", &save)) {
        char console_path[CONSOLE_LIST_MAX + sizeof "/dev/"];
        std::snprintf(console_path, sizeof console_path, "/dev/%s", name);
        struct stat console {};
        if (::stat(console_path, &console) == 0 && S_ISCHR(console.st_mode) && console.st_rdev == device.st_rdev)
            return true;
    }
    return false;
}

// At the start the look may take this many parts at once.
constexpr int HOLDER_SCAN_START_STEPS = 64;
// The parts of a look that needs more follow each other this often.
constexpr std::uint64_t HOLDER_SCAN_STEP_NS = 100'000'000;
// Scans while the device stays busy: at first at once, then after 1 s,
// 2 s, 4 s and so on up to every 30 s; none once holders are named.
constexpr std::uint64_t HOLDER_SCAN_FIRST_NS = NS_PER_SECOND;
constexpr std::uint64_t HOLDER_SCAN_LAST_NS = 30 * NS_PER_SECOND;

class device_line final : public host_line {
public:
    device_line(const char* path, const host_speed* fixed_speed, bool share = false,
                std::uint64_t retry_ns = line_config{}.retry_ns)
        : share_(share), retry_ns_(retry_ns) {
        std::snprintf(path_, sizeof path_, "%s", path);
        if (fixed_speed != nullptr) {
            fixed_ = true;
            fixed_speed_ = *fixed_speed;
        }
        for (serial_line*& slot : *registry_)
            if (slot == nullptr) {
                slot = this;
                break;
            }
    }
    ~device_line() override {
        close_device();
        for (serial_line*& slot : *registry_)
            if (slot == this) slot = nullptr;
    }
    // Exclusive mode off: a tty keeps it while any other process has it
    // open, which would leave the device busy after this program ends.
    void give_up_exclusive() {
        if (fd_ >= 0 && exclusive_) ::ioctl(fd_, TIOCNXCL);
        exclusive_ = false;
    }
    device_line(const device_line&) = delete;
    device_line& operator=(const device_line&) = delete;

    // Opens the device and sets it up; false with the reason in last_errno().
    bool try_open() {
        const int fd = ::open(path_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            last_errno_ = errno;
            return false;
        }
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            last_errno_ = errno;
            ::close(fd);
            return false;
        }
        // Another program's exclusive mode holds even for root, who may open
        // the device regardless: it is asked before our own goes on.
        struct stat device {};
        const bool known = ::fstat(fd, &device) == 0;
        int exclusive_elsewhere = 0;
        if (!share_ && ::ioctl(fd, TIOCGEXCL, &exclusive_elsewhere) == 0 && exclusive_elsewhere != 0) {
            if (known) look_for_holders(device.st_rdev);
            ::close(fd);
            last_errno_ = EBUSY;
            return false;
        }
        // Others that hold it without exclusive mode get a share of its
        // bytes; a pseudo-terminal's other end is its receiver, not one of them.
        busy_ = false;
        holders_[0] = '\0';
        if (known) {
            scan_.start(device.st_rdev);
            share_scan_step();
        }
        // The advisory lock comes first: a program that holds it owns the
        // device, exclusive mode included, and must not lose it to us.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            last_errno_ = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return false;
        }
        exclusive_ = ::ioctl(fd, TIOCEXCL) == 0;
        apply_settings(fd);
        if (!attach_fd(fd, false)) {
            exclusive_ = false;
            applied_fd_ = -1;
            return false;
        }
        last_errno_ = 0;
        return true;
    }

    // Looks for the device again in a while (sooner while a look for its
    // holders is under way).
    void retry_later() { arm_timer(scan_.running() && !named_ ? HOLDER_SCAN_STEP_NS : retry_ns_); }

    // While the device is busy: names its holders, from a look through /proc
    // when it became busy and then at a slowing pace until one names them.
    void look_for_holders(dev_t rdev) {
        const std::uint64_t now = watch_clock_ns();
        if (!busy_) {
            busy_ = true;
            named_ = false;
            holders_[0] = '\0';
            scan_interval_ns_ = HOLDER_SCAN_FIRST_NS;
            scan_due_ns_ = now;
            scan_.stop();
        }
        if (named_) return;
        if (!scan_.running()) {
            if (now < scan_due_ns_) return;
            scan_.start(rdev);
        }
        busy_scan_step(now);
    }

    // A part of the look for a busy device's holders.
    void busy_scan_step(std::uint64_t now) {
        const bool over = scan_.step();
        if (scan_.found()[0] != '\0') {
            named_ = true;
            std::snprintf(holders_, sizeof holders_, "%s; %s", scan_.found(),
                          scan_.daemon() ? "use --comN=gpsd" : "close it or use --share");
            scan_.stop();
        } else if (over) {
            scan_due_ns_ = now + scan_interval_ns_;
            scan_interval_ns_ = std::min(2 * scan_interval_ns_, HOLDER_SCAN_LAST_NS);
        }
    }

    // At the start, before the machine runs: the look for the holders taken
    // further, so that what is said at once names them.
    void look_at_start() {
        for (int step = 1; step < HOLDER_SCAN_START_STEPS && scan_.running(); ++step) {
            if (fd_ >= 0)
                share_scan_step();
            else if (busy_ && !named_)
                busy_scan_step(watch_clock_ns());
            else
                break;
        }
    }

    // While the device is open: a part of the look for the others that
    // have it open, the rest at the next timer.
    void share_scan_step() {
        const bool over = scan_.step();
        std::snprintf(holders_, sizeof holders_, "%s", scan_.found());
        if (!over) arm_timer(HOLDER_SCAN_STEP_NS);
    }

    // The program programs the UART a register at a time; the device
    // follows once that has settled, at the machine's next wake, so that a
    // sequence of writes costs one tcsetattr at most and one that ends where
    // it began costs none (no DTR drop that resets a receiver).
    void settings_changed(const line_settings& settings) override {
        settings_ = settings;
        have_settings_ = true;
        settings_pending_ = true;
    }

    int receive(std::uint64_t now_ns, const std::uint8_t*& data, int limit) override {
        if (settings_pending_ && fd_ >= 0) apply_settings(fd_);
        return host_line::receive(now_ns, data, limit);
    }

    // A byte goes out at the settings the program has made before sending
    // it, which the device may not follow yet when the program sends before
    // the machine's next wake.
    void transmit(std::uint8_t byte) override {
        if (settings_pending_ && fd_ >= 0) apply_settings(fd_);
        host_line::transmit(byte);
    }

    std::uint8_t modem_status() const override {
        if (fd_ < 0) return 0;
        int lines = 0;
        // A pseudo-terminal has no modem lines: its far end counts as ready.
        // One refusal says so for as long as the device stays open.
        if (no_modem_lines_) return LINE_MODEM_READY;
        if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
            no_modem_lines_ = not_for_this_device(errno);
            return LINE_MODEM_READY;
        }
        return device_modem_status(lines);
    }

    void describe(char* buf, std::size_t size) const override {
        std::size_t used = 0;
        if (fd_ >= 0) {
            char format[8];
            device_format_text(applied_lcr_, format, sizeof format);
            used = static_cast<std::size_t>(
                std::snprintf(buf, size, "%s %u %s", path_, static_cast<unsigned>(applied_baud_), format));
            if (holders_[0] != '\0' && used < size)
                used += static_cast<std::size_t>(
                    std::snprintf(buf + used, size - used, ", also open by %s: bytes will be split", holders_));
            if (device_overruns_ != 0 && used < size)
                used += static_cast<std::size_t>(
                    std::snprintf(buf + used, size - used, ", %llu overrun%s on the device",
                                  static_cast<unsigned long long>(device_overruns_), device_overruns_ == 1 ? "" : "s"));
        } else {
            used = static_cast<std::size_t>(std::snprintf(buf, size, "%s: %s", path_, closed_text()));
        }
        describe_losses(buf, size, used);
    }

    void on_readable() override {
        const read_outcome outcome = read_stream();
        note_device_overruns();
        if (outcome == read_outcome::open) return;
        // The device has gone (a USB receiver unplugged, the far end of a
        // pseudo-terminal closed): wait for it to come back.
        close_device();
        if (last_errno_ == 0) last_errno_ = ENODEV;
        retry_later();
    }

    void on_timer() override {
        if (fd_ >= 0) {
            if (scan_.running()) {
                const bool had = holders_[0] != '\0';
                share_scan_step();
                if (!had && holders_[0] != '\0') line_state_changed();
            }
            return;
        }
        if (try_open()) return;
        // Busy again later is a new busy spell, looked at afresh.
        if (last_errno_ != EBUSY) busy_ = false;
        retry_later();
    }

    // Overruns the kernel counted on the device (its UART's and the driver's
    // buffer): bytes lost before they reached the line, counted and shown.
    // Pseudo-terminals and adapters without counters have none to give.
    void note_device_overruns() {
        serial_icounter_struct counts{};
        if (fd_ < 0 || no_counters_) return;
        if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
            no_counters_ = not_for_this_device(errno);
            return;
        }
        const auto total = static_cast<std::uint32_t>(counts.overrun) + static_cast<std::uint32_t>(counts.buf_overrun);
        if (overruns_counted_) device_overruns_ += static_cast<std::uint32_t>(total - overruns_seen_);
        overruns_seen_ = total;
        overruns_counted_ = true;
    }

    // Why the device is not open, as the status line shows it.
    const char* closed_text() const {
        switch (last_errno_) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
            return "waiting for the device";
        case EBUSY:
            if (holders_[0] == '\0') return "in use by another program";
            std::snprintf(reason_, sizeof reason_, "held by %s", holders_);
            return reason_;
        case EACCES:
        case EPERM:
            device_permission_text(path_, reason_, sizeof reason_);
            return reason_;
        default:
            return std::strerror(last_errno_);
        }
    }

private:
    // Sets the device up as the UART is programmed (or as a receiver expects,
    // before it is): speed, format, DTR and RTS.
    void apply_settings(int fd) {
        const std::uint32_t divisor = have_settings_ ? settings_.divisor : DEFAULT_DIVISOR;
        const std::uint8_t lcr = have_settings_ ? settings_.lcr : DEFAULT_LCR;
        const host_speed speed = fixed_ ? fixed_speed_ : device_speed_for_divisor(divisor);
        settings_pending_ = false;
        // A device just opened is set up in full; an open one only where the
        // speed, the format or the modem lines really change.
        const bool fresh = fd != applied_fd_;
        termios t{};
        if ((fresh || speed.baud != applied_baud_ || lcr != applied_lcr_) && ::tcgetattr(fd, &t) == 0) {
            device_termios(t, lcr, speed.code);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        applied_fd_ = fd;
        applied_baud_ = speed.baud;
        applied_lcr_ = lcr;
        if (!have_settings_) return;
        const int lines = device_modem_lines(settings_.mcr);
        if (!fresh && applied_modem_lines_ == lines) return;
        applied_modem_lines_ = lines;
        // Devices without modem lines (pseudo-terminals) refuse these.
        int raise = lines;
        int drop = DEVICE_DRIVEN_MODEM_LINES & ~raise;
        if (raise != 0) ::ioctl(fd, TIOCMBIS, &raise);
        if (drop != 0) ::ioctl(fd, TIOCMBIC, &drop);
    }

    // Whether an ioctl's `error` says the device has not got what it asks for
    // (rather than that the device has gone).
    static bool not_for_this_device(int error) { return error == ENOTTY || error == EINVAL; }

    // Gives the device up: exclusive mode off, lock released, closed.
    void close_device() {
        if (fd_ >= 0 && exclusive_) ::ioctl(fd_, TIOCNXCL);
        exclusive_ = false;
        overruns_counted_ = false;
        no_modem_lines_ = false;
        no_counters_ = false;
        detach_fd();
        applied_fd_ = -1;
        scan_.stop();
    }

    char path_[DEVICE_PATH_MAX];
    // The other processes that hold the device: exclusively while it is
    // busy, shared while it is open.
    char holders_[HOLDERS_TEXT_SIZE + sizeof "; close it or use --share"] = {};
    mutable char reason_[PERMISSION_TEXT_SIZE + sizeof holders_] = {};
    // The look for the holders of a busy device, and its pace.
    holder_scan scan_;
    bool busy_ = false;
    bool named_ = false;
    std::uint64_t scan_due_ns_ = 0;
    std::uint64_t scan_interval_ns_ = HOLDER_SCAN_FIRST_NS;
    bool share_ = false;
    std::uint64_t retry_ns_;  // how often a device that is not there is looked for
    // The list of the run's device lines this one is on.
    std::array<serial_line*, lines_state::DEVICES_MAX>* registry_ = &lines_in_use().devices;
    bool fixed_ = false;
    host_speed fixed_speed_{};
    line_settings settings_{};
    bool have_settings_ = false;
    bool exclusive_ = false;
    std::uint64_t device_overruns_ = 0;  // since the start, over every opening
    std::uint32_t overruns_seen_ = 0;    // the kernel's count at the last look
    bool overruns_counted_ = false;      // false until the first look of an opening
    // The open device refused to give its modem lines, its counters.
    mutable bool no_modem_lines_ = false;
    bool no_counters_ = false;
    bool settings_pending_ = false;
    // What the open device was last set to (applied_fd_ -1: nothing yet).
    int applied_fd_ = -1;
    std::uint32_t applied_baud_ = 0;
    std::uint8_t applied_lcr_ = 0;
    int applied_modem_lines_ = 0;
};

// The device path of a device line's text, without an "@BAUD" after the
// last slash; `at` is the "@" or nullptr. False when the path is too long.
bool device_path_of(const char* text, char (&path)[DEVICE_PATH_MAX], const char*& at) {
    std::size_t path_length = std::strlen(text);
    at = std::strrchr(text, '@');
    if (at != nullptr && std::strchr(at, '/') != nullptr) at = nullptr;
    if (at != nullptr) path_length = static_cast<std::size_t>(at - text);
    if (path_length >= sizeof path) return false;
    std::memcpy(path, text, path_length);
    path[path_length] = '\0';
    return true;
}

}  // namespace

std::string device_wait_reason(const char* text) {
    char path[DEVICE_PATH_MAX];
    const char* at = nullptr;
    if (!device_path_of(text, path, at)) return {};
    if (::access(path, F_OK) != 0 && errno == ENOENT) return "no such device yet; waiting for it to appear";
    if (::access(path, R_OK | W_OK) != 0 && errno == EACCES) {
        constexpr char AGAIN[] = "; trying again every second";
        char permission[PERMISSION_TEXT_SIZE + sizeof AGAIN];
        device_permission_text(path, permission, sizeof permission);
        return permission + std::string(AGAIN);
    }
    return {};
}

serial_line* device_line_create(const char* text, const line_config& config, std::string& error) {
    char path[DEVICE_PATH_MAX];
    const char* at = nullptr;
    if (!device_path_of(text, path, at)) {
        error = std::string(text).substr(0, DEVICE_PATH_SHOWN) + "...: device path too long";
        return nullptr;
    }
    host_speed fixed{};
    bool has_fixed = false;
    // "@BAUD" after the last slash is the host speed.
    if (at != nullptr) {
        char* end = nullptr;
        errno = 0;
        const unsigned long baud = std::strtoul(at + 1, &end, DECIMAL);
        if (at[1] < '0' || at[1] > '9' || *end != '\0' || errno != 0) {
            error = std::string(text) + ": the host speed after @ must be a number of baud";
            return nullptr;
        }
        if (baud > UINT32_MAX || !device_speed_for_baud(static_cast<std::uint32_t>(baud), fixed)) {
            error =
                std::string(text) + ": " + std::to_string(baud) + " baud is not a speed the host's serial ports offer";
            return nullptr;
        }
        has_fixed = true;
    }

    struct stat info {};
    const bool present = ::stat(path, &info) == 0;
    if (present && S_ISDIR(info.st_mode)) {
        error = std::string(path) + " is a directory, not a serial device (file: wants a capture file)";
        return nullptr;
    }
    if (present && !S_ISCHR(info.st_mode)) {
        error = std::string(path) + " is not a serial device (a capture is replayed with file:" + path + ")";
        return nullptr;
    }
    auto* line = new device_line(path, has_fixed ? &fixed : nullptr, config.share, config.retry_ns);
    const bool opened = line->try_open();
    line->look_at_start();
    if (opened) return line;
    const int reason = line->last_errno();
    // Headless there is nobody to watch a device being waited for: one that
    // is busy, missing or not ours is refused at start with the reason.
    if (!may_come_later(reason) || config.virtual_time) {
        error = std::string(path) + ": " +
                (reason == ENOTTY                                          ? "not a serial device"
                 : reason == ENOENT || reason == ENODEV || reason == ENXIO ? "no such device"
                                                                           : line->closed_text());
        delete line;
        return nullptr;
    }
    line->retry_later();
    return line;
}

serial_line* device_line_if_present(const char* path) {
    if (is_system_terminal(path)) return nullptr;
    auto* line = new device_line(path, nullptr);
    if (line->try_open()) return line;
    delete line;
    return nullptr;
}

void device_lines_give_up_exclusive(int) {
    for (serial_line* line : lines_in_use().devices)
        if (line != nullptr) static_cast<device_line*>(line)->give_up_exclusive();
}
