#include "demo/demo_sentences.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "demo/demo_format.h"
#include "demo/demo_motion.h"

namespace demo {

namespace {

// ---- what the receiver reports --------------------------------------------

// Local magnetic variation, east positive.
constexpr double MAGNETIC_VARIATION = 0.9;
// Height of the geoid above the WGS 84 ellipsoid here, metres.
constexpr double GEOID_SEPARATION = 45.6;

// The route goes out in four RTE messages of three names each.
constexpr int RTE_MESSAGES = 4;
constexpr int NAMES_PER_RTE = 3;
static_assert(ROUTE_POINTS == RTE_MESSAGES * NAMES_PER_RTE);

constexpr double ARRIVAL_ALARM = 100.0;  // metres: RMB reports arrival

// The satellites, the dilution of precision and the error estimates.
constexpr int SATS_PER_GSV = 4;
constexpr int FIX_3D_SATELLITES = 4;
constexpr double HDOP_FLOOR = 0.5;
constexpr double HDOP_PER_SATELLITE = 5.0;
constexpr double VDOP_PER_HDOP = 1.4;
constexpr double DOP_MAX = 9.9;
constexpr double HPE_PER_HDOP = 4.8;  // metres
constexpr double VPE_PER_VDOP = 5.5;  // metres
constexpr double XTE_MAX_NM = 9.99;

// The time and date fields.
constexpr std::uint32_t SECONDS_PER_MINUTE = 60;
constexpr std::uint32_t MINUTES_PER_HOUR = 60;
constexpr int CENTURY = 100;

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

// A value rounded to tenths, with a negative zero made positive so that it
// prints as 0.0.
double tenths(double v) {
    double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) r = 0.0;
    return r;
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

std::size_t write_sentences(demo_receiver& rx, char* out, std::size_t capacity) {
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
    return o.length;
}

}  // namespace demo
