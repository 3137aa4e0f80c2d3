// The recording of the driven port's received bytes: a fixed buffer in front
// of a descriptor opened for appending.
#include "host/record.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "machine/machine.h"

namespace {

constexpr std::size_t RECORD_BUFFER_SIZE = 64 * 1024;
// At the end, how long the recording may wait for a slow reader (a FIFO)
// to take what the buffer still holds.
constexpr int CLOSE_DRAIN_MS = 200;
constexpr int CLOSE_STALL_MS = 20;
constexpr std::size_t LOSS_TEXT_SIZE = 64;

// The recording's state (writer: the functions below, on the machine's
// thread; the fault path only reads it).
int record_fd = -1;
int failure = 0;
const char* path_text = nullptr;
std::uint8_t buffer[RECORD_BUFFER_SIZE];
std::size_t buffered = 0;
std::uint64_t lost = 0;  // bytes that found the buffer full

// Writes what the descriptor takes now of `count` bytes, without waiting;
// how many, or -1 with errno set on a failure.
ssize_t write_some(const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::write(record_fd, data + done, count - done);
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

// A write failed: the recording stops and says why, once.
void fail(int reason) {
    failure = reason;
    buffered = 0;
    ::close(record_fd);
    record_fd = -1;
    machine_log("record: %s: %s; recording stopped", path_text, std::strerror(reason));
}

// Writes out what the descriptor takes of the buffer now; false when the
// recording failed.
bool drain() {
    if (buffered == 0) return true;
    const ssize_t r = write_some(buffer, buffered);
    if (r < 0) {
        fail(errno);
        return false;
    }
    const auto n = static_cast<std::size_t>(r);
    std::memmove(buffer, buffer + n, buffered - n);
    buffered -= n;
    return true;
}

// Bytes that did not fit: counted, and the first loss logged.
void lose(std::size_t count) {
    if (count == 0) return;
    if (lost == 0) machine_log("record: %s: recording behind: the reader does not keep up, bytes lost", path_text);
    lost += count;
}

void loss_text(char* buf, std::size_t size) {
    std::snprintf(buf, size, "recording behind: %llu bytes lost", static_cast<unsigned long long>(lost));
}

}  // namespace

bool record_open(const char* path, std::string& error) {
    record_close();
    failure = 0;
    lost = 0;
    const int fd = open_output_fd("--record", path, true, error);
    if (fd < 0) return false;
    // A FIFO whose reader stalls, or a slow device, must never hold up the
    // machine: the buffer takes what the file cannot take yet.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    record_fd = fd;
    path_text = path;
    buffered = 0;
    return true;
}

bool record_active() { return record_fd >= 0; }

void record_bytes(const std::uint8_t* data, int count) {
    if (record_fd < 0 || count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    if (buffered + n > sizeof buffer) {
        if (!drain()) return;
        if (buffered == 0 && n > sizeof buffer) {
            const ssize_t r = write_some(data, n);
            if (r < 0) {
                fail(errno);
                return;
            }
            data += r;
            n -= static_cast<std::size_t>(r);
        }
    }
    const std::size_t fits = std::min(n, sizeof buffer - buffered);
    std::memcpy(buffer + buffered, data, fits);
    buffered += fits;
    lose(n - fits);
}

void record_flush() {
    if (record_fd >= 0) (void)drain();
}

void record_close() {
    // What is still buffered gets a short while to go out, as long as the
    // reader takes some of it, then counts as lost.
    int stalled = 0;
    for (int waited = 0; record_fd >= 0 && buffered > 0 && waited < CLOSE_DRAIN_MS && stalled < CLOSE_STALL_MS;
         ++waited) {
        const std::size_t before = buffered;
        if (!drain()) break;
        stalled = buffered == before ? stalled + 1 : 0;
        pollfd p{record_fd, POLLOUT, 0};
        if (buffered > 0 && ::poll(&p, 1, 1) < 0 && errno != EINTR) break;
    }
    if (record_fd >= 0) lose(buffered);
    buffered = 0;
    if (record_fd >= 0 && ::close(record_fd) != 0 && errno != EINTR) failure = errno;
    record_fd = -1;
    if (failure != 0) {
        std::fprintf(stderr, "%s: %s\n", program_name, output_problem("--record", path_text, failure).c_str());
        machine_output_failed();
    } else if (lost > 0) {
        char text[LOSS_TEXT_SIZE];
        loss_text(text, sizeof text);
        machine_log("record: %s: %s", path_text, text);
        std::fprintf(stderr, "%s: --record=%s: %s\n", program_name, escape_controls(path_text).c_str(), text);
        machine_output_failed();
    }
    failure = 0;
    lost = 0;
    path_text = nullptr;
}

void record_emergency_flush() {
    if (record_fd < 0 || buffered == 0) return;
    (void)write_some(buffer, buffered);
    buffered = 0;
}

int record_failure() { return failure; }

std::uint64_t record_lost() { return lost; }

void record_status(char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    if (failure != 0)
        std::snprintf(buf, size, "record failed: %s", std::strerror(failure));
    else if (lost > 0)
        loss_text(buf, size);
}

const char* record_path() { return path_text; }
