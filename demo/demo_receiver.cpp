#include "demo/demo_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "demo/demo_format.h"

namespace {

// ---- units and the place --------------------------------------------------

// One minute of latitude is one nautical mile.
constexpr double METRES_PER_NAUTICAL_MILE = 1852.0;
constexpr double METRES_PER_DEGREE = METRES_PER_NAUTICAL_MILE * 60.0;
constexpr double SECONDS_PER_HOUR = 3600.0;
constexpr double KNOTS_PER_MPS = SECONDS_PER_HOUR / METRES_PER_NAUTICAL_MILE;
constexpr double KMH_PER_MPS = 3.6;
constexpr double FEET_PER_METRE = 3.2808399;
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

// The route's first point. The route crosses the prime meridian, so the
// stream carries both E and W longitudes.
constexpr double HOME_LATITUDE = 51.0 + 28.5 / 60.0;
constexpr double HOME_LONGITUDE = 1.0 / 60.0;
// Local magnetic variation, east positive.
constexpr double MAGNETIC_VARIATION = 0.9;
// Height of the geoid above the WGS 84 ellipsoid here, metres.
constexpr double GEOID_SEPARATION = 45.6;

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

// The route goes out in four RTE messages of three names each.
constexpr int RTE_MESSAGES = 4;
constexpr int NAMES_PER_RTE = 3;
static_assert(ROUTE_POINTS == RTE_MESSAGES * NAMES_PER_RTE);

// ---- the car --------------------------------------------------------------

constexpr double ARRIVAL_RADIUS = 25.0;       // metres: the point is reached
constexpr double PASS_BY_RADIUS = 100.0;      // metres: receding inside this counts as reached
constexpr double ARRIVAL_ALARM = 100.0;       // metres: RMB reports arrival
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

// Gently rolling ground, metres above sea level.
constexpr double GROUND_BASE = 32.0;
constexpr double GROUND_SWELL_NORTH = 14.0;
constexpr double GROUND_WAVE_NORTH = 850.0;
constexpr double GROUND_SWELL_EAST = 9.0;
constexpr double GROUND_WAVE_EAST = 1300.0;
constexpr double GROUND_PHASE_EAST = 0.7;

// ---- the sky --------------------------------------------------------------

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
constexpr int SATS_PER_GSV = 4;
// A satellite enters the fix when it is this high and this strong.
constexpr int FIX_MIN_ELEVATION = 5;
constexpr int FIX_MIN_SNR = 28;
constexpr int FIX_3D_SATELLITES = 4;
constexpr double HDOP_FLOOR = 0.5;
constexpr double HDOP_PER_SATELLITE = 5.0;
constexpr double VDOP_PER_HDOP = 1.4;
constexpr double DOP_MAX = 9.9;
constexpr double HPE_PER_HDOP = 4.8;  // metres
constexpr double VPE_PER_VDOP = 5.5;  // metres
constexpr double XTE_MAX_NM = 9.99;

// ---- the clock ------------------------------------------------------------

constexpr std::uint32_t SECONDS_PER_DAY = 86400;
constexpr std::uint32_t SECONDS_PER_MINUTE = 60;
constexpr std::uint32_t MINUTES_PER_HOUR = 60;
constexpr std::uint32_t START_EARLIEST = 6 * 3600;  // 06:00:00 UTC
constexpr std::uint32_t START_SPREAD = 14 * 3600;   // up to 20:00:00 UTC
constexpr int START_DAY = 14;
constexpr int START_MONTH = 5;
constexpr int START_YEAR = 2024;
constexpr int CENTURY = 100;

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

// ---- the output schedule --------------------------------------------------

// One bit per kind of sentence.
constexpr std::uint32_t SEND_RMC = 1u << 0;
constexpr std::uint32_t SEND_RMB = 1u << 1;
constexpr std::uint32_t SEND_GGA = 1u << 2;
constexpr std::uint32_t SEND_GSA = 1u << 3;
constexpr std::uint32_t SEND_GSV = 1u << 4;
constexpr std::uint32_t SEND_PGRME = 1u << 5;
constexpr std::uint32_t SEND_GLL = 1u << 6;
constexpr std::uint32_t SEND_VTG = 1u << 7;
constexpr std::uint32_t SEND_XTE = 1u << 8;
constexpr std::uint32_t SEND_BWC = 1u << 9;
constexpr std::uint32_t SEND_BOD = 1u << 10;
constexpr std::uint32_t SEND_PGRMZ = 1u << 11;
constexpr std::uint32_t SEND_PGRMM = 1u << 12;
constexpr std::uint32_t SEND_PGRMV = 1u << 13;
constexpr std::uint32_t SEND_RTE = 1u << 14;
constexpr std::uint32_t SEND_WPL = 1u << 15;

constexpr std::uint32_t EVERY_CYCLE = SEND_RMC | SEND_GGA;
constexpr std::uint32_t SKY_CYCLE = EVERY_CYCLE | SEND_GSA | SEND_GSV | SEND_PGRME;
constexpr std::uint32_t TRACK = SEND_RMB | SEND_GLL | SEND_VTG | SEND_XTE;

// At 4800 baud a second holds 480 characters, less than all sixteen kinds
// together, so the schedule spreads them over ten seconds: the satellites
// every other second, the track in the seconds between, and the route and
// its waypoints now and then. Every kind goes out within the first five.
constexpr std::array<std::uint32_t, 10> SCHEDULE{{
    SKY_CYCLE,
    EVERY_CYCLE | TRACK | SEND_BOD | SEND_PGRMZ | SEND_PGRMM | SEND_PGRMV,
    SKY_CYCLE,
    EVERY_CYCLE | SEND_BWC | SEND_RTE | SEND_WPL,
    SKY_CYCLE,
    EVERY_CYCLE | TRACK | SEND_BWC | SEND_PGRMZ,
    SKY_CYCLE,
    EVERY_CYCLE | TRACK | SEND_BOD | SEND_PGRMV | SEND_WPL,
    SKY_CYCLE,
    EVERY_CYCLE | TRACK | SEND_BWC | SEND_PGRMZ,
}};

// Room for one sentence's body and for one formatted field.
constexpr std::size_t BODY_SIZE = 96;
constexpr std::size_t FIELD_SIZE = 24;

// Fixes carry ten-thousandths of a minute, WPL thousandths and the steering
// sentences (RMB, BWC) hundredths. With that, and no NMEA 2.3 mode fields,
// every sentence stays within 74 characters: quoted and followed by four
// spaces on a monitor's 80-column sentence log, it keeps to its own row.
constexpr int FIX_DECIMALS = 4;
constexpr int WAYPOINT_DECIMALS = 3;
constexpr int STEERING_DECIMALS = 2;

// ---- small helpers --------------------------------------------------------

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

// Degrees to radians.
double radians(double degrees) { return degrees / DEGREES_PER_RADIAN; }

// An angle brought into [0, 360).
double wrap_360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

// An angle brought into [-180, 180).
double wrap_180(double degrees) { return wrap_360(degrees + 180.0) - 180.0; }

// A value rounded to tenths, with a negative zero made positive so that it
// prints as 0.0.
double tenths(double v) {
    double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) r = 0.0;
    return r;
}

