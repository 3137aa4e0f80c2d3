#include "demo/demo_motion.h"

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

// ---- the generator --------------------------------------------------------

// Seeds are spread over the state with the golden-ratio multiplier; the
// generator is Marsaglia's 32-bit xorshift (13, 17, 5).
constexpr std::uint32_t SEED_MULTIPLIER = 2654435769u;
constexpr std::uint32_t SEED_OFFSET = 1013904223u;
constexpr int SEED_WARM_UP = 8;
constexpr int XORSHIFT_A = 13;
constexpr int XORSHIFT_B = 17;
constexpr int XORSHIFT_C = 5;
constexpr double UNIT_SCALE = 1.0 / 4294967296.0;

// The next 32 bits of the receiver's own generator.
std::uint32_t next_random(demo_receiver& rx) {
    std::uint32_t x = rx.rng;
    x ^= x << XORSHIFT_A;
    x ^= x >> XORSHIFT_B;
    x ^= x << XORSHIFT_C;
    rx.rng = x;
    return x;
}

// A whole number from lo to hi inclusive.
int random_between(demo_receiver& rx, int lo, int hi) {
    const auto span = static_cast<std::uint32_t>(hi - lo + 1);
    return lo + static_cast<int>(next_random(rx) % span);
}

// A real number in [0, 1).
double random_unit(demo_receiver& rx) { return next_random(rx) * UNIT_SCALE; }

// ---- angles ---------------------------------------------------------------

// An angle brought into [0, 360).
double wrap_360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

// An angle brought into [-180, 180).
double wrap_180(double degrees) { return wrap_360(degrees + 180.0) - 180.0; }

}  // namespace

double radians(double degrees) { return degrees / DEGREES_PER_RADIAN; }

// ---- the place and the route ----------------------------------------------

namespace {

// The route's first point. The route crosses the prime meridian, so the
// stream carries both E and W longitudes.
constexpr double HOME_LATITUDE = 51.0 + 28.5 / 60.0;
constexpr double HOME_LONGITUDE = 1.0 / 60.0;

// Gently rolling ground, metres above sea level.
constexpr double GROUND_BASE = 32.0;
constexpr double GROUND_SWELL_NORTH = 14.0;
constexpr double GROUND_WAVE_NORTH = 850.0;
constexpr double GROUND_SWELL_EAST = 9.0;
constexpr double GROUND_WAVE_EAST = 1300.0;
constexpr double GROUND_PHASE_EAST = 0.7;

// True bearing in degrees of a displacement.
double bearing_of(double north, double east) { return wrap_360(std::atan2(east, north) * DEGREES_PER_RADIAN); }

// The route point before i, the last before the first.
int previous_point(int i) { return (i + ROUTE_POINTS - 1) % ROUTE_POINTS; }

}  // namespace

void route_position(int i, double& latitude, double& longitude) {
    const route_point& p = ROUTE[static_cast<std::size_t>(i)];
    latitude = HOME_LATITUDE + p.north / METRES_PER_DEGREE;
    longitude = HOME_LONGITUDE + p.east / (METRES_PER_DEGREE * std::cos(radians(HOME_LATITUDE)));
}

void offset_between(double lat0, double lon0, double lat1, double lon1, double& north, double& east) {
    north = (lat1 - lat0) * METRES_PER_DEGREE;
    east = (lon1 - lon0) * METRES_PER_DEGREE * std::cos(radians((lat0 + lat1) / 2.0));
}

double leg_bearing(int a, int b) {
    const route_point& p = ROUTE[static_cast<std::size_t>(a)];
    const route_point& q = ROUTE[static_cast<std::size_t>(b)];
    return bearing_of(q.north - p.north, q.east - p.east);
}

int next_point(int i) { return (i + 1) % ROUTE_POINTS; }

double ground_altitude(double latitude, double longitude) {
    double north = 0;
    double east = 0;
    offset_between(HOME_LATITUDE, HOME_LONGITUDE, latitude, longitude, north, east);
    return GROUND_BASE + GROUND_SWELL_NORTH * std::sin(north / GROUND_WAVE_NORTH) +
           GROUND_SWELL_EAST * std::cos(east / GROUND_WAVE_EAST + GROUND_PHASE_EAST);
}

// ---- the car --------------------------------------------------------------

