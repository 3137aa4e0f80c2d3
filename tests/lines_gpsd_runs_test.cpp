// The gpsd line against a real gpsd on the loopback, where gpsd is
// installed: gpsd reads a pseudo-terminal the test plays the receiver on,
// and the program, wired to gpsd, gets the receiver's sentences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/sample_sentences.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

constexpr int PATIENCE_MS = 15'000;
constexpr int SLICE_MS = 100;

const std::string RMC = sample::line_of(sample::RMC);
const std::string GGA = sample::line_of(sample::GGA);

// Runs `step` until `done` holds or the patience runs out.
bool eventually(
    const std::function<bool()>& done, const std::function<void()>& step = [] {}) {
    return eventually_within(PATIENCE_MS, SLICE_MS, done, step);
}

// A child process, killed at the end if it is still running.
class child : public child_process {
public:
    explicit child(std::vector<std::string> args) : child_process(std::move(args), "", PATIENCE_MS) {}
};

bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

TEST(GpsdLine, CarriesTheSentencesOfARealGpsd) {
    if (std::system("command -v gpsd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gpsd is not installed: the test of the gpsd line against a real gpsd is skipped";

    const temp_dir dir("gpsd");
    std::string slave;
    const int master = open_pseudo_terminal(slave);
    ASSERT_GE(master, 0);
    const int port = free_loopback_port(SOCK_STREAM);
    ASSERT_GT(port, 0);

    // In the foreground, reading the device without writing to it, at once
    // and not only when a client asks.
    child gpsd({"gpsd", "-N", "-b", "-n", "-S", std::to_string(port), slave});
    ASSERT_TRUE(eventually([&] { return accepts_connections(port); })) << "gpsd did not listen on " << port;

    const fs::path recording = dir / "record";
    const fs::path screen = dir / "screen";
    child program({std::string(NMEAMON_BIN_DIR) + "/nmeamon", "--headless",
                   "--com1=gpsd:127.0.0.1:" + std::to_string(port), "--record=" + recording.string(),
                   "--screen-out=" + screen.string()});
    // The receiver keeps sending, as receivers do, until the sentences have
    // come through gpsd.
    const bool relayed = eventually([&] { return read_file(recording).find("$GPRMC,123519") != std::string::npos; },
                                    [&] { (void)!::write(master, (RMC + GGA).data(), RMC.size() + GGA.size()); });
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    gpsd.signal(SIGTERM);
    (void)gpsd.wait();
    ::close(master);

    EXPECT_TRUE(relayed) << read_file(recording);
    // gpsd's own JSON answers never reach the UART.
    EXPECT_EQ(read_file(recording).find('{'), std::string::npos) << read_file(recording);
    EXPECT_THAT(read_file(screen), ::testing::HasSubstr("\"" + std::string(sample::RMC) + "\""));
}

}  // namespace
