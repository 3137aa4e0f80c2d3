// The satellite screen: a sky plot of the satellites in view inside two
// rings of dots, and a signal bar with the PRN number under it for each.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_text.h"

namespace {

// Pi shortened to 3.1415926: the sine of 90 degrees stays just below 1, so
// the rings are slightly lopsided.
constexpr double PI = 3.1415926;

constexpr std::int16_t CENTRE_ROW = 11;
constexpr std::int16_t CENTRE_COLUMN = 20;
// The outer ring's radius, in rows and in columns.
constexpr double ROW_SCALE = 7;
constexpr double COLUMN_SCALE = 10;
constexpr double INNER_RING_FACTOR = 0.5;
constexpr int RING_STEP_DEGREES = 5;
constexpr int FULL_TURN_DEGREES = 360;

// The snr level of each bar cell, bottom to top.
constexpr std::array<int, 8> BAR_THRESHOLDS = {27, 30, 33, 36, 39, 42, 45, 48};
constexpr int BAR_BOTTOM_ROW = 23;
constexpr int BAR_THRESHOLD_STEP = 3;
constexpr int BAR_COLUMN_SPACING = 3;
// The PRN number stands over the bottom cell of its bar.
constexpr std::int16_t PRN_ROW = BAR_BOTTOM_ROW;
// An snr that gives no star in any cell.
constexpr std::int16_t NO_SIGNAL = 0;

// The console's last column: the bars of entries 0 to 26 stand on the
// screen, and the label slot of entry 26 is two columns wide.
constexpr int LAST_COLUMN = 80;
constexpr int BARS_ON_SCREEN = (LAST_COLUMN - 1) / BAR_COLUMN_SPACING + 1;
static_assert(BARS_ON_SCREEN == 27);
// A PRN label left-aligned in a slot of 0, 1, 2 or 3 columns (a longer
// number is printed whole), and a slot's worth of blanks.
constexpr std::array<const char*, BAR_COLUMN_SPACING + 1> LABEL_FORMATS = {"%d", "%-1d", "%-2d", "%-3d"};
constexpr std::string_view SLOT_BLANKS = "   ";
static_assert(SLOT_BLANKS.size() == BAR_COLUMN_SPACING);

// Degrees to radians, evaluated left to right in doubles.
double radians(std::int16_t degrees) { return static_cast<double>(degrees) * PI * 2 / 360; }

// The sine and cosine of a whole angle.
struct sine_cosine {
    double sine;
    double cosine;
};

// The sines and cosines of 0 to 359 degrees, worked out once before the
// program starts: the same values as from the angle itself.
std::array<sine_cosine, FULL_TURN_DEGREES> make_turn_table() {
    std::array<sine_cosine, FULL_TURN_DEGREES> table{};
    for (int d = 0; d < FULL_TURN_DEGREES; ++d) {
        const double theta = radians(static_cast<std::int16_t>(d));
        table[static_cast<std::size_t>(d)] = {std::sin(theta), std::cos(theta)};
    }
    return table;
}
const std::array<sine_cosine, FULL_TURN_DEGREES> turn_table = make_turn_table();

// The sine and cosine of `degrees`: from the table within a turn, worked out
// for any other angle, since its radians are not those of the angle a whole
// turn away.
sine_cosine trig(std::int16_t degrees) {
    if (degrees >= 0 && degrees < FULL_TURN_DEGREES) {
        return turn_table[static_cast<std::size_t>(degrees)];
    }
    const double theta = radians(degrees);
    return {std::sin(theta), std::cos(theta)};
}

// A real offset from the plot centre as a whole cell count, truncated
// toward zero. The callers' values are bounded by the scales.
std::int16_t cells(double offset) { return static_cast<std::int16_t>(static_cast<int>(offset)); }

// One ring of dots around the centre, at `factor` times the outer radius.
void draw_ring(double factor) {
    for (int d = 0; d < FULL_TURN_DEGREES; d += RING_STEP_DEGREES) {
        const sine_cosine theta = trig(static_cast<std::int16_t>(d));
        const auto column = static_cast<std::int16_t>(cells(theta.sine * factor * COLUMN_SCALE) + CENTRE_COLUMN);
        const auto row = static_cast<std::int16_t>(CENTRE_ROW - cells(theta.cosine * factor * ROW_SCALE));
        console_goto(row, column);
        console_print(".");
    }
}

// The bar column of satellite entry `i`.
std::int16_t bar_column(int i) { return static_cast<std::int16_t>(BAR_COLUMN_SPACING * i + 1); }

// The columns of entry `i`'s label slot that are on the screen: three from
// its bar column, up to column 80.
std::size_t slot_width(int i) {
    return static_cast<std::size_t>(std::clamp(LAST_COLUMN - bar_column(i) + 1, 0, BAR_COLUMN_SPACING));
}

// The eight cells of entry `i`'s bar, bottom to top: a star where the
// threshold is below `snr`, a blank elsewhere.
void draw_bar(int i, std::int16_t snr) {
    for (int t : BAR_THRESHOLDS) {
        const auto row = static_cast<std::int16_t>(BAR_BOTTOM_ROW - (t - BAR_THRESHOLDS[0]) / BAR_THRESHOLD_STEP);
        console_goto(row, bar_column(i));
        console_print(t < snr ? "*" : " ");
    }
}

}  // namespace

// Draw the centre mark and the two rings of the sky plot, on a screen that
// shows no bars.
void draw_sky_background() {
    sat_bars_drawn = 0;
    console_goto(CENTRE_ROW, CENTRE_COLUMN);
    console_print("*");
    draw_ring(1);
    draw_ring(INNER_RING_FACTOR);
}

// Draw every satellite's signal bar and then its place in the sky plot when
// the sentence is a GSV.
void show_satellites(const char* sentence) {
    if (!sentence_is(sentence, "$GPGSV")) {
        return;
    }
    // A GSV may announce more satellites than the table holds.
    const int count = std::min<int>(sat_count, SAT_TABLE_SIZE);

    // A label is written whole, and a satellite no longer listed is taken
    // off the bars, so that no earlier number shows through.
    for (int i = 0; i < count; ++i) {
        draw_bar(i, sat_table[i].snr);
        console_goto(PRN_ROW, bar_column(i));
        console_print(LABEL_FORMATS[slot_width(i)], sat_table[i].prn);
    }
    const int drawn = std::max(count, 0);
    for (int i = drawn; i < std::min<int>(sat_bars_drawn, BARS_ON_SCREEN); ++i) {
        draw_bar(i, NO_SIGNAL);
        console_goto(PRN_ROW, bar_column(i));
        console_write(SLOT_BLANKS.data(), slot_width(i));
    }
    sat_bars_drawn = static_cast<std::int16_t>(drawn);

    for (int i = 0; i < count; ++i) {
        const sat_entry& sat = sat_table[i];
        const sine_cosine e = trig(sat.elevation);
        const sine_cosine z = trig(sat.azimuth);
        const double across = e.cosine * z.sine;
        const double up = e.cosine * z.cosine;
        const auto column = static_cast<std::int16_t>(cells(across * COLUMN_SCALE) + CENTRE_COLUMN);
        const auto row = static_cast<std::int16_t>(CENTRE_ROW - cells(up * ROW_SCALE));
        console_goto(row, column);
        console_print("%d", sat.prn);
    }
}
