// The speed and position screen: the latest fix as five text lines and bar
// graphs of the speed, redrawn by every RMC sentence.
#include <array>
#include <cstdint>
#include <cstring>

#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_text.h"
#include "monitor/screens/whole_line.h"

namespace {

// Knots to statute miles per hour, with the factor rounded to 1.15.
constexpr double MPH_PER_KNOT = 1.15;

constexpr std::int16_t SPEED_ROW = 2;

constexpr int BAR_CELLS = 39;
// Knots per star of each bar row, top row first.
constexpr std::array<int, 2> BAR_KNOTS_PER_STAR = {2, 5};

// The speed line's second figure: miles per hour, or the other way for the
// build that divides.
double second_figure() {
    if (speed_second_figure == speed_conversion::divide) {
        return fix.speed / MPH_PER_KNOT;
    }
    return fix.speed * MPH_PER_KNOT;
}

// One bar row: a star in each cell whose index is below the speed divided
// by `knots_per_star`, a blank in every other cell.
void draw_bar(int knots_per_star) {
    const double stars = static_cast<double>(fix.speed) / knots_per_star;
    for (int i = 0; i < BAR_CELLS; ++i) {
        line_print(static_cast<double>(i) < stars ? "*" : " ");
    }
    line_print("\n");
}

}  // namespace

// Draw the speed screen from the fix record when the sentence is an RMC.
void show_speed(const char* sentence) {
    if (!sentence_is(sentence, "$GPRMC")) {
        return;
    }
    // The record holds ddmmyy and hhmmss as plain decimal numbers.
    const auto month = static_cast<std::int16_t>((fix.date / 100) % 100);
    const auto day = static_cast<std::int16_t>((fix.date / 10000) % 100);
    const auto year = static_cast<std::int16_t>(fix.date % 100);
    const auto hours = static_cast<std::int16_t>((fix.time / 10000) % 100);
    const auto minutes = static_cast<std::int16_t>((fix.time / 100) % 100);
    const auto seconds = static_cast<std::int16_t>(fix.time % 100);

    line_start(SPEED_ROW);
    line_print("Speed: %.1f    %.1f\n", static_cast<double>(fix.speed), second_figure());
    line_print("%i/%2i/%2i %02d:%02d:%02d\n", month, day, year, hours, minutes, seconds);
    line_print("%9.4f %9.4f\n", fix.latitude, fix.longitude);
    line_print("Hdg: %.1f\n", static_cast<double>(fix.course));
    line_print("\"%s\"    \n", sentence);
    for (int row = 0; row < speed_bar_rows && row < static_cast<int>(BAR_KNOTS_PER_STAR.size()); ++row) {
        draw_bar(BAR_KNOTS_PER_STAR[static_cast<std::size_t>(row)]);
    }
}
