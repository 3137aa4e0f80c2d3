// Measures a program from outside, for bench/run.sh. Prints key=value pairs
// on one line; the script turns them into figures.
//
//   bench_probe run -- CMD ARGS...
//       wall time, CPU time and peak resident memory of one run to its end
//   bench_probe startup [--runs N] [--banner TEXT] -- CMD ARGS...
//       CMD in an 80x25 pseudo-terminal: time from exec to the banner
//   bench_probe cost [--seconds S] [--rows R] [--banner TEXT] [--feed FILE
//                    [--baud B] [--chunk-ms MS]] -- CMD ARGS...
//       CMD in an 80xR (25) pseudo-terminal: CPU time it and the processes
//       it started use per second of running and its wakes (voluntary
//       context switches) per second, measured from the banner on, and its
//       peak resident memory; with --feed, a second pseudo-terminal is its
//       receiver line ({line} as for latency), fed FILE's bytes at B baud
//       (4800) in chunks of MS milliseconds (10)
//   bench_probe latency [--sentences N] [--banner TEXT] [--floor] -- CMD ARGS...
//       CMD in a pseudo-terminal with a second pseudo-terminal as its
//       receiver line (the text {line} in an argument is replaced by that
//       line's device path): time from the carriage return written on the
//       line to the first byte of terminal output; with --floor, cat reading
//       a third pseudo-terminal line into a fourth terminal is measured the
//       same way, sentence by sentence in turn with CMD
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr unsigned short TERMINAL_ROWS = 25;
constexpr unsigned short TERMINAL_COLS = 80;
constexpr const char* DEFAULT_BANNER = "Opened Com";
constexpr const char* LINE_PLACEHOLDER = "{line}";
constexpr std::uint64_t NS_PER_MS = 1000000;
constexpr std::uint64_t NS_PER_S = 1000000000;
constexpr std::uint64_t BANNER_TIMEOUT_NS = 5 * NS_PER_S;
constexpr std::uint64_t EXIT_TIMEOUT_NS = 5 * NS_PER_S;
constexpr std::uint64_t OUTPUT_TIMEOUT_NS = 1 * NS_PER_S;
// Terminal output after a sentence is taken as complete once the terminal
// has been quiet this long.
constexpr int QUIET_MS = 1;
// Time given to a sentence's text to reach the program before its carriage
// return is written.
constexpr useconds_t TEXT_SETTLE_US = 300;
// Kept of the terminal's output while looking for the banner.
constexpr std::size_t BANNER_WINDOW = 4096;

// The monotonic clock in nanoseconds.
std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * NS_PER_S + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Nanoseconds as seconds, as microseconds; a resource use as CPU seconds.
double seconds(std::uint64_t ns) { return static_cast<double>(ns) / NS_PER_S; }
double micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }
double cpu_seconds(const rusage& ru) {
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Ends the probe with the system error of `what`.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_probe: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Ends the probe with a message.
[[noreturn]] void fail_message(const std::string& what) {
    std::fprintf(stderr, "bench_probe: %s\n", what.c_str());
    std::exit(1);
}

// What the command line asks for.
struct options {
    std::string mode;
    int runs = 20;
    double seconds = 10;
    int sentences = 10000;
    std::string banner = DEFAULT_BANNER;
    std::string feed;
    int baud = 4800;
    int chunk_ms = 10;
    unsigned short rows = TERMINAL_ROWS;
    bool floor = false;
    std::vector<std::string> command;
};

// Reads the mode, its options and the command after "--".
options parse_options(int argc, char** argv) {
    options o;
    if (argc < 2) fail_message("usage: bench_probe run|startup|cost|latency [options] -- CMD ARGS...");
    o.mode = argv[1];
    int i = 2;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--floor") {
            o.floor = true;
            continue;
        }
        if (i + 1 >= argc) fail_message("option " + std::string(arg) + " needs a value");
        if (arg == "--runs") {
            o.runs = std::atoi(argv[++i]);
        } else if (arg == "--seconds") {
            o.seconds = std::atof(argv[++i]);
        } else if (arg == "--sentences") {
            o.sentences = std::atoi(argv[++i]);
        } else if (arg == "--banner") {
            o.banner = argv[++i];
        } else if (arg == "--feed") {
            o.feed = argv[++i];
        } else if (arg == "--baud") {
            o.baud = std::atoi(argv[++i]);
        } else if (arg == "--chunk-ms") {
            o.chunk_ms = std::atoi(argv[++i]);
        } else if (arg == "--rows") {
            o.rows = static_cast<unsigned short>(std::atoi(argv[++i]));
        } else {
            fail_message("unknown option " + std::string(arg));
        }
    }
    for (; i < argc; ++i) o.command.emplace_back(argv[i]);
    if (o.command.empty()) fail_message("no command after --");
    if (o.runs < 1 || o.sentences < 1 || o.seconds <= 0 || o.baud < 1 || o.chunk_ms < 1 || o.rows < 1)
        fail_message("counts and times must be positive");
    return o;
}

