// The capture report over any bytes: read in pieces of a size the first
// byte chooses, to its end or not as the first byte says, then printed.
// The report prints nothing of the capture raw: every byte of its text is
// printable or a line end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "host/report.h"

namespace {

// Bytes read at a time: one, a few, a line's worth, a large read.
constexpr std::array<std::size_t, 4> PIECES = {1, 7, 83, 4096};
constexpr unsigned PIECE_BITS = 0x03;
constexpr unsigned TO_END_BIT = 0x04;
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = PIECES[data[0] & PIECE_BITS];
    const bool to_end = (data[0] & TO_END_BIT) != 0;
    ++data;
    --size;
    capture_report report;
    for (std::size_t at = 0; at < size; at += piece) report.read(data + at, size - at < piece ? size - at : piece);
    if (to_end) report.read_to_end();
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&text, &length);
    check(out != nullptr, "a stream for the report");
    report.print(out, "fuzz.log");
    std::fclose(out);
    check(length > 0, "the report says something");
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        check(c == '\n' || (c >= FIRST_PRINTABLE && c != DELETE), "nothing of the capture printed raw");
    }
    std::free(text);
    return 0;
}
