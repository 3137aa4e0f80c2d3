// Reading a headless run's script: events, escapes and key names.
#include "host/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "host/escape.h"
#include "machine/keyboard.h"
#include "nmea0183/nmea0183.h"

namespace {

// The largest number that code: and ext: accept. It keeps the casts to std::uint8_t in
// key_from_name from dropping bits.
constexpr std::uint16_t MAX_KEY_CODE = 255;
constexpr int HEX_DIGITS_OF_BYTE = 2;
constexpr int HEX_BASE = 16;
constexpr int DECIMAL_BASE = 10;
constexpr std::size_t SCRIPT_READ_CHUNK = 64 * 1024;
// A word of the script quoted in a message is cut after this many bytes.
constexpr std::size_t QUOTED_WORD_MAX = 40;

// Folds only A to Z, by hand, so the result does not hang on the locale; other bytes must match
// exactly. The sizes must agree too, so a mere prefix of a name is no match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// A decimal number, or hexadecimal after 0x, within 0..max.
bool parse_number(std::string_view text, unsigned max, unsigned& value) {
    unsigned base = DECIMAL_BASE;
    // The size test leaves a bare "0x" to the decimal reading, where the x is refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = HEX_BASE;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        // One digit reader serves both bases; the test against `base` is what refuses letters in a
        // decimal: in "1F" the F is 15, not below 10.
        const int digit = nmea0183::hex_digit_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
        value = value * base + static_cast<unsigned>(digit);
        // Tested after each digit, so a long number stops before `value` can wrap: with a max of
        // 255, "300" goes 3, 30, 300 and fails there. `value` is then left changed, and callers
        // must not use it.
        if (value > max) return false;
    }
    return true;
}

// Names stand without their SIG prefix, which parse_event takes off before it compares.
struct named_signal {
    std::string_view name;
    int signum;
};
constexpr std::array<named_signal, 5> script_signals = {{
    {"INT", SIGINT},
    {"TERM", SIGTERM},
    {"ILL", SIGILL},
    {"SEGV", SIGSEGV},
    {"ABRT", SIGABRT},
}};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, not a copy, so it lasts only as long as that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Reads the file at `path` into `out`, refusing one longer than `limit`.
// Not for a file that may block: the script is read before the machine runs.
bool read_bounded_file(const std::string& path, std::size_t limit, std::string& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read " + escape_controls(path) + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    char chunk[SCRIPT_READ_CHUNK];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = "cannot read " + escape_controls(path) + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        // Counted as the bytes arrive and before they are appended, so `out` never grows past
        // `limit`; a file of exactly `limit` bytes passes.
        if (out.size() + static_cast<std::size_t>(r) > limit) {
            error = escape_controls(path) + ": longer than " + std::to_string(limit) + " bytes";
            ::close(fd);
            return false;
        }
        out.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return true;
}

