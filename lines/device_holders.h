// The others that have a serial device: the processes that hold it, found
// in /proc a bounded part at a time, and what a user who may not open it
// does about it.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>

// The longest texts of the holders and of the permission advice.
constexpr std::size_t HOLDERS_TEXT_SIZE = 160;
constexpr std::size_t PERMISSION_TEXT_SIZE = 192;

// "permission denied (the device's group is dialout: sudo usermod -aG
// dialout $USER, then log in again)": what a user who may not open `path`
// does about it, from the device's mode. Joining the group helps only when
// the group may read and write it, and root's group is never the advice.
void device_permission_text(const char* path, char* buf, std::size_t size);

// A look through /proc for the processes other than this one that have a
// device open, a bounded number of entries at a time. For a
// pseudo-terminal's receiving end, the process that holds its master side
// (the receiver) is not one of them.
class holder_scan {
public:
    holder_scan() = default;
    ~holder_scan() { stop(); }
    holder_scan(const holder_scan&) = delete;
    holder_scan& operator=(const holder_scan&) = delete;

    // Starts a new pass for the device `rdev`.
    void start(dev_t rdev);
    // Goes on with the pass for a bounded number of entries; true when the
    // pass is over.
    bool step();
    void stop();
    // True while a pass is under way.
    bool running() const { return processes_ != nullptr; }
    // "gpsd, pid 812 and socat, pid 900": the holders found by this pass.
    const char* found() const { return found_; }
    // True when one of them is the sharing daemon.
    bool daemon() const { return daemon_; }

private:
    // Whether a process has the device open (and, for a pseudo-terminal,
    // does not hold its master side), or whether the budget ran out first.
    enum class holding { no, yes, unread };
    // Whether process `pid` holds the device, its descriptors counted
    // against `budget`.
    holding holds_device(const char* pid, int& budget) const;
    void add(const char* pid);

    dev_t rdev_ = 0;
    bool pty_ = false;
    DIR* processes_ = nullptr;
    char found_[HOLDERS_TEXT_SIZE] = {};
    std::size_t used_ = 0;
    bool daemon_ = false;
};
