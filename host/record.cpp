// The recording of the driven port's received bytes: a bounded writer
// (host/output_sink.h) in front of a descriptor opened for appending.
#include "host/record.h"

#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "host/output_files.h"
#include "host/output_sink.h"
#include "host/run.h"

namespace {

constexpr std::size_t LOSS_TEXT_SIZE = 64;
constexpr char LOSS_TEXT[] = "recording behind: %llu bytes lost";

// The recording's part of the run.
record_state& state() { return the_run.record; }

// What the last write did: a failure stops the recording and a first loss
// is logged, each once.
void note_changes(std::uint64_t lost_before) {
    if (state().sink.failure != 0 && !state().failure_logged) {
        state().failure_logged = true;
        machine_log("record: %s: %s; recording stopped", state().path_text, std::strerror(state().sink.failure));
    }
    if (lost_before == 0 && state().sink.lost > 0)
        machine_log("record: %s: recording behind: the reader does not keep up, bytes lost", state().path_text);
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
    state().sink.loss_text = LOSS_TEXT;
    sink_open(state().sink, fd, "--record", path, nullptr);
    state().path_text = path;
    state().failure_logged = false;
    return true;
}

bool record_active() { return sink_active(state().sink) && state().sink.failure == 0; }

void record_bytes(const std::uint8_t* data, int count) {
    if (!record_active() || count <= 0) return;
    const std::uint64_t lost_before = state().sink.lost;
    sink_write(state().sink, data, static_cast<std::size_t>(count));
    note_changes(lost_before);
}

void record_flush() {
    if (!record_active()) return;
    sink_flush(state().sink);
    note_changes(state().sink.lost);
}

void record_close() {
    if (!sink_active(state().sink)) return;
    const std::uint64_t lost = state().sink.lost + state().sink.buffered;
    if (state().sink.failure == 0 && lost > 0) {
        char text[LOSS_TEXT_SIZE];
        loss_text(text, sizeof text, lost);
        machine_log("record: %s: %s", state().path_text, text);
    }
    // The sink says the failure or the loss on standard error.
    (void)sink_close(state().sink);
    state().path_text = nullptr;
}

void record_emergency_flush() { sink_emergency_flush(state().sink); }

int record_failure() { return sink_active(state().sink) ? state().sink.failure : 0; }

std::uint64_t record_lost() { return sink_active(state().sink) ? state().sink.lost : 0; }

void record_status(char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    if (record_failure() != 0)
        std::snprintf(buf, size, "record failed: %s", std::strerror(record_failure()));
    else if (record_lost() > 0)
        loss_text(buf, size, record_lost());
}

const char* record_path() { return state().path_text; }
