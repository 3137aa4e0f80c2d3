// For tests that play a receiver on a pseudo-terminal: the master side the
// test holds, the slave side a program opens as a serial device.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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
