// The dialect adapter's tests' text: sentences with their checksums, the
// adapter's output for a stream, the sentences of a text, the captures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lines/dialect.h"
#include "nmea0183/nmea0183.h"

// "$" BODY "*HH" CR LF with the checksum of BODY, XORed with `wrong_by`.
inline std::string sentence(const std::string& body, std::uint8_t wrong_by = 0) {
    const std::uint8_t sum = static_cast<std::uint8_t>(nmea0183::checksum(body.c_str()) ^ wrong_by);
    return "$" + body + "*" + nmea0183::hex_digit(sum >> 4) + nmea0183::hex_digit(sum) + "\r\n";
}

// Everything the adapter gives for `input`, fed in pieces of `piece` bytes,
// then everything it still holds.
inline std::string adapt(const std::string& input, std::size_t piece = 4096) {
    static dialect_adapter adapter;
    adapter = dialect_adapter{};
    std::string out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t n = std::min(piece, input.size() - at);
        std::size_t taken = 0;
        while (taken < n) {
            taken += adapter.feed(data + at + taken, n - taken);
            out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
            adapter.consume(adapter.output_size());
        }
        at += n;
    }
    adapter.flush_all();
    out.append(reinterpret_cast<const char*>(adapter.output()), adapter.output_size());
    return out;
}

// The sentences of `text` that start with `header` (from the last "$" of
// their line), without their line ends.
inline std::vector<std::string> sentences_of(const std::string& text, const std::string& header) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.rfind('$');
        if (start != std::string::npos && line.compare(start, header.size(), header) == 0)
            found.push_back(line.substr(start));
    }
    return found;
}

// A capture of the corpus.
inline std::filesystem::path corpus(const std::string& name) {
    return std::filesystem::path(NMEAMON_CORPUS_DIR) / name;
}

// `text` with a carriage return before every line feed that lacks one.
inline std::string with_cr_lf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// An RMC body of a receiver's talker, without its talker.
inline const std::string RMC_BODY = "RMC,223845.00,A,3806.63006,N,12237.61538,W,0.018,,110720,,,D,V";
