// The sky plot for angles outside one turn: each angle's own radians (with
// the shortened pi) decide the cell, not those of the angle a turn away.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "console/screen.h"
#include "monitor/core/monitor_state.h"
#include "tests/support/screen_fixture.h"

namespace {

constexpr const char* GSV = "$GPGSV,1,1,01,07,00,000,00*40";

struct angle_case {
    std::int16_t elevation;
    std::int16_t azimuth;
    int row;
    int col;
};

std::ostream& operator<<(std::ostream& os, const angle_case& c) {
    return os << "elevation " << c.elevation << " azimuth " << c.azimuth;
}

class SatelliteAngleTest : public ScreenFixture, public ::testing::WithParamInterface<angle_case> {
protected:
    void SetUp() override { reset_monitor(SCREEN_SATS); }
};

TEST_P(SatelliteAngleTest, PrnStandsWhereItsOwnAngleSays) {
    sat_table[0] = {.prn = 7, .elevation = GetParam().elevation, .azimuth = GetParam().azimuth, .snr = 0};
    sat_count = 1;
    render(GSV);
    EXPECT_EQ(screen_char(GetParam().row, GetParam().col), '7');
}

// 360 x pi x 2 / 360 with pi = 3.1415926 is just short of a turn: its
// cosine times 7 stays below 7, so azimuth 360 is a row lower than 0.
INSTANTIATE_TEST_SUITE_P(Turns, SatelliteAngleTest,
                         ::testing::Values(angle_case{.elevation = 0, .azimuth = 360, .row = 5, .col = 20},
                                           angle_case{.elevation = -360, .azimuth = 360, .row = 5, .col = 20},
                                           angle_case{.elevation = -300, .azimuth = -270, .row = 11, .col = 24},
                                           angle_case{.elevation = -240, .azimuth = 450, .row = 11, .col = 15},
                                           angle_case{.elevation = 0, .azimuth = 450, .row = 11, .col = 29},
                                           angle_case{.elevation = -30, .azimuth = 200, .row = 16, .col = 18},
                                           angle_case{.elevation = 400, .azimuth = 10, .row = 6, .col = 21},
                                           angle_case{.elevation = 32767, .azimuth = -32768, .row = 5, .col = 19}));

}  // namespace
