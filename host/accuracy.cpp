// The accuracy figures of a standing receiver, and the report's lines of them.
#include "host/accuracy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// WGS-84: the semi-major axis and the flattening.
constexpr double WGS84_A = 6'378'137.0;
constexpr double WGS84_F = 1 / 298.257223563;
// The square of the ellipsoid's first eccentricity, about 0.0066944, which both radii of curvature
// below are built from.
constexpr double WGS84_E2 = WGS84_F * (2 - WGS84_F);
constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180;
constexpr double HALF_TURN = 180;
constexpr double TURN = 360;

// `longitude` within half a turn of `reference`.
double near_longitude(double longitude, double reference) {
    // The difference is brought into -180 up to but not including 180, so the result may itself
    // lie outside that range: -179.9 near 179.9 gives d = -359.8, then 0.2, and returns 180.1.
    double d = longitude - reference;
    while (d >= HALF_TURN) d -= TURN;
    while (d < -HALF_TURN) d += TURN;
    return reference + d;
}

// The sample standard deviation (n - 1) of values whose mean is `mean`.
template <class Value>
double sample_deviation(std::size_t n, double mean, Value value) {
    // Needs n of at least 2: with one value the divisor is 0, and with none the unsigned n - 1
    // wraps. The callers test the count first.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = value(i) - mean;
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n - 1));
}

constexpr double CEP50 = 0.50, CEP95 = 0.95, CEP99 = 0.99;

}  // namespace

local_plane plane_about(double latitude, double longitude) {
    const double s = std::sin(latitude * RADIANS_PER_DEGREE);
    const double w = 1 - WGS84_E2 * s * s;
    const double prime_vertical = WGS84_A / std::sqrt(w);
    // At the equator w is 1, so a degree comes to about 111,319 m east and 110,574 m north;
    // towards the poles the cosine shrinks the east figure.
    const double meridional = WGS84_A * (1 - WGS84_E2) / (w * std::sqrt(w));
    return {.latitude = latitude,
            .longitude = longitude,
            .metres_per_degree_east = prime_vertical * std::cos(latitude * RADIANS_PER_DEGREE) * RADIANS_PER_DEGREE,
            .metres_per_degree_north = meridional * RADIANS_PER_DEGREE};
}

void plane_metres(const local_plane& plane, double latitude, double longitude, double& east, double& north) {
    east = (near_longitude(longitude, plane.longitude) - plane.longitude) * plane.metres_per_degree_east;
    north = (latitude - plane.latitude) * plane.metres_per_degree_north;
}

double quantile(std::span<const double> sorted, double p) {
    // The fractional rank of the quantile. Ten values at p = 0.95 give h = 8.55, so the result is
    // sorted[8] plus 0.55 of the step to sorted[9].
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const auto low = static_cast<std::size_t>(std::floor(h));
    // With p = 1 or a single value there is no next element to interpolate towards.
    if (low + 1 >= sorted.size()) return sorted.back();
    return sorted[low] + (h - static_cast<double>(low)) * (sorted[low + 1] - sorted[low]);
}

