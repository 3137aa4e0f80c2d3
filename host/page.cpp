// The run's page: the summary and the charts, drawn as plain SVG. Every
// chart shares one time axis of PLOT_W pixel columns; an epoch covers the
// columns of its time to the next usual step, so that a short run fills the
// width and a stretch without epochs stays empty.
#include "host/page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "host/escape.h"
#include "host/text_out.h"

namespace {

using nmea0183::fix_dimension;
using nmea0183::fix_kind;

// ---- geometry ----------------------------------------------------------------
constexpr int PLOT_W = 1000;  // pixel columns of a time chart
// Added to each x of a time chart, so column 0 is drawn at x 64. The y axis labels and the rotated
// unit sit to the left of it.
constexpr int LEFT = 64;      // room for the y axis
constexpr int RIGHT = 40;
constexpr int TOP = 30;     // room for the legend
constexpr int BOTTOM = 36;  // room for the time axis
// The three parts add up to 64 + 1000 + 40 = 1104. The time charts share this width, which lines
// their time axes up below one another on the page.
constexpr int SVG_W = LEFT + PLOT_W + RIGHT;
constexpr int LINE_PLOT_H = 200;
constexpr int BAND_H = 44;
constexpr int SKY_R = 230;
// The circle's diameter plus 120 pixels, so 580 in all; sky_plot centres the circle across it,
// which leaves 60 pixels on each side for the compass letters.
constexpr int SKY_SIZE = 2 * SKY_R + 120;
constexpr int POSITION_SIZE = 520;
constexpr int POSITION_MARGIN = 60;
constexpr int LABEL_ROW_MAX = 14;  // heat-map row height, few satellites
constexpr int LABEL_ROW_MIN = 7;
// heat_map divides this by the number of satellites to get a row's height, then clamps the result
// to the two limits above. The map can therefore grow taller than this.
constexpr int HEAT_HEIGHT_TARGET = 720;
constexpr double MS_PER_S = 1000.0;
constexpr std::int64_t MS_PER_DAY = nmea0183::MS_PER_DAY;
constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180;
// DOPs above this are drawn at the top edge: a receiver's 99.9 says "none".
constexpr double DOP_SHOWN_MAX = 20;
// Scatter points further than this many CEP99 from the mean sit on the edge.
constexpr double SCATTER_CEP99_SPAN = 4;

// printf onto a string, however long.
void add(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a small stack buffer first and goes to the string's own storage just for longer
// text. The arguments must not point into `s`, because growing it may move its storage.
void add(std::string& s, const char* format, ...) {
    char text[512];
    std::va_list args;
    va_start(args, format);
    // The first vsnprintf uses `args` up, so a second pass over the same arguments needs its own
    // copy, taken before that call.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the full length without the terminator, so a result of 512 or more means
    // the text was cut. A negative result, a formatting error, appends nothing.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        s.append(text, static_cast<std::size_t>(n));
    } else if (n > 0) {
        const std::size_t at = s.size();
        // One byte more than the text, since vsnprintf also writes a terminating zero; the resize
        // after it drops that byte again. For 600 characters the string grows by 601 and then
        // shrinks by 1.
        s.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(s.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        s.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

// `text` for HTML: the five special characters as entities.
std::string html(const std::string& text) {
    // Works byte by byte, so multi-byte UTF-8 characters pass through unchanged. Text must go
    // through here once: a second pass would turn the & of an entity into &amp; and show the
    // entity itself.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ---- the kinds of fix, as the band colours them ---------------------------------
struct fix_class {
    // Written into the legend as it stands, so a name has to be valid HTML text already.
    const char* name;
    const char* colour;
};
// Their order is the band's, from the bottom: no fix first, so that it shows.
enum fix_class_index : std::uint8_t {
    // The values index FIX_CLASSES, the counts per column and the path arrays, so this order and
    // the table's must change together. The position chart also makes one bit of a byte from each
    // value.
    NO_FIX,
    FIX_2D,
    FIX_3D,
    DGPS,
    RTK_FLOAT,
    RTK_FIXED,
    PPS,
    ESTIMATED,
    OTHER_FIX,
    SILENT
};
// One entry for each fix_class_index, in the same order. The size of this table also sets the size
// of the share and path arrays.
constexpr std::array<fix_class, 10> FIX_CLASSES = {{
    {"no fix", "#d7301f"},
    {"2D", "#f39c12"},
    {"3D", "#41ab5d"},
    {"DGPS", "#006d2c"},
    {"RTK float", "#6baed6"},
    {"RTK fixed", "#08519c"},
    {"PPS", "#17becf"},
    {"estimated", "#8c6bb1"},
    {"manual or simulated", "#8c564b"},
    {"no word on the fix", "#bdbdbd"},
}};

// Puts an epoch in exactly one class, as an index into FIX_CLASSES. The order of the tests
// matters: an epoch without word on the fix is SILENT even though it is not valid either, so
// silence is not counted as a lost fix.
std::uint8_t class_of(const epoch_record& r) {
    if (!r.reported) return SILENT;
    if (!r.valid) return NO_FIX;
    switch (r.kind) {
    case fix_kind::gps:
        // Just an explicit 2D goes to the 2D class; a plain GPS fix with any other dimension
        // counts as 3D.
        return r.dimension == fix_dimension::two_d ? FIX_2D : FIX_3D;
    case fix_kind::dgps:
        return DGPS;
    case fix_kind::rtk_float:
        return RTK_FLOAT;
    case fix_kind::rtk_fixed:
        return RTK_FIXED;
    case fix_kind::pps:
        return PPS;
    case fix_kind::dead_reckoning:
        return ESTIMATED;
    default:
        return OTHER_FIX;
    }
}

// ---- signal colours ------------------------------------------------------------------
// C/N0 bins of 5 dB-Hz from below 15 to 50 and above; the first is "no signal figure".
constexpr std::array<const char*, 10> SIGNAL_COLOURS = {"#cfcfcf", "#7f0000", "#b30000", "#e34a33", "#fc8d59",
                                                        "#fdcc8a", "#d9ef8b", "#91cf60", "#1a9850", "#006837"};
// These go into the legend unescaped, which is why the less-than sign is already an entity. Each
// number is the low end of its bin: "20" stands for 20 to 24.
constexpr std::array<const char*, 10> SIGNAL_NAMES = {"no figure", "&lt;15", "15", "20", "25",
                                                      "30",        "35",     "40", "45", "50+"};
constexpr int SIGNAL_LOW = 15, SIGNAL_STEP = 5;
// Returns an index into SIGNAL_COLOURS and SIGNAL_NAMES, from 0 to 9. A negative figure means none
// was given and takes bin 0; 14 gives 1, 15 gives 2, 22 gives 2 + 7 / 5 = 3, and 50 gives 2 + 35 /
// 5 = 9.
int signal_bin(int snr) {
    if (snr < 0) return 0;
    if (snr < SIGNAL_LOW) return 1;
    // The cap keeps strong signals inside the tables: 60 would otherwise give 2 + 45 / 5 = 11.
    return std::min(9, 2 + (snr - SIGNAL_LOW) / SIGNAL_STEP);
}

// ---- systems -----------------------------------------------------------------------
constexpr std::array<const char*, nmea0183::GNSS_COUNT> SYSTEM_COLOURS = {"#7f7f7f", "#1f77b4", "#bcbd22", "#d62728",
                                                                          "#9467bd", "#ff7f0e", "#8c564b", "#17becf"};
// Indexed by the system's number, like the colours above; the charts put the letter before the
// satellite's number as its label.
constexpr std::array<char, nmea0183::GNSS_COUNT> SYSTEM_LETTERS = {'?', 'G', 'S', 'R', 'E', 'C', 'J', 'I'};
const char* system_name(std::size_t g) {
    // The table of names may hold a null entry, and a null must not reach a %s or a std::string.
    const char* name = nmea0183::GNSS_NAMES[g];
    return name != nullptr ? name : "other";
}
// Systems in the order the page lists them: GPS first, the unknown last.
constexpr std::array<std::size_t, nmea0183::GNSS_COUNT> SYSTEM_ORDER = {1, 2, 3, 4, 5, 6, 7, 0};

// ---- the time axis -------------------------------------------------------------------
struct time_axis {
    bool timed = false;             // the receiver gave times; else epochs count as seconds
    // The span is kept at 1 or more by axis_of, since the column arithmetic divides by it.
    std::int64_t t0 = 0, span = 1;  // ms of the receiver's clock
    std::int64_t step = 1000;       // an epoch's usual length
    std::int64_t utc0 = -1;         // time of day at t0, -1 without one
    std::vector<std::int64_t> t;    // each epoch's time on the axis

    // Maps a time to a column from 0 to 999. With a span of 10,000 ms, a time 2,500 ms after t0
    // gives 2500 * 1000 / 10000 = 250. The clamp keeps times outside the axis on its first or last
    // column, so the result can index a vector of PLOT_W entries.
    int column(std::int64_t ms) const {
        const std::int64_t c = (ms - t0) * PLOT_W / span;
        return static_cast<int>(std::clamp<std::int64_t>(c, 0, PLOT_W - 1));
    }
    // The columns epoch `i` covers: [first, last).
    void cover(std::size_t i, int& first, int& last) const {
        first = column(t[i]);
        // An epoch lasts its usual step, or less when the next one starts sooner. The next time
        // counts only if it is later, so a repeated time or a step back leaves the full length.
        std::int64_t end = t[i] + step;
        if (i + 1 < t.size() && t[i + 1] > t[i]) end = std::min(end, t[i + 1]);
        // At least one column, so that an epoch shorter than a pixel still shows. With a span of
        // 10,000 ms and a step of 1,000, epoch 0 covers columns 0 to 99; in a day of one-second
        // epochs many epochs share a column. `last` never passes PLOT_W, since `first` is at most
        // 999.
        last = std::max(first + 1, static_cast<int>(std::min<std::int64_t>((end - t0) * PLOT_W / span, PLOT_W)));
    }
};

// Builds the axis that the time charts share. Its times are indexed like the epochs of `data`, and
// the charts rely on that when they use one index for both.
time_axis axis_of(const run_data& data, const run_summary& s) {
    time_axis a;
    a.t = epoch_times(data, s);
    a.timed = s.first_clock_ms >= 0;
    // Without receiver times, or without a usual step, an epoch counts as one second.
    a.step = a.timed && s.step_ms > 0 ? s.step_ms : 1000;
    if (a.timed) {
        // The time of day where the axis starts, before the first time when epochs came before it.
        const epoch_record& first = data.epochs()[s.first_timed];
        if (first.utc_ms >= 0)
            a.utc0 =
                ((first.utc_ms % MS_PER_DAY + a.t.front() - first.clock_ms) % MS_PER_DAY + MS_PER_DAY) % MS_PER_DAY;
    }
    a.t0 = a.t.empty() ? 0 : a.t.front();
    const std::int64_t t1 = a.t.empty() ? 0 : a.t.back();
    // One step is added so that the last epoch has its own width: ten epochs a second apart span
    // 9,000 + 1,000 ms. The floor of 1 keeps the divisions by span defined.
    a.span = std::max<std::int64_t>(t1 - a.t0 + a.step, 1);
    return a;
}

// The time axis below a chart at `y`: ticks on whole steps of the time of day.
void time_ticks(std::string& s, const time_axis& a, int y) {
    static constexpr std::int64_t STEPS[] = {1000,     2000,     5000,     10000,    15000,     30000,    60000,
                                             120000,   300000,   600000,   900000,   1800000,   3600000,  7200000,
                                             10800000, 21600000, 43200000, 86400000, 172800000, 604800000};
    constexpr std::int64_t MAX_TICKS = 10;
    // The longest step stands unless a shorter one fits, so a run too long for the whole list
    // still gets an axis. Since the steps rise, the first that fits is the finest: an hour gives
    // 12 ticks at 5 minutes, too many, and 6 at 10 minutes.
    std::int64_t step = STEPS[std::size(STEPS) - 1];
    for (const std::int64_t candidate : STEPS)
        if (a.span / candidate <= MAX_TICKS) {
            step = candidate;
            break;
        }
    const std::int64_t origin = a.utc0 >= 0 ? a.utc0 : 0;
    // Rounds the start up to a whole step of the time of day and makes it relative to the axis.
    // From 12:34:56 with 10-minute steps, the first tick is at 12:40:00, 304,000 ms in. With no
    // time of day the origin is 0 and the ticks start at 0.
    const std::int64_t first = ((origin + step - 1) / step) * step - origin;
    add(s, "<line class=\"ax\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>", LEFT, y, LEFT + PLOT_W, y);
    for (std::int64_t at = first; at <= a.span; at += step) {
        const double x = LEFT + static_cast<double>(at) * PLOT_W / static_cast<double>(a.span);
        if (x > LEFT + PLOT_W) break;
        const std::int64_t seconds = (origin + at) / 1000;
        char label[32];
        if (a.utc0 < 0) {
            std::snprintf(label, sizeof label, "%llds", static_cast<long long>(seconds));
        } else {
            // Wraps at midnight, so an axis that runs into the next day goes on from 00:00.
            // Seconds are shown just for steps of less than a minute, where the labels would
            // otherwise repeat.
            const std::int64_t of_day = seconds % (MS_PER_DAY / 1000);
            if (step < 60000)
                std::snprintf(label, sizeof label, "%02lld:%02lld:%02lld", static_cast<long long>(of_day / 3600),
                              static_cast<long long>(of_day / 60 % 60), static_cast<long long>(of_day % 60));
            else
                std::snprintf(label, sizeof label, "%02lld:%02lld", static_cast<long long>(of_day / 3600),
                              static_cast<long long>(of_day / 60 % 60));
        }
        add(s,
            "<line class=\"ax\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/><text x=\"%.1f\" y=\"%d\" "
            "class=\"tc\">%s</text>",
            x, y, x, y + 5, x, y + 17, label);
    }
    add(s, "<text x=\"%d\" y=\"%d\" class=\"tr\">%s</text>", LEFT + PLOT_W, y + 32,
        a.utc0 >= 0 ? "time of day, UTC (by the receiver)"
        : a.timed   ? "s"
                    : "epochs (the receiver sent no times)");
}

// ---- value axes ----------------------------------------------------------------------
struct value_axis {
    // `high` must be above `low` and `step` above 0: the drawing code divides by the range and
    // walks it by the step. nice_axis keeps both.
    double low = 0, high = 1, step = 1;
};
// A range from `low` to `high` on round steps, about five of them.
value_axis nice_axis(double low, double high, bool from_zero) {
    // Only lowers the start to zero; a negative `low` stays, so the data is never cut off.
    if (from_zero) low = std::min(low, 0.0);
    // A flat or empty range is widened by one unit. Without this the logarithm below would be
    // taken of zero or of a negative number.
    if (high <= low) high = low + 1;
    const double raw = (high - low) / 5;
    // The power of ten at or below the raw step. For 0 to 12 the raw step is 2.4 and the magnitude
    // 1; the first round multiple that reaches 2.4 is 2.5.
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    // Both ends move outwards to whole steps, so the given range stays inside: 0 to 12 with a step
    // of 2.5 becomes 0 to 12.5.
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

// The decimals that write `step` and its multiples exactly: 2.5 takes one.
int decimals_of(double step) {
    constexpr int MOST = 4;
    double scaled = step;
    // Multiplies by ten until the step is whole: 2.5 is not, 25 is, so one decimal; 0.25 takes
    // two. The tolerance allows for steps such as 0.1 that binary fractions do not hold exactly.
    // After four tries the answer is 4.
    for (int d = 0; d < MOST; ++d, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
    return MOST;
}

// The y axis of a chart of height `h` below `top`, with grid lines and the unit.
void value_ticks(std::string& s, const value_axis& v, int top, int h, const char* unit, int x0 = LEFT,
                 int width = PLOT_W) {
    const int decimals = decimals_of(v.step);
    // The extra thousandth of a step keeps the top line when the repeated additions end slightly
    // above `high`.
    for (double at = v.low; at <= v.high + v.step / 1000; at += v.step) {
        // SVG counts y downwards, hence the subtraction. On a 0 to 10 axis with a top of 30 and a
        // height of 200, the value 5 lands at 30 + 200 - 100 = 130.
        const double y = top + h - (at - v.low) / (v.high - v.low) * h;
        add(s,
            "<line class=\"gr\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/><text x=\"%d\" y=\"%.1f\" "
            "class=\"tl\">%.*f</text>",
            x0, y, x0 + width, y, x0 - 5, y + 4, decimals, at);
    }
    add(s, "<text class=\"tu\" transform=\"translate(%d %d) rotate(-90)\">%s</text>", x0 - 48, top + h / 2, unit);
}

// ---- series reduced per column ---------------------------------------------------------
struct column_range {
    // The least and greatest figure of one pixel column. They mean something only when `has` is
    // true, since 0 is a valid figure.
    float low = 0, high = 0;
    // Which of the two extremes was reached first, so that the line enters and leaves the column
    // in the order of time.
    bool low_first = true;
    bool has = false;
    bool gap_before = false;  // a stretch without the figure comes before
};

// Figure `value(i)` of each epoch (false where there is none) by column.
template <class Value>
std::vector<column_range> reduce(const time_axis& a, Value value) {
    // One entry per pixel column, all starting without a figure. This bounds the size of a chart's
    // path however many epochs the run has.
    std::vector<column_range> cols(PLOT_W);
    std::int64_t last_t = -1;
    // Measured from the last epoch that had the figure, so epochs that lack it count towards the
    // gap too. With one-second epochs, 3,000 ms still joins and 4,000 ms breaks the line.
    const std::int64_t gap = 3 * a.step;
    double v = 0;
    for (std::size_t i = 0; i < a.t.size(); ++i) {
        // `value` gets an epoch's index and fills `v` when it returns true. A false leaves the
        // column and the time of the last figure untouched.
        if (!value(i, v)) continue;
        column_range& c = cols[static_cast<std::size_t>(a.column(a.t[i]))];
        if (last_t >= 0 && a.t[i] - last_t > gap) c.gap_before = true;
        last_t = a.t[i];
        const auto f = static_cast<float>(v);
        if (!c.has) {
            // The gap flag may have been set just above, for this very figure, so it is carried
            // over instead of being reset.
            c = {f, f, true, true, c.gap_before};
        } else if (f < c.low) {
            // A new least figure is the latest extreme, so the greatest came first; a new greatest
            // figure sets it the other way round. Figures 5, 9, 3 end as low 3, high 9 and
            // low_first false: the stroke runs from 9 down to 3.
            c.low = f;
            c.low_first = false;
        } else if (f > c.high) {
            c.high = f;
            c.low_first = true;
        }
    }
    return cols;
}

// The path of a reduced series: each column's range as a vertical stroke,
// the columns joined, broken at gaps.
std::string series_path(const std::vector<column_range>& cols, const value_axis& v, int top, int h) {
    std::string d;
    bool drawing = false;
    const auto y_of = [&](float value) {
        // Figures outside the axis are drawn on its edge. The DOP chart depends on this, because
        // its axis is capped while its data is not.
        const double clamped = std::clamp<double>(value, v.low, v.high);
        return top + h - (clamped - v.low) / (v.high - v.low) * h;
    };
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const column_range& r = cols[c];
        if (!r.has) continue;
        // The middle of the pixel column, so that strokes are centred on it.
        const double x = LEFT + static_cast<double>(c) + 0.5;
        const double first = y_of(r.low_first ? r.low : r.high), second = y_of(r.low_first ? r.high : r.low);
        // A first point or one after a gap starts a new stroke with M; others are joined to the
        // end of the previous column with L. Columns without a figure are skipped, so a short
        // absence is bridged by a straight line.
        add(d, "%c%.1f %.1f", drawing && !r.gap_before ? 'L' : 'M', x, first);
        if (r.high != r.low)
            add(d, "V%.1f", second);
        else if (!drawing || r.gap_before)
            add(d, "h0.01");  // a lone point still shows with round caps
        drawing = true;
    }
    // An empty string means that no column had a figure; line_chart then leaves the path out.
    return d;
}

// One line of a chart. `name` goes into the legend unescaped, and `colour` and `dash` are plain
// pointers that must outlive the series; the callers here pass string literals and tables.
struct line_series {
    std::string name;
    const char* colour;
    std::vector<column_range> cols;
    double width = 1.5;
    // An SVG dash pattern such as "4 3"; null draws a solid line.
    const char* dash = nullptr;
};

// A legend row of coloured swatches at `y` from `x`.
void legend(std::string& s, int x, int y, const std::vector<std::pair<std::string, const char*>>& items) {
    for (const auto& [name, colour] : items) {
        // `y` is the baseline of the text, so the swatch starts 10 pixels above it.
        add(s, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/>", x, y - 10, colour);
        add(s, "<text x=\"%d\" y=\"%d\">%s</text>", x + 16, y, name.c_str());
        // No text can be measured here, so the width is estimated at 7 pixels a character plus 28
        // for the swatch and spacing: "PPS" takes 49. An entity counts with all its characters and
        // gets more room than it needs.
        x += 28 + static_cast<int>(name.size()) * 7;
    }
}

// A chart of line series over time; `title` and `unit` for the axis.
std::string line_chart(const time_axis& a, std::vector<line_series>& series, value_axis v, const char* unit,
                       const char* id) {
    std::string s;
    const int h = LINE_PLOT_H;
    add(s, "<svg id=\"%s\" class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">", id, SVG_W,
        TOP + h + BOTTOM, SVG_W, TOP + h + BOTTOM);
    add(s, "<rect class=\"pl\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", LEFT, TOP, PLOT_W, h);
    value_ticks(s, v, TOP, h, unit);
    // Series are painted in order, each over the ones before it, so the most important line should
    // come last.
    for (const line_series& l : series) {
        const std::string d = series_path(l.cols, v, TOP, h);
        if (d.empty()) continue;
        // The dash attribute is put together from three strings that are all empty for a solid
        // line. The path data follows as a plain append, as it needs no formatting and can be
        // long.
        add(s, "<path fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\"%s%s%s d=\"", l.colour, l.width,
            l.dash != nullptr ? " stroke-dasharray=\"" : "", l.dash != nullptr ? l.dash : "",
            l.dash != nullptr ? "\"" : "");
        s += d;
        s += "\"/>";
    }
    std::vector<std::pair<std::string, const char*>> items;
    // A series without a path is still named in the legend.
    for (const line_series& l : series) items.emplace_back(l.name, l.colour);
    legend(s, LEFT, 18, items);
    time_ticks(s, a, TOP + h);
    s += "</svg>";
    return s;
}

// ---- the fix band ----------------------------------------------------------------------
std::string fix_band(const run_data& data, const time_axis& a, std::array<std::size_t, FIX_CLASSES.size()>& shares) {
    // Counts the epochs of each class in every pixel column, then turns the counts into one path
    // per class. `shares` is added to and not cleared, so the caller has to pass it zeroed.
    const chunked_list<epoch_record>& epochs = data.epochs();
    std::vector<std::array<std::uint32_t, FIX_CLASSES.size()>> cols(PLOT_W);
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const std::uint8_t k = class_of(epochs[i]);
        ++shares[k];
        int first = 0, last = 0;
        a.cover(i, first, last);
        // An epoch is counted in each column it covers: a slow rate fills many columns per epoch,
        // a fast one puts many epochs into one column.
        for (int c = first; c < last; ++c) ++cols[static_cast<std::size_t>(c)][k];
    }
    std::array<std::string, FIX_CLASSES.size()> paths;
    // Runs of columns all of one class are one rectangle; a mixed column is
    // stacked by the classes' shares, no fix at the bottom.
    int c = 0;
    while (c < PLOT_W) {
        const auto& col = cols[static_cast<std::size_t>(c)];
        std::uint32_t total = 0;
        for (const std::uint32_t n : col) total += n;
        // No epoch covers this column. It is left blank, and the white rectangle drawn beneath
        // shows through as a gap.
        if (total == 0) {
            ++c;
            continue;
        }
        // The class that holds all of the column's epochs, or -1 when there are several.
        int pure = -1;
        for (std::size_t k = 0; k < col.size(); ++k)
            if (col[k] == total) pure = static_cast<int>(k);
        if (pure >= 0) {
            int end = c + 1;
            // The run goes on while the columns hold this class and nothing else. The test against
            // 0 also ends it at an empty column, where the total and the count would both be 0 and
            // so look equal.
            while (end < PLOT_W && cols[static_cast<std::size_t>(end)][static_cast<std::size_t>(pure)] != 0) {
                std::uint32_t t = 0;
                for (const std::uint32_t n : cols[static_cast<std::size_t>(end)]) t += n;
                if (t != cols[static_cast<std::size_t>(end)][static_cast<std::size_t>(pure)]) break;
                ++end;
            }
            // One closed rectangle for the whole run, so a long steady fix costs a few characters
            // instead of one shape per column.
            add(paths[static_cast<std::size_t>(pure)], "M%d %dh%dv%dh-%dz", LEFT + c, TOP, end - c, BAND_H, end - c);
            c = end;
            continue;
        }
        double y = TOP + BAND_H;
        for (std::size_t k = 0; k < col.size(); ++k) {
            if (col[k] == 0) continue;
            // Each class gets its share of the band's height, from the bottom up. With 1 epoch
            // without a fix and 3 with a 3D fix, the lowest 11 of the 44 pixels are "no fix" and
            // the 33 above them 3D.
            const double hk = static_cast<double>(col[k]) * BAND_H / total;
            add(paths[k], "M%d %.1fh1v%.1fh-1z", LEFT + c, y - hk, hk);
            y -= hk;
        }
        ++c;
    }
    std::string s;
    const int height = TOP + BAND_H + BOTTOM;
    add(s, "<svg id=\"fix-band\" class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">", SVG_W,
        height, SVG_W, height);
    add(s, "<rect class=\"gap\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", LEFT, TOP, PLOT_W, BAND_H);
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (!paths[k].empty()) add(s, "<path fill=\"%s\" d=\"%s\"/>", FIX_CLASSES[k].colour, paths[k].c_str());
    std::vector<std::pair<std::string, const char*>> items;
    // At least 1, so that a run without epochs does not divide by zero.
    const std::size_t total = std::max<std::size_t>(epochs.size(), 1);
    for (std::size_t k = 0; k < FIX_CLASSES.size(); ++k) {
        if (shares[k] == 0) continue;
        char name[64];
        // Shares of all epochs, silent ones included. The percentages of the summary are of the
        // reported epochs alone and can differ from these.
        std::snprintf(name, sizeof name, "%s %.1f%%", FIX_CLASSES[k].name,
                      100.0 * static_cast<double>(shares[k]) / static_cast<double>(total));
        items.emplace_back(name, FIX_CLASSES[k].colour);
    }
    items.emplace_back("no epochs (gap)", "#ffffff");
    legend(s, LEFT, 18, items);
    add(s, "<text class=\"tu\" x=\"%d\" y=\"%d\">fix</text>", LEFT - 30, TOP + BAND_H / 2 + 4);
    time_ticks(s, a, TOP + BAND_H);
    s += "</svg>";
    return s;
}

// ---- satellites ----------------------------------------------------------------------
std::string satellites_chart(const run_data& data, const time_axis& a) {
    const chunked_list<epoch_record>& epochs = data.epochs();
    std::vector<line_series> series;
    // The axis reaches at least 4, so that a run with few satellites does not fill the chart with
    // one or two.
    double top = 4;
    for (const std::size_t g : SYSTEM_ORDER) {
        bool any = false;
        // A system that never had a satellite in view gets neither a line nor a legend entry.
        for (std::size_t i = 0; i < epochs.size() && !any; ++i) any = epochs[i].in_view_by_system[g] > 0;
        if (!any) continue;
        line_series l{std::string(system_name(g)) + " in view", SYSTEM_COLOURS[g],
                      reduce(a, [&](std::size_t i, double& v) {
                          // With neither a total nor a satellite of this system, the epoch says
                          // nothing about the count and leaves the line alone. When a total was
                          // given, a zero is a real figure and is drawn.
                          if (epochs[i].in_view < 0 && epochs[i].in_view_by_system[g] == 0) return false;
                          v = epochs[i].in_view_by_system[g];
                          return true;
                      })};
        series.push_back(std::move(l));
    }
    series.push_back({"in view (GSV totals)", "#555555",
                      reduce(a,
                             [&](std::size_t i, double& v) {
                                 v = epochs[i].in_view;
                                 // A negative count means that the epoch gave none, so it must not
                                 // be drawn as a value.
                                 return epochs[i].in_view >= 0;
                             }),
                      1.2, "4 3"});
    series.push_back({"used in the fix", "#000000",
                      reduce(a,
                             [&](std::size_t i, double& v) {
                                 v = epochs[i].used;
                                 return epochs[i].used >= 0;
                             }),
                      2.5});
    for (const line_series& l : series)
        for (const column_range& c : l.cols)
            if (c.has) top = std::max<double>(top, c.high);
    // Whole satellites: steps of 2.5 would label half ones.
    value_axis v = nice_axis(0, top, true);
    if (v.step < 1 || std::fabs(v.step - std::round(v.step)) > 0) {
        // For a top of 12, nice_axis gives steps of 2.5 up to 12.5. The step becomes 3 and the top
        // is moved up to a whole number of steps, 15, so that the highest grid line is still the
        // edge.
        v.step = std::max(1.0, std::ceil(v.step));
        v.high = std::ceil(v.high / v.step) * v.step;
    }
    return line_chart(a, series, v, "satellites", "satellites");
}

// ---- the heat map --------------------------------------------------------------------
std::string heat_map(const run_data& data, const time_axis& a) {
    // Pointers into the tracks that `data` owns, so they are valid only while `data` stays
    // unchanged.
    std::vector<const satellite_track*> rows;
    for (const std::size_t g : SYSTEM_ORDER)
        for (const auto& t : data.satellites())
            if (static_cast<std::size_t>(t->system()) == g) rows.push_back(t.get());
    // The rows are already grouped in the page's order of systems; this sorts them by satellite
    // number within each group. The rank keeps the groups together, which the headers below depend
    // on.
    std::stable_sort(rows.begin(), rows.end(), [](const satellite_track* x, const satellite_track* y) {
        const auto rank = [](const satellite_track* t) {
            for (std::size_t i = 0; i < SYSTEM_ORDER.size(); ++i)
                if (SYSTEM_ORDER[i] == static_cast<std::size_t>(t->system())) return i;
            return SYSTEM_ORDER.size();
        };
        return rank(x) != rank(y) ? rank(x) < rank(y) : x->sent() < y->sent();
    });
    const int n = static_cast<int>(rows.size());
    // 60 satellites give rows of 12 pixels; up to 51 get the full 14, and beyond 102 the height
    // stays at 7. The test for 0 comes first because the height is divided by `n`.
    const int row_h = n == 0 ? LABEL_ROW_MAX : std::clamp(HEAT_HEIGHT_TARGET / n, LABEL_ROW_MIN, LABEL_ROW_MAX);
    // Headers between systems.
    int systems = 0;
    // Counts the changes of system with the same test that draws the headers below. If the two
    // differed, the height of the plot would no longer match its rows.
    for (int r = 0; r < n; ++r)
        if (r == 0 || rows[static_cast<std::size_t>(r)]->system() != rows[static_cast<std::size_t>(r - 1)]->system())
            ++systems;
    constexpr int HEADER_H = 14;
    // At least one row high, so that a run without satellites has a frame for its message.
    const int plot_h = std::max(n * row_h + systems * HEADER_H, row_h);
    std::array<std::string, SIGNAL_COLOURS.size()> paths;
    std::string labels;
    // One satellite's row at a time, reused for the next: -1 means not listed, 0 listed without a
    // figure, 1 to 9 a signal bin.
    std::vector<std::int8_t> cells(PLOT_W);
    int y = TOP;
    for (int r = 0; r < n; ++r) {
        const satellite_track& t = *rows[static_cast<std::size_t>(r)];
        if (r == 0 || t.system() != rows[static_cast<std::size_t>(r - 1)]->system()) {
            add(labels,
                "<text x=\"%d\" y=\"%d\" class=\"sys\">%s</text><line class=\"sep\" x1=\"%d\" y1=\"%d\" "
                "x2=\"%d\" y2=\"%d\"/>",
                LEFT + 2, y + HEADER_H - 3, system_name(static_cast<std::size_t>(t.system())), LEFT, y, LEFT + PLOT_W,
                y);
            y += HEADER_H;
        }
        // Each column's weakest signal: a drop within it shows.
        std::fill(cells.begin(), cells.end(), static_cast<std::int8_t>(-1));
        t.for_each([&](const satellite_sample& sample) {
            int first = 0, last = 0;
            // The sample's epoch indexes the shared time axis, so a cell lines up with the same
            // epoch in the other time charts.
            a.cover(sample.epoch, first, last);
            const auto bin = static_cast<std::int8_t>(signal_bin(sample.snr));
            for (int c = first; c < last; ++c) {
                std::int8_t& cell = cells[static_cast<std::size_t>(c)];
                // A figure beats none; of two figures the weaker counts.
                if (cell < 0 || (bin > 0 && (cell == 0 || bin < cell))) cell = bin;
            }
        });
        // Neighbouring columns of one bin become one rectangle. `end` starts past `c`, so the loop
        // moves on at every turn, also over columns where the satellite was not listed.
        for (int c = 0; c < PLOT_W;) {
            const std::int8_t bin = cells[static_cast<std::size_t>(c)];
            int end = c + 1;
            while (end < PLOT_W && cells[static_cast<std::size_t>(end)] == bin) ++end;
            if (bin >= 0)
                add(paths[static_cast<std::size_t>(bin)], "M%d %dh%dv%dh-%dz", LEFT + c, y, end - c, row_h - 1,
                    end - c);
            c = end;
        }
        // Rows under 9 pixels are too low for a label each, so only every second one is labelled;
        // that starts at 81 satellites, where 720 / 81 gives 8.
        if (row_h >= 9 || r % 2 == 0)
            add(labels, "<text x=\"%d\" y=\"%d\" class=\"tl sm\">%c%d</text>", LEFT - 5, y + row_h - 1,
                SYSTEM_LETTERS[static_cast<std::size_t>(t.system())], t.sent());
        y += row_h;
    }
    std::string s;
    const int height = TOP + plot_h + BOTTOM;
    add(s, "<svg id=\"signal-map\" class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">",
        SVG_W, height, SVG_W, height);
    add(s, "<rect class=\"gap\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", LEFT, TOP, PLOT_W, plot_h);
    for (std::size_t b = 0; b < paths.size(); ++b)
        if (!paths[b].empty()) add(s, "<path fill=\"%s\" d=\"%s\"/>", SIGNAL_COLOURS[b], paths[b].c_str());
    // After the coloured cells, so that the headers and separators lie on top of them.
    s += labels;
    if (n == 0) add(s, "<text x=\"%d\" y=\"%d\">No satellites: the receiver sent no GSV.</text>", LEFT + 10, TOP + 11);
    std::vector<std::pair<std::string, const char*>> items;
    for (std::size_t b = 0; b < SIGNAL_COLOURS.size(); ++b) items.emplace_back(SIGNAL_NAMES[b], SIGNAL_COLOURS[b]);
    add(s, "<text x=\"%d\" y=\"18\">C/N0, dB-Hz:</text>", LEFT);
    legend(s, LEFT + 100, 18, items);
    time_ticks(s, a, TOP + plot_h);
    s += "</svg>";
    return s;
}

// ---- the sky -------------------------------------------------------------------------
std::string sky_plot(const run_data& data) {
    // The centre of the circle, at 290 and 280. Everything on the plot is measured from here.
    const int cx = SKY_SIZE / 2, cy = SKY_R + 50;
    const int height = 2 * SKY_R + 100;
    std::string s;
    add(s, "<svg id=\"sky\" class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">", SKY_SIZE,
        height, SKY_SIZE, height);
    for (const int el : {0, 30, 60}) {
        // The radius shrinks evenly with the elevation: 230 at the horizon, about 153 at 30
        // degrees and 77 at 60, with 90 degrees at the centre.
        const double r = SKY_R * (90 - el) / 90.0;
        add(s,
            "<circle class=\"gr\" cx=\"%d\" cy=\"%d\" r=\"%.1f\" fill=\"none\"/><text x=\"%d\" y=\"%.1f\" "
            "class=\"sm\">%d&#176;</text>",
            cx, cy, r, cx + 3, cy - r + 12, el);
    }
    add(s,
        "<line class=\"gr\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/><line class=\"gr\" x1=\"%d\" y1=\"%d\" "
        "x2=\"%d\" y2=\"%d\"/>",
        cx - SKY_R, cy, cx + SKY_R, cy, cx, cy - SKY_R, cx, cy + SKY_R);
    add(s,
        "<text x=\"%d\" y=\"%d\" class=\"tc\">N</text><text x=\"%d\" y=\"%d\" class=\"tc\">S</text>"
        "<text x=\"%d\" y=\"%d\">E</text><text x=\"%d\" y=\"%d\" class=\"tr\">W</text>",
        cx, cy - SKY_R - 6, cx, cy + SKY_R + 16, cx + SKY_R + 5, cy + 4, cx - SKY_R - 5, cy + 4);
    // Each satellite's path as dots on a grid of SKY_GRID pixels, one a cell
    // and signal bin: a day of a constellation stays a few thousand dots.
    constexpr int SKY_GRID = 2;
    // One more than the pixels divided by the grid, so that a point on the far edge still has a
    // cell.
    constexpr int CELLS = SKY_SIZE / SKY_GRID + 1;
    // A bit per signal bin in each cell. There are ten bins, so a byte would not be enough.
    std::vector<std::uint16_t> seen(static_cast<std::size_t>(CELLS) * CELLS);
    std::array<std::string, SIGNAL_COLOURS.size()> paths;
    std::string labels;
    for (const auto& t : data.satellites()) {
        bool has_last = false;
        double lx = 0, ly = 0;
        t->for_each([&](const satellite_sample& p) {
            // Receivers list a satellite they have no almanac for at 0 and 0.
            if (p.elevation < 0 || p.azimuth < 0 || (p.elevation == 0 && p.azimuth == 0)) return;
            const double r = SKY_R * (90.0 - p.elevation) / 90.0;
            // Azimuth runs clockwise from north, so x takes the sine and y the cosine, subtracted
            // because SVG counts y downwards. Elevation 45 at azimuth 90 gives a radius of 115 and
            // the point 405, 280, due east.
            const double x = cx + r * std::sin(p.azimuth * RADIANS_PER_DEGREE);
            const double y = cy - r * std::cos(p.azimuth * RADIANS_PER_DEGREE);
            // Stored before the test for a repeated dot below, so the label marks the last
            // position even when its dot was drawn earlier.
            lx = x;
            ly = y;
            has_last = true;
            const int bin = signal_bin(p.snr);
            const int gx = std::clamp(static_cast<int>(x) / SKY_GRID, 0, CELLS - 1);
            const int gy = std::clamp(static_cast<int>(y) / SKY_GRID, 0, CELLS - 1);
            std::uint16_t& cell = seen[static_cast<std::size_t>(gy) * CELLS + static_cast<std::size_t>(gx)];
            const auto bit = static_cast<std::uint16_t>(1u << bin);
            // This cell already has a dot of this colour. A different bin in the same cell still
            // gets its own dot.
            if ((cell & bit) != 0) return;
            cell |= bit;
            // The dot sits in the middle of its cell, not at the exact position. The path has no
            // length and shows through its round caps.
            add(paths[static_cast<std::size_t>(bin)], "M%d %dh0", gx * SKY_GRID + 1, gy * SKY_GRID + 1);
        });
        // A satellite whose samples all lacked a usable direction gets no label.
        if (has_last)
            add(labels,
                "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#333\"/><text x=\"%.1f\" y=\"%.1f\" "
                "class=\"sm\">%c%d</text>",
                lx, ly, lx + 4, ly - 3, SYSTEM_LETTERS[static_cast<std::size_t>(t->system())], t->sent());
    }
    for (std::size_t b = 0; b < paths.size(); ++b)
        if (!paths[b].empty())
            add(s, "<path fill=\"none\" stroke=\"%s\" stroke-width=\"3.5\" stroke-linecap=\"round\" d=\"%s\"/>",
                SIGNAL_COLOURS[b], paths[b].c_str());
    s += labels;
    if (data.satellites().empty()) add(s, "<text x=\"20\" y=\"20\">No satellites: the receiver sent no GSV.</text>");
    add(s,
        "<text x=\"10\" y=\"%d\" class=\"sm\">azimuth clockwise from north, elevation 90&#176; at the "
        "centre; dots: the last position</text>",
        height - 8);
    s += "</svg>";
    return s;
}

// ---- position ------------------------------------------------------------------------
std::string position_chart(const run_data& data, const run_summary& summary, std::string& caption) {
    // Draws a cloud with accuracy circles for a standing receiver, or a track for a moving one.
    // `caption` is set on each way out and is used in the summary as well as above the chart.
    const chunked_list<epoch_record>& epochs = data.epochs();
    const accuracy_figures& acc = summary.accuracy;
    const int size = POSITION_SIZE, plot = size - 2 * POSITION_MARGIN;
    std::string s;
    add(s, "<svg id=\"position\" class=\"chart\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">", size,
        size, size, size);
    // There is no mean to draw about. The text closes its own svg element, as this return skips
    // the end of the function.
    if (acc.fixes == 0) {
        add(s, "<text x=\"20\" y=\"30\">No fix with a position.</text></svg>");
        caption = "no position";
        return s;
    }
    // The chart works in metres east and north of the mean position, which is therefore the point
    // 0, 0.
    const local_plane plane = plane_about(acc.mean_latitude, acc.mean_longitude);
    // These four run in parallel, one entry for each epoch that is valid and has a position, so
    // their index is not the epoch's index.
    std::vector<float> east, north;
    std::vector<std::uint8_t> kinds;
    std::vector<bool> gap_before;
    std::int64_t last_clock = -1;
    bool fix_broken = false;
    double extent = 0;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const epoch_record& r = epochs[i];
        // Remembered until the next position, which then starts a new piece of the track. An epoch
        // that says nothing about the fix does not break it.
        if (r.reported && !r.valid) fix_broken = true;
        if (!r.valid || !r.has_position) continue;
        double e = 0, n = 0;
        plane_metres(plane, r.latitude, r.longitude, e, n);
        east.push_back(static_cast<float>(e));
        north.push_back(static_cast<float>(n));
        kinds.push_back(class_of(r));
        // The time limit is three usual steps, with a step taken as at least a second: 3 s for a 5
        // Hz receiver, 15 s for one epoch in 5 s.
        gap_before.push_back(fix_broken || (last_clock >= 0 && r.clock_ms - last_clock >
                                                                   3 * std::max<std::int64_t>(summary.step_ms, 1000)));
        fix_broken = false;
        last_clock = r.clock_ms;
        extent = std::max({extent, std::fabs(e), std::fabs(n)});
    }
    const bool standing = summary.standing;
    std::size_t outside = 0;
    // Keeps a few wild fixes from shrinking the cloud to a spot. A moving track is never cut this
    // way, as its far ends are what the chart is for.
    if (standing && acc.cep99_m > 0) extent = std::min(extent, SCATTER_CEP99_SPAN * acc.cep99_m);
    // The range is at least half a metre each way, so identical fixes still get a usable scale. An
    // extent of 12 m gives a raw step of 4.8, a step of 5 and an axis from -15 to 15.
    const value_axis v = nice_axis(-std::max(extent, 0.5), std::max(extent, 0.5), false);
    const double half = std::max(-v.low, v.high);
    const value_axis sym{-half, half, v.step};
    // Pixels per metre, the same both ways, so circles stay round. With 400 pixels for 30 m it is
    // about 13.3.
    const double scale = plot / (2 * half);
    const double ox = POSITION_MARGIN + plot / 2.0, oy = POSITION_MARGIN + plot / 2.0;
    const bool km = half >= 5000;
    // Only the labels change to kilometres; the points and `scale` stay in metres.
    const value_axis shown = km ? value_axis{sym.low / 1000, sym.high / 1000, sym.step / 1000} : sym;
    const char* unit = km ? "km" : "m";
    add(s, "<rect class=\"pl\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", POSITION_MARGIN, POSITION_MARGIN, plot,
        plot);
    // Grid and labels both ways.
    for (double at = shown.low; at <= shown.high + shown.step / 1000; at += shown.step) {
        const double p = (at - shown.low) / (shown.high - shown.low) * plot;
        const int decimals = decimals_of(shown.step);
        add(s,
            "<line class=\"gr\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/><text x=\"%.1f\" y=\"%d\" "
            "class=\"tc\">%.*f</text>",
            POSITION_MARGIN + p, POSITION_MARGIN, POSITION_MARGIN + p, POSITION_MARGIN + plot, POSITION_MARGIN + p,
            POSITION_MARGIN + plot + 16, decimals, at);
        add(s,
            "<line class=\"gr\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/><text x=\"%d\" y=\"%.1f\" "
            "class=\"tl\">%.*f</text>",
            POSITION_MARGIN, POSITION_MARGIN + plot - p, POSITION_MARGIN + plot, POSITION_MARGIN + plot - p,
            POSITION_MARGIN - 5, POSITION_MARGIN + plot - p + 4, decimals, at);
    }
    add(s, "<text x=\"%d\" y=\"%d\" class=\"tc\">%s east of the mean</text>", POSITION_MARGIN + plot / 2,
        POSITION_MARGIN + plot + 34, unit);
    add(s, "<text class=\"tu\" transform=\"translate(%d %d) rotate(-90)\">%s north of the mean</text>",
        POSITION_MARGIN - 40, POSITION_MARGIN + plot / 2, unit);
    const auto px = [&](double e) { return ox + e * scale; };
    const auto py = [&](double n) { return oy - n * scale; };
    const auto edge = [&](double& e, double& n) {
        // Scales both coordinates by the same factor, so a far point keeps its direction from the
        // mean: with a half width of 15, the point 30, 10 moves to 15, 5. Returns true when it
        // moved the point.
        const double m = std::max(std::fabs(e), std::fabs(n));
        if (m <= half) return false;
        e *= half / m;
        n *= half / m;
        return true;
    };
    if (standing) {
        // One dot a pixel and kind: a day of fixes is a cloud, not 86,400 circles.
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(plot + 1) * static_cast<std::size_t>(plot + 1));
        std::array<std::string, FIX_CLASSES.size()> dots;
        for (std::size_t i = 0; i < east.size(); ++i) {
            double e = east[i], n = north[i];
            // Counted before the test for a repeated dot, so the number is of fixes and not of
            // dots on the edge.
            if (edge(e, n)) ++outside;
            const auto cx = static_cast<int>(std::lround(px(e))), cy = static_cast<int>(std::lround(py(n)));
            // The row times the width plus the column. The clamps keep a rounded coordinate inside
            // the grid of 401 by 401 cells.
            const std::size_t cell = static_cast<std::size_t>(std::clamp(cy - POSITION_MARGIN, 0, plot)) *
                                         static_cast<std::size_t>(plot + 1) +
                                     static_cast<std::size_t>(std::clamp(cx - POSITION_MARGIN, 0, plot));
            // Folds the class into the eight bits of a byte. OTHER_FIX, 8, takes bit 0, which
            // NO_FIX leaves free here because the loop above keeps valid epochs only.
            const auto bit = static_cast<std::uint8_t>(1u << (kinds[i] % 8));
            if ((seen[cell] & bit) != 0) continue;
            seen[cell] |= bit;
            add(dots[kinds[i]], "M%d %dh0.01", cx, cy);
        }
        for (std::size_t k = 0; k < dots.size(); ++k)
            if (!dots[k].empty())
                add(s,
                    "<path fill=\"none\" stroke=\"%s\" stroke-width=\"3\" stroke-linecap=\"round\" "
                    "stroke-opacity=\"0.6\" d=\"%s\"/>",
                    FIX_CLASSES[k].colour, dots[k].c_str());
        const struct {
            double r;
            const char* name;
            const char* dash;
        } circles[] = {{acc.cep50_m, "CEP50", ""}, {acc.cep95_m, "CEP95", " stroke-dasharray=\"6 4\""}};
        for (const auto& c : circles) {
            // The radius is in metres and drawn at the chart's own scale, so the circles can be
            // read against the grid.
            add(s, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\"%s/>",
                ox, oy, c.r * scale, c.dash);
            // 0.71 is about the cosine of 45 degrees, which puts the label at the upper right of
            // its circle.
            add(s, "<text x=\"%.1f\" y=\"%.1f\" class=\"sm\">%s %.2f m</text>", ox + c.r * scale * 0.71 + 3,
                oy - c.r * scale * 0.71 - 3, c.name, c.r);
        }
        // A small cross on the mean itself.
        add(s, "<path d=\"M%.1f %.1fh10M%.1f %.1fv10\" stroke=\"#000\"/>", ox - 5, oy, ox, oy - 5);
        char text[256];
        std::snprintf(text, sizeof text, "standing: %zu fixes about the mean; CEP50 %.2f m, CEP95 %.2f m%s", acc.fixes,
                      acc.cep50_m, acc.cep95_m, outside > 0 ? "; fixes beyond the frame sit on its edge" : "");
        caption = text;
        if (outside > 0) {
            std::snprintf(text, sizeof text, "%zu fixes beyond the frame, on its edge", outside);
            add(s, "<text x=\"%d\" y=\"%d\" class=\"sm\">%s</text>", POSITION_MARGIN, POSITION_MARGIN - 8, text);
        }
    } else {
        std::string d;
        double lx = 0, ly = 0, length = 0;
        bool has = false;
        for (std::size_t i = 0; i < east.size(); ++i) {
            const double x = std::round(px(east[i])), y = std::round(py(north[i]));
            // Summed from the metres between fixes before any are dropped for drawing, so the
            // length does not depend on the chart's scale. Stretches across a gap are left out,
            // since nothing is known of the way taken.
            if (i > 0 && !gap_before[i]) length += std::hypot(east[i] - east[i - 1], north[i] - north[i - 1]);
            // A step of under two pixels shows nothing new.
            if (has && !gap_before[i] && std::fabs(x - lx) < 2 && std::fabs(y - ly) < 2) continue;
            add(d, "%c%.0f %.0f", has && !gap_before[i] ? 'L' : 'M', x, y);
            // Gives a piece of a single fix some length, so that it appears as a dot.
            if (!has || gap_before[i]) d += "h0.01";
            lx = x;
            ly = y;
            has = true;
        }
        add(s,
            "<path fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" stroke-linecap=\"round\" "
            "stroke-linejoin=\"round\" d=\"%s\"/>",
            d.c_str());
        // The markers use the first and last fix themselves, as the last may have been dropped
        // from the path. The square is moved by half its width to centre it.
        add(s,
            "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"#2ca02c\"/><rect x=\"%.1f\" y=\"%.1f\" width=\"11\" "
            "height=\"11\" fill=\"#d62728\"/>",
            px(east.front()), py(north.front()), px(east.back()) - 5.5, py(north.back()) - 5.5);
        legend(s, POSITION_MARGIN, 20, {{"start", "#2ca02c"}, {"end", "#d62728"}, {"track", "#1f77b4"}});
        char text[160];
        std::snprintf(text, sizeof text, "moving: %zu fixes, a track of %.2f km", east.size(), length / 1000);
        caption = text;
    }
    s += "</svg>";
    return s;
}

// ---- the summary ---------------------------------------------------------------------
std::string duration_text(std::int64_t ms) {
    char text[64];
    const std::int64_t s = ms / 1000;
    // Picks the unit by size: 90,500 ms gives "90.5 s", 3,725,000 gives "62 min 5 s" and 7,200,000
    // gives "2 h 0 min". The longer forms drop the smaller units without rounding.
    if (s < 120)
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / MS_PER_S);
    else if (s < 7200)
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60));
    return text;
}

std::string time_text(const epoch_record& r) {
    char text[40];
    // A result of 0 or less counts as no time written, and `text` is then not read.
    return record_time_text(r, text, sizeof text) > 0 ? text : "no time";
}

// The time of day at `clock_ms` on the receiver's clock, from epoch `timed`.
std::string clock_time_text(const run_data& data, const run_summary& s, std::int64_t clock_ms) {
    const epoch_record& first = data.epochs()[s.first_timed];
    // Without a time of day on the reference epoch there is nothing to count from, and the caller
    // gets an empty string.
    if (first.utc_ms < 0) return "";
    const std::int64_t of_day =
        ((first.utc_ms % MS_PER_DAY + clock_ms - first.clock_ms) % MS_PER_DAY + MS_PER_DAY) % MS_PER_DAY;
    char text[16];
    nmea0183::time_of_day_text(of_day, text, sizeof text);
    return text;
}

// A figure of the headline: what it is, its value, a note below.
void card(std::string& s, const char* what, const std::string& value, const std::string& note, const char* tone) {
    // The texts are inserted as they stand, so they must be ready for HTML. `tone` is a second
    // class that STYLE colours (good, fair or poor), and an empty one keeps the neutral border.
    add(s,
        "<div class=\"card %s\"><div class=\"what\">%s</div><div class=\"value\">%s</div><div "
        "class=\"note\">%s</div></div>",
        tone, what, value.c_str(), note.c_str());
}

std::string percent_text(std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// Builds the cards and then the table from figures already computed in `s` and `c`. It needs the
// caption from position_chart, so that chart has to be drawn first.
std::string summary_html(const run_data& data, const run_summary& s, const run_context& c,
                         const std::string& position_caption) {
    std::string out;
    const chunked_list<epoch_record>& epochs = data.epochs();
    // The headline: is the fix good, how often was it lost, how far does it wander.
    out += "<div class=\"cards\">";
    // Measured against the epochs that spoke of the fix, so silent epochs do not lower the share.
    const double share = s.reported == 0 ? 0 : static_cast<double>(s.fixes) / static_cast<double>(s.reported);
    card(out, "fix", percent_text(s.fixes, s.reported),
         std::to_string(s.fixes) + " of " + std::to_string(s.reported) + " epochs",
         share >= 0.95  ? "good"
         : share >= 0.5 ? "fair"
                        : "poor");
    card(out, "first fix", s.ttff_ms >= 0 ? duration_text(s.ttff_ms) : "none",
         s.ttff_ms >= 0 ? "after the first epoch" : "the receiver never had one", s.ttff_ms >= 0 ? "" : "poor");
    std::string loss_note = "never lost";
    // A negative length means that no loss was recorded, and the start of the loss is then not
    // used.
    if (s.longest_loss_ms >= 0)
        loss_note = "lost " + std::to_string(s.losses) + " times; longest from " +
                    clock_time_text(data, s, s.longest_loss_from_ms);
    card(out, "longest without a fix", s.longest_loss_ms >= 0 ? duration_text(s.longest_loss_ms) : "0 s", loss_note,
         s.longest_loss_ms > 60000 ? "fair" : "");
    // Reused for the figures below. This works because card and row copy the text before the next
    // snprintf overwrites it.
    char text[128];
    if (s.hdops > 0) {
        std::snprintf(text, sizeof text, "%.2f", s.hdop_median);
        char note[48];
        std::snprintf(note, sizeof note, "largest %.2f", s.hdop_max);
        card(out, "HDOP median", text, note, s.hdop_median <= 2 ? "good" : s.hdop_median <= 5 ? "fair" : "poor");
    }
    // Accuracy figures make sense only for a receiver that stood still, and only with enough
    // fixes. Otherwise the card says which was lacking: too few fixes, a moving receiver or no
    // position.
    if (s.standing && s.accuracy.fixes >= ACCURACY_MIN_FIXES) {
        std::snprintf(text, sizeof text, "%.2f m", s.accuracy.cep95_m);
        char note[96];
        std::snprintf(note, sizeof note, "CEP50 %.2f m, 2DRMS %.2f m", s.accuracy.cep50_m, s.accuracy.drms2_m);
        card(out, "CEP95 (standing)", text, note, "");
    } else {
        const bool few = s.standing && s.accuracy.fixes > 0;
        card(out, "position",
             few                    ? "few fixes"
             : s.accuracy.fixes > 0 ? "moving"
                                    : "none",
             few ? std::to_string(s.accuracy.fixes) + ", too few for the accuracy" : position_caption, "");
    }
    // Sentences without a checksum count in the total, so the bad ones are a part of everything
    // received.
    const std::uint64_t sentences = c.health.good + c.health.bad + c.health.none;
    card(out, "bad checksums", std::to_string(c.health.bad), "of " + std::to_string(sentences) + " sentences",
         c.health.bad == 0 ? "good" : "fair");
    out += "</div>";

    out += "<table class=\"summary\">";
    // The value is added as HTML and not escaped, because some rows contain markup such as a line
    // break. Free text has to go through html first, as the source and the talkers do.
    const auto row = [&](const char* what, const std::string& value) {
        add(out, "<tr><th>%s</th><td>", what);
        out += value;
        out += "</td></tr>";
    };
    row("source", html(escape_controls(c.source)));
    std::string talkers;
    for (const std::string& t : c.talkers) talkers += (talkers.empty() ? "" : ", ") + html(escape_controls(t));
    row("talkers", talkers.empty() ? "none" : talkers);
    std::string systems;
    for (const std::size_t g : SYSTEM_ORDER) {
        // Systems never seen are left out; if that leaves none, the row says so.
        if (s.satellites_by_system[g] == 0) continue;
        add(systems, "%s%s %zu", systems.empty() ? "" : ", ", system_name(g), s.satellites_by_system[g]);
    }
    row("systems (satellites seen)", systems.empty() ? "none (no GSV)" : systems);
    // This test also guards the indices of the first and last timed epoch. The usual step is added
    // to the duration, so ten epochs a second apart count as 10 s and not 9.
    if (s.first_clock_ms >= 0)
        row("time", html(time_text(epochs[s.first_timed])) + " to " + html(time_text(epochs[s.last_timed])) + ", " +
                        duration_text(s.last_clock_ms - s.first_clock_ms + s.step_ms));
    else
        row("time", "the receiver sent no times");
    std::string epochs_text = std::to_string(s.epochs);
    if (s.step_ms > 0) {
        std::snprintf(text, sizeof text, ", one each %.3g s", static_cast<double>(s.step_ms) / MS_PER_S);
        epochs_text += text;
    }
    row("epochs", epochs_text);
    // The index of the first fix is read only when its time is known. Otherwise the row tells a
    // run with fixes that came before the first time from a run without a fix.
    row("time to first fix", s.ttff_ms >= 0
                                 ? duration_text(s.ttff_ms) + " (at " + html(time_text(epochs[s.first_fix])) + ")"
                                 : std::string(s.fixes > 0 ? "a fix before the first time" : "no fix"));
    std::string shares;
    for (std::size_t d = 0; d < 2; ++d)
        for (std::size_t k = 1; k < s.by_kind[d].size(); ++k) {
            if (s.by_kind[d][k] == 0) continue;
            add(shares, "%s%s %s %s", shares.empty() ? "" : ", ", d == 0 ? "2D" : "3D", nmea0183::FIX_KIND_NAMES[k],
                percent_text(s.by_kind[d][k], s.reported).c_str());
        }
    // The test comes before the subtraction because both counts are unsigned: a negative
    // difference would wrap to a huge number.
    if (s.reported > s.fixes)
        add(shares, "%sno fix %s", shares.empty() ? "" : ", ", percent_text(s.reported - s.fixes, s.reported).c_str());
    row("fix shares", shares.empty() ? "no sentence spoke of the fix"
                                     : shares + " of " + std::to_string(s.reported) + " epochs that spoke of the fix");
    if (s.hdops > 0) {
        std::snprintf(text, sizeof text, "median %.2f, from %.2f to %.2f", s.hdop_median, s.hdop_min, s.hdop_max);
        row("HDOP", text);
    }
    if (s.has_altitude) {
        std::snprintf(text, sizeof text, "%.1f to %.1f m", s.altitude_min, s.altitude_max);
        row("altitude", text);
    }
    std::snprintf(text, sizeof text, "%llu sentences: %llu good, %llu bad, %llu without checksum",
                  static_cast<unsigned long long>(sentences), static_cast<unsigned long long>(c.health.good),
                  static_cast<unsigned long long>(c.health.bad), static_cast<unsigned long long>(c.health.none));
    row("line", text);
    const accuracy_figures& a = s.accuracy;
    if (a.fixes > 0) {
        std::string acc;
        // Seven decimals of a degree are about a centimetre of latitude, fine enough for the
        // figures that follow.
        add(acc, "%s; mean %.7f, %.7f", s.standing ? "standing" : "moving (the figures are of a track)",
            a.mean_latitude, a.mean_longitude);
        if (a.altitudes > 0) add(acc, ", %.1f m", a.mean_altitude);
        add(acc, "<br>CEP50 %.2f m, CEP95 %.2f m, CEP99 %.2f m", a.cep50_m, a.cep95_m, a.cep99_m);
        // The spreads are printed only when they could be computed; the height has its own flag,
        // as not every fix gives an altitude.
        if (a.has_sigma)
            add(acc, ", 2DRMS %.2f m; &#963; east %.2f m, north %.2f m", a.drms2_m, a.sigma_east_m, a.sigma_north_m);
        if (a.has_sigma_up) add(acc, ", up %.2f m", a.sigma_up_m);
        add(acc, "; of %zu fixes", a.fixes);
        row("accuracy", acc);
    } else {
        row("accuracy", "no fix with a position");
    }
    // A null pointer leaves the row out altogether, while a check that found nothing is reported
    // as such below.
    if (c.problems != nullptr && c.problems->total() > 0) {
        std::string rows;
        for (std::size_t k = 0; k < nmea0183::PROBLEM_KINDS; ++k) {
            const auto kind = static_cast<nmea0183::problem_kind>(k);
            if (c.problems->count(kind) == 0) continue;
            const nmea0183::problem_first& f = c.problems->first(kind);
            char time[16];
            // `time` is read further down only when this is true, so a problem without a time of
            // day shows just its line.
            const bool timed = nmea0183::time_of_day_text(f.utc_ms, time, sizeof time) > 0;
            add(rows, "%s<b>%s</b> %llu, first at line %llu%s%s: %s: <code>%s</code>", rows.empty() ? "" : "<br>",
                nmea0183::PROBLEM_KIND_NAMES[k], static_cast<unsigned long long>(c.problems->count(kind)),
                static_cast<unsigned long long>(f.line), timed ? ", " : "", timed ? time : "",
                html(nmea0183::RULE_INFO[static_cast<std::size_t>(f.rule)].text).c_str(), html(f.text).c_str());
        }
        row("receiver problems", rows);
    } else if (c.problems != nullptr) {
        row("receiver problems", "none: the sentences keep NMEA 0183");
    }
    out += "</table>";
    return out;
}

// Placed in the page's head, and because the charts are inline SVG it styles them too. The class
// names are those written by the functions above, so renaming one means changing both places; tc,
// tr and tl set how a label is anchored.
constexpr char STYLE[] =
    "body{font:14px/1.4 sans-serif;margin:16px auto;max-width:1120px;color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 8px}h2{font-size:17px;margin:26px 0 4px;border-bottom:1px solid #ddd}"
    "p.about{margin:2px 0 8px;color:#555}"
    ".cards{display:flex;flex-wrap:wrap;gap:8px;margin:10px 0}"
    ".card{border:1px solid #ccc;border-left:6px solid #999;padding:6px 10px;min-width:128px}"
    ".card.good{border-left-color:#41ab5d}.card.fair{border-left-color:#f39c12}.card.poor{border-left-color:#d7301f}"
    ".what{font-size:12px;color:#555}.value{font-size:22px;font-weight:bold}.note{font-size:12px;color:#555}"
    "table.summary{border-collapse:collapse;margin:8px 0}"
    ".summary th{text-align:left;padding:3px 12px 3px 0;vertical-align:top;color:#555;font-weight:normal}"
    ".summary td{padding:3px 0}"
    "svg.chart{display:block;max-width:100%;height:auto;font:12px sans-serif}"
    "svg text{fill:#222}.tc{text-anchor:middle}.tr{text-anchor:end}.tl{text-anchor:end}"
    ".tu{text-anchor:middle;fill:#555}.sm{font-size:10px}.sys{font-weight:bold;font-size:11px}"
    ".ax{stroke:#444}.gr{stroke:#e3e3e3}.sep{stroke:#999}"
    ".pl{fill:#fff;stroke:#bbb}.gap{fill:#fff;stroke:#bbb}"
    ".row{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}";

}  // namespace

// Writes the whole page to `fd` from top to bottom. The charts are built as strings first, each
// put out as one piece, and the result is the error that `out` holds at the end.
int write_page(int fd, const run_data& data, const run_summary& summary, const run_context& context) {
    text_out out(fd);
    // One axis for all the time charts, so that a moment has the same x in each of them.
    const time_axis a = axis_of(data, summary);
    const chunked_list<epoch_record>& epochs = data.epochs();
    // Zeroed here because fix_band only adds to it.
    std::array<std::size_t, FIX_CLASSES.size()> shares{};
    std::string position_caption;
    const std::string band = fix_band(data, a, shares);
    // Drawn well before its place on the page, because the summary near the top needs the caption
    // that it fills in.
    const std::string position = position_chart(data, summary, position_caption);

    out.put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>nmeamon: ");
    // The source is free text, so it is escaped here and in the heading below.
    out.put(html(escape_controls(context.source))).put("</title><style>").put(STYLE).put("</style></head><body>\n");
    out.put("<h1>").put(html(escape_controls(context.source))).put("</h1>\n");
    out.put(summary_html(data, summary, context, position_caption)).put('\n');

    out.put("<h2>Fix over time</h2><p class=\"about\">Each epoch's fix by kind; white where the receiver sent "
            "nothing. A pixel column of many epochs is stacked by their shares.</p>\n");
    out.put(band).put('\n');

    out.put("<h2>Satellites</h2><p class=\"about\">Satellites in view of each system (from GSV) and used in the "
            "fix (from GSA, else GGA). Each pixel column spans its epochs' least and most.</p>\n");
    out.put(satellites_chart(data, a)).put('\n');

    out.put("<h2>Signal</h2><p class=\"about\">Each satellite's C/N0 over time, the weakest of each pixel "
            "column, grouped by system; grey where the receiver listed the satellite without a figure.</p>\n");
    out.put(heat_map(data, a)).put('\n');

    out.put("<div class=\"row\"><div><h2>Sky</h2><p class=\"about\">Each satellite's path, coloured by its "
            "C/N0.</p>\n");
    out.put(sky_plot(data)).put("</div><div><h2>Position</h2><p class=\"about\">").put(html(position_caption));
    out.put("</p>\n").put(position).put("</div></div>\n");

    out.put("<h2>Dilution of precision</h2><p class=\"about\">As the receiver sent it; lower is better.</p>\n");
    std::vector<line_series> dops;
    const struct {
        run_figure f;
        const char* name;
        const char* colour;
    } dop_figures[] = {{run_figure::hdop, "HDOP", "#1f77b4"},
                       {run_figure::pdop, "PDOP", "#ff7f0e"},
                       {run_figure::vdop, "VDOP", "#2ca02c"}};
    // The axis reaches at least 1, also when no DOP was sent at all.
    double dop_top = 1;
    for (const auto& f : dop_figures) {
        // Set by the function below while reduce runs, so it is settled by the time it is tested.
        // A DOP that no epoch gave is left out of the chart and its legend.
        bool any = false;
        line_series l{f.name, f.colour, reduce(a, [&](std::size_t i, double& v) {
                          if (!epochs[i].known(f.f)) return false;
                          v = epochs[i].value(f.f);
                          any = true;
                          return true;
                      })};
        if (!any) continue;
        for (const column_range& c : l.cols)
            if (c.has) dop_top = std::max<double>(dop_top, std::min<double>(c.high, DOP_SHOWN_MAX));
        dops.push_back(std::move(l));
    }
    out.put(line_chart(a, dops, nice_axis(0, dop_top, true), "DOP", "dop")).put('\n');

    out.put("<h2>Altitude</h2><p class=\"about\">Above mean sea level, of each fix that gave one.</p>\n");
    std::vector<line_series> altitude{{"altitude", "#8c564b", reduce(a, [&](std::size_t i, double& v) {
                                           // An altitude counts only in an epoch with a valid fix,
                                           // even when the epoch carries a figure.
                                           if (!epochs[i].valid || !epochs[i].known(run_figure::altitude)) return false;
                                           v = epochs[i].value(run_figure::altitude);
                                           return true;
                                       })}};
    // Does not start at zero, so that small changes high above the sea stay visible. A constant
    // altitude gets a range of at least 1 m from nice_axis, and a run without altitudes an empty
    // chart from 0 to 1.
    const value_axis alt_axis =
        summary.has_altitude ? nice_axis(summary.altitude_min, summary.altitude_max, false) : value_axis{0, 1, 0.2};
    out.put(line_chart(a, altitude, alt_axis, "m", "altitude")).put('\n');
    out.put("<p class=\"about\">Written by nmeamon from the receiver's own sentences.</p>\n</body></html>\n");
    // Before the error is read, so that a failure while writing the last of the page is reported
    // too. The puts above are not checked one by one.
    out.flush();
    return out.error();
}