// The command with {line} replaced by `line`.
std::vector<std::string> substitute(const std::vector<std::string>& command, const std::string& line) {
    std::vector<std::string> out = command;
    for (std::string& arg : out) {
        const std::size_t at = arg.find(LINE_PLACEHOLDER);
        if (at != std::string::npos) arg.replace(at, std::strlen(LINE_PLACEHOLDER), line);
    }
    return out;
}

// Runs the command in this process (the child of a fork).
[[noreturn]] void exec_command(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "bench_probe: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// ---- a child in a pseudo-terminal -----------------------------------------

// A child whose terminal is a pseudo-terminal that the probe reads.
struct terminal_child {
    pid_t pid = -1;
    int master = -1;
    std::uint64_t started_ns = 0;
    std::string seen;  // the tail of its output, while looking for the banner
};

// Starts the command with an 80x`rows` pseudo-terminal as its terminal.
terminal_child spawn_in_terminal(const std::vector<std::string>& command, unsigned short rows = TERMINAL_ROWS) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = TERMINAL_COLS;
    terminal_child child;
    child.started_ns = now_ns();
    child.pid = forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid < 0) fail("forkpty");
    if (child.pid == 0) {
        setenv("TERM", "xterm", 1);
        exec_command(command);
    }
    if (fcntl(child.master, F_SETFL, fcntl(child.master, F_GETFL) | O_NONBLOCK) < 0) fail("fcntl");
    return child;
}

// Reads what the terminal has; returns the byte count (0: nothing, -1: the
// child has closed its side).
ssize_t read_terminal(terminal_child& child, bool keep) {
    char buf[BANNER_WINDOW];
    ssize_t total = 0;
    for (;;) {
        const ssize_t n = read(child.master, buf, sizeof buf);
        if (n > 0) {
            total += n;
            if (keep) {
                child.seen.append(buf, static_cast<std::size_t>(n));
                if (child.seen.size() > BANNER_WINDOW) child.seen.erase(0, child.seen.size() - BANNER_WINDOW);
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return total;
        return total > 0 ? total : -1;
    }
}

// Waits up to `timeout_ns` for terminal output; returns the time the first
// byte was seen, or 0.
std::uint64_t wait_output(terminal_child& child, std::uint64_t timeout_ns, bool keep) {
    const std::uint64_t deadline = now_ns() + timeout_ns;
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        const std::uint64_t now = now_ns();
        if (now >= deadline) return 0;
        const int wait_ms = static_cast<int>((deadline - now) / NS_PER_MS) + 1;
        const int r = poll(&p, 1, wait_ms);
        const std::uint64_t seen_ns = now_ns();
        if (r < 0 && errno != EINTR) fail("poll");
        if (r > 0) {
            const ssize_t n = read_terminal(child, keep);
            if (n > 0) return seen_ns;
            if (n < 0) return 0;
        }
    }
}

// Reads the terminal until it has been quiet for `quiet_ms`.
void drain_until_quiet(terminal_child& child, int quiet_ms) {
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        const int r = poll(&p, 1, quiet_ms);
        if (r == 0) return;
        if (r < 0 && errno != EINTR) fail("poll");
        if (r > 0 && read_terminal(child, false) < 0) return;
    }
}

// Keeps the terminal read until `deadline_ns`, so that the child never
// blocks on its output.
void drain_until(terminal_child& child, std::uint64_t deadline_ns) {
    for (;;) {
        const std::uint64_t now = now_ns();
        if (now >= deadline_ns) return;
        pollfd p{child.master, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>((deadline_ns - now) / NS_PER_MS) + 1);
        if (r < 0 && errno != EINTR) fail("poll");
        if (r > 0 && read_terminal(child, false) < 0) return;
    }
}

// Time from the exec to the banner's text on the terminal, or 0.
std::uint64_t wait_banner(terminal_child& child, const std::string& banner) {
    const std::uint64_t deadline = child.started_ns + BANNER_TIMEOUT_NS;
    for (;;) {
        if (child.seen.find(banner) != std::string::npos) return now_ns() - child.started_ns;
        const std::uint64_t now = now_ns();
        if (now >= deadline) return 0;
        if (wait_output(child, deadline - now, true) == 0) return 0;
    }
}

