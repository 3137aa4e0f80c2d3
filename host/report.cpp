// The capture report: one pass over a capture through a fixed buffer, into
// fixed tables, then a plain summary.
#include "host/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "lines/capture_clock.h"
#include "nmea0183/nmea0183.h"

namespace {

constexpr std::string_view CAPTURE_PREFIX = "file:";
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;
// The longest sentence read for its fields; longer ones are counted only.
constexpr std::size_t SENTENCE_SIZE = 256;
// Rows of the table; sentences of further kinds share its last row.
constexpr std::size_t ROWS = 96;
constexpr std::size_t TALKER_SIZE = 4;  // "!AI" and the NUL
constexpr std::size_t TYPE_SIZE = 8;    // up to 7 letters of the rest of the address
// The name of the last row once the table is full.
constexpr std::string_view OVERFLOW_TALKER = "*";
constexpr std::string_view OVERFLOW_TYPE = "others";
// The load is measured against 4800 baud 8N1: ten bits a byte.
constexpr std::uint64_t REFERENCE_BAUD = 4800;
constexpr std::uint64_t BITS_PER_BYTE_8N1 = 10;
constexpr std::uint64_t REFERENCE_BYTES_PER_SECOND = REFERENCE_BAUD / BITS_PER_BYTE_8N1;
constexpr std::uint64_t PERCENT = 100;
constexpr int MAX_PRN = 1023;
constexpr std::size_t NUMBER_DIGITS = 4;  // the longest number field read (a year)
constexpr char PROPRIETARY_TALKER = 'P';
constexpr std::size_t MAKER_LENGTH = 3;
constexpr std::size_t TYPE_LENGTH = 3;
// Fields of the sentences read.
constexpr int RMC_STATUS = 2;
constexpr int RMC_DATE = 9;
constexpr std::size_t RMC_DATE_DIGITS = 6;  // ddmmyy
constexpr int GGA_QUALITY = 6;
constexpr int ZDA_DAY = 2;
constexpr int ZDA_MONTH = 3;
constexpr int ZDA_YEAR = 4;
constexpr int GSV_FIRST_SATELLITE = 4;
constexpr int GSV_FIELDS_PER_SATELLITE = 4;
constexpr int GSV_MAX_SATELLITES = 8;  // groups read in one sentence, padding included
// Two-digit years of RMC: below this they are 20yy, else 19yy.
constexpr int CENTURY_PIVOT = 80;
constexpr int YEAR_2000 = 2000;
constexpr int YEAR_1900 = 1900;
constexpr int DATE_YEAR_SCALE = 10000;  // a date is yyyymmdd
constexpr int DATE_MONTH_SCALE = 100;
constexpr int MONTHS = 12;
constexpr int DAYS = 31;
constexpr std::int64_t HALF_DAY_MS = nmea0183::MS_PER_DAY / 2;

enum class constellation : std::uint8_t { gps, sbas, glonass, galileo, beidou, qzss, navic, other };
constexpr std::size_t CONSTELLATIONS = 8;
constexpr std::array<const char*, CONSTELLATIONS> CONSTELLATION_NAMES = {"GPS",    "SBAS", "GLONASS", "Galileo",
                                                                         "BeiDou", "QZSS", "NavIC",   "other"};

// The constellation of a satellite number in a GP or GN list (NMEA 0183
// numbering, with the extensions receivers use).
struct number_range {
    int first;
    int last;
    constellation system;
};
constexpr std::array<number_range, 7> NUMBER_SYSTEMS = {{
    {1, 32, constellation::gps},
    {33, 64, constellation::sbas},
    {65, 96, constellation::glonass},
    {120, 158, constellation::sbas},
    {193, 200, constellation::qzss},
    {201, 264, constellation::beidou},
    {301, 336, constellation::galileo},
}};

// One row of the table: a talker and type with its checksum counts.
struct row {
    char talker[TALKER_SIZE];
    char type[TYPE_SIZE];
    std::uint64_t count;
    std::uint64_t good;
    std::uint64_t bad;
    std::uint64_t none;
};

// The whole summary of one capture.
struct summary {
    std::array<row, ROWS> rows;
    std::size_t row_count;
    std::uint64_t bytes;
    std::int64_t first_ms, last_ms, previous_ms;
    int first_date, last_date;  // yyyymmdd, 0 when none seen
    // The first date belongs to the first time, and the last to the last,
    // unless midnight passed between them.
    bool midnight_before_first_date, midnight_after_last_date;
    std::int64_t largest_gap_ms, gap_after_ms;
    std::int64_t capture_seconds;  // 0 until the first time
    std::uint64_t rmc_a, rmc_v, gga_fix, gga_no_fix;
    std::array<std::bitset<MAX_PRN + 1>, CONSTELLATIONS> satellites;
};

// One report at a time, in static storage (writer: report_capture_file).
summary current;
nmea0183::sentence_reader<SENTENCE_SIZE> reader;
std::array<std::uint8_t, READ_BUFFER_SIZE> read_buffer;

// The paths of the file: lines to report (writer: report_watch).
std::array<const char*, MACHINE_PORTS> watched = {};

// The value of a field of decimal digits, or -1.
int field_number(nmea0183::field_view f) {
    if (f.length == 0 || f.length > NUMBER_DIGITS) return -1;
    int value = 0;
    for (std::size_t i = 0; i < f.length; ++i) {
        if (!nmea0183::is_digit(f.text[i])) return -1;
        value = value * 10 + (f.text[i] - '0');
    }
    return value;
}

// Copies `length` characters of `text`, as many as fit, into `out` with a NUL.
void copy_text(char* out, std::size_t size, const char* text, std::size_t length) {
    const std::size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The row for the sentence's address; the last row takes any overflow.
row& row_of(const char* text, std::size_t length) {
    const nmea0183::field_view address = nmea0183::field_at(text, length, nmea0183::ADDRESS_FIELD);
    char talker[TALKER_SIZE] = "-";
    char type[TYPE_SIZE] = "-";
    const bool encapsulated = text[0] == nmea0183::ENCAPSULATED_START;
    const std::size_t mark = encapsulated ? 1 : 0;
    if (encapsulated) talker[0] = nmea0183::ENCAPSULATED_START;
    if (address.length > 0 && !encapsulated && address.text[0] == PROPRIETARY_TALKER) {
        copy_text(talker, sizeof talker, address.text, 1);
        if (address.length > 1)
            copy_text(type, sizeof type, address.text + 1, std::min(address.length - 1, MAKER_LENGTH));
    } else if (address.length > 0) {
        const std::size_t split = std::min(address.length, nmea0183::TALKER_LENGTH);
        copy_text(talker + mark, sizeof talker - mark, address.text, split);
        if (address.length > split) copy_text(type, sizeof type, address.text + split, address.length - split);
    }
    for (std::size_t i = 0; i < current.row_count; ++i) {
        row& r = current.rows[i];
        if (std::strcmp(r.talker, talker) == 0 && std::strcmp(r.type, type) == 0) return r;
    }
    if (current.row_count == ROWS) return current.rows[ROWS - 1];
    row& r = current.rows[current.row_count++];
    if (current.row_count == ROWS) {
        copy_text(talker, sizeof talker, OVERFLOW_TALKER.data(), OVERFLOW_TALKER.size());
        copy_text(type, sizeof type, OVERFLOW_TYPE.data(), OVERFLOW_TYPE.size());
    }
    r = row{};
    std::memcpy(r.talker, talker, sizeof talker);
    std::memcpy(r.type, type, sizeof type);
    return r;
}

// True when the sentence's type (after a two-letter talker) is `type`.
bool is_type(const char* text, std::size_t length, const char* type) {
    const nmea0183::field_view address = nmea0183::field_at(text, length, nmea0183::ADDRESS_FIELD);
    return text[0] == nmea0183::START && address.length == nmea0183::TALKER_LENGTH + TYPE_LENGTH &&
           address.text[0] != PROPRIETARY_TALKER &&
           std::memcmp(address.text + nmea0183::TALKER_LENGTH, type, TYPE_LENGTH) == 0;
}

// A date from its day, month and year, or 0 when it is not one.
int make_date(int day, int month, int year) {
    if (day < 1 || day > DAYS || month < 1 || month > MONTHS || year < 0) return 0;
    return year * DATE_YEAR_SCALE + month * DATE_MONTH_SCALE + day;
}

// The date an RMC or ZDA gives, or 0.
int date_of(const char* text, std::size_t length) {
    if (is_type(text, length, "RMC")) {
        const nmea0183::field_view f = nmea0183::field_at(text, length, RMC_DATE);
        if (f.length != RMC_DATE_DIGITS) return 0;
        const int day = nmea0183::two_digits(f.text), month = nmea0183::two_digits(f.text + 2);
        const int yy = nmea0183::two_digits(f.text + 4);
        if (yy < 0) return 0;
        return make_date(day, month, yy < CENTURY_PIVOT ? YEAR_2000 + yy : YEAR_1900 + yy);
    }
    if (is_type(text, length, "ZDA"))
        return make_date(field_number(nmea0183::field_at(text, length, ZDA_DAY)),
                         field_number(nmea0183::field_at(text, length, ZDA_MONTH)),
                         field_number(nmea0183::field_at(text, length, ZDA_YEAR)));
    return 0;
}

// A UTC time: the span, the gaps and the capture's seconds.
void note_time(std::int64_t ms) {
    if (current.first_ms < 0) {
        current.first_ms = current.last_ms = current.previous_ms = ms;
        current.capture_seconds = 1;
        return;
    }
    if (ms == current.previous_ms) return;
    const std::int64_t gap =
        ((ms - current.previous_ms) % nmea0183::MS_PER_DAY + nmea0183::MS_PER_DAY) % nmea0183::MS_PER_DAY;
    if (gap < HALF_DAY_MS && gap > current.largest_gap_ms) {
        current.largest_gap_ms = gap;
        current.gap_after_ms = current.previous_ms;
    }
    const capture_step step = capture_step_between(current.previous_ms, ms);
    if (step.kind != capture_step_kind::late && step.kind != capture_step_kind::same && ms < current.previous_ms) {
        if (current.first_date == 0) current.midnight_before_first_date = true;
        current.midnight_after_last_date = true;
    }
    current.capture_seconds += step.seconds;
    if (step.kind != capture_step_kind::late) current.last_ms = ms;
    current.previous_ms = ms;
}

// The constellation of satellite `prn` in a GSV of `talker`.
constellation system_of(const char* talker, int prn) {
    const int index = nmea0183::receiver_talker_index(talker[0], talker[1]);
    if (index < 0) return constellation::other;
    switch (nmea0183::RECEIVER_TALKERS[static_cast<std::size_t>(index)].system) {
    case nmea0183::gnss::by_number:
        break;  // told by number
    case nmea0183::gnss::glonass:
        return constellation::glonass;
    case nmea0183::gnss::galileo:
        return constellation::galileo;
    case nmea0183::gnss::beidou:
        return constellation::beidou;
    case nmea0183::gnss::qzss:
        return constellation::qzss;
    case nmea0183::gnss::navic:
        return constellation::navic;
    }
    for (const number_range& r : NUMBER_SYSTEMS)
        if (prn >= r.first && prn <= r.last) return r.system;
    return constellation::other;
}

// The satellites a GSV lists.
void note_satellites(const char* text, std::size_t length) {
    const char* talker = text + 1;
    for (int i = 0; i < GSV_MAX_SATELLITES; ++i) {
        const int field = GSV_FIRST_SATELLITE + i * GSV_FIELDS_PER_SATELLITE;
        // A group counts when all four of its fields are there; a lone
        // field after the last group is the signal id.
        if (nmea0183::field_at(text, length, field + GSV_FIELDS_PER_SATELLITE - 1).text == nullptr) return;
        const int prn = field_number(nmea0183::field_at(text, length, field));
        if (prn <= 0 || prn > MAX_PRN) continue;
        current.satellites[static_cast<std::size_t>(system_of(talker, prn))].set(static_cast<std::size_t>(prn));
    }
}

// What a sentence with a checksum that is not bad says.
void note_contents(const char* text, std::size_t length) {
    const std::int64_t ms = nmea0183::sentence_utc_ms(text, length);
    if (ms >= 0) note_time(ms);
    const int date = date_of(text, length);
    if (date != 0) {
        if (current.first_date == 0) current.first_date = date;
        current.last_date = date;
        current.midnight_after_last_date = false;
    }
    if (is_type(text, length, "RMC")) {
        const nmea0183::field_view status = nmea0183::field_at(text, length, RMC_STATUS);
        if (status.length == 1 && status.text[0] == 'A') ++current.rmc_a;
        if (status.length == 1 && status.text[0] == 'V') ++current.rmc_v;
    } else if (is_type(text, length, "GGA")) {
        const nmea0183::field_view quality = nmea0183::field_at(text, length, GGA_QUALITY);
        const int value = field_number(quality);
        if (value > 0) ++current.gga_fix;
        if (value == 0 || quality.length == 0) ++current.gga_no_fix;
    } else if (is_type(text, length, "GSV")) {
        note_satellites(text, length);
    }
}

// The sentence under way has ended.
void end_sentence() {
    const std::size_t length = reader.length();
    row& r = row_of(reader.text(), length);
    ++r.count;
    switch (reader.verdict()) {
    case nmea0183::checksum_verdict::good:
        ++r.good;
        break;
    case nmea0183::checksum_verdict::bad:
        ++r.bad;
        return;
    case nmea0183::checksum_verdict::none:
        ++r.none;
        break;
    }
    if (!reader.overlong()) note_contents(reader.text(), length);
}

// The next bytes of the capture.
void feed(const std::uint8_t* bytes, std::size_t count) {
    current.bytes += count;
    for (std::size_t i = 0; i < count; ++i) reader.add(bytes[i], end_sentence);
}

void start_report() {
    current.row_count = 0;
    current.bytes = 0;
    current.first_ms = current.last_ms = current.previous_ms = -1;
    current.first_date = current.last_date = 0;
    current.midnight_before_first_date = current.midnight_after_last_date = false;
    current.largest_gap_ms = 0;
    current.gap_after_ms = -1;
    current.capture_seconds = 0;
    current.rmc_a = current.rmc_v = current.gga_fix = current.gga_no_fix = 0;
    for (std::bitset<MAX_PRN + 1>& s : current.satellites) s.reset();
    reader.drop();
}

// "hh:mm:ss" and, when the time has them, its fractions.
void print_time(std::FILE* out, std::int64_t ms) {
    const std::int64_t seconds = ms / nmea0183::MS_PER_SECOND;
    constexpr std::int64_t PER_MINUTE = nmea0183::SECONDS_PER_MINUTE;
    constexpr std::int64_t PER_HOUR = PER_MINUTE * nmea0183::MINUTES_PER_HOUR;
    std::fprintf(out, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / PER_HOUR),
                 static_cast<long long>(seconds / PER_MINUTE % nmea0183::MINUTES_PER_HOUR),
                 static_cast<long long>(seconds % PER_MINUTE));
    if (ms % nmea0183::MS_PER_SECOND != 0)
        std::fprintf(out, ".%03lld", static_cast<long long>(ms % nmea0183::MS_PER_SECOND));
}

// A span of milliseconds in seconds, with fractions when it has them.
void print_seconds(std::FILE* out, std::int64_t ms) {
    std::fprintf(out, "%lld", static_cast<long long>(ms / nmea0183::MS_PER_SECOND));
    if (ms % nmea0183::MS_PER_SECOND != 0)
        std::fprintf(out, ".%03lld", static_cast<long long>(ms % nmea0183::MS_PER_SECOND));
    std::fprintf(out, " s");
}

// "yyyy-mm-dd " when the date is known.
void print_date(std::FILE* out, int date) {
    if (date == 0) return;
    std::fprintf(out, "%04d-%02d-%02d ", date / DATE_YEAR_SCALE, date / DATE_MONTH_SCALE % DATE_MONTH_SCALE,
                 date % DATE_MONTH_SCALE);
}

// A share as a whole percentage of `total`.
unsigned long long percent(std::uint64_t part, std::uint64_t total) {
    return total == 0 ? 0 : static_cast<unsigned long long>((part * PERCENT + total / 2) / total);
}

void print_summary(std::FILE* out, const char* path) {
    std::uint64_t sentences = 0, good = 0, bad = 0, none = 0;
    for (std::size_t i = 0; i < current.row_count; ++i) {
        sentences += current.rows[i].count;
        good += current.rows[i].good;
        bad += current.rows[i].bad;
        none += current.rows[i].none;
    }
    std::fprintf(out, "file:%s\n", path);
    std::fprintf(out, "  bytes       %llu\n", static_cast<unsigned long long>(current.bytes));
    std::fprintf(out, "  sentences   %llu: %llu good, %llu bad, %llu without checksum\n",
                 static_cast<unsigned long long>(sentences), static_cast<unsigned long long>(good),
                 static_cast<unsigned long long>(bad), static_cast<unsigned long long>(none));
    if (current.first_ms < 0) {
        std::fprintf(out, "  time        no UTC times\n");
        std::fprintf(out, "  load        unknown without times\n");
    } else {
        std::fprintf(out, "  time        ");
        print_date(out, current.midnight_before_first_date ? 0 : current.first_date);
        print_time(out, current.first_ms);
        std::fprintf(out, " to ");
        print_date(out, current.midnight_after_last_date ? 0 : current.last_date);
        print_time(out, current.last_ms);
        std::fprintf(out, " UTC, %lld s of capture time\n", static_cast<long long>(current.capture_seconds));
        std::fprintf(out, "  largest gap ");
        if (current.gap_after_ms < 0) {
            std::fprintf(out, "none\n");
        } else {
            print_seconds(out, current.largest_gap_ms);
            std::fprintf(out, " after ");
            print_time(out, current.gap_after_ms);
            std::fprintf(out, "\n");
        }
        const std::uint64_t per_second = current.bytes / static_cast<std::uint64_t>(current.capture_seconds);
        std::fprintf(out, "  load        %llu bytes/s, %llu%% of 4800 baud 8N1 (%llu bytes/s)\n",
                     static_cast<unsigned long long>(per_second), percent(per_second, REFERENCE_BYTES_PER_SECOND),
                     static_cast<unsigned long long>(REFERENCE_BYTES_PER_SECOND));
    }
    const std::uint64_t rmc = current.rmc_a + current.rmc_v, gga = current.gga_fix + current.gga_no_fix;
    std::fprintf(out, "  fix         RMC %llu of %llu A (%llu%%), GGA %llu of %llu with a fix (%llu%%)\n",
                 static_cast<unsigned long long>(current.rmc_a), static_cast<unsigned long long>(rmc),
                 percent(current.rmc_a, rmc), static_cast<unsigned long long>(current.gga_fix),
                 static_cast<unsigned long long>(gga), percent(current.gga_fix, gga));
    std::fprintf(out, "  satellites ");
    bool any = false;
    for (std::size_t i = 0; i < CONSTELLATIONS; ++i) {
        if (current.satellites[i].none()) continue;
        std::fprintf(out, "%s %s %zu", any ? "," : "", CONSTELLATION_NAMES[i], current.satellites[i].count());
        any = true;
    }
    std::fprintf(out, "%s\n", any ? "" : " none");
    std::array<const row*, ROWS> order{};
    for (std::size_t i = 0; i < current.row_count; ++i) order[i] = &current.rows[i];
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(current.row_count),
              [](const row* a, const row* b) {
                  const int by_talker = std::strcmp(a->talker, b->talker);
                  return by_talker != 0 ? by_talker < 0 : std::strcmp(a->type, b->type) < 0;
              });
    std::fprintf(out, "  %-6s %-7s %10s %10s %10s %10s\n", "talker", "type", "count", "good", "bad", "none");
    for (std::size_t i = 0; i < current.row_count; ++i) {
        const row& r = *order[i];
        std::fprintf(out, "  %-6s %-7s %10llu %10llu %10llu %10llu\n", r.talker, r.type,
                     static_cast<unsigned long long>(r.count), static_cast<unsigned long long>(r.good),
                     static_cast<unsigned long long>(r.bad), static_cast<unsigned long long>(r.none));
    }
}

}  // namespace

bool report_capture_file(const char* path, std::FILE* out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "--report: file:%s: cannot read: %s\n", path, std::strerror(errno));
        return false;
    }
    start_report();
    for (;;) {
        const ssize_t r = ::read(fd, read_buffer.data(), read_buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            std::fprintf(stderr, "--report: file:%s: cannot read: %s\n", path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        feed(read_buffer.data(), static_cast<std::size_t>(r));
    }
    ::close(fd);
    reader.end(end_sentence);
    print_summary(out, path);
    return true;
}

bool report_line_is_capture(const char* line) {
    return line != nullptr && std::string_view(line).substr(0, CAPTURE_PREFIX.size()) == CAPTURE_PREFIX;
}

void report_watch(const char* const com[MACHINE_PORTS]) {
    for (int i = 0; i < MACHINE_PORTS; ++i)
        watched[static_cast<std::size_t>(i)] =
            report_line_is_capture(com[i]) ? com[i] + CAPTURE_PREFIX.size() : nullptr;
}

void report_at_exit(int) {
    bool first = true;
    for (const char* path : watched) {
        if (path == nullptr) continue;
        if (!first) std::fputc('\n', stdout);
        report_capture_file(path, stdout);
        first = false;
    }
    std::fflush(stdout);
}