accuracy_figures accuracy_of(std::span<const fix_position> fixes) {
    accuracy_figures a;
    a.fixes = fixes.size();
    // Nothing below works without a fix: front() needs an element and the means divide by the
    // count.
    if (fixes.empty()) return a;
    // The mean longitude of fixes on either side of 180° is taken near the first.
    const double reference = fixes.front().longitude;
    double latitude_sum = 0, longitude_sum = 0, altitude_sum = 0;
    for (const fix_position& f : fixes) {
        latitude_sum += f.latitude;
        longitude_sum += near_longitude(f.longitude, reference);
        if (f.has_altitude) {
            altitude_sum += f.altitude;
            ++a.altitudes;
        }
    }
    const auto n = static_cast<double>(fixes.size());
    a.mean_latitude = latitude_sum / n;
    // The mean may have left the usual range, so it is folded back: 179.9 and -179.9 sum to 360.0
    // as 179.9 and 180.1, average 180 and come out as -180.
    a.mean_longitude = near_longitude(longitude_sum / n, 0);
    // Altitudes have a count of their own, as a fix without one must not pull the mean towards 0.
    if (a.altitudes > 0) a.mean_altitude = altitude_sum / static_cast<double>(a.altitudes);

    const local_plane plane = plane_about(a.mean_latitude, a.mean_longitude);
    std::vector<double> east(fixes.size()), north(fixes.size()), distance(fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        plane_metres(plane, fixes[i].latitude, fixes[i].longitude, east[i], north[i]);
        distance[i] = std::hypot(east[i], north[i]);
    }
    // Only the distances are sorted, as quantile requires; they no longer match the fixes by
    // index, while east and north still do.
    std::sort(distance.begin(), distance.end());
    a.cep50_m = quantile(distance, CEP50);
    a.cep95_m = quantile(distance, CEP95);
    a.cep99_m = quantile(distance, CEP99);
    if (fixes.size() >= 2) {
        // The plane is about the mean: the mean of east and north is 0.
        a.has_sigma = true;
        a.sigma_east_m = sample_deviation(fixes.size(), 0, [&](std::size_t i) { return east[i]; });
        a.sigma_north_m = sample_deviation(fixes.size(), 0, [&](std::size_t i) { return north[i]; });
        a.drms2_m = 2 * std::sqrt(a.sigma_east_m * a.sigma_east_m + a.sigma_north_m * a.sigma_north_m);
    }
    if (a.altitudes >= 2) {
        std::vector<double> up;
        up.reserve(a.altitudes);
        for (const fix_position& f : fixes)
            if (f.has_altitude) up.push_back(f.altitude);
        a.has_sigma_up = true;
        a.sigma_up_m = sample_deviation(up.size(), a.mean_altitude, [&](std::size_t i) { return up[i]; });
    }
    return a;
}

bool stood_still(std::span<const float> speeds_mps) {
    if (speeds_mps.empty()) return false;
    const auto slow = static_cast<std::size_t>(
        std::count_if(speeds_mps.begin(), speeds_mps.end(), [](float s) { return s < STANDING_SPEED_MPS; }));
    // The share is inclusive: of 20 speeds, 19 slow ones are enough and 18 are not.
    return static_cast<double>(slow) >= STANDING_SHARE * static_cast<double>(speeds_mps.size());
}

void report_accuracy::epoch(const nmea0183::epoch& e) {
    if (!e.valid) return;
    // Speeds and positions are kept independently, so the two lists may differ in length and must
    // not be paired by index.
    if (e.speed_knots.known) speeds_.push_back(static_cast<float>(e.speed_knots.value * METRES_PER_SECOND_PER_KNOT));
    if (e.has_position)
        fixes_.push_back({.latitude = e.latitude,
                          .longitude = e.longitude,
                          .has_altitude = e.altitude.known,
                          .altitude = e.altitude.value});
}

void report_accuracy::print(std::FILE* out) {
    if (fixes_.size() < ACCURACY_MIN_FIXES || !stood_still(speeds_)) return;
    const accuracy_figures a = accuracy_of(fixes_);
    // 2DRMS needs no has_sigma test here, because ACCURACY_MIN_FIXES is already above the two
    // fixes it takes.
    std::fprintf(out, "  accuracy    standing: CEP50 %.2f m, CEP95 %.2f m, CEP99 %.2f m, 2DRMS %.2f m of %zu fixes\n",
                 a.cep50_m, a.cep95_m, a.cep99_m, a.drms2_m, a.fixes);
    std::fprintf(out, "  spread      sigma east %.2f m, north %.2f m", a.sigma_east_m, a.sigma_north_m);
    // A single altitude prints a mean height below but no spread, which takes two.
    if (a.has_sigma_up) std::fprintf(out, ", up %.2f m", a.sigma_up_m);
    std::fprintf(out, "; mean %.7f, %.7f", a.mean_latitude, a.mean_longitude);
    if (a.altitudes > 0) std::fprintf(out, ", %.1f m", a.mean_altitude);
    std::fprintf(out, "\n");
}
