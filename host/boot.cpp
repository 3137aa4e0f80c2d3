// Booting the machine: its options, the files it writes, the lines wired to
// the serial ports, the host front end, and the program's entry.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <iterator>

#include "console/frontend.h"
#include "console/screen.h"
#include "host/boot.h"
#include "host/escape.h"
#include "host/event_loop.h"
#include "host/exit_status.h"
#include "host/headless.h"
#include "host/line_script.h"
#include "host/line_tap.h"
#include "host/machine_keys.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "host/options.h"
#include "host/output_files.h"
#include "host/output_sink.h"
#include "host/record.h"
#include "host/replay_keys.h"
#include "host/report.h"
#include "host/run.h"
#include "host/run_files.h"
#include "host/script.h"
#include "host/status.h"
#include "host/track.h"
#include "lines/device_line.h"
#include "lines/dialect.h"
#include "lines/host_line.h"
#include "lines/lines.h"
#include "lines/watch.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/uart.h"
#include "terminal/terminal.h"

namespace {

constexpr int STATUS_TEXT_SIZE = 256;
// Exit status when the program's was 0 but the port it drove never received
// a byte because its line failed.
constexpr int EXIT_LINE_FAILED = 4;

// The boot's part of the run.
boot_files& files() { return the_run.boot; }

// The one line that ends a boot that cannot go on; what came from outside
// (a path, a word of a script) shows its control bytes escaped.
int boot_error(const program_info& info, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", info.name, escape_controls(problem).c_str());
    return EXIT_USAGE;
}

// The message for a --comN that could not be wired: the option, then the
// problem, without naming the line twice when the problem starts with it.
std::string line_problem(int index, const char* text, const char* problem) {
    const std::string option = "--com" + std::to_string(index + 1) + "=";
    const std::size_t length = std::strlen(text);
    if (std::strncmp(problem, text, length) == 0 && (problem[length] == ':' || problem[length] == ' '))
        return option + problem;
    return option + text + ": " + problem;
}

// A device that is not there or not ours yet is waited for: one line on
// standard error says so at start, and the status line keeps saying it.
void warn_if_device_waits(const program_info& info, int index, const char* text) {
    const std::string waiting = lines_wait_reason(text);
    if (!waiting.empty())
        std::fprintf(stderr, "%s: --com%d=%s: %s\n", info.name, index + 1, escape_controls(text).c_str(),
                     waiting.c_str());
}

// Why the line of port `index` would keep a headless run without a script
// from ending, with what to add, or nullptr. A receiver on the host's time
// (a device, the network) may run until a signal when --record, --log or
// --gpx keeps what it sends as it comes; the demo receiver never lets virtual time
// rest. A capture that --loop replays is the user's asking. Empty when it
// would end.
std::string headless_end_problem(const machine_options& options, int index, const line_config& setup) {
    if (!options.headless || options.script != nullptr || options.com[index] == nullptr) return {};
    const line_ending ending = lines_ending(options.com[index], setup);
    const bool recorder = options.record != nullptr || options.log != nullptr || options.gpx != nullptr ||
                          options.html != nullptr || options.json != nullptr || options.csv != nullptr;
    if (ending == line_ending::ends || ending == line_ending::looped ||
        (ending == line_ending::never_on_host_time && recorder))
        return {};
    return std::string(options.com[index]) + " never ends, so a headless run without a script would not end either: " +
           lines_end_hint(options.com[index]);
}

// What a trace that lost bytes says of it, as its last line.
constexpr char TRACE_LOSS_NOTE[] = "trace behind: %llu bytes lost\n";

// A file an option names, opened for writing through `sink`, never waiting
// on its reader; "-" is standard output.
std::FILE* open_output(const char* option, const char* path, output_sink& sink, const char* loss_note,
                       std::string& error) {
    if (std::strcmp(path, "-") == 0) return stdout;
    const int fd = open_output_fd(option, path, false, error);
    if (fd < 0) return nullptr;
    std::FILE* file = sink_stream(sink);
    if (file == nullptr) {
        error = output_problem(option, path, errno);
        ::close(fd);
        return nullptr;
    }
    sink_open(sink, fd, option, path, loss_note);
    return file;
}

// True for a line whose bytes go through the dialect adapter: a receiver's,
// unless --as-sent. The demo receiver and the script are instruments and
// feed the UART exact bytes.
bool adapts(const host_run& run, const machine_options& options, const serial_line* line, const char* text) {
    if (options.as_sent || line == line_none() || line == run.headless.active_script_line) return false;
    return lines_adapted(text);
}

// The log's line when the adapter starts changing something new.
void log_dialect_change(int port, const char* summary) { machine_log("COM%d: adapted: %s", port + 1, summary); }

// The file a --comN line reads, which no output may name: a capture, or
// standard input.
void note_input_file(int index, const char* text) {
    const std::string label = "--com" + std::to_string(index + 1) + "=" + text;
    if (line_is_capture(text))
        output_files_input(label, text + CAPTURE_LINE_PREFIX.size());
    else if (std::strcmp(text, "-") == 0)
        output_files_input_fd(label, STDIN_FILENO);
}

// The script and every capture its rxfile events stream, by the paths the
// script resolved: no output may name them.
void note_script_files(const char* script, const script_timeline& timeline) {
    const std::string label = std::string("--script=") + script;
    output_files_input(label, script);
    for (const std::string& path : timeline.files) output_files_input(label + " (rxfile " + path + ")", path.c_str());
}

void close_output(std::FILE* file) {
    if (file != nullptr && file != stdout) std::fclose(file);
}

// The files of --record, --gpx, --html, --json, --csv and --log, closed on every way out after the
// terminal is given back.
void close_host_files(int = 0) {
    record_close();
    // The epoch under way ends with the run: the outputs take it before they close.
    observer_flush();
    track_close();
    run_files_close();
    machine_log_close();
}

// The run's output files while the boot may still fail, each closed by its
// owner on every way out of the boot; once the program starts, the
// machine's exit path closes them instead.
class boot_outputs {
public:
    boot_outputs() = default;
    ~boot_outputs() {
        if (traced_)
            trace_close();
        else
            close_output(trace_);
        if (screen_ != nullptr) {
            close_output(screen_);
            files().screen_out = nullptr;
        }
        if (host_files_) close_host_files();
    }
    boot_outputs(const boot_outputs&) = delete;
    boot_outputs& operator=(const boot_outputs&) = delete;

