// The look through /proc for the processes that hold a device open.
#include "lines/device_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/pseudo_terminal.h"

namespace {

// A child process that opens `extra` descriptors of /dev/null and then the
// device, and keeps them until it is killed.
class holder_process {
public:
    holder_process(const std::string& device, int master, int extra) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(master);  // the master side's holder is not the device's
            for (int i = 0; i < extra; ++i) (void)::open("/dev/null", O_RDONLY);
            const char note = ::open(device.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 'y' : 'n';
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

    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// The holders a whole pass finds for `device`.
std::string holders_of(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return "no device";
    holder_scan scan;
    scan.start(st.st_rdev);
    // Far more steps than /proc needs, so that a pass that never ends fails.
    for (int step = 0; step < 100000; ++step)
        if (scan.step()) return scan.found();
    return "the pass did not end";
}

// A holder is found whether its descriptor of the device comes among its
// first or after more descriptors than one step of the look may read.
TEST(HolderScan, FindsTheHolderHoweverManyDescriptorsComeFirst) {
    for (const int extra : {0, 700}) {
        std::string device;
        const int master = open_pseudo_terminal(device);
        ASSERT_GE(master, 0);
        {
            const holder_process holder(device, master, extra);
            ASSERT_TRUE(holder.held()) << extra;
            EXPECT_NE(holders_of(device).find(", pid " + std::to_string(holder.pid())), std::string::npos)
                << extra << " descriptors before the device's: " << holders_of(device);
        }
        ::close(master);
    }
}

}  // namespace
