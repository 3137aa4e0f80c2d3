// The holders of a host serial device from /proc, and the advice on a
// device the user may not open.
#include "lines/device_holders.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A group's name is looked up in a buffer of this size.
constexpr std::size_t GROUP_BUFFER_SIZE = 1024;
constexpr std::size_t NAME_TEXT_SIZE = 64;
// The groups distributions give serial devices, the most common first.
constexpr std::array<const char*, 3> SERIAL_GROUPS = {"dialout", "uucp", "serial"};

// The name of group `gid` into buf; false when it has none.
bool group_name(gid_t gid, char* buf, std::size_t size) {
    group entry{};
    group* found = nullptr;
    char names[GROUP_BUFFER_SIZE];
    if (::getgrgid_r(gid, &entry, names, sizeof names, &found) != 0 || found == nullptr) return false;
    std::snprintf(buf, size, "%s", found->gr_name);
    return true;
}

// The group this system gives serial devices, or nullptr.
const char* serial_group() {
    for (const char* name : SERIAL_GROUPS) {
        group entry{};
        group* found = nullptr;
        char names[GROUP_BUFFER_SIZE];
        if (::getgrnam_r(name, &entry, names, sizeof names, &found) == 0 && found != nullptr) return name;
    }
    return nullptr;
}

// The processes that have a device open, as /proc shows them.
constexpr const char* PROC_DIR = "/proc";
// "/proc/PID/comm" and "/proc/PID/fd", PID a directory entry's name.
constexpr std::size_t PROC_PATH_SIZE = sizeof(dirent::d_name) + 16;
constexpr std::size_t PROCESS_NAME_SIZE = 32;
constexpr std::size_t FDINFO_SIZE = 512;
// The major numbers of the pseudo-terminals' receiving ends (UNIX98 slaves).
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;
constexpr unsigned PTY_SLAVES_PER_MAJOR = 256;
// /dev/ptmx, whose descriptors are the pseudo-terminals' master sides.
constexpr unsigned PTMX_MAJOR = 5;
constexpr unsigned PTMX_MINOR = 2;
constexpr char TTY_INDEX_FIELD[] = "tty-index:";
// A holder with this name serves the device to other programs.
constexpr char SHARING_DAEMON[] = "gpsd";
// What a scan may visit at most (directory entries of /proc and of the
// processes' descriptors), so that the machine waits a few milliseconds
// at most for it; a pass that needs more goes on at the next scan.
constexpr int HOLDER_SCAN_ENTRIES = 512;

constexpr int DECIMAL = 10;

// The index of a pseudo-terminal's receiving end (N of /dev/pts/N).
long pty_index(dev_t rdev) {
    return static_cast<long>((major(rdev) - PTY_SLAVE_MAJOR_FIRST) * PTY_SLAVES_PER_MAJOR + minor(rdev));
}

// The tty-index that /proc/PID/fdinfo/FD gives a master side's descriptor,
// or -1.
long master_index(const char* pid, const char* fd) {
    char path[2 * PROC_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s/fdinfo/%s", PROC_DIR, pid, fd);
    const int info = ::open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    char text[FDINFO_SIZE];
    const ssize_t r = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (r <= 0) return -1;
    text[r] = '\0';
    const char* field = std::strstr(text, TTY_INDEX_FIELD);
    if (field == nullptr) return -1;
    return std::strtol(field + sizeof TTY_INDEX_FIELD - 1, nullptr, DECIMAL);
}

}  // namespace

void device_permission_text(const char* path, char* buf, std::size_t size) {
    struct stat device {};
    char group_text[NAME_TEXT_SIZE];
    if (::stat(path, &device) != 0) {
        std::snprintf(buf, size, "permission denied");
        return;
    }
    constexpr mode_t GROUP_READ_WRITE = S_IRGRP | S_IWGRP;
    if ((device.st_mode & GROUP_READ_WRITE) == GROUP_READ_WRITE && device.st_gid != 0 &&
        group_name(device.st_gid, group_text, sizeof group_text)) {
        std::snprintf(
            buf, size,
            "permission denied (the device's group is %.40s: sudo usermod -aG %.40s $USER, then log in again)",
            group_text, group_text);
        return;
    }
    char owner[NAME_TEXT_SIZE];
    if (device.st_uid == 0)
        std::snprintf(owner, sizeof owner, "root");
    else
        std::snprintf(owner, sizeof owner, "user %ld", static_cast<long>(device.st_uid));
    const char* usual = serial_group();
    if (usual != nullptr)
        std::snprintf(buf, size, "permission denied (only %.20s may open it; a udev rule can give it to group %.20s)",
                      owner, usual);
    else
        std::snprintf(buf, size, "permission denied (only %.20s may open it; a udev rule can give you access)", owner);
}

