/*
 * Turns numbers into the text fields of a receiver's sentences and wraps a finished body in its
 * frame. Latitude and longitude share one path, which rounds the angle to a whole count of the
 * smallest printed unit, splits that count and prints it. Nothing is kept between calls; results
 * go to the caller's buffer, and a length of 0 reports failure.
 */
#include "demo/demo_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "nmea0183/nmea0183.h"

namespace {

// "$", "*", two checksum digits, CR, LF around the body.
constexpr std::size_t FRAME_OVERHEAD = 6;
constexpr int MINUTES_PER_DEGREE = 60;
constexpr int MIN_DECIMALS = 1;
constexpr int MAX_DECIMALS = 6;
constexpr long long TENTHS_PER_TURN = 3600;

// One angle of a position as whole degrees, whole minutes and the minutes'
// decimals, rounded once as a whole so that 59.99999 minutes carries.
struct split_angle {
    long long degrees;
    long long minutes;
    long long fraction;
    bool negative;
};

// Rounds |degrees| to `decimals` decimals of minutes and splits the result.
split_angle split_degrees(double degrees, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // At 4 decimals, 51.475 degrees becomes 30885000 units; with 600000 units to a degree that
    // splits into 51 degrees, 28 minutes and fraction 5000.
    const long long units = std::llround(std::fabs(degrees) * MINUTES_PER_DEGREE * static_cast<double>(scale));
    const long long per_degree = MINUTES_PER_DEGREE * scale;
    return split_angle{
        .degrees = units / per_degree,
        .minutes = units % per_degree / scale,
        .fraction = units % scale,
        .negative = degrees < 0 && units != 0,
    };
}

// Shared body of the two position formats.
std::size_t format_position(char* out, std::size_t capacity, double degrees, int decimals, int degree_digits,
                            char positive, char negative) {
    if (decimals < MIN_DECIMALS || decimals > MAX_DECIMALS) return 0;
    const split_angle a = split_degrees(degrees, decimals);
    // The fraction is zero-padded to `decimals` digits, since a fraction of 5 at 4 decimals must
    // read .0005.
    const int n = std::snprintf(out, capacity, "%0*lld%02lld.%0*lld,%c", degree_digits, a.degrees, a.minutes, decimals,
                                a.fraction, a.negative ? negative : positive);
    // snprintf returns the length it needed without the NUL, so n equal to capacity already means
    // a cut text.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity) return 0;
    return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t demo_frame_sentence(char* out, std::size_t capacity, const char* body) {
    const std::size_t body_len = std::strlen(body);
    const std::size_t total = body_len + FRAME_OVERHEAD;
    if (total > capacity || total > NMEA_MAX_SENTENCE) return 0;
    const std::uint8_t sum = nmea0183::checksum(body);
    char* p = out;
    *p++ = '$';
    std::memcpy(p, body, body_len);
    p += body_len;
    *p++ = '*';
    *p++ = nmea0183::hex_digit(sum >> nmea0183::NIBBLE_BITS);
    *p++ = nmea0183::hex_digit(sum);
    *p++ = '\r';
    *p++ = '\n';
    // No NUL is written after the line feed, so the caller must go by the returned length.
    return total;
}

std::size_t demo_format_latitude(char* out, std::size_t capacity, double degrees, int decimals) {
    return format_position(out, capacity, degrees, decimals, 2, 'N', 'S');
}

std::size_t demo_format_longitude(char* out, std::size_t capacity, double degrees, int decimals) {
    return format_position(out, capacity, degrees, decimals, 3, 'E', 'W');
}

std::size_t demo_format_bearing(char* out, std::size_t capacity, double degrees) {
    long long tenths = std::llround(degrees * 10.0) % TENTHS_PER_TURN;
    // The remainder keeps the sign of its dividend: -0.5 degrees gives -5 tenths, then 3595,
    // printed as 359.5.
    if (tenths < 0) tenths += TENTHS_PER_TURN;
    const int n = std::snprintf(out, capacity, "%03lld.%lld", tenths / 10, tenths % 10);
    if (n < 0 || static_cast<std::size_t>(n) >= capacity) return 0;
    return static_cast<std::size_t>(n);
}
