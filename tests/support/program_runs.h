// Runs of the built nmeamon and of the tools that read its outputs back.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace program_runs {

// How long a run of the built program may take before it counts as hung.
constexpr int PATIENCE_MS = 60'000;
inline const std::string NMEAMON = std::string(NMEAMON_BIN_DIR) + "/nmeamon";

// Runs `command` with the shell; its standard output, and its exit status
// in `status`.
inline std::string shell(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// True when the shell finds `name`.
inline bool have_tool(const char* name) {
    int status = -1;
    (void)shell(std::string("command -v ") + name + " >/dev/null 2>&1", status);
    return status == 0;
}

// The program on `args`, standard error into `err`; its exit status.
inline int run_nmeamon(const std::vector<std::string>& args, const std::string& err) {
    std::vector<std::string> argv = {NMEAMON};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process child(argv, err, PATIENCE_MS);
    return child.wait();
}

}  // namespace program_runs
