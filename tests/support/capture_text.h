// Captures written for a test: sentences with their checksums, and a capture
// of whole seconds at a chosen load.
#pragma once

#include <cstdio>
#include <string>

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