// Position of route point i in degrees.
void route_position(int i, double& latitude, double& longitude) {
    const route_point& p = ROUTE[static_cast<std::size_t>(i)];
    latitude = HOME_LATITUDE + p.north / METRES_PER_DEGREE;
    longitude = HOME_LONGITUDE + p.east / (METRES_PER_DEGREE * std::cos(radians(HOME_LATITUDE)));
}

// Metres north and east from (lat0, lon0) to (lat1, lon1); the flat-earth
// approximation is good to centimetres over a route of a few kilometres.
void offset_between(double lat0, double lon0, double lat1, double lon1, double& north, double& east) {
    north = (lat1 - lat0) * METRES_PER_DEGREE;
    east = (lon1 - lon0) * METRES_PER_DEGREE * std::cos(radians((lat0 + lat1) / 2.0));
}

// True bearing in degrees of a displacement.
double bearing_of(double north, double east) { return wrap_360(std::atan2(east, north) * DEGREES_PER_RADIAN); }

// True bearing from route point a to route point b.
double leg_bearing(int a, int b) {
    const route_point& p = ROUTE[static_cast<std::size_t>(a)];
    const route_point& q = ROUTE[static_cast<std::size_t>(b)];
    return bearing_of(q.north - p.north, q.east - p.east);
}

