// The demo receiver's byte stream, read back with a splitter of the tests'
// own: framing, the sentences the sentence log needs, the consistency of
// satellites, fixes and route, and determinism.
#include "demo/demo_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t LINE_BYTES_PER_SECOND = 480;  // 4800 baud, 10 bits a character
// A minute of latitude is taken as one nautical mile, 1852 metres.
constexpr double METRES_PER_MINUTE = 1852.0;
// A knot is one nautical mile an hour, so 20 knots come to about 10.3 metres a second.
constexpr double KNOTS_TO_MPS = 1852.0 / 3600.0;
constexpr double PI = 3.14159265358979323846;

// One fix cycle as sent, cut into sentences without their CR LF.
struct cycle {
    // Kept whole, with each CR LF, for the tests that compare streams or count bytes.
    std::string bytes;
    std::vector<std::string> sentences;
};

// Splits at CR LF and drops the pair. A tail without one is reported as a failure and left out;
// ADD_FAILURE is used because GoogleTest's fatal assertions need a function returning void. Empty
// input gives no lines.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "bytes after the last CR LF: " << bytes.substr(start);
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Moves the receiver on by one cycle, so each call yields new bytes. The string is built from the
// returned length and does not depend on a terminating zero.
cycle next_cycle(demo_receiver& rx) {
    char buf[DEMO_CYCLE_CAPACITY];
    const std::size_t n = demo_next_cycle(rx, buf, sizeof buf);
    cycle c{.bytes = std::string(buf, n), .sentences = {}};
    c.sentences = split_lines(c.bytes);
    return c;
}

