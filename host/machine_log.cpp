// The machine's event log: local time to the millisecond, the program and
// its process, then the event.
#include "host/machine_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr long NS_PER_MS = 1'000'000;
constexpr std::size_t STAMP_SIZE = 32;

// The log's state (writer: machine_log_open and machine_log_close).
std::FILE* log_file = nullptr;
const char* log_program = "pc";

}  // namespace

bool machine_log_open(const char* path, const char* program, std::string& error) {
    machine_log_close();
    std::FILE* file = std::fopen(path, "ae");
    if (file == nullptr) {
        error = std::string("--log=") + path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Events are rare and must survive a crash that follows them.
    std::setvbuf(file, nullptr, _IOLBF, 0);
    log_file = file;
    log_program = program;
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
    std::fprintf(log_file, "%s.%03ld %s[%ld]: ", stamp, now.tv_nsec / NS_PER_MS, log_program,
                 static_cast<long>(::getpid()));
    std::va_list args;
    va_start(args, format);
    std::vfprintf(log_file, format, args);
    va_end(args);
    std::fputc('\n', log_file);
}

void machine_log_close() {
    if (log_file == nullptr) return;
    std::fclose(log_file);
    log_file = nullptr;
}
