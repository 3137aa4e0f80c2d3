// TCP, gpsd and UDP feeds on the line. Host names are resolved once, at
// start (resolution blocks); connections are made and remade without ever
// blocking the machine's thread.
#include "lines/net_lines.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lines/host_line.h"
#include "lines/watch.h"

net_resolver_fn net_resolver = ::getaddrinfo;

namespace {

constexpr int DECIMAL = 10;
constexpr unsigned long PORT_MAX = 65535;
constexpr std::size_t PORT_TEXT_MAX = 6;
// "tcp:", the host, ":" and the port.
constexpr std::size_t NET_NAME_MAX = NET_HOST_MAX + 16;
constexpr char JSON_LINE_START = '{';

// The addresses a host name stood for at start.
struct net_addresses {
    sockaddr_storage address[NET_ADDRESSES_MAX];
    socklen_t length[NET_ADDRESSES_MAX];
    int count;
};

// Resolves host and port into `out`; false with a message in `error`.
bool resolve(const char* what, const char* host, const char* port, int socket_type, bool passive, net_addresses& out,
             std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socket_type;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const int r = net_resolver(host, port, &hints, &found);
    if (r != 0) {
        error = std::string(what) + ": cannot resolve " + host + ": " +
                (r == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(r));
        return false;
    }
    out.count = 0;
    for (const addrinfo* a = found; a != nullptr && out.count < NET_ADDRESSES_MAX; a = a->ai_next) {
        if (a->ai_addrlen > sizeof out.address[0]) continue;
        std::memcpy(&out.address[out.count], a->ai_addr, a->ai_addrlen);
        out.length[out.count] = a->ai_addrlen;
        ++out.count;
    }
    ::freeaddrinfo(found);
    if (out.count == 0) {
        error = std::string(what) + ": " + host + " has no usable address";
        return false;
    }
    return true;
}

// One TCP keepalive setting.
struct socket_option {
    int level;
    int name;
    int value;
};
constexpr std::array<socket_option, 4> KEEPALIVE_OPTIONS = {{
    {SOL_SOCKET, SO_KEEPALIVE, 1},
    {IPPROTO_TCP, TCP_KEEPIDLE, TCP_KEEPALIVE_IDLE_S},
    {IPPROTO_TCP, TCP_KEEPINTVL, TCP_KEEPALIVE_INTERVAL_S},
    {IPPROTO_TCP, TCP_KEEPCNT, TCP_KEEPALIVE_PROBES},
}};

// Turns keepalive on for a connected socket; a refusal leaves it as it was.
void keep_alive(int fd) {
    for (const socket_option& option : KEEPALIVE_OPTIONS)
        (void)::setsockopt(fd, option.level, option.name, &option.value, sizeof option.value);
}

// A TCP connection to a server that sends NMEA, kept up for as long as the
// program runs.
class tcp_line : public host_line {
public:
    tcp_line(const char* name, const net_addresses& addresses, std::uint64_t first_retry_ns)
        : addresses_(addresses), first_retry_ns_(first_retry_ns), retry_ns_(first_retry_ns) {
        std::snprintf(name_, sizeof name_, "%s", name);
    }
    ~tcp_line() override = default;
    tcp_line(const tcp_line&) = delete;
    tcp_line& operator=(const tcp_line&) = delete;

    // The first connection attempt.
    void start() { connect_from(0); }

    std::uint8_t modem_status() const override { return connected_ ? LINE_MODEM_READY : 0; }

    void describe(char* buf, std::size_t size) const override {
        std::size_t used = 0;
        if (connected_) {
            used = static_cast<std::size_t>(std::snprintf(buf, size, "%s connected", name_));
        } else if (connecting_) {
            used = static_cast<std::size_t>(std::snprintf(buf, size, "%s connecting", name_));
        } else {
            const std::uint64_t now = watch_clock_ns();
            const std::uint64_t wait = retry_at_ns_ > now ? retry_at_ns_ - now : 0;
            used = static_cast<std::size_t>(
                std::snprintf(buf, size, "%s: %s, again in %llu s", name_,
                              last_errno_ == 0 ? "connection closed" : std::strerror(last_errno_),
                              static_cast<unsigned long long>((wait + NS_PER_SECOND - 1) / NS_PER_SECOND)));
        }
        describe_losses(buf, size, used);
    }

    void on_readable() override {
        if (connecting_ && !settle_connect()) return;
        if (fd_ < 0 || read_stream() == read_outcome::open) return;
        // The server closed the connection (last_errno() 0) or it broke. Only
        // one that had settled starts the back-off afresh.
        connected_ = false;
        detach_fd();
        if (watch_clock_ns() - connected_at_ns_ >= TCP_SETTLED_NS) retry_ns_ = first_retry_ns_;
        schedule_retry();
    }

