// The page and data files of the run: kept epochs, written whole.
#include "host/run_files.h"
#include "host/exit_status.h"
#include "host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/data_files.h"
#include "host/machine_log.h"
#include "host/observer.h"
#include "host/page.h"
#include "host/run_data.h"
#include "machine/clock.h"
#include "host/run.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

constexpr std::size_t NAME_SIZE = 256;
// A write may take at most this share of the time between two.
constexpr std::uint64_t WRITE_SHARE = 20;

using run_file = run_files_state::run_file;

int csv_writer(int fd, const run_data& data, const run_summary&, const run_context&) { return write_csv(fd, data); }

// Each file's option and writer, in the order of the run's files.
struct run_file_kind {
    const char* option;
    run_files_state::writer write;
};
constexpr std::array<run_file_kind, RUN_FILES> RUN_FILE_KINDS = {{
    {.option = "--html", .write = write_page},
    {.option = "--json", .write = write_json},
    {.option = "--csv", .write = csv_writer},
}};

// The run files' part of the run.
run_files_state& state() { return the_run.files; }

void run_files_epoch(const nmea0183::epoch& e) { state().kept.add(e); }

// "COM1 file:drive.log": the port the program drives and what is wired to it.
std::string source_text() {
    const uart_state* u = machine_driven_uart();
    const int index = u == nullptr ? 0 : static_cast<int>(u - uarts);
    const char* line = index < state().line_text_count ? state().line_texts[index] : nullptr;
    char name[NAME_SIZE];
    std::snprintf(name, sizeof name, "COM%d%s%s", index + 1, line != nullptr ? " " : "", line != nullptr ? line : "");
    return name;
}

run_context context_now() {
    run_context c;
    c.source = source_text();
    for (int i = 0; i < observer_talker_count(); ++i) c.talkers.emplace_back(observer_talker(i));
    c.health = observer_health();
    c.problems = &observer_problems();
    return c;
}

// A file's writing failed: it stops and says why, once.
void fail(run_file& f, int reason) {
    f.failure = reason;
    ::close(f.fd);
    f.fd = -1;
    machine_log("%s: %s: %s; not written", f.option, f.path, std::strerror(reason));
}

// Writes `f` in place: from its start, the rest cut off.
int write_in_place(run_file& f, const run_summary& s, const run_context& c) {
    if (f.regular && (::ftruncate(f.fd, 0) != 0 || ::lseek(f.fd, 0, SEEK_SET) < 0)) return errno;
    return f.write(f.fd, state().kept, s, c);
}

// Writes `f` beside its path and renames it over it; in place when no file
// can be made beside it.
int replace_whole(run_file& f, const run_summary& s, const run_context& c) {
    const char* slash = std::strrchr(f.path, '/');
    std::string temp =
        slash == nullptr ? std::string() : std::string(f.path, static_cast<std::size_t>(slash - f.path) + 1);
    temp += ".";
    temp += slash == nullptr ? f.path : slash + 1;
    temp += ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return write_in_place(f, s, c);
    int result = f.write(fd, state().kept, s, c);
    if (result == 0 && ::fchmod(fd, f.mode) != 0) result = errno;
    if (::close(fd) != 0 && result == 0 && errno != EINTR) result = errno;
    if (result == 0 && ::rename(temp.c_str(), f.path) != 0) result = errno;
    if (result != 0) ::unlink(temp.c_str());
    return result;
}

// Writes the files open; `last` at the end of the run, when the FIFOs and
// devices get theirs too.
void write_files(bool last) {
    const run_summary s = summarize(state().kept);
    const run_context c = context_now();
    for (run_file& f : state().files) {
        if (f.fd < 0 || (!f.regular && !last)) continue;
        const int result = f.regular ? replace_whole(f, s, c) : write_in_place(f, s, c);
        if (result != 0) fail(f, result);
    }
    state().written_epochs = state().kept.epochs().size();
}

}  // namespace

bool run_files_open(const char* html, const char* json, const char* csv, const char* const* lines, int line_count,
                    bool live_run, std::string& error) {
    run_files_close();
    const char* paths[] = {html, json, csv};
    for (std::size_t i = 0; i < state().files.size(); ++i) {
        run_file& f = state().files[i];
        f.option = RUN_FILE_KINDS[i].option;
        f.write = RUN_FILE_KINDS[i].write;
        f.path = paths[i];
        f.failure = 0;
        if (f.path == nullptr) continue;
        f.fd = open_output_fd(f.option, f.path, false, error);
        if (f.fd < 0) return false;
        struct stat st {};
        f.regular = ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
        f.mode = st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
        // A FIFO or a device is written without waiting on its reader.
        if (!f.regular) (void)::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) | O_NONBLOCK);
    }
    state().line_texts = lines;
    state().line_text_count = line_count;
    state().live = live_run;
    state().started = false;
    state().written_epochs = 0;
    state().next_write_ns = 0;
    if (run_files_active()) observer_listen(run_files_epoch);
    return true;
}

void run_files_start() {
    state().started = run_files_active();
    state().next_write_ns = machine_now() + the_run.config.files_interval_ns;
}

bool run_files_active() {
    return std::any_of(state().files.begin(), state().files.end(), [](const run_file& f) { return f.fd >= 0; });
}

void run_files_tick() {
    if (!state().live || !state().started || state().kept.epochs().size() == state().written_epochs) return;
    const std::uint64_t now = machine_now();
    if (now < state().next_write_ns) return;
    write_files(false);
    const std::uint64_t took = machine_now() - now;
    state().next_write_ns = now + std::max(the_run.config.files_interval_ns, WRITE_SHARE * took);
}

void run_files_close() {
    if (state().started) write_files(true);
    state().started = false;
    for (run_file& f : state().files) {
        if (f.fd >= 0 && ::close(f.fd) != 0 && errno != EINTR) f.failure = errno;
        f.fd = -1;
        if (f.failure == EAGAIN) {
            std::fprintf(stderr, "%s: %s=%s: the reader does not keep up: not written whole\n", program_name, f.option,
                         f.path);
            run_output_failed();
        } else if (f.failure != 0) {
            std::fprintf(stderr, "%s: %s\n", program_name, output_problem(f.option, f.path, f.failure).c_str());
            run_output_failed();
        }
        f.failure = 0;
        f.path = nullptr;
    }
    state().kept.clear();
}
