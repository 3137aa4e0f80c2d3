// The receiver line's dialect adapter over any byte stream. The first byte
// chooses the size of the pieces the stream arrives in and when the line
// goes quiet; the rest is the stream. The adapter must take every byte,
// never hold more than its buffers, and give out everything at the end;
// a stream without "$" must come out as it went in, line ends completed;
// and every whole sentence with a good checksum other than a GSV must come
// out whole and good, so that nothing was put in the middle of one.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "lines/dialect.h"
#include "nmea0183/nmea0183.h"

namespace {

// Bytes fed at a time: one, a few, a line's worth, a large read.
constexpr std::array<std::size_t, 4> PIECES = {1, 7, 83, 4096};
constexpr unsigned PIECE_BITS = 0x03;
// Every how many pieces the line goes quiet (0: never).
constexpr unsigned QUIET_SHIFT = 2;
constexpr unsigned QUIET_BITS = 0x07;

dialect_adapter adapter;
// What came out, for the check of a stream without sentences.
std::uint8_t out[1 << 17];

// The sentences from "$" to a line end, with no "$" between, whose checksum
// is good, GSVs aside (those are merged).
std::size_t good_sentences(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t TYPE_AT = 3;
    std::size_t count = 0;
    std::size_t start = SIZE_MAX;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '$') {
            start = i;
        } else if ((b == '\r' || b == '\n') && start != SIZE_MAX) {
            const auto* text = reinterpret_cast<const char*>(bytes + start);
            const std::size_t length = i - start;
            const bool gsv =
                length > TYPE_AT + 3 && text[TYPE_AT] == 'G' && text[TYPE_AT + 1] == 'S' && text[TYPE_AT + 2] == 'V';
            if (!gsv && nmea0183::checksum_verdict_of(text, length) == nmea0183::checksum_verdict::good) ++count;
            start = SIZE_MAX;
        }
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = PIECES[data[0] & PIECE_BITS];
    const unsigned quiet_every = (data[0] >> QUIET_SHIFT) & QUIET_BITS;
    ++data;
    --size;
    adapter = dialect_adapter{};
    std::size_t out_length = 0;
    bool has_start = false;
    const auto take_output = [&] {
        check(adapter.output_size() <= DIALECT_OUT_CAPACITY, "output within its buffer");
        for (std::size_t i = 0; i < adapter.output_size(); ++i)
            if (out_length < sizeof out) out[out_length++] = adapter.output()[i];
        adapter.consume(adapter.output_size());
    };
    std::size_t at = 0;
    unsigned pieces = 0;
    while (at < size) {
        std::size_t n = size - at < piece ? size - at : piece;
        for (std::size_t i = 0; i < n; ++i) has_start = has_start || data[at + i] == '$';
        while (n > 0) {
            const std::size_t taken = adapter.feed(data + at, n);
            check(taken > 0 || adapter.output_size() > 0, "bytes taken or output waiting");
            at += taken;
            n -= taken;
            take_output();
        }
        if (quiet_every != 0 && ++pieces % quiet_every == 0) {
            adapter.quiet();
            take_output();
        }
    }
    adapter.flush_all();
    take_output();
    check(!adapter.holds_anything(), "nothing held after the end");
    if (out_length < sizeof out)
        // At least as many: a lone "$" of the stream can make noise that the
        // adapter took out (a gathered GSV) into a sentence after it.
        check(good_sentences(out, out_length) >= good_sentences(data, size), "every good sentence comes out whole");

    if (!has_start && out_length < sizeof out) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
                check(o < out_length && out[o] == '\r', "a CR before a lone LF");
                ++o;
            }
            check(o < out_length && out[o] == data[i], "bytes outside sentences unchanged");
            ++o;
        }
        check(o == out_length, "nothing added outside sentences");
    }
    return 0;
}
