// The run's epochs, kept for the page and the data files (--html, --json,
// --csv): one compact record an epoch of the driven port's line, as the
// observer hands them on, and each satellite's samples of elevation,
// azimuth and signal. Figures keep the receiver's digits as a whole number
// and its count of decimals, so that they are written back as sent (in the
// form JSON allows: "0.9" for ".9"). Storage grows in chunks, never by
// copying: a day at 1 Hz takes some 7 MB of records and 4 bytes a
// satellite sample. Nothing is kept while no output asks for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/accuracy.h"
#include "nmea0183/epoch.h"

// A list that grows by chunks of CHUNK, so that a long run is never copied.
template <class T, std::size_t CHUNK = 4096>
class chunked_list {
public:
    void push_back(const T& value) {
        if (size_ % CHUNK == 0) chunks_.push_back(std::make_unique<T[]>(CHUNK));
        chunks_[size_ / CHUNK][size_ % CHUNK] = value;
        ++size_;
    }
    const T& operator[](std::size_t i) const { return chunks_[i / CHUNK][i % CHUNK]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

// The figures an epoch keeps, in their order in epoch_record.
enum class run_figure : std::uint8_t { altitude, hdop, pdop, vdop, speed_knots, course };
constexpr std::size_t RUN_FIGURES = 6;
// A figure's decimals when the receiver gave none.
constexpr std::int8_t NO_FIGURE = -1;
// The date of an epoch without one.
constexpr std::int32_t NO_DAY = INT32_MIN;

// "-545.40" from the whole number -54540 and 2 decimals; `size` of 24 or
// more. Returns the length.
std::size_t figure_text(std::int32_t digits, int decimals, char* buf, std::size_t size);

// One epoch, compact.
struct epoch_record {
    std::int64_t clock_ms = -1;  // the receiver's clock (nmea0183::epoch)
    double latitude = 0, longitude = 0;
    std::int32_t utc_ms = -1;   // of the day, -1 without a time
    std::int32_t day = NO_DAY;  // days since 1970-01-01 of its date
    std::array<std::int32_t, RUN_FIGURES> digits{};
    std::array<std::int8_t, RUN_FIGURES> decimals{NO_FIGURE, NO_FIGURE, NO_FIGURE, NO_FIGURE, NO_FIGURE, NO_FIGURE};
    std::int16_t used = -1, in_view = -1;
    std::array<std::uint8_t, nmea0183::GNSS_COUNT> in_view_by_system{};  // satellites of its GSV, by system
    nmea0183::fix_kind kind = nmea0183::fix_kind::none;
    nmea0183::fix_dimension dimension = nmea0183::fix_dimension::unknown;
    std::uint8_t position_decimals = 8;
    bool reported = false;  // some sentence spoke of the fix
    bool valid = false;
    bool has_position = false;

    bool known(run_figure f) const { return decimals[static_cast<std::size_t>(f)] != NO_FIGURE; }
    double value(run_figure f) const;
    // The figure as the receiver wrote it; "" when it gave none.
    std::size_t text(run_figure f, char* buf, std::size_t size) const;
};

// "2024-05-14T12:00:00.5Z": the epoch's time as ISO 8601 writes it, with
// the receiver's fraction and a leap second's 60; "12:00:00.5Z" without a
// date; "" (0) without a time. `size` of 32 or more.
std::size_t record_time_text(const epoch_record& r, char* buf, std::size_t size);

// The record of an epoch.
epoch_record record_of(const nmea0183::epoch& e);

// One sample of a satellite: degrees and dB-Hz, -1 where the receiver gave none.
struct satellite_sample {
    std::uint32_t epoch;  // the index of its epoch among the records
    int elevation;
    int azimuth;
    int snr;
};

// One satellite's samples, packed four bytes each in runs of consecutive
// epochs (a short absence is a run of empty samples, a long one a new run).
class satellite_track {
public:
    satellite_track(nmea0183::gnss system, std::int32_t number, std::int32_t sent)
        : system_(system), number_(number), sent_(sent) {}
    nmea0183::gnss system() const { return system_; }
    // The GP number, which tells satellites apart across talkers.
    std::int32_t number() const { return number_; }
    // The number as the receiver first sent it, which is what a user reads.
    std::int32_t sent() const { return sent_; }
    void add(std::uint32_t epoch, const nmea0183::sky_entry& e);
    // Calls `fn(const satellite_sample&)` for every sample, in the order of the epochs.
    template <class Fn>
    void for_each(Fn&& fn) const {
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first_sample : packed_.size();
            for (std::size_t i = runs_[r].first_sample; i < end; ++i) {
                const std::uint32_t p = packed_[i];
                if ((p & PRESENT) == 0) continue;
                fn(satellite_sample{runs_[r].first_epoch + static_cast<std::uint32_t>(i - runs_[r].first_sample),
                                    field(p, ELEVATION_SHIFT, SEVEN_BITS), field(p, AZIMUTH_SHIFT, NINE_BITS),
                                    field(p, SNR_SHIFT, SEVEN_BITS)});
            }
        }
    }
    std::size_t samples() const { return samples_; }

private:
    static constexpr std::uint32_t PRESENT = 1u << 31;
    static constexpr std::uint32_t SEVEN_BITS = 0x7F, NINE_BITS = 0x1FF;
    static constexpr int ELEVATION_SHIFT = 0, AZIMUTH_SHIFT = 7, SNR_SHIFT = 16;
    // A satellite away for longer than this many epochs starts a new run.
    static constexpr std::uint32_t MAX_FILL = 16;
    static int field(std::uint32_t p, int shift, std::uint32_t mask) {
        const std::uint32_t v = (p >> shift) & mask;
        return v == mask ? -1 : static_cast<int>(v);
    }
    struct run {
        std::uint32_t first_epoch;
        std::size_t first_sample;
    };
    nmea0183::gnss system_;
    std::int32_t number_;
    std::int32_t sent_;
    chunked_list<std::uint32_t, 1024> packed_;
    std::vector<run> runs_;
    std::uint32_t last_epoch_ = 0;
    std::size_t samples_ = 0;
};

// The satellites a run keeps apart: numbers up to this, of each system.
constexpr std::int32_t RUN_SATELLITE_NUMBERS = 1000;

// Everything kept of a run.
class run_data {
public:
    void add(const nmea0183::epoch& e);
    void clear();
    const chunked_list<epoch_record>& epochs() const { return epochs_; }
    // The satellites in the order of their first sample.
    const std::vector<std::unique_ptr<satellite_track>>& satellites() const { return satellites_; }

private:
    chunked_list<epoch_record> epochs_;
    std::vector<std::unique_ptr<satellite_track>> satellites_;
    // The index + 1 in satellites_ of each system's numbers; allocated at the first sample.
    std::unique_ptr<std::int32_t[]> index_;
};

// What the summary tells of a run.
struct run_summary {
    std::size_t epochs = 0;
    std::size_t reported = 0;  // epochs that spoke of the fix
    std::size_t fixes = 0;     // epochs with a valid fix
    // Epochs with a valid fix by dimension (two_d, three_d) and kind.
    std::array<std::array<std::size_t, nmea0183::FIX_KIND_NAMES.size()>, 2> by_kind{};
    std::int64_t first_clock_ms = -1, last_clock_ms = -1;  // of the timed epochs
    std::size_t first_timed = 0, last_timed = 0;           // their indices
    std::int64_t step_ms = 0;                              // the usual step between epochs
    std::int64_t ttff_ms = -1;  // from the line's first epoch to its first fix, by epoch_times
    std::size_t first_fix = 0;  // its index
    std::size_t losses = 0;     // fixes lost
    std::int64_t longest_loss_ms = -1, longest_loss_from_ms = -1;  // without a fix, by epoch_times
    std::size_t hdops = 0;
    double hdop_min = 0, hdop_median = 0, hdop_max = 0;
    bool has_altitude = false;
    double altitude_min = 0, altitude_max = 0;
    std::size_t speeds = 0;
    bool standing = false;  // stood_still over the speeds of its fixes
    accuracy_figures accuracy;
    std::array<std::size_t, nmea0183::GNSS_COUNT> satellites_by_system{};
};

run_summary summarize(const run_data& data);

// Each epoch's place on the receiver's clock (ms): its own time, else,
// before the first time, the usual step before the next, and after it the
// usual step after the last; without any time, a second an epoch.
std::vector<std::int64_t> epoch_times(const run_data& data, const run_summary& summary);

// The fixes of the run, one an epoch with a valid fix and a position.
std::vector<fix_position> fix_positions(const run_data& data);