// A figure of the child summed over its threads: `read` takes it from each
// thread's /proc file `name`.
std::uint64_t sum_over_threads(pid_t pid, const char* name, std::uint64_t (*read)(std::FILE*)) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    std::uint64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = tasks + "/" + entry->d_name + "/" + name;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            total += read(f);
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

// The first figure of a thread's schedstat: its CPU time in nanoseconds.
std::uint64_t read_cpu_ns(std::FILE* f) {
    unsigned long long ns = 0;
    return std::fscanf(f, "%llu", &ns) == 1 ? ns : 0;
}

// A thread's voluntary context switches from its status: its waits.
std::uint64_t read_waits(std::FILE* f) {
    char text[256];
    unsigned long long n = 0;
    while (std::fgets(text, sizeof text, f) != nullptr)
        if (std::sscanf(text, "voluntary_ctxt_switches: %llu", &n) == 1) return n;
    return 0;
}

// The processes `pid` has started, and theirs, from /proc's parent links.
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> links;  // (process, parent)
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* entry = readdir(dir)) {
            const pid_t p = std::atoi(entry->d_name);
            if (p <= 0) continue;
            const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
            std::FILE* f = std::fopen(path.c_str(), "r");
            if (f == nullptr) continue;
            char text[512];
            const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
            text[n] = '\0';
            // After the command's name in parentheses: the state, the parent.
            const char* close = std::strrchr(text, ')');
            int parent = 0;
            char state = 0;
            if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &parent) == 2)
                links.emplace_back(p, static_cast<pid_t>(parent));
        }
        closedir(dir);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents{pid};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto& [process, its_parent] : links) {
            if (its_parent != parent) continue;
            found.push_back(process);
            parents.push_back(process);
        }
    }
    return found;
}

// CPU time the child and the processes it started have used so far, summed
// over their threads.
std::uint64_t child_cpu_ns(pid_t pid) {
    std::uint64_t total = sum_over_threads(pid, "schedstat", read_cpu_ns);
    for (const pid_t p : descendants(pid)) total += sum_over_threads(p, "schedstat", read_cpu_ns);
    return total;
}

// The times the child has given up the processor to wait, summed over its
// threads: its wakes.
std::uint64_t child_wakes(pid_t pid) { return sum_over_threads(pid, "status", read_waits); }

