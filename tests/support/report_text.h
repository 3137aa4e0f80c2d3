// The capture report's tests' text: the report that the report's own code
// gives for a capture, to compare a run of the built program with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/report.h"
#include "tests/support/files.h"

// The report of `bytes` read as a capture named `name`, in reads of
// `chunk` bytes; `whole` when the reading came to the capture's end.
inline std::string report_of_bytes(const std::string& bytes, const char* name = "t.log", bool whole = true,
                                   std::size_t chunk = 7) {
    capture_report report;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        report.read(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(chunk, bytes.size() - at));
    if (whole) report.read_to_end();
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    report.print(out, name);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// A report without its receiver problems section, which tests of their own
// check: the sections before it.
inline std::string before_problems(const std::string& report) {
    const std::size_t at = report.find("\n  receiver problems\n");
    return at == std::string::npos ? report : report.substr(0, at + 1);
}

// The report of the capture at `path`.
inline std::string report_of(const std::string& path) { return report_of_bytes(read_file(path), path.c_str()); }
