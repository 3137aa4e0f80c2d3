// The demo receiver's motion: the route and the car that drives it, the
// constellation overhead and the UTC clock, each advanced one simulated second
// at a time from the receiver's own generator. Nothing here writes text; the
// receiver's sentences read the state through the functions below.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "demo/demo_receiver.h"

namespace demo {

// ---- units ----------------------------------------------------------------

// One minute of latitude is one nautical mile.
constexpr double METRES_PER_NAUTICAL_MILE = 1852.0;
constexpr double METRES_PER_DEGREE = METRES_PER_NAUTICAL_MILE * 60.0;
constexpr double SECONDS_PER_HOUR = 3600.0;
constexpr double KNOTS_PER_MPS = SECONDS_PER_HOUR / METRES_PER_NAUTICAL_MILE;
constexpr double KMH_PER_MPS = 3.6;
constexpr double FEET_PER_METRE = 3.2808399;
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

// ---- the route ------------------------------------------------------------

struct route_point {
    const char* name;  // at most 7 characters, as a receiver stores it
    double north;      // metres north of HOME_LATITUDE
    double east;       // metres east of HOME_LONGITUDE
    bool stop;         // the car halts here for a few seconds
};

// A closed loop of about 16 km; after the last point the car heads for the
// first again.
constexpr std::array<route_point, 12> ROUTE{{
    {.name = "HOME", .north = 0.0, .east = 0.0, .stop = true},
    {.name = "MILL", .north = 900.0, .east = 1100.0, .stop = false},
    {.name = "BRIDGE", .north = 2100.0, .east = 1500.0, .stop = false},
    {.name = "CHURCH", .north = 3000.0, .east = 600.0, .stop = true},
    {.name = "FARM", .north = 3400.0, .east = -800.0, .stop = false},
    {.name = "LAKE", .north = 2600.0, .east = -2000.0, .stop = false},
    {.name = "HILLTOP", .north = 1500.0, .east = -2700.0, .stop = false},
    {.name = "DEPOT", .north = 300.0, .east = -3200.0, .stop = true},
    {.name = "QUARRY", .north = -900.0, .east = -2500.0, .stop = false},
    {.name = "FERRY", .north = -1700.0, .east = -1200.0, .stop = false},
    {.name = "SCHOOL", .north = -1500.0, .east = 200.0, .stop = true},
    {.name = "INN", .north = -700.0, .east = 700.0, .stop = false},
}};
constexpr int ROUTE_POINTS = static_cast<int>(ROUTE.size());

// Puts the car at the start of its route, the clock at its start time and
// the constellation at power-up, all drawn from seed. Expects rx zeroed.
void start_motion(demo_receiver& rx, std::uint32_t seed);

// One simulated second: the clock ticks, the car drives on, the sky moves.
void step_motion(demo_receiver& rx);

// Degrees to radians.
double radians(double degrees);

// Position of route point i in degrees.
void route_position(int i, double& latitude, double& longitude);

// Metres north and east from (lat0, lon0) to (lat1, lon1); the flat-earth
// approximation is good to centimetres over a route of a few kilometres.
void offset_between(double lat0, double lon0, double lat1, double lon1, double& north, double& east);

// True bearing from route point a to route point b.
double leg_bearing(int a, int b);

// The route point after i, the first after the last.
int next_point(int i);

// Height of the ground under a position, metres above sea level.
double ground_altitude(double latitude, double longitude);

// Distance in metres and true bearing from the car to the point it steers for.
void range_to_target(const demo_receiver& rx, double& range, double& bearing);

// Satellites in view: the channels that track one.
int satellites_tracked(const demo_receiver& rx);

// Elevation of a tracked satellite, whole degrees 0 to 90.
int channel_elevation(const demo_channel& c);

// Azimuth of a tracked satellite, whole degrees 0 to 359.
int channel_azimuth(const demo_channel& c);

// Signal-to-noise of a tracked satellite: stronger the higher it stands.
int channel_snr(const demo_channel& c);

// Whether the channel's satellite is used in the fix.
bool channel_in_fix(const demo_channel& c);

// Satellites used in the fix.
int satellites_in_fix(const demo_receiver& rx);

}  // namespace demo
