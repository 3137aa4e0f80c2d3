// Choosing the kind of attachment by the text of a --comN option.
#include "lines/lines.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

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

using line_creator = serial_line* (*)(const char*, const line_config&, std::string&);

struct line_kind {
    kind_match match;
    const char* text;
    line_creator create;
    const char* help = nullptr;  // nullptr on a further spelling of a kind already helped
    bool is_device = false;      // the argument is a device path, perhaps with @BAUD
    bool adapted = false;        // a receiver's line, whose dialect the adapter makes GP
    line_end end;                // whether its input comes to an end by itself
};

// "demo:N" with N given.
serial_line* demo_counted_create(const char* argument, const line_config& config, std::string& error) {
    if (*argument == '\0') {
        error = "demo: expected demo or demo:N with N seconds";
        return nullptr;
    }
    return demo_line_create(argument, config, error);
}

// The attachment for "none" is the one shared line of nothing.
serial_line* none_create(const char*, const line_config&, std::string&) { return line_none(); }

constexpr std::array<line_kind, 13> LINE_KINDS = {{
    {.match = kind_match::exact,
     .text = "none",
     .create = none_create,
     .help = "none              nothing",
     .end = line_end::ends},
    {.match = kind_match::prefix,
     .text = "file:",
     .create = file_line_create,
     .help = "file:PATH         replay a capture at its receiver's pace, by its UTC times",
     .adapted = true,
     .end = line_end::unless_loop},
    {.match = kind_match::exact,
     .text = "-",
     .create = stdin_line_create,
     .help = "-                 standard input",
     .adapted = true,
     .end = line_end::ends},
    {.match = kind_match::exact,
     .text = "demo",
     .create = demo_line_create,
     .help = "demo[:N]          the built-in receiver (N: for N seconds, then the line ends)",
     .end = line_end::never_demo},
    {.match = kind_match::prefix, .text = "demo:", .create = demo_counted_create, .end = line_end::ends},
    {.match = kind_match::whole_prefix,
     .text = "/",
     .create = device_line_create,
     .help = "/dev/...[@BAUD]   a serial device; its speed follows the UART, or is BAUD",
     .is_device = true,
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::whole_prefix,
     .text = "./",
     .create = device_line_create,
     .is_device = true,
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::whole_prefix,
     .text = "../",
     .create = device_line_create,
     .is_device = true,
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::prefix,
     .text = "tcp:",
     .create = tcp_line_create,
     .help = "tcp:HOST:PORT     a TCP server sending NMEA, reconnected when lost",
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::prefix,
     .text = "udp:",
     .create = udp_line_create,
     .help = "udp:[ADDR:]PORT   NMEA datagrams received on ADDR (127.0.0.1)",
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::exact,
     .text = "gpsd",
     .create = gpsd_line_create,
     .help = "gpsd[:HOST:PORT]  the NMEA of a running gpsd (localhost:2947)",
     .adapted = true,
     .end = line_end::never},
    {.match = kind_match::prefix, .text = "gpsd:", .create = gpsd_line_create, .adapted = true, .end = line_end::never},
    {.match = kind_match::exact,
     .text = "pty",
     .create = pty_line_create,
     .help = "pty               a pseudo-terminal for any program to play the receiver on",
     .adapted = true,
     .end = line_end::never},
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

serial_line* lines_create(const char* text, const line_config& config, std::string& error) {
    error.clear();
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    if (kind == nullptr) {
        error = "unknown line; see --help for the kinds of LINE";
        return nullptr;
    }
    return kind->create(argument, config, error);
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

std::string lines_wait_reason(const char* text) {
    const char* argument = nullptr;
    const line_kind* kind = kind_of(text, argument);
    return kind != nullptr && kind->is_device ? device_wait_reason(argument) : std::string();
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
