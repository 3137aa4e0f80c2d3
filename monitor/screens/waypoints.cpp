// The waypoint list: waypoint-location sentences collected into the
// waypoint table, which is listed whole each time one arrives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_text.h"
#include "monitor/screens/whole_line.h"

namespace {

constexpr std::int16_t ECHO_ROW = 1;
// The table keeps this many characters of a name, then its NUL.
constexpr int NAME_KEPT = static_cast<int>(sizeof(wpt_entry::name)) - 1;
// The field separator of a sentence.
constexpr char SEPARATOR = ',';
// Opens the checksum behind the last field.
constexpr char CHECKSUM_MARK = '*';

// What one waypoint-location sentence says.
struct scanned_waypoint {
    double latitude;
    double longitude;
    char name[NAME_KEPT + 1];
};

// Skip the digits at `p`; returns the first character after them.
const char* skip_digits(const char* p) {
    while (is_digit(*p)) {
        ++p;
    }
    return p;
}

// Read a decimal number at `*p` (white space skipped first): optional sign,
// digits with an optional point, optional exponent. On success the value is
// stored and `*p` moves past it. Not-a-number, infinity, hexadecimal forms
// and values beyond the range of a double are not taken, so that only
// finite numbers reach the table.
bool scan_number(const char** p, double* value) {
    const char* start = *p;
    while (is_space(*start)) {
        ++start;
    }
    const char* q = start;
    if (*q == '+' || *q == '-') {
        ++q;
    }
    const char* whole_end = skip_digits(q);
    bool any_digit = whole_end != q;
    q = whole_end;
    if (*q == '.') {
        const char* fraction_end = skip_digits(q + 1);
        any_digit = any_digit || fraction_end != q + 1;
        q = fraction_end;
    }
    if (!any_digit) {
        return false;
    }
    if (*q == 'e' || *q == 'E') {
        const char* exponent = q + 1;
        if (*exponent == '+' || *exponent == '-') {
            ++exponent;
        }
        if (is_digit(*exponent)) {
            q = skip_digits(exponent);
        }
    }
    // The span checked above is a plain decimal number, so the conversion
    // ends where it ends unless the text goes on as a hexadecimal number.
    char* end = nullptr;
    const double converted = std::strtod(start, &end);
    if (end != q || !std::isfinite(converted)) {
        return false;
    }
    *value = converted;
    *p = q;
    return true;
}

// Take the separator at `*p`.
bool scan_separator(const char** p) {
    if (**p != SEPARATOR) {
        return false;
    }
    ++*p;
    return true;
}

// Take any one character at `*p` (the hemisphere letter, not used).
bool scan_letter(const char** p) {
    if (**p == '\0') {
        return false;
    }
    ++*p;
    return true;
}

// Read the name at `*p`: white space skipped, then the run up to the
// checksum mark, white space or the end. Only the first characters that the
// table keeps are stored; an empty run is no name.
bool scan_name(const char** p, char* name) {
    const char* q = *p;
    while (is_space(*q)) {
        ++q;
    }
    int length = 0;
    for (; *q != '\0' && *q != CHECKSUM_MARK && !is_space(*q); ++q) {
        if (length < NAME_KEPT) {
            name[length] = *q;
        }
        ++length;
    }
    const int kept = length < NAME_KEPT ? length : NAME_KEPT;
    std::memset(name + kept, 0, static_cast<std::size_t>(NAME_KEPT + 1 - kept));
    *p = q;
    return length > 0;
}

// Scan the fields behind the header: latitude, its letter, longitude, its
// letter and the name. False unless all five are there.
bool scan_waypoint(const char* sentence, scanned_waypoint* w) {
    // The fields start behind the header and the separator after it.
    const char* p = sentence + SENTENCE_ID_LENGTH;
    if (*p != '\0') {
        ++p;
    }
    return scan_number(&p, &w->latitude) && scan_separator(&p) && scan_letter(&p) && scan_separator(&p) &&
           scan_number(&p, &w->longitude) && scan_separator(&p) && scan_letter(&p) && scan_separator(&p) &&
           scan_name(&p, w->name);
}

// List one table entry.
void list_entry(const wpt_entry& entry) {
    line_print(" %12s  %4.4f %8.4f\n", entry.name, entry.latitude, entry.longitude);
}

}  // namespace

// Echo a waypoint-location sentence on the top row and fold it into the
// list; every other sentence is left alone.
void show_waypoints(const char* sentence) {
    if (!sentence_is(sentence, "$GPWPL")) {
        return;
    }
    line_start(ECHO_ROW);
    line_print("%s   \n", sentence);
    update_waypoints(sentence);
}

// Merge the sentence's waypoint into the table by name and list the table.
// A sentence without all its fields changes nothing; a new name when the
// table is full is reported and not stored.
void update_waypoints(const char* sentence) {
    scanned_waypoint w{};
    if (!scan_waypoint(sentence, &w)) {
        return;
    }
    line_print("Name: %s (%f,%f)  \n", w.name, w.latitude, w.longitude);

    const int in_use = std::clamp<int>(wpts, 0, WPT_TABLE_SIZE);
    bool found = false;
    for (int i = 0; i < in_use; ++i) {
        wpt_entry& entry = wpt_table[i];
        if (std::strcmp(entry.name, w.name) == 0) {
            entry.latitude = w.latitude;
            entry.longitude = w.longitude;
            found = true;
        }
        list_entry(entry);
    }
    if (found) {
        return;
    }
    if (in_use == WPT_TABLE_SIZE) {
        line_print("Waypoint table full\n");
        return;
    }

    wpt_entry& added = wpt_table[in_use];
    std::memcpy(added.name, w.name, sizeof added.name);
    added.latitude = w.latitude;
    added.longitude = w.longitude;
    line_print("ADD %12s  %4.4f %8.4f\n", added.name, added.latitude, added.longitude);
    line_print("wpts=%d\n", wpts);
    ++wpts;
}
