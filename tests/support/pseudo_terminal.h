// For tests that play a receiver on a pseudo-terminal: the master side the
// test holds, the slave side a program opens as a serial device.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The master side of a new pseudo-terminal, close-on-exec so that a program
// the test starts never holds it, with its slave side's path in `slave`; -1
// when none can be had.
inline int open_pseudo_terminal(std::string& slave) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    char name[64];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return -1;
    }
    slave = name;
    return master;
}

// A second holder of a device that stays open beside a run, and asks the
// device whether it is in exclusive mode (TIOCGEXCL): a tty keeps that mode
// while any process still has it open.
class device_witness {
public:
    explicit device_witness(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~device_witness() {
        if (fd_ >= 0) ::close(fd_);
    }
    device_witness(const device_witness&) = delete;
    device_witness& operator=(const device_witness&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool exclusive() const {
        int flag = 0;
        return ::ioctl(fd_, TIOCGEXCL, &flag) == 0 && flag != 0;
    }

private:
    int fd_;
};

// A second process that holds a device open until it is killed, as another
// program would: none of the test's own descriptors (the master side among
// them), under `name` when one is given, in exclusive mode when asked, and
// after `descriptors_before` others (of /dev/null), so that its device's
// comes late in its list.
class holder_process {
public:
    struct setup {
        const char* name = nullptr;
        bool exclusive = false;
        int descriptors_before = 0;
    };
    holder_process(const std::string& device, setup how) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (int fd = STDERR_FILENO + 1; fd < FD_SETSIZE; ++fd)
                if (fd != ready[1]) ::close(fd);
            if (how.name != nullptr) ::prctl(PR_SET_NAME, how.name);
            for (int i = 0; i < how.descriptors_before; ++i) (void)::open("/dev/null", O_RDONLY);
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char note = fd >= 0 && (!how.exclusive || ::ioctl(fd, TIOCEXCL) == 0) ? 'y' : 'n';
            (void)::write(ready[1], &note, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char note = 'n';
        held_ = pid_ > 0 && ::read(ready[0], &note, 1) == 1 && note == 'y';
        ::close(ready[0]);
    }
    ~holder_process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    holder_process(const holder_process&) = delete;
    holder_process& operator=(const holder_process&) = delete;

    // Whether the device was opened (and made exclusive, when asked).
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};
