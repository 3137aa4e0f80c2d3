// The machine's event log: local time to the millisecond, the program and
// its process, then the event.
#include "host/machine_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/output_files.h"
#include "machine/machine.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr long LOG_NS_PER_MS = 1'000'000;
constexpr std::size_t STAMP_SIZE = 32;
constexpr mode_t OUTPUT_MODE = 0644;
constexpr std::size_t LOG_EVENT_MAX = 1024;

// The log's state (writer: machine_log_open, machine_log and machine_log_close).
std::FILE* log_file = nullptr;
const char* log_program = "pc";
const char* log_path = nullptr;
int log_failure = 0;

// The log could not be written: it is closed, and the failure is kept for
// the status line and the exit.
void log_failed(int reason) {
    log_failure = reason;
    std::fclose(log_file);
    log_file = nullptr;
}

}  // namespace

std::string escape_controls(std::string_view text, std::size_t max) {
    constexpr unsigned char FIRST_PRINTABLE = ' ';
    constexpr unsigned char LAST_PRINTABLE = '~';
    std::string out;
    const bool cut = text.size() > max;
    if (cut) text = text.substr(0, max);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= FIRST_PRINTABLE && byte <= LAST_PRINTABLE) {
            out += c;
        } else {
            out += "\\x";
            out += nmea0183::hex_digit(byte >> nmea0183::NIBBLE_BITS);
            out += nmea0183::hex_digit(byte);
        }
    }
    if (cut) out += "...";
    return out;
}

int open_output_fd(const char* option, const char* path, bool append, std::string& error) {
    // Opened without waiting (a FIFO without a reader is refused at once),
    // then written as a plain descriptor.
    // Never truncated here: the claim empties the file once it is known to
    // be no input's and no other output's.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(path, flags, OUTPUT_MODE);
    if (fd >= 0) {
        if (!output_files_claim(option, path, fd, !append, error)) {
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    if (errno == ELOOP)
        error = std::string(option) + "=" + path + ": is a symbolic link, which is not followed; name its target";
    else
        error =
            std::string(option) + "=" + path + (append ? ": cannot open: " : ": cannot write: ") + std::strerror(errno);
    return -1;
}

std::string output_problem(const char* option, const char* path, int reason) {
    return std::string(option) + "=" + path + ": cannot write: " + std::strerror(reason);
}

bool machine_log_open(const char* path, const char* program, std::string& error) {
    machine_log_close();
    log_failure = 0;
    const int fd = open_output_fd("--log", path, true, error);
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        error = output_problem("--log", path, errno);
        ::close(fd);
        return false;
    }
    // Events are rare and must survive a crash that follows them.
    std::setvbuf(file, nullptr, _IOLBF, 0);
    log_file = file;
    log_program = program;
    log_path = path;
    return true;
}

bool machine_log_active() { return log_file != nullptr; }

void machine_log(const char* format, ...) {
    if (log_file == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[STAMP_SIZE];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(log_file, "%s.%03ld %s[%ld]: ", stamp, now.tv_nsec / LOG_NS_PER_MS, log_program,
                 static_cast<long>(::getpid()));
    char event[LOG_EVENT_MAX];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(event, sizeof event, format, args);
    va_end(args);
    std::fputs(escape_controls(event).c_str(), log_file);
    std::fputc('\n', log_file);
    if (std::ferror(log_file) != 0) log_failed(errno);
}

int machine_log_failure() { return log_failure; }

void machine_log_close() {
    if (log_file != nullptr) {
        if (std::fclose(log_file) != 0) log_failure = errno;
        log_file = nullptr;
    }
    if (log_failure != 0) {
        std::fprintf(stderr, "%s: %s\n", log_program, output_problem("--log", log_path, log_failure).c_str());
        machine_output_failed();
    }
    log_failure = 0;
}
