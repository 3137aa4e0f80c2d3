// The run's epochs in compact records, and the summary of them.
#include "host/run_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Whole numbers of up to nine digits fit the records.
constexpr int MAX_DIGITS = 9;
// Indexed by a count of decimals, so its size bounds the decimals a record may hold.
constexpr std::array<double, MAX_DIGITS + 1> POWERS = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The figure's digits as a whole number and its decimals: "+0545.40" is
// 54540 and 2. A figure of more digits than a record keeps loses decimals,
// rounded.
void compact(const nmea0183::figure& f, std::int32_t& digits, std::int8_t& decimals) {
    // Digits keep their old content here; the mark in decimals alone says that the figure is
    // unknown.
    if (!f.known) {
        decimals = NO_FIGURE;
        return;
    }
    const char* t = f.text.data();
    int places = 0, count = 0;
    bool point = false, leading = true;
    for (const char* c = t; *c != '\0'; ++c) {
        if (*c == '.') {
            point = true;
            continue;
        }
        if (*c < '0' || *c > '9') continue;
        if (point) ++places;
        // Zeros ahead of the first other digit are not counted before the point but are after it:
        // "0.05" has two digits and two places.
        if (*c != '0' || !leading || point) {
            leading = false;
            ++count;
        }
    }
    // Decimals go first: "12345.678912" has eleven digits and six places, and is kept with nine
    // and four, as 123456789.
    while (count > MAX_DIGITS && places > 0) {
        --places;
        --count;
    }
    // Only whole digits are left to drop here, which would change the magnitude, so the figure is
    // recorded as unknown.
    if (count > MAX_DIGITS) {
        decimals = NO_FIGURE;
        return;
    }
    // Rounding absorbs the binary error of the product. Even when nine digits round up to
    // 1000000000, the result fits 32 bits.
    digits = static_cast<std::int32_t>(std::llround(f.value * POWERS[static_cast<std::size_t>(places)]));
    decimals = static_cast<std::int8_t>(places);
}

