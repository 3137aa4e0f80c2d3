// The GPX track: the sentences of each second gathered into one epoch, a
// point written for each epoch with a fix. The file is whole at every
// moment: the whole empty document goes in first, each point is written
// with the closing tags after it where the last closing tags began, and a
// write cut short (a full disk, a file-size limit) is undone by putting
// the old closing tags back behind the last whole point. A file that
// cannot seek (a FIFO) gets the points as they come, through a bounded
// buffer that never waits on its reader, and the closing tags at the end.
#include "host/track.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/machine_log.h"
#include "host/output_sink.h"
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
// More seconds than this between two fixes is a gap: a new segment.
constexpr std::int64_t GAP_SECONDS = 5;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// A time of day this far before the one the last date came with is taken
// as the next day's.
constexpr std::int64_t DAY_ROLLOVER_MS = nmea0183::MS_PER_DAY / 2;

// What the sentences of one second say.
struct epoch {
    bool open = false;
    std::int64_t second = -1;  // of the day
    std::int64_t utc_ms = -1;  // of the first sentence
    nmea0183::utc_date date = {};
    bool has_rmc = false, rmc_fix = false, rmc_position = false;
    double rmc_latitude = 0, rmc_longitude = 0;
    bool has_gga = false, gga_fix = false, gga_position = false;
    double gga_latitude = 0, gga_longitude = 0;
    nmea0183::fix_kind gga_kind = nmea0183::fix_kind::none;
    int satellites = -1;
    bool has_hdop = false, has_altitude = false;
    double hdop = 0, altitude = 0;
};

// The track's state (writer: the functions below, on the machine's thread;
// the fault path only reads it).
int track_fd = -1;
int failure = 0;
const char* path_text = nullptr;
const char* const* line_texts = nullptr;
int line_text_count = 0;
bool seekable = false;
bool regular = false;  // a regular file, which can be cut (not /dev/null)
off_t body_end = 0;
// The closing tags the file ends with, after body_end (a file that seeks).
const char* tail_in_file = nullptr;
// The writer of a file that cannot seek.
output_sink stream_sink;
bool named = false;
bool segment_open = false;
bool gap_pending = false;
std::int64_t last_point = 0;  // seconds since 1970 of the last point written
nmea0183::utc_date last_date = {};
std::int64_t last_date_ms = -1;
epoch pending;

