// Booting the machine: its options, the files it writes, the lines wired to
// the serial ports, the host front end, and the program's entry.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/frontend.h"
#include "lines/lines.h"
#include "pc/line_script.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/script.h"
#include "pc/uart.h"

namespace {

// Turns the command line into a running machine and hands control to the emulated program. Options
// are parsed first, so help and version requests return before the machine is powered on. Next the
// script is loaded, a line is chosen for each serial port, and the output files are opened; a
// failure in these steps ends the boot with a message and the usage status. Only then are the
// ports wired, the signals installed and the terminal started. The last step calls the program's
// entry and passes its result to machine_exit.
constexpr std::size_t MESSAGE_SIZE = 512;
constexpr std::size_t LINE_HELP_SIZE = 2048;

// The script of a headless run, read at boot (writer: pc_boot).
script_timeline loaded_script;

int boot_error(const program_info& info, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", info.name, problem.c_str());
    return EXIT_USAGE;
}

// A file an option names, opened for writing; "-" is standard output.
std::FILE* open_output(const char* option, const char* path, std::string& error) {
    // Standard output is handed back as it is, not opened, which is why close_output must leave it
    // alone.
    if (std::strcmp(path, "-") == 0) return stdout;
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) error = std::string(option) + "=" + path + ": cannot write: " + std::strerror(errno);
    return file;
}

// Accepts null for an option that was not given, so the error paths can call it without checking
// first.
void close_output(std::FILE* file) {
    if (file != nullptr && file != stdout) std::fclose(file);
}

void print_help(const program_info& info) {
    char line_kinds[LINE_HELP_SIZE];
    line_kinds_help(line_kinds, sizeof line_kinds);
    std::printf(
        "Usage: %s [MACHINE OPTIONS] [--] [ARGUMENT]\n"
        "%s\n"
        "\n"
        "The program runs on an emulated PC. The machine's options come first; the\n"
        "first argument that is not one of them, and everything after it or after\n"
        "\"--\", goes to the program.\n"
        "\n"
        "Machine options:\n"
        "  --com1=LINE .. --com4=LINE\n"
        "                    what is wired to serial port COM1 .. COM4; LINE is one of:\n"
        "%s"
        "                    A port without its own --comN is the host's /dev/ttyS0 ..\n"
        "                    /dev/ttyS3 when that can be opened (in a terminal), else\n"
        "                    none. With --script, every port without its own --comN\n"
        "                    is wired to the script, so its bytes reach whichever port\n"
        "                    the program drives.\n"
        "  --headless        run without a terminal, on virtual time\n"
        "  --script=FILE     with --headless: a timeline of events, one a line:\n"
        "                      rx TEXT        the receiver sends TEXT (\\r \\n \\t \\\\ \\xHH)\n"
        "                      rxfile PATH    the receiver sends the file (relative to FILE)\n"
        "                      rx-burst TEXT  as rx, all bytes in one wake\n"
        "                      key NAME       a keystroke: F1-F12, Esc, Enter, Tab, Backspace,\n"
        "                                     Alt-A..Alt-Z, Up, Down, Left, Right, Home, End,\n"
        "                                     PgUp, PgDn, Ins, Del, a printable character,\n"
        "                                     code:N, ext:N (scan code N)\n"
        "                      keys NAME ...  several keystrokes waiting at once\n"
        "                      signal NAME    INT, TERM, ILL, SEGV or ABRT, as a request\n"
        "                    Blank lines and lines starting with # are skipped. At the\n"
        "                    end the program is sent SIGTERM.\n"
        "  --screen-out=FILE when the program ends, write the 80x25 screen to FILE as\n"
        "                    UTF-8 text (- for standard output)\n"
        "  --trace=FILE      write the machine-level events to FILE (- for standard output)\n"
        "  --fast            replay captures without line-rate pacing\n"
        "  --loop            replay captures again from the start at their end\n"
        "  --help            show this help\n"
        "  --version         show the version\n"
        "\n"
        "Without --script, a headless run replays its lines to their end and then\n"
        "sends the program SIGTERM. The exit status is the program's; 2 means bad\n"
        "options or unreadable files, 3 that the program did not end after its input.\n",
        info.name, info.summary, line_kinds);
    // Printed separately because the keys' help is optional: a program without any leaves the
    // pointer null.
    if (info.keys_help != nullptr) std::printf("\n%s", info.keys_help);
}

}  // namespace

