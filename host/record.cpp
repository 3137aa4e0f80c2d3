// The recording of the driven port's received bytes: a bounded writer
// (host/output_sink.h) in front of a descriptor opened for appending.
#include "host/record.h"

#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "host/output_sink.h"

namespace {

constexpr std::size_t LOSS_TEXT_SIZE = 64;
constexpr char LOSS_TEXT[] = "recording behind: %llu bytes lost";

// The recording's state (writer: the functions below, on the machine's
// thread; the fault path only reads it).
output_sink sink;
const char* path_text = nullptr;
bool failure_logged = false;

// What the last write did: a failure stops the recording and a first loss
// is logged, each once.
void note_changes(std::uint64_t lost_before) {
    if (sink.failure != 0 && !failure_logged) {
        failure_logged = true;
        machine_log("record: %s: %s; recording stopped", path_text, std::strerror(sink.failure));
    }
    if (lost_before == 0 && sink.lost > 0)
        machine_log("record: %s: recording behind: the reader does not keep up, bytes lost", path_text);
}

void loss_text(char* buf, std::size_t size, std::uint64_t lost) {
    std::snprintf(buf, size, LOSS_TEXT, static_cast<unsigned long long>(lost));
}

}  // namespace

bool record_open(const char* path, std::string& error) {
    record_close();
    const int fd = open_output_fd("--record", path, true, error);
    if (fd < 0) return false;
    // A FIFO whose reader stalls, or a slow device, must never hold up the
    // machine: the sink's buffer takes what the file cannot take yet.
    sink.loss_text = LOSS_TEXT;
    sink_open(sink, fd, "--record", path, nullptr);
    path_text = path;
    failure_logged = false;
    return true;
}

bool record_active() { return sink_active(sink) && sink.failure == 0; }

void record_bytes(const std::uint8_t* data, int count) {
    if (!record_active() || count <= 0) return;
    const std::uint64_t lost_before = sink.lost;
    sink_write(sink, data, static_cast<std::size_t>(count));
    note_changes(lost_before);
}

void record_flush() {
    if (!record_active()) return;
    sink_flush(sink);
    note_changes(sink.lost);
}

void record_close() {
    if (!sink_active(sink)) return;
    const std::uint64_t lost = sink.lost + sink.buffered;
    if (sink.failure == 0 && lost > 0) {
        char text[LOSS_TEXT_SIZE];
        loss_text(text, sizeof text, lost);
        machine_log("record: %s: %s", path_text, text);
    }
    // The sink says the failure or the loss on standard error.
    (void)sink_close(sink);
    path_text = nullptr;
}

void record_emergency_flush() { sink_emergency_flush(sink); }

int record_failure() { return sink_active(sink) ? sink.failure : 0; }

std::uint64_t record_lost() { return sink_active(sink) ? sink.lost : 0; }

void record_status(char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    if (record_failure() != 0)
        std::snprintf(buf, size, "record failed: %s", std::strerror(record_failure()));
    else if (record_lost() > 0)
        loss_text(buf, size, record_lost());
}

const char* record_path() { return path_text; }
