// The gpsd client's reading of what gpsd sends, and of the HOST:PORT it is
// given. The stream is cut into pieces at the places the input's first byte
// chooses; whatever the pieces, the client keeps exactly the lines that do
// not start with "{", bytes and line ends as they came. A HOST:PORT that
// splits gives a host inside its buffer and a port from 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lines/net_lines.h"

namespace {

constexpr std::size_t HOST_BUFFER = 64;
constexpr std::size_t PORT_BUFFER = 8;
constexpr unsigned long PORT_MAX = 65535;

// The lines of `text` that do not start with "{", the model of the filter.
std::string nmea_lines_of(const std::string& text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        if (text[start] != '{') kept.append(text, start, stop - start);
        start = stop;
    }
    return kept;
}

// The stream through the filter in pieces of at most `piece` bytes.
std::string filtered_in_pieces(const std::string& text, std::size_t piece) {
    gpsd_nmea_filter filter;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::vector<std::uint8_t> chunk(text.begin() + static_cast<std::ptrdiff_t>(at),
                                        text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + piece)));
        const std::size_t kept = filter.keep_nmea(chunk.data(), chunk.size());
        check(kept <= chunk.size(), "no more kept than came");
        out.append(reinterpret_cast<const char*>(chunk.data()), kept);
    }
    return out;
}

// HOST:PORT splitting: either refused, or a host that fits and a port in range.
void check_host_port(const std::string& text) {
    char host[HOST_BUFFER];
    char port[PORT_BUFFER];
    std::memset(host, 'x', sizeof host);
    std::memset(port, 'x', sizeof port);
    if (!net_split_host_port(text.c_str(), host, sizeof host, port, sizeof port)) return;
    check(std::memchr(host, '\0', sizeof host) != nullptr, "the host ends inside its buffer");
    check(host[0] != '\0', "a host that is not empty");
    check(std::memchr(port, '\0', sizeof port) != nullptr, "the port ends inside its buffer");
    char* end = nullptr;
    const unsigned long number = std::strtoul(port, &end, 10);
    check(*end == '\0' && number >= 1 && number <= PORT_MAX, "a port from 1 to 65535");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string expected = nmea_lines_of(text);
    check(filtered_in_pieces(text, piece) == expected, "the NMEA lines, whatever the pieces");
    check(filtered_in_pieces(text, text.size() + 1) == expected, "the NMEA lines in one piece");
    check_host_port(text.substr(0, text.find('\0')));
    return 0;
}
