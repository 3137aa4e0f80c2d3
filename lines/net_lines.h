// Receivers on the network as the far end of a line: a TCP server sending
// NMEA (a receiver's network port, a multiplexer), NMEA datagrams on a UDP
// port, and a running gpsd passing on its receivers' sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/line.h"

struct addrinfo;

// Reconnection back-off: the first retry after line_config::retry_ns (a
// second), each failure doubling the wait up to half a minute. A connection
// that the server drops before it has lived TCP_SETTLED_NS counts as a
// failure too, so that a server that accepts and closes is not hammered.
constexpr std::uint64_t TCP_LONGEST_RETRY_NS = 30'000'000'000;
constexpr std::uint64_t TCP_SETTLED_NS = 10'000'000'000;
// Keepalive on every connection: probes after this long without traffic,
// this far apart, and the connection given up after this many unanswered,
// so that a half-open peer is noticed.
constexpr int TCP_KEEPALIVE_IDLE_S = 30;
constexpr int TCP_KEEPALIVE_INTERVAL_S = 10;
constexpr int TCP_KEEPALIVE_PROBES = 3;
// A connection under way is looked at this often, and given up after the
// timeout.
constexpr std::uint64_t TCP_CONNECT_CHECK_NS = 100'000'000;
constexpr std::uint64_t TCP_CONNECT_TIMEOUT_NS = 10'000'000'000;
// Addresses of one host name tried in turn.
constexpr int NET_ADDRESSES_MAX = 4;
// Longest host name or address taken, with its terminator.
constexpr std::size_t NET_HOST_MAX = 256;

// gpsd's own port, and the request for its receivers' sentences as they come.
constexpr const char* GPSD_DEFAULT_HOST = "localhost";
constexpr const char* GPSD_DEFAULT_PORT = "2947";
constexpr char GPSD_WATCH_REQUEST[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";
// Where a UDP feed listens when no address is given.
constexpr const char* UDP_DEFAULT_ADDRESS = "127.0.0.1";

// "HOST:PORT": a TCP server, reconnected to whenever the connection is lost.
serial_line* tcp_line_create(const char* argument, const line_config& config, std::string& error);
// "" or "HOST:PORT": gpsd; its JSON lines are dropped, its NMEA passed on.
serial_line* gpsd_line_create(const char* argument, const line_config& config, std::string& error);
// "PORT" or "ADDRESS:PORT": datagrams received on that address.
serial_line* udp_line_create(const char* argument, const line_config& config, std::string& error);

// What of gpsd's answer is NMEA: every line that does not start with "{"
// (gpsd's JSON), line ends included, whatever pieces the stream comes in.
struct gpsd_nmea_filter {
    bool at_line_start = true;
    bool in_json = false;
    // Keeps the NMEA of `data` at its front, in place; how many bytes that is.
    std::size_t keep_nmea(std::uint8_t* data, std::size_t count);
};

// Splits "HOST:PORT" or "[V6ADDRESS]:PORT"; false when either part is
// missing, the host is too long, or the port is not 1 to 65535.
bool net_split_host_port(const char* text, char* host, std::size_t host_size, char* port, std::size_t port_size);

// Resolves host names at start: getaddrinfo, or a resolver of a test's own.
// Process-wide: the program never writes it, and a test sets it around a
// whole boot.
using net_resolver_fn = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** found);
extern net_resolver_fn net_resolver;