namespace {

constexpr double ARRIVAL_RADIUS = 25.0;       // metres: the point is reached
constexpr double PASS_BY_RADIUS = 100.0;      // metres: receding inside this counts as reached
constexpr double MAX_ACCELERATION = 1.2;      // m/s per second
constexpr double MAX_DECELERATION = 2.5;      // m/s per second
constexpr double PLANNED_DECELERATION = 1.5;  // braking the car plans for before a corner
constexpr double LATERAL_ACCELERATION = 3.0;  // m/s² in a turn
constexpr double MAX_TURN_RATE = 25.0;        // degrees per second
constexpr double MIN_TURN_RADIUS = 8.0;       // metres
constexpr int CRUISE_MIN_KMH = 40;
constexpr int CRUISE_MAX_KMH = 68;
constexpr double CORNER_FAST_KMH = 50.0;  // speed through a corner of 0 degrees
constexpr double CORNER_SLOW_KMH = 15.0;  // speed through a corner of 90 degrees or more
constexpr double STOP_APPROACH_KMH = 10.0;
constexpr double RIGHT_ANGLE = 90.0;
constexpr int STOP_MIN_SECONDS = 3;
constexpr int STOP_MAX_SECONDS = 8;
constexpr double SPEED_JITTER = 0.6;   // m/s, peak to peak
constexpr double COURSE_JITTER = 0.8;  // degrees, peak to peak: the driver's small corrections
constexpr double STANDING = 0.05;      // m/s: below this the car stands

// Speed in m/s at which the car takes route point i.
double corner_speed(int i) {
    if (ROUTE[static_cast<std::size_t>(i)].stop) return STOP_APPROACH_KMH / KMH_PER_MPS;
    const double turn = std::fabs(wrap_180(leg_bearing(i, next_point(i)) - leg_bearing(previous_point(i), i)));
    const double share = std::min(turn / RIGHT_ANGLE, 1.0);
    return (CORNER_FAST_KMH - share * (CORNER_FAST_KMH - CORNER_SLOW_KMH)) / KMH_PER_MPS;
}

// A new cruising speed for the leg ahead.
void pick_cruise_speed(demo_receiver& rx) {
    rx.cruise_speed = random_between(rx, CRUISE_MIN_KMH, CRUISE_MAX_KMH) / KMH_PER_MPS;
}

// One second of driving: move on at the present speed and course, then
// steer for the route and choose the speed for the next second.
void step_car(demo_receiver& rx) {
    const double before = ground_altitude(rx.latitude, rx.longitude);
    const double north = rx.speed * std::cos(radians(rx.course));
    const double east = rx.speed * std::sin(radians(rx.course));
    rx.latitude += north / METRES_PER_DEGREE;
    rx.longitude += east / (METRES_PER_DEGREE * std::cos(radians(rx.latitude)));
    rx.climb = ground_altitude(rx.latitude, rx.longitude) - before;

    double range = 0;
    double bearing = 0;
    range_to_target(rx, range, bearing);
    if (range < ARRIVAL_RADIUS || (range < PASS_BY_RADIUS && range > rx.last_range)) {
        if (ROUTE[static_cast<std::size_t>(rx.leg_to)].stop) {
            rx.stop_seconds = static_cast<std::uint32_t>(random_between(rx, STOP_MIN_SECONDS, STOP_MAX_SECONDS));
        }
        rx.leg_from = rx.leg_to;
        rx.leg_to = next_point(rx.leg_to);
        pick_cruise_speed(rx);
        range_to_target(rx, range, bearing);
    }
    rx.last_range = range;

    double target = 0;
    if (rx.stop_seconds > 0) {
        if (rx.speed < STANDING) --rx.stop_seconds;
    } else {
        const double corner = corner_speed(rx.leg_to);
        const double braking =
            std::sqrt(corner * corner + 2.0 * PLANNED_DECELERATION * std::max(range - ARRIVAL_RADIUS, 0.0));
        target = std::min(rx.cruise_speed, braking) + (random_unit(rx) - 0.5) * SPEED_JITTER;
    }
    if (target > rx.speed) {
        rx.speed = std::min(target, rx.speed + MAX_ACCELERATION);
    } else {
        rx.speed = std::max(target, rx.speed - MAX_DECELERATION);
    }
    rx.speed = std::max(rx.speed, 0.0);

    // A car turns no tighter than its radius and its grip allow.
    double max_turn = MAX_TURN_RATE;
    if (rx.speed > STANDING) {
        max_turn = std::min({max_turn, LATERAL_ACCELERATION / rx.speed * DEGREES_PER_RADIAN,
                             rx.speed / MIN_TURN_RADIUS * DEGREES_PER_RADIAN});
    } else {
        max_turn = 0;
    }
    double turn = std::clamp(wrap_180(bearing - rx.course), -max_turn, max_turn);
    if (max_turn > 0) turn += (random_unit(rx) - 0.5) * COURSE_JITTER;
    rx.course = wrap_360(rx.course + turn);
}

}  // namespace

