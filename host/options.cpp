// Parsing the machine's options.
#include "host/options.h"

#include <array>
#include <cstring>
#include <string_view>

#include "host/report.h"

namespace {

enum class option_id : unsigned char {
    com1,
    com2,
    com3,
    com4,
    headless,
    script,
    screen_out,
    trace,
    record,
    log,
    gpx,
    fast,
    loop,
    pace,
    as_sent,
    report,
    share,
    help,
    version,
};

// What an option's value is, for the message when it is missing.
enum class value_kind : unsigned char { none, line, file, pace };

struct option_entry {
    std::string_view name;
    option_id id;
    value_kind value;
};

constexpr std::array<option_entry, 19> option_entries = {{
    {"--com1", option_id::com1, value_kind::line},
    {"--com2", option_id::com2, value_kind::line},
    {"--com3", option_id::com3, value_kind::line},
    {"--com4", option_id::com4, value_kind::line},
    {"--headless", option_id::headless, value_kind::none},
    {"--script", option_id::script, value_kind::file},
    {"--screen-out", option_id::screen_out, value_kind::file},
    {"--trace", option_id::trace, value_kind::file},
    {"--record", option_id::record, value_kind::file},
    {"--log", option_id::log, value_kind::file},
    {"--gpx", option_id::gpx, value_kind::file},
    {"--fast", option_id::fast, value_kind::none},
    {"--loop", option_id::loop, value_kind::none},
    {"--pace", option_id::pace, value_kind::pace},
    {"--as-sent", option_id::as_sent, value_kind::none},
    {"--report", option_id::report, value_kind::none},
    {"--share", option_id::share, value_kind::none},
    {"--help", option_id::help, value_kind::none},
    {"--version", option_id::version, value_kind::none},
}};
static_assert(static_cast<int>(option_id::com4) - static_cast<int>(option_id::com1) + 1 == MACHINE_PORTS);

// The values of --pace: the capture's own clock (the default) or the line rate.
struct pace_value {
    std::string_view name;
    bool line;
};
constexpr std::array<pace_value, 2> pace_values = {{{"capture", false}, {"line", true}}};

// The value placeholder of an option, for the message when it is missing.
constexpr std::array<std::string_view, 4> value_placeholders = {"", "=LINE", "=FILE", "=line"};

// True when some --comN is a capture ("file:PATH").
bool has_capture_line(const machine_options& options) {
    for (const char* line : options.com)
        if (report_line_is_capture(line)) return true;
    return false;
}

}  // namespace

bool parse_machine_options(int argc, char** argv, machine_options& out, std::string& error) {
    out = machine_options{};
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.substr(0, 2) != "--") break;
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const char* value = equals == std::string_view::npos ? nullptr : argv[i] + equals + 1;
        const option_entry* entry = nullptr;
        for (const option_entry& s : option_entries)
            if (s.name == name) entry = &s;
        if (entry == nullptr) {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        const bool takes_value = entry->value != value_kind::none;
        if (takes_value && (value == nullptr || *value == '\0')) {
            error = std::string(name) + " needs a value: " + std::string(name) +
                    std::string(value_placeholders[static_cast<std::size_t>(entry->value)]);
            return false;
        }
        if (!takes_value && value != nullptr) {
            error = std::string(name) + " takes no value";
            return false;
        }
        switch (entry->id) {
        case option_id::com1:
        case option_id::com2:
        case option_id::com3:
        case option_id::com4: {
            const char*& com = out.com[static_cast<int>(entry->id) - static_cast<int>(option_id::com1)];
            if (com != nullptr) {
                error = std::string(name) + " is given twice: " + std::string(name) + "=" + com + " and " +
                        std::string(name) + "=" + value;
                return false;
            }
            com = value;
            break;
        }
        case option_id::headless:
            out.headless = true;
            break;
        case option_id::script:
            out.script = value;
            break;
        case option_id::screen_out:
            out.screen_out = value;
            break;
        case option_id::trace:
            out.trace = value;
            break;
        case option_id::record:
            out.record = value;
            break;
        case option_id::log:
            out.log = value;
            break;
        case option_id::gpx:
            out.gpx = value;
            break;
        case option_id::fast:
            out.fast = true;
            break;
        case option_id::loop:
            out.loop = true;
            break;
        case option_id::pace: {
            const pace_value* chosen = nullptr;
            for (const pace_value& p : pace_values)
                if (p.name == value) chosen = &p;
            if (chosen == nullptr) {
                error = "--pace takes capture or line, not '" + std::string(value) + "'";
                return false;
            }
            out.pace_line = chosen->line;
            break;
        }
        case option_id::as_sent:
            out.as_sent = true;
            break;
        case option_id::report:
            out.report = true;
            break;
        case option_id::share:
            out.share = true;
            break;
        case option_id::help:
            out.help = true;
            break;
        case option_id::version:
            out.version = true;
            break;
        }
    }
    out.first_program_arg = i;
    if (out.script != nullptr && !out.headless && !out.help && !out.version) {
        error = "--script needs --headless";
        return false;
    }
    if (out.report && !out.help && !out.version && !has_capture_line(out)) {
        error = "--report needs a capture: --comN=file:PATH";
        return false;
    }
    return true;
}
