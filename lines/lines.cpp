// Choosing the kind of attachment by the text of a --comN option.
#include "lines/lines.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "lines/demo_line.h"
#include "lines/device_line.h"
#include "lines/file_line.h"
#include "lines/net_lines.h"
#include "lines/pty_line.h"

namespace {

enum class kind_match : unsigned char {
    exact,         // the text is the kind's name; the argument is empty
    prefix,        // the text starts with it; the argument is the rest
    whole_prefix,  // the text starts with it; the argument is the whole text
};

// Whether a kind's input comes to an end by itself, and what a headless run
// without a script is told to add when it does not.
enum class line_end : unsigned char {
    ends,         // a capture, a counted demo, standard input, nothing
    unless_loop,  // a capture, unless --loop replays it again
    never,        // a receiver that keeps sending: a device, the network
    never_demo,   // the demo receiver without its N seconds
};

using line_creator = serial_line* (*)(const char*, const line_config&, char*, std::size_t);

struct line_kind {
    kind_match match;
    const char* text;
    line_creator create;
    const char* help;  // nullptr on a further spelling of a kind already helped
    bool is_device;    // the argument is a device path, perhaps with @BAUD
    bool adapted;      // a receiver's line, whose dialect the adapter makes GP
    line_end end;      // whether its input comes to an end by itself
};

// "demo:N" with N given.
serial_line* demo_counted_create(const char* argument, const line_config& config, char* error, std::size_t error_size) {
    if (*argument == '\0') {
        std::snprintf(error, error_size, "demo: expected demo or demo:N with N seconds");
        return nullptr;
    }
    return demo_line_create(argument, config, error, error_size);
}

// The attachment for "none" is the one shared line of nothing.
serial_line* none_create(const char*, const line_config&, char*, std::size_t) { return line_none(); }

constexpr std::array<line_kind, 13> LINE_KINDS = {{
    {kind_match::exact, "none", none_create, "none              nothing", false, false, line_end::ends},
    {kind_match::prefix, "file:", file_line_create,
     "file:PATH         replay a capture at its receiver's pace, by its UTC times", false, true, line_end::unless_loop},
    {kind_match::exact, "-", stdin_line_create, "-                 standard input", false, true, line_end::ends},
    {kind_match::exact, "demo", demo_line_create,
     "demo[:N]          the built-in receiver (N: for N seconds, then the line ends)", false, false,
     line_end::never_demo},
    {kind_match::prefix, "demo:", demo_counted_create, nullptr, false, false, line_end::ends},
    {kind_match::whole_prefix, "/", device_line_create,
     "/dev/...[@BAUD]   a serial device; its speed follows the UART, or is BAUD", true, true, line_end::never},
    {kind_match::whole_prefix, "./", device_line_create, nullptr, true, true, line_end::never},
    {kind_match::whole_prefix, "../", device_line_create, nullptr, true, true, line_end::never},
    {kind_match::prefix, "tcp:", tcp_line_create, "tcp:HOST:PORT     a TCP server sending NMEA, reconnected when lost",
     false, true, line_end::never},
    {kind_match::prefix, "udp:", udp_line_create, "udp:[ADDR:]PORT   NMEA datagrams received on ADDR (127.0.0.1)",
     false, true, line_end::never},
    {kind_match::exact, "gpsd", gpsd_line_create, "gpsd[:HOST:PORT]  the NMEA of a running gpsd (localhost:2947)",
     false, true, line_end::never},
    {kind_match::prefix, "gpsd:", gpsd_line_create, nullptr, false, true, line_end::never},
    {kind_match::exact, "pty", pty_line_create,
     "pty               a pseudo-terminal for any program to play the receiver on", false, true, line_end::never},
}};

// The kind `text` names and the argument its constructor gets, or nullptr.
const line_kind* kind_of(const char* text, const char*& argument) {
    for (const line_kind& kind : LINE_KINDS) {
        const std::size_t length = std::strlen(kind.text);
        switch (kind.match) {
        case kind_match::exact:
            if (std::strcmp(text, kind.text) != 0) continue;
            argument = "";
            return &kind;
        case kind_match::prefix:
            if (std::strncmp(text, kind.text, length) != 0) continue;
            argument = text + length;
            return &kind;
        case kind_match::whole_prefix:
            if (std::strncmp(text, kind.text, length) != 0) continue;
            argument = text;
            return &kind;
        }
    }
    return nullptr;
}

// The host's own serial ports, /dev/ttyS0 to /dev/ttyS3, are COM1 to COM4.
constexpr std::size_t DEFAULT_PORT_PATH_MAX = 16;
constexpr int DEFAULT_PORTS = 4;

}  // namespace

serial_line* lines_create(const char* text, const line_config& config, char* error, std::size_t error_size) {
    if (error_size > 0) error[0] = '\0';
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    if (kind == nullptr) {
        std::snprintf(error, error_size, "unknown line; see --help for the kinds of LINE");
        return nullptr;
    }
    return kind->create(argument, config, error, error_size);
}

void lines_kinds_help(char* buf, std::size_t size) {
    std::size_t used = 0;
    if (size > 0) buf[0] = '\0';
    for (const line_kind& kind : LINE_KINDS) {
        if (kind.help == nullptr) continue;
        if (used >= size) break;
        used += static_cast<std::size_t>(std::snprintf(buf + used, size - used, "      %s\n", kind.help));
    }
}

const char* lines_wait_reason(const char* text) {
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    return kind != nullptr && kind->is_device ? device_wait_reason(argument) : nullptr;
}

bool lines_adapted(const char* text) {
    if (text == nullptr) return true;
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    return kind != nullptr && kind->adapted;
}

serial_line* lines_default_for_port(int index, const line_config&) {
    if (index < 0 || index >= DEFAULT_PORTS) return nullptr;
    char path[DEFAULT_PORT_PATH_MAX];
    std::snprintf(path, sizeof path, "/dev/ttyS%d", index);
    return device_line_if_present(path);
}

line_ending lines_ending(const char* text, const line_config& config) {
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    if (kind == nullptr) return line_ending::ends;
    switch (kind->end) {
    case line_end::ends:
        return line_ending::ends;
    case line_end::unless_loop:
        return config.loop ? line_ending::looped : line_ending::ends;
    case line_end::never:
        return line_ending::never_on_host_time;
    case line_end::never_demo:
        return line_ending::never_on_virtual_time;
    }
    return line_ending::ends;
}

const char* lines_end_hint(const char* text) {
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    if (kind != nullptr && kind->end == line_end::never_demo)
        return "give it an end (demo:N for N seconds) or add --script=FILE";
    return "add --script=FILE, whose end ends the run, or --record=FILE to record it until a signal";
}