// The median of `values`, sorted here: the middle one, or the mean of the middle two.
double median(std::vector<double>& values) {
    // The list must not be empty, as the even branch would index before its start; the caller's
    // order is lost.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// The inverse of compact: 54540 with 2 decimals gives "545.40". The length returned leaves out the
// terminator, and a short buffer or decimals out of range give an empty text and 0.
std::size_t figure_text(std::int32_t digits, int decimals, char* buf, std::size_t size) {
    if (size < 24 || decimals < 0 || decimals > MAX_DIGITS) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    const bool negative = digits < 0;
    // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(digits)) : static_cast<std::uint64_t>(digits);
    char reversed[24];
    std::size_t n = 0;
    // Runs through the units place even when the digits have run out, so 5 with 2 decimals becomes
    // "0.05".
    for (int place = 0; place <= decimals || magnitude > 0; ++place) {
        if (place == decimals && decimals > 0) reversed[n++] = '.';
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    std::size_t out = 0;
    if (negative && digits != 0) buf[out++] = '-';
    while (n > 0) buf[out++] = reversed[--n];
    buf[out] = '\0';
    return out;
}

// An unknown figure reads as 0, like a true zero, so callers that must tell them apart ask known
// first.
double epoch_record::value(run_figure f) const {
    const auto i = static_cast<std::size_t>(f);
    return decimals[i] == NO_FIGURE ? 0 : digits[i] / POWERS[static_cast<std::size_t>(decimals[i])];
}

std::size_t epoch_record::text(run_figure f, char* buf, std::size_t size) const {
    const auto i = static_cast<std::size_t>(f);
    return figure_text(digits[i], decimals[i], buf, size);
}

std::size_t record_time_text(const epoch_record& r, char* buf, std::size_t size) {
    const nmea0183::utc_date date = r.day != NO_DAY ? nmea0183::civil_from_days(r.day) : nmea0183::utc_date{};
    return nmea0183::utc_time_text(date, r.utc_ms, buf, size);
}

epoch_record record_of(const nmea0183::epoch& e) {
    epoch_record r;
    r.clock_ms = e.clock_ms;
    r.utc_ms = static_cast<std::int32_t>(e.utc_ms);
    r.day = e.date.known() ? static_cast<std::int32_t>(nmea0183::days_from_civil(e.date)) : NO_DAY;
    r.has_position = e.has_position;
    if (e.has_position) {
        r.latitude = e.latitude;
        r.longitude = e.longitude;
        r.position_decimals = static_cast<std::uint8_t>(e.position_decimals);
    }
    // The order here must be that of run_figure, because value and text use the enumerator as the
    // index into digits and decimals.
    const nmea0183::figure* figures[RUN_FIGURES] = {&e.altitude, &e.hdop, &e.pdop, &e.vdop, &e.speed_knots, &e.course};
    for (std::size_t i = 0; i < RUN_FIGURES; ++i) compact(*figures[i], r.digits[i], r.decimals[i]);
    // Counts are capped before narrowing: 40000 is kept as 32767 rather than wrapping to a
    // negative number.
    constexpr int MOST = INT16_MAX;
    r.used = static_cast<std::int16_t>(std::min(e.used, MOST));
    r.in_view = static_cast<std::int16_t>(std::min(e.in_view, MOST));
    for (std::size_t i = 0; i < e.sky_count; ++i) {
        std::uint8_t& n = r.in_view_by_system[static_cast<std::size_t>(e.sky[i].system)];
        // Stops at 255, where another step would wrap the count to 0.
        if (n < UINT8_MAX) ++n;
    }
    r.kind = e.kind;
    r.dimension = e.dimension;
    r.reported = e.reported;
    r.valid = e.valid;
    return r;
}

// Samples lie one word per epoch within a run, so an epoch's word is found from the run's first
// epoch and offset. A gap longer than MAX_FILL starts a new run instead of being padded.
void satellite_track::add(std::uint32_t epoch, const nmea0183::sky_entry& e) {
    if (runs_.empty() || epoch <= last_epoch_ || epoch - last_epoch_ > MAX_FILL) {
        // A satellite listed twice in one epoch keeps its first entry. The test for an empty list
        // lets epoch 0 in as the first sample.
        if (!runs_.empty() && epoch <= last_epoch_) return;
        runs_.push_back({epoch, packed_.size()});
    } else {
        // Zero words lack the PRESENT mark and stand for epochs without the satellite: samples at
        // 10 and 13 put two between them. They are not counted in samples_.
        for (std::uint32_t i = last_epoch_ + 1; i < epoch; ++i) packed_.push_back(0);
    }
    // A negative value, or one that reaches the mask, is stored as the mask itself, so it cannot
    // spill into the neighbouring fields.
    const auto part = [](int value, std::uint32_t mask) {
        return value < 0 || static_cast<std::uint32_t>(value) >= mask ? mask : static_cast<std::uint32_t>(value);
    };
    packed_.push_back(PRESENT | part(e.elevation, SEVEN_BITS) << ELEVATION_SHIFT |
                      part(e.azimuth, NINE_BITS) << AZIMUTH_SHIFT | part(e.snr, SEVEN_BITS) << SNR_SHIFT);
    last_epoch_ = epoch;
    ++samples_;
}

void run_data::add(const nmea0183::epoch& e) {
    // Taken before the push, so it is the position of this epoch's record, which the satellite
    // tracks refer to.
    const auto index = static_cast<std::uint32_t>(epochs_.size());
    epochs_.push_back(record_of(e));
    if (e.sky_count == 0) return;
    constexpr std::size_t SLOTS = nmea0183::GNSS_COUNT * RUN_SATELLITE_NUMBERS;
    // Made at the first epoch with satellites, and zeroed by make_unique; zero means that a
    // satellite has no track yet.
    if (index_ == nullptr) index_ = std::make_unique<std::int32_t[]>(SLOTS);
    for (std::size_t i = 0; i < e.sky_count; ++i) {
        const nmea0183::sky_entry& s = e.sky[i];
        // A number past the row's width would land in the next system's row, or beyond the table.
        if (s.number <= 0 || s.number >= RUN_SATELLITE_NUMBERS) continue;
        std::int32_t& slot =
            index_[static_cast<std::size_t>(s.system) * RUN_SATELLITE_NUMBERS + static_cast<std::size_t>(s.number)];
        if (slot == 0) {
            satellites_.push_back(std::make_unique<satellite_track>(s.system, s.number, s.sent));
            // The slot holds the track's position plus one, leaving zero free: the first track is
            // 1 and is found at position 0.
            slot = static_cast<std::int32_t>(satellites_.size());
        }
        satellites_[static_cast<std::size_t>(slot - 1)]->add(index, s);
    }
}

void run_data::clear() {
    epochs_.clear();
    satellites_.clear();
    // The slots refer to positions in satellites_, so they must go with it; the next epoch with
    // satellites makes a new table.
    index_.reset();
}

std::vector<fix_position> fix_positions(const run_data& data) {
    std::vector<fix_position> fixes;
    const chunked_list<epoch_record>& epochs = data.epochs();
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const epoch_record& r = epochs[i];
        if (!r.valid || !r.has_position) continue;
        fixes.push_back({.latitude = r.latitude,
                         .longitude = r.longitude,
                         .has_altitude = r.known(run_figure::altitude),
                         .altitude = r.value(run_figure::altitude)});
    }
    return fixes;
}

// Gives every epoch a time, estimated where it has no clock. Of the summary it needs only
// first_clock_ms, first_timed and step_ms, so summarize can call it half filled.
std::vector<std::int64_t> epoch_times(const run_data& data, const run_summary& s) {
    const chunked_list<epoch_record>& epochs = data.epochs();
    std::vector<std::int64_t> t(epochs.size());
    constexpr std::int64_t UNTIMED_STEP_MS = 1000;
    if (s.first_clock_ms < 0) {
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::int64_t>(i) * UNTIMED_STEP_MS;
        return t;
    }
    const std::int64_t step = s.step_ms > 0 ? s.step_ms : UNTIMED_STEP_MS;
    // Counts back from the first timed epoch: with first_timed 3, a clock of 5000 and a step of
    // 1000, the times are 2000, 3000 and 4000.
    for (std::size_t i = 0; i < s.first_timed; ++i)
        t[i] = s.first_clock_ms - static_cast<std::int64_t>(s.first_timed - i) * step;
    std::int64_t last = s.first_clock_ms;
    for (std::size_t i = s.first_timed; i < t.size(); ++i) {
        // Clocks of 5000, none, none and 8000 give 5000, 6000, 7000 and 8000.
        last = epochs[i].clock_ms >= 0 ? epochs[i].clock_ms : last + step;
        t[i] = last;
    }
    return t;
}

run_summary summarize(const run_data& data) {
    run_summary s;
    const chunked_list<epoch_record>& epochs = data.epochs();
    s.epochs = epochs.size();
    std::vector<std::int64_t> steps;
    std::int64_t previous_clock = -1;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const epoch_record& r = epochs[i];
        if (r.clock_ms < 0) continue;
        if (s.first_clock_ms < 0) {
            s.first_clock_ms = r.clock_ms;
            s.first_timed = i;
        }
        // Repeated and backward clocks give no interval, yet the next one is measured from them.
        if (previous_clock >= 0 && r.clock_ms > previous_clock) steps.push_back(r.clock_ms - previous_clock);
        previous_clock = r.clock_ms;
        s.last_clock_ms = r.clock_ms;
        s.last_timed = i;
    }
    if (!steps.empty()) {
        // The middle interval is hardly moved by a few long gaps. An even count takes the upper of
        // the two: 1000 and 2000 give 2000.
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        s.step_ms = steps[steps.size() / 2];
    }
    // Needs the first clock and the step found above, so it cannot come earlier.
    const std::vector<std::int64_t> t = epoch_times(data, s);
    std::vector<double> hdops;
    std::vector<float> speeds;
    bool was_valid = false;
    std::int64_t loss_from = 0;
    bool in_loss = false;
    const auto end_loss = [&](std::int64_t until) {
        if (!in_loss) return;
        // Of equally long stretches the earliest is kept.
        if (until - loss_from > s.longest_loss_ms) {
            s.longest_loss_ms = until - loss_from;
            s.longest_loss_from_ms = loss_from;
        }
        in_loss = false;
    };
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const epoch_record& r = epochs[i];
        // Such an epoch neither ends a stretch without a fix nor begins one.
        if (!r.reported) continue;
        ++s.reported;
        if (!r.valid) {
            // A loss needs a fix before it, while a stretch does not. One-second epochs of none,
            // none, fix, none, fix count one loss, but the longest stretch is the first two
            // seconds.
            if (was_valid) ++s.losses;
            if (!in_loss) loss_from = t[i];
            in_loss = true;
            was_valid = false;
            continue;
        }
        end_loss(t[i]);
        was_valid = true;
        if (s.fixes == 0) {
            s.first_fix = i;
            // Measured from the first epoch of the run, whether or not that one was reported.
            s.ttff_ms = t[i] - t.front();
        }
        ++s.fixes;
        // Whatever is not two_d falls in the second row.
        const std::size_t dimension = r.dimension == nmea0183::fix_dimension::two_d ? 0 : 1;
        ++s.by_kind[dimension][static_cast<std::size_t>(r.kind)];
        if (r.known(run_figure::hdop)) hdops.push_back(r.value(run_figure::hdop));
        if (r.known(run_figure::speed_knots))
            speeds.push_back(static_cast<float>(r.value(run_figure::speed_knots) * METRES_PER_SECOND_PER_KNOT));
        if (r.known(run_figure::altitude)) {
            const double a = r.value(run_figure::altitude);
            s.altitude_min = s.has_altitude ? std::min(s.altitude_min, a) : a;
            s.altitude_max = s.has_altitude ? std::max(s.altitude_max, a) : a;
            s.has_altitude = true;
        }
    }
    // A stretch without a fix at the end lasts to the end of the last epoch.
    if (!t.empty()) end_loss(t.back() + (s.step_ms > 0 ? s.step_ms : 1000));
    s.hdops = hdops.size();
    if (!hdops.empty()) {
        // These are iterators, so their values must be copied out before median sorts the list
        // under them.
        const auto [low, high] = std::minmax_element(hdops.begin(), hdops.end());
        s.hdop_min = *low;
        s.hdop_max = *high;
        s.hdop_median = median(hdops);
    }
    s.speeds = speeds.size();
    s.standing = stood_still(speeds);
    s.accuracy = accuracy_of(fix_positions(data));
    // Each track is one distinct satellite, however many epochs it was seen in.
    for (const auto& track : data.satellites()) ++s.satellites_by_system[static_cast<std::size_t>(track->system())];
    return s;
}
