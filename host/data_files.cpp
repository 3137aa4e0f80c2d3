// The run's JSON and CSV files, written from the kept epochs.
#include "host/data_files.h"

#include <cstring>

#include "host/escape.h"
#include "host/text_out.h"

namespace {

// Writes a run's data to a descriptor, as one JSON object or as a CSV table. Both forms walk the
// epochs in order and share one routine for the nine common columns, whose arguments choose the
// format. The JSON has the summary first, then the epochs, then the satellites, whose samples
// point back into the epochs by index. Output goes through a text_out, whose error is read once,
// after the final flush.
constexpr std::size_t TEXT_SIZE = 40;
// Metres to a tenth of a millimetre; degrees of the mean to about a millimetre.
constexpr int METRE_DECIMALS = 4;
constexpr int MEAN_DEGREE_DECIMALS = 9;
constexpr double MS_PER_S = 1000.0;
constexpr char OTHER_SYSTEM[] = "other";

// GPX's and GeoJSON's longitudes: from -180 up to but not including 180.
double plain_longitude(double longitude) {
    // 180 itself becomes -180, and a mean that lies past it, such as 180.25, becomes -179.75.
    return longitude >= nmea0183::MAX_LONGITUDE ? longitude - 2 * nmea0183::MAX_LONGITUDE : longitude;
}

const char* system_name(nmea0183::gnss g) {
    const char* name = nmea0183::GNSS_NAMES[static_cast<std::size_t>(g)];
    return name != nullptr ? name : OTHER_SYSTEM;
}

// A figure with the receiver's digits, or `empty` without one.
void put_figure(text_out& out, const epoch_record& r, run_figure f, const char* empty) {
    char text[TEXT_SIZE];
    if (r.text(f, text, sizeof text) > 0)
        out.put(text);
    else
        out.put(empty);
}

// Below zero means missing, while 0 is a real value and is written. The satellites' elevation,
// azimuth and snr follow the same rule.
void put_count(text_out& out, int n, const char* empty) {
    if (n >= 0)
        out.put_int(n);
    else
        out.put(empty);
}

// The columns an epoch has in both files, in their order: time, fix,
// dimension, lat, lon, alt, hdop, used, in_view. `null` for what is
// missing, `quote` around the texts, `separator` between.
void put_epoch_columns(text_out& out, const epoch_record& r, const char* const* names, const char* null,
                       const char* quote) {
    char time[TEXT_SIZE];
    // With names, column 0 opens the object as {"time": and later ones begin like ,"fix": while
    // the caller closes the brace. Without names, for CSV, just the comma is written, and none
    // before column 0.
    const auto name = [&](int i) {
        if (names != nullptr)
            out.put(i == 0 ? "{\"" : ",\"").put(names[i]).put("\":");
        else if (i > 0)
            out.put(',');
    };
    name(0);
    if (record_time_text(r, time, sizeof time) > 0)
        out.put(quote).put(time).put(quote);
    else
        out.put(null);
    name(1);
    // An epoch that reported nothing gives null; one that reported but is not valid gives "none",
    // whatever its kind says; a valid one gives its kind's word.
    if (r.reported)
        out.put(quote).put(FIX_KIND_WORDS[r.valid ? static_cast<std::size_t>(r.kind) : 0]).put(quote);
    else
        out.put(null);
    name(2);
    if (r.valid)
        out.put_int(r.dimension == nmea0183::fix_dimension::two_d ? 2 : 3);
    else
        out.put(null);
    name(3);
    if (r.has_position)
        out.put_fixed(r.latitude, r.position_decimals);
    else
        out.put(null);
    name(4);
    if (r.has_position)
        out.put_fixed(plain_longitude(r.longitude), r.position_decimals);
    else
        out.put(null);
    name(5);
    put_figure(out, r, run_figure::altitude, null);
    name(6);
    put_figure(out, r, run_figure::hdop, null);
    name(7);
    put_count(out, r.used, null);
    name(8);
    put_count(out, r.in_view, null);
}

// Must keep the order of the calls name(0) to name(8). The CSV header is made from this list too,
// so a change on one side alone puts values under the wrong heading.
constexpr const char* EPOCH_NAMES[] = {"time", "fix", "dimension", "lat", "lon", "alt", "hdop", "used", "in_view"};

// A metre figure, or null when it cannot be had.
void put_metres(text_out& out, const char* name, bool known, double v) {
    out.put(",\"").put(name).put("\":");
    if (known)
        out.put_fixed(v, METRE_DECIMALS);
    else
        out.put("null");
}

// The mean and the cep figures need at least one fix; the sigmas and drms2 go by their own flags,
// the upward sigma apart from the other two.
void put_accuracy(text_out& out, const accuracy_figures& a) {
    const bool any = a.fixes > 0;
    out.put("{\"fixes\":").put_int(static_cast<std::int64_t>(a.fixes)).put(",\"mean\":");
    if (any) {
        out.put("{\"lat\":").put_fixed(a.mean_latitude, MEAN_DEGREE_DECIMALS);
        out.put(",\"lon\":").put_fixed(plain_longitude(a.mean_longitude), MEAN_DEGREE_DECIMALS);
        out.put(",\"alt\":");
        if (a.altitudes > 0)
            out.put_fixed(a.mean_altitude, METRE_DECIMALS);
        else
            out.put("null");
        out.put('}');
    } else {
        out.put("null");
    }
    put_metres(out, "cep50_m", any, a.cep50_m);
    put_metres(out, "cep95_m", any, a.cep95_m);
    put_metres(out, "cep99_m", any, a.cep99_m);
    put_metres(out, "drms2_m", a.has_sigma, a.drms2_m);
    put_metres(out, "sigma_east_m", a.has_sigma, a.sigma_east_m);
    put_metres(out, "sigma_north_m", a.has_sigma, a.sigma_north_m);
    put_metres(out, "sigma_up_m", a.has_sigma_up, a.sigma_up_m);
    out.put('}');
}

void put_time_of(text_out& out, const run_data& data, std::int64_t clock, std::size_t index) {
    char time[TEXT_SIZE];
    // The clock just says whether there is such an epoch; the text comes from the epoch itself.
    // Because the clock is tested first, a negative one keeps the index from being used, which
    // matters when the run has no epochs.
    if (clock >= 0 && record_time_text(data.epochs()[index], time, sizeof time) > 0)
        out.put('"').put(time).put('"');
    else
        out.put("null");
}

// "problems":[{"kind":"framing","count":3,"line":12,"time":"12:00:01",
// "rule":"wrong checksum","sentence":"$GPGGA,..."}]: one object a kind the
// receiver broke, where it first did; empty for a clean receiver.
void put_problems(text_out& out, const run_context& c) {
    out.put(",\"problems\":[");
    bool first = true;
    // Without a checker the loop does not start and the array stays empty.
    for (std::size_t k = 0; c.problems != nullptr && k < nmea0183::PROBLEM_KINDS; ++k) {
        const auto kind = static_cast<nmea0183::problem_kind>(k);
        // Kinds with no breach are skipped, so the comma depends on the flag and not on k.
        if (c.problems->count(kind) == 0) continue;
        const nmea0183::problem_first& f = c.problems->first(kind);
        out.put(first ? "{\"kind\":\"" : ",{\"kind\":\"").put(nmea0183::PROBLEM_KIND_NAMES[k]);
        out.put("\",\"count\":").put_int(static_cast<std::int64_t>(c.problems->count(kind)));
        out.put(",\"line\":").put_int(static_cast<std::int64_t>(f.line)).put(",\"time\":");
        char time[16];
        if (nmea0183::time_of_day_text(f.utc_ms, time, sizeof time) > 0)
            out.put('"').put(time).put('"');
        else
            out.put("null");
        out.put(",\"rule\":\"").put(json_text(nmea0183::RULE_INFO[static_cast<std::size_t>(f.rule)].text));
        out.put("\",\"sentence\":\"").put(json_text(f.text)).put("\"}");
        first = false;
    }
    out.put(']');
}

void put_summary(text_out& out, const run_data& data, const run_summary& s, const run_context& c) {
    out.put("\"summary\":{\"source\":\"").put(json_text(c.source)).put("\",\"talkers\":[");
    for (std::size_t i = 0; i < c.talkers.size(); ++i)
        out.put(i == 0 ? "\"" : ",\"").put(json_text(c.talkers[i])).put('"');
    out.put("],\"systems\":{");
    bool first = true;
    for (std::size_t g = 0; g < s.satellites_by_system.size(); ++g) {
        if (s.satellites_by_system[g] == 0) continue;
        out.put(first ? "\"" : ",\"").put(system_name(static_cast<nmea0183::gnss>(g))).put("\":");
        out.put_int(static_cast<std::int64_t>(s.satellites_by_system[g]));
        first = false;
    }
    out.put("},\"start\":");
    put_time_of(out, data, s.first_clock_ms, s.first_timed);
    out.put(",\"end\":");
    put_time_of(out, data, s.last_clock_ms, s.last_timed);
    out.put(",\"epochs\":").put_int(static_cast<std::int64_t>(s.epochs));
    out.put(",\"fixes\":").put_int(static_cast<std::int64_t>(s.fixes));
    out.put(",\"ttff_s\":");
    if (s.ttff_ms >= 0)
        out.put_fixed(static_cast<double>(s.ttff_ms) / MS_PER_S, 3);
    else
        out.put("null");
    // Taken from the epochs that reported, not from all: with 10 epochs, 8 reported and 6 fixes,
    // "none" is 2. That covers kind 0, so the loop starts at 1.
    out.put(",\"fix_kinds\":{\"none\":").put_int(static_cast<std::int64_t>(s.reported - s.fixes));
    for (std::size_t k = 1; k < FIX_KIND_WORDS.size(); ++k) {
        // Indexed by dimension, 0 for 2D and 1 for 3D, then by kind. Here a kind is summed over
        // both dimensions, below a dimension over its kinds: 3 gps fixes in 2D and 7 in 3D make
        // "gps" 10, and add 3 to "2" and 7 to "3".
        const std::size_t n = s.by_kind[0][k] + s.by_kind[1][k];
        if (n != 0) out.put(",\"").put(FIX_KIND_WORDS[k]).put("\":").put_int(static_cast<std::int64_t>(n));
    }
    std::size_t by_dimension[2] = {};
    for (std::size_t d = 0; d < 2; ++d)
        for (const std::size_t n : s.by_kind[d]) by_dimension[d] += n;
    out.put("},\"fix_dimensions\":{\"2\":").put_int(static_cast<std::int64_t>(by_dimension[0]));
    out.put(",\"3\":").put_int(static_cast<std::int64_t>(by_dimension[1])).put("},\"hdop\":");
    if (s.hdops > 0) {
        out.put("{\"min\":").put_fixed(s.hdop_min, 2).put(",\"median\":").put_fixed(s.hdop_median, 2);
        out.put(",\"max\":").put_fixed(s.hdop_max, 2).put('}');
    } else {
        out.put("null");
    }
    out.put(",\"line\":{\"good\":").put_int(static_cast<std::int64_t>(c.health.good));
    out.put(",\"bad\":").put_int(static_cast<std::int64_t>(c.health.bad));
    out.put(",\"none\":").put_int(static_cast<std::int64_t>(c.health.none));
    out.put("},\"standing\":").put(s.standing ? "true" : "false").put(",\"accuracy\":");
    put_accuracy(out, s.accuracy);
    put_problems(out, c);
    out.put('}');
}

void put_satellites(text_out& out, const run_data& data) {
    out.put("\"satellites\":[");
    bool first = true;
    for (const auto& t : data.satellites()) {
        out.put(first ? "\n{\"system\":\"" : ",\n{\"system\":\"").put(system_name(t->system()));
        out.put("\",\"number\":").put_int(t->sent()).put(",\"samples\":[");
        bool first_sample = true;
        t->for_each([&](const satellite_sample& s) {
            // The index fits the "epochs" array because write_json writes every epoch there in
            // order and skips none.
            out.put(first_sample ? "[" : ",[").put_int(s.epoch);
            // A missing figure becomes null and is not dropped, so the others keep their places:
            // [5,40,120,null] is epoch 5, elevation 40, azimuth 120 and no snr.
            for (const int v : {s.elevation, s.azimuth, s.snr}) {
                out.put(',');
                put_count(out, v, "null");
            }
            out.put(']');
            first_sample = false;
        });
        out.put("]}");
        first = false;
    }
    out.put("\n]");
}

}  // namespace