// Asks the child to quit with SIGTERM (SIGKILL if it does not) and collects
// its status and resource use.
int stop_child(terminal_child& child, rusage& usage) {
    kill(child.pid, SIGTERM);
    const std::uint64_t deadline = now_ns() + EXIT_TIMEOUT_NS;
    int status = 0;
    for (;;) {
        const pid_t r = wait4(child.pid, &status, WNOHANG, &usage);
        if (r == child.pid) break;
        if (r < 0) fail("wait4");
        if (now_ns() >= deadline) {
            kill(child.pid, SIGKILL);
            if (wait4(child.pid, &status, 0, &usage) < 0) fail("wait4");
            break;
        }
        pollfd p{child.master, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) read_terminal(child, false);
    }
    close(child.master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- the receiver line ------------------------------------------------------

// A pseudo-terminal pair: the program opens `path`, the probe writes the
// receiver's bytes into `master`.
struct receiver_line {
    int master = -1;
    int slave = -1;  // kept open so that the line stays up between opens
    std::string path;
};

// Opens the pair, the far end in raw mode as a serial line would be.
receiver_line open_receiver_line() {
    receiver_line line;
    line.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) fail("posix_openpt");
    const char* name = ptsname(line.master);
    if (name == nullptr) fail("ptsname");
    line.path = name;
    line.slave = open(name, O_RDWR | O_NOCTTY);
    if (line.slave < 0) fail(name);
    termios raw{};
    if (tcgetattr(line.slave, &raw) != 0) fail("tcgetattr");
    cfmakeraw(&raw);
    if (tcsetattr(line.slave, TCSANOW, &raw) != 0) fail("tcsetattr");
    return line;
}

// Writes all of `data`.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail("write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// ---- the modes ----------------------------------------------------------------

// One run to its end: wall time, CPU time, peak memory, exit status.
int mode_run(const options& o) {
    const std::uint64_t start = now_ns();
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) exec_command(o.command);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) fail("wait4");
    const std::uint64_t wall = now_ns() - start;
    std::printf("wall_s=%.6f cpu_s=%.6f maxrss_kib=%ld status=%d\n", seconds(wall), cpu_seconds(usage), usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

// Exec to banner, over several runs: median and worst.
int mode_startup(const options& o) {
    std::vector<std::uint64_t> times;
    for (int i = 0; i < o.runs; ++i) {
        terminal_child child = spawn_in_terminal(o.command);
        const std::uint64_t t = wait_banner(child, o.banner);
        rusage usage{};
        stop_child(child, usage);
        if (t == 0) fail_message("no banner \"" + o.banner + "\" on the terminal");
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup_median_ms=%.3f startup_max_ms=%.3f runs=%d\n",
                static_cast<double>(times[times.size() / 2]) / NS_PER_MS, static_cast<double>(times.back()) / NS_PER_MS,
                o.runs);
    return 0;
}

// The receiver side of a fed line: `data` written into the line at a baud
// rate's pace, a chunk every so many milliseconds, from the start again at
// its end.
struct line_feeder {
    int fd = -1;
    std::string data;
    double bytes_per_ns = 0;
    std::uint64_t chunk_ns = 0;
    std::uint64_t started_ns = 0;
    std::uint64_t sent = 0;
    std::uint64_t next_ns = 0;
};

// Writes what is due by now and sets the time of the next chunk.
void feed_due(line_feeder& f) {
    const std::uint64_t now = now_ns();
    const auto due = static_cast<std::uint64_t>(static_cast<double>(now - f.started_ns) * f.bytes_per_ns);
    while (f.sent < due) {
        const std::size_t at = f.sent % f.data.size();
        const std::size_t n = std::min<std::uint64_t>(due - f.sent, f.data.size() - at);
        write_all(f.fd, f.data.data() + at, n);
        f.sent += n;
    }
    f.next_ns = now + f.chunk_ns;
}

// Keeps the terminal read and the line fed until `deadline_ns`.
void drain_and_feed_until(terminal_child& child, line_feeder* feeder, std::uint64_t deadline_ns) {
    if (feeder == nullptr) return drain_until(child, deadline_ns);
    for (;;) {
        const std::uint64_t now = now_ns();
        if (now >= deadline_ns) return;
        if (now >= feeder->next_ns) feed_due(*feeder);
        const std::uint64_t until = std::min(deadline_ns, feeder->next_ns);
        drain_until(child, until);
    }
}

// CPU time and wakes per second of running, from the banner on.
int mode_cost(const options& o) {
    receiver_line line;
    line_feeder feeder;
    const bool fed = !o.feed.empty();
    if (fed) {
        line = open_receiver_line();
        std::FILE* f = std::fopen(o.feed.c_str(), "rb");
        if (f == nullptr) fail(o.feed.c_str());
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) feeder.data.append(buf, n);
        std::fclose(f);
        if (feeder.data.empty()) fail_message(o.feed + " is empty");
        feeder.fd = line.master;
        // Ten bits a character: start, eight data bits, stop.
        feeder.bytes_per_ns = static_cast<double>(o.baud) / 10 / NS_PER_S;
        feeder.chunk_ns = static_cast<std::uint64_t>(o.chunk_ms) * NS_PER_MS;
    }
    terminal_child child = spawn_in_terminal(fed ? substitute(o.command, line.path) : o.command, o.rows);
    if (wait_banner(child, o.banner) == 0) fail_message("no banner \"" + o.banner + "\" on the terminal");
    feeder.started_ns = now_ns();
    line_feeder* feeding = fed ? &feeder : nullptr;
    drain_and_feed_until(child, feeding, now_ns() + NS_PER_S / 4);
    const std::uint64_t cpu0 = child_cpu_ns(child.pid);
    const std::uint64_t wakes0 = child_wakes(child.pid);
    const std::uint64_t t0 = now_ns();
    drain_and_feed_until(child, feeding, t0 + static_cast<std::uint64_t>(o.seconds * NS_PER_S));
    const std::uint64_t cpu1 = child_cpu_ns(child.pid);
    const std::uint64_t wakes1 = child_wakes(child.pid);
    const std::uint64_t t1 = now_ns();
    rusage usage{};
    const int status = stop_child(child, usage);
    if (fed) {
        close(line.master);
        close(line.slave);
    }
    const double share = static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
    std::printf("cpu_percent=%.4f cpu_s_per_min=%.4f wakes_per_s=%.2f measured_s=%.1f maxrss_kib=%ld status=%d\n",
                share * 100, share * 60, static_cast<double>(wakes1 - wakes0) / seconds(t1 - t0), seconds(t1 - t0),
                usage.ru_maxrss, status);
    return 0;
}

