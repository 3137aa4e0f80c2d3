/*
 * Runs a built program once in a child process and turns what it leaves behind into a monitor_run.
 * The script goes in as a file in a temporary folder, and the screen, trace and standard error
 * come back as files there, read once the child has ended. The monitor_run methods then work on
 * the stored trace alone, comparing whole lines or picking out port writes.
 */
#include "tests/support/e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/files.h"

namespace fs = std::filesystem;

int monitor_run::find(const std::string& line, int from) const {
    for (int i = from; i < static_cast<int>(trace.size()); ++i)
        if (trace[static_cast<std::size_t>(i)] == line) return i;
    return -1;
}

int monitor_run::count(const std::string& line) const {
    int n = 0;
    for (const std::string& t : trace) n += t == line;
    return n;
}

std::vector<std::string> monitor_run::between(const std::string& start, const std::string& end) const {
    std::vector<std::string> out;
    const int first = find(start);
    if (first < 0) return out;
    for (std::size_t i = static_cast<std::size_t>(first); i < trace.size(); ++i) {
        // The first line is never taken as the end, so `start` and `end` may be equal; without a
        // later `end` the rest of the trace is returned.
        if (i != static_cast<std::size_t>(first) && trace[i] == end) break;
        out.push_back(trace[i]);
    }
    return out;
}

std::vector<int> monitor_run::sent(int base) const {
    char lcr_out[32];
    char data_out[32];
    std::snprintf(lcr_out, sizeof lcr_out, "out 0x%04x ", base + 3);
    std::snprintf(data_out, sizeof data_out, "out 0x%04x ", base);
    bool dlab = false;
    std::vector<int> bytes;
    for (const std::string& t : trace) {
        // Both prefixes are 11 characters long, as in "out 0x03f8 ", so substr(11) is the value
        // written. After 0x80 to base + 3, a write to `base` is a divisor byte and is left out;
        // 0x03 there makes writes count again.
        if (t.rfind(lcr_out, 0) == 0) dlab = (std::stoi(t.substr(11), nullptr, 16) & 0x80) != 0;
        if (t.rfind(data_out, 0) == 0 && !dlab) bytes.push_back(std::stoi(t.substr(11), nullptr, 16));
    }
    return bytes;
}

monitor_run run_monitor(const std::string& program, const std::string& script, const std::vector<std::string>& args,
                        const std::vector<std::string>& machine_options) {
    const temp_dir dir("e2e");
    const fs::path script_path = dir / "script";
    const fs::path screen_path = dir / "screen";
    const fs::path trace_path = dir / "trace";
    const fs::path error_path = dir / "stderr";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the child starts.
    std::ofstream(script_path, std::ios::binary) << script;

    std::vector<std::string> argv_text = {std::string(NMEAMON_BIN_DIR) + "/" + program, "--headless",
                                          "--script=" + script_path.string(), "--screen-out=" + screen_path.string(),
                                          "--trace=" + trace_path.string()};
    for (const std::string& option : machine_options) argv_text.push_back(option);
    if (!args.empty()) {
        argv_text.push_back("--");
        for (const std::string& arg : args) argv_text.push_back(arg);
    }

    monitor_run run;
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::FILE* err = std::freopen(error_path.c_str(), "w", stderr);
        std::FILE* in = std::freopen("/dev/null", "r", stdin);
        (void)err;
        (void)in;
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.screen = lines_of(read_file(screen_path));
    // Keeps row(1) to row(25) valid even when no screen was written.
    run.screen.resize(25);
    run.trace = lines_of(read_file(trace_path));
    run.error = read_file(error_path);
    return run;
}

std::string corpus_capture(const std::string& name) {
    std::string text;
    // Lines are cut at LF only, so a CR stays, and a last line without LF gains one.
    for (const std::string& line : lines_of(read_file(fs::path(NMEAMON_CORPUS_DIR) / name))) {
        if (!line.empty() && line[0] == '#') continue;
        text += line;
        text += '\n';
    }
    return text;
}