// Days since 1970-01-01 of a civil date.
constexpr std::int64_t days_from_civil(nmea0183::utc_date d) {
    const int y = d.year - (d.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}
static_assert(days_from_civil({1970, 1, 1}) == 0 && days_from_civil({2000, 3, 1}) == 11017);

// Writes `count` bytes in full at `offset` of a file that seeks; false with
// errno set on a failure.
bool write_all(const char* data, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t r = ::pwrite(track_fd, data, count, offset);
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
    if (!write_all(tail, length, body_end)) return false;
    if (regular && ::ftruncate(track_fd, body_end + static_cast<off_t>(length)) != 0) return false;
    tail_in_file = tail;
    return true;
}

// A write failed: the track stops and says why, once. A file that seeks is
// given back the closing tags it had behind its last whole point, over
// what the failed write left (bytes the file held already, so a full disk
// or a size limit takes them back), or at worst is cut to that point.
void fail(int reason) {
    failure = reason;
    if (seekable && (tail_in_file == nullptr || !end_with(tail_in_file)) && regular)
        (void)::ftruncate(track_fd, body_end);
    ::close(track_fd);
    track_fd = -1;
    machine_log("gpx: %s: %s; track stopped", path_text, std::strerror(reason));
}

// The closing tags after the points so far.
const char* closing() { return segment_open ? SEGMENT_AND_TRACK_END : TRACK_END; }

// Adds `piece` (a point, with the tags that open or close a segment before
// it) after the points so far, the closing tags after it.
void write_piece(const char* piece, std::size_t length) {
    if (track_fd < 0) return;
    if (!seekable) {
        sink_write(stream_sink, piece, length);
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
    if (!write_all(out, length + tail_length, body_end)) {
        fail(errno);
        return;
    }
    body_end += static_cast<off_t>(length);
    tail_in_file = tail;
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
    const char* line = index < line_text_count ? line_texts[index] : nullptr;
    std::snprintf(name, sizeof name, "COM%d%s%s", index + 1, line != nullptr ? " " : "", line != nullptr ? line : "");
    char escaped[NAME_SIZE];
    xml_escape(name, escaped, sizeof escaped);
    const int n = std::snprintf(buf, size, "<name>%s</name>\n", escaped);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// The date of a time of day `utc_ms` that came without one.
nmea0183::utc_date date_of(std::int64_t utc_ms) {
    if (!last_date.known()) return {};
    return utc_ms + DAY_ROLLOVER_MS < last_date_ms ? nmea0183::next_day(last_date) : last_date;
}

// The epoch is over: its point, when it had a fix.
void finish(epoch& e) {
    if (!e.open) return;
    e.open = false;
    const bool fix = e.has_rmc ? e.rmc_fix : e.gga_fix;
    const bool position = e.rmc_position || e.gga_position;
    const nmea0183::utc_date date = e.date.known() ? e.date : date_of(e.utc_ms);
    if (!fix || !position || !date.known()) {
        gap_pending = true;
        return;
    }
    const std::int64_t at = days_from_civil(date) * SECONDS_PER_DAY + e.second;
    if (at - last_point > GAP_SECONDS || at <= last_point) gap_pending = true;
    last_point = at;

    char piece[PIECE_SIZE];
    std::size_t used = 0;
    const auto add = [&](const char* format, auto... values) {
        if (used >= sizeof piece) return;
        const int n = std::snprintf(piece + used, sizeof piece - used, format, values...);
        if (n > 0) used += static_cast<std::size_t>(n);
    };
    if (!named) {
        used += name_text(piece, sizeof piece);
        named = true;
    }
    if (segment_open && gap_pending) {
        add("%s", SEGMENT_END);
        segment_open = false;
    }
    if (!segment_open) add("%s", SEGMENT_START);
    gap_pending = false;
    const double latitude = e.rmc_position ? e.rmc_latitude : e.gga_latitude;
    const double longitude = e.rmc_position ? e.rmc_longitude : e.gga_longitude;
    add("<trkpt lat=\"%.8f\" lon=\"%.8f\">", latitude, longitude);
    const bool gga = e.has_gga && e.gga_fix;
    if (gga && e.has_altitude) add("<ele>%.1f</ele>", e.altitude);
    const std::int64_t ms = e.utc_ms % nmea0183::MS_PER_SECOND;
    add("<time>%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
        static_cast<int>(e.second / nmea0183::SECONDS_PER_HOUR),
        static_cast<int>(e.second / nmea0183::SECONDS_PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
        static_cast<int>(e.second % nmea0183::SECONDS_PER_MINUTE));
    if (ms != 0) add(".%03d", static_cast<int>(ms));
    add("%s", "Z</time>");
    if (gga) {
        using nmea0183::fix_kind;
        if (e.gga_kind == fix_kind::dgps) add("%s", "<fix>dgps</fix>");
        if (e.gga_kind == fix_kind::pps) add("%s", "<fix>pps</fix>");
        if (e.satellites >= 0) add("<sat>%d</sat>", e.satellites);
        if (e.has_hdop) add("<hdop>%.1f</hdop>", e.hdop);
    }
    add("%s", "</trkpt>\n");
    if (used >= sizeof piece) used = sizeof piece - 1;
    // The closing tags that follow are those of an open segment.
    segment_open = true;
    write_piece(piece, used);
}

}  // namespace

bool track_open(const char* path, const char* const* lines, int line_count, std::string& error) {
    track_close();
    failure = 0;
    // The track is the last output claimed: its whole empty document can go
    // in at once, over what the file held, which is then cut off, so that
    // the file is never empty, not even at the start.
    const int fd = open_output_fd_in_place("--gpx", path, error);
    if (fd < 0) return false;
    track_fd = fd;
    path_text = path;
    line_texts = lines;
    line_text_count = line_count;
    seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    struct stat st {};
    regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    body_end = 0;
    tail_in_file = nullptr;
    named = false;
    segment_open = false;
    gap_pending = false;
    last_point = 0;
    last_date = {};
    last_date_ms = -1;
    pending = {};
    stream_sink.failure = 0;
    if (!seekable) {
        sink_open(stream_sink, fd, "--gpx", path, nullptr);
        sink_write(stream_sink, HEADER, sizeof HEADER - 1);
    } else if (!end_with(EMPTY_DOCUMENT)) {
        fail(errno);
    } else {
        body_end = sizeof HEADER - 1;
        tail_in_file = TRACK_END;
    }
    return true;
}

bool track_active() { return track_fd >= 0; }

void track_sentence(const nmea0183::fix_report& r) {
    if (track_fd < 0 || r.utc_ms < 0) return;
    if (r.date.known()) {
        last_date = r.date;
        last_date_ms = r.utc_ms;
    }
    const std::int64_t second = r.utc_ms / nmea0183::MS_PER_SECOND;
    if (pending.open && pending.second != second) finish(pending);
    if (!pending.open) {
        pending = {};
        pending.open = true;
        pending.second = second;
        pending.utc_ms = r.utc_ms;
    }
    if (r.date.known() && !pending.date.known()) pending.date = r.date;
    switch (r.type) {
    case nmea0183::fix_sentence::rmc:
        if (pending.has_rmc) return;
        pending.has_rmc = true;
        pending.rmc_fix = r.says_fix;
        pending.rmc_position = r.says_fix && r.has_position;
        pending.rmc_latitude = r.latitude;
        pending.rmc_longitude = r.longitude;
        return;
    case nmea0183::fix_sentence::gga:
        if (pending.has_gga) return;
        pending.has_gga = true;
        pending.gga_fix = r.says_fix;
        pending.gga_position = r.says_fix && r.has_position;
        pending.gga_latitude = r.latitude;
        pending.gga_longitude = r.longitude;
        pending.gga_kind = r.kind;
        pending.satellites = r.satellites;
        pending.has_hdop = r.has_hdop;
        pending.hdop = r.hdop;
        pending.has_altitude = r.has_altitude;
        pending.altitude = r.altitude;
        return;
    default:
        return;
    }
}

void track_close() {
    if (track_fd >= 0) finish(pending);
    if (track_fd >= 0 && !seekable) {
        sink_write(stream_sink, closing(), std::strlen(closing()));
        // The sink says its own problems.
        (void)sink_close(stream_sink);
        track_fd = -1;
    }
    if (track_fd >= 0 && ::close(track_fd) != 0 && errno != EINTR) failure = errno;
    track_fd = -1;
    if (failure != 0) {
        std::fprintf(stderr, "%s: %s\n", program_name, output_problem("--gpx", path_text, failure).c_str());
        machine_output_failed();
    }
    failure = 0;
    path_text = nullptr;
}

void track_emergency_close() {
    if (track_fd < 0 || seekable) return;
    sink_emergency_flush(stream_sink);
    const char* tail = closing();
    (void)!::write(track_fd, tail, std::strlen(tail));
}

int track_failure() { return failure != 0 ? failure : stream_sink.failure; }