    void on_timer() override {
        if (connecting_) {
            if (!settle_connect() && connecting_) {
                if (watch_clock_ns() - connect_started_ns_ >= TCP_CONNECT_TIMEOUT_NS)
                    fail_attempt(ETIMEDOUT);
                else
                    arm_timer(TCP_CONNECT_CHECK_NS);
            }
            return;
        }
        if (fd_ < 0) connect_from(0);
    }

protected:
    // The connection is up; a kind with a request of its own sends it here.
    virtual void on_connected() {}

private:
    // Tries the addresses from `index` on; with none left, waits to retry.
    void connect_from(int index) {
        for (; index < addresses_.count; ++index) {
            const auto* address = reinterpret_cast<const sockaddr*>(&addresses_.address[index]);
            const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                last_errno_ = errno;
                continue;
            }
            const int r = ::connect(fd, address, addresses_.length[index]);
            if (r != 0 && errno != EINPROGRESS) {
                last_errno_ = errno;
                ::close(fd);
                continue;
            }
            if (!attach_fd(fd, true)) break;
            current_ = index;
            connecting_ = true;
            connect_started_ns_ = watch_clock_ns();
            if (!settle_connect() && connecting_) arm_timer(TCP_CONNECT_CHECK_NS);
            return;
        }
        schedule_retry();
    }

    // Looks whether the connection under way has been made (true) or has
    // failed (false, the next address tried); false too while it is still
    // under way.
    bool settle_connect() {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0 && (p.revents & (POLLERR | POLLHUP))) error = ECONNREFUSED;
        if (error != 0) {
            fail_attempt(error);
            return false;
        }
        connecting_ = false;
        connected_ = true;
        connected_at_ns_ = watch_clock_ns();
        last_errno_ = 0;
        keep_alive(fd_);
        disarm_timer();
        on_connected();
        flush_tx();
        line_state_changed();
        return true;
    }

    // The attempt on the current address failed: on to the next one.
    void fail_attempt(int error) {
        last_errno_ = error;
        connecting_ = false;
        detach_fd();
        connect_from(current_ + 1);
    }

    // Waits the back-off before connecting again, doubling it for next time.
    void schedule_retry() {
        retry_at_ns_ = watch_clock_ns() + retry_ns_;
        arm_timer(retry_ns_);
        line_state_changed();
        retry_ns_ = retry_ns_ * 2 > TCP_LONGEST_RETRY_NS ? TCP_LONGEST_RETRY_NS : retry_ns_ * 2;
    }

    char name_[NET_NAME_MAX];
    net_addresses addresses_;
    int current_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    std::uint64_t connect_started_ns_ = 0;
    std::uint64_t connected_at_ns_ = 0;
    std::uint64_t first_retry_ns_;
    std::uint64_t retry_ns_;
    std::uint64_t retry_at_ns_ = 0;
};

// gpsd, asked for its receivers' sentences. It answers in JSON lines too
// (its version, the devices, the watch state), which are dropped. What the
// keyboard sends is dropped as well: gpsd would read it as commands.
class gpsd_line final : public tcp_line {
public:
    gpsd_line(const char* name, const net_addresses& addresses, std::uint64_t first_retry_ns)
        : tcp_line(name, addresses, first_retry_ns) {
        read_only_ = true;
    }

protected:
    void on_connected() override {
        filter_ = gpsd_nmea_filter{};
        queue_tx(GPSD_WATCH_REQUEST, sizeof GPSD_WATCH_REQUEST - 1);
    }

    // Keeps every line that does not start with "{", filtering in place.
    void accept(std::uint8_t* data, std::size_t count) override { store(data, filter_.keep_nmea(data, count)); }

private:
    gpsd_nmea_filter filter_;
};

// Datagrams of NMEA arriving on a bound UDP port; nothing goes back.
class udp_line final : public host_line {
public:
    explicit udp_line(const char* name) {
        std::snprintf(name_, sizeof name_, "%s", name);
        read_only_ = true;
    }

    // Listens on the first of the addresses that can be bound; false with
    // the reason in last_errno().
    bool bind_to(const net_addresses& addresses) {
        for (int i = 0; i < addresses.count; ++i) {
            const auto* address = reinterpret_cast<const sockaddr*>(&addresses.address[i]);
            const int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                last_errno_ = errno;
                continue;
            }
            if (::bind(fd, address, addresses.length[i]) != 0) {
                last_errno_ = errno;
                ::close(fd);
                continue;
            }
            // What the socket buffer cannot hold is counted, never silent.
            const int on = 1;
            (void)::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
            return attach_fd(fd, true);
        }
        return false;
    }

    std::uint8_t modem_status() const override { return LINE_MODEM_READY; }
    void describe(char* buf, std::size_t size) const override {
        describe_losses(buf, size, static_cast<std::size_t>(std::snprintf(buf, size, "%s", name_)));
    }
    void on_readable() override { read_datagrams(); }
    void on_timer() override {}

