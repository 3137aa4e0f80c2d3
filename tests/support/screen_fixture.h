// The screens' tests: a fixture that resets the monitor's decoded state, the
// waypoint table and the console, and reads the screen back row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/monitor_reset.h"

class ScreenFixture : public ::testing::Test {
protected:
    // Everything as at start, on screen `mode` with no redraw pending.
    static void reset_monitor(std::uint16_t mode) { reset_monitor_state(mode); }

    static void render(const char* sentence) {
        render_sentence(sentence, static_cast<std::int16_t>(std::string(sentence).size()));
    }

    // Row `r` of the screen as 80 characters.
    static std::string row(int r) {
        char buf[SCREEN_COLS + 1];
        screen_row_bytes(r, buf);
        return buf;
    }

    // `text` padded with blanks to a full row.
    static std::string full(const std::string& text) { return text + std::string(SCREEN_COLS - text.size(), ' '); }
};
