// The sentence types a receiver's line gives the GP talker are those the
// monitor reads: a GP sentence of a listed type has a row of its own in the
// sentence log, and a GP sentence of any other type goes to its bottom row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "nmea0183/nmea0183.h"
#include "tests/support/screen_fixture.h"

namespace {

constexpr int BOTTOM_ROW = 23;

class MonitorTypesTest : public ScreenFixture {
protected:
    void SetUp() override { reset_monitor(SCREEN_LOG); }

    // Whether the log shows `sentence` on a row other than the bottom one.
    static bool has_own_row(const std::string& sentence) {
        screen_reset();
        render(sentence.c_str());
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            if (r != BOTTOM_ROW && row(r).find(sentence) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(MonitorTypesTest, AreTheGpTypesOfTheSentenceLog) {
    const auto& types = nmea0183::MONITOR_TYPES;
    std::size_t listed_count = 0;
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            for (char c = 'A'; c <= 'Z'; ++c) {
                const std::array<char, nmea0183::TYPE_LENGTH> type{a, b, c};
                const bool listed = std::find(types.begin(), types.end(), type) != types.end();
                if (listed) ++listed_count;
                // "3,2": GSV and RTE take the row of their message number.
                const std::string sentence = std::string("$GP") + a + b + c + ",3,2,";
                EXPECT_EQ(has_own_row(sentence), listed) << sentence;
            }
        }
    }
    // Each entry is three letters and is there once.
    EXPECT_EQ(listed_count, types.size());
}

}  // namespace
