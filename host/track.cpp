// The GPX track: a point written for each epoch of the observer with a
// fix. The file is whole at every moment: the whole empty document goes in
// first, each point is written with the closing tags after it where the
// last closing tags began, and a write cut short (a full disk, a file-size
// limit) is undone by putting the old closing tags back behind the last
// whole point. A file that cannot seek (a FIFO) gets the points as they
// come, through a bounded buffer that never waits on its reader, and the
// closing tags at the end.
#include "host/track.h"
#include "host/exit_status.h"
#include "host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "host/observer.h"
#include "host/output_sink.h"
#include "host/run.h"
#include "machine/machine.h"
#include "machine/uart.h"

namespace {

constexpr char HEADER[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<gpx version=\"1.1\" creator=\"nmeamon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                          "<trk>\n";
constexpr char SEGMENT_START[] = "<trkseg>\n";
constexpr char SEGMENT_END[] = "</trkseg>\n";
constexpr char TRACK_END[] = "</trk>\n</gpx>\n";
constexpr char SEGMENT_AND_TRACK_END[] = "</trkseg>\n</trk>\n</gpx>\n";
// The document before the first point: whole, and empty.
constexpr char EMPTY_DOCUMENT[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"nmeamon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<trk>\n</trk>\n</gpx>\n";
static_assert(sizeof EMPTY_DOCUMENT == sizeof HEADER + sizeof TRACK_END - 1);
constexpr std::size_t PIECE_SIZE = 1024;
constexpr std::size_t NAME_SIZE = 256;
// More than this between two fixes, by the receiver's clock, is a gap: a new segment.
constexpr std::int64_t GAP_MS = 5'000;

// The track's part of the run.
track_state& state() { return the_run.track; }

// Writes `count` bytes in full at `offset` of a file that seeks; false with
// errno set on a failure.
bool write_all(const char* data, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t r = ::pwrite(state().track_fd, data, count, offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        data += r;
        offset += r;
        count -= static_cast<std::size_t>(r);
    }
    return true;
}

// The file ends after `tail` written at body_end: what lay beyond goes.
bool end_with(const char* tail) {
    const std::size_t length = std::strlen(tail);
    if (!write_all(tail, length, state().body_end)) return false;
    if (state().regular && ::ftruncate(state().track_fd, state().body_end + static_cast<off_t>(length)) != 0)
        return false;
    state().tail_in_file = tail;
    return true;
}

// A write failed: the track stops and says why, once. A file that seeks is
// given back the closing tags it had behind its last whole point, over
// what the failed write left (bytes the file held already, so a full disk
// or a size limit takes them back), or at worst is cut to that point.
void fail(int reason) {
    state().failure = reason;
    if (state().seekable && (state().tail_in_file == nullptr || !end_with(state().tail_in_file)) && state().regular)
        (void)::ftruncate(state().track_fd, state().body_end);
    ::close(state().track_fd);
    state().track_fd = -1;
    machine_log("gpx: %s: %s; track stopped", state().path_text, std::strerror(reason));
}

// The closing tags after the points so far.
const char* closing() { return state().segment_open ? SEGMENT_AND_TRACK_END : TRACK_END; }

// Adds `piece` (a point, with the tags that open or close a segment before
// it) after the points so far, the closing tags after it.
void write_piece(const char* piece, std::size_t length) {
    if (state().track_fd < 0) return;
    if (!state().seekable) {
        sink_write(state().stream_sink, piece, length);
        return;
    }
    // The piece and the closing tags after it in one write over the old
    // closing tags, so that the file is whole before and after it, even to
    // a kill that lands between two writes; a write cut short is undone by
    // fail(), which puts the old closing tags back.
    const char* tail = closing();
    const std::size_t tail_length = std::strlen(tail);
    char out[PIECE_SIZE + sizeof SEGMENT_AND_TRACK_END];
    if (length > PIECE_SIZE) length = PIECE_SIZE;
    std::memcpy(out, piece, length);
    std::memcpy(out + length, tail, tail_length);
    if (!write_all(out, length + tail_length, state().body_end)) {
        fail(errno);
        return;
    }
    state().body_end += static_cast<off_t>(length);
    state().tail_in_file = tail;
}

// `text` as XML character data: the five special characters escaped,
// control bytes and bytes that are not UTF-8 as "?".
void xml_escape(const char* text, char* buf, std::size_t size) {
    std::size_t used = 0;
    const auto put = [&](const char* s, std::size_t n) {
        if (used + n >= size) return false;
        std::memcpy(buf + used, s, n);
        used += n;
        return true;
    };
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != '\0';) {
        const unsigned char c = *p;
        bool room = true;
        if (c == '&')
            room = put("&amp;", 5);
        else if (c == '<')
            room = put("&lt;", 4);
        else if (c == '>')
            room = put("&gt;", 4);
        else if (c == '"')
            room = put("&quot;", 6);
        else if (c == '\'')
            room = put("&apos;", 6);
        else if (c >= 0x20 && c < 0x7F)
            room = put(reinterpret_cast<const char*>(p), 1);
        else if (c >= 0xC2 && c <= 0xF4) {
            // A lead byte and its continuation bytes, whole or not at all.
            const std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            std::size_t k = 1;
            while (k < n && (p[k] & 0xC0) == 0x80) ++k;
            if (k == n) {
                room = put(reinterpret_cast<const char*>(p), n);
                p += n;
                if (!room) break;
                continue;
            }
            room = put("?", 1);
        } else {
            room = put("?", 1);
        }
        if (!room) break;
        ++p;
    }
    buf[used] = '\0';
}

// "<name>COM1 file:drive.log</name>": the track named after the port the
// program drives and what is wired to it.
std::size_t name_text(char* buf, std::size_t size) {
    const uart_state* u = machine_driven_uart();
    const int index = u == nullptr ? 0 : static_cast<int>(u - uarts);
    char name[NAME_SIZE];
    const char* line = index < state().line_text_count ? state().line_texts[index] : nullptr;
    std::snprintf(name, sizeof name, "COM%d%s%s", index + 1, line != nullptr ? " " : "", line != nullptr ? line : "");
    char escaped[NAME_SIZE];
    xml_escape(name, escaped, sizeof escaped);
    const int n = std::snprintf(buf, size, "<name>%s</name>\n", escaped);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// The epoch is over: its point, when it had a fix with a position and a date.
void track_epoch(const nmea0183::epoch& e) {
    if (state().track_fd < 0) return;
    if (!e.reported) return;
    if (!e.valid || !e.has_position || !e.date.known() || e.utc_ms < 0) {
        state().gap_pending = true;
        return;
    }
    if (state().last_point_ms < 0 || e.clock_ms - state().last_point_ms > GAP_MS || e.clock_ms <= state().last_point_ms)
        state().gap_pending = true;
    state().last_point_ms = e.clock_ms;

    char piece[PIECE_SIZE];
    std::size_t used = 0;
    const auto add = [&](const char* format, auto... values) {
        if (used >= sizeof piece) return;
        const int n = std::snprintf(piece + used, sizeof piece - used, format, values...);
        if (n > 0) used += static_cast<std::size_t>(n);
    };
    if (!state().named) {
        used += name_text(piece, sizeof piece);
        state().named = true;
    }
    if (state().segment_open && state().gap_pending) {
        add("%s", SEGMENT_END);
        state().segment_open = false;
    }
    if (!state().segment_open) add("%s", SEGMENT_START);
    state().gap_pending = false;
    // GPX's longitudes run from -180 up to but not including 180.
    const double longitude =
        e.longitude >= nmea0183::MAX_LONGITUDE ? e.longitude - 2 * nmea0183::MAX_LONGITUDE : e.longitude;
    add("<trkpt lat=\"%.*f\" lon=\"%.*f\">", e.position_decimals, e.latitude, e.position_decimals, longitude);
    if (e.altitude.known) add("<ele>%s</ele>", e.altitude.text.data());
    char time[32];
    nmea0183::utc_time_text(e.date, e.utc_ms, time, sizeof time);
    add("<time>%s</time>", time);
    using nmea0183::fix_kind;
    if (e.kind == fix_kind::dgps) add("%s", "<fix>dgps</fix>");
    if (e.kind == fix_kind::pps) add("%s", "<fix>pps</fix>");
    if (e.used >= 0) add("<sat>%d</sat>", e.used);
    if (e.hdop.known) add("<hdop>%s</hdop>", e.hdop.text.data());
    if (e.vdop.known) add("<vdop>%s</vdop>", e.vdop.text.data());
    if (e.pdop.known) add("<pdop>%s</pdop>", e.pdop.text.data());
    add("%s", "</trkpt>\n");
    if (used >= sizeof piece) used = sizeof piece - 1;
    // The closing tags that follow are those of an open segment.
    state().segment_open = true;
    write_piece(piece, used);
}

}  // namespace

bool track_open(const char* path, const char* const* lines, int line_count, std::string& error) {
    track_close();
    state().failure = 0;
    // The track is the last output claimed: its whole empty document can go
    // in at once, over what the file held, which is then cut off, so that
    // the file is never empty, not even at the start.
    const int fd = open_output_fd_in_place("--gpx", path, error);
    if (fd < 0) return false;
    state().track_fd = fd;
    state().path_text = path;
    state().line_texts = lines;
    state().line_text_count = line_count;
    state().seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    struct stat st {};
    state().regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    state().body_end = 0;
    state().tail_in_file = nullptr;
    state().named = false;
    state().segment_open = false;
    state().gap_pending = false;
    state().last_point_ms = -1;
    observer_listen(track_epoch);
    state().stream_sink.failure = 0;
    if (!state().seekable) {
        sink_open(state().stream_sink, fd, "--gpx", path, nullptr);
        sink_write(state().stream_sink, HEADER, sizeof HEADER - 1);
    } else if (!end_with(EMPTY_DOCUMENT)) {
        fail(errno);
    } else {
        state().body_end = sizeof HEADER - 1;
        state().tail_in_file = TRACK_END;
    }
    return true;
}

bool track_active() { return state().track_fd >= 0; }

void track_close() {
    if (state().track_fd >= 0 && !state().seekable) {
        sink_write(state().stream_sink, closing(), std::strlen(closing()));
        // The sink says its own problems.
        (void)sink_close(state().stream_sink);
        state().track_fd = -1;
    }
    if (state().track_fd >= 0 && ::close(state().track_fd) != 0 && errno != EINTR) state().failure = errno;
    state().track_fd = -1;
    if (state().failure != 0) {
        std::fprintf(stderr, "%s: %s\n", program_name,
                     output_problem("--gpx", state().path_text, state().failure).c_str());
        run_output_failed();
    }
    state().failure = 0;
    state().path_text = nullptr;
}

void track_emergency_close() {
    if (state().track_fd < 0 || state().seekable) return;
    sink_emergency_flush(state().stream_sink);
    const char* tail = closing();
    (void)!::write(state().track_fd, tail, std::strlen(tail));
}

int track_failure() { return state().failure != 0 ? state().failure : state().stream_sink.failure; }
