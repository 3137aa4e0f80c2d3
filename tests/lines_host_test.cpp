// The attachments to host devices and sockets, driven through the line
// interface with the test playing the far end: a pseudo-terminal pair for a
// serial device, and loopback servers and senders for TCP, UDP and gpsd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/event_loop.h"
#include "lines/device_line.h"
#include "lines/file_line.h"
#include "lines/host_line.h"
#include "lines/lines.h"
#include "lines/net_lines.h"
#include "lines/watch.h"
#include "machine/uart.h"
#include "tests/support/capture_text.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/resolver.h"
#include "tests/support/sample_sentences.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The tests stand in for the boot, which hands the lines the event loop's
// watcher before it makes any line.
const bool watcher_given = (lines_use_watcher(event_loop_line_watcher()), true);

// A device or a server that has gone is looked for again after 50 ms, not
// a second: the tests wait out the retries.
constexpr line_config REAL_TIME{.virtual_time = false, .fast = false, .loop = false, .retry_ns = 50 * NS_PER_MS};
// A first retry that the status's whole seconds tell from its doubling (1 s,
// then 2 s, shown rounded up), with 0.3 s at least to see each.
constexpr line_config SHOWN_BACK_OFF{.virtual_time = false, .fast = false, .loop = false, .retry_ns = 650 * NS_PER_MS};
constexpr int SLICE_MS = 10;
constexpr int PATIENCE_MS = 3000;
constexpr int RECEIVE_LIMIT = 255;

// What the UART programs for the receiver: 4800 baud, 8N1, DTR and OUT2.
constexpr line_settings NMEA_SETTINGS{.divisor = 24, .lcr = 0x03, .mcr = 0x09, .char_time_ns = 2'083'333};

std::unique_ptr<serial_line> make_line(const std::string& text, const line_config& config = REAL_TIME) {
    std::string error = "unset";
    serial_line* line = lines_create(text.c_str(), config, error);
    EXPECT_NE(line, nullptr) << text << ": " << error;
    return std::unique_ptr<serial_line>(line);
}

std::string describe(const serial_line& line) {
    char text[256];
    line.describe(text, sizeof text);
    return text;
}

// The idle operation's part for lines: waits up to `timeout_ms` for a
// watched descriptor and serves what is ready.
void serve_lines(int timeout_ms) { event_loop_wait(timeout_ms); }

// Serves the lines until `done` holds or the patience runs out.
bool serve_until(const std::function<bool()>& done, int patience_ms = PATIENCE_MS) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms);
    while (!done()) {
        if (clock_type::now() >= deadline) return false;
        serve_lines(SLICE_MS);
    }
    return true;
}