// The route point after i, the first after the last.
int next_point(int i) { return (i + 1) % ROUTE_POINTS; }

// The route point before i, the last before the first.
int previous_point(int i) { return (i + ROUTE_POINTS - 1) % ROUTE_POINTS; }

// Height of the ground under a position, metres above sea level.
double ground_altitude(double latitude, double longitude) {
    double north = 0;
    double east = 0;
    offset_between(HOME_LATITUDE, HOME_LONGITUDE, latitude, longitude, north, east);
    return GROUND_BASE + GROUND_SWELL_NORTH * std::sin(north / GROUND_WAVE_NORTH) +
           GROUND_SWELL_EAST * std::cos(east / GROUND_WAVE_EAST + GROUND_PHASE_EAST);
}

// ---- the clock ------------------------------------------------------------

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

// ---- the sky --------------------------------------------------------------

// Whether a PRN is already tracked on some channel.
bool prn_in_use(const demo_receiver& rx, int prn) {
    return std::any_of(rx.channels.begin(), rx.channels.end(), [prn](const demo_channel& c) { return c.prn == prn; });
}

// Satellites in view: the channels that track one.
int satellites_tracked(const demo_receiver& rx) {
    return static_cast<int>(
        std::count_if(rx.channels.begin(), rx.channels.end(), [](const demo_channel& c) { return c.prn != 0; }));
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

// Elevation of a tracked satellite, whole degrees 0 to 90.
int channel_elevation(const demo_channel& c) {
    const double phase = static_cast<double>(c.elapsed) / c.pass_seconds;
    const double e = c.peak_elevation * std::sin(std::numbers::pi * phase);
    return std::clamp(static_cast<int>(std::lround(e)), 0, 90);
}

// Azimuth of a tracked satellite, whole degrees 0 to 359.
int channel_azimuth(const demo_channel& c) {
    const double phase = static_cast<double>(c.elapsed) / c.pass_seconds;
    return static_cast<int>(std::lround(wrap_360(c.rise_azimuth + c.sweep * phase))) % 360;
}

// Signal-to-noise of a tracked satellite: stronger the higher it stands.
int channel_snr(const demo_channel& c) {
    const double lift = std::sin(radians(channel_elevation(c)));
    const int snr = static_cast<int>(std::lround(SNR_HORIZON + SNR_ZENITH_GAIN * lift)) + c.snr_offset + c.snr_wander;
    return std::clamp(snr, SNR_MIN, SNR_MAX);
}

// Whether the channel's satellite is used in the fix.
bool channel_in_fix(const demo_channel& c) {
    return c.prn != 0 && channel_elevation(c) >= FIX_MIN_ELEVATION && channel_snr(c) >= FIX_MIN_SNR;
}

// Satellites used in the fix.
int satellites_in_fix(const demo_receiver& rx) {
    return static_cast<int>(std::count_if(rx.channels.begin(), rx.channels.end(), channel_in_fix));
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

// ---- the car --------------------------------------------------------------

// Speed in m/s at which the car takes route point i.
double corner_speed(int i) {
    if (ROUTE[static_cast<std::size_t>(i)].stop) return STOP_APPROACH_KMH / KMH_PER_MPS;
    const double turn = std::fabs(wrap_180(leg_bearing(i, next_point(i)) - leg_bearing(previous_point(i), i)));
    const double share = std::min(turn / RIGHT_ANGLE, 1.0);
    return (CORNER_FAST_KMH - share * (CORNER_FAST_KMH - CORNER_SLOW_KMH)) / KMH_PER_MPS;
}

// Distance in metres and true bearing from the car to the point it steers for.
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

// ---- sentences ------------------------------------------------------------

// Where one cycle's sentences go.
struct cycle_output {
    char* out;
    std::size_t capacity;
    std::size_t length;
    bool full;
};

// One sentence's body (the text between "$" and "*") as it is built.
struct body_text {
    char text[BODY_SIZE];
    std::size_t length;
    bool overflow;
};

// Appends formatted text to a body; text that does not fit marks the body
// as overflowed, and such a body is never sent.
[[gnu::format(printf, 2, 3)]] void append(body_text& b, const char* format, ...) {
    if (b.overflow) return;
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(b.text + b.length, sizeof b.text - b.length, format, args);
    va_end(args);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof b.text - b.length) {
        b.overflow = true;
        return;
    }
    b.length += static_cast<std::size_t>(n);
}

// Frames a body and appends it to the cycle; once one sentence does not fit,
// the cycle ends there so that only whole sentences go out. A body past the
// NMEA length limit is never sent.
void send(cycle_output& o, const body_text& b) {
    if (o.full || b.overflow) return;
    char sentence[NMEA_MAX_SENTENCE];
    const std::size_t n = demo_frame_sentence(sentence, sizeof sentence, b.text);
    if (n == 0) return;
    if (o.length + n > o.capacity) {
        o.full = true;
        return;
    }
    std::memcpy(o.out + o.length, sentence, n);
    o.length += n;
}

// The values several sentences of one cycle share, formatted once.
struct fix_fields {
    char time[FIELD_SIZE];
    char date[FIELD_SIZE];
    char latitude[FIELD_SIZE];
    char longitude[FIELD_SIZE];
    char course_true[FIELD_SIZE];
    char course_magnetic[FIELD_SIZE];
    double knots;
    double altitude;
    int in_fix;
    double hdop;
    double vdop;
    double pdop;
};

// The active leg as the navigation sentences report it.
struct leg_fields {
    const char* origin;
    const char* destination;
    char dest_latitude[FIELD_SIZE];
    char dest_longitude[FIELD_SIZE];
    char bearing_true[FIELD_SIZE];  // car to destination
    char bearing_magnetic[FIELD_SIZE];
    char leg_true[FIELD_SIZE];  // origin to destination
    char leg_magnetic[FIELD_SIZE];
    double range_nm;
    double cross_track_nm;
    char steer;  // L or R
    double closing_knots;
    char arrival;  // A inside the arrival alarm, else V
};

// Formats the fix values this cycle's sentences share.
void gather_fix(const demo_receiver& rx, fix_fields& f) {
    const std::uint32_t minutes = rx.day_seconds / SECONDS_PER_MINUTE;
    std::snprintf(f.time, sizeof f.time, "%02u%02u%02u", static_cast<unsigned>(minutes / MINUTES_PER_HOUR),
                  static_cast<unsigned>(minutes % MINUTES_PER_HOUR),
                  static_cast<unsigned>(rx.day_seconds % SECONDS_PER_MINUTE));
    std::snprintf(f.date, sizeof f.date, "%02d%02d%02d", rx.day, rx.month, rx.year % CENTURY);
    demo_format_latitude(f.latitude, sizeof f.latitude, rx.latitude, FIX_DECIMALS);
    demo_format_longitude(f.longitude, sizeof f.longitude, rx.longitude, FIX_DECIMALS);
    demo_format_bearing(f.course_true, sizeof f.course_true, rx.course);
    demo_format_bearing(f.course_magnetic, sizeof f.course_magnetic, rx.course - MAGNETIC_VARIATION);
    f.knots = rx.speed * KNOTS_PER_MPS;
    f.altitude = ground_altitude(rx.latitude, rx.longitude);
    f.in_fix = satellites_in_fix(rx);
    f.hdop = std::min(HDOP_FLOOR + HDOP_PER_SATELLITE / std::max(f.in_fix, 1), DOP_MAX);
    f.vdop = std::min(f.hdop * VDOP_PER_HDOP, DOP_MAX);
    f.pdop = std::min(std::hypot(f.hdop, f.vdop), DOP_MAX);
}

// Works out and formats the active leg for the steering sentences.
void gather_leg(const demo_receiver& rx, leg_fields& g) {
    g.origin = ROUTE[static_cast<std::size_t>(rx.leg_from)].name;
    g.destination = ROUTE[static_cast<std::size_t>(rx.leg_to)].name;
    double dest_lat = 0;
    double dest_lon = 0;
    route_position(rx.leg_to, dest_lat, dest_lon);
    demo_format_latitude(g.dest_latitude, sizeof g.dest_latitude, dest_lat, STEERING_DECIMALS);
    demo_format_longitude(g.dest_longitude, sizeof g.dest_longitude, dest_lon, STEERING_DECIMALS);

    double range = 0;
    double bearing = 0;
    range_to_target(rx, range, bearing);
    demo_format_bearing(g.bearing_true, sizeof g.bearing_true, bearing);
    demo_format_bearing(g.bearing_magnetic, sizeof g.bearing_magnetic, bearing - MAGNETIC_VARIATION);
    const double leg = leg_bearing(rx.leg_from, rx.leg_to);
    demo_format_bearing(g.leg_true, sizeof g.leg_true, leg);
    demo_format_bearing(g.leg_magnetic, sizeof g.leg_magnetic, leg - MAGNETIC_VARIATION);
    g.range_nm = range / METRES_PER_NAUTICAL_MILE;

    // Cross-track error: the car's distance from the line origin to
    // destination; positive when the car is left of it, so it steers right.
    double origin_lat = 0;
    double origin_lon = 0;
    route_position(rx.leg_from, origin_lat, origin_lon);
    double leg_north = 0;
    double leg_east = 0;
    offset_between(origin_lat, origin_lon, dest_lat, dest_lon, leg_north, leg_east);
    double car_north = 0;
    double car_east = 0;
    offset_between(origin_lat, origin_lon, rx.latitude, rx.longitude, car_north, car_east);
    const double leg_length = std::hypot(leg_north, leg_east);
    const double left = (leg_east * car_north - leg_north * car_east) / leg_length;
    g.cross_track_nm = std::min(std::fabs(left) / METRES_PER_NAUTICAL_MILE, XTE_MAX_NM);
    g.steer = left > 0 ? 'R' : 'L';
    g.closing_knots = rx.speed * KNOTS_PER_MPS * std::cos(radians(bearing - rx.course));
    g.arrival = range < ARRIVAL_ALARM ? 'A' : 'V';
}

// The state a sentence is written from.
struct cycle_view {
    const demo_receiver& rx;
    const fix_fields& fix;
    const leg_fields& leg;
    int waypoint;  // route point of this cycle's WPL
};

// Recommended minimum: time, status, position, speed, course, date, variation.
void send_rmc(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPRMC,%s,A,%s,%s,%05.1f,%s,%s,%05.1f,%c", v.fix.time, v.fix.latitude, v.fix.longitude, v.fix.knots,
           v.fix.course_true, v.fix.date, std::fabs(MAGNETIC_VARIATION), MAGNETIC_VARIATION < 0 ? 'W' : 'E');
    send(o, b);
}

