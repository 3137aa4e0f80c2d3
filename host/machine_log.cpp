// The machine's event log: local time to the millisecond, the program and
// its process, then the event.
#include "host/machine_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/escape.h"
#include "host/output_files.h"
#include "host/output_sink.h"
#include "host/run.h"
#include "machine/machine.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr long LOG_NS_PER_MS = 1'000'000;

// The log's part of the run.
machine_log_state& state() { return the_run.log; }

}  // namespace

bool machine_log_open(const char* path, const char* program, std::string& error) {
    machine_log_close();
    const int fd = open_output_fd("--log", path, true, error);
    if (fd < 0) return false;
    // Each event goes out as it is written, so that it survives a crash
    // that follows it; a reader that stalls loses events, never the run.
    sink_open(state().log_sink, fd, "--log", path, nullptr);
    state().log_program = program;
    return true;
}

bool machine_log_active() { return sink_active(state().log_sink) && state().log_sink.failure == 0; }

namespace {

// The head of a log line now: "2025-01-01 12:00:00.123 nmeamon[42]: ".
std::size_t line_head(char* buf, std::size_t size) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[LOG_STAMP_SIZE];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const int n = std::snprintf(buf, size, "%s.%03ld %s[%ld]: ", stamp, now.tv_nsec / LOG_NS_PER_MS,
                                state().log_program, static_cast<long>(::getpid()));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

}  // namespace

void machine_log(const char* format, ...) {
    if (!machine_log_active()) return;
    char head[LOG_STAMP_SIZE + LOG_EVENT_MAX];
    const std::size_t head_length = line_head(head, sizeof head);
    char event[LOG_EVENT_MAX];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(event, sizeof event, format, args);
    va_end(args);
    const std::string line = escape_controls(event) + "\n";
    sink_write(state().log_sink, head, head_length);
    sink_write(state().log_sink, line.data(), line.size());
    sink_flush(state().log_sink);
}

int machine_log_failure() { return sink_active(state().log_sink) ? state().log_sink.failure : 0; }

void machine_log_close() {
    if (!sink_active(state().log_sink)) return;
    // The log's own word of a loss, as its last line, once what is still
    // buffered has had its chance: the sink adds it when its reader takes.
    char head[LOG_STAMP_SIZE + LOG_EVENT_MAX];
    const std::size_t head_length = line_head(head, sizeof head);
    // A printf format: the head's own "%" doubled.
    char* const loss_note = state().loss_note;
    constexpr std::size_t NOTE_SIZE = sizeof machine_log_state::loss_note;
    std::size_t used = 0;
    for (std::size_t i = 0; i < head_length; ++i) {
        if (head[i] == '%') loss_note[used++] = '%';
        loss_note[used++] = head[i];
    }
    std::snprintf(loss_note + used, NOTE_SIZE - used, "log: the reader does not keep up: %%llu bytes lost\n");
    state().log_sink.loss_note = loss_note;
    (void)sink_close(state().log_sink);
}