// The fields between "$" and "*"; fields[0] is the address ("GPRMC").
std::vector<std::string> fields_of(const std::string& sentence) {
    std::vector<std::string> fields;
    const std::size_t star = sentence.find('*');
    // The body starts at index 1, so its length is one less than the star's index: in "$GPXTE*6F"
    // the star is at 6 and five characters remain. Without a star the rest of the sentence is
    // taken.
    const std::string body = sentence.substr(1, star == std::string::npos ? std::string::npos : star - 1);
    std::size_t start = 0;
    // A field is stored before the comma is tested, so empty fields count, even one at the end:
    // "a,,b" gives three fields. The tests address fields by fixed index and rely on this.
    for (;;) {
        const std::size_t comma = body.find(',', start);
        fields.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Leading zeros are read as decimal, so "08" is 8. An empty field gives 0.
int number(const std::string& field) { return std::atoi(field.c_str()); }

// Degrees from a ddmm.mmmm (or dddmm.mmmm) field and its hemisphere letter.
double degrees_of(const std::string& value, const std::string& hemisphere) {
    const double v = std::atof(value.c_str());
    // Degrees are the digits above the hundreds and minutes the rest: 4807.0380 gives 48 and
    // 7.038, and 7.038 / 60 makes 48.1173.
    const double whole = std::floor(v / 100.0);
    const double d = whole + (v - whole * 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// Metres north and east between two positions, flat earth.
void displacement(double lat0, double lon0, double lat1, double lon1, double& north, double& east) {
    north = (lat1 - lat0) * 60.0 * METRES_PER_MINUTE;
    // A degree of longitude shrinks with the cosine of the latitude, at 60 degrees to half its
    // length at the equator. The mean latitude of the two points is used, which suits the short
    // distances measured here.
    east = (lon1 - lon0) * 60.0 * METRES_PER_MINUTE * std::cos((lat0 + lat1) / 2.0 * PI / 180.0);
}

// The first sentence of a type in a cycle, or nullptr.
const std::string* find_type(const cycle& c, const std::string& type) {
    // Types are passed with their dollar, as "$GPRMC", and matched as a prefix. The pointer
    // returned points into the cycle's own vector, so the cycle must outlive its use.
    for (const std::string& s : c.sentences) {
        if (s.compare(0, type.size(), type) == 0) return &s;
    }
    return nullptr;
}

// Copies the matches in the order they were sent. The GSV and RTE tests depend on that order when
// they compare message numbers with positions in the vector.
std::vector<std::string> sentences_of(const cycle& c, const std::string& type) {
    std::vector<std::string> out;
    for (const std::string& s : c.sentences) {
        if (s.compare(0, type.size(), type) == 0) out.push_back(s);
    }
    return out;
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 256;  // lower case or not hex: never a match
}

class DemoReceiver : public ::testing::Test {
protected:
    // Every test starts from seed 1 unless it resets the receiver itself, so a failure repeats
    // with the same bytes.
    void SetUp() override { demo_reset(rx, 1); }
    demo_receiver rx{};
};

TEST_F(DemoReceiver, EverySentenceIsFramedAndEveryCycleFitsTheLine) {
    // Small seeds, an arbitrary one and the largest 32-bit value each run for 600 cycles, which is
    // ten minutes of receiver time.
    for (const std::uint32_t seed : {1u, 2u, 3u, 1234u, 4294967295u}) {
        demo_reset(rx, seed);
        for (int i = 0; i < 600; ++i) {
            const cycle c = next_cycle(rx);
            // The receiver's clock moves one second a cycle, so a cycle longer than the line
            // carries in a second would fall further behind with each one.
            ASSERT_LE(c.bytes.size(), LINE_BYTES_PER_SECOND) << "seed " << seed << " cycle " << i;
            ASSERT_FALSE(c.sentences.empty());
            for (const std::string& s : c.sentences) {
                SCOPED_TRACE(s);
                ASSERT_EQ(s.front(), '$');
                // The CR LF was removed by the splitter, so two is added back before comparing
                // with the 82 characters NMEA 0183 allows.
                ASSERT_LE(s.size() + 2, 82u);
                // Quoted with four spaces behind, it keeps to one 80-column row.
                EXPECT_LE(s.size(), 74u);
                // The search starts behind the leading dollar. Another dollar would mean two
                // sentences had run together, and a lone CR or LF would have passed the splitter
                // unnoticed.
                ASSERT_EQ(s.find_first_of("\r\n$", 1), std::string::npos);
                const std::size_t star = s.find('*');
                // The star must stand right before the last two characters. This one is fatal
                // because the lines below read the two positions after it.
                ASSERT_EQ(star + 3, s.size());
                unsigned sum = 0;
                // Going through unsigned char keeps a byte above 127 from being sign-extended into
                // the sum.
                for (std::size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(s[k]);
                // A digit that is not upper-case hex counts as 256, which lifts the left side
                // above 255. The XOR of bytes never gets there, so such a digit fails the
                // comparison.
                EXPECT_EQ(hex_value(s[star + 1]) * 16 + hex_value(s[star + 2]), sum);
            }
        }
    }
}

TEST_F(DemoReceiver, FirstFiveCyclesFillEveryRowOfTheSentenceLog) {
    // GSV and RTE take their row from the message-number digit at index 9.
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        for (const std::string& s : next_cycle(rx).sentences) {
            std::string key = s.substr(0, 6);
            // In "$GPGSV,3,1,..." the total is at index 7 and the message number at 9. This holds
            // as long as the total has a single digit.
            if (key == "$GPGSV" || key == "$GPRTE") key += "/" + s.substr(9, 1);
            seen.insert(key);
        }
    }
    // Each of these must turn up within five cycles. The check runs in one direction only, so a
    // sentence kind not listed here would not fail it.
    const std::set<std::string> expected{
        "$GPBOD",   "$GPGGA",   "$GPGLL",   "$GPGSA",   "$GPGSV/1", "$GPGSV/2", "$GPGSV/3",
        "$GPRMB",   "$GPRMC",   "$PGRMV",   "$GPWPL",   "$PGRME",   "$PGRMM",   "$PGRMZ",
        "$GPRTE/1", "$GPRTE/2", "$GPRTE/3", "$GPRTE/4", "$GPVTG",   "$GPBWC",   "$GPXTE",
    };
    for (const std::string& key : expected) EXPECT_TRUE(seen.count(key)) << key;
}

TEST_F(DemoReceiver, SatellitesInViewAreConsistentAndMoveSlowly) {
    std::map<int, std::pair<int, int>> last_position;  // prn -> elevation, azimuth
    std::set<int> prns_ever;
    std::set<int> in_view_counts;
    int gsv_cycles = 0;
    // One simulated hour, long enough for satellites to rise and set.
    for (int i = 0; i < 3600; ++i) {
        const cycle c = next_cycle(rx);
        const std::vector<std::string> gsv = sentences_of(c, "$GPGSV");
        // Not every cycle carries GSV. The comparison with the last position therefore spans the
        // gap between two GSV cycles, not a single second.
        if (gsv.empty()) continue;
        ++gsv_cycles;
        ASSERT_EQ(gsv.size(), 3u) << "cycle " << i;
        // Below zero means the count has not been read yet. The first message sets it and the
        // others must repeat it.
        int in_view = -1;
        std::map<int, std::pair<int, int>> now;
        for (std::size_t m = 0; m < gsv.size(); ++m) {
            SCOPED_TRACE(gsv[m]);
            const std::vector<std::string> f = fields_of(gsv[m]);
            EXPECT_EQ(f[1], "3");
            EXPECT_EQ(number(f[2]), static_cast<int>(m) + 1);
            if (in_view < 0) in_view = number(f[3]);
            EXPECT_EQ(number(f[3]), in_view);
            EXPECT_GE(in_view, 8);
            EXPECT_LE(in_view, DEMO_CHANNELS);
            // Four satellites a message, the rest in the last one.
            const int listed = std::min(4, in_view - 4 * static_cast<int>(m));
            // Four fields come before the satellites, then four for each of them. With ten in view
            // the messages list 4, 4 and 2, so the last has 4 + 8 = 12 fields; with eight it has
            // only the first four. Fatal, because the loop below indexes by this layout.
            ASSERT_EQ(f.size(), 4u + 4u * static_cast<std::size_t>(listed));
            for (int k = 0; k < listed; ++k) {
                const int prn = number(f[4 + 4 * k]);
                const int elevation = number(f[5 + 4 * k]);
                const int azimuth = number(f[6 + 4 * k]);
                const int snr = number(f[7 + 4 * k]);
                // Azimuth must keep its leading zeros, so 5 degrees is sent as "005".
                EXPECT_EQ(f[6 + 4 * k].size(), 3u);
                EXPECT_TRUE(prn >= 1 && prn <= 32) << prn;
                EXPECT_TRUE(elevation >= 0 && elevation <= 90) << elevation;
                EXPECT_TRUE(azimuth >= 0 && azimuth <= 359) << azimuth;
                EXPECT_TRUE(snr >= 20 && snr <= 50) << snr;
                // The insertion reports false when the number is already in the map, which catches
                // a satellite listed twice across the three messages.
                EXPECT_TRUE(now.emplace(prn, std::make_pair(elevation, azimuth)).second) << "PRN twice: " << prn;
            }
        }
        EXPECT_EQ(static_cast<int>(now.size()), in_view);
        // Satellites rise and set at the horizon, and move little in between.
        for (const auto& [prn, position] : last_position) {
            // A satellite missing now must have stood at 2 degrees or lower when it was last
            // reported.
            if (!now.count(prn)) {
                EXPECT_LE(position.first, 2) << "PRN " << prn << " vanished high";
            }
        }
        for (const auto& [prn, position] : now) {
            const auto before = last_position.find(prn);
            if (before == last_position.end()) {
                // In the first GSV cycle there is nothing to compare with, and satellites may
                // stand at any height. Later a newcomer has to start near the horizon.
                if (!last_position.empty()) {
                    EXPECT_LE(position.first, 2) << "PRN " << prn << " appeared high";
                }
                continue;
            }
            EXPECT_LE(std::abs(position.first - before->second.first), 2) << "PRN " << prn;
            const int turn = std::abs(position.second - before->second.second);
            // The shorter way round the circle counts: from 359 to 1 the plain difference is 358,
            // but the turn is 2 degrees.
            EXPECT_LE(std::min(turn, 360 - turn), 3) << "PRN " << prn;
        }
        last_position = now;
        for (const auto& entry : now) prns_ever.insert(entry.first);
        in_view_counts.insert(in_view);
    }
    // Requires GSV in at least one cycle out of three, so that the checks inside the loop cannot
    // pass merely by being skipped.
    EXPECT_GE(gsv_cycles, 1200);
    // Satellites set and others rise over an hour.
    EXPECT_GT(prns_ever.size(), static_cast<std::size_t>(DEMO_CHANNELS));
    EXPECT_GT(in_view_counts.size(), 1u);
}

TEST_F(DemoReceiver, FixSentencesOfOneCycleAgree) {
    for (int i = 0; i < 600; ++i) {
        const cycle c = next_cycle(rx);
        const std::string* rmc = find_type(c, "$GPRMC");
        const std::string* gga = find_type(c, "$GPGGA");
        ASSERT_TRUE(rmc && gga) << "cycle " << i;
        const std::vector<std::string> r = fields_of(*rmc);
        const std::vector<std::string> g = fields_of(*gga);
        // Time, latitude and longitude.
        EXPECT_EQ(g[1], r[1]);
        // Both ranges hold latitude, N or S, longitude, E or W. RMC has its status letter in field
        // 2, which puts them one field later than in GGA.
        EXPECT_EQ(std::vector<std::string>(g.begin() + 2, g.begin() + 6),
                  std::vector<std::string>(r.begin() + 3, r.begin() + 7));
        if (const std::string* gll = find_type(c, "$GPGLL")) {
            const std::vector<std::string> l = fields_of(*gll);
            // GLL sends the position first and the time after it, so RMC's fields are put in that
            // order for the comparison.
            EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.begin() + 6),
                      (std::vector<std::string>{r[3], r[4], r[5], r[6], r[1]}));
        }
        if (const std::string* vtg = find_type(c, "$GPVTG")) {
            const std::vector<std::string> v = fields_of(*vtg);
            EXPECT_EQ(v[1], r[8]);  // course
            EXPECT_EQ(v[5], r[7]);  // knots
            // Field 7 is the speed in km/h. If both speeds are rounded to a tenth, the difference
            // can reach 0.05 * 1.852 + 0.05, about 0.143, which is why 0.15 is allowed.
            EXPECT_NEAR(std::atof(v[7].c_str()), std::atof(r[7].c_str()) * 1.852, 0.15);
        }
        // The cycle's own GSV sentences are the reference here, so a cycle with GSA must carry GSV
        // too: otherwise the set stays empty and each satellite in the fix fails.
        if (const std::string* gsa = find_type(c, "$GPGSA")) {
            // The satellites in the fix are among those in view, as many as GGA says.
            const std::vector<std::string> a = fields_of(*gsa);
            // Address, two mode fields, twelve satellite slots and three dilution values make 18.
            // The slots are fields 3 to 14, and an unused one is empty.
            ASSERT_EQ(a.size(), 18u);
            std::set<std::string> in_view;
            for (const std::string& s : sentences_of(c, "$GPGSV")) {
                const std::vector<std::string> f = fields_of(s);
                // The numbers are compared as text, so GSA and GSV have to write a satellite
                // number with the same padding.
                for (std::size_t k = 4; k < f.size(); k += 4) in_view.insert(f[k]);
            }
            int used = 0;
            for (std::size_t k = 3; k < 15; ++k) {
                if (a[k].empty()) continue;
                ++used;
                EXPECT_TRUE(in_view.count(a[k])) << a[k];
            }
            EXPECT_EQ(used, number(g[7]));
        }
    }
}

TEST_F(DemoReceiver, RmcTimeTicksAndPositionFollowsSpeedAndCourse) {
    double lat = 0;
    double lon = 0;
    double knots = 0;
    double course = 0;
    // Below zero there is no earlier sentence, and the comparisons with the last second are
    // skipped.
    int seconds = -1;
    std::string date;
    double slowest = 1e9;
    double fastest = 0;
    for (int i = 0; i < 1800; ++i) {
        const cycle c = next_cycle(rx);
        const std::string* rmc = find_type(c, "$GPRMC");
        ASSERT_TRUE(rmc);
        SCOPED_TRACE(*rmc);
        const std::vector<std::string> f = fields_of(*rmc);
        ASSERT_GE(f.size(), 12u);
        EXPECT_EQ(f[2], "A");
        // The time is plain hhmmss, without decimals; the arithmetic below depends on it.
        ASSERT_EQ(f[1].size(), 6u);
        const int t = number(f[1]);
        // Splits hhmmss by division: 123519 gives 12 hours, 35 minutes and 19 seconds, or 43200 +
        // 2100 + 19 = 45319.
        const int now = t / 10000 * 3600 + t / 100 % 100 * 60 + t % 100;
        ASSERT_EQ(f[3].size(), 9u);
        ASSERT_EQ(f[5].size(), 10u);
        // Skips the two degree digits, three for longitude, to reach the minutes. A value of 60
        // would mean that rounding was not carried into the degrees.
        EXPECT_LT(std::atof(f[3].c_str() + 2), 60.0);
        EXPECT_LT(std::atof(f[5].c_str() + 3), 60.0);
        EXPECT_TRUE(f[4] == "N" || f[4] == "S");
        EXPECT_TRUE(f[6] == "E" || f[6] == "W");
        const double new_lat = degrees_of(f[3], f[4]);
        const double new_lon = degrees_of(f[5], f[6]);
        const double new_knots = std::atof(f[7].c_str());
        const double new_course = std::atof(f[8].c_str());
        EXPECT_EQ(f[9].size(), 6u);
        if (seconds >= 0) {
            EXPECT_EQ(now, (seconds + 1) % 86400);
            // Besides ticking by one second, the run has to stay within one day: the date may not
            // change during these 1800 cycles, half an hour of receiver time.
            EXPECT_EQ(f[9], date);
            // The last second's speed and course carried the car here.
            double north = 0;
            double east = 0;
            displacement(lat, lon, new_lat, new_lon, north, east);
            const double moved = std::hypot(north, east);
            // At this point the speed and course are still those of the previous sentence.
            // Positions are sent in steps of 0.0001 minute, about 0.19 metres, so the distance can
            // only match within a tolerance.
            EXPECT_NEAR(moved, knots * KNOTS_TO_MPS, 0.6);
            // Over a very short move the rounding of the positions would swing the computed
            // heading too far to compare it.
            if (moved > 3.0) {
                // With east as the first argument the angle runs clockwise from north, like a
                // course. Due west comes out as -90, and adding 360 before the remainder makes it
                // 270.
                const double heading = std::fmod(std::atan2(east, north) * 180.0 / PI + 360.0, 360.0);
                const double off = std::fabs(heading - course);
                // The smaller of the two arcs is taken, so a heading of 359 against a course of 1
                // differs by 2 degrees.
                EXPECT_LT(std::min(off, 360.0 - off), 3.0);
            }
        }
        lat = new_lat;
        lon = new_lon;
        // Replaced only after the comparison, because each sentence's speed and course describe
        // the way to the next position.
        knots = new_knots;
        course = new_course;
        seconds = now;
        date = f[9];
        slowest = std::min(slowest, knots);
        fastest = std::max(fastest, knots);
    }
    // A car in town: it stops now and then and stays below about 75 km/h.
    EXPECT_EQ(slowest, 0.0);
    EXPECT_GT(fastest, 20.0);
    // The limit is in km/h while the field is in knots; 75 km/h is about 40.5 knots.
    EXPECT_LT(fastest * 1.852, 75.0);
}

TEST_F(DemoReceiver, MidnightTurnsTheDate) {
    struct date_case {
        int day, month, year;
        const char* next;
    };
    // The February rows cover the leap rules: 2024 is divisible by 4, 2000 by 400, and 2100 by 100
    // but not by 400, so it has no 29th. The last row passes into 2100, sent as year "00".
    constexpr date_case CASES[] = {
        {.day = 14, .month = 5, .year = 2024, .next = "150524"},
        {.day = 28, .month = 2, .year = 2024, .next = "290224"},
        {.day = 28, .month = 2, .year = 2023, .next = "010323"},
        {.day = 29, .month = 2, .year = 2000, .next = "010300"},
        {.day = 28, .month = 2, .year = 2100, .next = "010300"},
        {.day = 30, .month = 4, .year = 2024, .next = "010524"},
        {.day = 31, .month = 12, .year = 2099, .next = "010100"},
    };
    for (const date_case& d : CASES) {
        demo_reset(rx, 9);
        // Set after the reset, which starts the receiver over. 86399 is the last second of a day,
        // so the first cycle must report 235959 and the second midnight.
        rx.day_seconds = 86399;
        rx.day = d.day;
        rx.month = d.month;
        rx.year = d.year;
        // The cycle is a temporary, and the pointer into it lasts until the end of this statement.
        // The fields are copied out before then.
        const std::vector<std::string> before = fields_of(*find_type(next_cycle(rx), "$GPRMC"));
        const std::vector<std::string> after = fields_of(*find_type(next_cycle(rx), "$GPRMC"));
        EXPECT_EQ(before[1], "235959");
        EXPECT_EQ(after[1], "000000");
        EXPECT_EQ(after[9], d.next) << before[9];
    }
}

TEST_F(DemoReceiver, CarDrivesTheRouteInOrder) {
    // Waypoint positions as the receiver reports them.
    std::map<std::string, std::pair<double, double>> waypoints;
    std::map<std::string, double> closest;
    std::vector<std::string> destinations;
    for (int i = 0; i < 3600; ++i) {
        const cycle c = next_cycle(rx);
        // Waypoints become known only as their sentences arrive, so the closest approach to each
        // is measured from its first WPL onwards.
        for (const std::string& s : sentences_of(c, "$GPWPL")) {
            const std::vector<std::string> f = fields_of(s);
            waypoints[f[5]] = {degrees_of(f[1], f[2]), degrees_of(f[3], f[4])};
        }
        const std::vector<std::string> r = fields_of(*find_type(c, "$GPRMC"));
        const double lat = degrees_of(r[3], r[4]);
        const double lon = degrees_of(r[5], r[6]);
        for (const auto& [name, at] : waypoints) {
            double north = 0;
            double east = 0;
            displacement(lat, lon, at.first, at.second, north, east);
            const double d = std::hypot(north, east);
            // The first distance is stored without a comparison. Reading a missing entry would
            // create it as 0, and no distance would ever be smaller.
            if (!closest.count(name) || d < closest[name]) closest[name] = d;
        }
        if (const std::string* rmb = find_type(c, "$GPRMB")) {
            const std::vector<std::string> f = fields_of(*rmb);
            // RMB repeats its destination from cycle to cycle; only a change is recorded, which
            // leaves the sequence of legs.
            if (destinations.empty() || destinations.back() != f[5]) destinations.push_back(f[5]);
            if (const std::string* bod = find_type(c, "$GPBOD")) {
                const std::vector<std::string> b = fields_of(*bod);
                // The two sentences name the ends of the leg in opposite order: BOD has the
                // destination first, RMB the origin.
                EXPECT_EQ(b[5], f[5]);  // destination
                EXPECT_EQ(b[6], f[4]);  // origin
            }
        }
    }
    // Destinations follow the route, and the car comes round at least once.
    const int n = demo_route_length();
    // One more destination than the route has waypoints means that the list has come round to a
    // name it had before.
    ASSERT_GT(static_cast<int>(destinations.size()), n);
    for (std::size_t k = 0; k < destinations.size(); ++k) {
        // The car starts at waypoint 0, so its first destination is number 1. On a route of five
        // the indexes would run 1, 2, 3, 4, 0, 1.
        EXPECT_EQ(destinations[k], demo_route_name(static_cast<int>((k + 1) % static_cast<std::size_t>(n))));
    }
    ASSERT_EQ(static_cast<int>(waypoints.size()), n);
    // The car must have come within 100 metres of every waypoint, not just have named it as a
    // destination.
    for (const auto& [name, d] : closest) EXPECT_LT(d, 100.0) << name;
}

TEST_F(DemoReceiver, RouteAndWaypointSentencesCarryTheRoutesNames) {
    std::map<std::string, std::string> position_of;  // name -> "lat,N,lon,E"
    std::map<std::string, int> repeats;
    for (int i = 0; i < 600; ++i) {
        const cycle c = next_cycle(rx);
        for (const std::string& s : sentences_of(c, "$GPWPL")) {
            SCOPED_TRACE(s);
            const std::vector<std::string> f = fields_of(s);
            ASSERT_EQ(f.size(), 6u);
            EXPECT_EQ(f[1].size(), 8u);  // ddmm.mmm
            EXPECT_EQ(f[3].size(), 9u);  // dddmm.mmm
            const std::string& name = f[5];
            EXPECT_FALSE(name.empty());
            EXPECT_LE(name.size(), 7u);
            const std::string where = f[1] + "," + f[2] + "," + f[3] + "," + f[4];
            // A name already known keeps its first position, and the returned iterator points to
            // that entry, so a later sentence is compared with the first one.
            const auto [known, added] = position_of.emplace(name, where);
            EXPECT_TRUE(added || known->second == where) << "moved from " << known->second;
            ++repeats[name];
        }
        const std::vector<std::string> rte = sentences_of(c, "$GPRTE");
        if (rte.empty()) continue;
        ASSERT_EQ(rte.size(), 4u);
        std::vector<std::string> names;
        for (std::size_t m = 0; m < rte.size(); ++m) {
            const std::vector<std::string> f = fields_of(rte[m]);
            EXPECT_EQ(f[1], "4");
            EXPECT_EQ(number(f[2]), static_cast<int>(m) + 1);
            EXPECT_EQ(f[3], "c");
            // Fields 0 to 4 are the address, the message total, the message number, the "c" and
            // the route's identifier; waypoint names fill the rest. Joining the four messages in
            // order gives the whole route.
            names.insert(names.end(), f.begin() + 5, f.end());
        }
        // Fatal, since the loop below indexes the joined names up to the route's length.
        ASSERT_EQ(static_cast<int>(names.size()), demo_route_length());
        for (int k = 0; k < demo_route_length(); ++k) EXPECT_EQ(names[static_cast<std::size_t>(k)], demo_route_name(k));
    }
    EXPECT_EQ(static_cast<int>(position_of.size()), demo_route_length());
    // At least one waypoint must have been sent twice, or the check for moved positions would have
    // had nothing to compare.
    EXPECT_GE(std::max_element(repeats.begin(), repeats.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; })
                  ->second,
              2);
}

TEST_F(DemoReceiver, SameSeedSameBytesOtherSeedOtherBytes) {
    // Uses a receiver of its own, so streams can be produced in any order without disturbing the
    // fixture's.
    const auto stream = [](std::uint32_t seed, int cycles) {
        demo_receiver r{};
        demo_reset(r, seed);
        std::string bytes;
        for (int i = 0; i < cycles; ++i) bytes += next_cycle(r).bytes;
        return bytes;
    };
    EXPECT_EQ(stream(5, 600), stream(5, 600));
    EXPECT_NE(stream(5, 600), stream(6, 600));
    // Seed 0 must give a stream of its own and not fall together with seed 1.
    EXPECT_NE(stream(0, 600), stream(1, 600));
    // A reset starts over, whatever ran before.
    for (int i = 0; i < 50; ++i) next_cycle(rx);
    demo_reset(rx, 5);
    std::string again;
    for (int i = 0; i < 600; ++i) again += next_cycle(rx).bytes;
    EXPECT_EQ(again, stream(5, 600));
}

TEST_F(DemoReceiver, FillHandsOutTheSameContinuousStream) {
    std::string cycles;
    for (int i = 0; i < 40; ++i) cycles += next_cycle(rx).bytes;

    demo_receiver filled{};
    // The same seed as the fixture's receiver, whose cycles are the reference.
    demo_reset(filled, 1);
    std::string stream;
    char buf[DEMO_CYCLE_CAPACITY * 2];
    // The sizes go from a single byte to 1500, more than three cycles at 480 bytes each, so fills
    // end inside sentences and also run across several cycles.
    for (const std::size_t chunk : {1u, 7u, 300u, 1500u}) {
        // Stops before the stream would outgrow the forty cycles it is compared with.
        for (int k = 0; k < 5 && stream.size() + chunk <= cycles.size(); ++k) {
            demo_fill(filled, buf, chunk);
            stream.append(buf, chunk);
        }
    }
    // Makes sure the larger chunks took part; comparing a few bytes would prove little.
    ASSERT_GT(stream.size(), 1000u);
    EXPECT_EQ(stream, cycles.substr(0, stream.size()));
}

TEST_F(DemoReceiver, SmallBufferGetsWholeSentencesOnly) {
    demo_receiver full{};
    demo_reset(full, 1);
    const std::string whole = next_cycle(full).bytes;

    char buf[DEMO_CYCLE_CAPACITY];
    // The array has room for a full cycle, but the receiver is told of 150 bytes only.
    const std::size_t n = demo_next_cycle(rx, buf, 150);
    const std::string part(buf, n);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 150u);
    EXPECT_EQ(part, whole.substr(0, n));
    EXPECT_EQ(part.substr(n - 2), "\r\n");
    // The next sentence would not have fitted.
    EXPECT_GT(whole.find("\r\n", n) + 2, 150u);

    // With no room at all the call returns 0 and no partial sentence.
    EXPECT_EQ(demo_next_cycle(rx, buf, 0), 0u);
}

}  // namespace
