// A standing receiver's accuracy: WGS-84's radii against their published
// values, the quantile against numpy's percentile, the figures of fixes
// laid out by hand, and the report's lines of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/accuracy.h"
#include "tests/support/capture_text.h"
#include "tests/support/report_text.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr double PI = 3.14159265358979323846;
// WGS-84's semi-major axis and the meridional radius at the equator, a(1 - e²).
constexpr double A = 6378137.0;
constexpr double M_EQUATOR = 6335439.327;

TEST(Accuracy, ThePlaneTakesWgs84sRadiiAtItsLatitude) {
    // Published radii of curvature: meridional and prime vertical.
    const struct {
        double latitude, meridional, prime_vertical;
    } cases[] = {{0, M_EQUATOR, A}, {45, 6367381.816, 6388838.290}, {-45, 6367381.816, 6388838.290}};
    for (const auto& c : cases) {
        const local_plane p = plane_about(c.latitude, 10);
        EXPECT_NEAR(p.metres_per_degree_north, c.meridional * PI / 180, 1e-3) << c.latitude;
        EXPECT_NEAR(p.metres_per_degree_east, c.prime_vertical * std::cos(c.latitude * PI / 180) * PI / 180, 1e-3)
            << c.latitude;
    }
    // Across 180°, east is the short way round.
    double east = 0, north = 0;
    plane_metres(plane_about(0, 179.99999), 0, -179.99999, east, north);
    EXPECT_NEAR(east, 2e-5 * A * PI / 180, 1e-6);
    EXPECT_EQ(north, 0);
}

TEST(Accuracy, QuantilesAreNumpysLinearPercentile) {
    // numpy.percentile(values, 100 * p), default method.
    const struct {
        std::vector<double> sorted;
        double p, expected;
    } cases[] = {{{1, 2, 3, 4}, 0.5, 2.5},
                 {{1, 2, 3, 4}, 0.95, 3.85},
                 {{10}, 0.99, 10},
                 {{1, 3}, 0.25, 1.5},
                 {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.99, 9.9},
                 {{1, 2, 3, 4}, 1.0, 4},
                 {{1, 2, 3, 4}, 0.0, 1}};
    for (const auto& c : cases) EXPECT_NEAR(quantile(c.sorted, c.p), c.expected, 1e-12);
}

// Four fixes a hundred-thousandth of a degree north, south, east and west
// of the equator's 0°: their distances are known from the radii alone.
TEST(Accuracy, FiguresOfFixesLaidOutByHand) {
    const std::vector<fix_position> fixes = {
        {1e-5, 0, true, 10}, {-1e-5, 0, true, 12}, {0, 1e-5, true, 11}, {0, -1e-5, true, 13}};
    const accuracy_figures a = accuracy_of(fixes);
    const double n = 1e-5 * M_EQUATOR * PI / 180, e = 1e-5 * A * PI / 180;
    EXPECT_EQ(a.fixes, 4u);
    EXPECT_NEAR(a.mean_latitude, 0, 1e-15);
    EXPECT_NEAR(a.mean_longitude, 0, 1e-15);
    EXPECT_DOUBLE_EQ(a.mean_altitude, 11.5);
    // Distances n, n, e, e: the median halfway, the 95th and 99th at e.
    EXPECT_NEAR(a.cep50_m, (n + e) / 2, 1e-6);
    EXPECT_NEAR(a.cep95_m, e, 1e-6);
    EXPECT_NEAR(a.cep99_m, e, 1e-6);
    ASSERT_TRUE(a.has_sigma);
    EXPECT_NEAR(a.sigma_east_m, std::sqrt(2 * e * e / 3), 1e-6);
    EXPECT_NEAR(a.sigma_north_m, std::sqrt(2 * n * n / 3), 1e-6);
    EXPECT_NEAR(a.drms2_m, 2 * std::sqrt((2 * e * e + 2 * n * n) / 3), 1e-6);
    ASSERT_TRUE(a.has_sigma_up);
    EXPECT_NEAR(a.sigma_up_m, std::sqrt(5.0 / 3), 1e-12);

    // Either side of 180°: a metre apart, not the Earth round.
    const std::vector<fix_position> dateline = {{0, 179.99999, false, 0}, {0, -179.99999, false, 0}};
    const accuracy_figures d = accuracy_of(dateline);
    EXPECT_NEAR(std::fabs(d.mean_longitude), 180, 1e-9);
    EXPECT_NEAR(d.cep50_m, e, 1e-6);
    EXPECT_FALSE(d.has_sigma_up);

    // One fix: no deviation; none: nothing.
    const accuracy_figures one = accuracy_of(std::vector<fix_position>{{48, 11, false, 0}});
    EXPECT_EQ(one.cep50_m, 0);
    EXPECT_FALSE(one.has_sigma);
    EXPECT_EQ(accuracy_of({}).fixes, 0u);
}

TEST(Accuracy, StandingMeans95PercentOfSpeedsUnderHalfAMetreASecond) {
    std::vector<float> speeds(19, 0.1f);
    speeds.push_back(1.0f);
    EXPECT_TRUE(stood_still(speeds));
    speeds[0] = 0.5f;  // not under
    EXPECT_FALSE(stood_still(speeds));
    EXPECT_FALSE(stood_still({}));
}

// A capture of `seconds` RMC fixes at `knots`, alternating a hundred-thousandth
// of a degree north and south of 48°N.
std::string capture_of(int seconds, const char* knots) {
    std::string text;
    for (int s = 0; s < seconds; ++s) {
        char body[160];
        std::snprintf(body, sizeof body, "GPRMC,1200%02d,A,4800.000%s,N,01100.0000,E,%s,,140524,,,A", s,
                      s % 2 == 0 ? "6" : "0", knots);
        text += checked_line(body);
    }
    return text;
}

TEST(Accuracy, TheReportGivesAStandingReceiversFigures) {
    const std::string standing = report_of_bytes(capture_of(20, "0.1"));
    // Ten fixes at 0.0006' north of the other ten: 0.5 and 0.5 m from the mean.
    const double half = 0.5 * 1e-5 * plane_about(48.000005, 11).metres_per_degree_north;
    char expected[160];
    std::snprintf(expected, sizeof expected, "  accuracy    standing: CEP50 %.2f m, CEP95 %.2f m, CEP99 %.2f m", half,
                  half, half);
    EXPECT_THAT(standing, HasSubstr(expected)) << standing;
    EXPECT_THAT(standing, HasSubstr("2DRMS ")) << standing;
    EXPECT_THAT(standing, HasSubstr(" of 20 fixes\n  spread      sigma east 0.00 m, north ")) << standing;
    // Moving, or too few fixes to say: no lines.
    EXPECT_THAT(report_of_bytes(capture_of(20, "5.0")), Not(HasSubstr("accuracy")));
    EXPECT_THAT(report_of_bytes(capture_of(5, "0.0")), Not(HasSubstr("accuracy")));
}

}  // namespace
