// Making line attachments from the text of a --comN option, and the line of
// a port with nothing attached.
#include <cstdio>
#include <cstring>

#include "lines/lines.h"
#include "machine/line.h"

#define LINE_KIND(match, text, create, help) \
    serial_line* create(const char* argument, const line_config& config, char* error, std::size_t error_size);
#include "lines/line_kinds.h"
#undef LINE_KIND

namespace {

enum class line_match : unsigned char {
    exact,         // the text is the kind's name; the argument is empty
    prefix,        // the text starts with it; the argument is the rest
    whole_prefix,  // the text starts with it; the argument is the whole text (device paths)
};

using line_creator = serial_line* (*)(const char*, const line_config&, char*, std::size_t);

struct line_kind {
    line_match match;
    const char* text;
    line_creator create;
    const char* help;
};

constexpr line_kind line_kinds[] = {
#define LINE_KIND(match, text, create, help) {line_match::match, text, create, help},
#include "lines/line_kinds.h"
#undef LINE_KIND
};

// Nothing on the far end: no bytes, no modem signals, transmitted bytes lost.
class none_line final : public serial_line {
public:
    int receive(std::uint64_t, const std::uint8_t*&, int) override { return 0; }
    std::uint64_t next_due(std::uint64_t) const override { return UINT64_MAX; }
    bool ended() const override { return true; }
    void transmit(std::uint8_t) override {}
    void settings_changed(const line_settings&) override {}
    std::uint8_t modem_status() const override { return 0; }
    void describe(char* buf, std::size_t size) const override { std::snprintf(buf, size, "none"); }
};

none_line the_none_line;

}  // namespace

serial_line* line_none() { return &the_none_line; }

// The attachment for "none" is the one shared line of nothing.
serial_line* line_none_create(const char*, const line_config&, char*, std::size_t) { return &the_none_line; }

serial_line* line_create(const char* text, const line_config& config, char* error, std::size_t error_size) {
    // The host-side kinds (devices, networks, the demo receiver) first.
    if (serial_line* line = lines_create(text, config, error, error_size); line != nullptr || error[0] != '\0')
        return line;
    for (const line_kind& kind : line_kinds) {
        const std::size_t length = std::strlen(kind.text);
        if (kind.match == line_match::exact && std::strcmp(text, kind.text) == 0)
            return kind.create("", config, error, error_size);
        if (kind.match == line_match::prefix && std::strncmp(text, kind.text, length) == 0)
            return kind.create(text + length, config, error, error_size);
        if (kind.match == line_match::whole_prefix && std::strncmp(text, kind.text, length) == 0)
            return kind.create(text, config, error, error_size);
    }
    std::snprintf(error, error_size, "unknown line; see --help for the kinds of LINE");
    return nullptr;
}

void line_kinds_help(char* buf, std::size_t size) {
    std::size_t used = 0;
    if (size > 0) buf[0] = '\0';
    for (const line_kind& kind : line_kinds) {
        if (used >= size) break;
        used += static_cast<std::size_t>(std::snprintf(buf + used, size - used, "      %s\n", kind.help));
    }
    lines_kinds_help(buf, size);
}