void range_to_target(const demo_receiver& rx, double& range, double& bearing) {
    double lat = 0;
    double lon = 0;
    route_position(rx.leg_to, lat, lon);
    double north = 0;
    double east = 0;
    offset_between(rx.latitude, rx.longitude, lat, lon, north, east);
    range = std::hypot(north, east);
    bearing = bearing_of(north, east);
}

// ---- the sky --------------------------------------------------------------

namespace {

constexpr int GPS_PRNS = 32;
// Passes are compressed from hours to tens of minutes so that the sky plot
// moves while one watches.
constexpr int PASS_MIN_SECONDS = 1200;
constexpr int PASS_MAX_SECONDS = 3000;
constexpr int PEAK_MIN_ELEVATION = 10;
constexpr int PEAK_MAX_ELEVATION = 88;
constexpr double SWEEP_BASE = 70.0;  // degrees of azimuth of a low pass
constexpr double SWEEP_PER_PEAK = 110.0 / 90.0;
constexpr int IDLE_MIN_SECONDS = 20;
constexpr int IDLE_MAX_SECONDS = 240;
constexpr int START_IDLE_MIN_SECONDS = 30;
constexpr int START_IDLE_MAX_SECONDS = 300;
constexpr int SNR_MIN = 20;
constexpr int SNR_MAX = 50;
constexpr double SNR_HORIZON = 24.0;
constexpr double SNR_ZENITH_GAIN = 24.0;
constexpr int SNR_OFFSET_SPAN = 3;
constexpr int SNR_WANDER_SPAN = 3;
constexpr int SNR_WANDER_ODDS = 5;  // one in this many seconds steps down, one up
// A satellite enters the fix when it is this high and this strong.
constexpr int FIX_MIN_ELEVATION = 5;
constexpr int FIX_MIN_SNR = 28;

// Whether a PRN is already tracked on some channel.
bool prn_in_use(const demo_receiver& rx, int prn) {
    return std::any_of(rx.channels.begin(), rx.channels.end(), [prn](const demo_channel& c) { return c.prn == prn; });
}

// Starts a new pass on channel c: a satellite not yet tracked, rising now.
void start_pass(demo_receiver& rx, demo_channel& c) {
    int prn = random_between(rx, 1, GPS_PRNS);
    while (prn_in_use(rx, prn)) prn = prn % GPS_PRNS + 1;
    c.prn = static_cast<std::uint8_t>(prn);
    c.pass_seconds = static_cast<std::uint32_t>(random_between(rx, PASS_MIN_SECONDS, PASS_MAX_SECONDS));
    c.elapsed = 0;
    c.rise_azimuth = random_between(rx, 0, 359);
    c.peak_elevation = random_between(rx, PEAK_MIN_ELEVATION, PEAK_MAX_ELEVATION);
    const double sweep = SWEEP_BASE + SWEEP_PER_PEAK * c.peak_elevation;
    c.sweep = (next_random(rx) & 1u) != 0 ? sweep : -sweep;
    c.snr_offset = random_between(rx, -SNR_OFFSET_SPAN, SNR_OFFSET_SPAN);
    c.snr_wander = 0;
    c.idle_seconds = 0;
}

// One second of the sky: satellites move, signals wander, passes end and
// idle channels pick up rising satellites.
void step_sky(demo_receiver& rx) {
    for (demo_channel& c : rx.channels) {
        if (c.prn == 0) {
            if (c.idle_seconds > 0) --c.idle_seconds;
            if (c.idle_seconds == 0) start_pass(rx, c);
            continue;
        }
        const int roll = random_between(rx, 1, SNR_WANDER_ODDS);
        if (roll == 1) c.snr_wander = std::max(c.snr_wander - 1, -SNR_WANDER_SPAN);
        if (roll == 2) c.snr_wander = std::min(c.snr_wander + 1, SNR_WANDER_SPAN);
        if (++c.elapsed < c.pass_seconds) continue;
        c.prn = 0;
        if (satellites_tracked(rx) < DEMO_MIN_IN_VIEW) {
            start_pass(rx, c);
        } else {
            c.idle_seconds = static_cast<std::uint32_t>(random_between(rx, IDLE_MIN_SECONDS, IDLE_MAX_SECONDS));
        }
    }
}

// The constellation at power-up: passes already under way.
void reset_sky(demo_receiver& rx) {
    const int tracked = random_between(rx, DEMO_MIN_IN_VIEW, DEMO_CHANNELS);
    for (int i = 0; i < DEMO_CHANNELS; ++i) {
        demo_channel& c = rx.channels[static_cast<std::size_t>(i)];
        c = demo_channel{};
        if (i < tracked) {
            start_pass(rx, c);
            const auto pass = static_cast<int>(c.pass_seconds);
            c.elapsed = static_cast<std::uint32_t>(random_between(rx, pass / 20, pass - pass / 20));
        } else {
            c.idle_seconds =
                static_cast<std::uint32_t>(random_between(rx, START_IDLE_MIN_SECONDS, START_IDLE_MAX_SECONDS));
        }
    }
}

}  // namespace

