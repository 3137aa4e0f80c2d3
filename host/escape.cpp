// Text from outside made fit for the host's messages and files.
#include "host/escape.h"

#include "nmea0183/nmea0183.h"

// Copies space through ~ unchanged and writes other bytes as \x and two hex digits, high half
// first. The cut counts input bytes before escaping, so the result can be longer than max: one
// byte 0x07 gives four characters.
std::string escape_controls(std::string_view text, std::size_t max) {
    constexpr unsigned char FIRST_PRINTABLE = ' ';
    constexpr unsigned char LAST_PRINTABLE = '~';
    std::string out;
    const bool cut = text.size() > max;
    if (cut) text = text.substr(0, max);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= FIRST_PRINTABLE && byte <= LAST_PRINTABLE) {
            out += c;
        } else {
            out += "\\x";
            out += nmea0183::hex_digit(byte >> nmea0183::NIBBLE_BITS);
            out += nmea0183::hex_digit(byte);
        }
    }
    if (cut) out += "...";
    return out;
}
