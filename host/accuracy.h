// The accuracy of a standing receiver from its fixes, one a receiver epoch
// with a 2D or 3D fix: the positions on a local east/north plane about
// their mean latitude and longitude (WGS-84's radii of curvature at the mean
// latitude), CEP p as the p-quantile of the horizontal distances from the
// mean (linear between order statistics, as numpy's default percentile),
// the sample standard deviations (n - 1) east, north and up, and 2DRMS as
// 2·√(σE² + σN²) (RCC 261-00). Pure functions, and the report's feed of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "nmea0183/epoch.h"

// One fix: degrees, and metres above mean sea level where the receiver gave them.
struct fix_position {
    double latitude = 0;
    double longitude = 0;
    bool has_altitude = false;
    double altitude = 0;
};

// A local plane about a point: metres east and north of it.
struct local_plane {
    double latitude = 0;   // degrees, of the point
    double longitude = 0;  // degrees, of the point
    double metres_per_degree_east = 0;
    double metres_per_degree_north = 0;
};

// WGS-84's plane about `latitude`, `longitude`: the prime-vertical radius
// (times the cosine of the latitude) east, the meridional radius north.
local_plane plane_about(double latitude, double longitude);
// Metres east and north of the plane's point; longitudes a whole turn apart are one.
void plane_metres(const local_plane& plane, double latitude, double longitude, double& east, double& north);

// The p-quantile (0..1) of `sorted` (ascending, not empty), linear between
// order statistics: numpy's default percentile.
double quantile(std::span<const double> sorted, double p);

// What the fixes tell of the position's spread; a figure that cannot be
// had from them (no fix, a single fix for a deviation) is not `known`.
struct accuracy_figures {
    std::size_t fixes = 0;  // horizontal fixes taken
    double mean_latitude = 0, mean_longitude = 0;
    std::size_t altitudes = 0;  // fixes with an altitude
    double mean_altitude = 0;
    double cep50_m = 0, cep95_m = 0, cep99_m = 0;
    bool has_sigma = false;  // two fixes or more
    double sigma_east_m = 0, sigma_north_m = 0, drms2_m = 0;
    bool has_sigma_up = false;  // two altitudes or more
    double sigma_up_m = 0;
};

// The figures of `fixes`.
accuracy_figures accuracy_of(std::span<const fix_position> fixes);

// The fewest fixes whose figures the report and the page's headline give:
// fewer say little of a receiver's spread.
constexpr std::size_t ACCURACY_MIN_FIXES = 10;

// Speeds under this are standing still (m/s): a standing receiver's noise
// stays well below it, a walk is above.
constexpr double STANDING_SPEED_MPS = 0.5;
// The share of the speeds that must be under it.
constexpr double STANDING_SHARE = 0.95;
constexpr double METRES_PER_SECOND_PER_KNOT = 1852.0 / 3600.0;
// True when at least STANDING_SHARE of `speeds_mps` are under
// STANDING_SPEED_MPS; false without speeds.
bool stood_still(std::span<const float> speeds_mps);

// The report's accuracy, from the report's own epochs: one fix an epoch kept.
class report_accuracy {
public:
    // An epoch of the capture, as the report's reader ends it.
    void epoch(const nmea0183::epoch& e);
    // The lines of a standing receiver's accuracy ("  accuracy    CEP50 ...");
    // nothing for a moving one or one without fixes.
    void print(std::FILE* out);

private:
    std::vector<fix_position> fixes_;
    std::vector<float> speeds_;
};
