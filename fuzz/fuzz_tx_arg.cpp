// The command script's argument: any text, read as the first command-line
// argument is read, against the rule it follows: blanks and tabs skipped,
// an optional sign, decimal digits up to the first other character, 32-bit
// arithmetic that wraps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "monitor/core/monitor_state.h"

namespace {

// The value the rule gives for `text`.
std::int32_t expected_value(const char* text) {
    std::size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t magnitude = 0;
    while (text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10U + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    return static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The argument on the heap with nothing behind its NUL, so that reading
    // past its end is caught.
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const std::int32_t got = read_tx_arg(text.get());
    const std::int32_t want = expected_value(text.get());
    if (got != want) {
        std::fprintf(stderr, "read_tx_arg gave %d, the rule gives %d\n", got, want);
        std::abort();
    }
    if (read_tx_arg(nullptr) != 0) {
        std::fprintf(stderr, "read_tx_arg without an argument is not 0\n");
        std::abort();
    }
    return 0;
}