// The size of the regular file at `path`, which the run will stream; false
// with the problem for one that is missing, unreadable or not a regular
// file (a device or a pipe could hold the run).
bool streamable_file(const std::string& path, std::size_t& size, std::string& problem) {
    // Without O_NONBLOCK the open itself would wait on a FIFO that has no writer, before fstat
    // could tell that it is no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        problem = "cannot read " + escape_controls(path) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    if (!S_ISREG(info.st_mode)) {
        // A directory can be opened for reading, so it gets this far; it is given the system's own
        // wording.
        problem = "cannot read " + escape_controls(path) + ": " +
                  (S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    size = static_cast<std::size_t>(info.st_size);
    return true;
}

// Parses the rest of one event line; `problem` says what is wrong.
bool parse_event(std::string_view command, std::string_view rest, const std::string& folder, script_timeline& out,
                 script_event& event, std::string& problem) {
    // Here `rest` is not trimmed, as blanks at either end of the text are bytes to send. For each
    // kind with data, `first` and `count` tell where it lies in the timeline's shared lists.
    if (command == "rx" || command == "rx-burst") {
        event.kind = command == "rx" ? script_kind::rx : script_kind::rx_burst;
        if (rest.empty()) {
            problem = std::string(command) + " needs the text to send";
            return false;
        }
        // Decoded apart first, so that a bad escape adds nothing to the timeline. The count is of
        // decoded bytes: the five characters A\r\n make 3.
        std::vector<std::uint8_t> bytes;
        if (!unescape_text(rest, bytes, problem)) return false;
        event.first = out.bytes.size();
        event.count = bytes.size();
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (command == "rxfile") {
        const std::string_view path = trim(rest);
        if (path.empty()) {
            problem = "rxfile needs a path";
            return false;
        }
        std::string full(path);
        // A relative path is taken from the script's folder: "day.log" in a script under "runs"
        // becomes "runs/day.log". With an empty folder it stays relative to the working directory.
        if (full.front() != '/' && !folder.empty()) full = folder + "/" + full;
        event.kind = script_kind::rx_file;
        // For a file, `count` is its size in bytes at this moment, while `first` is its index in
        // `out.files`; the content is not read here.
        if (!streamable_file(full, event.count, problem)) return false;
        event.first = out.files.size();
        out.files.push_back(std::move(full));
        return true;
    }
    if (command == "key" || command == "keys") {
        event.kind = script_kind::keys;
        event.first = out.keys.size();
        event.count = 0;
        std::string_view names = trim(rest);
        // `names` starts with a non-blank on every turn, so each turn takes at least one character
        // and the loop ends.
        while (!names.empty()) {
            std::size_t end = 0;
            while (end < names.size() && !is_blank(names[end])) ++end;
            const std::string_view name = names.substr(0, end);
            std::uint16_t word = 0;
            if (!key_from_name(name, word)) {
                problem = "unknown key '" + escape_controls(name, QUOTED_WORD_MAX) + "'";
                return false;
            }
            // Words are appended as they are read, so a later bad name leaves earlier ones behind.
            // No event refers to them, since script_parse stops at the first problem.
            out.keys.push_back(word);
            ++event.count;
            names = trim(names.substr(end));
        }
        if (event.count == 0) {
            problem = std::string(command) + " needs a key name";
            return false;
        }
        if (command == "key" && event.count > 1) {
            problem = "key takes one key name; keys takes several";
            return false;
        }
        if (event.count > SCRIPT_MAX_KEYS) {
            const std::string most = std::to_string(SCRIPT_MAX_KEYS);
            problem = "more than " + most + " keys at once; the keyboard buffer holds " + most;
            return false;
        }
        return true;
    }
    if (command == "signal") {
        event.kind = script_kind::signal;
        std::string_view name = trim(rest);
        // "SIGTERM" and "TERM" are the same, but case counts: "term" is unknown. The message below
        // quotes the name as written, prefix included.
        if (name.substr(0, 3) == "SIG") name.remove_prefix(3);
        for (const named_signal& s : script_signals) {
            if (name == s.name) {
                event.signum = s.signum;
                return true;
            }
        }
        problem =
            "unknown signal '" + escape_controls(trim(rest), QUOTED_WORD_MAX) + "' (INT, TERM, ILL, SEGV or ABRT)";
        return false;
    }
    problem =
        "unknown event '" + escape_controls(command, QUOTED_WORD_MAX) + "' (rx, rxfile, rx-burst, key, keys or signal)";
    return false;
}

}  // namespace

// Tries the forms in turn: one character, a name of the table, Alt- and a letter, then code: and
// ext: with a number. `key` is written only on success.
bool key_from_name(std::string_view name, std::uint16_t& key) {
    if (name.size() == 1) {
        const char c = name[0];
        // Space and control characters have no one-character form, and bytes above '~' are refused
        // whether char is signed or not.
        if (c <= ' ' || c > '~') return false;
        key = machine_keyboard::keystroke(machine_keyboard::char_scan(c), static_cast<std::uint8_t>(c));
        return true;
    }
    for (const machine_keyboard::named_key& k : machine_keyboard::NAMED_KEYS) {
        if (equal_ignoring_case(name, k.name)) {
            key = k.word;
            return true;
        }
    }
    if (name.size() == 5 && equal_ignoring_case(name.substr(0, 4), "Alt-")) {
        char letter = name[4];
        // Folded to lower case, so "Alt-Q" and "alt-q" give the same key word.
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter < 'a' || letter > 'z') return false;
        key = machine_keyboard::extended(machine_keyboard::char_scan(letter));
        return true;
    }
    unsigned value = 0;
    if (name.substr(0, 5) == "code:") {
        if (!parse_number(name.substr(5), MAX_KEY_CODE, value) || value == 0) return false;
        const char c = static_cast<char>(value);
        // Only a printable character has a scan code looked up: code:65 gets that of 'A', while
        // code:13, code:32 and code:200 get 0.
        key = machine_keyboard::keystroke(c > ' ' && c <= '~' ? machine_keyboard::char_scan(c) : 0,
                                          static_cast<std::uint8_t>(value));
        return true;
    }
    if (name.substr(0, 4) == "ext:") {
        // Unlike code:, a 0 is accepted here.
        if (!parse_number(name.substr(4), MAX_KEY_CODE, value)) return false;
        key = machine_keyboard::extended(static_cast<std::uint8_t>(value));
        return true;
    }
    return false;
}