// Everything the line hands over, in calls of at most the machine's limit.
std::string take_all(serial_line& line) {
    std::string got;
    for (;;) {
        const std::uint8_t* data = nullptr;
        const int n = line.receive(0, data, RECEIVE_LIMIT);
        if (n <= 0) return got;
        EXPECT_LE(n, RECEIVE_LIMIT);
        got.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
}

// Serves and takes until `expected` has arrived in full.
std::string receive_until(serial_line& line, const std::string& expected) {
    std::string got;
    serve_until([&] {
        got += take_all(line);
        return got.size() >= expected.size();
    });
    return got;
}

void send_text(serial_line& line, const std::string& text) {
    for (const char c : text) line.transmit(static_cast<std::uint8_t>(c));
}

// Reads from `fd` until `count` bytes or the patience runs out.
std::string read_fd(int fd, std::size_t count) {
    std::string got;
    const auto deadline = clock_type::now() + std::chrono::milliseconds(PATIENCE_MS);
    while (got.size() < count && clock_type::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, SLICE_MS) <= 0) continue;
        char buf[512];
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

void write_fd(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// ---- a serial device played by a pseudo-terminal --------------------------

// A pseudo-terminal whose master side the test holds, reached through a
// symbolic link that can be pointed at a new one, as a USB receiver that is
// unplugged and plugged in again comes back under its old name.
class PtyDevice : public ::testing::Test {
protected:
    void SetUp() override { plug_in(); }
    void TearDown() override {
        line_.reset();
        if (master_ >= 0) ::close(master_);
        ::unlink(link_.c_str());
    }

    // A new pseudo-terminal behind the link.
    void plug_in() {
        std::string slave;
        master_ = open_pseudo_terminal(slave);
        ASSERT_GE(master_, 0);
        ::unlink(link_.c_str());
        ASSERT_EQ(::symlink(slave.c_str(), link_.c_str()), 0);
    }

    // The device vanishes: its master side closes and its name goes.
    void unplug() {
        ::close(master_);
        master_ = -1;
        ::unlink(link_.c_str());
    }

    // The slave side's settings, as the line has set them.
    termios slave_termios() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }

    temp_dir dir_{"lines-device"};
    std::string link_ = (dir_ / "ttyUSB0").string();
    int master_ = -1;
    std::unique_ptr<serial_line> line_;
};

TEST_F(PtyDevice, CarriesBytesBothWaysAndFollowsTheUartSettings) {
    line_ = make_line(link_);
    ASSERT_NE(line_, nullptr);
    const std::string sentence = sample::line_of(sample::RMC);
    write_fd(master_, sentence);
    EXPECT_EQ(receive_until(*line_, sentence), sentence);

    send_text(*line_, "$PGRMO,,3*\r\n");
    EXPECT_EQ(read_fd(master_, 12), "$PGRMO,,3*\r\n");

    line_->settings_changed(NMEA_SETTINGS);
    (void)take_all(*line_);
    const termios t = slave_termios();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    // A pseudo-terminal keeps 8 bits without parity whatever it is asked
    // for; the speed shows the new settings arrived.
    line_->settings_changed(line_settings{.divisor = 12, .lcr = 0x1B, .mcr = 0x09, .char_time_ns = 1'145'833});
    (void)take_all(*line_);
    const termios even = slave_termios();
    EXPECT_EQ(cfgetispeed(&even), static_cast<speed_t>(B9600));
    EXPECT_EQ(describe(*line_), link_ + " 9600 8E1");
}

// A program that sets a new speed and sends at once, before the machine's
// next wake, has its bytes go out at the new speed.
TEST_F(PtyDevice, BytesSentRightAfterNewSettingsGoOutAtThem) {
    line_ = make_line(link_);
    ASSERT_NE(line_, nullptr);
    line_->settings_changed(NMEA_SETTINGS);
    (void)take_all(*line_);
    line_->settings_changed(line_settings{.divisor = 12, .lcr = 0x03, .mcr = 0x09, .char_time_ns = 1'041'666});
    send_text(*line_, "$PGRMO,,3*\r\n");
    const termios t = slave_termios();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(read_fd(master_, 12), "$PGRMO,,3*\r\n");
}

TEST_F(PtyDevice, ProgrammingThatEndsWhereItBeganLeavesTheDeviceAlone) {
    line_ = make_line(link_);
    ASSERT_NE(line_, nullptr);
    line_->settings_changed(NMEA_SETTINGS);
    (void)take_all(*line_);
    // A mark the line's own set-up would clear: set-up again shows as its loss.
    termios marked = slave_termios();
    marked.c_iflag |= IXON;
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &marked), 0);
    // The UART programmed through 9600 5N1 with DTR down, and back, between
    // two wakes.
    line_->settings_changed(line_settings{.divisor = 12, .lcr = 0x00, .mcr = 0x00, .char_time_ns = 1'145'833});
    line_->settings_changed(NMEA_SETTINGS);
    (void)take_all(*line_);
    EXPECT_NE(slave_termios().c_iflag & IXON, 0u) << "the device was set up again";
    EXPECT_EQ(describe(*line_), link_ + " 4800 8N1");
}

