// The built-in demo receiver: a simulated GPS receiver in a car driving a
// closed route, with a slowly moving constellation. It produces the byte
// stream such a receiver sends at 4800 baud, one fix cycle (one simulated
// second) at a time, and does no I/O; pacing is the caller's business.
// Everything it produces follows from the seed alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Receiver channels, and so the most satellites in view.
constexpr int DEMO_CHANNELS = 12;
// Fewest satellites in view: three GSV messages are always enough and
// always needed.
constexpr int DEMO_MIN_IN_VIEW = 9;
// Room for one cycle's sentences; a cycle stays under a second of 4800 baud.
constexpr std::size_t DEMO_CYCLE_CAPACITY = 1024;

// One receiver channel and the pass of the satellite it tracks.
struct demo_channel {
    std::uint8_t prn;            // 0 while the channel is idle
    std::uint32_t pass_seconds;  // rise to set
    std::uint32_t elapsed;       // seconds since rise
    double rise_azimuth;         // degrees
    double sweep;                // degrees of azimuth covered rise to set, signed
    double peak_elevation;       // degrees
    int snr_offset;              // this satellite's steady offset, dB
    int snr_wander;              // slow random walk, dB
    std::uint32_t idle_seconds;  // while idle: seconds before a new rise
};

// The whole simulated receiver. Plain data; demo_reset sets every field.
struct demo_receiver {
    std::uint32_t rng;    // generator state, never zero
    std::uint32_t cycle;  // fix cycles produced since reset

    // UTC clock
    std::uint32_t day_seconds;  // 0 to 86399
    int day;                    // 1 to 31
    int month;                  // 1 to 12
    int year;                   // four digits

    // the car
    double latitude;             // degrees, north positive
    double longitude;            // degrees, east positive
    double speed;                // metres per second over ground
    double course;               // degrees true, 0 to 360
    double climb;                // metres per second, last second
    double cruise_speed;         // metres per second on the current leg
    int leg_from;                // route point index the leg starts at
    int leg_to;                  // route point index the car steers for
    double last_range;           // metres to leg_to a second ago
    std::uint32_t stop_seconds;  // seconds left standing at a stop

    // the sky
    std::array<demo_channel, DEMO_CHANNELS> channels;

    // next route point whose WPL is sent
    int next_waypoint;

    // what demo_fill has generated and not yet handed out
    std::array<char, DEMO_CYCLE_CAPACITY> pending;
    std::size_t pending_len;
    std::size_t pending_pos;
};

// Puts the receiver at the start of its route with a fresh constellation.
void demo_reset(demo_receiver& rx, std::uint32_t seed);

// Writes the next fix cycle's sentences (one simulated second) to out and
// advances the simulation by one second. Only whole sentences are written:
// the first that does not fit ends the cycle's output. Returns the byte
// count; a capacity of DEMO_CYCLE_CAPACITY always holds the whole cycle.
std::size_t demo_next_cycle(demo_receiver& rx, char* out, std::size_t capacity);

// Writes exactly n bytes of the continuous stream, generating cycles as
// needed and keeping the rest of a cycle for the next call. Use either this
// or demo_next_cycle on one receiver, not both.
void demo_fill(demo_receiver& rx, char* out, std::size_t n);

// The route the car drives, as the receiver's stored waypoints.
int demo_route_length();
// Name of route point i (0 <= i < demo_route_length()).
const char* demo_route_name(int i);
