// Sentences as receivers send them, each with its correct checksum and
// without its CR LF, for the tests that feed, replay, script or compare them.
#pragma once

#include <string>

namespace sample {

// A fix at 12:35:19 UTC on 23 March 1994: 48°07.038' N 11°31.000' E,
// 22.4 knots over ground at 84.4°, magnetic variation 3.1° W.
inline constexpr char RMC[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
// The same fix's quality: GPS fix, 8 satellites, HDOP 0.9, 545.4 m.
inline constexpr char GGA[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
// A 3D fix from six satellites, PDOP 2.5, HDOP 1.3, VDOP 2.1.
inline constexpr char GSA[] = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";
// The second of three satellites-in-view sentences, 11 in view.
inline constexpr char GSV_2_OF_3[] = "$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00*74";
// 20:15:30 UTC on 4 July 2002.
inline constexpr char ZDA[] = "$GPZDA,201530.00,04,07,2002,00,00*60";
// Waypoint 003 at 49°17.16' N 123°10.64' W.
inline constexpr char WPL[] = "$GPWPL,4917.16,N,12310.64,W,003*65";
// Navigation to a waypoint and bearing from origin, every field empty.
inline constexpr char RMB_EMPTY[] = "$GPRMB,A,,,,,,,,,,,,V*71";
inline constexpr char BOD_EMPTY[] = "$GPBOD,,T,,M,,*47";

// `sentence` as it comes down the line: ended by CR LF.
inline std::string line_of(const char* sentence) { return std::string(sentence) + "\r\n"; }

// `sentence` without its "*hh" checksum.
inline std::string without_checksum(const char* sentence) {
    const std::string text = sentence;
    return text.substr(0, text.rfind('*'));
}

// A script's line that has the machine receive `sentence` and its CR LF.
inline std::string rx_script_line(const char* sentence) { return "rx " + std::string(sentence) + "\\r\\n\n"; }

}  // namespace sample
