// The observer, the fix it follows and the GPX track together, over any
// byte stream: the bytes go through observer_feed, in pieces of a size the
// first byte chooses, with a track open on a file of the fuzzer's own; at
// the close the file must be a whole document (the header first, the
// closing tags last) with no time of day beyond 23:59:60.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/observer.h"
#include "host/output_files.h"
#include "host/track.h"

namespace {

// Bytes fed at a time: one, a few, a line's worth, a large read.
constexpr std::array<int, 4> PIECES = {1, 7, 83, 4096};
constexpr unsigned PIECE_BITS = 0x03;
constexpr char HEADER[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" ";
constexpr char CLOSING[] = "</trk>\n</gpx>\n";
constexpr std::size_t FILE_MAX = 1 << 22;

// The track's file, made once in the temporary folder and removed at exit.
const char* track_path() {
    static std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/nmeamon-fuzz-track-XXXXXX";
        const int fd = ::mkstemp(name.data());
        check(fd >= 0, "a file for the track");
        ::close(fd);
        std::atexit([] { ::unlink(track_path()); });
        return name;
    }();
    return path.c_str();
}

std::string read_track() {
    std::string text;
    const int fd = ::open(track_path(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "the track can be read back");
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < FILE_MAX;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int piece = PIECES[data[0] & PIECE_BITS];
    ++data;
    --size;
    output_files_reset();
    observer_reset();
    static const char* const lines[] = {"file:fuzz.log"};
    std::string error;
    check(track_open(track_path(), lines, 1, error), "the track opens");
    for (std::size_t at = 0; at < size;) {
        const int n = static_cast<int>(size - at < static_cast<std::size_t>(piece) ? size - at : piece);
        observer_feed(data + at, n);
        at += static_cast<std::size_t>(n);
    }
    track_close();
    const std::string text = read_track();
    check(text.compare(0, sizeof HEADER - 1, HEADER) == 0, "the track starts with its header");
    check(text.size() >= sizeof CLOSING - 1 &&
              text.compare(text.size() - (sizeof CLOSING - 1), std::string::npos, CLOSING) == 0,
          "the track ends with its closing tags");
    check(text.find("T24:") == std::string::npos, "no time of day 24:00:00");
    check(text.find("nan") == std::string::npos && text.find("inf") == std::string::npos, "numbers are numbers");
    return 0;
}
