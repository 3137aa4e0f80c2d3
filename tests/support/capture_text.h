// Captures written for a test: sentences with their checksums, a capture
// of whole seconds at a chosen load, and captures with notes; and a capture
// reader that keeps what it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lines/file_line.h"

// `body` with "$", its checksum and CR LF.
inline std::string checked_line(const std::string& body) {
    int sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

// The RMC of UTC `hhmmss`.
inline std::string rmc_at(const std::string& hhmmss) {
    return checked_line("GPRMC," + hhmmss + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
}

// "hhmmss" of `second` seconds after 12:00:00 (within 12 hours).
inline std::string noon_plus(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", 12 + second / 3600 % 12, second / 60 % 60, second % 60);
    return text;
}

// One second of a receiver: the RMC of its time (or, `timed` false, a TXT of
// the same length), then TXT sentences without a time up to `bytes` in all.
inline std::string capture_second(int second, std::size_t bytes, bool timed = true) {
    std::string text = rmc_at(noon_plus(second));
    if (!timed) text = checked_line("GPTXT,01,01,02," + std::string(text.size() - 21, 'T'));
    while (text.size() < bytes) {
        const std::size_t left = bytes - text.size();
        // The shortest TXT is 21 bytes: what is left after one is never less.
        const std::size_t filler = left >= 92 ? 50 : left >= 21 ? left - 21 : 0;
        text += checked_line("GPTXT,01,01,01," + std::string(filler, 'x'));
    }
    return text;
}

// `capture` without its notes: the lines that begin with "#", each with
// its line end (CR, LF or CR LF).
inline std::string without_notes(const std::string& capture) {
    std::string out;
    for (std::size_t at = 0; at < capture.size();) {
        std::size_t end = capture.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = capture.size();
        else
            end += capture.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        if (capture[at] != '#') out.append(capture, at, end - at);
        at = end;
    }
    return out;
}

// Captures with notes, and what a replay hands over of them.
struct note_case {
    const char* name;
    std::string capture;
    std::string replayed;
};
inline std::vector<note_case> note_cases() {
    const std::string long_note = "# " + std::string(100'000, 'n') + "\r\n";
    return {
        {"notes with each line end, the first line one", "# a\r\n$GPGGA,1\r\n#b\n$GPRMC,2\n#c\r$GPGSA,3\r\n",
         "$GPGGA,1\r\n$GPRMC,2\n$GPGSA,3\r\n"},
        {"a # inside a line is no note", "$GPTXT,#1\r\n x#y\r\n", "$GPTXT,#1\r\n x#y\r\n"},
        {"notes one after another, the last without a line end", "$GPGGA,1\r\n#a\r\n#b\r\r\n#c", "$GPGGA,1\r\n\r\n"},
        {"a note longer than any buffer", "$A,1\r\n" + long_note + "$B,2\r\n", "$A,1\r\n$B,2\r\n"},
    };
}

// What a capture reader was given.
struct kept_reader final : capture_reader {
    std::string bytes;
    int ends = 0;
    void read(const std::uint8_t* data, std::size_t count) override {
        bytes.append(reinterpret_cast<const char*>(data), count);
    }
    void read_to_end() override { ++ends; }
};