// Appends to `out` without clearing it; on failure the bytes decoded so far stay there. Bytes
// other than a backslash pass unchanged.
bool unescape_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& problem) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        if (i + 1 == text.size()) {
            problem = "the text ends in a lone backslash";
            return false;
        }
        const char e = text[++i];
        switch (e) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            // The bounds are tested before each digit is read; a digit past the end counts as -1,
            // so a cut-off \x4 gets the same message as a wrong digit.
            const int high = i + 1 < text.size() ? nmea0183::hex_digit_value(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? nmea0183::hex_digit_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                problem = "\\x needs two hex digits";
                return false;
            }
            // For \x1B this is 1 * 16 + 11 = 27.
            out.push_back(static_cast<std::uint8_t>(high * HEX_BASE + low));
            // Ends on the second digit, and the loop's own step moves past it. Exactly two digits
            // are taken: \x412 is the byte 0x41 and then the character 2.
            i += HEX_DIGITS_OF_BYTE;
            break;
        }
        default:
            problem = "unknown escape '\\" + escape_controls(std::string_view(&e, 1)) + "' (\\r \\n \\t \\\\ \\xHH)";
            return false;
        }
    }
    return true;
}

// Cuts the text into lines and turns each into one event, in the script's order. It stops at the
// first bad line, with `out` holding what came before, so a caller must drop `out` on false.
bool script_parse(std::string_view text, std::string_view name, const std::string& folder, script_timeline& out,
                  std::string& error) {
    out = script_timeline{};
    int line_number = 0;
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so that messages and events carry
        // the line's number in the file.
        ++line_number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A script written with CRLF line ends: the CR is the line end's.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        // Only leading blanks were cut from `line`, as trailing ones may belong to an rx text. A #
        // further along the line is ordinary text.
        if (trim(line).empty() || line.front() == '#') continue;

        std::size_t command_end = 0;
        while (command_end < line.size() && !is_blank(line[command_end])) ++command_end;
        const std::string_view command = line.substr(0, command_end);
        // The text starts after the one blank that ends the event's name.
        const std::string_view rest = command_end < line.size() ? line.substr(command_end + 1) : std::string_view{};

        // The kind is a placeholder: parse_event sets the real one for each command it knows.
        script_event event{script_kind::rx, line_number, 0, 0, 0};
        std::string problem;
        if (!parse_event(command, rest, folder, out, event, problem)) {
            error = escape_controls(name) + ":" + std::to_string(line_number) + ": " + problem;
            return false;
        }
        out.events.push_back(event);
    }
    return true;
}

bool script_load(const char* path, script_timeline& out, std::string& error) {
    std::string text;
    if (!read_bounded_file(path, SCRIPT_MAX_BYTES, text, error)) return false;
    std::string folder(path);
    const std::size_t slash = folder.rfind('/');
    // "runs/a.txt" gives "runs" and "a.txt" gives an empty folder; for "/a.txt" the slash itself
    // is kept, as an empty folder would mean the working directory.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
    return script_parse(text, path, folder, out, error);
}
