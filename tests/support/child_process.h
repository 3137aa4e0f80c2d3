// For tests that run real programs: a child process killed at the end if it
// is still running, and polling until a condition holds.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Runs `step` and polls `done` every `slice_ms` until it holds (true) or
// `patience_ms` have passed (false).
inline bool eventually_within(
    int patience_ms, int slice_ms, const std::function<bool()>& done, const std::function<void()>& step = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms));
    }
    return true;
}

// A program run in a child process with standard input and output on
// /dev/null and standard error in `error_path` (or /dev/null).
class child_process {
public:
    child_process(std::vector<std::string> args, const std::string& error_path, int patience_ms)
        : patience_ms_(patience_ms) {
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            const int err = error_path.empty() ? null : ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~child_process() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    void signal(int signum) const { ::kill(pid_, signum); }

    // The exit status (128 + signal for a signal), or -1 when the program
    // was still running at the end of the patience and had to be killed.
    int wait() {
        const bool ended = eventually_within(patience_ms_, 10, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = -1;
        }
        return status_;
    }

private:
    int patience_ms_;
    pid_t pid_ = -1;
    int status_ = -1;
};
