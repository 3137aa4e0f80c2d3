// The machine-level event trace: one event a line.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "machine/machine.h"
#include "machine/bus.h"

namespace {
// A large buffer: a traced run writes a few lines for every received byte.
constexpr std::size_t TRACE_BUFFER_SIZE = 1 << 20;
char trace_buffer[TRACE_BUFFER_SIZE];
}  // namespace

void trace_open(std::FILE* file) {
    trace_file = file;
    // Standard output keeps the buffering it already has.
    if (file != stdout) std::setvbuf(trace_file, trace_buffer, _IOFBF, TRACE_BUFFER_SIZE);
    trace_on = true;
    ++config_epoch;
}

namespace {
// What the last close of the trace returned (writer: trace_close).
int close_failure = 0;
}  // namespace

int trace_close() {
    if (trace_file == nullptr) return 0;
    trace_on = false;
    ++config_epoch;
    std::FILE* file = trace_file;
    trace_file = nullptr;
    bool failed = std::ferror(file) != 0;
    failed = (file == stdout ? std::fflush(file) : std::fclose(file)) != 0 || failed;
    close_failure = failed ? (errno != 0 ? errno : EIO) : 0;
    return close_failure;
}

int trace_close_failure() { return close_failure; }

void trace_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(trace_file, format, args);
    va_end(args);
    std::fputc('\n', trace_file);
}