// Recommended minimum navigation: cross-track, leg, range, bearing, closing speed, arrival.
void send_rmb(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPRMB,A,%4.2f,%c,%s,%s,%s,%s,%05.1f,%s,%05.1f,%c", v.leg.cross_track_nm, v.leg.steer, v.leg.origin,
           v.leg.destination, v.leg.dest_latitude, v.leg.dest_longitude, v.leg.range_nm, v.leg.bearing_true,
           tenths(v.leg.closing_knots), v.leg.arrival);
    send(o, b);
}

// Fix data: time, position, quality, satellites used, HDOP, altitude, geoid.
void send_gga(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPGGA,%s,%s,%s,1,%02d,%.1f,%.1f,M,%.1f,M,,", v.fix.time, v.fix.latitude, v.fix.longitude, v.fix.in_fix,
           v.fix.hdop, v.fix.altitude, GEOID_SEPARATION);
    send(o, b);
}

// DOP and the satellites used, in twelve PRN fields.
void send_gsa(const cycle_view& v, cycle_output& o) {
    const int fix_type = v.fix.in_fix >= FIX_3D_SATELLITES ? 3 : 2;
    body_text b{};
    append(b, "GPGSA,A,%d", fix_type);
    for (const demo_channel& c : v.rx.channels) {
        if (channel_in_fix(c)) append(b, ",%02d", c.prn);
    }
    for (int empty = v.fix.in_fix; empty < DEMO_CHANNELS; ++empty) {
        append(b, ",");
    }
    append(b, ",%.1f,%.1f,%.1f", v.fix.pdop, v.fix.hdop, v.fix.vdop);
    send(o, b);
}

