// The machine's option parser with any command line: the input is the
// arguments, separated by NUL bytes. A command line that parses points every
// value into its own argument, just after the "=", or at the whole argument
// after its option, and hands the program the arguments from a place inside
// the line; one that does not says why in one line. Lines are then made from the --comN values of the kinds that
// touch no device of the host (no serial port, pty or standard input),
// through a resolver that knows no names: a line either is made or says why.
#include <netdb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/event_loop.h"
#include "host/options.h"
#include "lines/lines.h"
#include "lines/net_lines.h"
#include "machine/machine.h"

namespace {

constexpr int MAX_ARGUMENTS = 64;
// The kinds of line made from a value; the others would take the host's
// devices or its standard input.
constexpr std::array<std::string_view, 6> MADE_KINDS = {"tcp:", "udp:", "gpsd", "file:", "demo", "none"};

// No name resolves: the fuzzer stays off the network.
int no_names(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }

// `value` points just after "NAME=" inside one of the arguments, or at the
// start of the argument after an option, or is nullptr.
void check_value(const char* value, const std::vector<std::string>& args, char** argv) {
    if (value == nullptr) return;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const char* start = argv[i];
        if (value > start && value <= start + args[i].size() && value[-1] == '=') return;
        if (value == start && i > 1 && args[i - 1].starts_with("--")) return;
    }
    invariant_broken("a value inside its own argument, after its = or its option");
}

// A line from `text`, made and released, or its problem said.
void make_line(const char* text) {
    bool made_kind = false;
    for (const std::string_view kind : MADE_KINDS) made_kind = made_kind || std::string_view(text).starts_with(kind);
    if (!made_kind) return;
    std::string problem;
    const line_config config{true, false, false};
    serial_line* line = lines_create(text, config, problem);
    if (line == nullptr) {
        check(!problem.empty(), "a line that is not made says why");
        return;
    }
    if (line != line_none()) delete line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    net_resolver = no_names;
    machine_power_on(true);
    event_loop_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"nmeamon"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    if (args.size() > MAX_ARGUMENTS) return -1;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    machine_options options{};
    std::string error;
    if (!parse_machine_options(argc, argv.data(), options, error)) {
        check(!error.empty(), "a refusal says why");
        return 0;
    }
    check(options.first_program_arg >= 1 && options.first_program_arg <= argc, "the program's arguments inside");
    for (const char* value : options.com) check_value(value, args, argv.data());
    for (const char* value : {options.script, options.screen_out, options.trace, options.record, options.log})
        check_value(value, args, argv.data());
    for (const char* value : options.com)
        if (value != nullptr) make_line(value);
    return 0;
}