private:
    char name_[NET_NAME_MAX];
};

}  // namespace

std::size_t gpsd_nmea_filter::keep_nmea(std::uint8_t* data, std::size_t count) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = data[i];
        if (at_line_start) in_json = byte == JSON_LINE_START;
        at_line_start = byte == '\n';
        if (!in_json) data[kept++] = byte;
    }
    return kept;
}

bool net_split_host_port(const char* text, char* host, std::size_t host_size, char* port, std::size_t port_size) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text) return false;
    const char* host_start = text;
    const char* host_end = colon;
    if (*text == '[') {
        if (colon[-1] != ']' || colon - text < 3) return false;
        ++host_start;
        --host_end;
    }
    const auto host_length = static_cast<std::size_t>(host_end - host_start);
    if (host_length == 0 || host_length >= host_size) return false;
    const char* port_text = colon + 1;
    if (*port_text < '0' || *port_text > '9') return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(port_text, &end, DECIMAL);
    if (*end != '\0' || number == 0 || number > PORT_MAX) return false;
    if (static_cast<std::size_t>(std::snprintf(port, port_size, "%lu", number)) >= port_size) return false;
    std::memcpy(host, host_start, host_length);
    host[host_length] = '\0';
    return true;
}

serial_line* tcp_line_create(const char* argument, const line_config& config, std::string& error) {
    char host[NET_HOST_MAX];
    char port[PORT_TEXT_MAX];
    char name[NET_NAME_MAX];
    std::snprintf(name, sizeof name, "tcp:%.*s", static_cast<int>(NET_HOST_MAX), argument);
    if (!net_split_host_port(argument, host, sizeof host, port, sizeof port)) {
        error = std::string(name) + ": expected tcp:HOST:PORT with a port from 1 to 65535";
        return nullptr;
    }
    net_addresses addresses{};
    if (!resolve(name, host, port, SOCK_STREAM, false, addresses, error)) return nullptr;
    auto* line = new tcp_line(name, addresses, config.retry_ns);
    line->start();
    return line;
}

serial_line* gpsd_line_create(const char* argument, const line_config& config, std::string& error) {
    char host[NET_HOST_MAX];
    char port[PORT_TEXT_MAX];
    if (*argument == '\0') {
        std::snprintf(host, sizeof host, "%s", GPSD_DEFAULT_HOST);
        std::snprintf(port, sizeof port, "%s", GPSD_DEFAULT_PORT);
    } else if (!net_split_host_port(argument, host, sizeof host, port, sizeof port)) {
        error = "gpsd:" + std::string(std::string_view(argument).substr(0, NET_HOST_MAX)) +
                ": expected gpsd or gpsd:HOST:PORT with a port from 1 to 65535";
        return nullptr;
    }
    char name[NET_NAME_MAX];
    std::snprintf(name, sizeof name, "gpsd:%s:%s", host, port);
    net_addresses addresses{};
    if (!resolve(name, host, port, SOCK_STREAM, false, addresses, error)) return nullptr;
    auto* line = new gpsd_line(name, addresses, config.retry_ns);
    line->start();
    return line;
}

serial_line* udp_line_create(const char* argument, const line_config&, std::string& error) {
    char host[NET_HOST_MAX];
    char port[PORT_TEXT_MAX];
    char with_address[NET_HOST_MAX];
    // A bare port listens on the loopback address.
    const char* text = argument;
    bool fits = true;
    if (std::strchr(argument, ':') == nullptr) {
        const int length = std::snprintf(with_address, sizeof with_address, "%s:%s", UDP_DEFAULT_ADDRESS, argument);
        fits = static_cast<std::size_t>(length) < sizeof with_address;
        text = with_address;
    }
    if (!fits || !net_split_host_port(text, host, sizeof host, port, sizeof port)) {
        error = "udp:" + std::string(std::string_view(argument).substr(0, NET_HOST_MAX)) +
                ": expected udp:PORT or udp:ADDRESS:PORT with a port from 1 to 65535";
        return nullptr;
    }
    char name[NET_NAME_MAX];
    std::snprintf(name, sizeof name, "udp:%s:%s", host, port);
    net_addresses addresses{};
    if (!resolve(name, host, port, SOCK_DGRAM, true, addresses, error)) return nullptr;
    auto* line = new udp_line(name);
    if (!line->bind_to(addresses)) {
        error = std::string(name) + ": cannot listen: " + std::strerror(line->last_errno());
        delete line;
        return nullptr;
    }
    return line;
}
