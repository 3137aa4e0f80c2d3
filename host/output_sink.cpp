// The bounded, never-waiting writer of the run's output files.
#include "host/output_sink.h"
#include "host/escape.h"
#include "host/exit_status.h"
#include "host/output_files.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/run.h"
#include "machine/machine.h"

namespace {

// At the close, how long a sink may wait for a slow reader (a FIFO) to
// take what the buffer still holds, and for how long without progress.
constexpr int CLOSE_DRAIN_MS = 200;
constexpr int CLOSE_STALL_MS = 20;
constexpr std::size_t NOTE_SIZE = 128;

// The run's open sinks.
std::array<output_sink*, sinks_state::OPEN_MAX>& open_sinks() { return the_run.sinks.open; }

// Writes what the descriptor takes now of `count` bytes, without waiting;
// how many, or -1 with errno set on a failure.
ssize_t write_some(int fd, const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::write(fd, data + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// A write failed: the sink writes nothing more and keeps why.
void fail(output_sink& sink, int reason) {
    if (sink.failure == 0) sink.failure = reason;
    sink.buffered = 0;
}

// Writes out what the descriptor takes of the buffer now.
void drain(output_sink& sink) {
    if (sink.fd < 0 || sink.failure != 0 || sink.buffered == 0) return;
    const ssize_t r = write_some(sink.fd, sink.buffer, sink.buffered);
    if (r < 0) {
        fail(sink, errno);
        return;
    }
    const auto n = static_cast<std::size_t>(r);
    if (n > 0) sink.line_ended = sink.buffer[n - 1] == '\n';
    std::memmove(sink.buffer, sink.buffer + n, sink.buffered - n);
    sink.buffered -= n;
}

// Waits a short while for the buffer to go out, as long as the reader takes
// some of it.
void drain_for_a_while(output_sink& sink) {
    int stalled = 0;
    for (int waited = 0; sink.failure == 0 && sink.buffered > 0 && waited < CLOSE_DRAIN_MS && stalled < CLOSE_STALL_MS;
         ++waited) {
        const std::size_t before = sink.buffered;
        drain(sink);
        stalled = sink.buffered == before ? stalled + 1 : 0;
        pollfd p{sink.fd, POLLOUT, 0};
        if (sink.buffered > 0 && ::poll(&p, 1, 1) < 0 && errno != EINTR) break;
    }
}

// The stream's side of a sink.
ssize_t stream_write(void* cookie, const char* data, std::size_t count) {
    sink_write(*static_cast<output_sink*>(cookie), data, count);
    return static_cast<ssize_t>(count);
}

int stream_close(void* cookie) {
    (void)sink_close(*static_cast<output_sink*>(cookie));
    return 0;
}

}  // namespace

void sink_open(output_sink& sink, int fd, const char* option, const char* path, const char* loss_note) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sink.fd = fd;
    sink.option = option;
    sink.path = path;
    sink.loss_note = loss_note;
    sink.failure = 0;
    sink.lost = 0;
    sink.buffered = 0;
    sink.line_ended = true;
    for (output_sink*& slot : open_sinks())
        if (slot == nullptr) {
            slot = &sink;
            break;
        }
}

bool sink_active(const output_sink& sink) { return sink.fd >= 0; }

void sink_write(output_sink& sink, const void* data, std::size_t count) {
    if (sink.fd < 0 || sink.failure != 0 || count == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (sink.buffered + count > sizeof sink.buffer) {
        drain(sink);
        if (sink.failure != 0) return;
        if (sink.buffered == 0 && count > sizeof sink.buffer) {
            const ssize_t r = write_some(sink.fd, bytes, count);
            if (r < 0) {
                fail(sink, errno);
                return;
            }
            if (r > 0) sink.line_ended = bytes[r - 1] == '\n';
            bytes += r;
            count -= static_cast<std::size_t>(r);
        }
    }
    const std::size_t fits = std::min(count, sizeof sink.buffer - sink.buffered);
    std::memcpy(sink.buffer + sink.buffered, bytes, fits);
    sink.buffered += fits;
    sink.lost += count - fits;
}

void sink_flush(output_sink& sink) { drain(sink); }

void sinks_flush() {
    for (output_sink* sink : open_sinks())
        if (sink != nullptr) drain(*sink);
}

bool sinks_waiting() {
    for (const output_sink* sink : open_sinks())
        if (sink != nullptr && sink->buffered > 0) return true;
    return false;
}

bool sink_close(output_sink& sink) {
    if (sink.fd < 0) return true;
    drain_for_a_while(sink);
    const std::uint64_t lost = sink.lost + sink.buffered;
    if (lost > 0 && sink.loss_note != nullptr && sink.failure == 0) {
        // The file's own word of the loss, on a line of its own after what
        // did go out, when the reader takes it.
        sink.buffered = 0;
        char note[NOTE_SIZE];
        const int n = std::snprintf(note, sizeof note, "%s", sink.line_ended ? "" : "\n");
        const int m = std::snprintf(note + n, sizeof note - static_cast<std::size_t>(n), sink.loss_note,
                                    static_cast<unsigned long long>(lost));
        if (n >= 0 && m > 0) {
            sink.buffered = std::min(sizeof note - 1, static_cast<std::size_t>(n + m));
            std::memcpy(sink.buffer, note, sink.buffered);
        }
        drain_for_a_while(sink);
    }
    if (::close(sink.fd) != 0 && errno != EINTR && sink.failure == 0) sink.failure = errno;
    sink.fd = -1;
    sink.buffered = 0;
    for (output_sink*& slot : open_sinks())
        if (slot == &sink) slot = nullptr;
    if (sink.failure != 0) {
        std::fprintf(stderr, "%s: %s\n", program_name, output_problem(sink.option, sink.path, sink.failure).c_str());
    } else if (lost > 0) {
        char text[NOTE_SIZE];
        std::snprintf(text, sizeof text, sink.loss_text, static_cast<unsigned long long>(lost));
        std::fprintf(stderr, "%s: %s=%s: %s\n", program_name, sink.option, escape_controls(sink.path).c_str(), text);
    } else {
        return true;
    }
    run_output_failed();
    return false;
}

void sink_emergency_flush(output_sink& sink) {
    if (sink.fd < 0 || sink.failure != 0 || sink.buffered == 0) return;
    (void)write_some(sink.fd, sink.buffer, sink.buffered);
    sink.buffered = 0;
}

std::FILE* sink_stream(output_sink& sink) {
    const cookie_io_functions_t functions{
        .read = nullptr, .write = stream_write, .seek = nullptr, .close = stream_close};
    return ::fopencookie(&sink, "w", functions);
}