// Returns only for help, version or a failed boot; a successful boot ends in machine_exit.
int pc_boot(int argc, char** argv, const program_info& info, program_entry entry) {
    machine_options options{};
    std::string error;
    if (!parse_machine_options(argc, argv, options, error))
        return boot_error(info, error + " (see " + info.name + " --help)");
    if (options.help) {
        print_help(info);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", info.name, info.version);
        return 0;
    }

    machine_power_on(options.headless);
    program_name = info.name;
    const bool scripted = options.script != nullptr;

    if (options.script != nullptr && !script_load(options.script, loaded_script, error))
        return boot_error(info, error);

    const line_config line_setup{options.headless, options.fast, options.loop};
    // The script line has to exist before the loop below, which gives this one object to every
    // port without its own --comN. It is registered with own_line once here, not once per port.
    if (scripted) {
        active_script_line = new script_line;
        own_line(active_script_line);
        active_script = &loaded_script;
    }
    serial_line* wiring[UART_COUNT] = {};
    for (int i = 0; i < UART_COUNT; ++i) {
        if (options.com[i] == nullptr) {
            // In a terminal a port without its own --comN is the host's
            // serial port of the same number when that can be opened; a
            // headless run keeps to what it is told, so that it ends.
            serial_line* host_port = nullptr;
            // Host ports are tried only in a terminal run; with a script or headless the pointer
            // stays null and the next line picks the script line or line_none().
            if (!scripted && !options.headless) host_port = lines_default_for_port(i, line_setup);
            wiring[i] = scripted ? active_script_line : host_port != nullptr ? host_port : line_none();
            if (host_port != nullptr) own_line(host_port);
            continue;
        }
        char problem[MESSAGE_SIZE];
        wiring[i] = line_create(options.com[i], line_setup, problem, sizeof problem);
        // Ports count from 0 here but from 1 in the options, so a failure at i = 0 is reported as
        // --com1.
        if (wiring[i] == nullptr)
            return boot_error(info, "--com" + std::to_string(i + 1) + "=" + options.com[i] + ": " + problem);
        // line_none() is not registered as owned, since several ports may be given it.
        if (wiring[i] != line_none()) own_line(wiring[i]);
    }

    // The files are opened after the lines are made, because mode "w" empties an existing file: a
    // bad --comN leaves it as it was. From here on, null means the option was not given, as a
    // failed open has already returned.
    std::FILE* trace = nullptr;
    if (options.trace != nullptr && (trace = open_output("--trace", options.trace, error)) == nullptr)
        return boot_error(info, error);
    std::FILE* screen = nullptr;
    if (options.screen_out != nullptr && (screen = open_output("--screen-out", options.screen_out, error)) == nullptr) {
        close_output(trace);
        return boot_error(info, error);
    }
    if (!options.headless && !idle_open_wake_pipe()) {
        close_output(trace);
        close_output(screen);
        return boot_error(info, std::string("cannot make the wake-up pipe: ") + std::strerror(errno));
    }

    // Wiring waits until all ports have a line and the files are open, so none of the earlier
    // error returns has a wired port to undo.
    for (int i = 0; i < UART_COUNT; ++i) wire_line(i, wiring[i]);
    // From here the trace is closed through trace_close, no longer through close_output.
    if (trace != nullptr) trace_open(trace);
    screen_out_file = screen;
    signals_install();

    if (options.headless) {
        console_set_present(nullptr);
    } else {
        // A failed start takes back the steps just made, and the pointer to the screen file is
        // cleared because that file is now closed.
        if (!terminal_start()) {
            signals_uninstall();
            trace_close();
            close_output(screen);
            screen_out_file = nullptr;
            return EXIT_USAGE;
        }
        // Set only once the terminal has started, so there is something to restore.
        emergency_restore = terminal_emergency_restore;
        terminal_set_status_source(pc_status_text);
    }

    // The program sees its own name and the arguments after the machine's.
    const int first = options.first_program_arg;
    // The slot before the program's first argument is reused for its name. With argv of prog,
    // --headless, --fast, x and first = 3, program_argv starts at argv[2], which becomes prog, and
    // the count is 4 - 3 + 1 = 2. This overwrites a machine option, so the options must have been
    // parsed by now.
    char** program_argv = argv + first - 1;
    program_argv[0] = argv[0];
    // No return follows, so machine_exit must not come back.
    machine_exit(entry(argc - first + 1, program_argv));
}
