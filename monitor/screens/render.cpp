// The renderer's entry: the redraw the screen mode asks for, then the screen
// of the current mode, for every sentence the assembler completes.
#include <array>
#include <cstdint>

#include "console/console.h"
#include "monitor/core/monitor_state.h"

namespace {

// The bits of the screen-mode word that name the screen.
constexpr std::uint16_t SCREEN_CODE_BITS = 0x7F;

// One step of the work done for a sentence in a given mode.
enum class render_step : std::uint8_t {
    none,
    clear_screen,
    sky_background,
    clear_redraw_bit,
    draw_log,
    draw_speed,
    draw_satellites,
    draw_waypoints,
};

constexpr int MAX_STEPS = 4;

struct dispatch_entry {
    std::uint16_t mode;
    std::array<render_step, MAX_STEPS> steps;
};

using enum render_step;

// Every value the screen-mode word can take and the steps for it, in order.
// The waypoint list drops the bit before it clears; the others clear first.
constexpr std::array<dispatch_entry, 8> dispatch_table{{
    {SCREEN_LOG, {draw_log}},
    {SCREEN_LOG | REDRAW_PENDING, {clear_screen, clear_redraw_bit, draw_log}},
    {SCREEN_SPEED, {draw_speed}},
    {SCREEN_SPEED | REDRAW_PENDING, {clear_screen, clear_redraw_bit, draw_speed}},
    {SCREEN_SATS, {draw_satellites}},
    {SCREEN_SATS | REDRAW_PENDING, {clear_screen, sky_background, clear_redraw_bit, draw_satellites}},
    {SCREEN_WAYPOINTS, {draw_waypoints}},
    {SCREEN_WAYPOINTS | REDRAW_PENDING, {clear_redraw_bit, clear_screen, draw_waypoints}},
}};

// Carry out one dispatch step for the sentence.
void run_step(render_step step, const char* sentence) {
    switch (step) {
    case none:
        break;
    case clear_screen:
        console_clear();
        break;
    case sky_background:
        draw_sky_background();
        break;
    case clear_redraw_bit:
        screen_mode &= SCREEN_CODE_BITS;
        break;
    case draw_log:
        show_sentence_log(sentence);
        break;
    case draw_speed:
        show_speed(sentence);
        break;
    case draw_satellites:
        show_satellites(sentence);
        break;
    case draw_waypoints:
        show_waypoints(sentence);
        break;
    }
}

}  // namespace

// Redraw and draw the current screen for one sentence; a mode word outside
// the table draws nothing and changes nothing.
void render_sentence(const char* sentence, std::int16_t /*length*/) {
    for (const dispatch_entry& entry : dispatch_table) {
        if (entry.mode != screen_mode) {
            continue;
        }
        for (render_step step : entry.steps) {
            run_step(step, sentence);
        }
        return;
    }
}