// The satellites in view, four to a message, in channel order.
void send_gsv(const cycle_view& v, cycle_output& o) {
    const int in_view = satellites_tracked(v.rx);
    const int messages = (in_view + SATS_PER_GSV - 1) / SATS_PER_GSV;
    auto c = v.rx.channels.begin();
    for (int m = 1; m <= messages; ++m) {
        body_text b{};
        append(b, "GPGSV,%d,%d,%02d", messages, m, in_view);
        for (int listed = 0; listed < SATS_PER_GSV && c != v.rx.channels.end(); ++c) {
            if (c->prn == 0) continue;
            append(b, ",%02d,%02d,%03d,%02d", c->prn, channel_elevation(*c), channel_azimuth(*c), channel_snr(*c));
            ++listed;
        }
        send(o, b);
    }
}

// Estimated errors: horizontal, vertical and spherical, metres.
void send_pgrme(const cycle_view& v, cycle_output& o) {
    const double hpe = v.fix.hdop * HPE_PER_HDOP;
    const double vpe = v.fix.vdop * VPE_PER_VDOP;
    body_text b{};
    append(b, "PGRME,%.1f,M,%.1f,M,%.1f,M", hpe, vpe, std::hypot(hpe, vpe));
    send(o, b);
}

// Geographic position with time and status.
void send_gll(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPGLL,%s,%s,%s,A", v.fix.latitude, v.fix.longitude, v.fix.time);
    send(o, b);
}

