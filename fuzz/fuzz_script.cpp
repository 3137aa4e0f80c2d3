// The headless run's script reader with any text. A script that reads must
// describe itself soundly: every event's bytes and keys inside the
// timeline, at most a keyboard buffer's worth of keys per event, a known
// signal, line numbers that only grow. A script that does not read must
// say where. "rxfile" may name only files of a scratch folder that holds
// one short capture; inputs that reach out of it are not run.
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/script.h"

namespace {

constexpr const char* SCRIPT_NAME = "fuzz.script";
constexpr const char* CAPTURE_NAME = "capture.log";
constexpr const char* CAPTURE_TEXT = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

std::string folder;

// A blank between an event's name and its text.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True when some line is an "rxfile" whose path has a "/": an absolute
// path, or one that leaves the scratch folder.
bool reaches_out(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        std::size_t command_end = 0;
        while (command_end < line.size() && !is_blank(line[command_end])) ++command_end;
        if (line.substr(0, command_end) == "rxfile" && line.substr(command_end).find('/') != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// One of the signals a script may send.
bool known_signal(int signum) {
    return signum == SIGINT || signum == SIGTERM || signum == SIGILL || signum == SIGSEGV || signum == SIGABRT;
}

// The timeline of a script that was read.
void check_timeline(const script_timeline& t) {
    int last_line = 0;
    for (const script_event& e : t.events) {
        check(e.line_number > last_line, "events in the order of their lines");
        last_line = e.line_number;
        switch (e.kind) {
        case script_kind::rx:
        case script_kind::rx_burst:
            check(e.first <= t.bytes.size() && e.count <= t.bytes.size() - e.first, "bytes inside the timeline");
            break;
        case script_kind::rx_file:
            check(e.first < t.files.size(), "files inside the timeline");
            break;
        case script_kind::keys:
            check(e.first <= t.keys.size() && e.count <= t.keys.size() - e.first, "keys inside the timeline");
            check(e.count >= 1 && e.count <= SCRIPT_MAX_KEYS, "one to fifteen keys per event");
            break;
        case script_kind::signal:
            check(known_signal(e.signum), "a signal the script knows");
            break;
        }
    }
}

// Removes the scratch folder when the fuzzer ends.
void remove_folder() {
    unlink((folder + "/" + CAPTURE_NAME).c_str());
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/nmeamon-fuzz-script-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    folder = pattern;
    const std::string capture = folder + "/" + CAPTURE_NAME;
    std::FILE* f = std::fopen(capture.c_str(), "wb");
    if (f == nullptr || std::fputs(CAPTURE_TEXT, f) < 0 || std::fclose(f) != 0) {
        std::perror(capture.c_str());
        std::abort();
    }
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (reaches_out(text)) return -1;
    script_timeline timeline;
    std::string error;
    if (script_parse(text, SCRIPT_NAME, folder, timeline, error)) {
        check_timeline(timeline);
    } else {
        check(error.rfind(std::string(SCRIPT_NAME) + ":", 0) == 0, "an error names the script and its line");
    }
    return 0;
}