int satellites_tracked(const demo_receiver& rx) {
    return static_cast<int>(
        std::count_if(rx.channels.begin(), rx.channels.end(), [](const demo_channel& c) { return c.prn != 0; }));
}

int channel_elevation(const demo_channel& c) {
    const double phase = static_cast<double>(c.elapsed) / c.pass_seconds;
    const double e = c.peak_elevation * std::sin(std::numbers::pi * phase);
    return std::clamp(static_cast<int>(std::lround(e)), 0, 90);
}

int channel_azimuth(const demo_channel& c) {
    const double phase = static_cast<double>(c.elapsed) / c.pass_seconds;
    return static_cast<int>(std::lround(wrap_360(c.rise_azimuth + c.sweep * phase))) % 360;
}

int channel_snr(const demo_channel& c) {
    const double lift = std::sin(radians(channel_elevation(c)));
    const int snr = static_cast<int>(std::lround(SNR_HORIZON + SNR_ZENITH_GAIN * lift)) + c.snr_offset + c.snr_wander;
    return std::clamp(snr, SNR_MIN, SNR_MAX);
}

bool channel_in_fix(const demo_channel& c) {
    return c.prn != 0 && channel_elevation(c) >= FIX_MIN_ELEVATION && channel_snr(c) >= FIX_MIN_SNR;
}

int satellites_in_fix(const demo_receiver& rx) {
    return static_cast<int>(std::count_if(rx.channels.begin(), rx.channels.end(), channel_in_fix));
}

// ---- the clock ------------------------------------------------------------

namespace {

constexpr std::uint32_t SECONDS_PER_DAY = 86400;
constexpr std::uint32_t START_EARLIEST = 6 * 3600;  // 06:00:00 UTC
constexpr std::uint32_t START_SPREAD = 14 * 3600;   // up to 20:00:00 UTC
constexpr int START_DAY = 14;
constexpr int START_MONTH = 5;
constexpr int START_YEAR = 2024;

// Gregorian leap years.
bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Length of a month in days.
int days_in_month(int month, int year) {
    constexpr std::array<int, 12> DAYS{{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    if (month == 2 && leap_year(year)) return 29;
    return DAYS[static_cast<std::size_t>(month - 1)];
}

// One second on; midnight turns the date.
void tick_clock(demo_receiver& rx) {
    if (++rx.day_seconds < SECONDS_PER_DAY) return;
    rx.day_seconds = 0;
    if (++rx.day <= days_in_month(rx.month, rx.year)) return;
    rx.day = 1;
    if (++rx.month <= 12) return;
    rx.month = 1;
    ++rx.year;
}

}  // namespace

// ---- start and step -------------------------------------------------------

void start_motion(demo_receiver& rx, std::uint32_t seed) {
    rx.rng = seed * SEED_MULTIPLIER + SEED_OFFSET;
    if (rx.rng == 0) rx.rng = SEED_OFFSET;
    for (int i = 0; i < SEED_WARM_UP; ++i) next_random(rx);

    rx.day_seconds = START_EARLIEST + next_random(rx) % START_SPREAD;
    rx.day = START_DAY;
    rx.month = START_MONTH;
    rx.year = START_YEAR;

    route_position(0, rx.latitude, rx.longitude);
    rx.leg_from = 0;
    rx.leg_to = 1;
    rx.course = leg_bearing(0, 1);
    rx.speed = 0;
    pick_cruise_speed(rx);
    double bearing = 0;
    range_to_target(rx, rx.last_range, bearing);

    reset_sky(rx);
}

void step_motion(demo_receiver& rx) {
    tick_clock(rx);
    step_car(rx);
    step_sky(rx);
}

}  // namespace demo
