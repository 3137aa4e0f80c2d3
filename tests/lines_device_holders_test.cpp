// The look through /proc for the processes that hold a device open.
#include "lines/device_holders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/pseudo_terminal.h"

namespace {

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
            const holder_process holder(device, {.descriptors_before = extra});
            ASSERT_TRUE(holder.held()) << extra;
            EXPECT_NE(holders_of(device).find(", pid " + std::to_string(holder.pid())), std::string::npos)
                << extra << " descriptors before the device's: " << holders_of(device);
        }
        ::close(master);
    }
}

}  // namespace
