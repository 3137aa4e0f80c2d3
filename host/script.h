// A headless run's script: a timeline of events, one a line, read at boot.
//
//   rx TEXT          the receiver sends TEXT (escapes \r \n \t \\ \xHH)
//   rxfile PATH      the receiver sends the file's bytes (relative to the script),
//                    a regular file, read as the line takes them
//   rx-burst TEXT    as rx, all bytes in one wake
//   key NAME         one keystroke
//   keys NAME ...    several keystrokes, waiting at once
//   signal NAME      INT, TERM, ILL, SEGV or ABRT, as a request
//
// Blank lines and lines starting with # are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class script_kind : std::uint8_t { rx, rx_burst, rx_file, keys, signal };

struct script_event {
    script_kind kind;
    int line_number;
    std::size_t first;  // rx, rx_burst: into bytes; rx_file: into files; keys: into keys
    std::size_t count;  // rx_file: the file's size when the script was read
    int signum;         // signal
};

struct script_timeline {
    std::vector<script_event> events;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> keys;
    // The rxfile paths, streamed when their event comes.
    std::vector<std::string> files;
};

// The longest script file read; a longer one is refused.
constexpr std::size_t SCRIPT_MAX_BYTES = 4 * 1024 * 1024;

// The BIOS keyboard buffer's capacity: the most keys one event may leave waiting.
constexpr std::size_t SCRIPT_MAX_KEYS = 15;

// Parses `text`; `name` names it in messages ("NAME:LINE: problem") and
// rxfile paths are relative to `folder`. On failure `error` holds the message.
bool script_parse(std::string_view text, std::string_view name, const std::string& folder, script_timeline& out,
                  std::string& error);
// Reads and parses the script file at `path`, of at most SCRIPT_MAX_BYTES.
bool script_load(const char* path, script_timeline& out, std::string& error);

// The keystroke word (scan code << 8 | character code) of a key name.
bool key_from_name(std::string_view name, std::uint16_t& key);
// The bytes of `text` with its C escapes resolved; false with the problem in
// `problem` for a bad escape.
bool unescape_text(std::string_view text, std::vector<std::uint8_t>& out, std::string& problem);
