// The inputs and outputs of a run, by device and inode.
#include "host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/run.h"

namespace {

using known_file = output_files_state::known_file;

// The output files' part of the run.
output_files_state& state() { return the_run.output_files; }

// True for a file that two users may share without harm: a character device
// (a terminal, /dev/null) is written and read as a stream, not kept.
bool shared_kind(const struct stat& st) { return S_ISCHR(st.st_mode); }

void add(std::vector<known_file>& files, const std::string& label, const struct stat& st, int empty_fd = -1) {
    if (!shared_kind(st)) files.push_back(known_file{label, st.st_dev, st.st_ino, empty_fd});
}

const known_file* find(const std::vector<known_file>& files, const struct stat& st) {
    for (const known_file& f : files)
        if (f.device == st.st_dev && f.inode == st.st_ino) return &f;
    return nullptr;
}

}  // namespace

void output_files_reset() { state() = output_files_state{}; }

void output_files_input(const std::string& label, const char* path) {
    struct stat st {};
    if (::stat(path, &st) == 0) add(state().inputs, label, st);
}

void output_files_input_fd(const std::string& label, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) add(state().inputs, label, st);
}

bool output_files_claim(const char* option, const char* path, int fd, bool from_empty, std::string& error) {
    const std::string label = std::string(option) + "=" + path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = label + ": cannot write: " + std::strerror(errno);
        return false;
    }
    if (!shared_kind(st)) {
        const known_file* other = find(state().inputs, st);
        const char* what = "reads";
        if (other == nullptr) {
            other = find(state().outputs, st);
            what = "writes";
        }
        if (other != nullptr) {
            error = label + ": is the file that " + other->label + " " + what + "; nothing written";
            return false;
        }
    }
    add(state().outputs, label, st, from_empty && S_ISREG(st.st_mode) ? fd : -1);
    return true;
}

bool output_files_empty(std::string& error) {
    for (known_file& f : state().outputs) {
        if (f.empty_fd < 0) continue;
        if (::ftruncate(f.empty_fd, 0) != 0) {
            error = f.label + ": cannot write: " + std::strerror(errno);
            return false;
        }
        f.empty_fd = -1;
    }
    return true;
}

namespace {

// Files the machine writes are readable by all, writable by their owner.
constexpr mode_t OUTPUT_MODE = 0644;

// Opens and claims an output; the claim empties it later when `from_empty`.
int open_claimed(const char* option, const char* path, bool append, bool from_empty, std::string& error) {
    // Opened without waiting (a FIFO without a reader is refused at once);
    // each writer then sets how it writes (never waiting, host/output_sink.h).
    // Never truncated here: the claim empties the file once it is known to
    // be no input's and no other output's.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(path, flags, OUTPUT_MODE);
    if (fd >= 0) {
        if (!output_files_claim(option, path, fd, from_empty, error)) {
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

}  // namespace

int open_output_fd(const char* option, const char* path, bool append, std::string& error) {
    return open_claimed(option, path, append, !append, error);
}

int open_output_fd_in_place(const char* option, const char* path, std::string& error) {
    return open_claimed(option, path, false, false, error);
}

std::string output_problem(const char* option, const char* path, int reason) {
    return std::string(option) + "=" + path + ": cannot write: " + std::strerror(reason);
}
