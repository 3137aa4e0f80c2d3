// The recording of the driven port's received bytes: a fixed buffer in front
// of a descriptor opened for appending.
#include "host/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "machine/machine.h"

namespace {

constexpr std::size_t RECORD_BUFFER_SIZE = 64 * 1024;

// The recording's state (writer: the functions below, on the machine's
// thread; the fault path only reads it).
int record_fd = -1;
int failure = 0;
const char* path_text = nullptr;
std::uint8_t buffer[RECORD_BUFFER_SIZE];
std::size_t buffered = 0;

// Writes `count` bytes in full; false with errno set on a failure.
bool write_all(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t r = ::write(record_fd, data, count);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        data += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

// A write failed: the recording stops and says why, once.
void fail(int reason) {
    failure = reason;
    buffered = 0;
    ::close(record_fd);
    record_fd = -1;
    machine_log("record: %s: %s; recording stopped", path_text, std::strerror(reason));
}

}  // namespace

bool record_open(const char* path, std::string& error) {
    record_close();
    failure = 0;
    const int fd = open_output_fd("--record", path, true, error);
    if (fd < 0) return false;
    record_fd = fd;
    path_text = path;
    buffered = 0;
    return true;
}

bool record_active() { return record_fd >= 0; }

void record_bytes(const std::uint8_t* data, int count) {
    if (record_fd < 0 || count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (buffered + n > sizeof buffer) {
        record_flush();
        if (record_fd < 0) return;
    }
    if (n >= sizeof buffer) {
        if (!write_all(data, n)) fail(errno);
        return;
    }
    std::memcpy(buffer + buffered, data, n);
    buffered += n;
}

void record_flush() {
    if (record_fd < 0 || buffered == 0) return;
    if (!write_all(buffer, buffered)) {
        fail(errno);
        return;
    }
    buffered = 0;
}

void record_close() {
    record_flush();
    if (record_fd >= 0 && ::close(record_fd) != 0 && errno != EINTR) failure = errno;
    record_fd = -1;
    if (failure != 0) {
        std::fprintf(stderr, "%s: %s\n", program_name, output_problem("--record", path_text, failure).c_str());
        pc_output_failed();
    }
    failure = 0;
    path_text = nullptr;
}

void record_emergency_flush() {
    if (record_fd < 0 || buffered == 0) return;
    (void)write_all(buffer, buffered);
    buffered = 0;
}

int record_failure() { return failure; }

const char* record_path() { return path_text; }