// Track made good and speed over ground in knots and km/h.
void send_vtg(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPVTG,%s,T,%s,M,%05.1f,N,%05.1f,K", v.fix.course_true, v.fix.course_magnetic, v.fix.knots,
           v.rx.speed * KMH_PER_MPS);
    send(o, b);
}

// Cross-track error, nautical miles, and the side to steer to.
void send_xte(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPXTE,A,A,%4.2f,%c,N", v.leg.cross_track_nm, v.leg.steer);
    send(o, b);
}

// Bearing and distance to the destination waypoint.
void send_bwc(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPBWC,%s,%s,%s,%s,T,%s,M,%05.1f,N,%s", v.fix.time, v.leg.dest_latitude, v.leg.dest_longitude,
           v.leg.bearing_true, v.leg.bearing_magnetic, v.leg.range_nm, v.leg.destination);
    send(o, b);
}

// Bearing of the leg, origin to destination.
void send_bod(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "GPBOD,%s,T,%s,M,%s,%s", v.leg.leg_true, v.leg.leg_magnetic, v.leg.destination, v.leg.origin);
    send(o, b);
}

// Altitude in feet, with a 3D fix.
void send_pgrmz(const cycle_view& v, cycle_output& o) {
    body_text b{};
    append(b, "PGRMZ,%ld,f,3", std::lround(v.fix.altitude * FEET_PER_METRE));
    send(o, b);
}

// The map datum.
void send_pgrmm(const cycle_view&, cycle_output& o) {
    body_text b{};
    append(b, "PGRMM,WGS 84");
    send(o, b);
}

// Velocity east, north and up, metres per second.
void send_pgrmv(const cycle_view& v, cycle_output& o) {
    const double north = v.rx.speed * std::cos(radians(v.rx.course));
    const double east = v.rx.speed * std::sin(radians(v.rx.course));
    body_text b{};
    append(b, "PGRMV,%.1f,%.1f,%.1f", tenths(east), tenths(north), tenths(v.rx.climb));
    send(o, b);
}

// The whole stored route, complete ("c"), as route 0.
void send_rte(const cycle_view&, cycle_output& o) {
    for (int m = 0; m < RTE_MESSAGES; ++m) {
        body_text b{};
        append(b, "GPRTE,%d,%d,c,0", RTE_MESSAGES, m + 1);
        for (int k = 0; k < NAMES_PER_RTE; ++k) {
            append(b, ",%s", ROUTE[static_cast<std::size_t>(m * NAMES_PER_RTE + k)].name);
        }
        send(o, b);
    }
}