TEST_F(PtyDevice, AHostSpeedAfterTheAtSignOverridesTheUartSpeed) {
    line_ = make_line(link_ + "@9600");
    ASSERT_NE(line_, nullptr);
    line_->settings_changed(NMEA_SETTINGS);
    (void)take_all(*line_);
    const termios t = slave_termios();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(describe(*line_), link_ + " 9600 8N1");
}

TEST_F(PtyDevice, ReopensWhenTheVanishedDeviceComesBack) {
    line_ = make_line(link_);
    ASSERT_NE(line_, nullptr);
    line_->settings_changed(NMEA_SETTINGS);
    unplug();
    ASSERT_TRUE(serve_until([&] { return describe(*line_).find("waiting for the device") != std::string::npos; }))
        << describe(*line_);
    EXPECT_EQ(line_->modem_status(), 0);
    // Bytes sent while the device is away are lost and counted.
    send_text(*line_, "AB");
    EXPECT_NE(describe(*line_).find("2 bytes not sent"), std::string::npos) << describe(*line_);

    plug_in();
    const std::string sentence = sample::line_of(sample::GGA);
    ASSERT_TRUE(serve_until([&] { return describe(*line_).find("waiting") == std::string::npos; })) << describe(*line_);
    // The reopened device has the settings the UART was left with.
    const termios t = slave_termios();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    write_fd(master_, sentence);
    EXPECT_EQ(receive_until(*line_, sentence), sentence);
}

TEST_F(PtyDevice, AMissingDeviceIsWaitedForFromTheStart) {
    unplug();
    line_ = make_line(link_);
    ASSERT_NE(line_, nullptr);
    EXPECT_EQ(describe(*line_), link_ + ": waiting for the device");
    plug_in();
    const std::string sentence = sample::line_of(sample::GSA);
    ASSERT_TRUE(serve_until([&] { return describe(*line_).find("waiting") == std::string::npos; }));
    write_fd(master_, sentence);
    EXPECT_EQ(receive_until(*line_, sentence), sentence);
}

// ---- the host's own serial ports as the default ---------------------------