    // --trace and --screen-out; false with the reason in `error`.
    bool open_trace(const char* path, std::string& error) {
        return (trace_ = open_output("--trace", path, files().trace_sink, TRACE_LOSS_NOTE, error)) != nullptr;
    }
    bool open_screen(const char* path, std::string& error) {
        return (screen_ = open_output("--screen-out", path, files().screen_sink, nullptr, error)) != nullptr;
    }
    // --record, --log and --gpx are opened from here on.
    void own_host_files() { host_files_ = true; }
    // The trace starts writing to its file, and the screen's file waits for
    // the end.
    void start() {
        if (trace_ != nullptr) trace_open(trace_);
        traced_ = trace_ != nullptr;
        files().screen_out = screen_;
    }
    // The machine's exit path owns them from here on.
    void release() {
        trace_ = nullptr;
        traced_ = false;
        screen_ = nullptr;
        host_files_ = false;
    }

private:
    std::FILE* trace_ = nullptr;
    bool traced_ = false;  // the trace has taken trace_
    std::FILE* screen_ = nullptr;
    bool host_files_ = false;
};

// The screen at the end, for --screen-out. The terminal has been given back
// by now, so that a screen sent to standard output lands below it.
void write_screen_out(int) {
    if (files().screen_out == nullptr) return;
    screen_dump_utf8(files().screen_out);
    std::FILE* file = files().screen_out;
    files().screen_out = nullptr;
    close_run_output(file, "--screen-out");
}

// The log's last lines: each line's final state, then the status and the
// port's state at the end.
void log_exit(int status) {
    if (!machine_log_active()) return;
    taps_log_changes();
    char text[STATUS_TEXT_SIZE];
    status_full_text(text, sizeof text);
    if (!taps_observing()) {
        machine_log("exit %d: %s", status, text);
        return;
    }
    const line_health h = observer_health();
    machine_log("exit %d: %s | checksums ok %llu bad %llu none %llu", status, text,
                static_cast<unsigned long long>(h.good), static_cast<unsigned long long>(h.bad),
                static_cast<unsigned long long>(h.none));
}

// The machine's status at the end: the program's, unless it had nothing to
// work on because the line it drove failed.
int decide_exit_status(int status) { return status == 0 && taps_driven_line_failed() ? EXIT_LINE_FAILED : status; }

// The lines' problems, said last, once the terminal has been given back.
void report_line_problems(int) { taps_report_problems(); }

// True when a line is one of the host's devices or sockets, whose failures
// the taps keep for the end.
bool any_host_line(serial_line* const (&wiring)[UART_COUNT]) {
    for (serial_line* line : wiring)
        if (dynamic_cast<host_line*>(line) != nullptr) return true;
    return false;
}

// The fault path: what the recording holds goes out, the track is closed
// whole, the terminal comes back and the devices' exclusive mode is given up.
void boot_emergency_restore() {
    record_emergency_flush();
    track_emergency_close();
    terminal_emergency_restore();
    device_lines_give_up_exclusive(0);
}

// The log's first lines: the program and how it runs, then each line in
// its state at start.
void log_start(const program_info& info, const machine_options& options) {
    if (!machine_log_active()) return;
    machine_log("start: %s %s, %s", info.name, info.version, options.headless ? "headless" : "in a terminal");
    taps_log_changes();
}

// The usage, the machine's options, the machine's keys and the program's.
void print_help(const program_info& info) {
    std::printf("Usage: %s [OPTION]... [--] [ARGUMENT]\n%s\n\n", info.name, info.summary);
    std::fputs(machine_options_help().c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(machine_keys_usage(), stdout);
    if (info.keys_help != nullptr) std::printf("\n%s", info.keys_help);
}

}  // namespace

namespace {

// The requests to end the run held back while the boot takes devices and
// files, until the machine's own actions are in: one that came meanwhile is
// then taken as at any other time, so that the way out gives back what the
// lines took (a device's exclusive mode). Put back as it was on every way
// out of the boot.
class end_requests_held {
public:
    end_requests_held() {
        sigset_t held;
        sigemptyset(&held);
        signals_add_requests(held);
        active_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
    }
    ~end_requests_held() { release(); }
    end_requests_held(const end_requests_held&) = delete;
    end_requests_held& operator=(const end_requests_held&) = delete;
    void release() {
        if (active_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        active_ = false;
    }

private:
    sigset_t previous_{};
    bool active_ = false;
};

// What the phases of a boot hand on to the next: the options, and the
// lines wired to the ports.
struct boot_state {
    machine_options options{};
    line_config line_setup{};
    bool scripted = false;
    serial_line* wiring[UART_COUNT] = {};
};

// One step on every way out of the process, after the program.
struct exit_step {
    const char* name;  // what the step does, in a word or three
    at_exit_function run;
    // Only with --report.
    bool with_report = false;
    // Runs once the terminal has been given back (terminal_start puts that
    // step between the ones before and after it).
    bool after_terminal = false;
};

// The exit steps in the order they run.
constexpr exit_step EXIT_STEPS[] = {
    // The epoch under way ends with the input: every output and the log's
    // last lines take it.
    {.name = "observer flush", .run = [](int) { observer_flush(); }},
    // The log's last lines, while the lines and the files are still there.
    {.name = "log exit", .run = log_exit},
    {.name = "devices' exclusive mode given up", .run = device_lines_give_up_exclusive, .after_terminal = true},
    {.name = "host files closed", .run = close_host_files, .after_terminal = true},
    // Below the terminal, so that a screen sent to standard output lands below it.
    {.name = "screen out", .run = write_screen_out, .after_terminal = true},
    // Below the screen.
    {.name = "report", .run = report_at_exit, .with_report = true, .after_terminal = true},
    {.name = "line problems", .run = report_line_problems, .after_terminal = true},
};

// Registers the exit steps of one side of the terminal's, last first, as
// machine_at_exit runs them last registered first.
void register_exit_steps(bool after_terminal, bool report) {
    for (auto step = std::rbegin(EXIT_STEPS); step != std::rend(EXIT_STEPS); ++step)
        if (step->after_terminal == after_terminal && (report || !step->with_report)) machine_at_exit(step->run);
}

// Parse: the options, or the status to return at once (--help, --version,
// an option error) in `status`.
bool parse_phase(int argc, char** argv, const program_info& info, boot_state& boot, int& status) {
    std::string error;
    if (!parse_machine_options(argc, argv, boot.options, error)) {
        status = boot_error(info, error + " (see " + info.name + " --help)");
        return false;
    }
    if (boot.options.help) {
        print_help(info);
        status = 0;
        return false;
    }
    if (boot.options.version) {
        std::printf("%s %s\n", info.name, info.version);
        status = 0;
        return false;
    }
    return true;
}

// The machine powered on and the host side's run built afresh.
host_run& power_on_phase(const program_info& info, boot_state& boot) {
    machine_power_on(boot.options.headless);
    // What a run before this one in the process holds is given back first.
    close_output(files().screen_out);
    close_host_files();
    event_loop_reset();
    host_run& run = run_begin();
    program_name = info.name;
    boot.scripted = boot.options.script != nullptr;
    return run;
}

// Wire the ports: the script, then each port's line; false with the message
// in `error`.
bool wire_phase(const program_info& info, host_run& run, boot_state& boot, std::string& error) {
    const machine_options& options = boot.options;
    // The lines keep their state in the run, watch their descriptors in
    // the event loop's table, and their state changes are logged as they
    // come.
    lines_use(run.lines);
    lines_use_watcher(event_loop_line_watcher());
    lines_on_state_change(taps_log_changes);
    if (options.script != nullptr && !script_load(options.script, run.boot.script, error)) return false;
    if (options.script != nullptr) note_script_files(options.script, run.boot.script);

    boot.line_setup = {options.headless, options.fast, options.loop, options.share, options.pace_line, options.as_sent};
    if (boot.scripted) {
        run.headless.active_script_line = new script_line;
        own_line(run.headless.active_script_line);
        run.headless.active_script = &run.boot.script;
    }
    for (int i = 0; i < UART_COUNT; ++i) {
        serial_line*& wired = boot.wiring[i];
        if (options.com[i] == nullptr) {
            // In a terminal a port without its own --comN is the host's
            // serial port of the same number when that can be opened; a
            // headless run keeps to what it is told, so that it ends.
            serial_line* host_port = nullptr;
            if (!boot.scripted && !options.headless) host_port = lines_default_for_port(i, boot.line_setup);
            wired = boot.scripted ? run.headless.active_script_line : host_port != nullptr ? host_port : line_none();
            if (host_port != nullptr) own_line(host_port);
            continue;
        }
        std::string problem;
        wired = lines_create(options.com[i], boot.line_setup, problem);
        if (wired == nullptr) {
            error = line_problem(i, options.com[i], problem.c_str());
            return false;
        }
        if (wired != line_none()) own_line(wired);
        note_input_file(i, options.com[i]);
        if (const std::string problem = headless_end_problem(options, i, boot.line_setup); !problem.empty()) {
            error = line_problem(i, options.com[i], problem.c_str());
            return false;
        }
        warn_if_device_waits(info, i, options.com[i]);
    }
    return true;
}

// Open the outputs: --trace and --screen-out, then the host's files and the
// wake-up pipe; false with the message in `error`.
bool open_phase(const program_info& info, const boot_state& boot, boot_outputs& outputs, std::string& error) {
    const machine_options& options = boot.options;
    if (options.trace != nullptr && !outputs.open_trace(options.trace, error)) return false;
    if (options.screen_out != nullptr && !outputs.open_screen(options.screen_out, error)) return false;
    outputs.own_host_files();
    bool opened = options.record == nullptr || record_open(options.record, error);
    opened = opened && (options.log == nullptr || machine_log_open(options.log, info.name, error));
    opened = opened && (options.gpx == nullptr || track_open(options.gpx, options.com, UART_COUNT, error));
    opened = opened && ((options.html == nullptr && options.json == nullptr && options.csv == nullptr) ||
                        run_files_open(options.html, options.json, options.csv, options.com, UART_COUNT,
                                       !options.headless, error));
    opened = opened && output_files_empty(error);
    if (opened) run_files_start();
    if (opened && !options.headless && !event_loop_open_wake_pipe()) {
        error = std::string("cannot make the wake-up pipe: ") + std::strerror(errno);
        opened = false;
    }
    return opened;
}

// Adapt and tap: each port gets its line, tapped when something watches the
// lines, adapted when it is a receiver's.
void adapt_and_tap_phase(const host_run& run, const boot_state& boot) {
    const machine_options& options = boot.options;
    serial_line* const(&wiring)[UART_COUNT] = boot.wiring;
    // The taps go in only when something watches the lines.
    const bool tapped = !options.headless || options.record != nullptr || options.log != nullptr ||
                        options.gpx != nullptr || run_files_active() || any_host_line(wiring);
    // The adapter wraps the tap: the UART gets adapted bytes, the observer
    // and the recording the bytes as received. One adapter per line.
    serial_line* adapters[UART_COUNT] = {};
    for (int i = 0; i < UART_COUNT; ++i) {
        serial_line* line = tapped ? tap_line(wiring[i], i, options.com[i]) : wiring[i];
        if (adapts(run, options, wiring[i], options.com[i])) {
            for (int j = 0; j < i && adapters[i] == nullptr; ++j)
                if (wiring[j] == wiring[i]) adapters[i] = adapters[j];
            if (adapters[i] == nullptr) {
                auto* adapter = new dialect_line(line);
                adapter->on_change(log_dialect_change, i);
                own_line(adapter);
                if (tapped) tap_wrapped_by(line, adapter);
                adapters[i] = adapter;
            }
            line = adapters[i];
        }
        // A script's line feeds the port the program drives, not each of
        // the ports it stands in for.
        wire_line(i, line,
                  boot.scripted && options.com[i] == nullptr ? line_reach::driven_port : line_reach::every_port);
        // A scripted run replays its captures to their end.
        if (boot.scripted && options.com[i] != nullptr &&
            lines_ending(options.com[i], boot.line_setup) == line_ending::ends)
            headless_wait_for(line);
    }
}

// Start: the outputs written, the exit steps and the host installed, then
// the front end; false when the terminal cannot start.
bool start_phase(const program_info& info, boot_state& boot, boot_outputs& outputs, end_requests_held& end_requests) {
    const machine_options& options = boot.options;
    outputs.start();
    machine_decide_exit_status(decide_exit_status);
    machine_final_exit_status(run_final_status);
    if (options.report) report_watch(boot.wiring, options.com);
    register_exit_steps(true, options.report);
    event_loop_install(options.headless);
    emergency_restore = boot_emergency_restore;
    signals_install();
    end_requests.release();
    log_start(info, options);

    if (options.headless) {
        console_set_present(nullptr);
    } else {
        // The first frame already has the status line.
        terminal_set_status_source(status_line);
        taps_observe(true);
        if (!terminal_start()) {
            machine_log("exit %d: no terminal", EXIT_USAGE);
            signals_uninstall();
            return false;
        }
        replay_keys_install(boot.wiring, UART_COUNT);
    }
    outputs.release();
    register_exit_steps(false, options.report);
    return true;
}

}  // namespace

int boot_machine(int argc, char** argv, const program_info& info, program_entry entry, const run_config& config) {
    boot_state boot;
    int status = 0;
    if (!parse_phase(argc, argv, info, boot, status)) return status;

    end_requests_held end_requests;
    host_run& run = power_on_phase(info, boot);
    run.config = config;
    std::string error;
    if (!wire_phase(info, run, boot, error)) return boot_error(info, error);
    boot_outputs outputs;
    if (!open_phase(info, boot, outputs, error)) return boot_error(info, error);
    adapt_and_tap_phase(run, boot);
    if (!start_phase(info, boot, outputs, end_requests)) return EXIT_USAGE;

    // The program sees its own name and the arguments after the machine's.
    const int first = boot.options.first_program_arg;
    char** program_argv = argv + first - 1;
    program_argv[0] = argv[0];
    machine_exit(entry(argc - first + 1, program_argv));
}