// One of the route's waypoints, taken in turn.
void send_wpl(const cycle_view& v, cycle_output& o) {
    double lat = 0;
    double lon = 0;
    route_position(v.waypoint, lat, lon);
    char latitude[FIELD_SIZE];
    char longitude[FIELD_SIZE];
    demo_format_latitude(latitude, sizeof latitude, lat, WAYPOINT_DECIMALS);
    demo_format_longitude(longitude, sizeof longitude, lon, WAYPOINT_DECIMALS);
    body_text b{};
    append(b, "GPWPL,%s,%s,%s", latitude, longitude, ROUTE[static_cast<std::size_t>(v.waypoint)].name);
    send(o, b);
}

using sentence_writer = void (*)(const cycle_view&, cycle_output&);

// A kind of sentence: its bit in the schedule and its writer.
struct sentence_kind {
    std::uint32_t bit;
    sentence_writer write;
};

// The order in which a cycle's sentences leave the receiver.
constexpr std::array<sentence_kind, 16> SENTENCE_ORDER{{
    {.bit = SEND_RMC, .write = send_rmc},
    {.bit = SEND_RMB, .write = send_rmb},
    {.bit = SEND_GGA, .write = send_gga},
    {.bit = SEND_GSA, .write = send_gsa},
    {.bit = SEND_GSV, .write = send_gsv},
    {.bit = SEND_PGRME, .write = send_pgrme},
    {.bit = SEND_GLL, .write = send_gll},
    {.bit = SEND_VTG, .write = send_vtg},
    {.bit = SEND_XTE, .write = send_xte},
    {.bit = SEND_BWC, .write = send_bwc},
    {.bit = SEND_BOD, .write = send_bod},
    {.bit = SEND_PGRMZ, .write = send_pgrmz},
    {.bit = SEND_PGRMM, .write = send_pgrmm},
    {.bit = SEND_PGRMV, .write = send_pgrmv},
    {.bit = SEND_RTE, .write = send_rte},
    {.bit = SEND_WPL, .write = send_wpl},
}};

// Every kind the schedule names has its writer.
constexpr bool every_kind_written() {
    std::uint32_t scheduled = 0;
    for (std::uint32_t due : SCHEDULE) scheduled |= due;
    std::uint32_t written = 0;
    for (const sentence_kind& kind : SENTENCE_ORDER) written |= kind.bit;
    return scheduled == written;
}
static_assert(every_kind_written());

}  // namespace

void demo_reset(demo_receiver& rx, std::uint32_t seed) {
    rx = demo_receiver{};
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

std::size_t demo_next_cycle(demo_receiver& rx, char* out, std::size_t capacity) {
    fix_fields fix{};
    leg_fields leg{};
    gather_fix(rx, fix);
    gather_leg(rx, leg);
    const cycle_view view{.rx = rx, .fix = fix, .leg = leg, .waypoint = rx.next_waypoint};
    cycle_output o{.out = out, .capacity = capacity, .length = 0, .full = false};

    const std::uint32_t due = SCHEDULE[rx.cycle % SCHEDULE.size()];
    for (const sentence_kind& kind : SENTENCE_ORDER) {
        if ((due & kind.bit) != 0) kind.write(view, o);
    }
    if ((due & SEND_WPL) != 0) rx.next_waypoint = next_point(rx.next_waypoint);

    ++rx.cycle;
    tick_clock(rx);
    step_car(rx);
    step_sky(rx);
    return o.length;
}

void demo_fill(demo_receiver& rx, char* out, std::size_t n) {
    while (n > 0) {
        if (rx.pending_pos == rx.pending_len) {
            rx.pending_len = demo_next_cycle(rx, rx.pending.data(), rx.pending.size());
            rx.pending_pos = 0;
        }
        const std::size_t take = std::min(n, rx.pending_len - rx.pending_pos);
        std::memcpy(out, rx.pending.data() + rx.pending_pos, take);
        rx.pending_pos += take;
        out += take;
        n -= take;
    }
}

int demo_route_length() { return ROUTE_POINTS; }

const char* demo_route_name(int i) { return ROUTE[static_cast<std::size_t>(i)].name; }