// The advice for a device the user may not open comes from its mode: the
// group is named only when it may read and write the device and is not
// root's; otherwise only its owner may open it, and a udev rule is the way.
TEST(DevicePermission, TheAdviceFollowsTheDevicesMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device nobody may open needs root";
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (dialout == nullptr || nobody == nullptr) GTEST_SKIP() << "no dialout group or nobody user here";
    std::string slave;
    const int master = open_pseudo_terminal(slave);
    ASSERT_GE(master, 0);
    const struct {
        gid_t group;
        mode_t mode;
        std::string advice;
    } cases[] = {
        {0, 0600, "permission denied (only root may open it; a udev rule can give it to group dialout)"},
        {0, 0660, "permission denied (only root may open it; a udev rule can give it to group dialout)"},
        {dialout->gr_gid, 0620, "permission denied (only root may open it; a udev rule can give it to group dialout)"},
        {dialout->gr_gid, 0660,
         "permission denied (the device's group is dialout: sudo usermod -aG dialout $USER, then log in again)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.mode));
        ASSERT_EQ(::chown(slave.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(slave.c_str(), c.mode), 0);
        // The reason as nobody sees it, from a child that has become nobody.
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_ends[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                ::_exit(1);
            const std::string text = device_wait_reason(slave.c_str());
            (void)::write(pipe_ends[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe_ends[1]);
        std::string reason;
        char buf[512];
        for (ssize_t n; (n = ::read(pipe_ends[0], buf, sizeof buf)) > 0;)
            reason.append(buf, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(reason, c.advice + "; trying again every second");
    }
    ::close(master);
}

TEST(LinesDefaultForPort, NeverTakesTheKernelsConsole) {
    EXPECT_EQ(lines_default_for_port(-1, REAL_TIME), nullptr);
    EXPECT_EQ(lines_default_for_port(4, REAL_TIME), nullptr);
    std::string consoles;
    if (std::FILE* f = std::fopen("/sys/class/tty/console/active", "r")) {
        char buf[256] = "";
        if (std::fgets(buf, sizeof buf, f) != nullptr) consoles = " " + std::string(buf);
        std::fclose(f);
    }
    bool checked = false;
    for (int index = 0; index < 4; ++index) {
        std::unique_ptr<serial_line> line(lines_default_for_port(index, REAL_TIME));
        const std::string name = "ttyS" + std::to_string(index);
        const bool is_console = consoles.find(" " + name + " ") != std::string::npos ||
                                consoles.find(" " + name + "\n") != std::string::npos;
        if (!is_console) continue;
        EXPECT_EQ(line, nullptr) << name << " is the kernel's console";
        checked = true;
    }
    if (!checked) GTEST_SKIP() << "no serial port of this machine is the kernel's console";
}

// ---- TCP, UDP and gpsd on loopback ----------------------------------------

// A listening TCP socket on 127.0.0.1 with a port of the kernel's choosing.
class loopback_server {
public:
    loopback_server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~loopback_server() {
        drop_client();
        ::close(listener_);
    }
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;

    int port() const { return port_; }
    int client() const { return client_; }

    // Serves the lines until a client connects.
    bool accept_client() {
        return serve_until([&] {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return false;
            client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return client_ >= 0;
        });
    }

    void drop_client() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

TEST(TcpLine, ReconnectsAfterTheServerDropsItAndCarriesBothWays) {
    loopback_server server;
    auto line = make_line("tcp:127.0.0.1:" + std::to_string(server.port()));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(server.accept_client());
    const std::string first = "$GPGGA,1*00\r\n";
    write_fd(server.client(), first);
    EXPECT_EQ(receive_until(*line, first), first);
    EXPECT_EQ(describe(*line), "tcp:127.0.0.1:" + std::to_string(server.port()) + " connected");
    EXPECT_EQ(line->modem_status(), LINE_MODEM_READY);

    send_text(*line, "Q\r");
    EXPECT_EQ(read_fd(server.client(), 2), "Q\r");

    server.drop_client();
    ASSERT_TRUE(serve_until([&] { return describe(*line).find("again in") != std::string::npos; }));
    EXPECT_EQ(line->modem_status(), 0);
    ASSERT_TRUE(server.accept_client());
    const std::string later = "$GPRMC,2*00\r\n";
    write_fd(server.client(), later);
    EXPECT_EQ(receive_until(*line, later), later);
}

TEST(TcpLine, BacksOffWhileNothingListens) {
    int port = 0;
    {
        loopback_server closed;
        port = closed.port();
    }
    auto line = make_line("tcp:127.0.0.1:" + std::to_string(port), SHOWN_BACK_OFF);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(serve_until([&] { return describe(*line).find("again in 1 s") != std::string::npos; }))
        << describe(*line);
    EXPECT_NE(describe(*line).find(std::strerror(ECONNREFUSED)), std::string::npos) << describe(*line);
    ASSERT_TRUE(serve_until([&] { return describe(*line).find("again in 2 s") != std::string::npos; }))
        << describe(*line);
}

TEST(TcpLine, ABurstBeyondTheReceiveBufferArrivesWhole) {
    loopback_server server;
    auto line = make_line("tcp:127.0.0.1:" + std::to_string(server.port()));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(serve_until([&] { return describe(*line).find("connected") != std::string::npos; }));
    // Far more than the receive buffer, sent at once while the machine
    // takes nothing: the rest waits in the kernel.
    std::string burst;
    for (int i = 0; burst.size() < 30'000; ++i) burst += "$GPGGA," + std::to_string(i) + "*00\r\n";
    write_fd(server.client(), burst);
    for (int i = 0; i < 4; ++i) serve_lines(SLICE_MS);
    EXPECT_EQ(receive_until(*line, burst), burst);
    EXPECT_EQ(describe(*line).find("lost"), std::string::npos) << describe(*line);
}

TEST(TcpLine, AServerThatAcceptsAndClosesIsBackedOffFrom) {
    loopback_server server;
    auto line = make_line("tcp:127.0.0.1:" + std::to_string(server.port()), SHOWN_BACK_OFF);
    ASSERT_NE(line, nullptr);
    for (const char* wait : {"again in 1 s", "again in 2 s"}) {
        ASSERT_TRUE(server.accept_client());
        server.drop_client();
        ASSERT_TRUE(serve_until([&] { return describe(*line).find(wait) != std::string::npos; })) << describe(*line);
    }
}

TEST(GpsdLine, AsksForNmeaAndPassesOnlyTheNmeaLines) {
    loopback_server gpsd;
    auto line = make_line("gpsd:127.0.0.1:" + std::to_string(gpsd.port()));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(gpsd.accept_client());
    const std::string request = GPSD_WATCH_REQUEST;
    EXPECT_EQ(read_fd(gpsd.client(), request.size()), request);

    const std::string gga = "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n";
    const std::string rmc = "$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43\r\n";
    // A JSON line split over two sends, the second starting mid-line.
    write_fd(gpsd.client(), "{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n" + gga + "{\"class\":\"DEV");
    EXPECT_EQ(receive_until(*line, gga), gga);
    write_fd(gpsd.client(), "ICES\",\"devices\":[]}\r\n" + rmc + "{\"class\":\"WATCH\"}\r\n");
    EXPECT_EQ(receive_until(*line, rmc), rmc);
    serve_lines(SLICE_MS);
    EXPECT_EQ(take_all(*line), "");

    // What the keyboard sends would be read as gpsd commands: dropped.
    send_text(*line, "?");
    EXPECT_NE(describe(*line).find("1 byte not sent"), std::string::npos) << describe(*line);
}

void send_datagram(int port, const std::string& text) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(text.size()));
    ::close(s);
}

TEST(UdpLine, DeliversDatagramsAndDropsWhatTheUartSends) {
    const int port = free_loopback_port(SOCK_DGRAM);
    auto line = make_line("udp:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    const std::string vtg = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n";
    const std::string gll = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
    send_datagram(port, vtg);
    send_datagram(port, gll);
    EXPECT_EQ(receive_until(*line, vtg + gll), vtg + gll);

    send_text(*line, "abc");
    EXPECT_EQ(describe(*line), "udp:127.0.0.1:" + std::to_string(port) + ", 3 bytes not sent");
}

TEST(UdpLine, DatagramsBeyondTheReceiveBufferWaitInTheKernel) {
    const int port = free_loopback_port(SOCK_DGRAM);
    auto line = make_line("udp:127.0.0.1:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    // Three datagrams while the machine takes nothing: two fit the buffer,
    // the third waits in the socket until the machine has made room.
    std::string sent;
    for (char fill : {'a', 'b', 'c'}) {
        const std::string datagram(2000, fill);
        send_datagram(port, datagram);
        sent += datagram;
    }
    serve_lines(SLICE_MS);
    serve_lines(SLICE_MS);
    EXPECT_EQ(receive_until(*line, sent), sent);
    EXPECT_EQ(describe(*line), "udp:127.0.0.1:" + std::to_string(port));
}

TEST(UdpLine, ADatagramTooLongForTheBufferIsDroppedAloneAndCounted) {
    const int port = free_loopback_port(SOCK_DGRAM);
    auto line = make_line("udp:127.0.0.1:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    constexpr std::size_t OVERSIZED = 65000;
    send_datagram(port, std::string(OVERSIZED, '$'));
    send_datagram(port, "$GPZDA\r\n");
    EXPECT_EQ(receive_until(*line, "$GPZDA\r\n"), "$GPZDA\r\n");
    EXPECT_EQ(describe(*line),
              "udp:127.0.0.1:" + std::to_string(port) + ", " + std::to_string(OVERSIZED) + " bytes lost");
}

TEST(UdpLine, DatagramsTheHostDroppedAreCounted) {
    const int port = free_loopback_port(SOCK_DGRAM);
    auto line = make_line("udp:127.0.0.1:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    // Far more than a socket buffer holds, sent while the line is not read.
    constexpr int DATAGRAMS = 4000;
    const std::string datagram(1000, '$');
    for (int i = 0; i < DATAGRAMS; ++i) send_datagram(port, datagram);
    // The kernel tells of its drops with the next datagram it queues: the
    // flood drained, one more comes.
    std::string got;
    const std::string last = "$GPZDA\r\n";
    serve_until([&] {
        got += take_all(*line);
        return got.size() > 2 * datagram.size() && take_all(*line).empty();
    });
    send_datagram(port, last);
    serve_until([&] {
        got += take_all(*line);
        return got.ends_with(last);
    });
    EXPECT_TRUE(got.ends_with(last));
    EXPECT_LT(got.size(), DATAGRAMS * datagram.size());
    EXPECT_NE(describe(*line).find("datagrams dropped by the host"), std::string::npos) << describe(*line);
}

TEST(UdpLine, APortInUseIsAnErrorAtStart) {
    const int port = free_loopback_port(SOCK_DGRAM);
    auto first = make_line("udp:" + std::to_string(port));
    ASSERT_NE(first, nullptr);
    std::string error;
    serial_line* second = lines_create(("udp:" + std::to_string(port)).c_str(), REAL_TIME, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find(std::strerror(EADDRINUSE)), std::string::npos) << error;
}

// ---- the pseudo-terminal kind --------------------------------------------

TEST(PtyLine, AnyProgramOnTheFarEndPlaysTheReceiverAndMayComeAndGo) {
    auto line = make_line("pty");
    ASSERT_NE(line, nullptr);
    const std::string text = describe(*line);
    ASSERT_EQ(text.rfind("pty:/dev/pts/", 0), 0u) << text;
    const std::string path = text.substr(4);

    for (const std::string& sentence : {sample::line_of(sample::RMB_EMPTY), sample::line_of(sample::BOD_EMPTY)}) {
        const int far = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(far, 0) << path;
        write_fd(far, sentence);
        EXPECT_EQ(receive_until(*line, sentence), sentence);
        send_text(*line, "\x01\r\n");
        EXPECT_EQ(read_fd(far, 3), "\x01\r\n");
        ::close(far);
        // The far end gone, the line stays quiet rather than hanging up.
        serve_lines(SLICE_MS);
        EXPECT_EQ(take_all(*line), "");
        EXPECT_EQ(describe(*line), text);
    }
}

TEST(PtyLine, ABurstBeyondTheReceiveBufferArrivesWhole) {
    auto line = make_line("pty");
    ASSERT_NE(line, nullptr);
    const std::string path = describe(*line).substr(4);
    const int far = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(far, 0) << path;
    std::string burst;
    for (int i = 0; burst.size() < 30'000; ++i) burst += "$GPGSV," + std::to_string(i) + "*00\r\n";
    // The writer is held back by the pty as the line stops reading; it
    // writes on as the machine takes.
    std::size_t written = 0;
    std::string got;
    serve_until([&] {
        if (written < burst.size()) {
            const ssize_t n = ::write(far, burst.data() + written, burst.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        got += take_all(*line);
        return got.size() >= burst.size();
    });
    ::close(far);
    EXPECT_EQ(got, burst);
    EXPECT_EQ(describe(*line).find("lost"), std::string::npos) << describe(*line);
}

// ---- a FIFO or a character device as a capture: a live source ---------------

TEST(LiveFile, AFifoIsReadAsItsWriterWritesAndEndsWithIt) {
    const temp_dir dir("lines-fifo");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Made without a writer: opening does not wait for one.
    auto line = make_line("file:" + fifo);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->ended());
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (const std::string& sentence : {sample::line_of(sample::RMB_EMPTY), sample::line_of(sample::BOD_EMPTY)}) {
        write_fd(writer, sentence);
        EXPECT_EQ(receive_until(*line, sentence), sentence);
        EXPECT_FALSE(line->ended());
    }
    ::close(writer);
    EXPECT_TRUE(serve_until([&] { return line->ended(); }));
    EXPECT_EQ(describe(*line), "file:" + fifo + " (ended)");
}

TEST(LiveFile, ACharacterDeviceIsTakenAtTheMachinesPace) {
    auto line = make_line("file:/dev/zero");
    ASSERT_NE(line, nullptr);
    // Endless, and read no further ahead than the receive buffer.
    const std::string expected(3 * HOST_LINE_RX_CAPACITY, '\0');
    EXPECT_EQ(receive_until(*line, expected).substr(0, expected.size()), expected);
    EXPECT_EQ(describe(*line), "file:/dev/zero");
}

// Written a few bytes at a time, the notes are left out however the reads
// cut them; the capture reader reads every byte.
TEST(LiveFile, AFifoHandsOverNoNotesUnlessAsSent) {
    for (const note_case& c : note_cases()) {
        for (const bool as_sent : {false, true}) {
            const temp_dir dir("lines-fifo");
            const std::string fifo = (dir / "fifo").string();
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            std::string error = "unset";
            std::unique_ptr<serial_line> line(
                lines_create(("file:" + fifo).c_str(),
                             {.virtual_time = false, .fast = false, .loop = false, .as_sent = as_sent}, error));
            ASSERT_NE(line, nullptr) << error;
            kept_reader reader;
            ASSERT_TRUE(file_line_read_by(line.get(), reader));
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            std::thread feeder([&] {
                for (std::size_t at = 0; at < c.capture.size(); at += 5)
                    (void)!::write(writer, c.capture.data() + at, std::min<std::size_t>(5, c.capture.size() - at));
                ::close(writer);
            });
            std::string got;
            EXPECT_TRUE(serve_until([&] {
                got += take_all(*line);
                return line->ended();
            }));
            feeder.join();
            EXPECT_EQ(got, as_sent ? c.capture : c.replayed) << c.name << (as_sent ? ", as sent" : "");
            EXPECT_TRUE(reader.bytes == c.capture) << c.name;
            EXPECT_EQ(reader.ends, 1) << c.name;
        }
    }
}

// ---- which texts are lines/'s, and what is wrong with them -----------------

struct create_case {
    const char* text;
    bool made;
    const char* error_part;  // nullptr: not one of lines/'s kinds
};

// Names are looked up by a resolver that knows none, not by the machine's.
class LinesCreate : public ::testing::TestWithParam<create_case> {
protected:
    unknown_names_resolver resolver_;
};

TEST_P(LinesCreate, MakesItsKindsAndNamesTheProblem) {
    const create_case& c = GetParam();
    std::string error = "unset";
    serial_line* made = lines_create(c.text, REAL_TIME, error);
    // The line of nothing is shared by every port and never released.
    std::unique_ptr<serial_line> line(made == line_none() ? nullptr : made);
    EXPECT_EQ(made != nullptr, c.made) << c.text << ": " << error;
    if (c.made || c.error_part == nullptr) {
        EXPECT_EQ(error, "") << c.text;
    } else {
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << ": " << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinesCreate,
    ::testing::Values(
        create_case{.text = "none", .made = true, .error_part = nullptr},
        create_case{.text = "file:/no-such-folder/nmeamon-no-such.log", .made = false, .error_part = "no-such.log"},
        create_case{.text = "-", .made = true, .error_part = nullptr},
        create_case{.text = "ttyUSB0", .made = false, .error_part = "unknown line"},
        create_case{.text = "demos", .made = false, .error_part = "unknown line"},
        create_case{.text = "demo", .made = true, .error_part = nullptr},
        create_case{.text = "demo:60", .made = true, .error_part = nullptr},
        create_case{.text = "demo:", .made = false, .error_part = "demo:N"},
        create_case{.text = "demo:0", .made = false, .error_part = "demo:N"},
        create_case{.text = "demo:-3", .made = false, .error_part = "demo:N"},
        create_case{.text = "demo:5s", .made = false, .error_part = "demo:N"},
        create_case{.text = "/no-such-folder/nmeamon-no-such-device", .made = true, .error_part = nullptr},
        create_case{.text = "/dev/null", .made = false, .error_part = "not a serial device"},
        create_case{.text = "/tmp", .made = false, .error_part = "not a serial device"},
        create_case{.text = NMEAMON_SOURCE_DIR "/CMakeLists.txt", .made = false, .error_part = "file:"},
        create_case{.text = "./nmeamon-lines-test-no-such-device", .made = true, .error_part = nullptr},
        create_case{.text = "/dev/ttyUSB9@96x0", .made = false, .error_part = "number of baud"},
        create_case{.text = "/dev/ttyUSB9@", .made = false, .error_part = "number of baud"},
        create_case{.text = "/dev/ttyUSB9@1234", .made = false, .error_part = "1234 baud"},
        create_case{.text = "tcp:127.0.0.1", .made = false, .error_part = "tcp:HOST:PORT"},
        create_case{.text = "tcp::4000", .made = false, .error_part = "tcp:HOST:PORT"},
        create_case{.text = "tcp:127.0.0.1:0", .made = false, .error_part = "tcp:HOST:PORT"},
        create_case{.text = "tcp:127.0.0.1:65536", .made = false, .error_part = "tcp:HOST:PORT"},
        create_case{.text = "tcp:127.0.0.1:http", .made = false, .error_part = "tcp:HOST:PORT"},
        create_case{.text = "tcp:no-such-host.invalid:10110", .made = false, .error_part = "cannot resolve"},
        create_case{.text = "udp:", .made = false, .error_part = "udp:PORT"},
        create_case{.text = "udp:port", .made = false, .error_part = "udp:PORT"},
        create_case{.text = "udp:127.0.0.1:", .made = false, .error_part = "udp:PORT"},
        create_case{.text = "gpsd:localhost", .made = false, .error_part = "gpsd:HOST:PORT"},
        create_case{.text = "gpsds", .made = false, .error_part = "unknown line"},
        create_case{.text = "pty:x", .made = false, .error_part = "unknown line"}));

TEST(NetHostPort, TakesBracketedIpv6Addresses) {
    char host[NET_HOST_MAX];
    char port[8];
    ASSERT_TRUE(net_split_host_port("[::1]:2947", host, sizeof host, port, sizeof port));
    EXPECT_STREQ(host, "::1");
    EXPECT_STREQ(port, "2947");
    EXPECT_FALSE(net_split_host_port("[::1:2947", host, sizeof host, port, sizeof port));
    EXPECT_FALSE(net_split_host_port("[]:2947", host, sizeof host, port, sizeof port));
}

TEST(LinesKindsHelp, OneLinePerKind) {
    char help[2048] = "stale";
    lines_kinds_help(help, sizeof help);
    const std::string text = help;
    EXPECT_EQ(text.rfind("      none              nothing\n", 0), 0u);
    for (const char* kind :
         {"file:PATH", "-  ", "demo[:N]", "/dev/", "tcp:HOST:PORT", "udp:[ADDR:]PORT", "gpsd[:HOST:PORT]", "pty"})
        EXPECT_NE(text.find(std::string("\n      ") + kind), std::string::npos) << kind;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

}  // namespace