// One sentence's carriage return on `line` to the first byte on `child`'s
// terminal, or 0: the sentence's text first, given time to reach the
// reader, its echo (cat's) drained, then the carriage return.
std::uint64_t sentence_latency(terminal_child& child, const receiver_line& line, const char* body, std::size_t size) {
    write_all(line.master, body, size);
    // The sentence's text draws nothing; let it reach the program before
    // the carriage return that completes it.
    usleep(TEXT_SETTLE_US);
    drain_until_quiet(child, 0);
    const std::uint64_t sent = now_ns();
    write_all(line.master, "\r\n", 2);
    const std::uint64_t seen = wait_output(child, OUTPUT_TIMEOUT_NS, false);
    drain_until_quiet(child, QUIET_MS);
    return seen == 0 ? 0 : seen - sent;
}

// Sorted latencies: the one at quantile `q`.
std::uint64_t quantile(const std::vector<std::uint64_t>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

// Carriage return on the line to the first byte on the terminal, for
// every sentence: median, 99th percentile and worst; with the floor, the
// same of cat, a sentence of each in turn, and the program's figures above
// the floor's.
int mode_latency(const options& o) {
    receiver_line line = open_receiver_line();
    terminal_child child = spawn_in_terminal(substitute(o.command, line.path));
    if (wait_banner(child, o.banner) == 0) fail_message("no banner \"" + o.banner + "\" on the terminal");
    drain_until_quiet(child, QUIET_MS * 10);
    receiver_line floor_line;
    terminal_child floor_child;
    if (o.floor) {
        floor_line = open_receiver_line();
        floor_child = spawn_in_terminal({"sh", "-c", "echo READY; exec cat \"$1\"", "sh", floor_line.path});
        if (wait_banner(floor_child, "READY") == 0) fail_message("cat did not start");
        drain_until_quiet(floor_child, QUIET_MS * 10);
    }

    std::vector<std::uint64_t> latencies;
    std::vector<std::uint64_t> floors;
    latencies.reserve(static_cast<std::size_t>(o.sentences));
    int missed = 0;
    char body[128];
    for (int i = 0; i < o.sentences; ++i) {
        // A GGA with a new time each time, so that every sentence changes
        // the screen: the sentence log rewrites its row.
        const int n = std::snprintf(body, sizeof body,
                                    "$GPGGA,%06d,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", i % 1000000);
        const std::uint64_t t = sentence_latency(child, line, body, static_cast<std::size_t>(n));
        if (t == 0) {
            ++missed;
        } else {
            latencies.push_back(t);
        }
        if (o.floor) {
            const std::uint64_t f = sentence_latency(floor_child, floor_line, body, static_cast<std::size_t>(n));
            if (f != 0) floors.push_back(f);
        }
    }
    rusage usage{};
    const int status = stop_child(child, usage);
    close(line.master);
    close(line.slave);
    if (latencies.empty()) fail_message("no terminal output after any sentence");
    std::sort(latencies.begin(), latencies.end());
    std::printf("latency_median_us=%.1f latency_p99_us=%.1f latency_max_us=%.1f sentences=%zu missed=%d "
                "maxrss_kib=%ld status=%d",
                micros(quantile(latencies, 0.5)), micros(quantile(latencies, 0.99)), micros(latencies.back()),
                latencies.size(), missed, usage.ru_maxrss, status);
    if (o.floor) {
        rusage floor_usage{};
        stop_child(floor_child, floor_usage);
        close(floor_line.master);
        close(floor_line.slave);
        if (floors.empty()) fail_message("no output of cat after any sentence");
        std::sort(floors.begin(), floors.end());
        const auto above = [&](double q) { return micros(quantile(latencies, q)) - micros(quantile(floors, q)); };
        std::printf(" floor_median_us=%.1f floor_p99_us=%.1f above_median_us=%.1f above_p99_us=%.1f",
                    micros(quantile(floors, 0.5)), micros(quantile(floors, 0.99)), above(0.5), above(0.99));
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse_options(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    if (o.mode == "run") return mode_run(o);
    if (o.mode == "startup") return mode_startup(o);
    if (o.mode == "cost") return mode_cost(o);
    if (o.mode == "latency") return mode_latency(o);
    fail_message("unknown mode " + o.mode);
}