// The order matters: control bytes first, then backslashes doubled. A byte 0x07 becomes \x07 and
// then \\x07, which JSON reads back as the text \x07. The other way round a bare \x would be left,
// which is not valid JSON.
std::string json_text(const std::string& text) {
    std::string out;
    for (const char c : escape_controls(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

int write_json(int fd, const run_data& data, const run_summary& summary, const run_context& context) {
    text_out out(fd);
    out.put('{');
    put_summary(out, data, summary, context);
    out.put(",\n\"epochs\":[");
    const chunked_list<epoch_record>& epochs = data.epochs();
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        out.put(i == 0 ? "\n" : ",\n");
        put_epoch_columns(out, epochs[i], EPOCH_NAMES, "null", "\"");
        out.put('}');
    }
    out.put("\n],\n");
    put_satellites(out, data);
    out.put("}\n");
    // Flushed before the error is read, so that a failure in the last write is returned too.
    out.flush();
    return out.error();
}

int write_csv(int fd, const run_data& data) {
    text_out out(fd);
    for (const char* name : EPOCH_NAMES) out.put(name).put(',');
    out.put("speed_kn,course\n");
    const chunked_list<epoch_record>& epochs = data.epochs();
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const epoch_record& r = epochs[i];
        // Null names select the CSV form: commas alone, no quotes, and nothing between the commas
        // for a missing value, so that a row keeps its 11 fields.
        put_epoch_columns(out, r, nullptr, "", "");
        out.put(',');
        put_figure(out, r, run_figure::speed_knots, "");
        out.put(',');
        put_figure(out, r, run_figure::course, "");
        out.put('\n');
    }
    out.flush();
    return out.error();
}