void holder_scan::start(dev_t rdev) {
    stop();
    rdev_ = rdev;
    // A pseudo-terminal's receiving end, whose other end is the receiver.
    pty_ = major(rdev) >= PTY_SLAVE_MAJOR_FIRST && major(rdev) <= PTY_SLAVE_MAJOR_LAST;
    processes_ = ::opendir(PROC_DIR);
    found_[0] = '\0';
    used_ = 0;
    daemon_ = false;
}

bool holder_scan::step() {
    if (processes_ == nullptr) return true;
    char own[PROCESS_NAME_SIZE];
    std::snprintf(own, sizeof own, "%ld", static_cast<long>(::getpid()));
    int budget = HOLDER_SCAN_ENTRIES;
    while (budget > 0) {
        const long where = ::telldir(processes_);
        const bool first = budget == HOLDER_SCAN_ENTRIES;
        const dirent* entry = ::readdir(processes_);
        --budget;
        if (entry == nullptr) {
            stop();
            return true;
        }
        const char* pid = entry->d_name;
        if (pid[0] < '0' || pid[0] > '9' || std::strcmp(pid, own) == 0) continue;
        // The first process of a step is read whole, however many
        // descriptors it has, so that every pass ends.
        int allowed = first ? std::numeric_limits<int>::max() : budget;
        const holding held = holds_device(pid, allowed);
        if (held == holding::unread) {
            // Its descriptors are read again from the first at the next step.
            ::seekdir(processes_, where);
            return false;
        }
        if (held == holding::yes) add(pid);
        // What the first used beyond the step's budget leaves none.
        budget = first ? std::max(0, budget - (std::numeric_limits<int>::max() - allowed)) : allowed;
    }
    return false;
}

void holder_scan::stop() {
    if (processes_ != nullptr) ::closedir(processes_);
    processes_ = nullptr;
}

holder_scan::holding holder_scan::holds_device(const char* pid, int& budget) const {
    char path[PROC_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s/fd", PROC_DIR, pid);
    DIR* fds = ::opendir(path);
    if (fds == nullptr) return holding::no;
    bool has = false;
    bool master = false;
    for (const dirent* fd = ::readdir(fds); fd != nullptr && !master; fd = ::readdir(fds)) {
        if (budget <= 0) {
            ::closedir(fds);
            return holding::unread;
        }
        --budget;
        if (fd->d_name[0] < '0' || fd->d_name[0] > '9') continue;
        char link[PROC_PATH_SIZE + sizeof fd->d_name];
        std::snprintf(link, sizeof link, "%s/%s", path, fd->d_name);
        struct stat target {};
        if (::stat(link, &target) != 0 || !S_ISCHR(target.st_mode)) continue;
        if (target.st_rdev == rdev_) {
            has = true;
            if (!pty_) break;
        } else if (pty_ && major(target.st_rdev) == PTMX_MAJOR && minor(target.st_rdev) == PTMX_MINOR) {
            master = master_index(pid, fd->d_name) == pty_index(rdev_);
        }
    }
    ::closedir(fds);
    return has && !master ? holding::yes : holding::no;
}

void holder_scan::add(const char* pid) {
    if (used_ >= sizeof found_) return;
    char path[PROC_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s/comm", PROC_DIR, pid);
    char name[PROCESS_NAME_SIZE] = "?";
    if (std::FILE* comm = std::fopen(path, "re")) {
        if (std::fgets(name, sizeof name, comm) != nullptr) name[std::strcspn(name, "\n")] = '\0';
        std::fclose(comm);
    }
    daemon_ = daemon_ || std::strcmp(name, SHARING_DAEMON) == 0;
    const int n =
        std::snprintf(found_ + used_, sizeof found_ - used_, "%s%s, pid %s", used_ == 0 ? "" : " and ", name, pid);
    used_ = n < 0 ? sizeof found_ : std::min(sizeof found_, used_ + static_cast<std::size_t>(n));
}
